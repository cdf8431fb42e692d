// The captcha window's command against the fake service, in-process: id and
// details checks, the window it builds, and a caught token sent once with the
// outcome told to every window.
#include <array>

#include "dienst_hilfen.hpp"
#include "jd_raetsel/navigation.hpp"
#include "jd_raetsel/seite.hpp"

namespace {

using Json = nlohmann::json;
using RaetselApp = kv::testing::HeadlessAnwendung;
namespace jr = kv::jd_raetsel;

const std::string DETAILS_PFAD = "/api/v2/user/mod/hoster/captcha/123";
const std::string LOESEN_PFAD = DETAILS_PFAD + "/loesen";
const Json DETAILS = {{"art", "hcaptcha"}, {"siteKey", "abcdef-12345"}, {"seite", "https://Dateien.Example.com/d/1"}};

std::size_t mod_anfragen(const kvfake::FakeDienst& d) {
  std::size_t n = 0;
  for (const auto& m : d.mitschnitt()) n += m.pfad.starts_with("/api/v2/user/mod/");
  return n;
}

// The jd-raetsel events so far, waiting up to a minute for at least `anzahl`.
std::vector<Json> raetsel_ereignisse(RaetselApp& a, std::size_t anzahl) {
  std::vector<Json> out;
  for (int i = 0; i < 1200; ++i) {
    out.clear();
    for (const auto& e : a.app.ereignisse())
      if (e.name == jr::EREIGNIS) out.push_back(e.nutzlast);
    if (out.size() >= anzahl) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return out;
}

// One fake service for the whole suite: the program reads the service's
// address once per process, so every test of a run has to find it there.
class JdRaetsel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    umfeld_ = new kvtest::Umfeld;
    umfeld_->dienst.nutzer_anlegen("mia", {"pw", false, "", "moderator=1"});
    for (const auto& [name, wert] : umfeld_->umgebung) ::setenv(name.c_str(), wert.c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete umfeld_;
    umfeld_ = nullptr;
  }
  void SetUp() override {
    u.dienst.stoerungen_leeren(DETAILS_PFAD);
    u.dienst.stoerungen_leeren(LOESEN_PFAD);
    u.dienst.mitschnitt_leeren();
    a = std::make_unique<RaetselApp>(daten.pfad());
    ASSERT_TRUE(a->rufen("login", {{"username", "mia"}, {"password", "pw"}, {"remember", false}}).ok);
  }
  void details(const std::string& koerper, int status = 200) {
    u.dienst.stoerungen_leeren(DETAILS_PFAD);
    u.dienst.stoerung(DETAILS_PFAD, {.status = status, .koerper = koerper, .anzahl = -1});
  }
  Json oeffnen(const std::string& id = "123") { return RaetselApp::wert(a->rufen("jd_raetsel_oeffnen", {{"id", id}})); }

  static inline kvtest::Umfeld* umfeld_ = nullptr;
  kvtest::Umfeld& u = *umfeld_;
  kv::testing::TempOrdner daten;
  std::unique_ptr<RaetselApp> a;
};

TEST_F(JdRaetsel, IdsAndDetailsAreCheckedBeforeAWindowIsBuilt) {
  const Json ungueltig = {{"code", "other"}, {"message", "Ungültige Rätsel-Kennung."}};
  for (const std::string id : {"", "12345678901234567890", "12a", " 1", "-1"}) EXPECT_EQ(oeffnen(id), ungueltig) << id;
  EXPECT_EQ(mod_anfragen(u.dienst), 0u);
  // 19 digits pass and are asked for; the fake knows no such captcha.
  EXPECT_EQ(oeffnen("1234567890123456789"), Json({{"code", "other"}, {"message", "Kein solches Rätsel."}}));
  EXPECT_EQ(mod_anfragen(u.dienst), 1u);

  details(R"({"fehler":"Kein solches Rätsel"})", 404);
  EXPECT_EQ(oeffnen(), Json({{"code", "other"}, {"message", "Kein solches Rätsel"}}));
  details("", 503);
  EXPECT_EQ(oeffnen(), Json({{"code", "other"}, {"message", "KI-Dienst nicht erreichbar."}}));
  details(R"({"art":"hcaptcha","art":"recaptcha","siteKey":"abcdef-12345","seite":"https://a.example.com/"})");
  EXPECT_EQ(oeffnen(), Json({{"code", "other"}, {"message", "duplicate field `art`"}}));
  details(R"({"art":"hcaptcha","siteKey":"abcdef-12345","seite":"https://nas.lan/"})");
  EXPECT_EQ(oeffnen(), Json({{"code", "other"}, {"message", "Die Angaben zum Rätsel sind unvollständig."}}));
  ASSERT_TRUE(a->rufen("sprache_setzen", {{"sprache", "en"}}).ok);
  EXPECT_EQ(oeffnen("x"), Json({{"code", "other"}, {"message", "Invalid captcha id."}}));
  EXPECT_EQ(oeffnen(), Json({{"code", "other"}, {"message", "The captcha details are incomplete."}}));
  EXPECT_FALSE(a->app.fenster(jr::FENSTER));
}

TEST_F(JdRaetsel, TheWindowShowsTheHosterPageAndTheFirstTokenIsSentOnceThenItCloses) {
  details(DETAILS.dump());
  u.dienst.mod().captcha_anlegen("hcaptcha", "dateien.example.com", "a.mkv", 600, "123");
  ASSERT_TRUE(a->rufen("sprache_setzen", {{"sprache", "en"}}).ok);
  EXPECT_EQ(oeffnen(), Json(nullptr));
  auto f = a->app.fenster(jr::FENSTER);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->url, "https://dateien.example.com/d/1");
  EXPECT_FALSE(f->lokal);
  EXPECT_EQ(f->titel, "Solve captcha – dateien.example.com");
  EXPECT_EQ((std::array{f->breite, f->hoehe, f->min_breite, f->min_hoehe}), (std::array{520, 700, 360, 480}));
  EXPECT_TRUE(f->privat);
  EXPECT_EQ(f->startskript, jr::raetsel_seite(*jr::details_lesen(DETAILS.dump()), "dateien.example.com"));
  ASSERT_TRUE(f->navigation);

  // A second captcha replaces the window.
  ASSERT_TRUE(a->rufen("sprache_setzen", {{"sprache", "de"}}).ok);
  EXPECT_EQ(oeffnen(), Json(nullptr));
  f = a->app.fenster(jr::FENSTER);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->titel, "Rätsel lösen – dateien.example.com");

  EXPECT_TRUE(f->navigation("https://dateien.example.com/d/2"));
  EXPECT_FALSE(f->navigation(jr::rueckgabe_adresse() + "TOKEN-1%2B"));
  EXPECT_FALSE(f->navigation(jr::rueckgabe_adresse() + "TOKEN-2"));
  EXPECT_FALSE(f->navigation("https://dateien.example.com/d/3"));  // the window is closing
  auto ereignisse = raetsel_ereignisse(*a, 1);
  ASSERT_EQ(ereignisse.size(), 1u);
  EXPECT_EQ(ereignisse[0], Json({{"id", "123"}, {"ok", true}, {"meldung", "Gelöst – der Download geht weiter."}}));
  EXPECT_FALSE(a->app.fenster(jr::FENSTER));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(raetsel_ereignisse(*a, 1).size(), 1u);
  EXPECT_EQ(u.dienst.anzahl(LOESEN_PFAD), 1u);
  for (const auto& m : u.dienst.mitschnitt()) {
    if (m.pfad != LOESEN_PFAD) continue;
    EXPECT_EQ(m.methode, "POST");
    EXPECT_EQ(Json::parse(m.koerper), Json({{"antwort", "TOKEN-1+"}}));
  }
}

TEST_F(JdRaetsel, TheEventCarriesTheServicesMessageOrTheFailure) {
  struct Fall {
    kvfake::Stoerung antwort;
    Json ereignis;
  };
  const Fall faelle[] = {
      {{.koerper = R"({"meldung":"Gelöst, weiter geht's"})"}, {{"id", "123"}, {"ok", true}, {"meldung", "Gelöst, weiter geht's"}}},
      {{.koerper = R"({"meldung":7})"}, {{"id", "123"}, {"ok", true}, {"meldung", ""}}},
      {{.koerper = "{}"}, {{"id", "123"}, {"ok", true}, {"meldung", ""}}},
      {{.status = 400, .koerper = R"({"fehler":"Zu spät"})"}, {{"id", "123"}, {"ok", false}, {"meldung", "Zu spät"}}},
      {{.status = 503, .koerper = ""}, {{"id", "123"}, {"ok", false}, {"meldung", "KI-Dienst nicht erreichbar."}}},
  };
  details(DETAILS.dump());
  std::size_t n = 0;
  for (const auto& fall : faelle) {
    ASSERT_EQ(oeffnen(), Json(nullptr));
    u.dienst.stoerung(LOESEN_PFAD, fall.antwort);
    auto f = a->app.fenster(jr::FENSTER);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->navigation(jr::rueckgabe_adresse() + "abc"));
    auto ereignisse = raetsel_ereignisse(*a, ++n);
    ASSERT_EQ(ereignisse.size(), n);
    EXPECT_EQ(ereignisse.back(), fall.ereignis);
    for (const auto& e : a->app.ereignisse()) {  // the keys in their order, as written
      if (e.name != jr::EREIGNIS) continue;
      std::vector<std::string> schluessel;
      const auto nutzlast = nlohmann::ordered_json::parse(e.text);
      for (const auto& [name, wert] : nutzlast.items()) schluessel.push_back(name);
      EXPECT_EQ(schluessel, (std::vector<std::string>{"id", "ok", "meldung"})) << e.text;
    }
    for (int i = 0; i < 200 && a->app.fenster(jr::FENSTER); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(a->app.fenster(jr::FENSTER));
  }
}

}  // namespace
