#include "jd_raetsel/details.hpp"

#include <gtest/gtest.h>

namespace kv::jd_raetsel {
namespace {

TEST(RaetselDetails, StrictReaderThenTheRulesInTheirOrder) {
  const std::string seite = R"("seite":"https://dateien.example.com/d/1")";
  const std::string key = R"("siteKey":"abcDEF-123_x")";
  struct Fall {
    std::string text;
    const char* ergebnis;  // "ok", "unvollstaendig", or the start of the reader's error
  };
  const Fall faelle[] = {
      {"{\"art\":\"recaptcha\"," + key + "," + seite + "}", "ok"},
      {"{\"art\":\"hcaptcha\"," + key + "," + seite + ",\"enterprise\":true,\"v3Aktion\":\"a\",\"neu\":[1]}", "ok"},
      {"{\"art\":\"recaptcha\"," + key + "," + seite + ",\"v3Aktion\":null}", "ok"},
      {"{\"art\":\"recaptcha\"," + key + "," + seite + ",\"v3Aktion\":\"login/Seite_2\"}", "ok"},
      {"{\"art\":\"recaptcha\",\"siteKey\":\"" + std::string(100, 'k') + "\"," + seite + "}", "ok"},
      // Reader errors: duplicate key, wrong types, missing art, no object.
      {"{\"art\":\"recaptcha\",\"art\":\"hcaptcha\"," + key + "," + seite + "}", "duplicate field `art`"},
      {"{" + key + "," + seite + "}", "missing field `art`"},
      {"{\"art\":1," + key + "," + seite + "}", "invalid type: integer `1`, expected a string"},
      {"{\"art\":\"recaptcha\"," + key + "," + seite + ",\"enterprise\":\"ja\"}", "invalid type"},
      {"{\"art\":\"recaptcha\"," + key + "," + seite + ",\"v3Aktion\":5}", "invalid type"},
      {"[\"recaptcha\"]", "invalid type"},
      {"", ""},
      // Rules.
      {"{\"art\":\"reCAPTCHA\"," + key + "," + seite + "}", "unvollstaendig"},
      {"{\"art\":\"turnstile\"," + key + "," + seite + "}", "unvollstaendig"},
      {"{\"art\":\"recaptcha\",\"siteKey\":\"123456789\"," + seite + "}", "unvollstaendig"},
      {"{\"art\":\"recaptcha\",\"siteKey\":\"" + std::string(101, 'k') + "\"," + seite + "}", "unvollstaendig"},
      {"{\"art\":\"recaptcha\",\"siteKey\":\"abcdef.1234\"," + seite + "}", "unvollstaendig"},
      {"{\"art\":\"recaptcha\"," + seite + "}", "unvollstaendig"},
      {"{\"art\":\"recaptcha\"," + key + "," + seite + ",\"v3Aktion\":\"\"}", "unvollstaendig"},
      {"{\"art\":\"recaptcha\"," + key + "," + seite + ",\"v3Aktion\":\"" + std::string(61, 'a') + "\"}", "unvollstaendig"},
      {"{\"art\":\"recaptcha\"," + key + "," + seite + ",\"v3Aktion\":\"a-b\"}", "unvollstaendig"},
      {"{\"art\":\"recaptcha\"," + key + "}", "unvollstaendig"},
      {"{\"art\":\"recaptcha\"," + key + ",\"seite\":\"http://dateien.example.com/\"}", "unvollstaendig"},
      {"{\"art\":\"recaptcha\"," + key + ",\"seite\":\"https://10.0.0.1/\"}", "unvollstaendig"},
      {"{\"art\":\"recaptcha\"," + key + ",\"seite\":\"https://nas.LAN/\"}", "unvollstaendig"},
      {"{\"art\":\"recaptcha\"," + key + ",\"seite\":\"https://dienst.internal/\"}", "unvollstaendig"},
      {"{\"art\":\"recaptcha\"," + key + ",\"seite\":\"https://drucker.local/\"}", "unvollstaendig"},
      {"{\"art\":\"recaptcha\"," + key + ",\"seite\":\"https://localhost./\"}", "unvollstaendig"},
      {"{\"art\":\"recaptcha\"," + key + ",\"seite\":\"https://nas.local./\"}", "unvollstaendig"},
      {"{\"art\":\"recaptcha\"," + key + ",\"seite\":\"https://x.localhost/\"}", "unvollstaendig"},
      {"{\"art\":\"recaptcha\"," + key + ",\"seite\":\"https://dateien.example.com../\"}", "unvollstaendig"},
  };
  for (const auto& f : faelle) {
    auto d = details_lesen(f.text);
    const std::string erwartet = f.ergebnis;
    if (erwartet != "ok" && erwartet != "unvollstaendig") {
      ASSERT_FALSE(d) << f.text;
      EXPECT_TRUE(d.error().starts_with(erwartet)) << f.text << " -> " << d.error();
      continue;
    }
    ASSERT_TRUE(d) << f.text << " -> " << d.error();
    EXPECT_EQ(details_pruefen(*d).has_value(), erwartet == "ok") << f.text;
  }
}

TEST(RaetselDetails, TheWindowsPageHasNoTrailingDotOfItsHost) {
  auto d = details_lesen(R"({"art":"hcaptcha","siteKey":"abcdefghij","seite":"https://Dateien.Example.com./d/1"})");
  ASSERT_TRUE(d);
  auto seite = details_pruefen(*d);
  ASSERT_TRUE(seite);
  EXPECT_EQ(seite->text(), "https://dateien.example.com/d/1");
}

TEST(RaetselDetails, AbsentKeysTakeTheirDefaults) {
  auto d = details_lesen(R"({"art":"hcaptcha"})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->siteKey, "");
  EXPECT_EQ(d->seite, "");
  EXPECT_FALSE(d->enterprise);
  EXPECT_FALSE(d->v3Aktion);
}

}  // namespace
}  // namespace kv::jd_raetsel
