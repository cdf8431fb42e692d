/*
 * Pins the command table so that a lost, doubled, moved or misspelled row shows up: one test
 * counts rows, one names the raw-body commands, one checks lookup.
 */
#include "app/befehlstabelle.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace kv::app {
namespace {

TEST(Befehlstabelle, CountsBySubsystemAndThread) {
  // subsystem -> {commands, on the main thread}
  const std::map<int, std::pair<int, int>> erwartet = {
      {1, {12, 8}},  {3, {34, 2}},  {4, {16, 12}}, {5, {26, 3}},  {6, {21, 10}}, {7, {13, 1}},
      {8, {11, 2}},  {9, {9, 0}},   {10, {15, 0}}, {11, {7, 2}},  {12, {13, 0}}, {13, {22, 4}},
      {14, {18, 7}}, {15, {15, 7}}, {16, {9, 0}},  {17, {39, 24}}};
  std::map<int, std::pair<int, int>> gezaehlt;
  int haupt = 0;
  std::set<std::string_view> namen;
  for (const auto& b : befehlstabelle()) {
    // A subsystem seen for the first time starts at {0, 0}, so one missing from erwartet still
    // fails the map comparison at the end.
    auto& z = gezaehlt[b.subsystem];
    ++z.first;
    if (b.ort == Ort::Haupt) {
      ++z.second;
      ++haupt;
    }
    // insert reports false for a name already seen in any subsystem.
    EXPECT_TRUE(namen.insert(b.name).second) << "twice: " << b.name;
    EXPECT_GE(b.name.size(), 5u);
    EXPECT_LE(b.name.size(), 34u);
  }
  EXPECT_EQ(befehlstabelle().size(), 280u);
  EXPECT_EQ(haupt, 82);
  EXPECT_EQ(gezaehlt, erwartet);
}

TEST(Befehlstabelle, RawBodyCommands) {
  std::set<std::string_view> roh;
  for (const auto& b : befehlstabelle())
    if (b.koerper == Koerper::Roh) roh.insert(b.name);
  // Compares whole sets, so both a missing and an additional raw-body command fail.
  EXPECT_EQ(roh, (std::set<std::string_view>{"bild_lokal_speichern", "bild_zwischenablage", "freistellen_maske",
                                              "notfall_dokument_hinzufuegen", "notfall_pdf_speichern"}));
}

TEST(Befehlstabelle, LookupIsExact) {
  EXPECT_NE(befehl_finden("login"), nullptr);
  // Case, surrounding spaces and a shortened name each have to miss, and so does the empty name.
  for (const char* name : {"Login", "LOGIN", "login ", " login", "logi", ""}) EXPECT_EQ(befehl_finden(name), nullptr) << name;
  // The key list is compared as one string, so the order of the keys counts too.
  EXPECT_EQ(befehl_finden("ssh_verbinden")->argumente,
            "id,tresor,host,port,benutzer,passwort,schluesselDatei,passphrase,cols,rows,bleibend,kanal");
}

}  // namespace
}  // namespace kv::app
