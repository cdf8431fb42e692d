#pragma once
// The one representation of a two-factor secret: reading it from a Base32
// text or an otpauth address, computing its time-based code (RFC 6238), the
// otpauth forms built from it, the label of an otpauth address, and the entry
// row an import makes of a found key. Pure functions: no vault, no clock.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "tresor/kdbx/bytes.hpp"

namespace kv::totp {

using tresor::kdbx::SecretString;
using tresor::kdbx::SecureBytes;

enum class Verfahren : std::uint8_t { sha1 = 0, sha256 = 1, sha512 = 2 };

struct TotpSchluessel {
  SecureBytes secret;  // 10 to 128 bytes, wiped on release
  std::uint64_t periode = 30;
  std::uint32_t stellen = 6;
  Verfahren verfahren = Verfahren::sha1;
};

struct TotpCode {
  std::string code;   // exactly `stellen` digits
  std::uint64_t rest;  // seconds until the code changes, 1 to `periode`
};

struct LabelPaar {
  std::string issuer;  // at most 100 characters
  std::string konto;   // at most 200 characters
};

// A key found by an import, ready to be stored.
struct ImportEintrag {
  std::string titel;  // never empty
  std::string konto;
  SecretString uri;  // the stored form
};

// A Base32 text key or an otpauth address of a time-based code.
std::expected<TotpSchluessel, ApiFehler> totp_schluessel_lesen(std::string_view eingabe);
// RFC 4648 Base32 without regard to case, white space, "=" and "-"; 10 to 128 bytes.
std::expected<SecureBytes, ApiFehler> base32_schluessel_lesen(std::string_view text);
TotpCode totp_code_berechnen(const TotpSchluessel& k, std::uint64_t zeit);

// Upper-case RFC 4648 Base32 without padding.
SecretString base32_schreiben(tresor::kdbx::ByteView bytes);
// "SHA1", "SHA256" or "SHA512".
std::string_view verfahren_name(Verfahren v);

// "otpauth://totp/Korvane:<label>?secret=…&digits=…&period=…&algorithm=…".
SecretString totp_uri_bauen(const TotpSchluessel& k, std::string_view label);
// The form the vault keeps in "otp".
SecretString otp_uri_normalisieren(const TotpSchluessel& k, std::string_view issuer, std::string_view konto);
// Issuer and account of an otpauth address; two empty texts for anything else.
LabelPaar otp_label_lesen(std::string_view eingabe);

// The entry row of a found key, or the text saying why it is refused (an
// unreadable key, or the key of signing in to this program).
std::expected<ImportEintrag, std::string> anmeldeschluessel_abweisen(std::string_view titel, std::string_view konto,
                                                                     std::string_view eingabe);

// An unsigned decimal number with at most one leading "+", not above `max`.
std::optional<std::uint64_t> dezimal_lesen(std::string_view s, std::uint64_t max);

// The default name of a key without any name ("2FA-Code" / "2FA code").
std::string standard_name();

}  // namespace kv::totp
