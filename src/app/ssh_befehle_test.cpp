// The SSH commands through the dispatcher on the headless back end: the
// framework's refusal of bad arguments before any work, the answers to a
// session's questions, the tunnel list and closing a tunnel.
#include "app/ssh_befehle.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "testing/hilfen.hpp"

namespace kv::app {
namespace {

using testing::HeadlessAnwendung;
using Json = nlohmann::json;

// The answer as the page receives it, its keys in the order they were written.
std::string antwort_text(framework::Antwort a) { return (a.ok ? "ok " : "err ") + framework::json_text(std::move(a.wert)); }

// The expected text of an `other` error, such as err {"code":"other","message":"..."}. Json sorts
// its keys, which puts code before message; as the answers are compared as text, the page's key
// order is checked too.
std::string fehler_text(const std::string& nachricht) {
  return "err " + Json({{"code", "other"}, {"message", nachricht}}).dump();
}

// A refused argument arrives as a bare string, not as the object fehler_text builds. Only the
// start is compared, up to the colon, so the wording of the reason stays open.
bool verweigert(const framework::Antwort& a, const std::string& key, const std::string& befehl) {
  const Json w = HeadlessAnwendung::wert(a);
  return !a.ok && w.is_string() &&
         w.get<std::string>().starts_with("invalid args `" + key + "` for command `" + befehl + "`: ");
}

// Takes the base by value, so each case changes its own copy and the good arguments stay good.
Json mit(Json basis, const std::string& key, Json wert) {
  if (wert.is_discarded())
    basis.erase(key);
  else
    basis[key] = std::move(wert);
  return basis;
}
// Marks a key to be left out. The discarded state is not a value JSON text can hold, so it can't
// be confused with nullptr, which the cases also need as a real null.
const Json FEHLT = Json(Json::value_t::discarded);

// The headless application with the German texts.
class SshBefehle : public ::testing::Test {
 protected:
  // The expected messages are German. The body runs after the members are built, so this setting
  // comes after the application's start.
  SshBefehle() { sprache_einstellen("de"); }
  // Declared before the application that works in it: the folder exists first and is removed last.
  testing::TempOrdner o;
  HeadlessAnwendung a{o.pfad()};
  // The application's own state, not a copy, so a test can place sessions and questions there and
  // see what the commands did to them.
  ssh::SshZustand& z = *a.state->ssh;
};

TEST_F(SshBefehle, ConnectRefusesBadArgumentsBeforeAnyWork) {
  // Valid in each argument, so a refusal can only come from the one a case replaces.
  const Json gut = {{"id", "sitzung-1"}, {"host", "h"}, {"port", 22}, {"cols", 80}, {"rows", 24},
                    {"kanal", {{"channel", 1}}}};
  // The numbers sit just past a limit: 65536 is one more than 16 bits hold, 4294967296 one more
  // than 32 bits. Fractions and digits in a string are refused, not converted. For cols, a missing
  // key and a null are both errors, as it is required. The channel must be an object with a number
  // that isn't negative and no further key.
  struct Fall {
    std::string key;
    Json wert;
  } faelle[] = {
      {"port", 65536},        {"port", 1.5},          {"port", -1},     {"port", "22"},
      {"cols", FEHLT},        {"cols", nullptr},      {"cols", 4294967296LL}, {"rows", FEHLT},
      {"rows", -3},           {"kanal", 5},           {"kanal", FEHLT}, {"kanal", {{"channel", "1"}}},
      {"kanal", {{"channel", 1}, {"x", 2}}},          {"kanal", {{"channel", -1}}},
      {"id", FEHLT},          {"id", 7},              {"tresor", 5},    {"passwort", false},
      {"benutzer", Json::array()},                    {"bleibend", Json::object()},
  };
  for (const auto& f : faelle) {
    auto r = a.rufen("ssh_verbinden", mit(gut, f.key, f.wert));
    EXPECT_TRUE(verweigert(r, f.key, "ssh_verbinden")) << f.key << "=" << f.wert << ": " << HeadlessAnwendung::wert(r);
  }
  // Nothing registered, nothing saved.
  EXPECT_TRUE(z.sitzungen.empty());
  // Together with the line above this shows that the refusal came before the connect had left any
  // trace.
  EXPECT_TRUE(z.verbindungsdaten.empty());
}

TEST_F(SshBefehle, TerminalCommandsRefuseBadArguments) {
  // key is the argument the refusal has to name; the others in the case are valid or belong to no
  // check that comes earlier.
  struct Fall {
    const char* befehl;
    Json args;
    const char* key;
  } faelle[] = {
      {"ssh_eingabe", {{"id", "sitzung-1"}}, "daten"},
      {"ssh_eingabe", {{"id", "sitzung-1"}, {"daten", 5}}, "daten"},
      {"ssh_groesse", {{"id", "sitzung-1"}, {"cols", 80}}, "rows"},
      {"ssh_groesse", {{"id", "sitzung-1"}, {"cols", -1}, {"rows", 5}}, "cols"},
      {"ssh_groesse", {{"id", "sitzung-1"}, {"cols", 80}, {"rows", 4294967296LL}}, "rows"},
      {"ssh_trennen", Json::object(), "id"},
      {"ssh_antwort_hostschluessel", {{"id", "sitzung-1"}, {"annehmen", "true"}}, "annehmen"},
      {"ssh_antwort_hostschluessel", {{"id", "sitzung-1"}}, "annehmen"},
      {"ssh_antwort_abfrage", {{"id", "sitzung-1"}, {"antworten", {1}}}, "antworten"},
      {"ssh_antwort_abfrage", {{"id", "sitzung-1"}, {"antworten", "a"}}, "antworten"},
      {"ssh_tunnel_schliessen", {{"id", "sitzung-1"}, {"lokalPort", 70000}}, "lokalPort"},
      {"ssh_tunnel_liste", {{"id", 3}}, "id"},
      {"ssh_tunnel_oeffnen", {{"id", "sitzung-1"}, {"zielPort", 65536}}, "zielPort"},
      {"ssh_tunnel_oeffnen", {{"id", "sitzung-1"}, {"zielPort", -1}}, "zielPort"},
      {"ssh_tunnel_oeffnen", {{"id", "sitzung-1"}, {"zielPort", 80.5}}, "zielPort"},
      {"ssh_tunnel_oeffnen", {{"id", "sitzung-1"}}, "zielPort"},
      {"ssh_tunnel_oeffnen", {{"id", "sitzung-1"}, {"zielPort", 80}, {"lokalPort", 65536}}, "lokalPort"},
      {"ssh_tunnel_oeffnen", {{"zielPort", 80}}, "id"},
  };
  for (const auto& f : faelle) {
    auto r = a.rufen(f.befehl, f.args);
    EXPECT_TRUE(verweigert(r, f.key, f.befehl)) << f.befehl << " " << f.args << ": " << HeadlessAnwendung::wert(r);
  }
  // Disconnecting a session that is not open answers null.
  EXPECT_EQ(antwort_text(a.rufen("ssh_trennen", {{"id", "sitzung-1"}})), "ok null");
}

// A question waiting under the id on a thread of its own, and what it got.
struct Frage {
  // Fulfilled from inside stellen, once the question is registered.
  std::promise<void> gestellt;
  // Written by the thread and read only after join, which is what makes it usable without a lock.
  std::optional<ssh::RueckfrageAntwort> antwort;
  std::thread faden;
  // The thread keeps this, so a Frage must stay where it was built. It is started in the body,
  // when all members exist.
  Frage(ssh::SshZustand& z, const std::string& id) {
    faden = std::thread([&z, id, this] {
      // The limit of 60 seconds lets the thread end by itself if no answer ever comes, so a broken
      // command shows as a failed comparison and not as a hanging test.
      antwort = z.rueckfragen.stellen(id, [this] { gestellt.set_value(); }, std::chrono::seconds(60));
    });
    // Without this wait the command could run before the question is registered and be told that
    // it has expired.
    gestellt.get_future().wait();
  }
  // To be called exactly once for each Frage: a second join throws, and destroying a thread that
  // was not joined ends the program.
  std::optional<ssh::RueckfrageAntwort> abwarten() {
    faden.join();
    return antwort;
  }
};

TEST_F(SshBefehle, AnswersReachTheWaitingQuestionOnce) {
  const std::string abgelaufen = fehler_text("Die Rückfrage ist abgelaufen.");
  // Nothing has been asked yet, so both kinds of answer find no question under the id.
  EXPECT_EQ(antwort_text(a.rufen("ssh_antwort_hostschluessel", {{"id", "s-1"}, {"annehmen", true}})), abgelaufen);
  EXPECT_EQ(antwort_text(a.rufen("ssh_antwort_abfrage", {{"id", "s-1"}, {"antworten", {"x"}}})), abgelaufen);

  for (bool annehmen : {true, false}) {
    Frage f(z, "s-1");
    EXPECT_EQ(antwort_text(a.rufen("ssh_antwort_hostschluessel", {{"id", "s-1"}, {"annehmen", annehmen}})), "ok null");
    EXPECT_EQ(f.abwarten(), ssh::RueckfrageAntwort(annehmen));
    // The first answer used the question up; repeating it is treated like an answer that came too
    // late.
    EXPECT_EQ(antwort_text(a.rufen("ssh_antwort_hostschluessel", {{"id", "s-1"}, {"annehmen", annehmen}})), abgelaufen);
  }

  using Antworten = std::optional<std::vector<std::string>>;
  // Four answers that must stay distinct where they differ: a list with a blank entry, an empty
  // list, and null or a missing key, which both mean no list at all.
  struct Fall {
    Json args;
    Antworten erwartet;
  } faelle[] = {
      {{{"id", "s-1"}, {"antworten", {"eins", ""}}}, std::vector<std::string>{"eins", ""}},
      {{{"id", "s-1"}, {"antworten", Json::array()}}, std::vector<std::string>{}},
      {{{"id", "s-1"}, {"antworten", nullptr}}, std::nullopt},
      {{{"id", "s-1"}}, std::nullopt},
  };
  for (const auto& fall : faelle) {
    // A new question for each case, since an accepted answer ends it.
    Frage f(z, "s-1");
    // A refused call leaves the question waiting.
    EXPECT_TRUE(verweigert(a.rufen("ssh_antwort_abfrage", {{"id", "s-1"}, {"antworten", {true}}}), "antworten",
                           "ssh_antwort_abfrage"));
    EXPECT_EQ(antwort_text(a.rufen("ssh_antwort_abfrage", fall.args)), "ok null") << fall.args;
    // Had the refused call above counted as an answer, the thread would have returned something
    // else here.
    EXPECT_EQ(f.abwarten(), ssh::RueckfrageAntwort(fall.erwartet)) << fall.args;
    EXPECT_EQ(antwort_text(a.rufen("ssh_antwort_abfrage", fall.args)), abgelaufen);
  }
}

TEST_F(SshBefehle, TunnelListSortedAndClosingStopsTheListener) {
  const std::string nicht_offen = fehler_text("Die Verbindung ist nicht mehr offen.");
  // Without a session under the id both commands fail, unlike ssh_trennen, which answers null.
  EXPECT_EQ(antwort_text(a.rufen("ssh_tunnel_liste", {{"id", "s-1"}})), nicht_offen);
  EXPECT_EQ(antwort_text(a.rufen("ssh_tunnel_schliessen", {{"id", "s-1"}, {"lokalPort", 8080}})), nicht_offen);

  // A bare session without a connection is enough, because listing and closing work on its tunnel
  // map alone.
  auto sitzung = std::make_shared<ssh::SshSitzung>();
  z.sitzungen.emplace("s-1", sitzung);
  EXPECT_EQ(antwort_text(a.rufen("ssh_tunnel_liste", {{"id", "s-1"}})), "ok []");

  // Counts the cancellations by local port, so a call too many or one for the wrong tunnel would
  // show.
  std::map<std::uint16_t, int> abgebrochen;
  // Inserted as 8080, 3000, 9000 and expected back as 3000, 8080, 9000, so the order can't come
  // from the insertion.
  for (auto [lokal, ziel] : {std::pair<std::uint16_t, std::uint16_t>{8080, 80}, {3000, 3000}, {9000, 22}}) {
    ssh::LaufenderTunnel t;
    t.ziel_port = ziel;
    // The port is captured by value, as the loop variable is gone when the tunnel is closed; the
    // counter map outlives the call and is captured by reference.
    t.abbrechen = [&abgebrochen, lokal] { ++abgebrochen[lokal]; };
    sitzung->tunnel.emplace(lokal, std::move(t));
  }
  // Changed after the tunnel is in the map, so the list has to read the live counters. The quotes
  // in the error text check the escaping; the untouched tunnels show zeros and null.
  auto& zaehler = *sitzung->tunnel.at(8080).zaehler;
  zaehler.aufrufe = 5;
  zaehler.fehler = 1;
  zaehler.letzter_fehler = "Verbindung abgelehnt \"x\"";
  const std::string e3000 =
      R"({"lokalPort":3000,"zielPort":3000,"url":"http://localhost:3000/","aufrufe":0,"fehler":0,"letzterFehler":null})";
  const std::string e8080 =
      R"({"lokalPort":8080,"zielPort":80,"url":"http://localhost:8080/","aufrufe":5,"fehler":1,"letzterFehler":"Verbindung abgelehnt \"x\""})";
  const std::string e9000 =
      R"({"lokalPort":9000,"zielPort":22,"url":"http://localhost:9000/","aufrufe":0,"fehler":0,"letzterFehler":null})";
  EXPECT_EQ(antwort_text(a.rufen("ssh_tunnel_liste", {{"id", "s-1"}})), "ok [" + e3000 + "," + e8080 + "," + e9000 + "]");

  EXPECT_EQ(antwort_text(a.rufen("ssh_tunnel_schliessen", {{"id", "s-1"}, {"lokalPort", 8080}})), "ok null");
  // Only the closed tunnel was cancelled, and once.
  EXPECT_EQ(abgebrochen, (std::map<std::uint16_t, int>{{8080, 1}}));
  EXPECT_EQ(antwort_text(a.rufen("ssh_tunnel_liste", {{"id", "s-1"}})), "ok [" + e3000 + "," + e9000 + "]");
  // An unknown port (also the one just closed) changes nothing and answers null.
  for (int port : {8080, 1234, 0})
    EXPECT_EQ(antwort_text(a.rufen("ssh_tunnel_schliessen", {{"id", "s-1"}, {"lokalPort", port}})), "ok null");
  // Still a single cancellation: closing the same port again did not reach the old tunnel.
  EXPECT_EQ(abgebrochen, (std::map<std::uint16_t, int>{{8080, 1}}));
  EXPECT_EQ(antwort_text(a.rufen("ssh_tunnel_liste", {{"id", "s-1"}})), "ok [" + e3000 + "," + e9000 + "]");
}

TEST_F(SshBefehle, TheClipboardTakesAndGivesTheTextUnchanged) {
  // Both kinds of line break, the indent and the blank before the last break must come back as
  // they were, with no trimming or conversion.
  EXPECT_EQ(antwort_text(a.rufen("ssh_zwischenablage_schreiben", {{"text", "zeile 1\r\n  zwei \n"}})), "ok null");
  EXPECT_EQ(antwort_text(a.rufen("ssh_zwischenablage_lesen", Json::object())), "ok \"zeile 1\\r\\n  zwei \\n\"");
  // Writing an empty text replaces the earlier one; it is not ignored.
  EXPECT_EQ(antwort_text(a.rufen("ssh_zwischenablage_schreiben", {{"text", ""}})), "ok null");
  EXPECT_EQ(antwort_text(a.rufen("ssh_zwischenablage_lesen", Json::object())), "ok \"\"");
  EXPECT_TRUE(verweigert(a.rufen("ssh_zwischenablage_schreiben", {{"text", 5}}), "text", "ssh_zwischenablage_schreiben"));
}

}  // namespace
}  // namespace kv::app
