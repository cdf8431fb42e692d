/*
 * Splits slash-separated paths and judges their segments, either literally or after
 * percent-decoding. The returned views point into the caller's text, which must outlive them.
 */
#include "util/pfad_segmente.hpp"

#include <string>

#include "util/hex.hpp"

namespace kv::pfad {

std::vector<std::string_view> segmente(std::string_view pfad) {
  std::vector<std::string_view> teile;
  for (std::size_t a = 0;;) {
    auto e = pfad.find('/', a);
    // The piece after the last slash is pushed too, so "/a/" gives "", "a", "" and an empty text
    // gives one empty segment.
    teile.push_back(pfad.substr(a, e == std::string_view::npos ? std::string_view::npos : e - a));
    if (e == std::string_view::npos) return teile;
    a = e + 1;
  }
}

std::string_view letztes_segment(std::string_view pfad) {
  auto i = pfad.rfind('/');
  return i == std::string_view::npos ? pfad : pfad.substr(i + 1);
}

std::string_view eltern_pfad(std::string_view pfad) {
  auto i = pfad.rfind('/');
  // For "/a" the only slash is at 0, and cutting there would give an empty text instead of the
  // root.
  if (i == std::string_view::npos || i == 0) return "/";
  return pfad.substr(0, i);
}

bool wandert(std::string_view segment) {
  std::string klar = hex::prozent_dekodieren(segment);
  return klar == "." || klar == ".." || klar.find_first_of("/\\") != std::string::npos;
}

bool segmente_sauber(std::string_view rest, Steuerzeichen steuer) {
  if (rest.empty()) return false;
  for (auto teil : segmente(rest)) {
    if (teil.empty() || teil == "." || teil == ".." || teil.find('\\') != std::string_view::npos) return false;
    if (steuer == Steuerzeichen::verboten)
      for (char c : teil)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace kv::pfad
