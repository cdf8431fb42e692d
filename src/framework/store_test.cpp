/*
 * Checks the store against real files in a temporary folder. Tests that need control over the
 * moment of saving open the store with a delay of an hour, so that in practice only explicit saves
 * and the destructor write. The end of an inner block is then what flushes pending changes, and
 * the file is read back directly or through a second store.
 */
#include "framework/store.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::framework {
namespace {

TEST(KvStore, SavesOnItsOwnShortlyAfterAChange) {
  testing::TempOrdner ordner;
  auto pfad = ordner.pfad() / "settings.json";
  auto store = *KvStore::oeffnen(pfad);
  store->set("sync", {{"enabled", true}});
  // Not synchronous: the save comes after the delay (waited for, not timed).
  for (int i = 0; i < 500 && !std::filesystem::exists(pfad); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop gives up after 500 waits of 10 ms, at least five seconds, so a save that never comes
  // fails here.
  ASSERT_TRUE(std::filesystem::exists(pfad));
  EXPECT_EQ(nlohmann::json::parse(*datei::lesen(pfad))["sync"]["enabled"], true);
}

TEST(KvStore, KeysSurviveReopeningAndPendingChangesAreFlushed) {
  testing::TempOrdner ordner;
  auto pfad = ordner.pfad() / "settings.json";
  {
    auto store = *KvStore::oeffnen(pfad, std::chrono::hours(1));
    store->set("a", 1);
    store->set("b", "zwei");
    EXPECT_TRUE(store->loeschen("a"));
    EXPECT_FALSE(store->loeschen("a"));
  }
  auto store = *KvStore::oeffnen(pfad);
  EXPECT_EQ(store->keys(), std::vector<std::string>{"b"});
  EXPECT_EQ(store->get("b"), nlohmann::json("zwei"));
  EXPECT_FALSE(store->has("a"));
}

// A record stored with its own member order keeps it in the file, also when
// another key is saved after the store was opened again; set otherwise, the
// key is written in the plain form.
TEST(KvStore, AnOrderedRecordKeepsItsMemberOrderInTheFile) {
  testing::TempOrdner ordner;
  auto pfad = ordner.pfad() / "settings.json";
  const nlohmann::ordered_json geordnet = {{"zeta", 1}, {"alpha", {{"y", true}, {"b", false}}}};
  const std::string text = geordnet.dump();
  // Parsed as ordered_json to show the file's own order; plain json would sort the members and
  // hide a difference.
  auto kompakt = [&] { return nlohmann::ordered_json::parse(*datei::lesen(pfad))["sync"].dump(); };
  {
    auto store = *KvStore::oeffnen(pfad, std::chrono::hours(1));
    ASSERT_TRUE(store->setzen_und_speichern_geordnet("sync", geordnet));
    EXPECT_EQ(kompakt(), text);
    EXPECT_EQ(store->get("sync"), nlohmann::json::parse(text));
  }
  {
    auto store = *KvStore::oeffnen(pfad, std::chrono::hours(1));
    // Saving another key rewrites the whole file, so "sync" keeps its order only if opening picked
    // it up.
    ASSERT_TRUE(store->setzen_und_speichern("anders", 2));
    EXPECT_EQ(kompakt(), text);
    // Still pending after this call; the end of the block writes it.
    store->set("sync", nlohmann::json::parse(text));
  }
  EXPECT_EQ(kompakt(), R"({"alpha":{"b":false,"y":true},"zeta":1})");
}

TEST(KvStore, UnreadableContentIsKeptBesideNotOverwritten) {
  // Broken JSON, valid JSON that is not an object, and an empty file.
  for (const char* inhalt : {"{kaputt", "[1,2]", ""}) {
    testing::TempOrdner ordner;
    auto pfad = ordner.pfad() / "settings.json";
    ASSERT_TRUE(datei::atomar_schreiben(pfad, inhalt));
    auto store = KvStore::oeffnen(pfad);
    ASSERT_TRUE(store);
    EXPECT_EQ((*store)->laenge(), 0u);
    // Writes a new settings.json, so the search below shows that the old content outlives a save.
    ASSERT_TRUE((*store)->speichern());
    int beiseite = 0;
    for (const auto& e : std::filesystem::directory_iterator(ordner.pfad()))
      if (e.path().filename().string().starts_with("settings.json.defekt-")) {
        ++beiseite;
        EXPECT_EQ(*datei::lesen(e.path()), inhalt);
      }
    EXPECT_EQ(beiseite, 1) << inhalt;
  }
}

TEST(KvStore, AFileThatCannotBeReadFailsTheOpen) {
  testing::TempOrdner ordner;
  // A folder of that name exists but can't be read as a file, which leads to the error instead of
  // an empty store.
  std::filesystem::create_directories(ordner.pfad() / "settings.json");
  EXPECT_FALSE(KvStore::oeffnen(ordner.pfad() / "settings.json"));
}

}  // namespace
}  // namespace kv::framework
