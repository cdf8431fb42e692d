/*
 * Checks the key reader with a table of accepted and refused texts, then looks at the fields read
 * from one full address.
 */
#include "tresor/totp_schluessel.hpp"

#include <gtest/gtest.h>

#include "app/sprache.hpp"

namespace kv::tresor {
namespace {

TEST(TotpSchluessel, Base32AndTimeBasedAddressesOnly) {
  sprache_einstellen("de");
  const std::string ungueltig =
      "Ungültiger 2FA-Schlüssel. Erwartet wird der Text-Schlüssel (Base32) oder die otpauth://-Adresse aus dem QR-Code.";
  // An empty fehler means the text must be accepted. "J1" is refused because 1 is not in the
  // Base32 alphabet.
  struct Fall {
    const char* text;
    std::string fehler;
  } faelle[] = {
      {"JBFHX9CSUMMI2IFV", ""},
      {" jbsw y3dp ehpk 3pxp ", ""},
      {"OTPAUTH://TOTP/Bank:anna?secret=JBFHX9CSUMMI2IFV&digits=8&period=60&algorithm=sha256", ""},
      {"otpauth://hotp/Bank?secret=JBFHX9CSUMMI2IFV&counter=1", "Nur zeitbasierte Codes (TOTP) werden unterstützt."},
      {"otpauth://totp/Bank?issuer=x", ungueltig},
      {"otpauth://totp/Bank?secret=J1", ungueltig},
      {"kein schlüssel!", ungueltig},
      {"", ungueltig},
  };
  for (const auto& f : faelle) {
    auto r = totp_schluessel_lesen(f.text);
    EXPECT_EQ(r ? "" : r.error().text, f.fehler) << f.text;
  }
  auto k = totp_schluessel_lesen("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=8&period=60&algorithm=sha256");
  ASSERT_TRUE(k);
  // 16 characters of 5 bits are 80 bits, so exactly ten bytes: six of text and four beyond ASCII,
  // which shows that the secret is kept as raw bytes.
  EXPECT_EQ(std::string(k->secret.begin(), k->secret.end()), "Hello!\xde\xad\xbe\xef");
  EXPECT_EQ(k->digits, 8);
  EXPECT_EQ(k->period, 60);
  EXPECT_EQ(k->algorithm, "SHA256");
}

}  // namespace
}  // namespace kv::tresor
