// The connect command against the fake service up to the session core (a
// stand-in that records what it was handed): the account's right to the SSH
// console, the order of the steps, the parameters from the arguments, a vault
// entry or the saved ones, and the container gateway's access.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "api/geraet.hpp"
#include "api/sitzung.hpp"
#include "app/app_state.hpp"
#include "app/ssh_befehle.hpp"
#include "basis/sprache.hpp"
#include "fake_dienst.hpp"
#include "framework/headless.hpp"
#include "ssh/verbinden.hpp"
#include "testing/hilfen.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"

namespace kvtest {
namespace {

using Json = nlohmann::json;
using kv::ApiFehler;
namespace ssh = kv::ssh;
namespace kdbx = kv::tresor::kdbx;

const char* const ZWEI_FAKTOR = "Für die SSH-Konsole muss die 2-Faktor-Anmeldung eingerichtet sein.";

// Counts messages instead of delivering them, so a test can show that the command leaves the
// channel to the session core.
struct Kanal : kv::framework::Seitenkanal {
  int gesendet = 0;
  bool senden(std::string) override {
    ++gesendet;
    return true;
  }
};

// What the session core was handed.
struct Uebergabe {
  std::shared_ptr<ssh::SshZustand> zustand;
  std::string id;
  ssh::SshVerbindungsdaten daten;
  std::optional<std::string> bleibend;
  kv::framework::KanalRef kanal;
  std::uint32_t cols = 0, rows = 0;
};

// The fake service with a signed-in session (one per test: the service
// address is read once per process), the SSH and vault state, and the
// connect command called as the page calls it.
struct Verbinden {
  kv::testing::TempOrdner ordner;
  kvfake::FakeDienst dienst{ordner.pfad() / "dienst"};
  kv::framework::HeadlessApp app{ordner.pfad() / "daten"};
  kv::app::AppState state;
  std::shared_ptr<Kanal> kanal = std::make_shared<Kanal>();
  std::vector<Uebergabe> uebergeben;
  std::expected<void, ApiFehler> kern_antwort;

  // The body is what the fake service answers when asked for anna's right to the console; a test
  // that leaves it out starts with the right granted.
  explicit Verbinden(std::optional<std::string> recht = R"({"erlaubt":true})") {
    // The expected messages in the tests are the German ones.
    kv::sprache_einstellen("de");
    dienst.nutzer_anlegen("anna", {.passwort = "pw", .ssh_recht = std::move(recht)});
    ::setenv("KORVANE_DIENST_BASIS", dienst.basis().c_str(), 1);
    ::setenv("KORVANE_DIENST_CA", dienst.zertifikate().ca.c_str(), 1);
    // Comes after the two setenv calls, which have to be in place before the session is built.
    auto s = kv::api::sitzung_bauen();
    // A constructor cannot use ASSERT macros, since they return from the function, so a failed
    // set-up throws and ends the test.
    if (!s) throw std::runtime_error(s.error());
    state.sitzung = *s;
    // Name and password are put in directly, without a sign-in call. No token is passed, yet
    // ContainerTargetsGetTheGatewayAccess finds one here after its connects.
    state.sitzung->daten = kv::api::SitzungsDaten{"anna", kv::Geheim("pw"), {}, {}, false};
    state.tresor = std::make_shared<kv::app::TresorHalter>();
    state.ssh = std::make_shared<ssh::SshZustand>();
  }
  void recht(std::optional<std::string> body) {
    dienst.nutzer_aendern("anna", [&](kvfake::Nutzer& n) { n.ssh_recht = std::move(body); });
  }

  // The command's answer: null, the command error object, or the framework's text.
  Json rufen(Json args) {
    kv::framework::Aufruf aufruf;
    aufruf.befehl = "ssh_verbinden";
    aufruf.nutzlast = std::move(args);
    aufruf.fenster = "main";
    // Channel number 4, the one verbinden_args sends, is the only one that resolves; another
    // number, such as 9 in the argument tests, yields null.
    aufruf.kanal_binden = [this](std::uint64_t n) -> kv::framework::KanalRef { return n == 4 ? kanal : nullptr; };
    kv::app::Befehlskontext k(app, state, aufruf);
    // The session core is a callable parameter, so the lambda can take its place and no SSH
    // connection is opened.
    auto r = kv::app::ssh_verbinden_mit(
        k, [this](const std::shared_ptr<ssh::SshZustand>& z, const std::string& id, ssh::SshVerbindungsdaten d,
                  std::optional<std::string> bleibend, kv::framework::KanalRef kanal, std::uint32_t cols,
                  std::uint32_t rows) {
          // Recorded before the answer is returned, so a connect that fails in the core still adds
          // an entry.
          uebergeben.push_back({z, id, std::move(d), std::move(bleibend), std::move(kanal), cols, rows});
          return kern_antwort;
        });
    if (r) return Json(kv::framework::json_wert(std::move(*r)));
    // An argument error turns into a plain string here, an ApiFehler into an object with code and
    // message; the tests tell the two apart by that.
    return Json(std::move(r.error()).als_json());
  }
  static Json fehler(const std::string& code, const std::string& nachricht) {
    return Json{{"code", code}, {"message", nachricht}};
  }
};

// A complete, valid set of arguments with the keys of `mehr` laid over it. Keys are replaced
// whole, not merged: a given "kanal" displaces the nested channel object, and a null value stays
// as null instead of removing the key.
Json verbinden_args(Json mehr) {
  Json a = {{"id", "sitzung-1"}, {"cols", 100}, {"rows", 30}, {"kanal", {{"channel", 4u}}}};
  for (auto& [k, v] : mehr.items()) a[k] = v;
  return a;
}

TEST(SshRecht, TheAccountAnswerDecides) {
  Verbinden v;
  const Json verboten = Verbinden::fehler("forbidden", "Keine Berechtigung für diese Aktion.");
  const Json zwei_faktor = Verbinden::fehler("other", ZWEI_FAKTOR);
  // Access needs a boolean true under the exact key "erlaubt". Failing that, a boolean true in
  // "zwei_faktor_noetig" gives the two-factor message, and the rest, including arrays, bare values
  // and the string "true", ends as forbidden.
  struct Fall {
    std::string body;
    std::optional<Json> fehler;  // none: allowed
  } faelle[] = {
      {R"({"erlaubt":true})", std::nullopt},
      {R"({"zwei_faktor_noetig":true,"erlaubt":true})", std::nullopt},
      {R"({"erlaubt":false,"zwei_faktor_noetig":true})", zwei_faktor},
      {R"({"zwei_faktor_noetig":true})", zwei_faktor},
      {R"({"erlaubt":"true"})", verboten},
      {R"({"erlaubt":1})", verboten},
      {R"({"erlaubt":null,"zwei_faktor_noetig":"true"})", verboten},
      {R"({"Erlaubt":true,"zwei_faktor_noetig":false})", verboten},
      {R"({"erlaubt":false})", verboten},
      {"{}", verboten},
      {"[]", verboten},
      {"[true]", verboten},
      {R"("true")", verboten},
      {"true", verboten},
      {"null", verboten},
  };
  for (const auto& f : faelle) {
    v.recht(f.body);
    // Emptied per case, so that the count of exactly one request below belongs to this body alone.
    v.dienst.mitschnitt_leeren();
    auto r = ssh::ssh_recht_pruefen(*v.state.sitzung);
    if (f.fehler) {
      // An unexpected success becomes null and fails the comparison, so error() is not read from a
      // result that has none.
      EXPECT_EQ(r ? Json(nullptr) : Json(kv::fehler_json(r.error())), *f.fehler) << f.body;
    } else {
      // The streamed message is evaluated only when the check fails, which is when error() exists.
      EXPECT_TRUE(r) << f.body << ": " << r.error().text;
    }
    // Also keeps the loop below from passing merely because no request matched the path.
    ASSERT_EQ(v.dienst.anzahl("/api/v2/user/konto/ssh"), 1u) << f.body;
    for (const auto& m : v.dienst.mitschnitt()) {
      if (m.pfad == "/api/v2/user/konto/ssh") {
        EXPECT_EQ(m.methode, "GET");
      }
    }
  }
  // The text follows the language set at the time of the check, so the same refusal now reads in
  // English.
  kv::sprache_einstellen("en");
  v.recht(R"({"erlaubt":false,"zwei_faktor_noetig":true})");
  EXPECT_EQ(ssh::ssh_recht_pruefen(*v.state.sitzung).error().text, "Two-factor sign-in must be set up for the SSH console.");
  kv::sprache_einstellen("de");

  // A failed request is passed on unchanged.
  v.dienst.stoerung("/api/v2/user/konto/ssh", {.status = 500, .koerper = "{}"});
  EXPECT_EQ(ssh::ssh_recht_pruefen(*v.state.sitzung).error(), ApiFehler::http(500));
  // With the session data gone, the answer is not_logged_in instead of an HTTP error.
  v.state.sitzung->daten.reset();
  EXPECT_EQ(ssh::ssh_recht_pruefen(*v.state.sitzung).error(), ApiFehler::not_logged_in());
}

TEST(SshVerbinden, TheRightIsCheckedBeforeAnythingElse) {
  Verbinden v(R"({"erlaubt":false})");
  const Json verboten = Verbinden::fehler("forbidden", "Keine Berechtigung für diese Aktion.");
  // The container id "ct:a b" has an error of its own, so getting "forbidden" for it too shows
  // that the right is looked at first.
  for (const Json& mehr : {Json{{"host", "srv"}}, Json{{"tresor", "kaputt"}}, Json{{"host", "ct:a b"}}})
    EXPECT_EQ(v.rufen(verbinden_args(mehr)), verboten) << mehr;
  EXPECT_TRUE(v.uebergeben.empty());
  // One request for each of the three refused connects.
  EXPECT_EQ(v.dienst.anzahl("/api/v2/user/konto/ssh"), 3u);
  // Asked afresh at every connect.
  v.recht(R"({"erlaubt":true})");
  EXPECT_EQ(v.rufen(verbinden_args({{"host", "srv"}})), Json(nullptr));
  EXPECT_EQ(v.dienst.anzahl("/api/v2/user/konto/ssh"), 4u);
}

TEST(SshVerbinden, DirectTargetsGoToTheSessionCoreAsGiven) {
  Verbinden v;
  EXPECT_EQ(v.rufen(verbinden_args({{"host", "srv.lan"},
                                    {"port", 2222},
                                    {"benutzer", "anna"},
                                    {"passwort", "pw 1"},
                                    {"schluesselDatei", "/k"},
                                    {"passphrase", ""},
                                    {"bleibend", "main"}})),
            Json(nullptr));
  ASSERT_EQ(v.uebergeben.size(), 1u);
  // A reference into the vector: the next rufen may reallocate it, so u is used only up to that
  // call.
  const Uebergabe& u = v.uebergeben[0];
  EXPECT_EQ(u.zustand, v.state.ssh);
  EXPECT_EQ(u.id, "sitzung-1");
  EXPECT_EQ(u.daten.host, "srv.lan");
  EXPECT_EQ(u.daten.port, 2222);
  EXPECT_EQ(u.daten.benutzer, "anna");
  // The fallback text makes a missing password a readable mismatch instead of a dereferenced empty
  // optional.
  EXPECT_EQ(u.daten.passwort.value_or(kv::Geheim("<fehlt>")).text(), "pw 1");
  EXPECT_EQ(u.daten.schluesselDatei, "/k");
  // The empty passphrase argument arrives as no passphrase at all, not as an empty one.
  EXPECT_FALSE(u.daten.passphrase || u.daten.schluessel || u.daten.gateway || u.daten.aus_tresor);
  EXPECT_EQ(u.bleibend, "main");
  EXPECT_EQ(u.kanal, v.kanal);
  EXPECT_EQ(u.cols, 100u);
  EXPECT_EQ(u.rows, 30u);
  EXPECT_EQ(v.kanal->gesendet, 0);  // the command itself sends nothing

  // Port: absent is 22, 0 goes on as 0; "CT:" is a direct target.
  EXPECT_EQ(v.rufen(verbinden_args({{"host", "CT:abc"}})), Json(nullptr));
  EXPECT_EQ(v.rufen(verbinden_args({{"host", "h"}, {"port", 0}, {"bleibend", nullptr}})), Json(nullptr));
  ASSERT_EQ(v.uebergeben.size(), 3u);
  EXPECT_EQ(v.uebergeben[1].daten.port, 22);
  // The "ct:" prefix is case-sensitive.
  EXPECT_FALSE(v.uebergeben[1].daten.gateway);
  EXPECT_EQ(v.uebergeben[2].daten.port, 0);
  // An explicit null counts the same as leaving the argument out.
  EXPECT_FALSE(v.uebergeben[2].bleibend);

  // The core's failure is the answer.
  v.kern_antwort = std::unexpected(ApiFehler::other("Verbindung zum Server unterbrochen."));
  EXPECT_EQ(v.rufen(verbinden_args({{"host", "h"}})), Verbinden::fehler("other", "Verbindung zum Server unterbrochen."));
}

TEST(SshVerbinden, ContainerTargetsGetTheGatewayAccess) {
  Verbinden v;
  EXPECT_EQ(v.rufen(verbinden_args({{"host", " ct:box1\t"}, {"port", 7}})), Json(nullptr));
  // Set between the two connects, so the first goes out without a device token and the second with
  // one.
  kv::api::geraete_token_setzen(*v.state.sitzung, kv::Geheim("geraet-1"));
  EXPECT_EQ(v.rufen(verbinden_args({{"host", "ct:box_2.x-y"}})), Json(nullptr));
  ASSERT_EQ(v.uebergeben.size(), 2u);
  const std::string url = "wss://" + v.dienst.basis().substr(8) + "/api/v2/user/ct/ssh";
  const std::string token = v.state.sitzung->daten->token.text();
  ASSERT_FALSE(token.empty());
  // The container name is the host with outer blanks and the prefix removed: " ct:box1\t" gives
  // "box1". The device part is empty without a device token, otherwise token, a dot and the
  // hardware id.
  struct Erwartet {
    std::string host, geraet, container;
  } erwartet[] = {{" ct:box1\t", "", "box1"}, {"ct:box_2.x-y", "geraet-1." + kv::api::hwid_berechnen(), "box_2.x-y"}};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& d = v.uebergeben[i].daten;
    EXPECT_EQ(d.host, erwartet[i].host);  // untrimmed
    ASSERT_TRUE(d.gateway);
    EXPECT_EQ(d.gateway->url, url);
    EXPECT_EQ(d.gateway->token.text(), token);
    EXPECT_EQ(d.gateway->geraet, erwartet[i].geraet);
    EXPECT_EQ(d.gateway->container, erwartet[i].container);
  }
  // The given port is handed on even for a container target.
  EXPECT_EQ(v.uebergeben[0].daten.port, 7);

  // A bad id ends the connect before the core.
  for (const char* host : {"ct:", "ct:a b", "ct:\u00e9t\u00e9", " ct:0123456789012345678901234567890123456789x "})
    EXPECT_EQ(v.rufen(verbinden_args({{"host", host}})), Verbinden::fehler("other", "Ungültige Container-Kennung.")) << host;
  // Still the two from above, so none of the four ids reached the core: an empty one, one with a
  // space, one outside ASCII, and one that has 41 characters once trimmed.
  EXPECT_EQ(v.uebergeben.size(), 2u);
}

TEST(SshVerbinden, VaultEntryAndTheSavedParametersOfTheId) {
  Verbinden v;
  std::string id;
  {
    kv::tresor::TresorOffen z;
    z.db = kdbx::new_database("Root", kdbx::test::at(1600000000));
    auto& e = kdbx::create_entry(z.db.root, kdbx::test::at(1600000000));
    // Host srv.lan and port 2200 in the checks below come from this address.
    kdbx::set_field(e, "URL", "ssh://root@srv.lan:2200", false);
    kdbx::set_field(e, "UserName", "root", false);
    kdbx::set_field(e, "Password", "tresor", true);
    id = kdbx::uuid_to_text(e.uuid);
    // The guard ends with the block, so the vault mutex is free again when the command runs.
    std::lock_guard lock(v.state.tresor->mutex);
    v.state.tresor->zustand = std::move(z);
  }
  // The entry's address and user, not the arguments'; a non-empty password argument wins.
  const Json ignoriert = {{"host", "anders"}, {"port", 1}, {"benutzer", "gast"}};
  Json a = verbinden_args(ignoriert);
  a["tresor"] = id;
  // A single blank counts as non-empty: it is not trimmed and replaces the entry's password
  // "tresor".
  a["passwort"] = " ";
  EXPECT_EQ(v.rufen(a), Json(nullptr));
  ASSERT_EQ(v.uebergeben.size(), 1u);
  EXPECT_EQ(v.uebergeben[0].daten.host, "srv.lan");
  EXPECT_EQ(v.uebergeben[0].daten.port, 2200);
  EXPECT_EQ(v.uebergeben[0].daten.benutzer, "root");
  EXPECT_EQ(v.uebergeben[0].daten.passwort->text(), " ");
  EXPECT_TRUE(v.uebergeben[0].daten.aus_tresor);

  // Saved parameters of a container: a bad id falls back to them with a fresh gateway.
  {
    // No password and no gateway are saved, so whatever of these the core receives was added by
    // the command.
    ssh::SshVerbindungsdaten gespeichert{.host = "ct:box2", .benutzer = "root", .port = 22};
    gespeichert.aus_tresor = true;
    std::lock_guard lock(v.state.ssh->verbindungsdaten_mutex);
    // The key has to be the id that verbinden_args sends, or the command would not find these
    // parameters.
    v.state.ssh->verbindungsdaten.emplace("sitzung-1", gespeichert);
  }
  a["tresor"] = "kaputt";
  EXPECT_EQ(v.rufen(a), Json(nullptr));
  ASSERT_EQ(v.uebergeben.size(), 2u);
  // The saved host wins over the argument "anders", while the password argument still applies, as
  // checked below.
  EXPECT_EQ(v.uebergeben[1].daten.host, "ct:box2");
  ASSERT_TRUE(v.uebergeben[1].daten.gateway);
  EXPECT_EQ(v.uebergeben[1].daten.gateway->container, "box2");
  EXPECT_EQ(v.uebergeben[1].daten.passwort->text(), " ");

  // A missing entry and a locked vault end the connect although parameters are saved.
  a["tresor"] = "0f0e0d0c-0b0a-4908-8706-050403020100";
  EXPECT_EQ(v.rufen(a), Verbinden::fehler("not_found", "Nicht gefunden: 0f0e0d0c-0b0a-4908-8706-050403020100"));
  v.state.tresor->sperren();
  // The id of the existing entry, so the failure comes from the lock and not from a missing entry.
  a["tresor"] = id;
  EXPECT_EQ(v.rufen(a), Verbinden::fehler("other", "Tresor ist gesperrt – bitte zuerst entsperren."));
  EXPECT_EQ(v.uebergeben.size(), 2u);
}

TEST(SshVerbinden, ArgumentErrorsComeBeforeTheRightCheck) {
  Verbinden v;
  // 65536 is one above the largest 16-bit port. "cols" may not be null, unlike "bleibend". Channel
  // 9 is well formed but not bound, and "4" is a string instead of an object.
  struct Fall {
    Json mehr;
    std::string key;
  } faelle[] = {
      {{{"port", 65536}}, "port"},
      {{{"port", 1.5}}, "port"},
      {{{"cols", nullptr}}, "cols"},
      {{{"kanal", {{"channel", 9u}}}}, "kanal"},
      {{{"kanal", "4"}}, "kanal"},
  };
  for (const auto& f : faelle) {
    const Json r = v.rufen(verbinden_args(f.mehr));
    // A string is the framework's own text; an error from the command itself would be an object.
    ASSERT_TRUE(r.is_string()) << r;
    // Only the start is compared, up to the key at fault; the detail after the colon is left open.
    EXPECT_TRUE(r.get<std::string>().starts_with("invalid args `" + f.key + "` for command `ssh_verbinden`: ")) << r;
  }
  // The account does have the right here, so zero requests show that the arguments are read before
  // the service is asked.
  EXPECT_EQ(v.dienst.anzahl("/api/v2/user/konto/ssh"), 0u);
  EXPECT_TRUE(v.uebergeben.empty());
  EXPECT_TRUE(v.state.ssh->verbindungsdaten.empty());
  EXPECT_EQ(v.kanal->gesendet, 0);
}

}  // namespace
}  // namespace kvtest
