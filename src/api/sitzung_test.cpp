/*
 * Checks the clock offset, the device identity, the saved sign-in format and the handling of the
 * stored token. The token test writes the sign-in state straight into the session and picks states
 * in which token_gueltig returns before it would call token_holen. The clock test changes the
 * process-wide uhr_abweichung and does not reset it.
 */
#include <gtest/gtest.h>

#include "api/geraet.hpp"
#include "api/sitzung.hpp"
#include "api/zugangsdaten.hpp"

namespace {

TEST(Sitzung, ClockOffsetIsKeptWithinAYear) {
  auto jetzt = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto datum = [](std::int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char b[64];
    std::strftime(b, sizeof b, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return std::string(b);
  };
  kv::api::serverzeit_merken(datum(jetzt + 10));
  EXPECT_TRUE(kv::api::uhr_abweichung.gemessen);
  // The tolerance covers the clock moving on between reading jetzt and the measurement.
  EXPECT_NEAR(static_cast<double>(kv::api::uhr_abweichung.sekunden.load()), 10.0, 2.0);
  // 367 days are 31,708,800 s, beyond the limit of 31,622,399, and the next text does not parse;
  // both must leave the 10 s in place.
  kv::api::serverzeit_merken(datum(jetzt + 367 * 86400));
  kv::api::serverzeit_merken(std::string("kein Datum"));
  EXPECT_NEAR(static_cast<double>(kv::api::uhr_abweichung.sekunden.load()), 10.0, 2.0);
  EXPECT_EQ(kv::api::rfc2822_lesen("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  // The same instant as above, without a weekday and one hour ahead of UTC.
  EXPECT_EQ(kv::api::rfc2822_lesen("06 Nov 1994 09:49:37 +0100"), 784111777);
  EXPECT_EQ(kv::api::rfc2822_lesen("Sun, 31 Feb 1994 08:49:37 GMT"), std::nullopt);
}

TEST(Sitzung, DeviceIdentityAndEntryNames) {
  EXPECT_EQ(kv::api::maschinen_id(std::string("0123456789abcdef\n"), "pc", "anna"), "0123456789abcdef");
  // Seven characters are not taken as a machine id, so the fallback is built from the trimmed host
  // name and the user.
  EXPECT_EQ(kv::api::maschinen_id(std::string("1234567"), " pc ", "anna"), "rueckfall:pc:anna");
  EXPECT_EQ(kv::api::maschinen_id(std::nullopt, "", ""), "rueckfall::");
  const auto& hwid = kv::api::hwid_berechnen();
  EXPECT_EQ(hwid.size(), 64u);
  EXPECT_EQ(hwid.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(kv::api::geraete_eintrag("ÄnnA"), "geraet:änna");
}

TEST(Sitzung, SavedSignInRecord) {
  EXPECT_EQ(kv::api::credentials_json({"a\"b", kv::Geheim("p")}).text(), R"({"username":"a\"b","password":"p"})");
  auto c = kv::api::credentials_lesen(R"( {"password":"p","x":1,"username":"u"} )");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->username, "u");
  EXPECT_EQ(c->password.text(), "p");
  EXPECT_TRUE(kv::api::credentials_lesen(R"(["u","p"])"));
  // In turn: no JSON, a missing password, a key given twice, text after the object, and an array
  // that is too short.
  for (const char* schlecht : {"kein json", R"({"username":"u"})", R"({"username":"u","password":"p","password":"q"})",
                               R"({"username":"u","password":"p"} x)", R"(["u"])"})
    EXPECT_FALSE(kv::api::credentials_lesen(schlecht)) << schlecht;
}

TEST(Sitzung, TokenIsReusedBefore900SecondsAndNothingIsSentWhenSignedOutOrRefused) {
  auto s = kv::api::sitzung_bauen();
  ASSERT_TRUE(s);
  auto& sitzung = **s;
  EXPECT_EQ(kv::api::token_gueltig(sitzung, false).error(), kv::ApiFehler::not_logged_in());
  // One second below the 900 s limit, so the stored token is returned.
  sitzung.daten = kv::api::SitzungsDaten{"u", kv::Geheim("p"), kv::Geheim("t"),
                                         kv::api::Uhr::now() - std::chrono::seconds(899), false};
  EXPECT_EQ(kv::api::token_gueltig(sitzung, false)->text(), "t");
  // The token is still young, but the refusal outweighs its age and also withholds the password;
  // the name remains readable.
  sitzung.daten->abgewiesen = true;
  EXPECT_EQ(kv::api::token_gueltig(sitzung, false).error(), kv::ApiFehler::not_logged_in());
  EXPECT_EQ(kv::api::sitzung_zugangsdaten(sitzung), std::nullopt);
  EXPECT_EQ(kv::api::angemeldeter_benutzer(sitzung), "u");
}

}  // namespace
