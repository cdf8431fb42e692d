#include "platform/x11_anzeige.hpp"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "basis/sprache.hpp"

namespace kv::platform {

namespace {

// Displays of ours and whether a request on them failed; the handler before
// ours gets the errors of every other display.
struct Eintrag {
  Display* anzeige = nullptr;
  bool fehler = false;
  bool getrennt = false;
};

struct Fehlerbuch {
  std::mutex mutex;
  std::vector<Eintrag> anzeigen;
  XErrorHandler vorher = nullptr;
  XIOErrorHandler io_vorher = nullptr;
  bool eingerichtet = false;
};

// Never destroyed: devices of threads that end at exit still report here.
Fehlerbuch& buch() {
  static auto* b = new Fehlerbuch;
  return *b;
}

int fehler_cb(Display* d, XErrorEvent* e) {
  XErrorHandler weiter = nullptr;
  {
    std::lock_guard lock(buch().mutex);
    auto it = std::ranges::find(buch().anzeigen, d, &Eintrag::anzeige);
    if (it != buch().anzeigen.end()) {
      it->fehler = true;
      return 0;
    }
    weiter = buch().vorher;
  }
  return weiter ? weiter(d, e) : 0;
}

// A lost connection of ours returns (Xlib's own handler would end the
// process); the exit handler below then notes it.
int io_fehler_cb(Display* d) {
  XIOErrorHandler weiter = nullptr;
  {
    std::lock_guard lock(buch().mutex);
    if (std::ranges::find(buch().anzeigen, d, &Eintrag::anzeige) != buch().anzeigen.end()) return 0;
    weiter = buch().io_vorher;
  }
  return weiter ? weiter(d) : 0;
}

// A lost connection: noted; Xlib then leaves the display unusable and returns.
void getrennt_cb(Display* d, void*) {
  std::lock_guard lock(buch().mutex);
  auto it = std::ranges::find(buch().anzeigen, d, &Eintrag::anzeige);
  if (it != buch().anzeigen.end()) it->getrennt = true;
}

void anmelden(Display* d) {
  std::lock_guard lock(buch().mutex);
  if (!buch().eingerichtet) {
    buch().vorher = XSetErrorHandler(fehler_cb);
    buch().io_vorher = XSetIOErrorHandler(io_fehler_cb);
    buch().eingerichtet = true;
  }
  buch().anzeigen.push_back({d});
}

void abmelden(Display* d) {
  std::lock_guard lock(buch().mutex);
  std::erase_if(buch().anzeigen, [d](const Eintrag& e) { return e.anzeige == d; });
}

}  // namespace

std::expected<X11Anzeige, std::string> X11Anzeige::oeffnen() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name)
    return std::unexpected(text_nach_sprache("Keine X11-Anzeige: DISPLAY ist nicht gesetzt.",
                                             "No X11 display: DISPLAY is not set."));
  Display* d = XOpenDisplay(name);
  if (!d)
    return std::unexpected(text_nach_sprache("Die X11-Anzeige " + std::string(name) + " ist nicht erreichbar.",
                                             "The X11 display " + std::string(name) + " cannot be reached."));
  XSetIOErrorExitHandler(d, getrennt_cb, nullptr);
  anmelden(d);
  return X11Anzeige(d);
}

X11Anzeige& X11Anzeige::operator=(X11Anzeige&& o) noexcept {
  if (this != &o) {
    this->~X11Anzeige();
    anzeige_ = o.anzeige_;
    o.anzeige_ = nullptr;
  }
  return *this;
}

X11Anzeige::~X11Anzeige() {
  if (!anzeige_) return;
  if (!getrennt()) XSync(anzeige_, False);
  abmelden(anzeige_);
  XCloseDisplay(anzeige_);
}

bool X11Anzeige::fehlerfrei_synchron() {
  XSync(anzeige_, False);
  std::lock_guard lock(buch().mutex);
  auto it = std::ranges::find(buch().anzeigen, anzeige_, &Eintrag::anzeige);
  if (it == buch().anzeigen.end()) return false;
  const bool fehler = it->fehler;
  it->fehler = false;
  return !fehler && !it->getrennt;
}

bool X11Anzeige::getrennt() const {
  std::lock_guard lock(buch().mutex);
  auto it = std::ranges::find(buch().anzeigen, anzeige_, &Eintrag::anzeige);
  return it == buch().anzeigen.end() || it->getrennt;
}

namespace {

// Whether the server has closed the connection, seen on its socket without a
// call into libX11: a call that fails on a lost connection leaves it unusable
// for the other threads that share it, so only the thread that owns a call
// finds out that way.
bool geschlossen(Display* d) {
  pollfd p{ConnectionNumber(d), POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

std::expected<std::shared_ptr<X11Anzeige>, std::string> GehalteneAnzeige::holen() {
  std::lock_guard lock(mutex_);
  const char* name = std::getenv("DISPLAY");
  if (anzeige_ && name && name_ == name && !anzeige_->getrennt() && !geschlossen(anzeige_->roh())) return anzeige_;
  anzeige_.reset();
  auto a = X11Anzeige::oeffnen();
  if (!a) return std::unexpected(a.error());
  if (pruefen_)
    if (auto fehler = pruefen_(*a)) return std::unexpected(std::move(*fehler));
  anzeige_ = std::make_shared<X11Anzeige>(std::move(*a));
  name_ = name ? name : "";
  return anzeige_;
}

namespace {

// The property's data when it has this type and item format, handed to
// `nehmen` (items of format 32 come as longs from Xlib).
template <class T, class F>
std::optional<T> eigenschaft(Display* d, Window w, Atom name, Atom typ, int format_soll, F nehmen) {
  Atom art = None;
  int format = 0;
  unsigned long anzahl = 0, rest = 0;
  unsigned char* daten = nullptr;
  if (XGetWindowProperty(d, w, name, 0, 1 << 16, False, typ, &art, &format, &anzahl, &rest, &daten) != Success)
    return std::nullopt;
  std::optional<T> out;
  if (daten && art == typ && format == format_soll) out.emplace(nehmen(daten, anzahl));
  if (daten) XFree(daten);
  return out;
}

}  // namespace

std::optional<std::vector<unsigned long>> X11Anzeige::eigenschaft_32(Window w, Atom name, Atom typ) const {
  return eigenschaft<std::vector<unsigned long>>(anzeige_, w, name, typ, 32, [](unsigned char* daten, unsigned long n) {
    const auto* werte = reinterpret_cast<const unsigned long*>(daten);
    return std::vector<unsigned long>(werte, werte + n);
  });
}

std::optional<std::string> X11Anzeige::eigenschaft_text(Window w, Atom name, Atom typ) const {
  return eigenschaft<std::string>(anzeige_, w, name, typ, 8, [](unsigned char* daten, unsigned long n) {
    return std::string(reinterpret_cast<const char*>(daten), n);
  });
}

}  // namespace kv::platform
