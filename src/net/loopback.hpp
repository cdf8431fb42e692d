#pragma once
// What the browser sign-ins' redirect listeners share: a TCP listener on
// 127.0.0.1, the port it got, and the small HTTP answer they send back.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "util/fd.hpp"

namespace kv::net {

// A listening socket on 127.0.0.1 and `port` (0: a free one the system
// picks), close-on-exec; non-blocking when asked. `wiederverwenden` sets
// SO_REUSEADDR, so that a fixed port is free again as soon as the listener
// closes. The error is the system's text.
std::expected<Fd, std::string> loopback_lauschen(std::uint16_t port, bool wiederverwenden, bool nicht_blockierend);

// The local port of a bound socket; the error is the system's text.
std::expected<std::uint16_t, std::string> lokaler_port(int fd);

// "HTTP/1.1 <status>" with an HTML body of this text: content type text/html
// in UTF-8, Content-Length in bytes, "Connection: close".
std::string html_antwort(std::string_view status, std::string_view koerper);

}  // namespace kv::net
