#pragma once
// The receiver's replies, written byte for byte: status line, the three
// headers and the body; nothing else.
#include <string>
#include <string_view>

namespace kv::cnl {

// "HTTP/1.1 <status>", Content-Type ("text/xml" for a body of more than four
// bytes that starts with "<?xml", else "text/plain"; "; charset=utf-8"),
// Content-Length, "Connection: close", each line ended by CR LF, then the
// empty line and the body.
std::string cnl_antwort(std::string_view status, std::string_view koerper);

}  // namespace kv::cnl
