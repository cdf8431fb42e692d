#pragma once
// Steps over the plain forms of JSON text, for readers that take the common
// shape of a large answer in one pass over its bytes: white space, single
// characters, words, texts without escapes or control characters (well-formed
// UTF-8) and unsigned integers as JSON writes them. A step that meets
// anything else gives nothing, so that the reader can leave the whole text to
// a full reading.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kv::json {

class FlachLeser {
 public:
  explicit FlachLeser(std::string_view t) : t_(t) {}

  void leer() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\r' || t_[i_] == '\t')) ++i_;
  }
  bool zeichen(char c) {
    if (i_ < t_.size() && t_[i_] == c) return ++i_, true;
    return false;
  }
  bool wort(std::string_view w) {
    if (t_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  // The next byte, '\0' at the end.
  char vorne() const { return i_ < t_.size() ? t_[i_] : '\0'; }
  bool am_ende() const { return i_ == t_.size(); }
  std::size_t laenge() const { return t_.size(); }
  std::optional<std::string_view> text();
  // The whole text one array, white space around; the function reads each
  // element from its first byte on and tells whether it did.
  template <class F>
  bool ganzes_array(F&& element) {
    leer();
    if (!zeichen('[')) return false;
    leer();
    if (!zeichen(']')) {
      do {
        leer();
        if (!element()) return false;
        leer();
      } while (zeichen(','));
      if (!zeichen(']')) return false;
    }
    leer();
    return am_ende();
  }
  // An object from its '{' on; the function reads each member's value from
  // its first byte on, given the member's name, and tells whether it did.
  template <class F>
  bool objekt(F&& wert) {
    if (!zeichen('{')) return false;
    leer();
    if (zeichen('}')) return true;
    do {
      leer();
      auto k = text();
      if (!k) return false;
      leer();
      if (!zeichen(':')) return false;
      leer();
      if (!wert(*k)) return false;
      leer();
    } while (zeichen(','));
    return zeichen('}');
  }
  // No sign, fraction, exponent or leading zero; nothing beyond 64 bits.
  std::optional<std::uint64_t> zahl();

 private:
  std::string_view t_;
  std::size_t i_ = 0;
};

}  // namespace kv::json
