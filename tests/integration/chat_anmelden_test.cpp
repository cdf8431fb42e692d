// The chat window's sign-in against the fake service, in process: the
// account-service call, which login tokens are used, and the marker
// redirect of the window leading to the client with the token.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "api/sitzung.hpp"
#include "fake_dienst.hpp"
#include "framework/headless.hpp"
#include "integrationen/chat.hpp"
#include "testing/hilfen.hpp"

namespace {

using namespace std::chrono_literals;
using kv::integrationen::chat_anmelden;
using kv::integrationen::chat_oeffnen;
using kv::integrationen::ChatOrt;

constexpr const char* ROUTE = "/api/v2/user/konto/matrix/anmelden";
const std::string START = "https://chat.localhost:8443/";

// The order of the members matters: the service and the app take their folders from ordner, which
// is therefore built first and removed last.
struct ChatUmfeld {
  kv::testing::TempOrdner ordner;
  kvfake::FakeDienst dienst{ordner.pfad() / "dienst"};
  std::shared_ptr<kv::api::ApiSitzung> sitzung;
  kv::framework::HeadlessApp app{ordner.pfad() / "daten"};
  ChatOrt ort = *kv::integrationen::chat_ort_aus("https://chat.localhost:8443");

  ChatUmfeld() {
    dienst.nutzer_anlegen("anna", {"pw", false, ""});
    dienst.chat().konto_setzen("anna", true);
    // The base address is read once per process; each test runs in its own process.
    ::setenv("KORVANE_DIENST_BASIS", dienst.basis().c_str(), 1);
    ::setenv("KORVANE_DIENST_CA", dienst.zertifikate().ca.c_str(), 1);
    // Built only after both variables are set, since the session takes the service's address from
    // them.
    auto s = kv::api::sitzung_bauen();
    if (!s) throw std::runtime_error(s.error());
    sitzung = *s;
    // The signed-in state is put in place directly, without a login call to the service.
    sitzung->daten = kv::api::SitzungsDaten{"anna", kv::Geheim("pw"), {}, {}, false};
    // A constructor cannot use the ASSERT macros, so a failed setup is thrown and fails the test
    // that way.
    if (!chat_oeffnen(app, sitzung, ort, std::nullopt)) throw std::runtime_error("no chat window");
  }
  // Without a chat window this is empty, which never equals START.
  std::string adresse() { return app.webansicht("chat").value_or(kv::framework::HeadlessApp::Webansicht{}).adresse; }
};

TEST(ChatAnmelden, OnlyAnAcceptableLoginTokenSendsTheWindowToTheClient) {
  ChatUmfeld u;
  // The longest token accepted: the table also tries it with one more T, 201 characters, and
  // expects a refusal.
  const std::string t200(200, 'T');
  const struct {
    std::string koerper;
    int status;
    std::optional<std::string> ziel;  // none: the window stays where it is
  } faelle[] = {
      {R"({"login_token":"abc_DEF-1.2"})", 200, START + "?loginToken=abc_DEF-1.2#/user/@bert:x.y"},
      {R"({"login_token":")" + t200 + R"("})", 200, START + "?loginToken=" + t200 + "#/user/@bert:x.y"},
      {R"({"andere":1,"login_token":"spaet"})", 200, START + "?loginToken=spaet#/user/@bert:x.y"},
      {R"({"login_token":")" + t200 + R"(T"})", 200, std::nullopt},
      {R"({"login_token":""})", 200, std::nullopt},
      {R"({"login_token":12345})", 200, std::nullopt},
      {R"({"login_token":"ab/cd"})", 200, std::nullopt},
      {R"({"login_token":"ab\u00e4cd"})", 200, std::nullopt},
      {R"({"login_token":"ab cd"})", 200, std::nullopt},
      {R"({"login_token":"ab#x"})", 200, std::nullopt},
      {R"({"login_token":null})", 200, std::nullopt},
      {R"({})", 200, std::nullopt},
      {R"(["abc"])", 200, std::nullopt},
      {R"("abc")", 200, std::nullopt},
      {"kein json", 200, std::nullopt},
      {R"({"fehler":"Kein Chat-Konto.","login_token":"abc"})", 404, std::nullopt},
      {R"({"login_token":"abc"})", 500, std::nullopt},
  };
  // Each case starts again from START, so an address left by the case before cannot pass for a
  // result. The first three replies lead to the client; the other fourteen leave the window alone,
  // including the two whose body holds a good token under status 404 or 500.
  for (const auto& f : faelle) {
    ASSERT_TRUE(u.app.navigieren_simulieren("chat", START));
    u.dienst.stoerung(ROUTE, {.status = f.status, .koerper = f.koerper});
    chat_anmelden(u.app, u.sitzung, u.ort, "#/user/@bert:x.y");
    EXPECT_EQ(u.adresse(), f.ziel.value_or(START)) << f.koerper;
  }
  // One request per case: a refused token or an error status is not tried again, and the user is
  // told nothing by event or opened page.
  EXPECT_EQ(u.dienst.anzahl(ROUTE), std::size(faelle));
  EXPECT_TRUE(u.app.ereignisse().empty());
  EXPECT_TRUE(u.app.geoeffnete_urls().empty());
}

TEST(ChatAnmelden, TheAccountServiceIsAskedByItsRecipe) {
  ChatUmfeld u;
  chat_anmelden(u.app, u.sitzung, u.ort, "");
  // No reply is injected here, so the fake issues a token itself and the window must carry exactly
  // that one. An empty fragment adds nothing after it.
  const auto tokens = u.dienst.chat().login_tokens("anna");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(u.adresse(), START + "?loginToken=" + tokens[0]);
  std::vector<kvfake::Mitschnitt> anfragen;
  for (const auto& m : u.dienst.mitschnitt())
    if (m.pfad == ROUTE) anfragen.push_back(m);
  ASSERT_EQ(anfragen.size(), 1u);
  EXPECT_EQ(anfragen[0].methode, "POST");
  EXPECT_EQ(anfragen[0].koerper, "{}");
  EXPECT_EQ(anfragen[0].kopf.count("authorization"), 1u);

  // A renewed bearer token after a 401, then the call again.
  u.dienst.stoerung(ROUTE, {.status = 401, .koerper = R"({"fehler":"Token ungültig"})"});
  // The injected 401 yields no token and is used up by the first attempt. Two tokens in all
  // therefore mean that the repeated call succeeded.
  chat_anmelden(u.app, u.sitzung, u.ort, "");
  ASSERT_EQ(u.dienst.chat().login_tokens("anna").size(), 2u);
  EXPECT_EQ(u.adresse(), START + "?loginToken=" + u.dienst.chat().login_tokens("anna")[1]);
}

// Three obstacles in turn: no window, nobody signed in, a locked chat account. The token list
// checked at the end covers all of them.
TEST(ChatAnmelden, WithoutAWindowOrASignedInUserNothingHappens) {
  ChatUmfeld u;
  u.app.fenster_zerstoeren("chat");
  chat_anmelden(u.app, u.sitzung, u.ort, "");
  EXPECT_FALSE(u.app.fenster_existiert("chat"));

  ASSERT_TRUE(chat_oeffnen(u.app, u.sitzung, u.ort, std::nullopt));
  u.sitzung->daten.reset();
  chat_anmelden(u.app, u.sitzung, u.ort, "");
  EXPECT_EQ(u.adresse(), START);
  // The third argument locks the account. The user is signed in again below, so the lock is the
  // only obstacle left.
  u.dienst.chat().konto_setzen("anna", true, true);
  u.sitzung->daten = kv::api::SitzungsDaten{"anna", kv::Geheim("pw"), {}, {}, false};
  chat_anmelden(u.app, u.sitzung, u.ort, "");
  EXPECT_EQ(u.adresse(), START);
  EXPECT_TRUE(u.dienst.chat().login_tokens("anna").empty());
  EXPECT_TRUE(u.app.ereignisse().empty());
}

// The marker redirect is refused and leads to the client with the token,
// keeping only a fragment that names a conversation.
TEST(ChatAnmelden, TheRefusedMarkerRedirectLeadsToTheClientWithTheToken) {
  ChatUmfeld u;
  const struct {
    std::string fragment;
    std::string behalten;
  } faelle[] = {
      {"#/user/@bert:x.y", "#/user/@bert:x.y"},
      {"#/user/@Bert:x.y", ""},
      {"#/room/!r:x.y", ""},
      {"", ""},
  };
  // Counts the markers so far; each must fetch exactly one new token.
  std::size_t n = 0;
  for (const auto& f : faelle) {
    ASSERT_TRUE(u.app.navigieren_simulieren("chat", START));
    EXPECT_FALSE(u.app.navigieren_simulieren("chat", START + "?kv-anmelden=1" + f.fragment)) << f.fragment;
    ++n;
    std::string ziel;
    // The sign-in runs on after the refused navigation has returned, so its result is polled for.
    for (auto ende = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < ende;) {
      const auto tokens = u.dienst.chat().login_tokens("anna");
      // The token exists before the window has moved, so both are awaited. On a timeout ziel stays
      // empty and the comparison below fails.
      if (tokens.size() == n && u.adresse() != START) {
        ziel = START + "?loginToken=" + tokens.back() + f.behalten;
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(u.adresse(), ziel) << f.fragment;
  }
}

}  // namespace
