/*
 * Checks the key functions through tables of inputs and expected results: reading and refusing
 * keys, the codes of RFC 6238, the two written addresses, labels and import rows. The written
 * forms are read back as well, so a change to the writer or the reader alone shows up. Tests that
 * compare messages choose the language first and end on German, since the setting outlasts a
 * single call.
 */
#include "totp/totp_schluessel.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"

namespace kv::totp {
namespace {

// Spelled out here instead of being taken from the code, so a changed message has to be changed in
// both places.
const std::string UNGUELTIG =
    "Ungültiger 2FA-Schlüssel. Erwartet wird der Text-Schlüssel (Base32) oder die otpauth://-Adresse aus dem QR-Code.";
const std::string NUR_TOTP = "Nur zeitbasierte Codes (TOTP) werden unterstützt.";

// Built from the range, so zero bytes in a key neither end the text nor vanish from the
// comparison.
std::string bytes_text(const SecureBytes& b) { return {b.begin(), b.end()}; }

TEST(TotpSchluesselLesen, KeysAndTheirRefusals) {
  sprache_einstellen("de");
  // The defaults describe JBSWY3DPEHPK3PXP with the standard parameters, so a row names only what
  // differs.
  struct Fall {
    std::string text;
    std::string fehler;  // empty: reads
    std::string secret = "Hello!\xde\xad\xbe\xef";
    std::uint32_t stellen = 6;
    std::uint64_t periode = 30;
    Verfahren verfahren = Verfahren::sha1;
  };
  const std::string b32 = "JBFHX9CSUMMI2IFV";
  // The rows sit on the edges of the rules. 205 characters are 1025 bits, 128 bytes and one zero
  // bit, the longest key allowed. The rows with remainder 1, 3 and 6 end in "A", whose bits are
  // zero, so the length alone refuses them. 4294967302 is 2^32 + 6 and 18446744073709551646 is
  // 2^64 + 30: a reader that wrapped would see the valid values 6 and 30. "%2B8" decodes to "+8",
  // while a bare "+" in a query means a blank.
  const Fall faelle[] = {
      {b32, ""},
      {" jbsw y3dp-ehpk 3pxp== ", ""},
      {"\r\nJBSW\u00a0Y3DP\u3000EHPK3PXP\n", ""},
      {"GEZDGNBVGY3TQOJQ", "", "1234567890"},            // 16 characters, 10 bytes
      {"GEZDGNBVGY3TQOJ", UNGUELTIG},                      // 15 characters
      {"", UNGUELTIG},
      {std::string(205, 'A'), "", std::string(128, '\0')},  // 128 bytes
      {std::string(208, 'A'), UNGUELTIG},                   // 130 bytes
      {"JBFHX9CSUMMI2IFVA", UNGUELTIG},                     // remainder 1
      {"JBFHX9CSUMMI2IFVAAA", UNGUELTIG},                   // remainder 3
      {"JBFHX9CSUMMI2IFVAAAAAA", UNGUELTIG},                // remainder 6
      {"JBFHX9CSUMMI2IFVAB", UNGUELTIG},                    // bits beyond the last byte
      {"JBSWY3DPEHPK3PX1", UNGUELTIG},
      {"OTPAUTH://TOTP/Bank:anna?secret=" + b32 + "&digits=%2B8&period=60&algorithm=sha256", "", "Hello!\xde\xad\xbe\xef",
       8, 60, Verfahren::sha256},
      {"otpauth://totp/x?algorithm=SHA512&secret=" + b32 + "&period=300&digits=7", "", "Hello!\xde\xad\xbe\xef", 7,
       300, Verfahren::sha512},
      {"otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ&secret=" + b32, ""},
      {"otpauth://totp/x?secret=J1&secret=" + b32, UNGUELTIG},
      {"otpauth://hotp/Bank?secret=" + b32 + "&counter=1", NUR_TOTP},
      {"otpauth://?secret=" + b32, NUR_TOTP},
      {"otpauth:totp?secret=" + b32, UNGUELTIG},
      {"otpauth-migration://offline?data=abc", UNGUELTIG},
      {"otpauth://totp/Bank?issuer=x", UNGUELTIG},
      {"otpauth://totp/x?secret=" + b32 + "&algorithm=MD5", UNGUELTIG},
      {"otpauth://totp/x?secret=" + b32 + "&algorithm=", UNGUELTIG},
      {"otpauth://totp/x?secret=" + b32 + "&digits=5", UNGUELTIG},
      {"otpauth://totp/x?secret=" + b32 + "&digits=9", UNGUELTIG},
      {"otpauth://totp/x?secret=" + b32 + "&digits=-6", UNGUELTIG},
      {"otpauth://totp/x?secret=" + b32 + "&digits=4294967302", UNGUELTIG},
      {"otpauth://totp/x?secret=" + b32 + "&period=9", UNGUELTIG},
      {"otpauth://totp/x?secret=" + b32 + "&period=301", UNGUELTIG},
      {"otpauth://totp/x?secret=" + b32 + "&period=18446744073709551646", UNGUELTIG},
      {"otpauth://to tp/x?secret=" + b32, UNGUELTIG},
  };
  for (const auto& f : faelle) {
    auto r = totp_schluessel_lesen(f.text);
    // Compares the message with an empty text on success, so a key wrongly accepted and one
    // wrongly refused both fail here.
    ASSERT_EQ(r ? "" : r.error().text, f.fehler) << f.text;
    if (!r) continue;
    EXPECT_EQ(bytes_text(r->secret), f.secret) << f.text;
    EXPECT_EQ(r->stellen, f.stellen) << f.text;
    EXPECT_EQ(r->periode, f.periode) << f.text;
    EXPECT_EQ(r->verfahren, f.verfahren) << f.text;
  }
  sprache_einstellen("en");
  EXPECT_EQ(totp_schluessel_lesen("x").error().text,
            "Invalid 2FA key. Expected the text key (Base32) or the otpauth:// address from the QR code.");
  EXPECT_EQ(totp_schluessel_lesen("otpauth://hotp/x?secret=" + b32).error().text,
            "Only time-based codes (TOTP) are supported.");
  sprache_einstellen("de");
}

// The RFC's seeds are as long as each hash's output, 20, 32 and 64 bytes. They are set directly,
// without Base32, and the 8 digits match its table.
TotpSchluessel rfc_schluessel(Verfahren v) {
  const std::string saat = v == Verfahren::sha1     ? "12345678901234567890"
                           : v == Verfahren::sha256 ? "12345678901234567890123456789012"
                                                    : "1234567890123456789012345678901234567890123456789012345678901234";
  TotpSchluessel k;
  k.secret.assign(saat.begin(), saat.end());
  k.stellen = 8;
  k.verfahren = v;
  return k;
}

TEST(TotpCode, Rfc6238AppendixB) {
  // 1111111109 and 1111111111 lie two seconds apart but in steps 37037036 and 37037037, so they
  // pin the step's border. 07081804 needs its zero filled in, and 20000000000 does not fit a
  // 32-bit time.
  struct Fall {
    std::uint64_t zeit;
    const char *sha1, *sha256, *sha512;
  } faelle[] = {
      {59, "94287082", "46119246", "90693936"},
      {1111111109, "07081804", "68084774", "25091201"},
      {1111111111, "14050471", "67062674", "99943326"},
      {1234567890, "89005924", "91819424", "93441116"},
      {2000000000, "69279037", "90698825", "38618901"},
      {20000000000, "65353130", "77737706", "47863826"},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(totp_code_berechnen(rfc_schluessel(Verfahren::sha1), f.zeit).code, f.sha1) << f.zeit;
    EXPECT_EQ(totp_code_berechnen(rfc_schluessel(Verfahren::sha256), f.zeit).code, f.sha256) << f.zeit;
    EXPECT_EQ(totp_code_berechnen(rfc_schluessel(Verfahren::sha512), f.zeit).code, f.sha512) << f.zeit;
  }
  auto k = rfc_schluessel(Verfahren::sha1);
  // A step's first second has the whole period left and its last second 1; 0 is not returned.
  EXPECT_EQ(totp_code_berechnen(k, 0).rest, 30u);
  EXPECT_EQ(totp_code_berechnen(k, 29).rest, 1u);
  EXPECT_EQ(totp_code_berechnen(k, 30).rest, 30u);
}

TEST(TotpUri, ShortAndStoredForms) {
  // Digits, period and hash all differ from the defaults, so a writer that dropped one of them
  // would be noticed.
  auto k = *totp_schluessel_lesen("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=7&period=45&algorithm=sha512");
  // "ä", "_" and "!" disappear, the outer blanks are trimmed, and both inner blanks stay as
  // "%20%20".
  EXPECT_EQ(totp_uri_bauen(k, " Bänk  Konto_1! ").view(),
            "otpauth://totp/Korvane:Bnk%20%20Konto1?secret=JBFHX9CSUMMI2IFV&digits=7&period=45&algorithm=SHA512");
  EXPECT_EQ(totp_uri_bauen(k, "äöü!").view(),
            "otpauth://totp/Korvane:?secret=JBFHX9CSUMMI2IFV&digits=7&period=45&algorithm=SHA512");
  // A blank account drops the colon as well, whereas an empty issuer still writes "&issuer=". "~"
  // is escaped as %7E, while "*-._" stand as they are.
  struct Fall {
    const char *issuer, *konto, *uri;
  } faelle[] = {
      {" Meine Bank ", " anna@x.ch ",
       "otpauth://totp/Meine+Bank:anna%40x.ch?secret=JBFHX9CSUMMI2IFV&digits=7&period=45&algorithm=SHA512"
       "&issuer=Meine%20Bank"},
      {"Bank", "  ", "otpauth://totp/Bank?secret=JBFHX9CSUMMI2IFV&digits=7&period=45&algorithm=SHA512&issuer=Bank"},
      {"", "", "otpauth://totp/?secret=JBFHX9CSUMMI2IFV&digits=7&period=45&algorithm=SHA512&issuer="},
      {"Café:*-._~", "ä", "otpauth://totp/Caf%C3%A9%3A*-._%7E:%C3%A4?secret=JBFHX9CSUMMI2IFV&digits=7&period=45"
                          "&algorithm=SHA512&issuer=Caf%C3%A9%3A*-._%7E"},
  };
  for (const auto& f : faelle) {
    const auto uri = otp_uri_normalisieren(k, f.issuer, f.konto);
    EXPECT_EQ(uri.view(), f.uri);
    // The stored form reads back as the same key and the same label.
    auto wieder = totp_schluessel_lesen(uri.view());
    ASSERT_TRUE(wieder) << f.uri;
    EXPECT_EQ(bytes_text(wieder->secret), bytes_text(k.secret));
    EXPECT_EQ(wieder->stellen, 7u);
    EXPECT_EQ(wieder->periode, 45u);
    EXPECT_EQ(wieder->verfahren, Verfahren::sha512);
  }
  EXPECT_EQ(otp_label_lesen(otp_uri_normalisieren(k, " Meine Bank ", "anna").view()).issuer, "Meine Bank");
}

TEST(TotpLabel, IssuerAndAccount) {
  // The label is read without checking the key, so secret=A does no harm. In the third otpauth
  // form below, the path decodes to " Bank: : anna b" and splits at the first colon, leaving ":
  // anna b" as the account. Incomplete escapes such as %ZZ stay as text, and the byte FF becomes
  // U+FFFD.
  struct Fall {
    std::string text, issuer, konto;
  } faelle[] = {
      {"JBFHX9CSUMMI2IFV", "", ""},
      {"https://totp/Bank:anna", "", ""},
      {"otpauth://totp/Bank:anna?secret=A", "Bank", "anna"},
      {"  OTPAUTH://totp/%20Bank%3a%20:%20anna+b ", "Bank", ": anna b"},
      {"otpauth://totp/anna%ZZ%4", "", "anna%ZZ%4"},
      {"otpauth://totp///Bank:anna", "Bank", "anna"},
      {"otpauth://totp/Bank:anna?issuer=%20%20&ISSUER=Zweite", "Bank", "anna"},
      {"otpauth://totp/Bank:anna?Issuer=Erste&issuer=Zweite", "Erste", "anna"},
      {"otpauth://totp/%FF", "", "\xEF\xBF\xBD"},
      {"otpauth://totp/" + std::string(150, 'i') + ":" + std::string(250, 'k'), std::string(100, 'i'),
       std::string(200, 'k')},
  };
  for (const auto& f : faelle) {
    const auto p = otp_label_lesen(f.text);
    EXPECT_EQ(p.issuer, f.issuer) << f.text;
    EXPECT_EQ(p.konto, f.konto) << f.text;
  }
}

TEST(TotpImportEintrag, NamesAndTheOwnSignInKey) {
  sprache_einstellen("de");
  const std::string eigen = "Schlüssel der Korvane-Anmeldung – gehört nicht in den Korvane-Tresor";
  // An empty fehler means the row is accepted. The program's own key is caught by title in any
  // case, by the escaped issuer and by the plain label, the last two under the harmless title
  // "Bank". The hotp row fails earlier, when the key is read.
  struct Fall {
    std::string titel, konto, eingabe, ergebnis_titel, ergebnis_konto, fehler;
  } faelle[] = {
      {"", "", "JBFHX9CSUMMI2IFV", "2FA-Code", "", ""},
      {" Mein ", " ich ", "otpauth://totp/Bank:anna?secret=JBFHX9CSUMMI2IFV", "Mein", "ich", ""},
      {"", "", "otpauth://totp/Bank:anna?secret=JBFHX9CSUMMI2IFV", "Bank", "anna", ""},
      {std::string(120, 't'), "", "JBFHX9CSUMMI2IFV", std::string(100, 't'), "", ""},
      {"korvane DOWNLOAD", "", "JBFHX9CSUMMI2IFV", "", "", eigen},
      {"Bank", "", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&issuer=Korvane%20Download", "", "", eigen},
      {"Bank", "", "otpauth://totp/Korvane Download:anna?secret=JBFHX9CSUMMI2IFV", "", "", eigen},
      {"Bank", "", "otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV", "", "", NUR_TOTP},
  };
  for (const auto& f : faelle) {
    auto r = anmeldeschluessel_abweisen(f.titel, f.konto, f.eingabe);
    ASSERT_EQ(r ? "" : r.error(), f.fehler) << f.eingabe;
    if (!r) continue;
    EXPECT_EQ(r->titel, f.ergebnis_titel);
    EXPECT_EQ(r->konto, f.ergebnis_konto);
    // The final title, cut or default, must come back as the issuer of the stored address.
    EXPECT_EQ(otp_label_lesen(r->uri.view()).issuer, f.ergebnis_titel);
  }
  sprache_einstellen("en");
  // The default title is chosen in the language set at the time of the import.
  EXPECT_EQ(anmeldeschluessel_abweisen("", "", "JBFHX9CSUMMI2IFV")->titel, "2FA code");
  sprache_einstellen("de");
}

}  // namespace
}  // namespace kv::totp
