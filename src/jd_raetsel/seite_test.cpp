#include "jd_raetsel/seite.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"

namespace kv::jd_raetsel {
namespace {

TEST(RaetselSeite, ProviderScriptAndWidgetCallByKind) {
  struct Fall {
    Details d;
    const char* quelle;
    const char* aufruf;
  };
  const Fall faelle[] = {
      {{"hcaptcha", "key-1234567", "", true, "login"}, "https://js.hcaptcha.com/1/api.js?onload=kvLos&render=explicit&hl=de",
       "hcaptcha.render('kv',{sitekey:P.key,callback:fertig})"},
      {{"recaptcha", "key-1234567", "", false, std::nullopt},
       "https://www.google.com/recaptcha/api.js?onload=kvLos&render=explicit&hl=de",
       "grecaptcha.render('kv',{sitekey:P.key,callback:fertig})"},
      {{"recaptcha", "key-1234567", "", true, std::nullopt},
       "https://www.google.com/recaptcha/enterprise.js?onload=kvLos&render=explicit&hl=de",
       "grecaptcha.enterprise.render('kv',{sitekey:P.key,callback:fertig})"},
      {{"recaptcha", "key-1234567", "", false, "login/Seite_2"},
       "https://www.google.com/recaptcha/api.js?onload=kvLos&render=key-1234567",
       "grecaptcha.ready(function(){grecaptcha.execute(P.key,{action:\"login/Seite_2\"}).then(fertig)})"},
      {{"recaptcha", "key-1234567", "", true, "kauf"},
       "https://www.google.com/recaptcha/enterprise.js?onload=kvLos&render=key-1234567",
       "grecaptcha.enterprise.ready(function(){grecaptcha.enterprise.execute(P.key,{action:\"kauf\"}).then(fertig)})"},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(provider_quelle(f.d), f.quelle) << f.d.art;
    EXPECT_EQ(widget_aufruf(f.d), f.aufruf) << f.d.art;
    const std::string skript = raetsel_seite(f.d, "dateien.example.com");
    EXPECT_NE(skript.find(f.aufruf), std::string::npos);
  }
}

TEST(RaetselSeite, PageParametersInOrderWithTheTextOfTheUiLanguage) {
  const Details d{"hcaptcha", "key-1234567", "https://dateien.example.com/", false, std::nullopt};
  sprache_einstellen("en");
  const std::string en = raetsel_seite(d, "dateien.example.com");
  sprache_einstellen("de");
  const std::string de = raetsel_seite(d, "dateien.example.com");
  const std::string p = R"(var P = {"key":"key-1234567","host":"dateien.example.com",)"
                        R"("quelle":"https://js.hcaptcha.com/1/api.js?onload=kvLos&render=explicit&hl=de",)";
  EXPECT_TRUE(de.starts_with("(function () {\n" + p + R"("text":"Löse das Rätsel – danach schliesst sich das )"
                             R"(Fenster und der Download geht weiter.","ziel":"https://loesung.korvane.invalid/?t="};)"))
      << de;
  EXPECT_NE(en.find(R"("text":"Solve the captcha – the window then closes and the download continues.")"), std::string::npos);
  EXPECT_TRUE(de.ends_with("})();\n"));
  EXPECT_EQ(rueckgabe_adresse(), "https://" + std::string(PSEUDO_HOST) + "/?t=");
  EXPECT_TRUE(PSEUDO_HOST.ends_with(".invalid"));
}

}  // namespace
}  // namespace kv::jd_raetsel
