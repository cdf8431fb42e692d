/*
 * Checks the listing code and the path rules on literal input, without opening a session. The two
 * listing readers are held against each other: what the quick one accepts must decode to the
 * expected rows, and what it declines goes to the full one, which may still read it. The JSON
 * writer is compared with a plain dump of the same rows, and the sort with the comparison it is
 * meant to follow. The last tests cover the description words, the two area guards and the naming
 * helpers used for writing.
 */
#include "api/dateien.hpp"

#include <gtest/gtest.h>

#include "api/papierkorb_namen.hpp"
#include "api/schreiben.hpp"
#include "util/pfad_segmente.hpp"

namespace kv::api {
namespace {

// A row's mode decides its kind. 134217728 alone drops "l" as a link and 2147483648 makes "f" a
// folder. The mode of "d" is the sum of both, 2281701376, and it stays in as a folder, so the
// folder part wins. Folders lose the size that was sent: 9 and 4096 both become 0.
TEST(Dateien, ListingReadsBothRecordFormsAndDropsLinks) {
  auto z = listing_dekodieren(
      R"([{"name":"l","mode":134217728},{"name":"d","mode":2281701376,"size":9},["f",4096,2147483648,null],)"
      R"({"name":"x"},["g",7,420,"2026-01-01"]])");
  ASSERT_TRUE(z) << z.error();
  std::vector<DirEntry> soll{{"d", 0, true, std::nullopt}, {"f", 0, true, std::nullopt}, {"x", 0, false, std::nullopt},
                             {"g", 7, false, "2026-01-01"}};
  EXPECT_EQ(*z, soll);
  // A field the listing does not name, with any value, is passed over.
  z = listing_dekodieren(R"([{"name":"x","owner":{"id":[1,-2.5]},"size":3},["g",7,420,"2026-01-01"]])");
  ASSERT_TRUE(z) << z.error();
  EXPECT_EQ(*z, (std::vector<DirEntry>{{"x", 3, false, std::nullopt}, {"g", 7, false, "2026-01-01"}}));
  // One bad element fails the whole reply, so a caller never gets a partial list. Null is fine for
  // last_modified but not for size or name, an array row needs exactly four elements, and text
  // after the closing bracket is refused.
  for (auto kaputt : {R"([{"size":1}])", R"([{"name":"a","name":"b"}])", R"([{"name":"a","size":1.5}])",
                      R"([{"name":"a","size":null}])", R"([["a",1,0]])", R"({"name":"a"})", R"([{"name":"a","last_modified":3}])",
                      R"([["a",1,0,null,5]])", R"([{"name":"a","size":-1}])", R"([{"name":"a","size":1,"size":1}])", R"([[null,1,0,null]])",
                      R"([{"name":"a"}] x)", R"([[["a"],1,0,null]])"})
    EXPECT_FALSE(listing_dekodieren(kaputt)) << kaputt;
  EXPECT_TRUE(listing_dekodieren("[]")->empty());
}

// The quick path takes only what the full reading reads the same way, and
// leaves everything else to it.
TEST(Dateien, TheQuickListingPathReadsThePlainFormAndLeavesTheRest) {
  // Covers what the quick path must take by itself: white space between tokens, fields in any
  // order, unescaped UTF-8, and a size of 18446744073709551615, the largest 64-bit value. The link
  // "l" is dropped here as well, so six elements give five rows.
  auto z = listing_schnell_lesen(
      " [ {\"name\":\"a b\",\"size\":12,\"mode\":420,\"last_modified\":\"2026-01-01T00:00:00Z\"},\n"
      "{\"last_modified\":null,\"mode\":2147483648,\"size\":9,\"name\":\"Grüße\"},{\"name\":\"l\",\"mode\":134217728},"
      "{\"name\":\"x\",\"size\":18446744073709551615}, [ \"g\" , 7,420,\"2026-01-01\"],[\"d\",4096,2147483648,null] ] ");
  ASSERT_TRUE(z);
  EXPECT_EQ(*z, (std::vector<DirEntry>{{"a b", 12, false, "2026-01-01T00:00:00Z"},
                                       {"Grüße", 0, true, std::nullopt},
                                       {"x", 18446744073709551615u, false, std::nullopt},
                                       {"g", 7, false, "2026-01-01"},
                                       {"d", 0, true, std::nullopt}}));
  // An empty listing is a result with no rows. It must not come back as none, which means that the
  // full reading has to decide.
  EXPECT_EQ(listing_schnell_lesen("[]"), std::vector<DirEntry>{});
  // Left to the full reading, which reads them.
  for (auto anders : {R"([{"name":"a\u0062"}])", R"([["a\u0062",7,420,null]])", R"([{"name":"x","owner":1}])"}) {
    // None is not an error here: an escaped letter or an unknown field only exceeds the plain
    // form, and the full reading accepts the same text.
    EXPECT_FALSE(listing_schnell_lesen(anders)) << anders;
    EXPECT_TRUE(listing_dekodieren(anders)) << anders;
  }
  // Left to the full reading, which refuses them.
  for (auto kaputt : {R"([{"size":1}])", R"([{"name":"a","name":"b"}])", R"([{"name":"a","size":1.5}])",
                      R"([{"name":"a","size":null}])", R"([{"name":"a","size":-1}])", R"([{"name":"a","size":01}])",
                      R"([{"name":"a","size":18446744073709551616}])", R"([{"name":"a"},])", R"([{"name":"a"}] x)",
                      R"([{"name":"a","last_modified":nul}])", R"([{}])", "[{\"name\":\"a\x01\"}]", "[{\"name\":\"\xff\"}]",
                      "[{\"name\":\"\xed\xa0\x80\"}]", R"([{"name":"a")", "", "{}", R"([["a",1,0]])", R"([["a",1,0,null,5]])",
                      R"([[null,1,0,null]])", R"([["a",1,0,3]])", R"([[["a"],1,0,null]])"}) {
    // Both must refuse, or the same reply would be good or bad depending on the path taken. The
    // less obvious cases are a leading zero (01), a size one above the 64-bit maximum, a raw
    // control character, the byte ff and an encoded surrogate (ed a0 80), the last two being
    // invalid UTF-8.
    EXPECT_FALSE(listing_schnell_lesen(kaputt)) << kaputt;
    EXPECT_FALSE(listing_dekodieren(kaputt)) << kaputt;
  }
}

// The listing's answer text is what the array of entry objects gives when
// written out, for names that need escapes or are not valid UTF-8 too.
TEST(Dateien, ListingTextEqualsTheWrittenOutEntries) {
  const std::vector<DirEntry> zeilen{{"a.txt", 3, false, "2026-01-01T00:00:00Z"},
                                     {"Ordner \"mit\" \\ Zeichen", 0, true, std::nullopt},
                                     {"tab\tnl\ncr\r\x01\x7f", 18446744073709551615u, false, "\x1f"},
                                     {"Grüße 日本 😀", 1, false, std::nullopt},
                                     {"kaputt\xff\xc3", 2, false, "\xe2\x82"}};
  // Zero rows, one row and all five cover the empty array, an array without a comma and one with
  // separators.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, zeilen.size()}) {
    const std::vector<DirEntry> teil(zeilen.begin(), zeilen.begin() + static_cast<std::ptrdiff_t>(n));
    auto j = nlohmann::ordered_json::array();
    for (const auto& z : teil) j.push_back(dir_entry_json(z));
    // The replace handler is needed because dump throws on invalid UTF-8 by default. With it the
    // broken bytes turn into the replacement character, and the direct writer has to do the same
    // in names and in dates.
    EXPECT_EQ(dir_entries_json_text(teil), j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) << n;
  }
}

// The same pairs as the file list's own comparison is checked with.
TEST(Dateien, ListingsComeInTheFileListsOrder) {
  struct Paar {
    const char *a, *b;
    int erwartet;
  };
  // Digit runs compare as numbers: x9 comes before x10, and a10 after a9z because 10 against 9
  // decides before the z is reached. Leading zeros and letter case do not count, so a00 equals a0
  // and a01b equals A1B.
  for (const Paar& p : std::initializer_list<Paar>{
           {"a", "a1", -1}, {"a.b", "a1", -1}, {"a0", "a", 1}, {"a00", "a0", 0}, {"x9", "x10", -1}, {"X", "x", 0},
           {"a01b", "A1B", 0}, {"a 1", "a_1", -1}, {"a-b", "a.b", -1}, {"a9", "aa", -1}, {"a0b", "ab", -1},
           {"a0", "a.", 1}, {"a10", "a9z", 1}, {"a2b", "a2", 1}, {"a12x", "a13", -1},
           {"Datei-10.bin", "datei-9.bin", 1}, {"", "0", -1}}) {
    const int v = namen_vergleichen(p.a, p.b);
    // Only the sign of the result is promised, so it is reduced to -1, 0 or 1. The swapped call
    // below must give the opposite sign, since a sort needs a consistent comparison.
    EXPECT_EQ((v > 0) - (v < 0), p.erwartet) << p.a << " / " << p.b;
    const int w = namen_vergleichen(p.b, p.a);
    EXPECT_EQ((w > 0) - (w < 0), -p.erwartet) << p.b << " / " << p.a;
  }
  auto namen = [](std::vector<DirEntry> z) {
    fuer_die_liste_ordnen(z);
    std::vector<std::string> n;
    for (const auto& e : z) n.push_back(e.name);
    return n;
  };
  // The folder z leads although its name sorts last. B9 and b09 are equal in this order (same
  // letter, same number), so they keep the order they came in.
  EXPECT_EQ(namen({{"b10", 0, false, {}}, {"B9", 0, false, {}}, {"z", 0, true, {}}, {"a", 0, false, {}}, {"b09", 0, false, {}}}),
            (std::vector<std::string>{"z", "a", "B9", "b09", "b10"}));
  // Random names come out in the order of the comparison, ties in their order before.
  std::vector<DirEntry> zufall;
  // A fixed start value gives the same names on every run. The unsigned arithmetic wraps by
  // definition, and the shift takes the upper bits because the low bits of such a generator repeat
  // quickly.
  std::uint32_t x = 7;
  for (int i = 0; i < 2000; ++i) {
    std::string name;
    // Names have 0 to 8 characters from a set of ten, so empty names and ties turn up among the
    // 2000 entries.
    for (int n = static_cast<int>((x = x * 1103515245 + 12345) >> 16) % 9; n > 0; --n)
      name += "aA0 9_-.xZ"[((x = x * 1103515245 + 12345) >> 16) % 10];
    // The size holds the original position, which lets the check below see whether tied names kept
    // their order. Every fifth entry is a folder.
    zufall.push_back({name, static_cast<std::uint64_t>(i), i % 5 == 0, {}});
  }
  auto geordnet = zufall;
  fuer_die_liste_ordnen(geordnet);
  ASSERT_EQ(geordnet.size(), zufall.size());
  for (std::size_t i = 1; i < geordnet.size(); ++i) {
    const auto &a = geordnet[i - 1], &b = geordnet[i];
    // Comparing neighbours is enough for the whole list. A folder must come before a file, and on
    // equal names the smaller original position must come first, which fails if the sort is not
    // stable.
    const int v = a.isDir != b.isDir ? (a.isDir ? -1 : 1) : namen_vergleichen(a.name, b.name);
    ASSERT_TRUE(v < 0 || (v == 0 && a.size < b.size)) << a.name << " / " << b.name;
  }
  // A name outside those characters leaves the listing as the service gave it.
  EXPECT_EQ(namen({{"b", 0, false, {}}, {"Ä", 0, false, {}}, {"a", 0, true, {}}}), (std::vector<std::string>{"b", "Ä", "a"}));
}

TEST(Dateien, QuotaAndModeratorWordsFromTheDescription) {
  struct Fall {
    const char* text;
    std::optional<std::uint64_t> quota;
    bool moderator;
  };
  // The first quota word decides even when it is unusable: "abc" gives none although a valid 7
  // follows. A plus sign is accepted; zero, a minus sign, an empty value and 2^64 are not. U+3000
  // and U+00A0 separate words too, so "moderator=1" before U+00A0 counts, while "moderator=1." is
  // not an exact match.
  for (auto f : std::vector<Fall>{{"moderator=1 perso_quota=+5000", 5000, true},
                                  {"perso_quota=abc perso_quota=7", std::nullopt, false},
                                  {"perso_quota=0", std::nullopt, false},
                                  {"xperso_quota=5 moderator=10", std::nullopt, false},
                                  {"perso_quota=18446744073709551616", std::nullopt, false},
                                  {"a\tperso_quota=12\nmoderator=1", 12, true},
                                  {"moderator=1.\u3000perso_quota=3", 3, false},
                                  {"perso_quota=-1 moderator=1\u00a0x", std::nullopt, true},
                                  {"perso_quota=", std::nullopt, false}}) {
    EXPECT_EQ(quota_aus_beschreibung(f.text), f.quota) << f.text;
    EXPECT_EQ(moderator_aus_beschreibung(f.text), f.moderator) << f.text;
  }
}

TEST(Dateien, AreaGuards) {
  for (auto p : {"/Persoenlich", "/Persoenlich/Fotos/c.txt", "/Persoenlich/.config/x"}) EXPECT_TRUE(nur_persoenlich(p)) << p;
  // The area name must match exactly and end at a slash or at the end of the path, which is why
  // /PersoenlichX fails. A trailing or doubled slash, the segments "." and "..", a backslash and
  // control characters are refused.
  for (auto p : {"/Persoenlich/", "/Persoenlich//a", "/Persoenlich/./a", "/Persoenlich/a/../b", "/Persoenlich/a\\b",
                 "/PersoenlichX", "/persoenlich/a", "/Upload/x", "", "/Persoenlich/a\nb", "/Persoenlich/a\x7f"})
    EXPECT_FALSE(nur_persoenlich(p)) << p;
  // Whole segments are compared, so /Uploads is not caught by the rule for /Upload, and a name
  // that merely begins with a dot is allowed.
  for (auto p : {"/Filme/a.mkv", "/Uploads/x", "/A/.hidden"}) EXPECT_TRUE(bereich_pfad(p)) << p;
  for (auto p : {"/", "", "/Upload", "/Upload/x", "/Persoenlich/x", "/Filme/", "Filme/a", "/A//b", "/A/../b", "/A/\tb"})
    EXPECT_FALSE(bereich_pfad(p)) << p;
}

TEST(Dateien, WriteHelpers) {
  EXPECT_TRUE(nur_gross_klein("/Persoenlich/a.txt", "/Persoenlich/A.txt"));
  EXPECT_FALSE(nur_gross_klein("/Persoenlich/a.txt", "/Persoenlich/b.txt"));
  // These are the UTF-8 bytes of ä and Ä. Only ASCII letters count as a change of case, and
  // identical paths, as in the next check, are not one either.
  EXPECT_FALSE(nur_gross_klein("/Persoenlich/\xc3\xa4", "/Persoenlich/\xc3\x84"));
  EXPECT_FALSE(nur_gross_klein("/a", "/a"));
  EXPECT_TRUE(zwischenname("/P/Foto.JPG").starts_with("/P/Foto.JPG.kvtmp-"));
  // The suffix goes before the last dot, so only .gz counts as the ending of archiv.tar.gz. A dot
  // at the very start begins no ending, and .profile gets the suffix at its end.
  EXPECT_EQ(name_with_suffix("Bericht.pdf", "142530"), "Bericht (142530).pdf");
  EXPECT_EQ(name_with_suffix("archiv.tar.gz", "142530"), "archiv.tar (142530).gz");
  EXPECT_EQ(name_with_suffix(".profile", "142530"), ".profile (142530)");
  EXPECT_EQ(name_with_suffix("Fotos", "142530"), "Fotos (142530)");
  EXPECT_EQ(pfad::eltern_pfad("/A/B"), "/A");
  EXPECT_EQ(pfad::eltern_pfad("/B"), "/");
  EXPECT_EQ(pfad::letztes_segment("/A/B"), "B");
  // For 409 only the fact that it is an error is checked, not which one.
  EXPECT_FALSE(name_belegt_fehler(409, "/x"));
  EXPECT_EQ(name_belegt_fehler(404, "/x").error(), ApiFehler::not_found("/x"));
  EXPECT_EQ(name_belegt_fehler(403, "/x").error(), ApiFehler::forbidden());
  EXPECT_EQ(name_belegt_fehler(500, "/x").error(), ApiFehler::http(500));
  EXPECT_TRUE(name_belegt_fehler(204, "/x"));
}

}  // namespace
}  // namespace kv::api
