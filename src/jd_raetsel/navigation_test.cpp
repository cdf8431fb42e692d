#include "jd_raetsel/navigation.hpp"

#include <gtest/gtest.h>

#include "jd_raetsel/seite.hpp"
#include "testing/hilfen.hpp"

namespace kv::jd_raetsel {
namespace {

TEST(RaetselToken, FirstTPairOfTheReturnAddressWhenItIsPrintableAscii) {
  const std::string ziel = rueckgabe_adresse();
  const std::string lang(8192, 'x');
  struct Fall {
    std::string adresse;
    std::optional<std::string> token;
  };
  const Fall faelle[] = {
      {ziel + "abcDEF", "abcDEF"},
      {ziel + "a%2Fb%3D%26c-_.~!", "a/b=&c-_.~!"},
      {"https://LOESUNG.korvane.invalid/?x=1&&t=zwei&t=drei", "zwei"},
      {"https://loesung.korvane.invalid:8443/pfad?t=p", "p"},
      {ziel + lang, lang},
      {ziel + lang + "x", std::nullopt},
      {ziel + "a+b", std::nullopt},
      {ziel + "a%20b", std::nullopt},
      {ziel + "a%C3%A4", std::nullopt},
      {ziel, std::nullopt},
      {"https://loesung.korvane.invalid/?t&t=gut", std::nullopt},
      {"https://loesung.korvane.invalid/?t=&t=gut", std::nullopt},
      {"https://loesung.korvane.invalid/?u=1", std::nullopt},
      {"https://loesung.korvane.invalid/", std::nullopt},
      {"http://loesung.korvane.invalid/?t=abc", std::nullopt},
      {"https://x.loesung.korvane.invalid/?t=abc", std::nullopt},
      {"https://dateien.example.com/?t=abc", std::nullopt},
  };
  for (const auto& f : faelle) EXPECT_EQ(token_fangen(f.adresse), f.token) << f.adresse.substr(0, 80);
}

TEST(RaetselNavigationsfilter, AllowsHttpsAboutBlobAndDataOnly) {
  testing::TempOrdner ordner;
  testing::HeadlessAnwendung a(ordner.pfad());
  RaetselNavigation filter(a.app, a.state->sitzung, "17");
  struct Fall {
    std::string adresse;
    bool erlaubt;
  };
  const Fall faelle[] = {
      {"https://dateien.example.com/d/1", true},
      {"https://www.google.com/recaptcha/api2/anchor?k=1", true},
      {"about:blank", true},
      {"data:text/html,<p>x</p>", true},
      {"blob:https://dateien.example.com/0b6c", true},
      // Not caught (the token has a space): judged like any https address.
      {rueckgabe_adresse() + "a%20b", true},
      {"http://dateien.example.com/", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"kv://localhost/index.html", false},
      {"dateien.example.com", false},
      {"", false},
  };
  for (const auto& f : faelle) EXPECT_EQ(filter(f.adresse), f.erlaubt) << f.adresse;
  EXPECT_TRUE(a.app.ereignisse().empty());
}

}  // namespace
}  // namespace kv::jd_raetsel
