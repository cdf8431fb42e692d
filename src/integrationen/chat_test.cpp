// The chat window: the recipient, conversation and login-token rules, the
// window's navigation and link rules, and opening or reusing the window.
#include "integrationen/chat.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "framework/headless.hpp"
#include "testing/hilfen.hpp"

namespace kv::integrationen {
namespace {

// The port is not the default one, so host and seiten_host differ and a mix-up of the two shows in
// the tests. The dereference relies on chat_ort_aus accepting this origin.
const ChatOrt& ort() {
  static const ChatOrt o = *chat_ort_aus("https://chat.example.org:8443");
  return o;
}

TEST(ChatRegeln, MatrixIdsByTheirParts) {
  // Both sit exactly on a limit: 64 characters for the local part, and 96 + 4 = 100 for the server
  // part. The table adds one character to each to see it refused.
  const std::string l64(64, 'a'), s100 = std::string(96, 'b') + ".org";
  const struct {
    std::string id;
    bool gut;
  } faelle[] = {
      {"@anna:chat.example.org", true},
      {"@a.b_c=d-9:x.y", true},
      {"@" + l64 + ":x.y", true},
      {"@" + l64 + "a:x.y", false},
      {"@a:" + s100, true},
      {"@a:b" + s100, false},
      {"@Anna:chat.example.org", false},
      {"@anna:Chat.example.org", false},
      {"@anna:localhost", false},
      {"@anna:chat.example.org:8448", false},
      {"anna:chat.example.org", false},
      {"@:chat.example.org", false},
      {"@anna", false},
      {"@anna:", false},
      {"@an na:x.y", false},
      {" @anna:x.y", false},
      {"@anna:x.y ", false},
      {"@anna:x_y.z", false},
      {"@änna:x.y", false},
      {"", false},
  };
  // The cases share one line, so the id is printed to tell which one failed.
  for (const auto& f : faelle) EXPECT_EQ(matrix_id_pruefen(f.id), f.gut) << f.id;
}

// A fragment that passes comes back unchanged, prefix included. The one ending in "/" fails
// because the slash counts as part of the server name.
TEST(ChatRegeln, AConversationFragmentNamesOneValidUser) {
  EXPECT_EQ(chat_fragment_pruefen("/user/@anna:x.y"), std::optional<std::string>("/user/@anna:x.y"));
  for (const char* schlecht : {"/user/@Anna:x.y", "/user/anna:x.y", "/room/@anna:x.y", "user/@anna:x.y", "/user/@anna:x.y/",
                               "/user/@anna:localhost", ""})
    EXPECT_EQ(chat_fragment_pruefen(std::string(schlecht)), std::nullopt) << schlecht;
  // An address without a fragment is a case of its own, apart from the empty fragment in the list
  // above.
  EXPECT_EQ(chat_fragment_pruefen(std::nullopt), std::nullopt);
}

// The lengths 200 and 201 lie on either side of the limit. A percent sign is refused, so an
// escaped token does not pass either, and the two bytes "\xc3\xa4" lie outside the ASCII ranges.
TEST(ChatRegeln, LoginTokensOfUpTo200SafeBytes) {
  const struct {
    std::string token;
    bool gut;
  } faelle[] = {
      {"a", true},
      {"Ab_9-.z", true},
      {std::string(200, 'x'), true},
      {std::string(201, 'x'), false},
      {"", false},
      {"ab/cd", false},
      {"ab%2Fcd", false},
      {"abc\xc3\xa4", false},
      {"ab cd", false},
      {"ab#cd", false},
      {"ab&x=1", false},
  };
  for (const auto& f : faelle) EXPECT_EQ(login_token_pruefen(f.token), f.gut) << f.token.size() << " " << f.token;
}

TEST(ChatRegeln, ThePlaceOfTheChatComesFromAnHttpsOrigin) {
  // Capitals in the host and the slash at the end both disappear. chat_entscheiden compares hosts
  // as plain text, so it depends on the lower-case form.
  auto o = chat_ort_aus("https://Chat.Example.org:8443/");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->adresse, "https://chat.example.org:8443/");
  EXPECT_EQ(o->host, "chat.example.org");
  EXPECT_EQ(o->seiten_host, "chat.example.org:8443");
  EXPECT_EQ(o->ursprung, "https://chat.example.org:8443");
  // 443 is the default port of https and therefore drops out of the page's host.
  auto ohne_port = chat_ort_aus("https://chat.example.org:443");
  ASSERT_TRUE(ohne_port);
  EXPECT_EQ(ohne_port->seiten_host, "chat.example.org");
  // In this order: wrong scheme, a path, no host, no scheme, a user name, a query.
  for (const char* schlecht : {"http://chat.example.org", "https://chat.example.org/pfad", "https://", "chat.example.org",
                               "https://a@chat.example.org", "https://chat.example.org?x=1"})
    EXPECT_FALSE(chat_ort_aus(schlecht)) << schlecht;
}

TEST(ChatRegeln, NavigationOfTheWindow) {
  const std::string c = "https://chat.example.org";
  const struct {
    std::string adresse;
    bool erlauben;
    bool extern_oeffnen;
    // An empty string expects a sign-in without a conversation; nullopt expects no sign-in at all.
    std::optional<std::string> anmelden;
  } faelle[] = {
      // The marker: refused, the sign-in keeps a valid conversation only.
      {c + ":8443/?kv-anmelden=1", false, false, ""},
      {c + ":8443/?kv-anmelden=1#/user/@anna:x.y", false, false, "#/user/@anna:x.y"},
      {c + ":8443/?kv-anmelden=1#/user/@Anna:x.y", false, false, ""},
      {c + ":8443/?kv-anmelden=1#/room/!abc:x.y", false, false, ""},
      {c + "/?kv-anmelden=1", false, false, ""},
      // Not the marker: the chat host goes ahead, whatever port, path or query.
      {c + ":8443/?kv-anmelden=1&x=2", true, false, std::nullopt},
      {c + ":8443/?kv-anmelden=2", true, false, std::nullopt},
      {c + ":8443/x?kv-anmelden=1", true, false, std::nullopt},
      {c + ":8443/?loginToken=abc#/user/@anna:x.y", true, false, std::nullopt},
      {c + ":9999/irgendwo", true, false, std::nullopt},
      {"about:blank", true, false, std::nullopt},
      {"blob:https://chat.example.org:8443/1234", true, false, std::nullopt},
      {"data:text/plain,hallo", true, false, std::nullopt},
      // Everything else is refused and handed to the opener (which drops
      // what it does not take).
      {"http://chat.example.org:8443/?kv-anmelden=1", false, true, std::nullopt},
      {"http://chat.example.org/", false, true, std::nullopt},
      {"https://fremd.example.net/", false, true, std::nullopt},
      {"https://sub.chat.example.org:8443/", false, true, std::nullopt},
      {"mailto:anna@example.org", false, true, std::nullopt},
      {"ftp://files.example.org/a", false, true, std::nullopt},
      {"javascript:alert(1)", false, true, std::nullopt},
  };
  for (const auto& f : faelle) {
    // The place has port 8443, yet the addresses without a port or with 9999 count as the chat
    // host, because the rule compares the host without its port.
    const auto e = chat_entscheiden(ort(), f.adresse);
    EXPECT_EQ(e.erlauben, f.erlauben) << f.adresse;
    EXPECT_EQ(e.extern_oeffnen, f.extern_oeffnen) << f.adresse;
    EXPECT_EQ(e.anmelden, f.anmelden) << f.adresse;
  }
}

// The quotes are part of the searched text, so a value put into the script without them would
// fail. HOST must carry the port, since the script compares it with location.host.
TEST(ChatRegeln, TheStartScriptCarriesThePlaceAsJsonStrings) {
  const auto s = chat_startskript(ort());
  EXPECT_NE(s.find(R"(HOST="chat.example.org:8443")"), std::string::npos) << s;
  EXPECT_NE(s.find(R"(URSPRUNG="https://chat.example.org:8443")"), std::string::npos) << s;
  EXPECT_NE(s.find(R"(ADRESSE="https://chat.example.org:8443/")"), std::string::npos) << s;
  // Script and navigation rule meet only through this text: if one of them changes it alone, the
  // sign-in no longer starts.
  EXPECT_NE(s.find("?kv-anmelden=1"), std::string::npos);
  EXPECT_NE(s.find("mx_user_id"), std::string::npos);
  EXPECT_NE(s.find("kv_anmeldung"), std::string::npos);
  EXPECT_NE(s.find("mx_sso_hs_url"), std::string::npos);
}

// The folder is declared before the app because members are built in this order and destroyed in
// reverse, so its path is there for the whole life of the app.
struct ChatApp {
  kv::testing::TempOrdner ordner;
  framework::HeadlessApp app{ordner.pfad()};
};

TEST(ChatFenster, OpensItsOwnWindowOnTheConversation) {
  ChatApp a;
  // No session is needed for opening: the window's rule only passes it on, and chat_anmelden
  // returns at once without one.
  ASSERT_TRUE(chat_oeffnen(a.app, nullptr, ort(), std::string("@anna:x.y")));
  auto k = a.app.fenster("chat");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->titel, "Korvane Chat");
  EXPECT_EQ(k->url, "https://chat.example.org:8443/#/user/@anna:x.y");
  EXPECT_FALSE(k->lokal);
  EXPECT_EQ(k->eigener_kontext, "chat");
  // The chat keeps a context of its own and must not land in the private group that the
  // integration windows share.
  EXPECT_TRUE(k->privat_gruppe.empty());
  EXPECT_FALSE(k->privat);
  EXPECT_FALSE(k->nur_hauptrahmen);
  EXPECT_EQ(std::tuple(k->breite, k->hoehe, k->min_breite, k->min_hoehe), std::tuple(1100, 780, 480, 400));
  EXPECT_EQ(k->startskript, chat_startskript(ort()));
  EXPECT_TRUE(k->navigation && k->neues_fenster);
}

TEST(ChatFenster, ABadRecipientOpensNothingAndSaysSoInTheUiLanguage) {
  ChatApp a;
  // The empty string is a recipient that was given and is invalid, unlike nullopt, which opens the
  // start page.
  for (const char* ziel : {"", "anna", "@Anna:x.y", "@anna:localhost", "@anna:x.y:8448"}) {
    sprache_einstellen("de");
    auto r = chat_oeffnen(a.app, nullptr, ort(), std::string(ziel));
    ASSERT_FALSE(r) << ziel;
    EXPECT_EQ(r.error(), ApiFehler::other("Ungültiger Chat-Empfänger."));
    // The same call is repeated after the switch, since the error takes its text from the language
    // in force when it is made.
    sprache_einstellen("en");
    r = chat_oeffnen(a.app, nullptr, ort(), std::string(ziel));
    ASSERT_FALSE(r) << ziel;
    EXPECT_EQ(r.error(), ApiFehler::other("Invalid chat recipient."));
  }
  sprache_einstellen("de");
  EXPECT_FALSE(a.app.fenster_existiert("chat"));
  // Nor is an open window changed.
  ASSERT_TRUE(chat_oeffnen(a.app, nullptr, ort(), std::nullopt));
  // The window exists now, so this takes the path that would reuse it; the recipient check comes
  // before that path.
  ASSERT_FALSE(chat_oeffnen(a.app, nullptr, ort(), std::string("@Anna:x.y")));
  EXPECT_EQ(a.app.webansicht("chat")->adresse, "https://chat.example.org:8443/");
}

TEST(ChatFenster, AWindowThatCannotBeMadeNamesTheCause) {
  struct OhneFenster : framework::HeadlessApp {
    using HeadlessApp::HeadlessApp;
    // Plays a platform that cannot create the window. Its text has to appear behind the message's
    // own.
    std::expected<void, std::string> fenster_oeffnen(const framework::FensterKonfig&) override {
      return std::unexpected("kein Bildschirm");
    }
  };
  kv::testing::TempOrdner ordner;
  OhneFenster app(ordner.pfad());
  sprache_einstellen("en");
  auto r = chat_oeffnen(app, nullptr, ort(), std::nullopt);
  // Switched back before the assertions, because a failing ASSERT_FALSE leaves the test at once
  // and later tests would run in English. The error still reads English below, as its text was
  // fixed when it was made.
  sprache_einstellen("de");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Chat window couldn't be opened: kein Bildschirm");
  EXPECT_EQ(r.error().art, ApiFehler::Art::Other);
}

TEST(ChatFenster, AnOpenWindowIsReusedAndNavigatedOnlyForARecipient) {
  ChatApp a;
  ASSERT_TRUE(chat_oeffnen(a.app, nullptr, ort(), std::nullopt));
  // Moves the page off the start address, so a needless navigation by the next call would show.
  ASSERT_TRUE(a.app.navigieren_simulieren("chat", "https://chat.example.org:8443/#/room/!r:x.y"));
  // Hidden first, so the visibility checked below can only come from chat_oeffnen.
  a.app.fenster_verstecken("chat");
  ASSERT_TRUE(chat_oeffnen(a.app, nullptr, ort(), std::nullopt));
  EXPECT_EQ(a.app.webansicht("chat")->adresse, "https://chat.example.org:8443/#/room/!r:x.y");
  EXPECT_TRUE(a.app.fenster("chat")->sichtbar);
  ASSERT_TRUE(chat_oeffnen(a.app, nullptr, ort(), std::string("@bert:x.y")));
  EXPECT_EQ(a.app.webansicht("chat")->adresse, "https://chat.example.org:8443/#/user/@bert:x.y");
  // Three calls have left a single window.
  EXPECT_EQ(a.app.fenster_labels(), std::vector<std::string>{"chat"});
}

// The flag picks the callback: false goes through the navigation rule, true through the request
// for a new window.
TEST(ChatFenster, LinksAndNewWindowsGoToTheOpenerByScheme) {
  ChatApp a;
  ASSERT_TRUE(chat_oeffnen(a.app, nullptr, ort(), std::nullopt));
  const struct {
    std::string adresse;
    bool neues_fenster;
  } faelle[] = {
      {"http://chat.example.org:8443/klar", false},
      {"https://fremd.example.net/seite", false},
      {"mailto:anna@example.org", false},
      {"ftp://files.example.org/a", false},
      {"file:///etc/passwd", false},
      {"https://fremd.example.net/neu", true},
      {"https://chat.example.org:8443/auch-neu", true},
      {"mailto:bert@example.org", true},
      {"sftp://files.example.org/b", true},
  };
  // A navigation gives an answer that can be checked; a request for a new window gives none, so
  // only the opener's list below shows what became of it.
  for (const auto& f : faelle) {
    if (f.neues_fenster)
      a.app.neues_fenster_simulieren("chat", f.adresse);
    else
      EXPECT_FALSE(a.app.navigieren_simulieren("chat", f.adresse)) << f.adresse;
  }
  // Six of the nine addresses arrive, in the order they were asked for. ftp, file and sftp are
  // dropped by their scheme, while the new window on the chat host does go out.
  EXPECT_EQ(a.app.geoeffnete_urls(),
            (std::vector<std::string>{"http://chat.example.org:8443/klar", "https://fremd.example.net/seite",
                                      "mailto:anna@example.org", "https://fremd.example.net/neu",
                                      "https://chat.example.org:8443/auch-neu", "mailto:bert@example.org"}));
  EXPECT_EQ(a.app.fenster_labels(), std::vector<std::string>{"chat"});
  // The refused navigations have left the page where it was.
  EXPECT_EQ(a.app.webansicht("chat")->adresse, "https://chat.example.org:8443/");
}

}  // namespace
}  // namespace kv::integrationen
