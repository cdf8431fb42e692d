#pragma once
// The Click'n'Load receiver on 127.0.0.1:9666: HTTP/1.1 read and written by
// hand on a plain TCP socket (a server library would add headers of its
// own), one connection at a time, each read limited to 10 seconds. Posts with
// data reach every window as "cnl-empfang".
#include <cstdint>
#include <expected>

#include "api/fehler.hpp"
#include "framework/app.hpp"

namespace kv::cnl {

inline constexpr std::uint16_t PORT = 9666;
inline constexpr std::string_view EREIGNIS = "cnl-empfang";

// Starts the receiver once per process; a second call while it runs does
// nothing. A failed bind clears the started flag so the user can retry.
std::expected<void, ApiFehler> empfaenger_starten(framework::App& app);

}  // namespace kv::cnl
