/*
 * Pins down how a size is split into ranges, which part-state texts are accepted, and that a saved
 * state can be replaced and read back. The first two tests need no files; the last uses a
 * temporary folder.
 */
#include "downloads/teile.hpp"

#include <gtest/gtest.h>

#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::downloads {
namespace {

TEST(Teile, PartsAreLaidEndToEnd) {
  using B = std::vector<Teilbereich>;
  EXPECT_EQ(teil_bereiche(0), (B{{0, 0}}));
  EXPECT_EQ(teil_bereiche(1), (B{{0, 1}}));
  EXPECT_EQ(teil_bereiche(2), (B{{0, 1}, {1, 2}}));
  // 100 divided by three leaves 1 over, which goes to the first part: lengths 34, 33 and 33.
  EXPECT_EQ(teil_bereiche(100), (B{{0, 34}, {34, 67}, {67, 100}}));
  EXPECT_EQ(teil_bereiche(67108864), (B{{0, 22369622}, {22369622, 44739243}, {44739243, 67108864}}));
}

TEST(Teile, StateTextIsReadStrictly) {
  EXPECT_EQ(teile_text({100, {34, 0, 5}}), R"({"total":100,"done":[34,0,5]})");
  const std::optional<Teile> gut = Teile{100, {1, 2, 3}};
  struct Fall {
    const char* text;
    std::optional<Teile> erwartet;
  };
  // Key order, an unknown key, surrounding blanks and the plain array form are tolerated; a
  // missing or repeated key, a fraction or trailing text is not.
  const Fall faelle[] = {
      {R"({"total":100,"done":[1,2,3]})", gut},
      {R"( {"done":[1,2,3],"x":true,"total":100} )", gut},
      {R"([100,[1,2,3]])", gut},
      {R"({"total":100})", std::nullopt},
      {R"({"total":100,"total":100,"done":[1,2,3]})", std::nullopt},
      {R"({"total":100,"done":[1.5,2,3]})", std::nullopt},
      {R"({"total":-1,"done":[]})", std::nullopt},
      {R"({"total":100,"done":[1,2,3]}x)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& f : faelle) EXPECT_EQ(teile_parsen(f.text), f.erwartet) << f.text;
}

TEST(Teile, WritingReplacesLongerOldText) {
  kv::testing::TempOrdner ordner;
  auto pfad = ordner.pfad() / "a.part.teile";
  teile_schreiben(pfad, {123456789, {123, 456, 789}});
  // This text is shorter than the first, so leftover old bytes would make the strict reading fail.
  teile_schreiben(pfad, {9, {1, 2, 3}});
  EXPECT_EQ(teile_lesen(pfad), (Teile{9, {1, 2, 3}}));
  EXPECT_EQ(teile_lesen(ordner.pfad() / "fehlt"), std::nullopt);
}

}  // namespace
}  // namespace kv::downloads
