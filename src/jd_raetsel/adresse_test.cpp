#include "jd_raetsel/adresse.hpp"

#include <gtest/gtest.h>

#include "testing/hilfen.hpp"

namespace kv::jd_raetsel {
namespace {

using testing::HeadlessAnwendung;

// Each address with whether raetsel_oeffnen opens it, and as what.
struct AdressFall {
  const char* eingabe;
  const char* geoeffnet;  // nullptr: refused
};

const AdressFall ADRESS_FAELLE[] = {
    {"https://dateien.example.com/captcha?id=1", "https://dateien.example.com/captcha?id=1"},
    {"https://Dateien.Example.COM", "https://dateien.example.com/"},
    {"https://local.example.com/", "https://local.example.com/"},
    {"https://nutzer:pw@hoster.example.com:8443/x#f", "https://nutzer:pw@hoster.example.com:8443/x#f"},
    {"https://bücher.example/", "https://xn--bcher-kva.example/"},
    {"https://dateien.example.com./captcha", "https://dateien.example.com/captcha"},
    {"https://localhost./", nullptr},
    {"https://nas.local./", nullptr},
    {"https://x.localhost/", nullptr},
    {"https://a.b.LOCALHOST./", nullptr},
    {"https://dateien.example.com../", nullptr},
    {"https://com./", nullptr},
    {"http://dateien.example.com/", nullptr},
    {"https://localhost/", nullptr},
    {"https://localhost:8443/", nullptr},
    {"https://intranet/", nullptr},
    {"https://127.0.0.1/", nullptr},
    {"https://2130706433/", nullptr},
    {"https://0x7f.1/", nullptr},
    {"https://[::1]/", nullptr},
    {"https://[2001:db8::1]:443/", nullptr},
    {"https://nas.local/", nullptr},
    {"https://NAS.LAN/", nullptr},
    {"https://box.internal/", nullptr},
    {"ftp://dateien.example.com/", nullptr},
    {"dateien.example.com/captcha", nullptr},
    {"https://", nullptr},
};

TEST(RaetselAdresse, OnlyHttpsDomainsWithADotThatAreNoLocalNames) {
  for (const auto& f : ADRESS_FAELLE) {
    auto u = url::parsen(f.eingabe);
    auto geprueft = u ? raetsel_adresse(*u) : std::nullopt;
    EXPECT_EQ(geprueft.has_value(), f.geoeffnet != nullptr) << f.eingabe;
    if (geprueft && f.geoeffnet) {
      EXPECT_EQ(geprueft->text(), f.geoeffnet) << f.eingabe;
    }
  }
}

TEST(RaetselOeffnen, OpensCheckedAddressesInTheBrowserAndRefusesTheRestInBothLanguages) {
  testing::TempOrdner ordner;
  HeadlessAnwendung a(ordner.pfad());
  for (const char* sprache : {"de", "en"}) {
    ASSERT_TRUE(a.rufen("sprache_setzen", {{"sprache", sprache}}).ok);
    const std::string refused = std::string(sprache) == "de" ? "Ungültige Rätsel-Adresse." : "Invalid captcha address.";
    for (const auto& f : ADRESS_FAELLE) {
      const auto vorher = a.app.geoeffnete_urls().size();
      auto r = a.rufen("raetsel_oeffnen", {{"url", f.eingabe}});
      if (f.geoeffnet) {
        ASSERT_TRUE(r.ok) << f.eingabe << HeadlessAnwendung::wert(r).dump();
        EXPECT_TRUE(HeadlessAnwendung::wert(r).is_null());
        EXPECT_EQ(a.app.geoeffnete_urls().back(), f.geoeffnet);
      } else {
        ASSERT_FALSE(r.ok) << f.eingabe;
        EXPECT_EQ(HeadlessAnwendung::wert(r), nlohmann::json({{"code", "other"}, {"message", refused}})) << f.eingabe;
        EXPECT_EQ(a.app.geoeffnete_urls().size(), vorher);
      }
    }
  }
  // The system cannot open it: the failure's text after the prefix.
  a.app.url_fehler_vorgeben("xdg-open fehlt");
  auto r = a.rufen("raetsel_oeffnen", {{"url", "https://dateien.example.com/"}});
  EXPECT_EQ(HeadlessAnwendung::wert(r), nlohmann::json({{"code", "other"}, {"message", "Browser couldn't be opened: xdg-open fehlt"}}));
  ASSERT_TRUE(a.rufen("sprache_setzen", {{"sprache", "de"}}).ok);
  r = a.rufen("raetsel_oeffnen", {{"url", "https://dateien.example.com/"}});
  EXPECT_EQ(HeadlessAnwendung::wert(r),
            nlohmann::json({{"code", "other"}, {"message", "Browser konnte nicht geöffnet werden: xdg-open fehlt"}}));
  a.app.url_fehler_vorgeben(std::nullopt);
  // A missing or mistyped argument is the bridge's error, before the handler.
  auto ohne = a.rufen("raetsel_oeffnen", nlohmann::json::object());
  ASSERT_FALSE(ohne.ok);
  EXPECT_TRUE(HeadlessAnwendung::wert(ohne).is_string());
  EXPECT_FALSE(a.rufen("raetsel_oeffnen", {{"url", 7}}).ok);
}

}  // namespace
}  // namespace kv::jd_raetsel
