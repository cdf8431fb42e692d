/*
 * Checks the duplicate marks of the import preview and the rules of the pending-import slot. The
 * first test sends hand-built entries and one vault key through import_vorschau_bauen and reads
 * the marks back as a single string. The slot tests each build their own OffenerImport rather than
 * use the process-wide one, so no state passes between them. One runs on a single thread, the
 * other uses two helper threads to discard while the lock is held.
 */
#include "auth_import/import.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "basis/sprache.hpp"
#include "auth_import/offener_import.hpp"

namespace kv::auth_import {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

totp::ImportEintrag eintrag(std::string titel, std::string_view uri) { return {std::move(titel), "", uri}; }

totp::TotpSchluessel schluessel(std::string_view uri) { return *totp::totp_schluessel_lesen(uri); }

// Only the secret counts; the vault's keys and every earlier entry mark a later one.
TEST(ImportVorschau, DuplicatesBySecretAgainstVaultAndEarlierEntries) {
  sprache_einstellen("de");
  ImportErgebnis e;
  e.eintraege.push_back(eintrag("A", "otpauth://totp/A?secret=JBFHX9CSUMMI2IFV"));
  e.eintraege.push_back(eintrag("B", "otpauth://totp/B?secret=GEZDGNBVGY3TQOJQ&digits=8"));
  // C and F carry the same unreadable text, yet neither is expected to be marked: without a
  // readable key there is no secret to compare.
  e.eintraege.push_back(eintrag("C", "kaputt"));
  e.eintraege.push_back(eintrag("D", "otpauth://totp/D?secret=JBFHX9CSUMMI2IFV&period=60"));
  e.eintraege.push_back(eintrag("E", "otpauth://totp/E?secret=MFRGGZDFMZTWQ2LK"));
  e.eintraege.push_back(eintrag("F", "kaputt"));
  e.eintraege.push_back(eintrag("G", "otpauth://totp/G?secret=MFRGGZDFMZTWQ2LK&algorithm=SHA256"));
  e.uebersprungen = {"X: nein"};
  e.weitere_uebersprungen = 7;
  const std::vector<totp::TotpSchluessel> vorhanden = {schluessel("otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ")};
  const Json v = import_vorschau_bauen(e, vorhanden);
  std::string marken;
  for (const auto& z : v["eintraege"]) marken += z["titel"].get<std::string>() + (z["doppelt"].get<bool>() ? "*" : "");
  // A star follows each title marked as duplicate: B through the vault key despite its 8 digits, D
  // through A despite the other period, G through E despite the other algorithm.
  EXPECT_EQ(marken, "AB*CD*EFG*");
  EXPECT_EQ(v["uebersprungen"], Json::array({"X: nein", "… und 7 weitere übersprungen"}));
  sprache_einstellen("en");
  EXPECT_EQ(import_vorschau_bauen(e, {})["uebersprungen"].back(), "… and 7 more skipped");
  // German is set again so that the English of the last check does not stay in force for later
  // tests.
  sprache_einstellen("de");
}

ImportErgebnis ein_import() {
  ImportErgebnis e;
  e.eintraege.push_back(eintrag("A", "otpauth://totp/A?secret=JBFHX9CSUMMI2IFV"));
  return e;
}

// A discard moves the generation on: a check that began before it stores nothing.
TEST(OffenerImport, ADiscardWinsOverALateResult) {
  OffenerImport slot;
  const auto vorher = slot.generation();
  ASSERT_TRUE(slot.ablegen(ein_import(), vorher));
  EXPECT_TRUE(slot.vorhanden());
  slot.verwerfen();
  EXPECT_FALSE(slot.vorhanden());
  // `vorher` is still 0 while the discard has raised the generation to 1, so the store is refused
  // and the slot stays empty.
  EXPECT_FALSE(slot.ablegen(ein_import(), vorher));
  EXPECT_FALSE(slot.nehmen());
  ASSERT_TRUE(slot.ablegen(ein_import(), slot.generation()));
  auto genommen = slot.nehmen();
  ASSERT_TRUE(genommen);
  EXPECT_EQ(genommen->eintraege.size(), 1u);
  EXPECT_FALSE(slot.nehmen());
}

// While a task holds the slot's lock the discard returns at once, and what
// the slot held counts as gone once the lock is free.
TEST(OffenerImport, DiscardDoesNotWaitForTheLock) {
  OffenerImport slot;
  ASSERT_TRUE(slot.ablegen(ein_import(), slot.generation()));
  // `gehalten` reports that the helper thread has the lock, `frei` tells it to let go.
  std::promise<void> gehalten, frei;
  auto halter = std::async(std::launch::async, [&] {
    std::lock_guard lock(slot.sperre());
    gehalten.set_value();
    frei.get_future().wait_for(30s);
  });
  ASSERT_EQ(gehalten.get_future().wait_for(30s), std::future_status::ready);
  // Runs on its own thread, so a discard that blocked would show up as a timeout in `stand`
  // instead of hanging the test.
  auto verwerfen = std::async(std::launch::async, [&] { slot.verwerfen(); });
  const auto stand = verwerfen.wait_for(10s);
  // The lock is released before the result is judged, so both threads can finish whatever `stand`
  // says.
  frei.set_value();
  halter.get();
  EXPECT_EQ(stand, std::future_status::ready);
  verwerfen.get();
  EXPECT_FALSE(slot.vorhanden());
  EXPECT_FALSE(slot.nehmen());
}

}  // namespace
}  // namespace kv::auth_import
