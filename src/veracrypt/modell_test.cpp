/*
 * Pins down the rules of the model header by tables of cases: container names, server entries, the
 * lock's text, time and age, the local marker, and the cipher and hash keys. Each table pairs an
 * input with its expected result, and a loop prints the failing input. Times are built from fixed
 * calendar dates and passed in, so no case depends on the clock. The message language is state
 * shared between tests: a test that compares message text sets it first and leaves it on "de".
 */
#include "veracrypt/modell.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"

namespace kv::veracrypt {
namespace {

using namespace std::chrono;

// Repeats a piece n times. With a piece of several bytes the result has n scalars but more bytes,
// which shows that the name rule counts scalars.
std::string wiederholt(std::string_view teil, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += teil;
  return s;
}

TEST(ContainerName, TakesLettersDigitsBlanksHyphensAndUnderscoresCountedAsScalars) {
  struct Fall {
    std::string name;
    bool gut;
  };
  // The limits lie at 1 and 40: forty of a letter pass and forty-one fail, whatever their byte
  // length. The last case is a lone lead byte, so text that is not valid UTF-8 is refused as well.
  const Fall faelle[] = {
      {"a", true},
      {"Steuer 2025", true},
      {"Übersicht_Ärzte-Öl 3", true},
      {wiederholt("a", 40), true},
      {wiederholt("ä", 40), true},  // 80 bytes, 40 scalars
      {wiederholt("日", 40), true},
      {"٣٤", true},  // Arabic-Indic digits are digits
      {wiederholt("a", 41), false},
      {wiederholt("ä", 41), false},
      {"", false},
      {" a", false},
      {"a ", false},
      {"a.b", false},
      {"a/b", false},
      {"a\\b", false},
      {"a\tb", false},
      {"\xC3", false},
  };
  // The loop compares the German message, so the language must be set before it.
  sprache_einstellen("de");
  for (const auto& f : faelle) {
    auto r = container_name_pruefen(f.name);
    EXPECT_EQ(r.has_value(), f.gut) << f.name;
    if (!r) {
      EXPECT_EQ(r.error(), ApiFehler::other("Name: 1–40 Zeichen, nur Buchstaben, Ziffern, Leerzeichen, - und _."));
    }
  }
  sprache_einstellen("en");
  EXPECT_EQ(container_name_pruefen("a.b").error().text, "Name: 1–40 characters, only letters, digits, spaces, - and _.");
  sprache_einstellen("de");
}

TEST(ContainerName, ServerEntriesLoseTheEndingOnceAndMustThenPassTheRule) {
  struct Fall {
    api::DirEntry e;
    std::optional<std::string> name;
  };
  // ".hc" fails because it begins with a dot, "a.HC" because the case must match, and "y.hc"
  // because it is a folder. Names ending in ".hc.lock" and ".hc.neu" do not end in ".hc" and so
  // are no containers, and " a.hc" leaves " a", which starts with a blank.
  const Fall faelle[] = {
      {{"a.hc", 5, false, {}}, "a"},
      {{"Steuer 2025.hc", 5, false, {}}, "Steuer 2025"},
      {{"a.hc.hc", 5, false, {}}, std::nullopt},  // "a.hc" has a dot
      {{"x.y.hc", 5, false, {}}, std::nullopt},
      {{".hc", 5, false, {}}, std::nullopt},
      {{"a.HC", 5, false, {}}, std::nullopt},
      {{"y.hc", 0, true, {}}, std::nullopt},
      {{"a.hc.lock", 5, false, {}}, std::nullopt},
      {{"a.hc.neu", 5, false, {}}, std::nullopt},
      {{"hc", 5, false, {}}, std::nullopt},
      {{" a.hc", 5, false, {}}, std::nullopt},
  };
  for (const auto& f : faelle) EXPECT_EQ(container_name_von(f.e), f.name) << f.e.name;
}

TEST(ContainerLock, IsWrittenCompactInKeyOrderAndReadOnlyWithTheThreeStrings) {
  const LockInfo l{"LAPTOP (linux)", "anna", "2025-01-31T09:30:12+00:00"};
  // The raw string needs its own delimiter x: the text has a closing bracket directly before a
  // quote after "linux", which would end a plain raw string there.
  const std::string erwartet = R"x({"geraet":"LAPTOP (linux)","benutzer":"anna","zeit":"2025-01-31T09:30:12+00:00"})x";
  EXPECT_EQ(lock_json(l), erwartet);
  // Reading does not depend on key order, and an extra key of another type does no harm.
  const std::string umgestellt = R"({"zeit":"z","extra":1,"benutzer":"b","geraet":"g"})";
  const LockInfo gelesen{"g", "b", "z"};
  EXPECT_EQ(lock_parsen(umgestellt), gelesen);
  // In turn: no text, no JSON, an array, a missing key, a key that is no string, and a JSON value
  // that is no object.
  for (std::string_view kaputt : {"", "kein json", "[]", R"({"geraet":"g","zeit":"z"})",
                                  R"({"geraet":"g","benutzer":1,"zeit":"z"})", R"("text")"})
    EXPECT_FALSE(lock_parsen(kaputt)) << kaputt;
}

TEST(ContainerLock, TimesAreUtcWithTheFewestFractionDigits) {
  const sys_seconds basis = sys_days(2025y / January / 31) + 9h + 30min + 12s;
  struct Fall {
    nanoseconds bruch;
    std::string text;
  };
  // The digits step from 0 to 3, 6 and 9: 500 ms needs three, 1 µs needs six, and 5 ns needs nine
  // with leading zeros kept.
  const Fall faelle[] = {
      {0ns, "2025-01-31T09:30:12+00:00"},
      {500ms, "2025-01-31T09:30:12.500+00:00"},
      {1ms, "2025-01-31T09:30:12.001+00:00"},
      {123456us, "2025-01-31T09:30:12.123456+00:00"},
      {1us, "2025-01-31T09:30:12.000001+00:00"},
      {123456789ns, "2025-01-31T09:30:12.123456789+00:00"},
      {5ns, "2025-01-31T09:30:12.000000005+00:00"},
  };
  for (const auto& f : faelle) {
    // The cast goes to the clock's own step. The nanosecond cases hold where that step is a
    // nanosecond, as with libstdc++ on Linux; a coarser clock would cut 5 ns to nothing.
    const auto t = time_point_cast<system_clock::duration>(basis + f.bruch);
    EXPECT_EQ(zeit_text(t), f.text);
    EXPECT_EQ(zeit_lesen(f.text), basis + f.bruch);
  }
  // 10:30:12 at an offset of one hour is 09:30:12 in UTC, so both texts name the same instant.
  EXPECT_EQ(zeit_lesen("2025-01-31T10:30:12+01:00"), basis);
  EXPECT_EQ(zeit_lesen("2025-01-31T09:30:12Z"), basis);
  // The second text has a blank for the "T" and also a trailing "x", so it does not show which of
  // the two is refused. The others are a day that does not exist, a missing offset, a point
  // without digits and hour 24.
  for (std::string_view kein : {"gestern", "2025-01-31 09:30:12+00:00x", "2025-02-30T09:30:12Z", "2025-01-31T09:30:12",
                                "2025-01-31T09:30:12.+00:00", "2025-01-31T24:00:00Z"})
    EXPECT_FALSE(zeit_lesen(kein)) << kein;
}

TEST(ContainerLock, AnotherDevicesLockBlocksForLessThanADayAndInTheFuture) {
  const sys_seconds geschrieben = sys_days(2025y / January / 31) + 9h;
  const LockInfo fremd{"BUERO", "bert", zeit_text(geschrieben)};
  struct Fall {
    seconds spaeter;
    LockStand stand;
  };
  // One second decides: 86,399 s still blocks, 86,400 s no longer does. A negative age counts as
  // active, so a device whose clock runs ahead still holds its lock.
  const Fall faelle[] = {
      {0s, LockStand::Aktiv}, {86'399s, LockStand::Aktiv}, {86'400s, LockStand::Veraltet},
      {-3600s, LockStand::Aktiv},  // written "in the future"
      {900'000s, LockStand::Veraltet},
  };
  for (const auto& f : faelle) EXPECT_EQ(lock_beurteilen(fremd, "LAPTOP", geschrieben + f.spaeter), f.stand) << f.spaeter;
  // Whole seconds: 86,399.9 s is still younger than a day.
  EXPECT_EQ(lock_beurteilen(fremd, "LAPTOP", geschrieben + 86'399'900ms), LockStand::Aktiv);
  // A lock without a readable time has no age. It counts as stale, so that it cannot block the
  // container for ever.
  EXPECT_EQ(lock_beurteilen(LockInfo{"BUERO", "bert", "kaputt"}, "LAPTOP", geschrieben), LockStand::Veraltet);
  // Own by device name alone, whoever the user.
  EXPECT_EQ(lock_beurteilen(LockInfo{"LAPTOP", "fremd", "kaputt"}, "LAPTOP", geschrieben), LockStand::Eigen);
  // The device name is compared with its case, so "laptop" is another device, and its fresh lock
  // is active.
  EXPECT_EQ(lock_beurteilen(LockInfo{"laptop", "anna", zeit_text(geschrieben)}, "LAPTOP", geschrieben), LockStand::Aktiv);
}

TEST(ContainerMarker, ReadsDamageAsTheDefaultAndAMissingTimeAsNull) {
  const Marker m{67'108'864, "Tue, 01 Jul 2025 10:00:00 GMT", std::string(64, 'a')};
  EXPECT_EQ(marker_json(m), R"({"remote_size":67108864,"remote_mtime":"Tue, 01 Jul 2025 10:00:00 GMT","sha":")" +
                                std::string(64, 'a') + R"("})");
  EXPECT_EQ(marker_parsen(marker_json(m)), m);
  EXPECT_EQ(marker_json(Marker{}), R"({"remote_size":0,"remote_mtime":null,"sha":""})");
  // A missing time is allowed and an unknown key is ignored; size and sha are required, as the
  // next table shows.
  EXPECT_EQ(marker_parsen(R"({"remote_size":5,"sha":"x","andere":true})"), (Marker{5, std::nullopt, "x"}));
  // One bad field voids the whole marker. No sha survives beside a wrong size or time, so a
  // damaged marker cannot vouch for a copy.
  for (std::string_view kaputt : {"", "{", "[]", R"({"remote_size":5})", R"({"sha":"x"})",
                                  R"({"remote_size":-1,"sha":"x"})", R"({"remote_size":"5","sha":"x"})",
                                  R"({"remote_size":5,"sha":"x","remote_mtime":7})"})
    EXPECT_EQ(marker_parsen(kaputt), Marker{}) << kaputt;
}

TEST(ContainerVerfahren, KeysMatchByteForByte) {
  EXPECT_EQ(tabelle_nachschlagen(Tabelle::Verschluesselung, "aes"), "AES");
  EXPECT_EQ(tabelle_nachschlagen(Tabelle::Verschluesselung, "aes-twofish-serpent"), "AES-Twofish-Serpent");
  EXPECT_EQ(tabelle_nachschlagen(Tabelle::Hash, "blake2s"), "blake2s");
  sprache_einstellen("de");
  // "AES" is the tool's name and not the key "aes", so it is refused; likewise a blank in front of
  // a key is not trimmed.
  EXPECT_EQ(tabelle_nachschlagen(Tabelle::Verschluesselung, "AES").error().text, "Unbekannte Verschlüsselung.");
  EXPECT_EQ(tabelle_nachschlagen(Tabelle::Hash, " sha512").error().text, "Unbekannte Hash-Funktion.");
  sprache_einstellen("en");
  EXPECT_EQ(tabelle_nachschlagen(Tabelle::Hash, "SHA512").error().text, "Unknown hash function.");
  EXPECT_EQ(tabelle_nachschlagen(Tabelle::Verschluesselung, "").error().text, "Unknown encryption.");
  sprache_einstellen("de");
}

}  // namespace
}  // namespace kv::veracrypt
