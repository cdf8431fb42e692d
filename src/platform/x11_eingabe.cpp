// Input injection through the XTEST extension. Characters the keyboard
// layout lacks are typed on spare keycodes that are mapped to the character
// for the time and given back afterwards; keys and buttons still held when
// the device goes are released.
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "basis/sprache.hpp"
#include "platform/eingabe_geraet.hpp"
#include "platform/x11_anzeige.hpp"

namespace kv::platform {

namespace {

KeySym benannt_keysym(Taste t) {
  switch (t) {
    case Taste::Escape: return XK_Escape;
    case Taste::Delete: return XK_Delete;
    case Taste::Insert: return XK_Insert;
    case Taste::PageUp: return XK_Prior;
    case Taste::PageDown: return XK_Next;
    case Taste::Home: return XK_Home;
    case Taste::End: return XK_End;
    case Taste::Enter: return XK_Return;
    case Taste::Tab: return XK_Tab;
    case Taste::Backspace: return XK_BackSpace;
    case Taste::Links: return XK_Left;
    case Taste::Rechts: return XK_Right;
    case Taste::Hoch: return XK_Up;
    case Taste::Runter: return XK_Down;
    case Taste::Shift: return XK_Shift_L;
    case Taste::Control: return XK_Control_L;
    case Taste::Alt: return XK_Alt_L;
    case Taste::Meta: return XK_Super_L;
    case Taste::Leertaste: return XK_space;
    default: return XK_F1 + (static_cast<int>(t) - static_cast<int>(Taste::F1));
  }
}

// Latin-1 characters have keysyms of their own value; all others the
// Unicode form.
KeySym zeichen_keysym(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
  return 0x01000000 | c;
}

class X11Eingabe final : public Eingabegeraet {
 public:
  explicit X11Eingabe(std::shared_ptr<X11Anzeige> a) : anzeige_(std::move(a)), a_(*anzeige_) {
    XDisplayKeycodes(a_.roh(), &min_code_, &max_code_);
  }
  ~X11Eingabe() override {
    if (a_.getrennt()) return;  // a lost connection takes no more calls
    for (KeyCode k : std::set<KeyCode>(tasten_)) senden_taste(k, false);
    for (unsigned b : std::set<unsigned>(knoepfe_)) senden_knopf(b, false);
    zurueckgeben();
    XSync(a_.roh(), False);
  }

  void zeiger_setzen(std::int32_t x, std::int32_t y) override {
    XTestFakeMotionEvent(a_.roh(), -1, x, y, CurrentTime);
    XFlush(a_.roh());
  }
  void knopf(int knopf, bool gedrueckt) override {
    senden_knopf(static_cast<unsigned>(knopf) + 1, gedrueckt);
    XFlush(a_.roh());
  }
  void rad(int dx, int dy) override {
    klicks(dy > 0 ? 5 : 4, std::abs(dy));
    klicks(dx > 0 ? 7 : 6, std::abs(dx));
    XFlush(a_.roh());
  }
  void taste(const Tastencode& code, bool gedrueckt) override {
    KeyCode k = 0;
    if (code.art == Tastencode::Art::Benannt) {
      k = XKeysymToKeycode(a_.roh(), benannt_keysym(code.taste));
    } else {
      const KeySym s = zeichen_keysym(code.zeichen);
      k = XKeysymToKeycode(a_.roh(), s);
      if (!k) k = leihen(s);
    }
    if (!k) return;
    senden_taste(k, gedrueckt);
    XFlush(a_.roh());
  }
  void text(char32_t zeichen) override {
    const KeyCode k = leihen(zeichen_keysym(zeichen));
    if (!k) return;
    senden_taste(k, true);
    senden_taste(k, false);
    XFlush(a_.roh());
  }
  void zurueckgeben() override {
    if (geliehen_.empty()) return;
    // Given back once the server has handed out the keys typed on them.
    XSync(a_.roh(), False);
    for (const auto& [_, k] : geliehen_) belegen(k, NoSymbol);
    geliehen_.clear();
    reihenfolge_.clear();
    XSync(a_.roh(), False);
  }
  void abwarten() override { XSync(a_.roh(), False); }
  // A round trip: a display that has ended shows at once.
  bool verbunden() override { return !a_.getrennt() && (a_.fehlerfrei_synchron() || !a_.getrennt()); }

 private:
  void senden_taste(KeyCode k, bool unten) {
    XTestFakeKeyEvent(a_.roh(), k, unten ? True : False, CurrentTime);
    unten ? (void)tasten_.insert(k) : (void)tasten_.erase(k);
  }
  void senden_knopf(unsigned b, bool unten) {
    XTestFakeButtonEvent(a_.roh(), b, unten ? True : False, CurrentTime);
    unten ? (void)knoepfe_.insert(b) : (void)knoepfe_.erase(b);
  }
  void klicks(unsigned knopf, int n) {
    for (int i = 0; i < n; ++i) {
      XTestFakeButtonEvent(a_.roh(), knopf, True, CurrentTime);
      XTestFakeButtonEvent(a_.roh(), knopf, False, CurrentTime);
    }
  }

  // Maps a keycode without symbols to the keysym, on every level, so that a
  // held Shift changes nothing; reuses the one borrowed for it before. When
  // no code is free the longest-borrowed one not held down is taken back.
  KeyCode leihen(KeySym s) {
    if (auto it = geliehen_.find(s); it != geliehen_.end()) return it->second;
    KeyCode k = freier_code();
    if (!k) {
      auto alt = std::ranges::find_if(reihenfolge_, [&](KeySym r) { return !tasten_.contains(geliehen_[r]); });
      if (alt == reihenfolge_.end()) return 0;
      XSync(a_.roh(), False);
      k = geliehen_[*alt];
      geliehen_.erase(*alt);
      reihenfolge_.erase(alt);
    }
    belegen(k, s);
    geliehen_[s] = k;
    reihenfolge_.push_back(s);
    XSync(a_.roh(), False);
    return k;
  }
  KeyCode freier_code() {
    int breite = 0;
    KeySym* karte = XGetKeyboardMapping(a_.roh(), static_cast<KeyCode>(min_code_), max_code_ - min_code_ + 1, &breite);
    if (!karte) return 0;
    KeyCode frei = 0;
    for (int k = max_code_; k >= min_code_ && !frei; --k) {
      const KeySym* zeile = karte + static_cast<std::ptrdiff_t>(k - min_code_) * breite;
      const bool leer = std::all_of(zeile, zeile + breite, [](KeySym s) { return s == NoSymbol; });
      const bool vergeben = std::ranges::any_of(geliehen_, [&](const auto& e) { return e.second == k; });
      if (leer && !vergeben) frei = static_cast<KeyCode>(k);
    }
    XFree(karte);
    return frei;
  }
  void belegen(KeyCode k, KeySym s) {
    KeySym zeile[2] = {s, s};
    XChangeKeyboardMapping(a_.roh(), k, 2, zeile, 1);
  }

  std::shared_ptr<X11Anzeige> anzeige_;
  X11Anzeige& a_;
  int min_code_ = 8, max_code_ = 255;
  std::set<KeyCode> tasten_;
  std::set<unsigned> knoepfe_;
  std::map<KeySym, KeyCode> geliehen_;
  std::vector<KeySym> reihenfolge_;
};

// The connection of the devices, opened before a screen share starts.
GehalteneAnzeige& verbindung() {
  // Devices of threads that end at exit still use it.
  static auto* v = new GehalteneAnzeige([](X11Anzeige& a) -> std::optional<std::string> {
    int ereignis = 0, fehler = 0, haupt = 0, neben = 0;
    if (XTestQueryExtension(a.roh(), &ereignis, &fehler, &haupt, &neben)) return std::nullopt;
    return text_nach_sprache("Die X11-Anzeige bietet keine Eingabe-Erweiterung (XTEST).",
                             "The X11 display offers no input extension (XTEST).");
  });
  return *v;
}

std::expected<std::shared_ptr<X11Anzeige>, std::string> eingabe_anzeige() { return verbindung().holen(); }

}  // namespace

std::expected<void, std::string> x11_eingabe_vorbereiten() {
  auto a = eingabe_anzeige();
  if (!a) return std::unexpected(a.error());
  return {};
}

std::expected<std::unique_ptr<Eingabegeraet>, std::string> x11_eingabegeraet() {
  auto a = eingabe_anzeige();
  if (!a) return std::unexpected(a.error());
  return std::make_unique<X11Eingabe>(std::move(*a));
}

}  // namespace kv::platform
