#pragma once
// A request body read as an HTML form (application/x-www-form-urlencoded).
#include <map>
#include <string>
#include <string_view>

namespace kv::cnl {

class Formular {
 public:
  // "&" between pairs, "=" between name and value, "+" as a blank, percent
  // escapes (a broken one stays as written), broken UTF-8 replaced. Where a
  // name occurs several times the first occurrence counts.
  static Formular lesen(std::string_view koerper);

  // The field's value; empty when it is missing.
  const std::string& feld(std::string_view name) const;

 private:
  std::map<std::string, std::string, std::less<>> felder_;
};

}  // namespace kv::cnl
