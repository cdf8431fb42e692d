/*
 * Fills fresh stores beyond their limits and checks what remains: pictures, descriptions and
 * groups each follow their own limit.
 */
#include "bildschirmfoto/ablage.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"

namespace kv::bildschirmfoto {
namespace {

// The first byte tells the shots apart, so a lookup that returned the wrong picture would fail.
std::vector<std::uint8_t> bytes(int n) { return {static_cast<std::uint8_t>(n), 0xAB}; }

TEST(FotoAblage, ThirteenShotsPushTheFirstOutWhileItsInformationStays) {
  FotoAblage a;
  std::vector<std::string> ids;
  for (int i = 0; i < 13; ++i) {
    ids.push_back(a.ablegen(bytes(i)));
    a.info_setzen(ids.back(), {1920, 1080, {{"Fenster", 1, 2, 40, 30}}, 1});
  }
  for (const auto& id : ids) {
    ASSERT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  }
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 13u);
  // The language is set before each lookup because the expected text follows it; German is set
  // again afterwards.
  sprache_einstellen("de");
  EXPECT_EQ(a.holen(ids[0]).error(), ApiFehler::other("Bildschirmfoto nicht mehr vorhanden."));
  sprache_einstellen("en");
  EXPECT_EQ(a.holen(ids[0]).error(), ApiFehler::other("Screenshot no longer available."));
  sprache_einstellen("de");
  for (int i = 1; i < 13; ++i) EXPECT_EQ(a.holen(ids[i]), bytes(i)) << i;
  auto info = a.info(ids[0]);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->breite, 1920u);
  EXPECT_EQ(info->fenster.at(0).titel, "Fenster");
  EXPECT_FALSE(a.info("0123456789abcdef"));
}

TEST(FotoAblage, ThreeMonitorsFiveCapturesKeepTheTwelveNewestPicturesAndTheTwoNewestGroups) {
  FotoAblage a;
  std::vector<Aufnahmegruppe> gruppen;
  for (int aufnahme = 1; aufnahme <= 5; ++aufnahme) {
    Aufnahmegruppe g;
    // Five captures of three monitors make 15 pictures; 12 stay, so exactly the three of the first
    // capture go.
    for (int monitor = 0; monitor < 3; ++monitor) g.push_back({a.ablegen(bytes(aufnahme * 10 + monitor)), monitor * 1920, 0});
    a.gruppe_anhaengen(g);
    gruppen.push_back(g);
  }
  for (int aufnahme = 1; aufnahme <= 5; ++aufnahme)
    for (int monitor = 0; monitor < 3; ++monitor)
      EXPECT_EQ(a.holen(gruppen[aufnahme - 1][monitor].id).has_value(), aufnahme >= 2) << aufnahme << "/" << monitor;
  for (int aufnahme = 1; aufnahme <= 5; ++aufnahme) {
    // Asks with the middle monitor's id, as any member must find the whole group.
    auto g = a.gruppe_mit(gruppen[aufnahme - 1][1].id);
    // Captures 2 and 3 still have their pictures but no longer a group, since only the groups of 4
    // and 5 are kept.
    if (aufnahme >= 4) {
      ASSERT_TRUE(g) << aufnahme;
      EXPECT_EQ(*g, gruppen[aufnahme - 1]);
    } else {
      EXPECT_FALSE(g) << aufnahme;
    }
  }
}

}  // namespace
}  // namespace kv::bildschirmfoto
