/*
 * Checks the pure rules of the rclone calls with tables of inputs and expected results: connection
 * names, paths, error lines, the encryption header, the read-back of a new password, and the
 * environment that describes the service's remote. No test here starts rclone or asks a keyring,
 * because the functions under test take all they need as arguments. The expected messages are the
 * German ones.
 */
#include "cloud/rclone.hpp"

#include <gtest/gtest.h>

#include "cloud/korvane_remote.hpp"

namespace kv::cloud {
namespace {

// An empty expected value stands for a refusal. The 40 and 41 character names sit on both sides of
// the limit and show that the "kv-" prefix isn't counted.
TEST(CloudRemoteNameCheck, NormalisesOrRefuses) {
  const std::pair<std::string, std::string> faelle[] = {
      {" My Cloud! ", "kv-my-cloud"},
      {"Ärger", "kv-rger"},
      {"a  b", "kv-a--b"},
      {"Work!", "kv-work"},
      {std::string(40, 'x'), "kv-" + std::string(40, 'x')},
      {"---", ""},
      {"", ""},
      {std::string(41, 'x'), ""},
  };
  for (const auto& [name, erwartet] : faelle) {
    auto r = cloud_remote_name_check(name);
    if (erwartet.empty()) {
      ASSERT_FALSE(r) << name;
      EXPECT_EQ(api_fehler_text(r.error()), "Bitte einen Namen mit 1–40 Buchstaben/Ziffern angeben.");
    } else {
      ASSERT_TRUE(r) << name;
      EXPECT_EQ(*r, erwartet);
    }
  }
}

// "..." and "a/.b" are accepted because only whole parts equal to "." or ".." are refused; the tab
// stands for the control characters.
TEST(CloudPathCheck, AcceptsRelativePathsOnly) {
  for (std::string ok : {"", "Fotos/2024/", "a", "a/b.txt", "...", "a/.b"}) EXPECT_TRUE(cloud_path_check(ok)) << ok;
  for (std::string schlecht : {"/Fotos", "a/../b", "./a", "a//b", "a\\b", "a\tb", ".", "..", "a/.", "a/.."}) {
    auto r = cloud_path_check(schlecht);
    ASSERT_FALSE(r) << schlecht;
    EXPECT_EQ(api_fehler_text(r.error()), "Ungültiger Pfad in der Cloud.");
  }
}

// The second case holds only blank lines, including one with a carriage return, and must give the
// same text as no output at all.
TEST(RcloneFehlerzeile, TakesTheLastPieceOfTheLastNonBlankLine) {
  const std::pair<std::string, std::string> faelle[] = {
      {"", "rclone: unbekannter Fehler"},
      {"\n  \n\r\n", "rclone: unbekannter Fehler"},
      {"2024/01/01 ERROR : Fotos: error reading source directory: directory not found\n\n  \n",
       "rclone: directory not found"},
      {"erste: zeile\nohne Trenner\r\n", "rclone: ohne Trenner"},
      {"a: b: c", "rclone: c"},
  };
  for (const auto& [stderr_text, erwartet] : faelle) EXPECT_EQ(rclone_fehlerzeile(stderr_text), erwartet) << stderr_text;
}

TEST(KonfigKopf, OnlyTheEncryptionHeaderCounts) {
  EXPECT_TRUE(ist_verschluesselt("# Encrypted rclone configuration File\n\nRCLONE_ENCRYPT_V0:\nabc"));
  // A shortened header must not count, since the comparison needs the whole line text.
  EXPECT_FALSE(ist_verschluesselt("# Encrypted rclone"));
  EXPECT_FALSE(ist_verschluesselt("[kv-a]\ntype = webdav\n"));
  EXPECT_FALSE(ist_verschluesselt(""));
}

// Covers the four answers a store can give: the same text, nothing, a shortened text and an error.
// The error's own message has to come through unchanged.
TEST(KonfigPasswort, ANewPasswordCountsOnlyWhenTheStoreGivesItBackUnchanged) {
  using Zurueck = std::expected<std::optional<Geheim>, std::string>;
  const ApiFehler vergessen = ApiFehler::keyring("Der Schlüsselbund hat das Passwort der rclone-Konfiguration nicht behalten.");
  const std::pair<Zurueck, std::optional<ApiFehler>> faelle[] = {
      {Zurueck(std::optional<Geheim>(Geheim("abc123"))), std::nullopt},
      {Zurueck(std::optional<Geheim>()), vergessen},
      {Zurueck(std::optional<Geheim>(Geheim("abc12"))), vergessen},
      {Zurueck(std::unexpected(std::string("Keine Verbindung zum Dienst"))), ApiFehler::keyring("Keine Verbindung zum Dienst")},
  };
  for (const auto& [zurueck, fehler] : faelle) {
    auto r = passwort_behalten("abc123", zurueck);
    if (fehler)
      EXPECT_EQ(r, std::unexpected(*fehler));
    else
      EXPECT_TRUE(r);
  }
}

TEST(KorvaneRemoteEnv, SetsTheRemoteAndTheDeviceHeaderOnlyWhenItCanTravel) {
  // Returns an optional, so a variable that was never set can be told from one set to an empty
  // value.
  auto wert = [](const RcloneBefehl& b, const std::string& name) -> std::optional<std::string> {
    for (const auto& [k, v] : b.umgebung)
      if (k == name) return v;
    return std::nullopt;
  };
  RcloneBefehl ohne;
  ASSERT_TRUE(korvane_remote_env(ohne, "anna", Geheim("obsc"), std::nullopt));
  EXPECT_EQ(wert(ohne, "RCLONE_CONFIG_KORVANE_TYPE"), "webdav");
  EXPECT_EQ(wert(ohne, "RCLONE_CONFIG_KORVANE_VENDOR"), "other");
  EXPECT_EQ(wert(ohne, "RCLONE_CONFIG_KORVANE_USER"), "anna");
  EXPECT_EQ(wert(ohne, "RCLONE_CONFIG_KORVANE_PASS"), "obsc");
  EXPECT_TRUE(wert(ohne, "RCLONE_CONFIG_KORVANE_URL")->ends_with("/dav"));
  EXPECT_FALSE(wert(ohne, "RCLONE_CONFIG_KORVANE_HEADERS"));

  RcloneBefehl mit;
  ASSERT_TRUE(korvane_remote_env(mit, "anna", Geheim("obsc"), "tok.geraet-1"));
  // rclone reads this setting as a comma-separated list of names and values, which is why the
  // values below with a comma or quote can't travel in it.
  EXPECT_EQ(wert(mit, "RCLONE_CONFIG_KORVANE_HEADERS"), "X-KV-Geraet,tok.geraet-1");

  for (std::string schlecht : {"wert,1", "wert\"1", "wert 1", "wertä", "", "wert\t1"}) {
    RcloneBefehl b;
    auto r = korvane_remote_env(b, "anna", Geheim("obsc"), schlecht);
    ASSERT_FALSE(r) << schlecht;
    EXPECT_EQ(r.error().art, ApiFehler::Art::Other);
    // Each bad value except the empty one contains "wert", so this proves that the message doesn't
    // repeat the header value.
    EXPECT_EQ(api_fehler_text(r.error()).find("wert"), std::string::npos);
  }
}

}  // namespace
}  // namespace kv::cloud
