#pragma once
// Connecting a TCP socket to one resolved address without waiting past a
// deadline.
#include <netdb.h>

#include <chrono>
#include <expected>
#include <string>

namespace kv::tcp {

// The connected socket (non-blocking, close-on-exec), or why it failed: the
// system's text, or "timed out" once the deadline passed.
std::expected<int, std::string> adresse_verbinden(const addrinfo& a, std::chrono::steady_clock::time_point bis);

}  // namespace kv::tcp
