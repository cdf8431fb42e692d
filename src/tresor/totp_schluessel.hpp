#pragma once
// The vault reads 2FA keys with the authenticator's one key reader.
#include "totp/totp_schluessel.hpp"

namespace kv::tresor {
using totp::totp_schluessel_lesen;
using totp::TotpSchluessel;
}  // namespace kv::tresor
