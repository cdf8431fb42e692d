/*
 * Checks the cleaning, validation and JSON form of the sync configuration, mostly with tables of
 * inputs and expected results. The validation tests share a fixture that creates real folders,
 * because sync_config_normalise looks at the file system. The last test starts a headless
 * application on a prepared settings file to see what loading does with a broken value. Error
 * texts are compared in German, so a test that changes the language has to change it back.
 */
#include "sync/konfig.hpp"

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "sync/engine.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::sync {
namespace {

namespace fs = std::filesystem;

TEST(SyncKonfig, ExcludeNormaliseCleansSegmentsAndDropsEmptyWanderingAndRepeatedEntries) {
  // Eight entries leave four. The first two become equal after cleaning, "a/../b" and "./e" are
  // dropped for their dot segments, and the empty one vanishes. "x*y" and "f:." show segments
  // being rewritten as file names.
  EXPECT_EQ(exclude_normalise({" Bilder\\Urlaub\\ ", "Bilder/Urlaub", "a/../b", "", "x*y", "//c// /d/", "./e", "f:."}),
            (std::vector<std::string>{"Bilder/Urlaub", "x_y", "c/d", "f_"}));
}

TEST(SyncKonfig, FoldersOverlapByWholeComponentsCaseSensitive) {
  // The positive cases cover equality, nesting in both orders and extra slashes. The negative ones
  // are a shared text prefix, a difference in case only, and siblings.
  const std::tuple<const char*, const char*, bool> faelle[] = {
      {"/home/a", "/home/a", true},   {"/home/a", "/home/a/b", true}, {"/home/a/b", "/home/a", true},
      {"/home/a/", "/home/a", true},  {"/home//a", "/home/a/x", true}, {"/home/a", "/home/a2", false},
      {"/home/A", "/home/a", false},  {"/home/a/b", "/home/a/c", false}};
  for (auto [a, b, ja] : faelle) EXPECT_EQ(ordner_ueberlappen(a, b), ja) << a << " " << b;
}

TEST(SyncKonfig, PairIdsArePlainNamesOnly) {
  // 64 and 65 characters sit on either side of the length limit. The first id has the form
  // neue_pair_id produces.
  const std::pair<std::string, bool> faelle[] = {{"p18c2f3a4b500", true}, {"A_b-9", true}, {std::string(64, 'a'), true},
                                                 {std::string(65, 'a'), false}, {"", false}, {"..", false},
                                                 {"a/b", false}, {"a.json", false}, {"ä", false}};
  for (const auto& [id, ja] : faelle) EXPECT_EQ(pair_id_gueltig(id), ja) << id;
  // Both calls may fall within the same millisecond; then only the counter makes the ids differ.
  const auto a = neue_pair_id(), b = neue_pair_id();
  EXPECT_TRUE(std::regex_match(a, std::regex("p[0-9a-f]+"))) << a;
  EXPECT_NE(a, b);
}

// GoogleTest builds a new fixture for each test, so every test gets its own temporary folder and
// none sees another's directories.
struct NormaliseFixture : ::testing::Test {
  kv::testing::TempOrdner ordner;
  // Creates missing parents as well, so "a/b" gives a folder nested in "a".
  std::string dir(const std::string& name) {
    fs::create_directories(ordner.pfad() / name);
    return (ordner.pfad() / name).string();
  }
  // The default remote folder passes every remote rule, so a case about local folders fails only
  // for its local folder. The empty id makes validation issue one.
  SyncPair pair(std::string lokal, std::string fern = "/Persoenlich/x", std::string id = "") {
    SyncPair p;
    p.id = std::move(id);
    p.localDir = std::move(lokal);
    p.remoteDir = std::move(fern);
    return p;
  }
  // Switched off by default, so the pair rules can be tested without the sign-in playing a part.
  std::expected<SyncConfig, ApiFehler> normalise(std::vector<SyncPair> paare, bool an = false, bool angemeldet = true) {
    SyncConfig c;
    c.enabled = an;
    c.pairs = std::move(paare);
    return sync_config_normalise(c, [angemeldet] { return angemeldet; });
  }
};

TEST_F(NormaliseFixture, TheFirstBrokenRuleIsTheError) {
  // a2 shares a text prefix with a but is a sibling. Pairs in a and a2 therefore pass the local
  // check and reach the one for server folders.
  const auto a = dir("a"), a_b = dir("a/b"), a2 = dir("a2");
  std::ofstream(ordner.pfad() / "datei") << "x";
  const std::string datei = (ordner.pfad() / "datei").string();
  const std::string guard = "Aktion nur im persönlichen Bereich möglich.";
  const std::string trash = "Der Papierkorb kann kein Ziel sein.";
  // Two cases break two rules at once to pin the order: the trash is reported before a missing
  // local folder, and a local overlap before one on the server.
  const std::pair<std::vector<SyncPair>, std::string> faelle[] = {
      {{pair("relativ/a")}, "Lokaler Ordner nicht gefunden: relativ/a"},
      {{pair(a + "/fehlt")}, "Lokaler Ordner nicht gefunden: " + a + "/fehlt"},
      {{pair(datei)}, "Lokaler Ordner nicht gefunden: " + datei},
      {{pair(a), pair(a_b)}, "Ordner überschneiden sich: " + a + " und " + a_b},
      {{pair(a_b), pair(a + "/")}, "Ordner überschneiden sich: " + a_b + " und " + a + "/"},
      {{pair(a, "/Persoenlich//Fotos")}, guard},
      {{pair(a, "/Persoenlich/../x")}, guard},
      {{pair(a, "/persoenlich/x")}, guard},
      {{pair(a, "Persoenlich/x")}, guard},
      {{pair(a, "/Persoenlich/_Papierkorb")}, trash},
      {{pair(a, "/Persoenlich/_Papierkorb/alt//")}, trash},
      {{pair("relativ", "/Persoenlich/_Papierkorb")}, trash},
      // One server folder for two pairs, also up to ASCII case or nested.
      {{pair(a, "/Persoenlich/x"), pair(a2, "/Persoenlich/x/")}, "Serverordner überschneiden sich: /Persoenlich/x und /Persoenlich/x"},
      {{pair(a, "/Persoenlich/x"), pair(a2, "/Persoenlich/X")}, "Serverordner überschneiden sich: /Persoenlich/x und /Persoenlich/X"},
      {{pair(a, "/Persoenlich/x/Tief"), pair(a2, "/Persoenlich/X")}, "Serverordner überschneiden sich: /Persoenlich/x/Tief und /Persoenlich/X"},
      {{pair(a, "/Persoenlich"), pair(a2, "/Persoenlich/y")}, "Serverordner überschneiden sich: /Persoenlich und /Persoenlich/y"},
      {{pair(a, "/Persoenlich/x"), pair(a_b, "/Persoenlich/x")}, "Ordner überschneiden sich: " + a + " und " + a_b},
  };
  for (const auto& [paare, text] : faelle) {
    auto r = normalise(paare);
    // error() may not be called on a result that holds a value, so the test must stop here if a
    // case is accepted unexpectedly.
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().text, text);
  }
  // Near misses that must pass: "_Papierkorb2" and "x2" only begin like a forbidden or occupied
  // name.
  EXPECT_TRUE(normalise({pair(a), pair(a2, "/Persoenlich/_Papierkorb2")}));
  EXPECT_TRUE(normalise({pair(a, "/Persoenlich/x"), pair(a2, "/Persoenlich/x2")}));
  EXPECT_EQ(normalise({}, true).error().text, "Bitte zuerst einen Ordner hinzufügen.");
  EXPECT_TRUE(normalise({}, false));
  // The first 45 bytes are exactly the expected words; all of them are ASCII, so the cut can't
  // split a character.
  EXPECT_EQ(normalise({pair(a)}, true, false).error().text.substr(0, 45), "Die Synchronisation braucht eine gespeicherte");
  // The sign-in is asked only after every pair passed.
  EXPECT_EQ(normalise({pair("rel")}, true, false).error().text, "Lokaler Ordner nicht gefunden: rel");
  kv::sprache_einstellen("en");
  EXPECT_EQ(normalise({pair(a), pair(a)}).error().text, "Folders overlap: " + a + " and " + a);
  // The other comparisons expect German texts, so the language must be restored.
  kv::sprache_einstellen("de");
}

TEST_F(NormaliseFixture, IdsRemoteFoldersAndExclusionsAreCompleted) {
  // Five sibling folders keep the overlap rules out of the way, so only ids and remote folders
  // decide the result.
  const auto a = dir("a"), b = dir("b"), c = dir("c"), d = dir("d"), e = dir("e");
  for (const auto& [fern, erwartet] : {std::pair{"", "/Persoenlich"}, std::pair{"/", "/Persoenlich"},
                                       std::pair{"/Persoenlich/Fotos///", "/Persoenlich/Fotos"}}) {
    auto r = normalise({pair(a, fern)});
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->pairs[0].remoteDir, erwartet) << fern;
  }
  auto r = normalise({pair(a, "/Persoenlich/a", "keep_1"), pair(b, "/Persoenlich/b", "../x"),
                      pair(c, "/Persoenlich/c", "keep_1"), pair(d, "/Persoenlich/d", ""),
                      pair(e, "/Persoenlich/y", std::string(65, 'z'))});
  ASSERT_TRUE(r) << r.error().text;
  // Of two pairs with the same id, the earlier one keeps it.
  EXPECT_EQ(r->pairs[0].id, "keep_1");
  // A path-like id, a repeated id, an empty and an over-long one are re-issued.
  for (std::size_t i : {1u, 2u, 3u, 4u}) EXPECT_TRUE(std::regex_match(r->pairs[i].id, std::regex("p[0-9a-f]+"))) << i;
  std::set<std::string> ids;
  for (const auto& p : r->pairs) ids.insert(p.id);
  // Also shows that the four new ids differ from one another.
  EXPECT_EQ(ids.size(), 5u);
}

TEST(SyncKonfig, JsonReadsDefaultsAndRefusesWrongTypesWhole) {
  auto c = sync_config_aus_json(nlohmann::json::parse(R"({"enabled":true,"pairs":[{"localDir":"/a","remoteDir":"/Persoenlich"}]})"));
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->autostart);
  ASSERT_EQ(c->pairs.size(), 1u);
  EXPECT_TRUE(c->pairs[0].skipHidden);
  // The dump is compared as text, which pins the key order as well as the values. The id stays
  // empty, since reading issues none.
  EXPECT_EQ(sync_config_json(*c).dump(),
            R"({"enabled":true,"autostart":true,"pairs":[{"id":"","localDir":"/a","remoteDir":"/Persoenlich","mirrorDeletes":false,"skipHidden":true,"paused":false,"exclude":[]}]})");
  // In order: no localDir, no remoteDir, a number in the exclusion list, a number for a bool, and
  // an object for the list of pairs.
  for (const char* kaputt : {R"({"pairs":[{"remoteDir":"/Persoenlich"}]})", R"({"pairs":[{"localDir":"/a"}]})",
                             R"({"pairs":[{"localDir":"/a","remoteDir":"/P","exclude":[1]}]})", R"({"enabled":1})",
                             R"({"pairs":{}})"})
    EXPECT_FALSE(sync_config_aus_json(nlohmann::json::parse(kaputt))) << kaputt;
}

// A stored configuration that does not read is kept beside the settings at
// start, and the mirror starts switched off.
TEST(SyncKonfigLaden, AnUnreadableStoredConfigurationIsKeptBeside) {
  kv::testing::TempOrdner o;
  fs::create_directories(o.pfad() / "daten");
  const std::string text = R"({"sync":{"enabled":"ja","pairs":[]}})";
  // The file has to exist before the application is constructed, since the configuration is read
  // at its start.
  ASSERT_TRUE(kv::datei::atomar_schreiben(o.pfad() / "daten" / "settings.json", text));
  kv::testing::HeadlessAnwendung a{o.pfad() / "daten"};
  EXPECT_EQ(sync_config_snapshot(*a.state->sync), SyncConfig{});
  std::vector<std::string> kopien;
  for (const auto& d : fs::directory_iterator(o.pfad() / "daten"))
    if (d.path().filename().string().starts_with("settings.json.defekt-"))
      kopien.push_back(kv::datei::lesen(d.path()).value_or(""));
  // Comparing the whole vector demands exactly one copy, byte for byte equal to the stored text.
  EXPECT_EQ(kopien, std::vector<std::string>{text});
}


}  // namespace
}  // namespace kv::sync
