/*
 * Checks which entries count as holding a 2FA key and when the save check and the merge check
 * refuse. Each test builds a fresh Tresor, changes its database through the kdbx operations and
 * compares the outcome with a snapshot or a copy taken earlier. Tests that look at message text
 * set the language first, because the wording depends on it.
 */
#include "tresor/sicherheitsstopp.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"

namespace kv::tresor {
namespace {

using kdbx::test::at;

struct Tresor {
  kdbx::Database db = kdbx::new_database("Root", at(1700000000));
  kdbx::Uuid web = kdbx::create_group(db.root, "Web", at(1700000000)).uuid;
  // The odd capitals show that the trash group is recognised whatever the case of its name.
  kdbx::Uuid korb = kdbx::create_group(db.root, "papierKORB", at(1700000000)).uuid;
  kdbx::Uuid unter = kdbx::create_group(*kdbx::find_group(db.root, korb), "Unter", at(1700000000)).uuid;

  kdbx::Uuid eintrag(const kdbx::Uuid& g, std::string_view titel, std::string_view otp) {
    auto& e = kdbx::create_entry(*kdbx::find_group(db.root, g), at(1700000000));
    kdbx::set_field(e, "Title", titel, false);
    // An empty otp means no field at all, except for the title "leer", which gets a field that
    // exists but is empty.
    if (!otp.empty() || titel == "leer") kdbx::set_field(e, "otp", otp, true);
    return e.uuid;
  }
};

TEST(Sicherheitsstopp, KeysOutsideTheTrashAreCollected) {
  Tresor t;
  auto mail = t.eintrag(t.web, "Mail", "otpauth://totp/x?secret=AAAA");
  t.eintrag(t.web, "leer", "");
  auto tief = t.eintrag(t.unter, "Tief", " BBBB ");
  t.eintrag(t.korb, "Weg", "CCCC");
  auto stand = otp_schluessel_sammeln(t.db);
  // Four entries were made: "leer" drops out for its empty text and "Weg" for lying directly in
  // the trash.
  EXPECT_EQ(stand.size(), 2u);
  EXPECT_EQ(stand.at(mail), "otpauth://totp/x?secret=AAAA");
  EXPECT_EQ(stand.at(tief), " BBBB ");  // a subgroup of the trash counts as outside it
  EXPECT_EQ(otp_schluessel_sammeln_getrimmt(t.db).at(tief), "BBBB");
}

TEST(Sicherheitsstopp, SaveCheckNamesEveryLostOrChangedKey) {
  sprache_einstellen("de");
  Tresor t;
  auto mail = t.eintrag(t.web, "Mail", "AAAA");
  auto bank = t.eintrag(t.web, "Bank", "BBBB");
  auto weg = t.eintrag(t.web, "Weg", "CCCC");
  const OtpStand vorher = otp_schluessel_sammeln(t.db);
  EXPECT_TRUE(sicherheitsstopp_pruefen(vorher, t.db));
  // With nothing recorded, any database passes.
  EXPECT_TRUE(sicherheitsstopp_pruefen({}, kdbx::new_database("Root", at(1))));

  // Three ways to lose a key: its text is changed, its entry goes to the trash, or its entry is
  // deleted. The last can only be named "?".
  kdbx::set_field(*kdbx::find_entry(t.db.root, bank), "otp", "BBBX", true);
  kdbx::move_entry(t.db.root, mail, t.korb, at(1700000001));
  kdbx::delete_entry(t.db, weg, at(1700000001));
  auto r = sicherheitsstopp_pruefen(vorher, t.db);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().art, ApiFehler::Art::Other);
  const std::string& text = r.error().text;
  EXPECT_TRUE(text.starts_with("Sicherheitsstopp – nichts gespeichert: Dabei wären 2FA-Schlüssel verloren gegangen ("))
      << text;
  for (const char* name : {"Mail", "Bank", "?"}) EXPECT_NE(text.find(name), std::string::npos) << name;
  const std::string namen = text.substr(text.find('(') + 1, text.find(')') - text.find('(') - 1);
  // The names follow the order of the UUID map, so the length is compared instead of the sequence:
  // 13 characters leave no room for a fourth name.
  EXPECT_EQ(namen.size(), std::string("Mail, Bank, ?").size()) << namen;
  sprache_einstellen("en");
  EXPECT_TRUE(sicherheitsstopp_pruefen(vorher, t.db).error().text.starts_with("Safety stop – nothing saved"));
  sprache_einstellen("de");
}

TEST(Sicherheitsstopp, MergeCheckGuardsOnlyKeysBothSidesHad) {
  sprache_einstellen("de");
  Tresor lokal;
  auto beide = lokal.eintrag(lokal.web, "Beide", "AAAA");
  auto nur_lokal = lokal.eintrag(lokal.web, "Nur hier", "BBBB");
  // The copy keeps the UUIDs, by which the merge check matches entries across the databases.
  kdbx::Database server = lokal.db;
  kdbx::delete_entry(server, nur_lokal, at(1700000001));
  kdbx::set_field(*kdbx::find_entry(server.root, beide), "otp", "ANDERS", true);

  kdbx::Database zusammen = server;  // the other device's changed key is no loss
  EXPECT_TRUE(sicherheitsstopp_abgleich(lokal.db, server, zusammen));
  kdbx::delete_entry(zusammen, beide, at(1700000002));
  auto r = sicherheitsstopp_abgleich(lokal.db, server, zusammen);
  ASSERT_FALSE(r);
  // "Nur hier" is missing from the merge too but goes unnamed, because the server side no longer
  // had it.
  EXPECT_EQ(r.error().text,
            "Sicherheitsstopp beim Abgleich – nichts gespeichert: 2FA-Schlüssel wären verloren gegangen (Beide). "
            "Bitte dem Support melden.");
}

}  // namespace
}  // namespace kv::tresor
