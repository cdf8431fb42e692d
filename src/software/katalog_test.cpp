/*
 * Pins down the catalogue's reader, its writer and the cache slot. The first test sends documents
 * through reading and writing and compares the exact text, so key order, defaults and dropped keys
 * are checked together. The second feeds the reader documents that each break one rule, then one
 * that only looks suspicious. The third sets the time of reading by hand, so the age limit is
 * tested without waiting.
 */
#include "software/katalog.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kv::software {
namespace {

// A document whose one program carries every key, plus keys no table lists.
constexpr const char* VOLL = R"({"format":3,"erstellt":"2026-01-02","hinweis":"h","kategorien":[{"id":"k","name":"K","icon":"i","x":1}],
"programme":[{"id":"p","name":"P","kategorie":"k","hersteller":"H","lizenz":"L","lizenz_url":"u","seite":"s",
"beschreibung":"b","version":"1.2","datum":"d","eula":true,"logo":null,"unbekannt":[1,2],
"windows":{"datei":"p.msi","url":"https://x/p.msi","sha256":"ab","groesse":18446744073709551615,"art":"msi",
"architektur":"x64","scope":"user","silent":"/q","silent_fortschritt":"/p","installierbar":true,
"product_codes":["{A}"],"display_names":["P*"],"upgrade_codes":["{U}"]},
"linux":{"flatpak":"org.p.P","version":"1.3","groesse":5,"seite":"f"},"geprueft":true,"stichprobe":"ok","fehler":null}],
"fehler":["e"],"extra":{"a":1}})";

TEST(SoftwareKatalog, WrittenOutWithEveryKeyInTableOrderAndUnknownKeysDropped) {
  // The size 18446744073709551615 is the largest 64-bit unsigned value; a detour through a double
  // would round it and change the text. The keys x, unbekannt and extra must vanish at their three
  // different depths.
  auto k = katalog_lesen(VOLL);
  ASSERT_TRUE(k) << k.error();
  EXPECT_EQ(katalog_json_text(*k),
            R"({"format":3,"erstellt":"2026-01-02","hinweis":"h","kategorien":[{"id":"k","name":"K","icon":"i"}],)"
            R"("programme":[{"id":"p","name":"P","kategorie":"k","hersteller":"H","lizenz":"L","lizenz_url":"u","seite":"s",)"
            R"("beschreibung":"b","version":"1.2","datum":"d","eula":true,"logo":null,"windows":{"datei":"p.msi",)"
            R"("url":"https://x/p.msi","sha256":"ab","groesse":18446744073709551615,"art":"msi","architektur":"x64",)"
            R"("scope":"user","silent":"/q","silent_fortschritt":"/p","installierbar":true,"product_codes":["{A}"],)"
            R"("display_names":["P*"],"upgrade_codes":["{U}"]},"linux":{"flatpak":"org.p.P","version":"1.3","groesse":5,)"
            R"("seite":"f"},"geprueft":true,"stichprobe":"ok","fehler":null}],"fehler":["e"]})");
  // Defaults fill in what a short document leaves out.
  auto kurz = katalog_lesen(R"( {"format":0,"erstellt":"x","programme":[{"id":"a","name":"A","kategorie":"k"}]} )");
  // The blanks around this object are accepted; only other text after it is an error.
  ASSERT_TRUE(kurz) << kurz.error();
  EXPECT_EQ(katalog_json_text(*kurz),
            R"({"format":0,"erstellt":"x","hinweis":"","kategorien":[],"programme":[{"id":"a","name":"A","kategorie":"k",)"
            R"("hersteller":"","lizenz":"","lizenz_url":"","seite":"","beschreibung":"","version":"","datum":"",)"
            R"("eula":false,"logo":null,"windows":null,"linux":null,"geprueft":false,"stichprobe":null,"fehler":null}],"fehler":[]})");
  // 4294967295 is the largest value the 32-bit format field holds. An empty erstellt passes
  // because the key is present, and windows is unknown at the top level, so it is dropped there.
  auto leer = katalog_lesen(R"({"format":4294967295,"erstellt":"","windows":{}})");
  ASSERT_TRUE(leer) << leer.error();
  EXPECT_EQ(katalog_json_text(*leer), R"({"format":4294967295,"erstellt":"","hinweis":"","kategorien":[],"programme":[],"fehler":[]})");
}

TEST(SoftwareKatalog, EveryBreachOfTheRulesMakesTheWholeDocumentUnreadable) {
  // Left without its closing brace, so that each case can append one more key and close the object
  // itself.
  const std::string prog = R"({"id":"a","name":"A","kategorie":"k")";
  // Wraps one program in an otherwise valid document, so that the program alone can cause the
  // failure.
  auto mit = [&](const std::string& programm) { return R"({"format":1,"erstellt":"x","programme":[)" + programm + "]}"; };
  // The range cases sit right at the edges: -1 is one below the smallest format, 4294967296 one
  // above the largest.
  const std::string faelle[] = {
      R"({"format":1})",                                   // erstellt missing
      R"({"erstellt":"x"})",                               // format missing
      R"({"format":1.0,"erstellt":"x"})",                  // fraction
      R"({"format":-1,"erstellt":"x"})",                   // below the range
      R"({"format":4294967296,"erstellt":"x"})",           // above the range
      R"({"format":1,"erstellt":null})",                   // null where no table allows it
      R"({"format":1,"erstellt":"x","format":2})",         // key twice
      R"({"format":1,"erstellt":"x"} x)",                  // text after the object
      R"([1,"x"])",                                        // not an object
      R"({"format":1,"erstellt":"x","kategorien":{}})",    // wrong type
      mit(R"({"id":"a","kategorie":"k"})"),                // name missing
      mit(R"({"id":"a","name":null,"kategorie":"k"})"),    // name null
      mit(prog + R"(,"windows":{"groesse":-5}})"),
      mit(prog + R"(,"windows":{"groesse":1.5}})"),
      mit(prog + R"(,"windows":{"art":"a","art":"b"}})"),
      mit(prog + R"(,"windows":{"product_codes":[1]}})"),
      mit(prog + R"(,"linux":{"flatpak":null}})"),
      mit(prog + R"(,"eula":"ja"})"),
      mit(prog + R"(,"windows":[]})"),
  };
  for (const auto& f : faelle) EXPECT_FALSE(katalog_lesen(f)) << f;
  // The first windows is null and leaves the field empty, so a repeat must be recognised by the
  // key and not by a value already stored.
  EXPECT_FALSE(katalog_lesen(mit(prog + R"(,"windows":null,"windows":null})"))) << "a key twice in a program";
  // The counterpart to the cases above: null is accepted for these four keys, which also shows
  // that the wrapper itself is valid.
  EXPECT_TRUE(katalog_lesen(mit(prog + R"(,"windows":null,"linux":null,"logo":null,"stichprobe":null})")));
}

TEST(SoftwareKatalog, TheCacheAnswersBelowItsAgeOnlyAndKeepsAnyEntryForLookups) {
  Zwischenspeicher<int> z;
  EXPECT_EQ(z.frisch(std::chrono::hours(1)), nullptr);
  const auto jetzt = std::chrono::steady_clock::now();
  // Backdating gives an age of 3599 whole seconds, just below the 3600 of the limit; this holds as
  // long as the test gets here within a second.
  z.setzen(std::make_shared<const int>(7), jetzt - std::chrono::seconds(3599));
  ASSERT_NE(z.frisch(std::chrono::hours(1)), nullptr);
  // At 3600 seconds the age equals the limit, which already counts as too old.
  z.setzen(std::make_shared<const int>(8), jetzt - std::chrono::seconds(3600));
  EXPECT_EQ(z.frisch(std::chrono::hours(1)), nullptr);
  // The entry that frisch just refused is still held, which is what lookups at any age depend on.
  ASSERT_NE(z.beliebig(), nullptr);
  EXPECT_EQ(*z.beliebig(), 8);
}

}  // namespace
}  // namespace kv::software
