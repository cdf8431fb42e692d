#pragma once
// A two-factor key as the user stores it: a plain Base32 secret or an
// otpauth address of a time-based code.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "tresor/kdbx/bytes.hpp"

namespace kv::tresor {

struct TotpSchluessel {
  kdbx::SecureBytes secret;
  int digits = 6;
  int period = 30;
  std::string algorithm = "SHA1";
};

std::expected<TotpSchluessel, ApiFehler> totp_schluessel_lesen(std::string_view text);

}  // namespace kv::tresor
