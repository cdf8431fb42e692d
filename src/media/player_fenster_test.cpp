/*
 * Tests the fragment format, the reuse of the single player window and the two store checks. The
 * window test runs on a headless app that records windows and scripts, so both ways of passing a
 * file, by address and by script, can be compared with player_fragment.
 */
#include "media/player_fenster.hpp"

#include <gtest/gtest.h>

#include "framework/headless.hpp"
#include "testing/hilfen.hpp"

namespace kv::media {
namespace {

// Form encoding turns the space into "+" and the slash into %2F, while "Ä" becomes its two UTF-8
// bytes, %C3%84.
TEST(PlayerFenster, FragmentIsTheFormEncodedSortedCompactJson) {
  EXPECT_EQ(player_fragment("perso", "/Persoenlich/Filme", "Urlaub.mkv"),
            "#player=%7B%22bereich%22%3A%22perso%22%2C%22datei%22%3A%22Urlaub.mkv%22%2C%22ordner%22%3A%22%2FPersoenlich%2FFilme%22%7D");
  EXPECT_EQ(player_fragment("archiv", "/", "Ä b"),
            "#player=%7B%22bereich%22%3A%22archiv%22%2C%22datei%22%3A%22%C3%84+b%22%2C%22ordner%22%3A%22%2F%22%7D");
}

TEST(PlayerFenster, OneWindowPointedAtTheNextFileThroughItsFragment) {
  testing::TempOrdner ordner;
  framework::HeadlessApp app(ordner.pfad());
  ASSERT_TRUE(player_fenster_oeffnen(app, "perso", "/Persoenlich/Filme", "Urlaub.mkv"));
  ASSERT_TRUE(app.fenster("player"));
  EXPECT_EQ(app.fenster("player")->url, "index.html" + player_fragment("perso", "/Persoenlich/Filme", "Urlaub.mkv"));
  EXPECT_EQ(app.fenster("player")->titel, "Korvane Player");
  // The first file came with the window's address, so no script may have run yet.
  EXPECT_TRUE(app.skripte().empty());
  // Hidden on purpose: the later check of sichtbar then proves that the second call shows the
  // window again.
  app.fenster_verstecken("player");
  ASSERT_TRUE(player_fenster_oeffnen(app, "archiv", "/Filme", "b.webm"));
  ASSERT_EQ(app.skripte().size(), 1u);
  EXPECT_EQ(app.skripte()[0].second, "window.location.hash = \"" + player_fragment("archiv", "/Filme", "b.webm") + "\";");
  EXPECT_TRUE(app.fenster("player")->sichtbar);
  EXPECT_EQ(app.fenster_labels().size(), 1u);
  // The refused area must leave no trace, so the script count below is still one.
  EXPECT_EQ(player_fenster_oeffnen(app, "Perso", "/", "a").error().text, "Unbekannter Bereich.");
  EXPECT_EQ(app.skripte().size(), 1u);
}

TEST(PlayerFenster, StoreSelectionRules) {
  // The name has 58 + 2 = 60 characters but 62 bytes, so a limit counted in bytes would fail the
  // first case.
  const std::string id64(64, 'a'), name60 = std::string(58, 'x') + "äö";
  // The accepted rows sit on the limits, four ids, 64 bytes and 60 characters; the rejected ones
  // go just past a limit, leave something empty or use a forbidden character.
  const std::tuple<std::vector<std::string>, std::string, bool> faelle[] = {
      {{"VideoLAN.VLC", "mpv.net", "shinchiro.mpv", "a_b-c"}, name60, true},
      {{id64}, "", true},
      {{}, "VLC", false},
      {{"a", "b", "c", "d", "e"}, "VLC", false},
      {{""}, "VLC", false},
      {{id64 + "a"}, "VLC", false},
      {{"a b"}, "VLC", false},
      {{"a/b"}, "VLC", false},
      {{"a"}, name60 + "y", false},
  };
  for (const auto& [ids, name, ok] : faelle) EXPECT_EQ(store_auswahl_gueltig(ids, name), ok) << name << " " << ids.size();
}

// Besides a plain false, this covers a text, an array, a missing key and a failed request.
TEST(PlayerFenster, StoreReleaseOnlyForABooleanTrue) {
  using J = nlohmann::ordered_json;
  EXPECT_TRUE(store_freigabe_lesen(J::parse(R"({"erlaubt":true})")));
  EXPECT_FALSE(store_freigabe_lesen(J::parse(R"({"erlaubt":false})")));
  EXPECT_FALSE(store_freigabe_lesen(J::parse(R"({"erlaubt":"ja"})")));
  EXPECT_FALSE(store_freigabe_lesen(J::parse(R"([true])")));
  EXPECT_FALSE(store_freigabe_lesen(J::parse(R"({})")));
  EXPECT_FALSE(store_freigabe_lesen(std::unexpected(ApiFehler::network("offline"))));
}

}  // namespace
}  // namespace kv::media
