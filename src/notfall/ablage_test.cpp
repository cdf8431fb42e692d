// Finding, reading and refusing the sheet in the open vault: which group and
// entry count, what makes the stored text unreadable, what a read-only and a
// locked vault allow.
#include "notfall/ablage.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "basis/sprache.hpp"
#include "notfall/dokumente.hpp"
#include "notfall/speichern.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"

namespace kv::notfall {
namespace {

namespace kdbx = tresor::kdbx;

// Goes through the real writer, so the text has the stored form. The first name tells the tests
// which entry was found.
std::string gespeichert(const std::string& vorname) {
  Blatt b;
  b.person.vorname = vorname;
  return ablage_schreiben(b);
}

kdbx::Group& gruppe(kdbx::Group& in, const std::string& name) { return kdbx::create_group(in, name, kdbx::test::at(1)); }

// The title can differ from the group's name, to show that only the field counts.
void blatt_eintrag(kdbx::Group& g, const std::string& text, const std::string& titel = "Notfallblatt") {
  auto& e = kdbx::create_entry(g, kdbx::test::at(2));
  kdbx::set_field(e, "Title", titel, false);
  kdbx::set_field(e, std::string(kNotfallDaten), text, false);
}

// Has the expected title but not the field, so the lookup must pass over it.
void ohne_feld(kdbx::Group& g) {
  auto& e = kdbx::create_entry(g, kdbx::test::at(2));
  kdbx::set_field(e, "Title", "Notfallblatt", false);
}

// Puts a database straight into the open state, with no file behind it. The tests here therefore
// call the changing functions only where they are refused before a save.
struct Halter {
  tresor::TresorHalter h;
  explicit Halter(kdbx::Database db, bool nur_lesen = false) {
    tresor::TresorOffen z;
    z.db = std::move(db);
    z.nur_lesen = nur_lesen;
    h.zustand = std::move(z);
  }
  // The first name of the loaded sheet, "-" for none, else the error text.
  std::string vorname() {
    // Loads through the public function, so lookup, blank check and parsing are all covered. An
    // empty first name gives "", which stays distinct from "-".
    auto b = notfallblatt_laden(h);
    if (!b) return b.error().text;
    return *b ? (*b)->person.vorname : "-";
  }
};

// Empties only the root; the rest of the sample, such as its meta data, stays.
kdbx::Database leer() {
  auto db = kdbx::test::sample_database();
  db.root.groups.clear();
  db.root.entries.clear();
  return db;
}

// Each row builds a root group and names the first name that loading must give.
TEST(NotfallAblage, TheFirstMatchingRootGroupAndItsFirstEntryWithTheField) {
  struct Fall {
    std::string name;
    std::function<void(kdbx::Group&)> bauen;
    std::string vorname;
  } faelle[] = {
      {"capitals", [](kdbx::Group& r) { blatt_eintrag(gruppe(r, "NOTFALLBLATT"), gespeichert("Gross")); }, "Gross"},
      {"small letters", [](kdbx::Group& r) { blatt_eintrag(gruppe(r, "notfallblatt"), gespeichert("Klein")); }, "Klein"},
      {"non-ASCII differs", [](kdbx::Group& r) { blatt_eintrag(gruppe(r, "Notfallblätt"), gespeichert("X")); }, "-"},
      {"below another group", [](kdbx::Group& r) { blatt_eintrag(gruppe(gruppe(r, "Privat"), "Notfallblatt"), gespeichert("X")); }, "-"},
      {"only the first matching group",
       [](kdbx::Group& r) {
         // The first group matches but has no sheet. The search must stop there and not go on to
         // the second, hence "-".
         ohne_feld(gruppe(r, "Notfallblatt"));
         blatt_eintrag(gruppe(r, "notfallblatt"), gespeichert("Zweite"));
       },
       "-"},
      {"entries without the field are passed over, the title counts for nothing",
       [](kdbx::Group& r) {
         // Of three entries the first lacks the field, the second has it under a foreign title and
         // wins, and the third comes too late.
         auto& g = gruppe(r, "Notfallblatt");
         ohne_feld(g);
         blatt_eintrag(g, gespeichert("Erste"), "Irgendwas");
         blatt_eintrag(g, gespeichert("Zweite"));
       },
       "Erste"},
      {"a blank text is no sheet", [](kdbx::Group& r) { blatt_eintrag(gruppe(r, "Notfallblatt"), " \n"); }, "-"},
      {"no group", [](kdbx::Group&) {}, "-"},
  };
  // A new vault for each row keeps the rows independent; the row's name is printed when it fails.
  for (const auto& f : faelle) {
    auto db = leer();
    f.bauen(db.root);
    Halter t(std::move(db));
    EXPECT_EQ(t.vorname(), f.vorname) << f.name;
  }
}

TEST(NotfallAblage, AnyFaultMakesTheWholeTextUnreadable) {
  // The error prefix compared below depends on the language set.
  sprache_einstellen("de");
  const std::string gut = gespeichert("Anna");
  // The cuts below rely on the text being a single object that ends in its brace.
  ASSERT_TRUE(gut.starts_with("{") && gut.ends_with("}")) << gut;
  const std::string ohne_klammer = gut.substr(0, gut.size() - 1);
  // Cuts at the bracket that ends "blaetter" and adds a second sheet with a negative schema.
  // Loading would return only the first, sound sheet, yet the bad second one must still fail the
  // whole text.
  const std::string zweites = ohne_klammer.substr(0, ohne_klammer.rfind(']')) + R"(, {"schema": -1}]})";
  // Among these are a value that is no object, text after the end, a repeated key, and schema
  // numbers that are negative, fractional, quoted or one more than 32 bits hold.
  const std::string faelle[] = {
      "null",
      gut + " x",
      ohne_klammer + R"(, "blaetter": []})",
      R"({"blaetter": [{"schema": -1}]})",
      R"({"blaetter": [{"schema": 4294967296}]})",
      R"({"blaetter": [{"schema": 1.5}]})",
      R"({"blaetter": [{"schema": "1"}]})",
      R"({"blaetter": [{"pin": {"salz": "00", "wert": "00"}}]})",
      zweites,
  };
  for (const auto& text : faelle) {
    auto db = leer();
    blatt_eintrag(gruppe(db.root, "Notfallblatt"), text);
    Halter t(std::move(db));
    EXPECT_TRUE(t.vorname().starts_with("Notfallblatt im Tresor unlesbar: ")) << text << " → " << t.vorname();
  }
  auto db = leer();
  // The largest 32-bit number is still accepted. The sheet names no person, so the result is the
  // default "" and not "-".
  blatt_eintrag(gruppe(db.root, "Notfallblatt"), R"({"blaetter": [{"schema": 4294967295}]})");
  EXPECT_EQ(Halter(std::move(db)).vorname(), "");
  // The same fault in the other language; German is set again at the end for the tests that
  // follow.
  sprache_einstellen("en");
  db = leer();
  blatt_eintrag(gruppe(db.root, "Notfallblatt"), "null");
  EXPECT_TRUE(Halter(std::move(db)).vorname().starts_with("Emergency sheet in vault unreadable: "));
  sprache_einstellen("de");
}

// A vault opened offline reads the sheet and its documents but changes nothing;
// a locked one refuses every sheet command.
TEST(NotfallAblage, OfflineReadsOnlyAndLockedRefusesAll) {
  sprache_einstellen("de");
  const std::string offline = "Tresor ist offline geöffnet – nur lesen.";
  const std::string gesperrt = "Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren.";
  auto db = leer();
  blatt_eintrag(gruppe(db.root, "Notfallblatt"), gespeichert("Anna"));
  // Takes a copy of db, opened read-only.
  Halter t(db, true);
  const std::string pdf = "%PDF-1.4";
  // Only a view, so pdf has to live until the last call below.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size());
  // Reduces results of different types to "ok" or their error text, so that one comparison fits
  // them all.
  auto text = [](const auto& r) { return r ? std::string("ok") : r.error().text; };
  EXPECT_EQ(t.vorname(), "Anna");
  EXPECT_EQ(text(notfall_dokumente_lesen(t.h)), "ok");
  EXPECT_EQ(text(notfallblatt_loeschen(t.h)), offline);
  EXPECT_EQ(text(notfall_speichern(t.h, Blatt{}, PinAktion{})), offline);
  EXPECT_EQ(text(notfall_dokument_hinzufuegen(t.h, bytes, "t", "n.pdf")), offline);
  EXPECT_EQ(text(notfall_dokument_entfernen(t.h, "x")), offline);
  // The refused calls left the root as it was: the sheet's group alone, with no trash group beside
  // it.
  EXPECT_EQ(std::get<tresor::TresorOffen>(t.h.zustand).db.root.groups.size(), 1u);

  // Replacing the state drops the open database; the same holder must now refuse reading as well.
  t.h.zustand = tresor::TresorGesperrt{};
  EXPECT_EQ(t.vorname(), gesperrt);
  EXPECT_EQ(text(notfall_laden(t.h)), gesperrt);
  EXPECT_EQ(text(notfallblatt_loeschen(t.h)), gesperrt);
  EXPECT_EQ(text(notfall_speichern(t.h, Blatt{}, PinAktion{})), gesperrt);
  EXPECT_EQ(text(notfall_dokumente_lesen(t.h)), gesperrt);
  EXPECT_EQ(text(notfall_dokument_hinzufuegen(t.h, bytes, "t", "n.pdf")), gesperrt);
  EXPECT_EQ(text(notfall_dokument_entfernen(t.h, "x")), gesperrt);
  EXPECT_EQ(text(notfall_dokument_lesen(t.h, "x")), gesperrt);
}

}  // namespace
}  // namespace kv::notfall
