// The clipboard copy and the generator through the dispatcher, on the
// headless back end with an open vault in memory.
#include "app/tresor_befehle.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "testing/hilfen.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"
#include "util/datei.hpp"

namespace kv::app {
namespace {

using namespace std::chrono_literals;
using testing::HeadlessAnwendung;
using Json = nlohmann::json;

// Puts an open vault straight into the state instead of going through tresor_open: the sample
// database plus one entry with title, user name and password, but no address. The returned text id
// is what the commands expect as "id". Each call replaces the whole previous state and takes the
// vault's mutex, so the caller must not hold it.
std::string eintrag_oeffnen(HeadlessAnwendung& a) {
  tresor::TresorOffen z;
  z.db = tresor::kdbx::test::sample_database();
  auto& e = tresor::kdbx::create_entry(z.db.root, tresor::kdbx::test::at(1700000000));
  tresor::kdbx::set_field(e, "Title", "Bank", false);
  tresor::kdbx::set_field(e, "UserName", "anna", false);
  tresor::kdbx::set_field(e, "Password", "geheim 1", true);
  // The id has to be read here: `e` refers into z.db, and `z` is moved into the state below.
  const std::string id = tresor::kdbx::uuid_to_text(e.uuid);
  std::lock_guard lock(a.state->tresor->mutex);
  a.state->tresor->zustand = std::move(z);
  return id;
}

// Polls the clipboard up to 200 times with 20 ms between reads, so for about four seconds, and
// returns as soon as the text matches. That leaves ample room for the 300 ms clearing delay used
// below, and false means the text never appeared.
bool wird_zu(HeadlessAnwendung& a, const std::string& text) {
  for (int i = 0; i < 200; ++i) {
    if (a.app.zwischenablage() == text) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(TresorCopy, CopiesAFieldAndClearsItOnlyIfStillThere) {
  sprache_einstellen("en");
  testing::TempOrdner o;
  // Shortens the clearing delay to 300 ms, and does so before the application is built, so that
  // everything it starts already sees the short value.
  testing::Umgebung kurz("KORVANE_TRESOR_LEEREN_MS", "300");
  HeadlessAnwendung a(o.pfad());
  auto fehler = [&](Json args) { return HeadlessAnwendung::wert(a.rufen("tresor_copy", std::move(args))); };
  // The locked state is reported before the id is looked at: "x" would not be a valid id either.
  // This message and the one for an unknown field stay German under "en", while the one for a bad
  // id is translated.
  EXPECT_EQ(fehler({{"id", "x"}, {"field", "password"}}), Json({{"code", "other"}, {"message", "Tresor ist gesperrt."}}));
  const std::string id = eintrag_oeffnen(a);
  // The command's field names are lower case and compared exactly, so "Password" is refused
  // although the entry's own field is spelled that way.
  EXPECT_EQ(fehler({{"id", id}, {"field", "Password"}}), Json({{"code", "other"}, {"message", "Unbekanntes Feld."}}));
  EXPECT_EQ(fehler({{"id", "kaputt"}, {"field", "url"}}), Json({{"code", "other"}, {"message", "Invalid ID."}}));

  ASSERT_TRUE(a.rufen("tresor_copy", {{"id", id}, {"field", "password"}}).ok);
  EXPECT_EQ(a.app.zwischenablage(), "geheim 1");
  EXPECT_TRUE(wird_zu(a, ""));

  ASSERT_TRUE(a.rufen("tresor_copy", {{"id", id}, {"field", "username"}}).ok);
  EXPECT_EQ(a.app.zwischenablage(), "anna");
  ASSERT_TRUE(a.app.zwischenablage_text("vom Nutzer"));
  // Sleeps past the 300 ms deadline of the copied user name. A clearing that did not compare the
  // clipboard with its own text first would have emptied the user's text by now.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(a.app.zwischenablage(), "vom Nutzer");

  ASSERT_TRUE(a.rufen("tresor_copy", {{"id", id}, {"field", "url"}}).ok);  // no address: the empty text
  EXPECT_EQ(a.app.zwischenablage(), "");
}

// A clearing still waiting when the application ends ends with it: it would
// reach the clipboard through the application after that had gone.
TEST(TresorCopy, AClearingStillWaitingEndsWithTheApplication) {
  testing::TempOrdner o;
  // One hour in milliseconds, so the clearing cannot run out by itself while the test is running.
  testing::Umgebung lang("KORVANE_TRESOR_LEEREN_MS", "3600000");
  {
    HeadlessAnwendung a(o.pfad());
    ASSERT_TRUE(a.rufen("tresor_copy", {{"id", eintrag_oeffnen(a)}, {"field", "password"}}).ok);
  }
  // The runtime is global and outlives the application. Waiting 0 ms demands that the clearing was
  // already gone when the application's destructor returned, not merely some time later.
  EXPECT_TRUE(runtime::Laufzeit::global().warten_bis_leer(0ms)) << "a clearing outlived the application";
}

TEST(TresorBeruehren, MovesOnlyTheInstantAlsoWhileLocked) {
  testing::TempOrdner o;
  HeadlessAnwendung a(o.pfad());
  auto& h = *a.state->tresor;
  // One hour back, so that the fresh instant can be told apart from the old one by the one-minute
  // margin below. No vault was opened in this test, and the command must not open one either.
  h.letzte_aktivitaet = std::chrono::steady_clock::now() - std::chrono::hours(1);
  EXPECT_EQ(HeadlessAnwendung::wert(a.rufen("tresor_beruehren")), Json(nullptr));
  EXPECT_GT(h.letzte_aktivitaet, std::chrono::steady_clock::now() - std::chrono::minutes(1));
  EXPECT_FALSE(tresor::offen(h.zustand));
}

TEST(TresorGenerate, SetsLimitsAndArgumentErrors) {
  sprache_einstellen("de");
  testing::TempOrdner o;
  HeadlessAnwendung a(o.pfad());
  // The length is passed as JSON rather than as an int so that the same helper can also send
  // fractions, negative numbers and strings.
  auto rufen = [&](Json len, bool u, bool l, bool d, bool s) {
    return a.rufen("tresor_generate", {{"len", len}, {"upper", u}, {"lower", l}, {"digits", d}, {"symbols", s}});
  };
  const Json refused = {{"code", "other"}, {"message", "Länge 8–128 und mindestens ein Zeichensatz."}};
  // 7 and 129 are the nearest lengths outside the allowed range; the loop over 8 and 128 further
  // down shows that both ends belong to it.
  for (int len : {7, 129}) EXPECT_EQ(HeadlessAnwendung::wert(rufen(len, true, true, true, true)), refused);
  EXPECT_EQ(HeadlessAnwendung::wert(rufen(20, false, false, false, false)), refused);
  // A value of the wrong type fails while the arguments are read and answers a plain string,
  // whereas an integer out of range answers an object with code and message. So 7 gives the
  // object, but -1 gives the string, because the length is read as unsigned.
  for (Json len : {Json(12.5), Json(-1), Json("8")}) {
    auto r = rufen(len, true, true, true, true);
    ASSERT_FALSE(r.ok);
    const Json w = HeadlessAnwendung::wert(r);
    ASSERT_TRUE(w.is_string()) << w.dump();
    EXPECT_TRUE(w.get<std::string>().starts_with("invalid args `len`")) << w.dump();
  }
  // The switches have no default: leaving out "symbols" is an error that names the missing key.
  auto ohne = a.rufen("tresor_generate", {{"len", 8}, {"upper", true}, {"lower", true}, {"digits", true}});
  EXPECT_NE(HeadlessAnwendung::wert(ohne).dump().find("symbols"), std::string::npos);

  for (int len : {8, 128}) EXPECT_EQ(HeadlessAnwendung::wert(rufen(len, true, false, false, false)).get<std::string>().size(), len);
  // The digit set leaves out 0 and 1. Fifty passwords of eight characters give 400 draws, so a set
  // that did contain them would almost certainly show it.
  for (int i = 0; i < 50; ++i) {
    const std::string z = HeadlessAnwendung::wert(rufen(8, false, false, true, false));
    EXPECT_EQ(z.find_first_not_of("23456789"), std::string::npos) << z;
  }
  const std::string alle = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789!#$%&*+-=?@_.:;~";
  std::set<char> gesehen;
  // 300 passwords of eight characters are 2400 draws for 73 characters, enough that a character
  // the generator can produce is very unlikely to be absent at the end.
  for (int i = 0; i < 300; ++i) {
    const std::string p = HeadlessAnwendung::wert(rufen(8, true, true, true, true));
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p.find_first_not_of(alle), std::string::npos) << p;
    // Each chosen set must appear in every password, even at the shortest length. Purely random
    // draws would not manage that: with 8 digits among 73 characters, about 40 percent of such
    // passwords would contain no digit.
    for (std::string_view satz : {"ABCDEFGHJKLMNPQRSTUVWXYZ", "abcdefghijkmnopqrstuvwxyz", "23456789", "!#$%&*+-=?@_.:;~"})
      EXPECT_NE(p.find_first_of(satz), std::string::npos) << p;
    gesehen.insert(p.begin(), p.end());
  }
  EXPECT_EQ(gesehen.size(), alle.size());  // every character of the alphabet turns up
}

TEST(TresorErneutSpeichern, LockedReadOnlyAndAChosenFileWithItsBackupList) {
  sprache_einstellen("en");
  testing::TempOrdner o;
  HeadlessAnwendung a(o.pfad());
  auto& h = *a.state->tresor;
  h.ort = o.pfad() / "eigen.kdbx";
  // The backup list is answered while the vault is locked and the chosen file does not exist yet;
  // it is empty then, not an error.
  EXPECT_EQ(HeadlessAnwendung::wert(a.rufen("tresor_sicherungen")), Json::array());
  auto fehler = [&] { return HeadlessAnwendung::wert(a.rufen("tresor_erneut_speichern")); };
  EXPECT_EQ(fehler(), Json({{"code", "other"}, {"message", "Tresor ist gesperrt."}}));

  eintrag_oeffnen(a);
  std::get<tresor::TresorOffen>(h.zustand).nur_lesen = true;
  EXPECT_EQ(fehler(), Json({{"code", "other"}, {"message", "Opened offline – read only."}}));
  // The refused save must not have touched the disk, so the chosen file is still absent.
  EXPECT_FALSE(std::filesystem::exists(*h.ort));

  // Clearing the flag on the same open state turns the refused call into the first save, which
  // creates the file.
  std::get<tresor::TresorOffen>(h.zustand).nur_lesen = false;
  auto r = a.rufen("tresor_erneut_speichern");
  ASSERT_TRUE(r.ok) << HeadlessAnwendung::wert(r);
  const Json s = HeadlessAnwendung::wert(r);
  EXPECT_EQ(s["open"], true);
  EXPECT_EQ(s["ort"], "lokal");
  // Compared with the tree in memory instead of a fixed number, so the sample database may grow
  // without breaking this test.
  EXPECT_EQ(s["entries"], tresor::kdbx::count_entries(std::get<tresor::TresorOffen>(h.zustand).db.root));
  EXPECT_EQ(s["path"], h.ort->string());
  EXPECT_TRUE(std::filesystem::exists(*h.ort));
}

// Returns the raw bytes of ort.json so that tests can compare its exact layout; a file that cannot
// be opened gives an empty string.
std::string ort_datei_text(const std::filesystem::path& daten) {
  std::ifstream in(daten / "tresor" / "ort.json", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(TresorOrt, StartReadingTable) {
  // Only an object with a non-empty string under "lokal" selects a local file. An empty string,
  // another type, a document that is no object and text that is no JSON all fall back to the
  // server, and the application still starts.
  struct Fall {
    std::string inhalt;
    std::string ort;
  } faelle[] = {
      {R"({"lokal": "/mnt/x/mein.kdbx"})", "lokal"}, {R"({"lokal": ""})", "server"}, {R"({"lokal": 5})", "server"},
      {R"(["/mnt/x/mein.kdbx"])", "server"},        {"7", "server"},                 {"kein JSON", "server"},
      {"\"\"", "server"},
  };
  for (const auto& f : faelle) {
    testing::TempOrdner o;
    std::filesystem::create_directories(o.pfad() / "tresor");
    // Written before the application is built, because the location is read at its start. The
    // temporary stream closes at the end of the statement, so the content is on disk by then.
    std::ofstream(o.pfad() / "tresor" / "ort.json") << f.inhalt;
    HeadlessAnwendung a(o.pfad());
    auto erwartet = f.ort == "lokal" ? std::optional<std::filesystem::path>("/mnt/x/mein.kdbx") : std::nullopt;
    EXPECT_EQ(a.state->tresor->ort_holen(), erwartet) << f.inhalt;
  }
}

TEST(TresorOrt, ChecksThePathLocksAndWritesOrtJson) {
  sprache_einstellen("de");
  testing::TempOrdner o;
  HeadlessAnwendung a(o.pfad());
  auto& h = *a.state->tresor;
  const std::string ungueltig = "Bitte eine KeePass-Datei (.kdbx) mit vollständigem Pfad wählen.";
  const std::string ordner_fehlt = "Der Ordner der Datei ist nicht erreichbar – ist das Laufwerk eingehängt?";
  // A blank, an umlaut and a capital extension on purpose: the extension is matched without regard
  // to case, and the path is kept as written. The file itself does not exist; only its folder has
  // to.
  const std::string ziel = (o.pfad() / "Tresor Ä.KDBX").string();
  eintrag_oeffnen(a);
  // In order: a relative path, only blanks, another extension, a name that consists of nothing but
  // ".kdbx", and a folder that does not exist. Only the last one gets the message about the
  // unreachable folder.
  for (auto [pfad, text] : {std::pair<std::string, std::string>{"x.kdbx", ungueltig}, {"   ", ungueltig},
                            {(o.pfad() / "x.kdb").string(), ungueltig}, {(o.pfad() / ".kdbx").string(), ungueltig},
                            {(o.pfad() / "fehlt" / "x.kdbx").string(), ordner_fehlt}}) {
    EXPECT_EQ(HeadlessAnwendung::wert(a.rufen("tresor_ort", {{"pfad", pfad}})), Json({{"code", "other"}, {"message", text}}))
        << pfad;
  }
  EXPECT_TRUE(tresor::offen(h.zustand));  // refusals change nothing
  EXPECT_FALSE(std::filesystem::exists(o.pfad() / "tresor" / "ort.json"));

  auto r = a.rufen("tresor_ort", {{"pfad", "  " + ziel + " "}});
  ASSERT_TRUE(r.ok) << HeadlessAnwendung::wert(r);
  EXPECT_EQ(HeadlessAnwendung::wert(r)["ort"], "lokal");
  EXPECT_EQ(HeadlessAnwendung::wert(r)["open"], false);
  // The whole text is compared, including the indentation and the unescaped umlaut; it also shows
  // that the blanks around the path were trimmed before storing.
  EXPECT_EQ(ort_datei_text(o.pfad()), "{\n  \"lokal\": \"" + ziel + "\"\n}");
  EXPECT_EQ(std::filesystem::status(o.pfad() / "tresor" / "ort.json").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(h.ort_holen(), std::filesystem::path(ziel));

  // The same location again, and back to the personal area: each locks an open vault.
  eintrag_oeffnen(a);
  // Choosing the location already in use is no shortcut: it still goes through the full change and
  // locks.
  r = a.rufen("tresor_ort", {{"pfad", ziel}});
  ASSERT_TRUE(r.ok) << HeadlessAnwendung::wert(r);
  EXPECT_FALSE(tresor::offen(h.zustand));
  eintrag_oeffnen(a);
  // The file is replaced through a new one, never rewritten in place: a second name of the old file keeps its text.
  const std::string alt_text = ort_datei_text(o.pfad());
  std::filesystem::create_hard_link(o.pfad() / "tresor" / "ort.json", o.pfad() / "ort-alt.json");
  r = a.rufen("tresor_ort", {{"pfad", nullptr}});
  ASSERT_TRUE(r.ok) << HeadlessAnwendung::wert(r);
  EXPECT_EQ(HeadlessAnwendung::wert(r)["ort"], "server");
  EXPECT_FALSE(tresor::offen(h.zustand));
  // Going back does not delete the file but stores an empty string, which the next start reads as
  // the server, as the table test above shows.
  EXPECT_EQ(ort_datei_text(o.pfad()), "{\n  \"lokal\": \"\"\n}");
  EXPECT_EQ(kv::datei::lesen(o.pfad() / "ort-alt.json").value_or(""), alt_text);
  EXPECT_FALSE(h.ort_holen());
}

}  // namespace
}  // namespace kv::app
