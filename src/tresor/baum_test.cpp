/*
 * Tests the tree listing on vaults built in memory and placed straight into a TresorHalter, with
 * no file or server. Expected ids are taken as text before the vault is moved into the holder. The
 * cases run from a locked vault over the choice of the trash to one large tree that checks order,
 * depth and the content of entries together.
 */
#include "tresor/baum.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include "basis/sprache.hpp"
#include "testing/hilfen.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"

namespace kv::tresor {
namespace {

using kdbx::test::at;
using Json = nlohmann::ordered_json;

// Without a title the field is not created at all, which differs from an empty title. The
// modification time is set last so that the given value stands. Callers that go on adding to the
// same group take the id at once and do not keep the reference.
kdbx::Entry& baum_eintrag(kdbx::Group& g, std::optional<std::string_view> titel, kdbx::Time geaendert) {
  auto& e = kdbx::create_entry(g, at(1600000000));
  if (titel) kdbx::set_field(e, "Title", *titel, false);
  e.times.last_modification = geaendert;
  return e;
}

std::string uuid_text(const kdbx::Uuid& u) { return kdbx::uuid_to_text(u); }

TEST(TresorBaum, LockedAndOnlyTheRoot) {
  TresorHalter h;
  // The text is the same in both languages.
  for (const char* sprache : {"de", "en"}) {
    sprache_einstellen(sprache);
    auto r = tresor_baum(h);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Tresor ist gesperrt.");
  }
  TresorOffen z;
  z.db = kdbx::new_database("Wurzel", at(1600000000));
  const std::string wurzel = uuid_text(z.db.root.uuid);
  h.zustand = std::move(z);
  auto r = tresor_baum(h);
  ASSERT_TRUE(r);
  // Comparing the dumped text also checks the order of the keys and that no further key is
  // present.
  EXPECT_EQ(r->dump(), Json({{"groups", Json::array({Json({{"id", wurzel}, {"name", "Wurzel"}, {"parent", nullptr},
                                                           {"depth", 0}})})},
                             {"entries", Json::array()},
                             {"papierkorb", nullptr}})
                           .dump());
}

// The trash the page shows is the one whose entries a delete removes for
// good: the first root child named "Papierkorb" in any ASCII case.
TEST(TresorBaum, TheTrashIsMarkedByTheRuleOfTheDelete) {
  struct Fall {
    const char* was;
    std::vector<std::string> kinder;  // of the root; "a/b": b inside a
    std::optional<std::size_t> korb;  // index among the root's children
  } faelle[] = {
      {"lower case", {"papierkorb"}, 0},
      {"upper case after another group", {"Andere", "PAPIERKORB"}, 1},
      {"the first of two", {"Papierkorb", "papierkorb"}, 0},
      {"only deeper down", {"Andere/Papierkorb"}, std::nullopt},
      {"a longer name", {"Papierkorb alt"}, std::nullopt},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.was);
    TresorOffen z;
    z.db = kdbx::new_database("Wurzel", at(1600000000));
    for (const auto& k : f.kinder) {
      // "Andere/Papierkorb" splits at 6 into "Andere" and "Papierkorb". Without a slash, substr(0,
      // npos) yields the whole name.
      const auto schnitt = k.find('/');
      auto& g = kdbx::create_group(z.db.root, k.substr(0, schnitt), at(1600000000));
      if (schnitt != std::string::npos) kdbx::create_group(g, k.substr(schnitt + 1), at(1600000000));
    }
    // Worked out before z is moved away. It compares ids, not names, so the case with two trash
    // groups shows which one was chosen.
    const Json erwartet = f.korb ? Json(uuid_text(z.db.root.groups[*f.korb].uuid)) : Json(nullptr);
    TresorHalter h;
    h.zustand = std::move(z);
    auto r = tresor_baum(h);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["papierkorb"], erwartet);
  }
}

TEST(TresorBaum, GroupsInWalkOrderAndEntriesByLowerCasedTitle) {
  // Times are shown as stored, in UTC, whatever the computer's zone.
  kv::testing::Umgebung zone("TZ", "Europe/Zurich");
  ::tzset();
  TresorOffen z;
  z.db = kdbx::new_database("Root", at(1600000000));
  auto& root = z.db.root;
  // Stored in this order; listed Alpha, alpha, beta, Papierkorb, zebra, Ärger.
  for (const char* name : {"beta", "Ärger", "Alpha", "zebra", "alpha", "Papierkorb"})
    kdbx::create_group(root, name, at(1600000000));
  // Index 5 is "Papierkorb" in stored order. The reference is taken only after all root groups
  // exist, since adding another could move them.
  auto& korb = root.groups[5];
  // Stored index 2 is "Alpha", so "innen" gets depth 2 and "ganz innen" depth 3.
  auto& innen = kdbx::create_group(root.groups[2], "innen", at(1600000000));
  kdbx::create_group(innen, "ganz innen", at(1600000000));

  auto& post = baum_eintrag(innen, "Post", at(1709622489));  // 05.03.2024 07:08:09 UTC
  kdbx::set_field(post, "UserName", "anna", false);
  kdbx::set_field(post, "URL", "https://post.example", false);
  kdbx::set_field(post, "Password", "geheim", true);
  kdbx::set_field(post, "Notes", "nie zeigen", false);
  // Leaves an older state in the history, which must not show up as an entry of its own: "Post" is
  // expected once below.
  kdbx::copy_to_history(post, z.db.meta);
  const std::string post_id = uuid_text(post.uuid), innen_id = uuid_text(innen.uuid), korb_id = uuid_text(korb.uuid);
  // A time far before 1970 is still a real time and must be printed; only the zero time of the
  // next entry becomes null.
  const std::string weg = uuid_text(baum_eintrag(korb, "weg", at(-62135596800)).uuid);  // 01.01.0001 00:00
  const std::string ohne_titel = uuid_text(baum_eintrag(root, std::nullopt, kdbx::Time{}).uuid);
  const std::string i_punkt = uuid_text(baum_eintrag(root, "İa", at(1600000000)).uuid);  // lower case: i, U+0307, a
  const std::string ib = uuid_text(baum_eintrag(root, "ib", at(1600000000)).uuid);
  const std::string b_gross = uuid_text(baum_eintrag(root, "B", at(1600000000)).uuid);
  const std::string a_klein = uuid_text(baum_eintrag(root, "a", at(1600000000)).uuid);

  TresorHalter h;
  h.zustand = std::move(z);
  // The vault now lives in the holder, so later comparisons read it from there and no longer
  // through the references taken before the move.
  const auto& db = std::get<TresorOffen>(h.zustand).db;
  auto r = tresor_baum(h);
  ASSERT_TRUE(r);

  std::vector<std::string> namen, eltern;
  std::vector<int> tiefen;
  for (const auto& g : (*r)["groups"]) {
    namen.push_back(g["name"]);
    tiefen.push_back(g["depth"]);
    // The root's null parent is noted as an empty string to keep the lists aligned by index.
    eltern.push_back(g["parent"].is_null() ? "" : g["parent"].get<std::string>());
  }
  // "Alpha" and "alpha" have the same key and keep their stored order. The children of "Alpha"
  // follow it directly, before its sibling "alpha".
  EXPECT_EQ(namen, (std::vector<std::string>{"Root", "Alpha", "innen", "ganz innen", "alpha", "beta", "Papierkorb",
                                             "zebra", "Ärger"}));
  EXPECT_EQ(tiefen, (std::vector<int>{0, 1, 2, 3, 1, 1, 1, 1, 1}));
  EXPECT_EQ(eltern[1], uuid_text(db.root.uuid));
  EXPECT_EQ(eltern[2], (*r)["groups"][1]["id"]);
  EXPECT_EQ(eltern[3], (*r)["groups"][2]["id"]);
  EXPECT_EQ((*r)["groups"][1]["id"], uuid_text(db.root.groups[2].uuid));  // the first "Alpha" stored, not "alpha"

  std::vector<std::string> titel;
  for (const auto& e : (*r)["entries"]) titel.push_back(e["title"]);
  // A missing title sorts as empty and comes first. "ib" precedes "İa" because after the common i
  // the byte of b (62) is smaller than the first byte of U+0307 (CC).
  EXPECT_EQ(titel, (std::vector<std::string>{"", "a", "B", "ib", "İa", "Post", "weg"}));
  const auto& eintraege = (*r)["entries"];
  // The entry without any field still has all keys: missing texts are empty, the zero time is
  // null.
  EXPECT_EQ(eintraege[0].dump(), Json({{"id", ohne_titel}, {"group", uuid_text(db.root.uuid)}, {"title", ""},
                                       {"username", ""}, {"url", ""}, {"modified", nullptr}})
                                     .dump());
  // The exact text also proves that password and notes are left out. The seconds of 07:08:09 are
  // cut off, and the Zurich zone set above does not shift the hour.
  EXPECT_EQ(eintraege[5].dump(), Json({{"id", post_id}, {"group", innen_id}, {"title", "Post"},
                                       {"username", "anna"}, {"url", "https://post.example"},
                                       {"modified", "05.03.2024 07:08"}})
                                     .dump());
  EXPECT_EQ(eintraege[6]["group"], korb_id);
  EXPECT_EQ(eintraege[6]["modified"], "01.01.0001 00:00");
  EXPECT_EQ(eintraege[6]["id"], weg);
  EXPECT_EQ(eintraege[1]["id"], a_klein);
  EXPECT_EQ(eintraege[2]["id"], b_gross);
  EXPECT_EQ(eintraege[3]["id"], ib);
  EXPECT_EQ(eintraege[4]["id"], i_punkt);
  // 32 hex digits and four hyphens.
  EXPECT_EQ(eintraege[0]["id"].get<std::string>().size(), 36u);
  // The trash keeps its id whatever its position: stored sixth among the root's children, listed
  // fourth after the groups nested in "Alpha" are set aside.
  EXPECT_EQ((*r)["papierkorb"], korb_id);
}

}  // namespace
}  // namespace kv::tresor
