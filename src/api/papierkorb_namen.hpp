#pragma once
// Names of the two trashes: the day folder an entry goes into, and the name
// an entry takes when its place is already taken.
#include <string>
#include <string_view>

namespace kv::api {

// "<stem> (<zeit>)<extension>": the extension starts at the last "." that is
// not the name's first character.
std::string name_with_suffix(std::string_view name, std::string_view zeit);
// The local time in a strftime format.
std::string ortszeit_format(const char* format);
// The local clock as "%H%M%S" and the local date as "%Y-%m-%d".
std::string ortszeit_hms();
std::string ortsdatum();

}  // namespace kv::api
