#pragma once
// X test clients of the capture and input tests: top-level windows of known
// colour, title and kind on the display of DISPLAY, on a connection of the
// test's own, and a poll for what the window manager has done with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kvx11 {

using namespace std::chrono_literals;

struct Testanzeige {
  Display* d = XOpenDisplay(nullptr);
  ~Testanzeige() {
    if (d) XCloseDisplay(d);
  }
  Window wurzel() const { return DefaultRootWindow(d); }
  Atom atom(const char* n) const { return XInternAtom(d, n, False); }
};

struct Testfenster {
  std::string titel;
  int x = 0, y = 0;
  unsigned breite = 100, hoehe = 100;
  unsigned long farbe = 0xFFFFFF;  // 0xRRGGBB on a 24-bit display
  const char* typ = nullptr;       // _NET_WM_WINDOW_TYPE_... or none
  bool eigene_pid = false;         // marks it as the test process's own
};

// Creates and maps the window, with class "Testfenster", and places it where
// it was asked for (the window manager may put it elsewhere otherwise).
inline Window fenster_anlegen(Testanzeige& a, const Testfenster& f, long ereignisse = ExposureMask) {
  Window w = XCreateSimpleWindow(a.d, a.wurzel(), f.x, f.y, f.breite, f.hoehe, 0, 0, f.farbe);
  XSelectInput(a.d, w, ereignisse);
  XClassHint klasse{const_cast<char*>("testfenster"), const_cast<char*>("Testfenster")};
  XSetClassHint(a.d, w, &klasse);
  if (!f.titel.empty()) {
    XStoreName(a.d, w, f.titel.c_str());
    XChangeProperty(a.d, w, a.atom("_NET_WM_NAME"), a.atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(f.titel.data()), static_cast<int>(f.titel.size()));
  }
  XSizeHints lage{};
  lage.flags = USPosition | PPosition | USSize | PSize;
  lage.x = f.x, lage.y = f.y, lage.width = static_cast<int>(f.breite), lage.height = static_cast<int>(f.hoehe);
  XSetWMNormalHints(a.d, w, &lage);
  if (f.typ) {
    Atom t = a.atom(f.typ);
    XChangeProperty(a.d, w, a.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&t), 1);
  }
  if (f.eigene_pid) {
    long pid = ::getpid();
    XChangeProperty(a.d, w, a.atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
  }
  XMapWindow(a.d, w);
  XFlush(a.d);
  return w;
}

// Polls (at most 60 s: a loaded machine may start the window manager late) until `erfuellt`
// holds; events are drained meanwhile.
inline bool warten_bis(Testanzeige& a, const std::function<bool()>& erfuellt) {
  for (auto ende = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < ende;) {
    while (XPending(a.d)) {
      XEvent e;
      XNextEvent(a.d, &e);
    }
    if (erfuellt()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The window manager's client list (bottom to top).
inline std::vector<Window> stapel(Testanzeige& a) {
  Atom art;
  int format;
  unsigned long n = 0, rest;
  unsigned char* daten = nullptr;
  std::vector<Window> out;
  if (XGetWindowProperty(a.d, a.wurzel(), a.atom("_NET_CLIENT_LIST_STACKING"), 0, 4096, False, XA_WINDOW, &art, &format,
                         &n, &rest, &daten) == Success && daten) {
    auto* w = reinterpret_cast<Window*>(daten);
    out.assign(w, w + n);
    XFree(daten);
  }
  return out;
}

inline bool abgebildet(Testanzeige& a, Window w) {
  XWindowAttributes attr{};
  return XGetWindowAttributes(a.d, w, &attr) && attr.map_state == IsViewable;
}

}  // namespace kvx11
