// Remote help handed to the system's browser, through the headless shell
// against the fake service: the one-time code's rules, the token renewal
// after a 401, the second factor, the language, and the opened address.
#include "dienst_hilfen.hpp"

namespace {

using kvtest::fehler;
using kvtest::Json;
using kvtest::OK_NULL;

// Both tests use this path to pick the code request out of the fake's recording and to place
// disturbances on it.
const std::string WEB_CODE = "/api/v2/user/konto/hilfe/web-code";

// Each test starts signed in. The base's fake exists before sh is initialised, and the account and
// its help entry must be created before the login call, which the constructor itself checks.
struct ImBrowser : kvtest::Umfeld {
  ImBrowser() : sh(shell()) {
    dienst.nutzer_anlegen("anna", {"pw", false, ""});
    dienst.hilfe().konto("anna");
    EXPECT_EQ(sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), OK_NULL);
  }
  // The addresses opened since the last call of this.
  std::vector<std::string> geoeffnet() {
    // Reading also empties the shell's whole event list, other events included, so each check sees
    // just what its own call opened. A second read without a new call returns an empty list.
    std::vector<std::string> out;
    for (const auto& e : sh.ereignisse)
      if (e["event"] == "url_geoeffnet") out.push_back(e["payload"].get<std::string>());
    sh.ereignisse.clear();
    return out;
  }
  kvtest::Shell sh;
};

TEST(HilfeImBrowser, OnlyUsableCodesOpenTheWebHelpPageInTheUiLanguage) {
  ImBrowser u;
  // The accepted lengths are tested at both ends: 20 characters, and 62 + 2 = 64 with the two
  // permitted signs. The table below refuses the neighbours, 19 and 65.
  const std::string c20(20, 'a'), c64 = std::string(62, 'Z') + "-_";
  struct Fall {
    std::string koerper;
    std::string code;  // empty: refused
  };
  // The refused entries with a dot, a space or é are long enough (10 + 1 + 11 = 22 characters), so
  // the one odd character decides. The number has 20 digits and fails for its JSON type, not its
  // length. The last three lack the key, the object or any body.
  const std::vector<Fall> faelle = {
      {Json{{"code", c20}}.dump(), c20},
      {Json{{"code", c64}}.dump(), c64},
      {Json{{"code", "abc"}}.dump(), ""},
      {Json{{"code", std::string(65, 'a')}}.dump(), ""},
      {Json{{"code", std::string(19, 'a')}}.dump(), ""},
      {Json{{"code", "abcdefghij.klmnopqrstu"}}.dump(), ""},
      {Json{{"code", "abcdefghij klmnopqrstu"}}.dump(), ""},
      {Json{{"code", "abcdefghijéklmnopqrstu"}}.dump(), ""},
      {Json{{"code", 12345678901234567890ull}}.dump(), ""},
      {R"({"kode":"abcdefghijklmnopqrstu"})", ""},
      {R"(["abcdefghijklmnopqrstu"])", ""},
      {"", ""},
  };
  for (const auto& sprache : {"de", "en"}) {
    EXPECT_EQ(u.sh.rufen("sprache_setzen", {{"sprache", sprache}}), OK_NULL);
    for (const auto& f : faelle) {
      u.dienst.hilfe().web_code_antwort(f.koerper);
      // Cleared after the language call, so the single request expected below can only come from
      // hilfe_im_browser.
      u.dienst.mitschnitt_leeren();
      auto r = u.sh.rufen("hilfe_im_browser");
      if (f.code.empty()) {
        EXPECT_EQ(r, fehler("other", std::string(sprache) == "en" ? "Remote help in the browser not possible."
                                                                   : "Remote-Hilfe im Browser nicht möglich."))
            << f.koerper;
        EXPECT_TRUE(u.geoeffnet().empty()) << f.koerper;
      } else {
        EXPECT_EQ(r, OK_NULL) << f.koerper;
        // The code stands behind the '#': a browser keeps the fragment to itself and does not send
        // it in the page request.
        EXPECT_EQ(u.geoeffnet(), std::vector<std::string>{u.dienst.basis() + "/hilfe/?lang=" + sprache + "#c=" + f.code});
      }
      // One POST with an empty object, in the UI language, with the bearer token.
      auto m = u.dienst.mitschnitt();
      // A refused code must not lead to a second attempt, so one request is expected for good and
      // bad answers alike.
      ASSERT_EQ(m.size(), 1u);
      EXPECT_EQ(m[0].methode, "POST");
      EXPECT_EQ(m[0].pfad, WEB_CODE);
      EXPECT_EQ(m[0].koerper, "{}");
      EXPECT_EQ(m[0].kopf.find("content-type")->second, "application/json");
      EXPECT_EQ(m[0].kopf.find("accept-language")->second, sprache);
      EXPECT_TRUE(m[0].kopf.find("authorization")->second.starts_with("Bearer "));
    }
  }
  // The fake's own codes work too.
  u.dienst.hilfe().web_code_antwort(std::nullopt);
  // The loop ended on "en", which is why the address below carries lang=en.
  EXPECT_EQ(u.sh.rufen("hilfe_im_browser"), OK_NULL);
  // The 24 preset answers (12 cases in 2 languages) must not appear here; only the code the fake
  // made itself counts.
  ASSERT_EQ(u.dienst.hilfe().web_codes().size(), 1u);
  EXPECT_EQ(u.geoeffnet(), std::vector<std::string>{u.dienst.basis() + "/hilfe/?lang=en#c=" + u.dienst.hilfe().web_codes()[0]});
}

TEST(HilfeImBrowser, A401IsRenewedOnceTheSecondFactorAndServiceRefusalsOpenNothing) {
  ImBrowser u;
  // One 401: a forced renewal, then the page opens. (A token younger than
  // 3 seconds counts as just renewed; let the sign-in's age past that.)
  std::this_thread::sleep_for(std::chrono::milliseconds(3200));
  // Counted before the call, so exactly one renewal shows as tokens + 1.
  const auto tokens = u.dienst.zugangs_tokens("anna").size();
  u.dienst.stoerung(WEB_CODE, {.status = 401, .koerper = R"({"fehler":"Token ungültig"})"});
  u.dienst.mitschnitt_leeren();
  EXPECT_EQ(u.sh.rufen("hilfe_im_browser"), OK_NULL);
  ASSERT_EQ(u.dienst.zugangs_tokens("anna").size(), tokens + 1);
  std::vector<std::string> traeger;
  // The renewal may be recorded too, so only requests to the code path are collected: first the
  // refused one, then its repeat.
  for (const auto& m : u.dienst.mitschnitt())
    if (m.pfad == WEB_CODE) traeger.push_back(m.kopf.find("authorization")->second);
  ASSERT_EQ(traeger.size(), 2u);
  EXPECT_EQ(traeger[1], "Bearer " + u.dienst.zugangs_tokens("anna").back());
  EXPECT_NE(traeger[0], traeger[1]);
  EXPECT_EQ(u.geoeffnet().size(), 1u);

  struct Fall {
    kvfake::Stoerung stoerung;
    Json de, en;
  };
  std::vector<Fall> faelle;
  // With anzahl 2 a repeat of the request meets a 401 as well.
  faelle.push_back({{.status = 401, .koerper = "{}", .anzahl = 2}, fehler("not_logged_in", "Nicht angemeldet."),
                    fehler("not_logged_in", "Not signed in.")});
  // The header's value decides the error code; the message is the same for both values.
  faelle.push_back({{.status = 403, .kopf = {{"x-kv-2fa", "erforderlich"}}, .koerper = "{}"},
                    fehler("2fa_erforderlich", "2-Faktor-Anmeldung nötig."), fehler("2fa_erforderlich", "Two-factor sign-in required.")});
  faelle.push_back({{.status = 403, .kopf = {{"x-kv-2fa", "einrichten"}}, .koerper = "{}"},
                    fehler("2fa_einrichten", "2-Faktor-Anmeldung nötig."), fehler("2fa_einrichten", "Two-factor sign-in required.")});
  // A text from the service is passed on untranslated, so both languages expect the same German
  // words. Without one, as in the next case, the program's own translated text and the code
  // "forbidden" appear.
  faelle.push_back({{.status = 403, .koerper = R"({"fehler":"Hilfe aus"})"}, fehler("other", "Hilfe aus"), fehler("other", "Hilfe aus")});
  faelle.push_back({{.status = 403, .koerper = "{}"}, fehler("forbidden", "Keine Berechtigung für diese Aktion."),
                    fehler("forbidden", "You are not allowed to do this.")});
  faelle.push_back({{.status = 503, .koerper = "x", .typ = "text/plain"}, fehler("other", "Konto-Dienst nicht erreichbar."),
                    fehler("other", "Konto-Dienst not reachable.")});
  // Null expectations mark the dropped connection, where only the code "network" is checked and
  // the message is left open.
  faelle.push_back({{.trennen = true}, Json(), Json()});
  for (const auto& sprache : {"de", "en"}) {
    u.sh.rufen("sprache_setzen", {{"sprache", sprache}});
    for (const auto& f : faelle) {
      // Set anew for each case and language, because a disturbance applies to a limited number of
      // requests.
      u.dienst.stoerung(WEB_CODE, f.stoerung);
      auto r = u.sh.rufen("hilfe_im_browser");
      const Json& erwartet = std::string(sprache) == "en" ? f.en : f.de;
      if (erwartet.is_null())
        EXPECT_EQ(r["err"]["code"], "network") << r;
      else
        EXPECT_EQ(r, erwartet) << f.stoerung.status;
      EXPECT_TRUE(u.geoeffnet().empty()) << r;
    }
  }
  // Signed out: nothing is asked.
  EXPECT_EQ(u.sh.rufen("logout", {{"forget", true}}), OK_NULL);
  // Emptied after the logout, so the zero below proves that the refusal came without asking the
  // service for a code.
  u.dienst.mitschnitt_leeren();
  EXPECT_EQ(u.sh.rufen("hilfe_im_browser")["err"]["code"], "not_logged_in");
  EXPECT_EQ(u.dienst.anzahl(WEB_CODE), 0u);
}

}  // namespace
