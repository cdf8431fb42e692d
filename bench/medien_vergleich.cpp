// Media and pictures beside the programs one would use instead, one run each
// (run by hand from a release build: build/release/bench/medien_vergleich [MiB]):
//  - a file streamed from the fake service through the media server of the
//    headless shell, and through nginx relaying the same route of the same
//    fake (proxy_pass, buffering off): throughput, CPU of the relay, time to
//    the first byte of a Range at 90 % (median of several, taken in turns with
//    the fake asked directly, so the service's own part shows), resident
//    memory before and at the end;
//  - a 4000 × 3000 picture as JPEG of quality 92 and as lossless WebP, against
//    cjpeg -quality 92 and cwebp -lossless;
//  - the mask of the stand-in model, against onnxruntime-node running the
//    same model on the same input (the session made before the clock starts).
#include <openssl/evp.h>
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "app/app_state.hpp"
#include "basis/befehl.hpp"
#include "bilder/bild_codec.hpp"
#include "framework/headless.hpp"
#include "freistellen/maske.hpp"
#include "dienst_hilfen.hpp"
#include "download_hilfen.hpp"
#include "medien_hilfen.hpp"
#include "nginx_peer.hpp"
#include "platform/prozess.hpp"
#include "vergleich_messung.hpp"

namespace {

namespace fs = std::filesystem;
using kvtest::Json;
using kvtest::sha256;

long rss_kib(pid_t p) {
  std::ifstream in("/proc/" + std::to_string(p) + "/status");
  for (std::string z; std::getline(in, z);)
    if (z.starts_with("VmRSS:")) return std::stol(z.substr(6));
  return 0;
}

// The CPU seconds of the process and all of its threads, and of its children.
double cpu_mit_kindern(pid_t p) {
  double s = kvbench::cpu_sekunden(p);
  std::ifstream in("/proc/" + std::to_string(p) + "/task/" + std::to_string(p) + "/children");
  for (pid_t k; in >> k;) s += kvbench::cpu_sekunden(k);
  return s;
}

struct Abruf {
  double sekunden = 0, erstes_byte = 0;
  std::uint64_t bytes = 0;
};

// curl fetching the address to /dev/null; with a range, the time to its first byte.
Abruf curl(const std::string& url, const std::string& bereich = "", const std::string& token = "") {
  std::vector<std::string> args = {"-s", "-k", "-o", "/dev/null", "-w", "%{time_total} %{time_starttransfer} %{size_download}"};
  if (!bereich.empty()) args.insert(args.end(), {"-r", bereich});
  if (!token.empty()) args.insert(args.end(), {"-H", "Authorization: Bearer " + token});
  args.push_back(url);
  args.insert(args.begin(), {"--max-time", "1800"});
  auto r = kv::platform::prozess_ausfuehren("curl", args);
  Abruf a;
  if (!r || r->exit_code != 0) {
    std::fprintf(stderr, "curl %s failed\n", url.c_str());
    return a;
  }
  std::sscanf(r->ausgabe.c_str(), "%lf %lf %lu", &a.sekunden, &a.erstes_byte, &a.bytes);
  return a;
}

void strom(std::uint64_t mib) {
  kvtest::Umfeld u(false);
  u.dienst.nutzer_anlegen("anna", {"pw"});
  const std::uint64_t groesse = mib << 20;
  auto sh = u.shell();
  if (sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}) != kvtest::OK_NULL) {
    std::fprintf(stderr, "login failed\n");
    return;
  }
  // Uploaded, so that the fake keeps the big file on disk and reads only the
  // pieces asked for, as a file server does (a body held in memory would be
  // copied whole for every request, and that copy would be the figure).
  {
    const auto p = u.ordner.pfad() / "gross.bin";
    kvbench::zufallsdatei_schreiben(p.string(), groesse);
    const auto tokens = u.dienst.zugangs_tokens("anna");
    auto r = kv::platform::prozess_ausfuehren(
        "curl", {"-s", "-k", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST", "-T", p.string(), "-H", "Expect:", "-H",
                 "Authorization: Bearer " + (tokens.empty() ? std::string() : tokens.back()), "-H",
                 "Content-Type: application/octet-stream",
                 u.dienst.basis() + "/api/v2/user/files/upload?path=" + kv::http::url_kodieren("/Persoenlich/gross.bin")});
    fs::remove(p);
    if (!r || !r->ausgabe.starts_with("20")) {
      std::fprintf(stderr, "upload to the fake failed\n");
      return;
    }
  }
  const std::string adresse = sh.rufen("media_url", {{"bereich", "perso"}, {"path", "/Persoenlich/gross.bin"}}).value("ok", "");
  const auto tokens = u.dienst.zugangs_tokens("anna");
  if (adresse.empty() || tokens.empty()) {
    std::fprintf(stderr, "no stream address\n");
    return;
  }
  // nginx relays the same route of the fake with the same token, unbuffered.
  const std::string route = "/api/v2/user/files?path=" + kv::http::url_kodieren("/Persoenlich/gross.bin");
  kvtest::Nginx nginx(u.ordner.pfad() / "nginx", u.dienst.zertifikate(), u.dienst.basis(),
                      "    location = /relais { proxy_pass " + u.dienst.basis() + route +
                          "; proxy_ssl_verify off; proxy_buffering off; proxy_request_buffering off;"
                          " proxy_set_header Authorization \"Bearer " + tokens.back() + "\"; }\n");
  const std::string relais = nginx.basis() + "/relais";
  const std::string direkt = u.dienst.basis() + route;
  std::vector<pid_t> nginx_prozesse;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream cmd(e.path() / "cmdline");
    std::string c((std::istreambuf_iterator<char>(cmd)), {});
    if (c.find((u.ordner.pfad() / "nginx" / "nginx.conf").string()) != std::string::npos) nginx_prozesse.push_back(std::stoi(e.path().filename()));
  }
  const pid_t shell = sh.pid();
  auto nginx_cpu = [&] {
    double s = 0;
    for (pid_t p : nginx_prozesse) s += cpu_mit_kindern(p);
    return s;
  };
  auto nginx_rss = [&] {
    long s = 0;
    for (pid_t p : nginx_prozesse) s += rss_kib(p);
    return s;
  };
  std::printf("Stream of %lu MiB from the fake (load %.1f)\n", static_cast<unsigned long>(mib), kvbench::last_jetzt());
  const std::string bereich = std::to_string(groesse * 9 / 10) + "-" + std::to_string(groesse * 9 / 10 + (1 << 20) - 1);
  for (int runde = 0; runde < 2; ++runde) {
    const bool wir = runde == 0;
    const std::string url = wir ? adresse : relais;
    const long rss_vorher = wir ? rss_kib(shell) : nginx_rss();
    const double cpu_vorher = wir ? kvbench::cpu_sekunden(shell) : nginx_cpu();
    const Abruf a = curl(url);
    const double cpu = (wir ? kvbench::cpu_sekunden(shell) : nginx_cpu()) - cpu_vorher;
    const long rss_nachher = wir ? rss_kib(shell) : nginx_rss();
    std::printf("  %-13s %8.1f MiB/s  %7.2f s  CPU %6.2f s  RSS %7.1f -> %7.1f MiB  (%lu bytes)\n",
                wir ? "media server" : "nginx", a.bytes / a.sekunden / 1048576.0, a.sekunden, cpu, rss_vorher / 1024.0,
                rss_nachher / 1024.0, static_cast<unsigned long>(a.bytes));
  }
  // The first byte of the Range, in turns, each a fresh connection from curl.
  std::vector<double> wir, nginx_zeiten, dienst_zeiten;
  for (int i = 0; i < 9; ++i) {
    wir.push_back(curl(adresse, bereich).erstes_byte * 1000);
    nginx_zeiten.push_back(curl(relais, bereich).erstes_byte * 1000);
    dienst_zeiten.push_back(curl(direkt, bereich, tokens.back()).erstes_byte * 1000);
  }
  std::printf("  first byte of a 1 MiB Range at 90 %%, median of 9 (load %.1f): media server %.2f ms, nginx %.2f ms,"
              " the fake directly %.2f ms\n",
              kvbench::last_jetzt(), kvbench::median_von(wir), kvbench::median_von(nginx_zeiten),
              kvbench::median_von(dienst_zeiten));
}

// A picture of 4000 × 3000 with smooth areas, edges and some grain, as a
// photograph has them.
kv::bilder::Rgba foto() {
  kv::bilder::Rgba b{4000, 3000, std::vector<std::uint8_t>(4000ull * 3000 * 4)};
  std::uint32_t x_ = 2463534242u;
  for (std::uint32_t y = 0; y < b.hoehe; ++y)
    for (std::uint32_t x = 0; x < b.breite; ++x) {
      x_ ^= x_ << 13, x_ ^= x_ >> 17, x_ ^= x_ << 5;
      const int korn = static_cast<int>(x_ & 7) - 4;
      const std::size_t i = (std::size_t(y) * b.breite + x) * 4;
      const bool kreis = std::hypot(double(x) - 2000, double(y) - 1500) < 900;
      b.pixel[i] = static_cast<std::uint8_t>(std::clamp(int(x * 255 / 4000) + korn, 0, 255));
      b.pixel[i + 1] = static_cast<std::uint8_t>(std::clamp((kreis ? 40 : int(y * 255 / 3000)) + korn, 0, 255));
      b.pixel[i + 2] = static_cast<std::uint8_t>(std::clamp(int(128 + 100 * std::sin(x / 150.0) * std::cos(y / 170.0)) + korn, 0, 255));
      b.pixel[i + 3] = 255;
    }
  return b;
}

void bilder(const fs::path& ordner) {
  const auto bild = foto();
  // cjpeg reads a PPM, cwebp a PAM with alpha: the same pixels.
  {
    std::ofstream ppm(ordner / "foto.ppm", std::ios::binary);
    ppm << "P6\n4000 3000\n255\n";
    std::ofstream pam(ordner / "foto.pam", std::ios::binary);
    pam << "P7\nWIDTH 4000\nHEIGHT 3000\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    pam.write(reinterpret_cast<const char*>(bild.pixel.data()), static_cast<std::streamsize>(bild.pixel.size()));
    for (std::size_t i = 0; i < bild.pixel.size(); i += 4) ppm.write(reinterpret_cast<const char*>(&bild.pixel[i]), 3);
  }
  std::printf("4000 x 3000 picture (load %.1f)\n", kvbench::last_jetzt());
  auto messen = [&](const char* wer, auto&& fn) {
    const double cpu0 = kvbench::cpu_sekunden(::getpid());
    const auto t0 = std::chrono::steady_clock::now();
    auto r = fn(bild);
    kvbench::Messung m;
    m.sekunden = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.cpu = kvbench::cpu_sekunden(::getpid()) - cpu0;
    kvbench::zeile(wer, m);
    std::printf("             %lu bytes\n", r ? static_cast<unsigned long>(r->size()) : 0ul);
  };
  messen("ours JPEG", [](const auto& b) { return kv::bilder::jpeg_kodieren(b, 92); });
  const auto cj = kvbench::programm({"sh", "-c", "cjpeg -quality 92 " + (ordner / "foto.ppm").string() + " > " + (ordner / "c.jpg").string()});
  kvbench::zeile("cjpeg", cj);
  std::printf("             %lu bytes\n", static_cast<unsigned long>(fs::file_size(ordner / "c.jpg")));
  messen("ours WebP", [](const auto& b) { return kv::bilder::webp_verlustfrei(b); });
  const auto cw = kvbench::programm({"cwebp", "-quiet", "-lossless", (ordner / "foto.pam").string(), "-o", (ordner / "c.webp").string()});
  kvbench::zeile("cwebp", cw);
  std::printf("             %lu bytes\n", static_cast<unsigned long>(fs::file_size(ordner / "c.webp")));
}

void maske(const fs::path& ordner) {
  const fs::path laufzeit = fs::path(KV_SOURCE_DIR) / "ui/node_modules/onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1";
  const fs::path modell = ordner / "modell.onnx";
  auto r = kv::platform::prozess_ausfuehren("/usr/bin/python3", {std::string(KV_SOURCE_DIR) + "/tests/tools/freistell_modell.py", modell.string()});
  if (!r || r->exit_code != 0 || !fs::exists(laufzeit)) {
    std::fprintf(stderr, "needs python3-onnx and onnxruntime-node (npm ci in ui/)\n");
    return;
  }
  // A red disc on white, as the page sends it.
  std::vector<float> w(3u * 1024 * 1024);
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1024; ++x) {
      const bool innen = std::hypot(x - 512.0, y - 512.0) < 300;
      const std::size_t i = std::size_t(y) * 1024 + x;
      w[i] = 1.0f;
      w[1024 * 1024 + i] = w[2 * 1024 * 1024 + i] = innen ? 0.0f : 1.0f;
    }
  const std::string eingabe(reinterpret_cast<const char*>(w.data()), w.size() * 4);
  std::ofstream(ordner / "eingabe.f32", std::ios::binary) << eingabe;

  // The command itself on a headless app whose data folder holds the
  // verified files; the first call makes the session, the second is measured.
  const std::string lz = kvmedien_hilfen::datei_lesen(laufzeit), md = kvmedien_hilfen::datei_lesen(modell);
  const fs::path daten = ordner / "daten";
  fs::create_directories(daten / "freistellen");
  fs::copy_file(laufzeit, daten / "freistellen/libonnxruntime.so.1");
  fs::copy_file(modell, daten / "freistellen/freistellen-modell.onnx");
  ::setenv("KORVANE_FREISTELLEN_DATEIEN",
           Json::array({{{"name", "libonnxruntime.so.1"}, {"sha256", sha256(lz)}, {"groesse", lz.size()}},
                        {{"name", "freistellen-modell.onnx"}, {"sha256", sha256(md)}, {"groesse", md.size()}}})
               .dump()
               .c_str(),
           1);
  kv::framework::HeadlessApp app(daten);
  kv::app::AppState state;
  auto rufen = [&] {
    kv::framework::Aufruf aufruf{.befehl = "freistellen_maske", .fenster = "main"};
    aufruf.nutzlast = kv::framework::Bytes(eingabe.begin(), eingabe.end());
    kv::app::Befehlskontext k(app, state, aufruf);
    const auto t0 = std::chrono::steady_clock::now();
    auto r = kv::freistellen::freistellen_maske(k);
    return std::pair{std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), r.has_value()};
  };
  rufen();
  const auto [sekunden, ok] = rufen();
  std::printf("Mask of the stand-in model, 1024 x 1024 (load %.1f)\n", kvbench::last_jetzt());
  std::printf("  ours       %8.1f ms call (copy of the body, run, mask)%s\n", sekunden * 1000, ok ? "" : " (failed)");
  const std::string skript =
      "const ort = require(process.argv[1] + '/ui/node_modules/onnxruntime-node');"
      "const fs = require('fs');"
      "(async () => {"
      "  const s = await ort.InferenceSession.create(process.argv[2], {intraOpNumThreads: 4});"
      "  const b = fs.readFileSync(process.argv[3]);"
      "  const f = new Float32Array(b.buffer, b.byteOffset, b.length / 4);"
      "  const t = new ort.Tensor('float32', f, [1, 3, 1024, 1024]);"
      "  await s.run({pixel_values: t});"
      "  const t0 = process.hrtime.bigint();"
      "  const aus = await s.run({pixel_values: t});"
      "  const m = new Uint8Array(1024 * 1024); const v = aus.maske.data;"
      "  for (let i = 0; i < m.length; i++) m[i] = Math.round(255 / (1 + Math.exp(-v[i])));"
      "  console.log(Number(process.hrtime.bigint() - t0) / 1e6);"
      "})();";
  auto n = kv::platform::prozess_ausfuehren("node", {"-e", skript, KV_SOURCE_DIR, modell.string(), (ordner / "eingabe.f32").string()});
  if (n && n->exit_code == 0)
    std::printf("  node       %8.1f ms run and mask (second run; the first made the session)\n", std::stod(n->ausgabe));
  else
    std::fprintf(stderr, "onnxruntime-node failed: %s\n", n ? n->ausgabe.c_str() : n.error().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
  kv::testing::TempOrdner ordner;
  bilder(ordner.pfad());
  maske(ordner.pfad());
  if (mib > 0) strom(mib);
  return 0;
}
