#pragma once
// One connection of our own to the X display named by DISPLAY, for the
// screen capture and the input injection. X protocol errors on it are
// recorded instead of ending the process, and a lost connection leaves the
// handle unusable instead of exiting; other connections of the process
// (the window toolkit's) keep their own error handling.
#include <X11/Xlib.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kv::platform {

class X11Anzeige {
 public:
  // Opens the display of DISPLAY; the error is a bilingual text.
  static std::expected<X11Anzeige, std::string> oeffnen();

  X11Anzeige(X11Anzeige&& o) noexcept : anzeige_(o.anzeige_) { o.anzeige_ = nullptr; }
  X11Anzeige& operator=(X11Anzeige&& o) noexcept;
  X11Anzeige(const X11Anzeige&) = delete;
  X11Anzeige& operator=(const X11Anzeige&) = delete;
  ~X11Anzeige();

  Display* roh() const { return anzeige_; }
  Window wurzel() const { return DefaultRootWindow(anzeige_); }

  // Waits for the server to have handled every request sent so far and tells
  // whether any of them failed since the last call (the failures are cleared).
  bool fehlerfrei_synchron();
  // True once the connection is lost.
  bool getrennt() const;

  Atom atom(const char* name) const { return XInternAtom(anzeige_, name, False); }

  // A window property as 32-bit items (format 32: CARDINAL, ATOM, WINDOW),
  // or nothing when the window lacks it or it has another form.
  std::optional<std::vector<unsigned long>> eigenschaft_32(Window w, Atom name, Atom typ) const;
  // A text property of type `typ` (UTF8_STRING, STRING) as its bytes.
  std::optional<std::string> eigenschaft_text(Window w, Atom name, Atom typ) const;

 private:
  explicit X11Anzeige(Display* d) : anzeige_(d) {}
  Display* anzeige_ = nullptr;
};

// A connection opened once and kept while it works, for code that may run
// while a screen share is on. Opening one holds libX11's process-wide lock
// for a round trip to the server, and the share's capture keeps the server
// grabbed while it may wait for that lock: a connection opened while a share
// runs could stop both for good. So it is opened before a share starts, and
// again only when it was lost or DISPLAY names another display.
class GehalteneAnzeige {
 public:
  // Checks a newly opened connection: the error text when it will not do.
  using Pruefung = std::function<std::optional<std::string>(X11Anzeige&)>;
  explicit GehalteneAnzeige(Pruefung pruefen = {}) : pruefen_(std::move(pruefen)) {}

  // The kept connection, or one opened (and checked) now.
  std::expected<std::shared_ptr<X11Anzeige>, std::string> holen();

 private:
  Pruefung pruefen_;
  std::mutex mutex_;
  std::shared_ptr<X11Anzeige> anzeige_;
  std::string name_;
};

}  // namespace kv::platform
