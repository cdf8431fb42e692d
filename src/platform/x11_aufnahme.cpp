// The screen capture on X11: RandR 1.5 monitors, the window manager's
// stacking list (EWMH), the pixels through shared memory where the server
// offers it, and PNG encoding monitor by monitor.
#include "platform/bildschirm_aufnahme.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/png_schreiben.hpp"
#include "platform/x11_anzeige.hpp"

namespace kv::platform {

namespace {

std::expected<std::vector<X11Monitor>, std::string> monitore_lesen(X11Anzeige& a) {
  std::vector<X11Monitor> out;
  int ereignis = 0, fehler = 0, haupt = 0, neben = 0;
  if (XRRQueryExtension(a.roh(), &ereignis, &fehler) && XRRQueryVersion(a.roh(), &haupt, &neben) &&
      (haupt > 1 || (haupt == 1 && neben >= 5))) {
    int n = 0;
    XRRMonitorInfo* m = XRRGetMonitors(a.roh(), a.wurzel(), True, &n);
    for (int i = 0; m && i < n; ++i) {
      std::string name;
      if (m[i].name != None) {
        if (char* t = XGetAtomName(a.roh(), m[i].name)) {
          name = t;
          XFree(t);
        }
      }
      if (m[i].width <= 0 || m[i].height <= 0) continue;
      out.push_back({name,
                     {m[i].x, m[i].y, static_cast<std::uint32_t>(m[i].width), static_cast<std::uint32_t>(m[i].height)},
                     m[i].primary != 0});
    }
    if (m) XRRFreeMonitors(m);
  }
  if (out.empty()) {
    Screen* s = DefaultScreenOfDisplay(a.roh());
    if (WidthOfScreen(s) > 0 && HeightOfScreen(s) > 0)
      out.push_back({"", {0, 0, static_cast<std::uint32_t>(WidthOfScreen(s)), static_cast<std::uint32_t>(HeightOfScreen(s))}, true});
  }
  return out;
}

// The window's kind by the first type it names that we know.
FensterArt art_lesen(const X11Anzeige& a, Window w) {
  auto typen = a.eigenschaft_32(w, a.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM);
  if (!typen) return FensterArt::Normal;
  for (unsigned long t : *typen) {
    if (t == a.atom("_NET_WM_WINDOW_TYPE_NORMAL") || t == a.atom("_NET_WM_WINDOW_TYPE_DIALOG")) return FensterArt::Normal;
    if (t == a.atom("_NET_WM_WINDOW_TYPE_DESKTOP")) return FensterArt::Desktop;
    if (t == a.atom("_NET_WM_WINDOW_TYPE_DOCK")) return FensterArt::Dock;
    for (const char* werkzeug : {"_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU",
                                 "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                                 "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
                                 "_NET_WM_WINDOW_TYPE_SPLASH"})
      if (t == a.atom(werkzeug)) return FensterArt::Werkzeug;
  }
  return FensterArt::Normal;
}

std::string titel_lesen(const X11Anzeige& a, Window w) {
  auto t = a.eigenschaft_text(w, a.atom("_NET_WM_NAME"), a.atom("UTF8_STRING"));
  if (!t) t = a.eigenschaft_text(w, XA_WM_NAME, XA_STRING);
  if (!t) return "";
  if (auto null = t->find('\0'); null != std::string::npos) t->resize(null);
  return *t;
}

std::string klasse_lesen(const X11Anzeige& a, Window w) {
  XClassHint hinweis{};
  if (!XGetClassHint(a.roh(), w, &hinweis)) return "";
  std::string klasse = hinweis.res_class ? hinweis.res_class : "";
  if (hinweis.res_name) XFree(hinweis.res_name);
  if (hinweis.res_class) XFree(hinweis.res_class);
  return klasse;
}

bool minimiert_lesen(const X11Anzeige& a, Window w) {
  if (auto zustand = a.eigenschaft_32(w, a.atom("_NET_WM_STATE"), XA_ATOM))
    for (unsigned long s : *zustand)
      if (s == a.atom("_NET_WM_STATE_HIDDEN")) return true;
  const Atom wm_state = a.atom("WM_STATE");
  if (auto icccm = a.eigenschaft_32(w, wm_state, wm_state); icccm && !icccm->empty())
    return (*icccm)[0] == IconicState;
  return false;
}

// The client's area on the screen with the frame the window manager drew
// around it (_NET_FRAME_EXTENTS: left, right, top, bottom).
std::optional<Rechteck> rahmen_lesen(const X11Anzeige& a, Window w, const XWindowAttributes& attr) {
  int x = 0, y = 0;
  Window kind = None;
  if (!XTranslateCoordinates(a.roh(), w, a.wurzel(), 0, 0, &x, &y, &kind)) return std::nullopt;
  std::int64_t l = 0, r = 0, o = 0, u = 0;
  if (auto rand = a.eigenschaft_32(w, a.atom("_NET_FRAME_EXTENTS"), XA_CARDINAL); rand && rand->size() == 4) {
    l = static_cast<std::int64_t>((*rand)[0]);
    r = static_cast<std::int64_t>((*rand)[1]);
    o = static_cast<std::int64_t>((*rand)[2]);
    u = static_cast<std::int64_t>((*rand)[3]);
  }
  const std::int64_t b = attr.width + l + r, h = attr.height + o + u;
  if (b <= 0 || h <= 0 || b > UINT32_MAX || h > UINT32_MAX) return std::nullopt;
  return Rechteck{static_cast<std::int32_t>(x - l), static_cast<std::int32_t>(y - o), static_cast<std::uint32_t>(b),
                  static_cast<std::uint32_t>(h)};
}

// The window manager's windows front to back; a window that goes away while
// it is read is left out.
std::vector<FensterDaten> fenster_lesen(X11Anzeige& a) {
  std::vector<FensterDaten> out;
  auto stapel = a.eigenschaft_32(a.wurzel(), a.atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
  if (!stapel) return out;
  const unsigned long eigene_pid = static_cast<unsigned long>(::getpid());
  for (auto it = stapel->rbegin(); it != stapel->rend(); ++it) {
    const Window w = *it;
    XWindowAttributes attr{};
    if (!XGetWindowAttributes(a.roh(), w, &attr)) {
      (void)a.fehlerfrei_synchron();
      continue;
    }
    FensterDaten f;
    f.sichtbar = attr.map_state == IsViewable;
    f.klasse = klasse_lesen(a, w);
    f.titel = titel_lesen(a, w);
    f.art = art_lesen(a, w);
    f.minimiert = minimiert_lesen(a, w);
    auto pid = a.eigenschaft_32(w, a.atom("_NET_WM_PID"), XA_CARDINAL);
    f.eigen = pid && !pid->empty() && (*pid)[0] == eigene_pid;
    f.rahmen = rahmen_lesen(a, w, attr);
    if (!a.fehlerfrei_synchron()) continue;
    if (fenster_in_liste(f)) out.push_back(std::move(f));
  }
  return out;
}

// The pixels of a screen area, through shared memory when the server
// offers it (a local server), else through the protocol.
class Bildpuffer {
 public:
  ~Bildpuffer() {
    if (bild_ && geteilt_) bild_->data = nullptr;  // the segment is no heap block
    if (bild_) XDestroyImage(bild_);
    if (geteilt_) {
      XShmDetach(anzeige_, &info_);
      XFlush(anzeige_);  // the connection stays open: the server lets go of the segment now
      shmdt(info_.shmaddr);
    }
  }
  static std::expected<std::unique_ptr<Bildpuffer>, std::string> lesen(X11Anzeige& a, const Rechteck& r) {
    auto p = std::unique_ptr<Bildpuffer>(new Bildpuffer(a.roh()));
    const std::string wo = std::to_string(r.breite) + "x" + std::to_string(r.hoehe) + "+" + std::to_string(r.x) + "+" +
                           std::to_string(r.y);
    if (p->geteilt_anlegen(a, r)) {
      if (XShmGetImage(a.roh(), a.wurzel(), p->bild_, r.x, r.y, AllPlanes) && a.fehlerfrei_synchron()) return p;
      return std::unexpected("XShmGetImage failed for " + wo);
    }
    p->bild_ = XGetImage(a.roh(), a.wurzel(), r.x, r.y, r.breite, r.hoehe, AllPlanes, ZPixmap);
    if (!p->bild_ || !a.fehlerfrei_synchron()) return std::unexpected("XGetImage failed for " + wo);
    return p;
  }
  XImage* bild() const { return bild_; }

  // The rows before `zeile` have been read: the shared segment's whole pages
  // holding only such rows go back to the system, in steps of at least
  // FREIGABE_SCHRITT, so the raw picture shrinks while its file grows. The
  // server is done with the segment once the picture is in it. A picture
  // read through the protocol stays whole until it goes.
  void gelesen_bis(std::uint32_t zeile) {
    if (!geteilt_) return;
    static const auto seite = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto b = gelesene_seiten(frei_, static_cast<std::size_t>(zeile) * bild_->bytes_per_line, seite);
    if (b.bis - b.von < FREIGABE_SCHRITT && zeile < static_cast<std::uint32_t>(bild_->height)) return;
    if (b.bis > b.von && madvise(info_.shmaddr + b.von, b.bis - b.von, MADV_REMOVE) == 0) frei_ = b.bis;
  }

 private:
  explicit Bildpuffer(Display* d) : anzeige_(d) {}
  // An image in a shared segment the server has attached; false when the
  // server cannot share memory with us.
  bool geteilt_anlegen(X11Anzeige& a, const Rechteck& r) {
    if (!XShmQueryExtension(a.roh())) return false;
    Screen* s = DefaultScreenOfDisplay(a.roh());
    XImage* bild = XShmCreateImage(a.roh(), DefaultVisualOfScreen(s), DefaultDepthOfScreen(s), ZPixmap, nullptr, &info_,
                                   r.breite, r.hoehe);
    if (!bild) return false;
    info_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(bild->bytes_per_line) * bild->height, IPC_CREAT | 0600);
    if (info_.shmid < 0) {
      XDestroyImage(bild);
      return false;
    }
    info_.shmaddr = bild->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
    // Marked for removal at once: the segment goes with the last detach.
    const bool angehaengt = info_.shmaddr != reinterpret_cast<char*>(-1);
    info_.readOnly = False;
    const bool beim_server = angehaengt && XShmAttach(a.roh(), &info_) && a.fehlerfrei_synchron();
    shmctl(info_.shmid, IPC_RMID, nullptr);
    if (!beim_server) {
      if (angehaengt) shmdt(info_.shmaddr);
      bild->data = nullptr;
      XDestroyImage(bild);
      return false;
    }
    geteilt_ = true;
    bild_ = bild;
    return true;
  }

  Display* anzeige_;
  XImage* bild_ = nullptr;
  XShmSegmentInfo info_{};
  bool geteilt_ = false;
  std::size_t frei_ = 0;  // bytes at the segment's start given back already
  static constexpr std::size_t FREIGABE_SCHRITT = 256 * 1024;
};

int schiebung(unsigned long maske) { return maske ? std::countr_zero(maske) : 0; }

// One row of the image as RGBA; the screen has no alpha, so it is 255.
void zeile_rgba(const XImage* bild, std::uint32_t y, std::uint8_t* aus) {
  const auto breite = static_cast<std::uint32_t>(bild->width);
  const bool schnell = bild->bits_per_pixel == 32 && bild->byte_order == LSBFirst && bild->red_mask == 0xFF0000 &&
                       bild->green_mask == 0xFF00 && bild->blue_mask == 0xFF;
  if (schnell && std::endian::native == std::endian::little) {
    const auto* ein = reinterpret_cast<const std::uint8_t*>(bild->data) + static_cast<std::size_t>(y) * bild->bytes_per_line;
    for (std::uint32_t i = 0; i < breite; ++i, ein += 4, aus += 4) {
      aus[0] = ein[2];
      aus[1] = ein[1];
      aus[2] = ein[0];
      aus[3] = 255;
    }
    return;
  }
  const int sr = schiebung(bild->red_mask), sg = schiebung(bild->green_mask), sb = schiebung(bild->blue_mask);
  auto kanal = [](unsigned long p, unsigned long maske, int s) -> std::uint8_t {
    const unsigned long max = maske >> s;
    return max ? static_cast<std::uint8_t>(((p & maske) >> s) * 255 / max) : 0;
  };
  for (std::uint32_t i = 0; i < breite; ++i, aus += 4) {
    const unsigned long p = XGetPixel(const_cast<XImage*>(bild), static_cast<int>(i), static_cast<int>(y));
    aus[0] = kanal(p, bild->red_mask, sr);
    aus[1] = kanal(p, bild->green_mask, sg);
    aus[2] = kanal(p, bild->blue_mask, sb);
    aus[3] = 255;
  }
}

// Every monitor's picture with its windows, on the connection `a`.
std::expected<std::vector<MonitorAufnahme>, std::string> aufnehmen(X11Anzeige& a) {
  auto monitore = monitore_lesen(a);
  if (!monitore) return std::unexpected(monitore.error());
  if (monitore->empty()) return std::unexpected("kein Bildschirm");
  const auto fenster = fenster_lesen(a);
  std::vector<MonitorAufnahme> out;
  for (const auto& m : *monitore) {
    std::vector<std::uint8_t> png;
    {
      auto puffer = Bildpuffer::lesen(a, m.lage);
      if (!puffer) return std::unexpected(puffer.error());
      std::unique_ptr<Bildpuffer> roh = std::move(*puffer);
      const std::uint32_t hoehe = m.lage.hoehe;
      // The raw picture is given back row band by row band as it goes into
      // the encoder, and wholly with its last row, so it and the finished file
      // are never held together.
      auto kodiert = png_rgba_schreiben(m.lage.breite, hoehe, [&roh, hoehe](std::uint32_t y, std::uint8_t* zeile) {
        if (!roh) return;
        zeile_rgba(roh->bild(), y, zeile);
        if (y + 1 == hoehe) {
          roh.reset();
          return;
        }
        roh->gelesen_bis(y + 1);
      });
      if (!kodiert) return std::unexpected(kodiert.error());
      png = std::move(*kodiert);
    }
    out.push_back({std::move(png), fenster_fuer_monitor(m.lage, fenster), static_cast<std::uint32_t>(monitore->size()),
                   m.lage.breite, m.lage.hoehe, m.lage.x, m.lage.y});
  }
  return out;
}

// The captures' connection, opened before a screen share starts (see
// GehalteneAnzeige). One capture at a time uses it, so the failures it notes
// are that capture's own.
struct Aufnahmeverbindung {
  GehalteneAnzeige anzeige;
  std::mutex benutzt;
};

Aufnahmeverbindung& aufnahmeverbindung() {
  static auto* v = new Aufnahmeverbindung;  // captures on threads that end at exit still use it
  return *v;
}

// Runs `f` on the captures' connection, alone, with the failures noted
// before it cleared. Events are dropped: the connection asks for none, but
// the server sends every client some (a changed keyboard mapping), and
// libX11 would keep them queued for as long as the connection lives.
template <class T, class F>
std::expected<T, std::string> mit_verbindung(F f) {
  auto& v = aufnahmeverbindung();
  std::lock_guard lock(v.benutzt);
  auto a = v.anzeige.holen();
  if (!a) return std::unexpected(a.error());
  XSync((*a)->roh(), True);
  (void)(*a)->fehlerfrei_synchron();
  return f(**a);
}

}  // namespace

std::expected<void, std::string> bildschirm_aufnahme_vorbereiten() {
  auto a = aufnahmeverbindung().anzeige.holen();
  if (!a) return std::unexpected(a.error());
  return {};
}

std::expected<std::vector<X11Monitor>, std::string> x11_monitore() {
  return mit_verbindung<std::vector<X11Monitor>>(monitore_lesen);
}

std::expected<std::vector<MonitorAufnahme>, std::string> bildschirm_aufnehmen() {
  return mit_verbindung<std::vector<MonitorAufnahme>>(aufnehmen);
}

}  // namespace kv::platform
