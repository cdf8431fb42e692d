/*
 * Pins down what the engine promises about its files, log and wake-up signal. The state file tests
 * write into a temporary folder and read back through the same load function, so that text format,
 * journal and the handling of damaged files are checked together. The log test borrows the engine
 * of a headless application, while the wake-up test needs only the signal itself.
 */
#include "sync/engine.hpp"

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::sync {
namespace {

namespace fs = std::filesystem;

// The folder must exist, since the iterator throws otherwise.
std::vector<fs::path> beiseite(const fs::path& ordner) {
  std::vector<fs::path> v;
  for (const auto& e : fs::directory_iterator(ordner))
    if (e.path().filename().string().find(".json.defekt-") != std::string::npos) v.push_back(e.path());
  return v;
}

TEST(SyncZustandsdatei, RoundTripWritesEveryKeyAndReadsMissingOptionalsAsDefaults) {
  kv::testing::TempOrdner o;
  StateMap m{{"a/b.txt", {5, 1000, 5, ServerZeit("Mon, 01 May"), false, 0}}, {"c \"q\".txt", {1, 2, 3, std::nullopt, true, 255}}};
  sync_state_save(o.pfad(), "p1", m);  // creates the folder "sync"
  EXPECT_EQ(sync_state_load(o.pfad(), "p1"), m);
  auto einzeln = state_map_text({{"x", {1, 2, 3, std::nullopt, false, 0}}});
  // The exact text fixes the order of the keys and shows that an absent time is written as null,
  // not left out.
  EXPECT_EQ(einzeln, R"({"x":{"size":1,"mtime":2,"remoteSize":3,"remoteMtime":null,"removed":false,"wieder":0}})");
  // Reading is looser than writing: blanks, another key order and an unknown key are accepted, and
  // the three absent keys take their defaults.
  auto r = state_map_lesen(R"( { "x" : {"remoteSize":3, "mtime":2, "size":1, "other":[1]} } )");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->at("x"), (FileState{1, 2, 3, std::nullopt, false, 0}));
  EXPECT_TRUE(sync_state_load(o.pfad(), "fehlt").empty());
}

// Server times come back as the exact text, and two are equal only when
// their texts are.
TEST(SyncZustandsdatei, ServerTimesKeepTheirExactText) {
  // The cases sit on the limits of the two digit numbers. 38 nines fill 19 digits in each; with
  // 39, the front part has 20 nines, more than 64 bits hold, so the whole text must be kept. "0",
  // "00" and the 45 zeros have equal number values and may differ only through the pattern.
  const std::string faelle[] = {"2026-01-01T00:00:00.000000000Z",
                                "2026-01-01T00:00:00.000000001Z",
                                "Mon, 01 May 2026 10:00:00 GMT",
                                "",
                                "0",
                                "00",
                                "1",
                                "18446744073709551615 99",
                                std::string(38, '9'),
                                std::string(39, '9'),
                                std::string(45, '0') + "x1",
                                "zeit \"ä\" 0\n7"};
  for (const auto& a : faelle) {
    EXPECT_EQ(ServerZeit(a).text(), a);
    // Every pair is compared in both directions, so two texts that shrink to the same numbers and
    // pattern would show up here.
    for (const auto& b : faelle) EXPECT_EQ(ServerZeit(a) == ServerZeit(b), a == b) << a << " / " << b;
  }
}

TEST(SyncZustandsdatei, AFileThatDoesNotReadIsRefusedWholeAndKeptBeside) {
  const char* faelle[] = {
      R"({"a":{"size":1,"mtime":2}})",                                   // remoteSize missing
      R"({"a":{"size":1,"mtime":2,"remoteSize":3,"wieder":256}})",       // out of range
      R"({"a":{"size":-1,"mtime":2,"remoteSize":3}})",                   // negative
      R"({"a":{"size":1.5,"mtime":2,"remoteSize":3}})",                  // fraction
      R"({"a":{"size":1,"size":1,"mtime":2,"remoteSize":3}})",           // duplicate key
      R"({"a":{"size":1,"mtime":2,"remoteSize":3}} x)",                  // trailing data
      R"({"a":{"size":1,"mtime":2,"remoteSize":3,"removed":"no"}})",     // wrong type
      R"({"a":{"size":1,"mtime":2,"remoteSize":3},"b":{"size":1}})",     // one bad record
      R"([])",
  };
  for (const char* text : faelle) {
    // A new folder for each case, so that the single file found beside belongs to this text.
    kv::testing::TempOrdner o;
    fs::create_directories(o.pfad() / "sync");
    std::ofstream(o.pfad() / "sync" / "p1.json") << text;
    EXPECT_FALSE(state_map_lesen(text)) << text;
    EXPECT_TRUE(sync_state_load(o.pfad(), "p1").empty()) << text;
    auto b = beiseite(o.pfad() / "sync");
    ASSERT_EQ(b.size(), 1u) << text;
    EXPECT_EQ(*datei::lesen(b[0]), text);
  }
}

// The journal beside the state file: its lines are folded in at load, in
// order; a last line cut off while written is left out; a full save takes
// everything in and removes it; a journal that does not read is kept beside.
TEST(SyncZustandsdatei, TheJournalIsFoldedInAtLoadAndGoesWithTheNextFullSave) {
  kv::testing::TempOrdner o;
  const FileState a1{1, 1, 1, ServerZeit("t"), false, 0}, a2{2, 2, 2, std::nullopt, false, 1}, b{3, 3, 3, std::nullopt, false, 0};
  sync_state_save(o.pfad(), "p1", {{"a", a1}, {"c", b}});
  // "c" is missing here on purpose: it must survive from the state file, while "a" must be
  // replaced by the journal's newer entry.
  StateMap jetzt{{"a", a2}, {"b", b}};
  sync_state_append(o.pfad(), "p1", jetzt, {"b"});
  sync_state_append(o.pfad(), "p1", jetzt, {"a"});
  const fs::path journal = *sync_journal_path(o.pfad(), "p1");
  EXPECT_EQ(journal, o.pfad() / "sync" / "p1.journal");
  const StateMap erwartet{{"a", a2}, {"b", b}, {"c", b}};
  EXPECT_EQ(sync_state_load(o.pfad(), "p1"), erwartet);
  // No line break follows, which is how a write broken off halfway looks; the lines before it must
  // still count.
  std::ofstream(journal, std::ios::app) << R"({"d":{"size":1,"mtime")";
  EXPECT_EQ(sync_state_load(o.pfad(), "p1"), erwartet) << "a cut-off last line is left out";

  sync_state_save(o.pfad(), "p1", erwartet);
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(sync_state_load(o.pfad(), "p1"), erwartet);

  // This line is complete but holds a fraction, so it is damage and not a cut-off end. The journal
  // is set aside, and the state file's entries stay in force.
  std::ofstream(journal) << R"({"d":{"size":1.5,"mtime":1,"remoteSize":1}})" << "\n";
  EXPECT_EQ(sync_state_load(o.pfad(), "p1"), erwartet);
  EXPECT_FALSE(fs::exists(journal));
  std::size_t beiseite = 0;
  for (const auto& e : fs::directory_iterator(o.pfad() / "sync"))
    beiseite += e.path().filename().string().starts_with("p1.journal.defekt-");
  EXPECT_EQ(beiseite, 1u);

  // Writes a journal again, so that the empty load below proves that both files are gone; a
  // journal left behind would bring "b" back.
  sync_state_append(o.pfad(), "p1", jetzt, {"b"});
  sync_state_remove(o.pfad(), "p1");
  EXPECT_TRUE(sync_state_load(o.pfad(), "p1").empty());
}

TEST(SyncZustandsdatei, IdsThatAreNoPlainNameNeverReachAFile) {
  kv::testing::TempOrdner o;
  for (const char* id : {"../x", "..", "a/b", ""}) {
    EXPECT_FALSE(sync_state_path(o.pfad(), id)) << id;
    // Saving reports nothing, so its refusal shows only in the folder: "../x" would have landed as
    // x.json beside "sync", and not even "sync" may be created.
    sync_state_save(o.pfad(), id, {{"a", {}}});
  }
  EXPECT_FALSE(fs::exists(o.pfad() / "x.json"));
  EXPECT_FALSE(fs::exists(o.pfad() / "sync"));
}

// A log of 51 lines keeps the newest 50, newest first, each with the time.
TEST(SyncEngineLog, KeepsTheNewestFiftyLinesNewestFirst) {
  kv::testing::TempOrdner o;
  kv::testing::HeadlessAnwendung a{o.pfad()};
  SyncEngine& e = *a.state->sync;
  for (int i = 1; i <= 51; ++i) sync_log(e, "z" + std::to_string(i));
  // Taken only after the loop, because sync_log locks the same mutex, which is not recursive.
  std::lock_guard l(e.protokoll_mutex);
  ASSERT_EQ(e.protokoll.size(), 50u);
  EXPECT_TRUE(std::regex_match(e.protokoll.front(), std::regex(R"(\d\d\.\d\d\. \d\d:\d\d z51)"))) << e.protokoll.front();
  // With 51 lines, z1 has fallen off the end and z2 is the oldest; the blank before it keeps a
  // line such as "z12" from matching.
  EXPECT_TRUE(e.protokoll.back().ends_with(" z2"));
}

TEST(SyncEngineWeckruf, AWakeGivenWhileNobodyWaitsEndsTheNextWaitAtOnce) {
  Weckruf w;
  w.wecken();
  w.wecken();
  // The long limit makes a lost signal plain: the test would hang instead of passing by a timeout.
  EXPECT_TRUE(w.warten(std::chrono::minutes(10)));
  EXPECT_FALSE(w.warten(std::chrono::milliseconds(1)));  // only one kept
}

}  // namespace
}  // namespace kv::sync
