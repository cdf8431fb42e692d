// Screen capture and remote input on Xvfb, beside the usual tools:
//  - one capture of a 1920 x 1080 and of a 3840 x 2160 screen to PNG against
//    `import -window root` and `ffmpeg -f x11grab -frames:v 1`, with the
//    capture's peak memory beside one raw screen plus its PNG, and what other
//    libpng forms of the same screen would cost and weigh;
//  - 10,000 pointer moves as 50 calls of 200 events through hilfe_eingabe,
//    counted at an X client, against one xdotool process doing the same
//    chained moves; and the median delay from a call's answer to its first event.
// Run by hand: build/release/bench/bildschirm_vergleich [runs]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

#include "platform/bildschirm_aufnahme.hpp"
#include "testing/hilfen.hpp"
#include "vergleich_messung.hpp"
// The X11 headers last: their macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using Uhr = std::chrono::steady_clock;

// Xvfb of the given size, with DISPLAY set to it; ended with the object.
struct Xvfb {
  pid_t pid = -1;
  Xvfb(int breite, int hoehe) {
    int rohr[2];
    if (pipe(rohr) != 0) std::abort();
    pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1), dup2(null, 2);
      const std::string fd = std::to_string(rohr[1]), groesse = std::to_string(breite) + "x" + std::to_string(hoehe) + "x24";
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", groesse.c_str(), "-nolisten", "tcp", nullptr);
      _exit(127);
    }
    close(rohr[1]);
    std::string n;
    char c;
    while (read(rohr[0], &c, 1) == 1 && c != '\n') n.push_back(c);
    close(rohr[0]);
    setenv("DISPLAY", (":" + n).c_str(), 1);
  }
  ~Xvfb() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

// A screen that does not compress to nothing: gradients with noise in the
// root window's background.
void bild_malen(Display* d, int breite, int hoehe) {
  const int s = DefaultScreen(d);
  Pixmap p = XCreatePixmap(d, DefaultRootWindow(d), breite, hoehe, DefaultDepth(d, s));
  XImage* bild = XCreateImage(d, DefaultVisual(d, s), DefaultDepth(d, s), ZPixmap, 0, nullptr, breite, hoehe, 32, 0);
  bild->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(bild->bytes_per_line) * hoehe));
  std::uint32_t x = 2463534242u;
  for (int y = 0; y < hoehe; ++y)
    for (int i = 0; i < breite; ++i) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      const unsigned long r = (i * 255 / breite) ^ ((x & 7) * ((i / 64 + y / 64) % 2));
      XPutPixel(bild, i, y, (r << 16) | ((y * 255 / hoehe) << 8) | ((i + y) & 0xFF));
    }
  XPutImage(d, p, DefaultGC(d, s), bild, 0, 0, 0, 0, breite, hoehe);
  XDestroyImage(bild);
  XSetWindowBackgroundPixmap(d, DefaultRootWindow(d), p);
  XClearWindow(d, DefaultRootWindow(d));
  XSync(d, False);
}

// Runs the capture in a child: its time, and in a second child its peak
// memory. The peak is sampled: the growth of the child's own pages (anonymous
// and file-backed) plus every byte of the shared segments it made that is still
// in the system, whether the child has touched those pages or not, so a raw
// picture is counted whole from the moment the server has filled it. The file
// pages (library code met for the first time) are shown apart, and a second
// capture in the same child shows what is left once they are in.
struct Aufnahmemessung {
  double sekunden = 0;
  long spitze_kib = 0;    // first capture in a fresh child
  long code_kib = 0;      // of that, file pages at the moment of the peak
  long zweite_kib = 0;    // a second capture in the same child
  std::size_t png = 0;
};

struct Seiten {
  long anon = 0, datei = 0;
};
Seiten seiten_lesen() {
  std::ifstream in("/proc/self/status");
  Seiten s;
  for (std::string z; std::getline(in, z);) {
    if (z.starts_with("RssAnon:")) s.anon = std::stol(z.substr(8));
    if (z.starts_with("RssFile:")) s.datei = std::stol(z.substr(8));
  }
  return s;
}
// Bytes of the SysV segments this process made, as the system holds them (KiB).
long segmente_kib() {
  std::ifstream in("/proc/sysvipc/shm");
  std::string z;
  std::getline(in, z);
  long summe = 0;
  const long ich = getpid();
  while (std::getline(in, z)) {
    std::istringstream f(z);
    long key, id, rechte, groesse, cpid;
    f >> key >> id >> rechte >> groesse >> cpid;
    std::string feld;
    for (int i = 0; i < 9; ++i) f >> feld;  // lpid nattch uid gid cuid cgid atime dtime ctime
    long rss = 0;
    f >> rss;
    if (cpid == ich) summe += rss / 1024;
  }
  return summe;
}

// The sampled peak of one capture above the state before it.
std::pair<long, long> spitze_einer_aufnahme(std::size_t* png) {
  const Seiten vor = seiten_lesen();
  const long seg_vor = segmente_kib();
  std::atomic<bool> fertig{false};
  long spitze = 0, code = 0;
  std::thread messer([&] {
    while (!fertig.load()) {
      const Seiten s = seiten_lesen();
      const long jetzt = (s.anon - vor.anon) + (s.datei - vor.datei) + (segmente_kib() - seg_vor);
      if (jetzt > spitze) spitze = jetzt, code = s.datei - vor.datei;
      std::this_thread::sleep_for(200us);
    }
  });
  {
    auto r = kv::platform::bildschirm_aufnehmen();
    if (png) *png = r ? r->front().png.size() : 0;
    std::this_thread::sleep_for(5ms);
  }
  fertig = true;
  messer.join();
  return {spitze, code};
}

template <class F>
void im_kind(F f) {
  std::fflush(stdout);
  pid_t p = fork();
  if (p == 0) {
    f();
    _exit(0);
  }
  waitpid(p, nullptr, 0);
}

Aufnahmemessung aufnahme_messen() {
  int rohr[2];
  if (pipe(rohr) != 0) std::abort();
  im_kind([&] {
    Aufnahmemessung m;
    const auto start = Uhr::now();
    auto r = kv::platform::bildschirm_aufnehmen();
    m.sekunden = std::chrono::duration<double>(Uhr::now() - start).count();
    m.png = r ? r->front().png.size() : 0;
    if (write(rohr[1], &m, sizeof m) != sizeof m) _exit(1);
  });
  Aufnahmemessung m;
  if (read(rohr[0], &m, sizeof m) != sizeof m) std::cerr << "capture failed\n";
  im_kind([&] {
    Aufnahmemessung s;
    std::tie(s.spitze_kib, s.code_kib) = spitze_einer_aufnahme(&s.png);
    s.zweite_kib = spitze_einer_aufnahme(nullptr).first;
    if (write(rohr[1], &s, sizeof s) != sizeof s) _exit(1);
  });
  Aufnahmemessung s;
  if (read(rohr[0], &s, sizeof s) != sizeof s) std::cerr << "memory probe failed\n";
  close(rohr[0]);
  close(rohr[1]);
  m.spitze_kib = s.spitze_kib, m.code_kib = s.code_kib, m.zweite_kib = s.zweite_kib;
  return m;
}

// The same screen through libpng in other forms than the capture's (8-bit
// RGBA, libpng's default filters and level): what a different form would
// cost and weigh. Only shown, never used by the capture.
struct Form {
  const char* name;
  bool rgb;
  int filter;  // -1: libpng's default
  int stufe;   // -1: zlib's default
};
void formen_zeigen(Display* d, int breite, int hoehe) {
  XImage* bild = XGetImage(d, DefaultRootWindow(d), 0, 0, breite, hoehe, AllPlanes, ZPixmap);
  if (!bild) return;
  const Form formen[] = {{"RGBA, default filters and level (the capture's)", false, -1, -1},
                         {"RGB, default filters and level", true, -1, -1},
                         {"RGB, no filter, level 6 (ffmpeg's form)", true, PNG_FILTER_NONE, 6},
                         {"RGBA, no filter, level 6", false, PNG_FILTER_NONE, 6},
                         {"RGB, Sub filter, level 1", true, PNG_FILTER_SUB, 1},
                         {"RGBA, Sub filter, level 1", false, PNG_FILTER_SUB, 1}};
  std::printf("  libpng forms of the same screen (CPU seconds, size):\n");
  for (const Form& f : formen) {
    std::size_t groesse = 0;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    png_set_write_fn(
        p, &groesse, [](png_structp q, png_bytep, png_size_t n) { *static_cast<std::size_t*>(png_get_io_ptr(q)) += n; },
        [](png_structp) {});
    if (f.filter >= 0) png_set_filter(p, 0, f.filter);
    if (f.stufe >= 0) png_set_compression_level(p, f.stufe);
    png_set_IHDR(p, info, breite, hoehe, 8, f.rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const std::clock_t start = std::clock();
    png_write_info(p, info);
    std::vector<std::uint8_t> zeile(static_cast<std::size_t>(breite) * 4);
    for (int y = 0; y < hoehe; ++y) {
      const auto* ein = reinterpret_cast<const std::uint8_t*>(bild->data) + static_cast<std::size_t>(y) * bild->bytes_per_line;
      std::uint8_t* aus = zeile.data();
      for (int i = 0; i < breite; ++i, ein += 4) {
        *aus++ = ein[2], *aus++ = ein[1], *aus++ = ein[0];
        if (!f.rgb) *aus++ = 255;
      }
      png_write_row(p, zeile.data());
    }
    png_write_end(p, info);
    const double cpu = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    png_destroy_write_struct(&p, &info);
    std::printf("    %-50s %6.3f s  %6.2f MiB\n", f.name, cpu, groesse / 1048576.0);
  }
  XDestroyImage(bild);
}

void aufnahme(int breite, int hoehe, int laeufe) {
  Xvfb x(breite, hoehe);
  Display* d = nullptr;
  for (int i = 0; i < 100 && !(d = XOpenDisplay(nullptr)); ++i) std::this_thread::sleep_for(20ms);
  if (!d) return void(std::cerr << "no Xvfb\n");
  bild_malen(d, breite, hoehe);
  const std::string anzeige = std::getenv("DISPLAY");
  const std::string datei = "/tmp/kv-bench-schirm.png";
  std::vector<double> wir, imp, ff;
  Aufnahmemessung letzte;
  for (int i = 0; i < laeufe; ++i) {
    letzte = aufnahme_messen();
    wir.push_back(letzte.sekunden);
    imp.push_back(kvbench::programm({"import", "-window", "root", datei}).sekunden);
    ff.push_back(kvbench::programm({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                                    std::to_string(breite) + "x" + std::to_string(hoehe), "-i", anzeige, "-frames:v",
                                    "1", datei})
                     .sekunden);
  }
  const double roh_mib = breite * hoehe * 4 / 1048576.0;
  std::printf("capture %dx%d, median of %d (load %.1f)\n", breite, hoehe, laeufe, kvbench::last_jetzt());
  std::printf("  ours       %8.3f s  peak %7.1f MiB, of it library code %.1f; a second capture %.1f MiB"
              " (raw %.1f + PNG %.1f = %.1f)\n",
              kvbench::median_von(wir), letzte.spitze_kib / 1024.0, letzte.code_kib / 1024.0, letzte.zweite_kib / 1024.0,
              roh_mib, letzte.png / 1048576.0, roh_mib + letzte.png / 1048576.0);
  std::printf("  import     %8.3f s   ratio %.2f\n", kvbench::median_von(imp), kvbench::median_von(wir) / kvbench::median_von(imp));
  std::printf("  ffmpeg     %8.3f s   ratio %.2f\n", kvbench::median_von(ff), kvbench::median_von(wir) / kvbench::median_von(ff));
  formen_zeigen(d, breite, hoehe);
  XCloseDisplay(d);
}

// A window over the whole screen that counts pointer motion, with the time of each.
struct Zaehler {
  Display* d = XOpenDisplay(nullptr);
  Window w = 0;
  std::vector<Uhr::time_point> zeiten;
  Zaehler(int breite, int hoehe) {
    w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, breite, hoehe, 0, 0, 0);
    XSelectInput(d, w, PointerMotionMask);
    XMapWindow(d, w);
    XSync(d, False);
    std::this_thread::sleep_for(200ms);
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
    }
  }
  ~Zaehler() { XCloseDisplay(d); }
  // Reads events until `n` moves are in or a second passes without one.
  void bis(std::size_t n) {
    auto still = Uhr::now();
    while (zeiten.size() < n && Uhr::now() - still < 1s) {
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MotionNotify) zeiten.push_back(Uhr::now()), still = Uhr::now();
      }
      std::this_thread::sleep_for(100us);
    }
  }
};

void eingabe() {
  Xvfb x(1920, 1080);
  for (int i = 0; i < 100 && !XOpenDisplay(nullptr); ++i) std::this_thread::sleep_for(20ms);
  constexpr int AUFRUFE = 50, JE = 200, N = AUFRUFE * JE;
  double wir_rate = 0, median_ms = 0;
  {
    kv::testing::TempOrdner ordner;
    kv::testing::HeadlessAnwendung a(ordner.pfad());
    Zaehler z(1920, 1080);
    a.rufen("hilfe_steuerung", {{"bereich", {{"x", 0}, {"y", 0}, {"breite", 1920}, {"hoehe", 1080}}}});
    std::vector<Uhr::time_point> antworten;
    const auto start = Uhr::now();
    for (int k = 0; k < AUFRUFE; ++k) {
      nlohmann::json liste = nlohmann::json::array();
      for (int i = 0; i < JE; ++i) {
        const int n = k * JE + i;
        liste.push_back({{"t", "m"}, {"x", (n % 1900 + 10) / 1919.0}, {"y", (n / 1900 + 10) / 1079.0}});
      }
      a.rufen("hilfe_eingabe", {{"eingaben", liste}});
      antworten.push_back(Uhr::now());
      z.bis(static_cast<std::size_t>((k + 1) * JE));
    }
    const double s = std::chrono::duration<double>(z.zeiten.back() - start).count();
    wir_rate = z.zeiten.size() / s;
    std::vector<double> verzug;
    for (int k = 0; k < AUFRUFE && static_cast<std::size_t>(k * JE) < z.zeiten.size(); ++k)
      verzug.push_back(std::chrono::duration<double, std::milli>(z.zeiten[k * JE] - antworten[k]).count());
    median_ms = kvbench::median_von(verzug);
    std::printf("input: %zu of %d moves seen\n", z.zeiten.size(), N);
    a.rufen("hilfe_steuerung_entziehen");
  }
  Zaehler z(1920, 1080);
  std::vector<std::string> args{"xdotool"};
  for (int n = 0; n < N; ++n) {
    args.insert(args.end(), {"mousemove", std::to_string(n % 1900 + 10), std::to_string(n / 1900 + 10)});
  }
  std::thread lauf([&] { kvbench::programm(args); });
  const auto start = Uhr::now();
  z.bis(N);
  lauf.join();
  const double xdo_rate = z.zeiten.empty() ? 0 : z.zeiten.size() / std::chrono::duration<double>(z.zeiten.back() - start).count();
  std::printf("  ours       %10.0f moves/s  median delay answer -> event %.3f ms\n", wir_rate, median_ms);
  std::printf("  xdotool    %10.0f moves/s (%zu seen)   ratio %.2f\n", xdo_rate, z.zeiten.size(), wir_rate / xdo_rate);
}

}  // namespace

int main(int argc, char** argv) {
  const int laeufe = argc > 1 ? std::atoi(argv[1]) : 5;
  aufnahme(1920, 1080, laeufe);
  aufnahme(3840, 2160, laeufe);
  eingabe();
}
