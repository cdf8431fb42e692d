/*
 * Builds trash names from the local time and an entry's name.
 */
#include "api/papierkorb_namen.hpp"

#include <ctime>

namespace kv::api {

std::string ortszeit_format(const char* format) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // The formatted text must fit in 31 characters plus the ending null.
  char b[32];
  std::strftime(b, sizeof b, format, &tm);
  return b;
}

std::string name_with_suffix(std::string_view name, std::string_view zeit) {
  auto punkt = name.rfind('.');
  // "bericht.pdf" with "142530" becomes "bericht (142530).pdf"; ".profil" has its only dot in
  // front and becomes ".profil (142530)".
  if (punkt == std::string_view::npos || punkt == 0)
    return std::string(name) + " (" + std::string(zeit) + ")";
  return std::string(name.substr(0, punkt)) + " (" + std::string(zeit) + ")" + std::string(name.substr(punkt));
}

std::string ortszeit_hms() { return ortszeit_format("%H%M%S"); }
std::string ortsdatum() { return ortszeit_format("%Y-%m-%d"); }

}  // namespace kv::api
