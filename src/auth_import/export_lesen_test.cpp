/*
 * Feeds complete exports to auth_export_lesen and compares format, keys, skip texts, batch
 * position and error with fixed expectations. Google payloads are put together from single
 * protocol-buffers fields and wrapped into a migration line, while the JSON cases are written out
 * as text. A helper flattens the result into plain strings so that table rows can be compared
 * directly. The expected messages are German, so the tests set the language before they read
 * anything. Beyond the formats, the tests probe the edges: exports cut at each byte, JSON depth
 * and size, and the caps on keys and skip texts, also when results are appended.
 */
#include "auth_import/export_lesen.hpp"

#include <gtest/gtest.h>

#include <map>

#include <openssl/evp.h>

#include "basis/sprache.hpp"

namespace kv::auth_import {
namespace {

// The span only points into `s`, so the string has to live until the reader has returned; a
// temporary in the same call expression does.
std::span<const std::uint8_t> roh(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Seven bits per byte, lowest first, with the high bit set while more bytes follow: 300 becomes
// 0xAC 0x02. The do-while makes 0 one byte instead of none.
std::string pb_varint(std::uint64_t n) {
  std::string out;
  do {
    std::uint8_t b = n & 0x7F;
    n >>= 7;
    // `n` is already shifted here, so it tells whether another byte follows.
    out.push_back(static_cast<char>(b | (n ? 0x80 : 0)));
  } while (n);
  return out;
}
// The tag is the field number shifted by three, with wire type 0 in the low bits: pb_zahl(6, 1)
// gives 0x30 0x01.
std::string pb_zahl(int nr, std::uint64_t w) { return pb_varint(static_cast<std::uint64_t>(nr) << 3) + pb_varint(w); }
// Wire type 2 carries a byte length before the content: pb_text(3, "Bank") gives 0x1A 0x04 and the
// four letters. Nested records are built by passing finished fields as `s`.
std::string pb_text(int nr, const std::string& s) {
  return pb_varint(static_cast<std::uint64_t>(nr) << 3 | 2) + pb_varint(s.size()) + s;
}

std::string b64(const std::string& s) {
  // Four characters for each started group of three bytes, so 10 bytes need 16. EVP_EncodeBlock
  // also writes a terminating zero, which falls on the string's own terminator.
  std::string out(4 * ((s.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The form-encoded data parameter of a migration line.
std::string zeile(const std::string& nutzlast) {
  // These three characters are escaped because a form-encoded value would turn a bare + into a
  // space.
  std::string d;
  for (char c : b64(nutzlast)) {
    if (c == '+') d += "%2B";
    else if (c == '/') d += "%2F";
    else if (c == '=') d += "%3D";
    else d.push_back(c);
  }
  return "otpauth-migration://offline?data=" + d;
}

// Ten bytes, the same that JBSWY3DPEHPK3PXP stands for in Base32. The upper four are above 0x7F,
// so signed and unsigned bytes are told apart.
const std::string HELLO = "Hello!\xde\xad\xbe\xef";

// The parts of a result that the tests compare. An empty `fehler` means success, and an empty
// `stapel` means that no batch position was read.
struct Gelesen {
  std::string format;
  std::vector<std::string> eintraege;  // "titel|konto"
  std::vector<std::string> uebersprungen;
  std::string stapel;
  std::string fehler;
  bool passwort_noetig = false;
};

// After an error the other fields stay empty, the format included, so a row that expects an error
// must not expect a format.
Gelesen lesen(const std::string& text, std::optional<std::string_view> pw = std::nullopt) {
  Gelesen g;
  auto r = auth_export_lesen(roh(text), pw);
  if (!r) {
    g.fehler = r.error().text;
    return g;
  }
  g.format = r->ergebnis.format;
  g.passwort_noetig = r->ausgang == Ausgang::passwort_noetig;
  for (const auto& e : r->ergebnis.eintraege) g.eintraege.push_back(e.titel + "|" + e.konto);
  g.uebersprungen = r->ergebnis.uebersprungen;
  // Written as "teil/von", so the second of three codes reads "2/3".
  if (r->ergebnis.stapel)
    g.stapel = std::to_string(r->ergebnis.stapel->first) + "/" + std::to_string(r->ergebnis.stapel->second);
  return g;
}

using Liste = std::vector<std::string>;

TEST(AuthExportLesen, GoogleRecordsAndBatches) {
  sprache_einstellen("de");
  // The records differ in how name and issuer fit together. A prefix equal to the issuer is cut
  // off the account, a different one stays ("Alt:anna"), without an issuer the prefix becomes the
  // title ("Web"), and with neither the entry gets the title "2FA-Code".
  const std::string satz_bank = pb_text(1, HELLO) + pb_text(2, "Bank:anna") + pb_text(3, "Bank");
  const std::string satz_fremd = pb_text(1, HELLO) + pb_text(2, "Alt:anna") + pb_text(3, "Bank");
  const std::string satz_ohne = pb_text(1, HELLO) + pb_text(2, "Web:carla");
  const std::string satz_nackt = pb_text(1, HELLO) + pb_text(2, "dora");
  // Type 1 is the counter-based kind and algorithm 4 is MD5; both must end as skip texts, not as
  // errors.
  const std::string satz_hotp = pb_text(1, HELLO) + pb_text(2, "z") + pb_text(3, "Zähler") + pb_zahl(6, 1);
  const std::string satz_md5 = pb_text(1, HELLO) + pb_text(2, "m") + pb_zahl(4, 4);
  // The batch number in field 4 counts from zero, so 0 with a size of 3 reads "1/3". An empty data
  // parameter is a valid export without keys, a missing one is damage. The last row checks that
  // numbers beyond 32 bits are capped and do not wrap.
  struct Fall {
    std::string text;
    Liste eintraege, uebersprungen;
    std::string stapel, fehler;
  } faelle[] = {
      {zeile(pb_text(1, satz_bank) + pb_text(1, satz_fremd) + pb_text(1, satz_ohne) + pb_text(1, satz_nackt) +
             pb_zahl(3, 3) + pb_zahl(4, 0)),
       {"Bank|anna", "Bank|Alt:anna", "Web|carla", "2FA-Code|dora"}, {}, "1/3"},
      {"\xEF\xBB\xBF\n\nOTPAUTH-MIGRATION://offline?data=" + b64(pb_text(1, satz_hotp) + pb_text(1, satz_md5) +
                                                             pb_zahl(3, 0)) + "\r\nanderes\n",
       {}, {"Zähler: HOTP (zählerbasiert) wird nicht unterstützt", "m: Verfahren MD5 wird nicht unterstützt"}, "1/1"},
      {"otpauth-migration://offline?data=", {}, {}, "1/1"},
      {"otpauth-migration://offline?x=1", {}, {}, "", "Die Datei sieht nach einem Google-Authenticator-Export aus, ist aber unvollständig oder beschädigt."},
      {zeile(pb_text(1, "\x0b")), {}, {}, "", "Die Datei sieht nach einem Google-Authenticator-Export aus, ist aber unvollständig oder beschädigt."},
      {"otpauth-migration://offline?data=%%%", {}, {}, "", "Die Datei sieht nach einem Google-Authenticator-Export aus, ist aber unvollständig oder beschädigt."},
      {zeile(pb_zahl(4, 0xFFFFFFFFFFull) + pb_zahl(3, 0xFFFFFFFFFFull)), {}, {}, "4294967295/4294967295"},
  };
  for (const auto& f : faelle) {
    const auto g = lesen(f.text);
    EXPECT_EQ(g.fehler, f.fehler) << f.text;
    EXPECT_EQ(g.eintraege, f.eintraege) << f.text;
    EXPECT_EQ(g.uebersprungen, f.uebersprungen) << f.text;
    EXPECT_EQ(g.stapel, f.stapel) << f.text;
    // The format is compared on success alone, since `lesen` leaves it empty after an error.
    if (f.fehler.empty()) {
      EXPECT_EQ(g.format, "google");
    }
  }
  // Fields 4, 5 and 6 absent: SHA1, 6 digits; digits 2: 8; algorithm 2: SHA256.
  auto r = auth_export_lesen(roh(zeile(pb_text(1, satz_bank) + pb_text(1, satz_bank + pb_zahl(5, 2) + pb_zahl(4, 2)))),
                             std::nullopt);
  // Must stop the test here, because the lines below dereference the result.
  ASSERT_TRUE(r);
  ASSERT_EQ(r->ergebnis.eintraege.size(), 2u);
  EXPECT_NE(r->ergebnis.eintraege[0].uri.view().find("&digits=6&period=30&algorithm=SHA1&"), std::string::npos);
  EXPECT_NE(r->ergebnis.eintraege[1].uri.view().find("&digits=8&period=30&algorithm=SHA256&"), std::string::npos);
  // URL-safe Base64 without padding reads like the standard form.
  std::string sicher = b64(pb_text(1, pb_text(1, std::string(12, '\xff')) + pb_text(2, "Bank:anna") + pb_text(3, "Bank")));
  // The run of 0xFF bytes is there to force characters in which the two alphabets differ; without
  // them the case would prove nothing.
  ASSERT_NE(sicher.find_first_of("+/"), std::string::npos);
  while (sicher.ends_with('=')) sicher.pop_back();
  for (char& c : sicher) c = c == '+' ? '-' : c == '/' ? '_' : c;
  EXPECT_EQ(lesen("otpauth-migration://offline?data=" + sicher).eintraege, Liste{"Bank|anna"});
}

TEST(AuthExportLesen, JsonFormatsAreRecognisedInOrder) {
  sprache_einstellen("de");
  // Rows go from the more specific shapes to the plain text fallback, with near misses in between,
  // such as a "db" without "header". The FreeOTP row spells the bytes of HELLO as signed numbers
  // plus a 2.5 that must be dropped; its stray 7 and the stray 1 in the andOTP row each end as a
  // skip text with the label "?". The address row checks that comma, semicolon and space separate
  // addresses.
  struct Fall {
    std::string text, format;
    Liste eintraege, uebersprungen;
    std::string fehler;
    bool passwort_noetig = false;
  } faelle[] = {
      {R"({"db": {"entries": []}})", "otpauth"},  // no header: not Aegis
      {R"({"db": {"entries": 3}, "header": {}})", "aegis", {}, {},
       "Die Datei sieht nach einem Aegis-Export aus, ist aber unvollständig oder beschädigt."},
      {R"({"db": 5, "header": {}})", "aegis", {}, {}, "Die Datei sieht nach einem Aegis-Export aus, ist aber unvollständig oder beschädigt."},
      {R"({"db": "AAAA", "header": {}})", "aegis", {}, {}, "", true},
      {R"({"services": [], "servicesEncrypted": "a:b:c"})", "2fas", {}, {}, "", true},
      {R"({"services": [{"name": "Shop", "secret": "JBSWY3DPEHPK3PXP", "otp": {"period": "+45", "digits": 7.5}}]})",
       "2fas", {"Shop|"}},
      {R"({"encrypted": false, "items": [{"name": "A", "login": {"totp": "JBSWY3DPEHPK3PXP"}}, {"name": "B"}]})",
       "bitwarden", {"A|"}},
      {R"({"encrypted": true, "items": []})", "bitwarden", {}, {},
       "Verschlüsselte Bitwarden-Exporte können wir nicht lesen. Bitte in Bitwarden als „.json“ (nicht „.json "
       "(Encrypted)“) exportieren und die Datei danach löschen."},
      {R"({"encrypted": 5})", "bitwarden"},
      {R"({"tokens": [{"issuerExt": "Wolke", "secret": [72,101,108,108,111,33,-34,-83,-66,-17,2.5]}, 7]})", "freeotp",
       {"Wolke|"}, {"?: Ungültiger 2FA-Schlüssel. Erwartet wird der Text-Schlüssel (Base32) oder die otpauth://-Adresse aus dem QR-Code."}},
      {R"([1, {"secret": "JBSWY3DPEHPK3PXP", "issuer": "Bank", "label": "a"}, {"secret": "x", "issuer": "Alt", "type": "HOTP"}])",
       "andotp", {"Bank|a"},
       {"?: Ungültiger 2FA-Schlüssel. Erwartet wird der Text-Schlüssel (Base32) oder die otpauth://-Adresse aus dem QR-Code.",
        "Alt: Typ HOTP wird nicht unterstützt (nur zeitbasierte Codes)"}},
      {R"([{"label": "x"}])", "otpauth"},
      {R"(["otpauth://totp/A:b?secret=JBSWY3DPEHPK3PXP"])", "otpauth", {"A|b"}},
      {"otpauth://totp/X:y?secret=JBFHX9CSUMMI2IFV,otpauth://totp/Z?secret=GEZDGNBVGY3TQOJQ;"
       "otpauth://HOTP/H:h?secret=JBFHX9CSUMMI2IFV otpauth://totp/?secret=1 "
       "otpauth://totp/Korvane%20Download:ich?secret=JBFHX9CSUMMI2IFV",
       "otpauth", {"X|y", "2FA-Code|Z"},
       {"H: HOTP (zählerbasiert) wird nicht unterstützt",
        "?: Ungültiger 2FA-Schlüssel. Erwartet wird der Text-Schlüssel (Base32) oder die otpauth://-Adresse aus dem QR-Code.",
        "Korvane Download: Schlüssel der Korvane-Anmeldung – gehört nicht in den Korvane-Tresor"}},
      {"kein Schlüssel hier", "otpauth"},
  };
  for (const auto& f : faelle) {
    const auto g = lesen(f.text);
    EXPECT_EQ(g.fehler, f.fehler) << f.text;
    // Rows with an error name a format for the reader's sake, but the result then holds none to
    // compare with.
    if (!f.fehler.empty()) continue;
    EXPECT_EQ(g.format, f.format) << f.text;
    EXPECT_EQ(g.eintraege, f.eintraege) << f.text;
    EXPECT_EQ(g.uebersprungen, f.uebersprungen) << f.text;
    EXPECT_EQ(g.passwort_noetig, f.passwort_noetig) << f.text;
  }
  // A password given to a plain export is ignored; an empty one counts as none.
  EXPECT_EQ(lesen(R"({"db": "AAAA", "header": {}})", "").passwort_noetig, true);
  EXPECT_EQ(lesen(R"(["otpauth://totp/A:b?secret=JBSWY3DPEHPK3PXP"])", "pw").eintraege, Liste{"A|b"});
}

// A prefix of an export reads only where it ends between two fields, with
// the keys and the batch position of those fields; anywhere else it is damaged.
TEST(AuthExportLesen, ExportsCutAtEveryByte) {
  sprache_einstellen("de");
  // One record used twice, followed by batch size 2 and batch index 1, so that a cut can fall
  // behind each kind of field.
  const std::string satz = pb_text(1, HELLO) + pb_text(2, "Bank:anna") + pb_text(3, "Bank") + pb_zahl(5, 2);
  const std::string feld = pb_text(1, satz), von = pb_zahl(3, 2), teil = pb_zahl(4, 1);
  const std::string nutzlast = feld + feld + von + teil;
  const std::string kaputt =
      "Die Datei sieht nach einem Google-Authenticator-Export aus, ist aber unvollständig oder beschädigt.";
  struct Grenze {
    std::size_t eintraege;
    std::string stapel;
  };
  // The cuts at which the payload is still whole, by byte length. An empty payload is valid; once
  // the size has been read but not the index, the position is "1/2", and the complete payload
  // gives "2/2".
  const std::map<std::size_t, Grenze> grenzen = {
      {0, {0, "1/1"}},
      {feld.size(), {1, "1/1"}},
      {2 * feld.size(), {2, "1/1"}},
      {2 * feld.size() + von.size(), {2, "1/2"}},
      {nutzlast.size(), {2, "2/2"}},
  };
  // Runs up to and including the full length, so the uncut payload is checked as well.
  for (std::size_t n = 0; n <= nutzlast.size(); ++n) {
    const auto g = lesen(zeile(nutzlast.substr(0, n)));
    const auto grenze = grenzen.find(n);
    if (grenze == grenzen.end()) {
      EXPECT_EQ(g.fehler, kaputt) << n;
      continue;
    }
    EXPECT_EQ(g.fehler, "") << n;
    // The parentheses make a list of that many equal entries.
    EXPECT_EQ(g.eintraege, Liste(grenze->second.eintraege, "Bank|anna")) << n;
    EXPECT_EQ(g.stapel, grenze->second.stapel) << n;
  }
  // A JSON export cut short is no JSON: read as text, it holds no address.
  const std::string json =
      R"({"services": [{"name": "Shop", "secret": "JBSWY3DPEHPK3PXP", "otp": {"tokenType": "TOTP"}}], "x": [1.5e3]})";
  // Stops one byte short of the full text. A cut export comes back empty and without an error at
  // this level.
  for (std::size_t n = 0; n < json.size(); ++n) {
    const auto g = lesen(json.substr(0, n));
    EXPECT_EQ(g.fehler, "") << n;
    EXPECT_EQ(g.format, "otpauth") << n;
    EXPECT_EQ(g.eintraege, Liste{}) << n;
    EXPECT_EQ(g.uebersprungen, Liste{}) << n;
  }
  // Shows that the sample is valid when complete, so the empty results above come from the cut.
  EXPECT_EQ(lesen(json).eintraege, Liste{"Shop|"});
}

std::string wiederholt(std::string_view stueck, std::size_t n) {
  std::string out;
  out.reserve(stueck.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += stueck;
  return out;
}

// Depth and size of JSON are bounded before anything is built from it.
TEST(AuthExportLesen, JsonBeyondDepthOrSizeIsRefused) {
  sprache_einstellen("de");
  const std::string zu_gross = "Die Datei ist zu tief verschachtelt oder zu umfangreich für einen 2FA-Export.";
  // The text inside the arrays adds no level, so the argument is the exact depth. No element has a
  // secret, which sends the file to the address search; the closing quote ends the address there.
  const auto verschachtelt = [](std::size_t tiefe) {
    return wiederholt("[", tiefe) + "\"otpauth://totp/A:b?secret=JBFHX9CSUMMI2IFV\"" + wiederholt("]", tiefe);
  };
  // An array holding n numbers: n + 1 values.
  const auto zahlen = [](std::size_t n) { return "[" + wiederholt("1,", n - 1) + "1]"; };
  // The depth and value rows come in pairs around their limits, 64 against 65 levels and 1,000,000
  // against 1,000,001 values. In the last row 500,000 members count a name and a value each, which
  // uses up the limit before the object itself and "b" are added.
  struct Fall {
    std::string name, text, fehler;
    Liste eintraege;
  } faelle[] = {
      {"64 levels", verschachtelt(MAX_JSON_TIEFE), "", {"A|b"}},
      {"65 levels", verschachtelt(MAX_JSON_TIEFE + 1), zu_gross},
      {"20 MiB of [", std::string(20u << 20, '['), zu_gross},
      {"an object per level", wiederholt("{\"a\":", MAX_JSON_TIEFE + 1) + "1" + wiederholt("}", MAX_JSON_TIEFE + 1), zu_gross},
      {"all values", zahlen(MAX_JSON_WERTE - 1), ""},
      {"one value more", zahlen(MAX_JSON_WERTE), zu_gross},
      {"names count", "{" + wiederholt("\"a\":1,", MAX_JSON_WERTE / 2) + "\"b\":1}", zu_gross},
  };
  for (const auto& f : faelle) {
    const auto g = lesen(f.text);
    EXPECT_EQ(g.fehler, f.fehler) << f.name;
    EXPECT_EQ(g.eintraege, f.eintraege) << f.name;
  }
}

// Keys beyond the cap refuse the file; skip texts beyond theirs are only counted.
TEST(AuthExportLesen, KeysAndSkipTextsAreCapped) {
  sprache_einstellen("de");
  const std::string adresse = "otpauth://totp/A:b?secret=JBFHX9CSUMMI2IFV\n";
  // Exactly at the cap the file is still accepted; one more key below refuses it as a whole.
  auto r = auth_export_lesen(roh(wiederholt(adresse, MAX_IMPORT_SCHLUESSEL)), std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ergebnis.eintraege.size(), MAX_IMPORT_SCHLUESSEL);
  EXPECT_EQ(lesen(wiederholt(adresse, MAX_IMPORT_SCHLUESSEL + 1)).fehler,
            "Die Datei enthält mehr als 10 000 2FA-Schlüssel – bitte in kleineren Teilen importieren.");

  // Bare scheme names are each a key that cannot be read.
  for (const std::size_t n : {MAX_UEBERSPRUNGEN, MAX_UEBERSPRUNGEN + 5, std::size_t{200'000}}) {
    r = auth_export_lesen(roh(wiederholt("otpauth:// ", n)), std::nullopt);
    ASSERT_TRUE(r) << n;
    EXPECT_EQ(r->ergebnis.uebersprungen.size(), MAX_UEBERSPRUNGEN) << n;
    EXPECT_EQ(r->ergebnis.weitere_uebersprungen, n - MAX_UEBERSPRUNGEN) << n;
  }

  // Appending keeps both caps.
  ImportErgebnis e, neu;
  // One below each cap, so one key and one skip text still fit.
  e.eintraege.resize(MAX_IMPORT_SCHLUESSEL - 1);
  e.uebersprungen.resize(MAX_UEBERSPRUNGEN - 1);
  neu.eintraege.resize(1);
  neu.uebersprungen.resize(3);
  neu.weitere_uebersprungen = 4;
  anhaengen(e, std::move(neu));
  EXPECT_EQ(e.eintraege.size(), MAX_IMPORT_SCHLUESSEL);
  // Reaching the cap is not exceeding it, so the flag must still be off.
  EXPECT_FALSE(e.zu_viele_schluessel);
  EXPECT_EQ(e.uebersprungen.size(), MAX_UEBERSPRUNGEN);
  // Of three new texts one fits and two are counted, plus the 4 that `neu` brought along.
  EXPECT_EQ(e.weitere_uebersprungen, 6u);
  // `neu` was moved from, so it is given a fresh state before it is used again.
  neu = {};
  neu.eintraege.resize(1);
  anhaengen(e, std::move(neu));
  EXPECT_EQ(e.eintraege.size(), MAX_IMPORT_SCHLUESSEL);
  // The surplus key is dropped and the flag reports it; refusing the import is left to the caller.
  EXPECT_TRUE(e.zu_viele_schluessel);
}

}  // namespace
}  // namespace kv::auth_import
