// End-to-end run of the chat window in the real program: the chat test site
// plays the chat web client on chat.localhost over HTTPS with a test CA; the
// program (with its WebDriver) runs in a private mount namespace whose
// system CA bundle holds that CA, signed in to the fake service. Commands go
// through the main page's bridge; the site records what the chat page saw,
// and an `xdg-open` stand-in first in PATH records what the system's opener
// was given.
#include <sys/stat.h>

#include "dienst_hilfen.hpp"
#include "fake_chat_seite.hpp"
#include "fenster_e2e_hilfen.hpp"

namespace {

using namespace kve2e;

template <class F>
bool warten_bis(F bedingung, std::chrono::seconds max = std::chrono::seconds(60)) {
  for (auto ende = std::chrono::steady_clock::now() + max; std::chrono::steady_clock::now() < ende;) {
    if (bedingung()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

std::string sichtbar(const std::string& titel) {
  const std::string ids = xdotool({"search", "--onlyvisible", "--name", titel});
  return ids.substr(0, ids.find('\n'));
}

void klicken(const std::string& id, int x, int y) {
  xdotool({"windowactivate", "--sync", id, "mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", "1"});
}

// The photograph of the whole display, once the window `titel` shows more
// than a blank page.
void bildschirm(const std::string& name, const std::string& titel) {
  const fs::path ordner = fs::path(KV_BINARY_DIR) / "screenshots";
  fs::create_directories(ordner);
  const fs::path bild = ordner / (name + ".png");
  EXPECT_TRUE(warten_bis([&] {
    const std::string id = sichtbar(titel);
    auto f = platform::prozess_ausfuehren("import", {"-window", id, bild.string()});
    auto farben = platform::prozess_ausfuehren("identify", {"-format", "%k", bild.string()});
    return !id.empty() && f && f->exit_code == 0 && farben && std::atoi(farben->ausgabe.c_str()) > 8;
  }, std::chrono::seconds(30))) << name << ": the window shows no painted page";
  auto r = platform::prozess_ausfuehren("import", {"-window", "root", bild.string()});
  EXPECT_TRUE(r && r->exit_code == 0) << name;
}

class ChatFenster : public Fenster {
 protected:
  void SetUp() override {
    Fenster::SetUp();
    if (HasFatalFailure()) return;
    if (::geteuid() != 0) GTEST_FAIL() << "this test mounts a CA bundle in a private namespace and must run as root";
    const std::pair<const char*, const char*> noetig[] = {
        {"unshare", "util-linux"}, {"mount", "mount"}, {"xdotool", "xdotool"}, {"import", "imagemagick"}, {"identify", "imagemagick"}};
    for (const auto& [programm, paket] : noetig)
      if (!platform::programm_suchen(programm)) GTEST_FAIL() << fehlt_hinweis(programm, paket);
    seite_ = std::make_unique<kvfake::ChatSeite>(daten_.pfad() / "seite");
    dienst_ = std::make_unique<kvfake::FakeDienst>(daten_.pfad() / "dienst");
    dienst_->nutzer_anlegen("anna", {"pw", false, ""});
    dienst_->chat().konto_setzen("anna", true);
    sitzung_ = std::make_unique<kvtest::PrivateSitzung>(daten_.pfad() / "sitzung", true);
    const fs::path bin = daten_.pfad() / "bin";
    fs::create_directories(bin);
    geoeffnet_ = daten_.pfad() / "geoeffnet.txt";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> " << geoeffnet_.string() << "\n";
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const std::vector<std::string> namensraum = {
        "unshare", "-m", "--propagation", "private", "sh", "-c",
        "mount --bind \"$1\" /etc/ssl/certs/ca-certificates.crt && shift 1 && exec \"$@\"", "sh",
        seite_->zertifikate().ca.string()};
    auto umgebung = kvtest::fenster_umgebung(*dienst_, *sitzung_);
    umgebung.push_back("PATH=" + bin.string() + ":" + std::getenv("PATH"));
    umgebung.push_back("KORVANE_CHAT_BASIS=" + seite_->basis());
    umgebung_ = umgebung;
    namensraum_ = namensraum;
    starten();
  }
  // Starts the program (again) on the same data folder.
  void starten() {
    t_.reset();
    t_ = std::make_unique<Treiber>(daten_.pfad(), std::vector<std::string>{"--automation"}, umgebung_, namensraum_);
    ASSERT_TRUE(t_->offen()) << t_->fehler();
    ASSERT_TRUE(t_->skript_zeitlimit(120s));
  }

  json rufen(const std::string& koerper) { return wert(t_->skript(seite(koerper))); }

  std::vector<std::string> geoeffnet() {
    std::ifstream in(geoeffnet_);
    std::vector<std::string> zeilen;
    for (std::string z; std::getline(in, z);) zeilen.push_back(z);
    return zeilen;
  }
  std::vector<json> berichte() {
    std::vector<json> aus;
    for (const auto& b : seite_->berichte()) aus.push_back(json::parse(b, nullptr, false));
    return aus;
  }
  std::size_t anfragen(const std::string& pfad) {
    std::size_t n = 0;
    for (const auto& a : seite_->anfragen()) n += a.pfad == pfad;
    return n;
  }

  std::unique_ptr<kvfake::ChatSeite> seite_;
  std::unique_ptr<kvfake::FakeDienst> dienst_;
  std::unique_ptr<kvtest::PrivateSitzung> sitzung_;
  fs::path geoeffnet_;
  std::vector<std::string> umgebung_, namensraum_;
  std::unique_ptr<Treiber> t_;
};

TEST_F(ChatFenster, OpensSignsInWithTheTokenKeepsTheConversationAndHandsLinksOnByScheme) {
  const std::string basis = seite_->basis();
  const std::string bert = "@bert:chat.localhost";
  auto offen = rufen("await b.invoke('sprache_setzen', {sprache: 'de'});"
                     "await b.invoke('login', {username: 'anna', password: 'pw', remember: false});"
                     "return await b.invoke('open_chat', {ziel: " + json(bert).dump() + "});");
  ASSERT_EQ(offen, "fenster") << offen.dump();

  // The client's start page is asked for without a token; its start script
  // asks for the marker address, which the window refuses: the site never
  // sees it. The sign-in fetches a token and sends the window to the client
  // with it, on the conversation of the marker's fragment.
  ASSERT_TRUE(warten_bis([&] {
    for (const auto& b : berichte())
      if (b.is_object() && b["loginToken"].is_string()) return true;
    return false;
  })) << "the client never got a login token";
  const auto tokens = dienst_->chat().login_tokens("anna");
  ASSERT_EQ(tokens.size(), 1u);
  json angemeldet;
  for (const auto& b : berichte())
    if (b.is_object() && b["loginToken"].is_string()) angemeldet = b;
  EXPECT_EQ(angemeldet["loginToken"], tokens[0]) << angemeldet.dump();
  EXPECT_EQ(angemeldet["href"], basis + "/?loginToken=" + tokens[0] + "#/user/" + bert) << angemeldet.dump();
  EXPECT_EQ(angemeldet["session"]["kv_anmeldung"], "1") << angemeldet.dump();
  EXPECT_EQ(angemeldet["local"]["mx_sso_hs_url"], basis) << angemeldet.dump();
  std::vector<std::string> abfragen;
  for (const auto& a : seite_->anfragen())
    if (a.methode == "GET" && a.pfad == "/") abfragen.push_back(a.abfrage);
  EXPECT_EQ(abfragen, (std::vector<std::string>{"", "loginToken=" + tokens[0]}));
  // The chat page gets no bridge, on either load.
  for (const auto& b : berichte()) EXPECT_EQ(b["bruecke"], false) << b.dump();
  EXPECT_EQ(dienst_->anzahl("/api/v2/user/konto/matrix/anmelden"), 1u);
  ASSERT_TRUE(warten_bis([&] { return !sichtbar("Korvane Chat").empty(); })) << "no window titled Korvane Chat";
  bildschirm("chat_fenster", "Korvane Chat");

  // A recipient navigates the open window to the conversation; the signed-in
  // client is not sent to the marker again. A bad one changes nothing.
  const std::size_t vorher = berichte().size();
  const std::string carla = "@carla:chat.localhost";
  auto wieder = rufen("return await b.invoke('open_chat', {ziel: " + json(carla).dump() + "});");
  ASSERT_EQ(wieder, "fenster") << wieder.dump();
  ASSERT_TRUE(warten_bis([&] { return berichte().size() > vorher; })) << "the open window was not navigated";
  const json neu = berichte()[vorher];
  EXPECT_EQ(neu["href"], basis + "/#/user/" + carla) << neu.dump();
  EXPECT_EQ(neu["local"]["mx_user_id"], "@anna:chat.localhost") << neu.dump();
  auto falsch = rufen("try { await b.invoke('open_chat', {ziel: '@Carla:chat.localhost'}); return 'offen'; }"
                      "catch (e) { return e; }");
  EXPECT_EQ(falsch.is_object() ? falsch.value("message", "") : "", "Ungültiger Chat-Empfänger.") << falsch.dump();
  EXPECT_EQ(falsch.is_object() ? falsch.value("code", "") : "", "other") << falsch.dump();

  // Links: http, https and mailto go to the system's opener, ftp nowhere; a
  // link with a new target opens no window and goes to the opener too.
  const std::string fenster = sichtbar("Korvane Chat");
  ASSERT_NE(fenster, "");
  klicken(fenster, 100, 55);
  ASSERT_TRUE(warten_bis([&] { return geoeffnet().size() == 1; }, 20s)) << "the http link reached no opener";
  klicken(fenster, 100, 145);
  ASSERT_TRUE(warten_bis([&] { return geoeffnet().size() == 2; }, 20s)) << "the https link reached no opener";
  klicken(fenster, 100, 235);
  ASSERT_TRUE(warten_bis([&] { return geoeffnet().size() == 3; }, 20s)) << "the mail link reached no opener";
  klicken(fenster, 100, 325);
  klicken(fenster, 100, 415);
  ASSERT_TRUE(warten_bis([&] { return geoeffnet().size() >= 4; }, 20s)) << "the new-window link reached no opener";
  const std::string p = std::to_string(seite_->port());
  EXPECT_EQ(geoeffnet(), (std::vector<std::string>{"http://chat.localhost:" + p + "/klar", "https://fremd.localhost:" + p + "/ziel",
                                                   "mailto:probe@example.org", "https://fremd.localhost:" + p + "/neu"}));
  EXPECT_EQ(anfragen("/klar") + anfragen("/ziel") + anfragen("/neu"), 0u);
  EXPECT_TRUE(sichtbar("/neu").empty()) << "a new window was opened";
  bildschirm("chat_nach_links", "Korvane Chat");

  // The window's web context keeps its storage in the data folder: after a
  // restart the client is still signed in and nobody asks for a token.
  EXPECT_TRUE(fs::is_directory(daten_.pfad() / "data" / "ch.korvane.download" / "webview" / "kontext-chat"));
  starten();
  if (HasFatalFailure()) return;
  const std::size_t nach_neustart = berichte().size();
  auto neu_offen = rufen("await b.invoke('login', {username: 'anna', password: 'pw', remember: false});"
                         "return await b.invoke('open_chat', {});");
  ASSERT_EQ(neu_offen, "fenster") << neu_offen.dump();
  ASSERT_TRUE(warten_bis([&] { return berichte().size() > nach_neustart; })) << "the chat window loaded nothing";
  const json spaeter = berichte()[nach_neustart];
  EXPECT_EQ(spaeter["href"], basis + "/") << spaeter.dump();
  EXPECT_EQ(spaeter["local"]["mx_user_id"], "@anna:chat.localhost") << spaeter.dump();
  EXPECT_EQ(dienst_->anzahl("/api/v2/user/konto/matrix/anmelden"), 1u);
}

}  // namespace
