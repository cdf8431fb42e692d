#pragma once
// The media type of an attachment by its file name's extension.
#include <string>
#include <string_view>

namespace kv::mail {

// The extension is the text after the last "." (the whole name without a
// "."), ASCII lower-cased; unknown and empty ones give
// "application/octet-stream".
std::string mime_typ_nach_endung(std::string_view name);

}  // namespace kv::mail
