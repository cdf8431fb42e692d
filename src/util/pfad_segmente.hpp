#pragma once
// Segments of "/"-separated paths: splitting (empty segments kept) and the
// checks that keep a path inside the folder it names.
#include <string_view>
#include <vector>

namespace kv::pfad {

// The path split at every "/"; a leading, trailing or doubled "/" gives an
// empty segment.
std::vector<std::string_view> segmente(std::string_view pfad);

// True for a segment that leaves its place once a server decodes it: "." or
// "..", also written with percent escapes ("%2e", "%2E%2e", ".%2E"), and a
// segment whose escapes hide a "/" or "\" ("a%2fb").
bool wandert(std::string_view segment);

// The text after the last "/" (the whole text without one).
std::string_view letztes_segment(std::string_view pfad);
// The text before the last "/"; "/" for a top-level path or one without "/".
std::string_view eltern_pfad(std::string_view pfad);

enum class Steuerzeichen { erlaubt, verboten };

// True when the text has segments and none is empty, "." or "..", or holds a
// backslash (or, with Steuerzeichen::verboten, a byte below 0x20 or 0x7F).
bool segmente_sauber(std::string_view rest, Steuerzeichen steuer = Steuerzeichen::erlaubt);

}  // namespace kv::pfad
