#pragma once
// The redirect of a browser sign-in, received on a short-lived listener on
// the loopback addresses (127.0.0.1 and ::1, one port; the redirect names
// http://localhost:<port>): the request line's code, state and error read,
// a small page sent back, and the wait for the one valid callback.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "api/fehler.hpp"

namespace kv::mail {

struct AnmeldeFd {
  int fd = -1;
  AnmeldeFd() = default;
  explicit AnmeldeFd(int f) : fd(f) {}
  AnmeldeFd(const AnmeldeFd&) = delete;
  AnmeldeFd& operator=(const AnmeldeFd&) = delete;
  ~AnmeldeFd() { schliessen(); }
  void schliessen() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The two loopback sockets on one port; ::1 only where the system has IPv6.
struct AnmeldeLauscher {
  AnmeldeFd v4, v6;
  std::uint16_t port = 0;
};

// Binds 127.0.0.1 on a free port, and ::1 on the same port where it can be had.
std::expected<void, ApiFehler> anmelde_lauscher_binden(AnmeldeLauscher& l);

// Serves connections until one brings the code under this state (the
// code), the provider's refusal under it ("Der Anbieter hat die Anmeldung
// abgelehnt: " and its text) or `frist` ends ("Zeitüberschreitung bei der
// Anmeldung."). Other requests get the invalid page and are ignored.
std::expected<std::string, ApiFehler> anmelde_code_abwarten(AnmeldeLauscher& l, const std::string& state,
                                                            std::chrono::seconds frist);

// The pages the browser gets for a valid and any other callback.
extern const std::string_view kSeiteOk;
extern const std::string_view kSeiteUngueltig;

}  // namespace kv::mail
