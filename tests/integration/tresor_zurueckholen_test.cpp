// Taking a 2FA key back from the entry's history or from a backup, against
// the fake service; and copying entries back from a backup database.
#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "tresor/feste_gruppen.hpp"
#include "tresor/speichern.hpp"
#include "tresor/zurueckholen.hpp"
#include "tresor_hilfen.hpp"
#include "util/datei.hpp"

namespace kvtest {
namespace {

namespace kdbx = kv::tresor::kdbx;
using kdbx::test::at;


// These tests build vaults in memory, save them to the fake service, ask for a 2FA key back and
// then check the entry, its history and its timestamps. An empty source name makes
// tresor_otp_aus_quelle search the entry itself, while a backup's file name makes it read that
// backup. Each case looks its entries up again after a call instead of relying on earlier
// pointers. Where a reply is compared as text, the language is set to German first, because the
// expected messages are literal.
kdbx::Uuid neu(kdbx::Database& db, const kdbx::Uuid& gruppe, std::string_view titel, std::string_view otp) {
  auto& e = kdbx::create_entry(*kdbx::find_group(db.root, gruppe), at(1700000000));
  kdbx::set_field(e, "Title", titel, false);
  kdbx::set_field(e, "otp", otp, true);
  return e.uuid;
}

// Each comparison adds 0 or 1, so backups with any other reason do not count. Every listed name
// must parse, because the result is dereferenced straight away.
std::size_t vorher_sicherungen(TresorUmgebung& u) {
  std::size_t n = 0;
  for (auto& name : u.sicherungen()) n += sicherung_name_lesen(name)->anlass == "vor-wiederherstellen";
  return n;
}

const std::string kSchluessel = "JBSWY3DPEHPK3PXP";

TEST(TresorOtpAusQuelle, FromTheEntrysOwnHistory) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  auto& z = u.oeffnen();
  const auto id = neu(z.db, z.db.root.uuid, "Bank", "ALT22222");
  kdbx::Entry* e = kdbx::find_entry(z.db.root, id);
  kdbx::copy_to_history(*e, z.db.meta);
  e->times.last_modification = at(1700000100);
  // Filing the old state before each change leaves ALT22222 and then the padded key in the
  // history, with a blank current value. The restore must skip the blank, prefer the newer item
  // over ALT22222 and strip the spaces around it.
  kdbx::set_field(*e, "otp", " " + kSchluessel + " ", true);
  kdbx::copy_to_history(*e, z.db.meta);
  e->times.last_modification = at(1700000200);
  kdbx::set_field(*e, "otp", "  ", true);
  const std::string text = kdbx::uuid_to_text(id);
  ASSERT_TRUE(tresor_speichern(u.h));

  const std::size_t verlauf = e->history.size();
  // The streamed part runs only on failure; it repeats the call to get the error text.
  ASSERT_TRUE(tresor_otp_aus_quelle(u.h, "", text)) << fehler(tresor_otp_aus_quelle(u.h, "", text));
  const kdbx::Entry* nachher = kdbx::find_entry(u.z().db.root, id);
  EXPECT_EQ(nachher->value("otp"), kSchluessel);
  ASSERT_EQ(nachher->history.size(), verlauf + 1);
  EXPECT_EQ(nachher->history.back().value("otp"), "  ");  // the state before, as the newest item
  EXPECT_GT(nachher->times.last_modification, at(1700000200));
  EXPECT_EQ(vorher_sicherungen(u), 1u);

  EXPECT_EQ(fehler(tresor_otp_aus_quelle(u.h, "", "kaputt")), "Ungültige Kennung.");
  // This id is well formed, so it passes the parsing that stops "kaputt" and fails only because no
  // such entry has a key.
  EXPECT_EQ(fehler(tresor_otp_aus_quelle(u.h, "", "00000000-0000-4000-8000-000000000000")),
            "In dieser Quelle steht kein 2FA-Schlüssel für den Eintrag.");
  EXPECT_EQ(fehler(tresor_otp_aus_quelle(u.h, "notizen.txt", text)), "Unbekannte Sicherung.");
  // A counter-based key is refused and changes nothing.
  kdbx::set_field(*kdbx::find_entry(u.z().db.root, id), "otp", "otpauth://hotp/x?secret=" + kSchluessel, true);
  const kdbx::Database mit_hotp = u.z().db;
  // The counter-based value was set without filing a history item, so it exists only as the
  // current value. The older usable key is still in the history, yet the call refuses instead of
  // falling back to it.
  EXPECT_EQ(fehler(tresor_otp_aus_quelle(u.h, "", text)), "Nur zeitbasierte Codes (TOTP) werden unterstützt.");
  EXPECT_TRUE(u.z().db == mit_hotp);
}

TEST(TresorOtpAusQuelle, FromABackupBringsTheEntryAndItsGroupBack) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  auto& z = u.oeffnen();
  const auto gruppe = kdbx::create_group(z.db.root, "Banken", at(1700000000)).uuid;
  const auto id = neu(z.db, gruppe, "Bank", kSchluessel);
  // Only its name, here in capitals, marks this group as the trash.
  const auto korb = kdbx::create_group(z.db.root, "PAPIERKORB", at(1700000000)).uuid;
  const auto im_korb = neu(z.db, korb, "Weg", "");
  kdbx::Database backup = z.db;
  // The key for this entry exists only in the backup; the open vault keeps an empty value.
  kdbx::set_field(*kdbx::find_entry(backup.root, im_korb), "otp", kSchluessel, true);
  const std::string name = sicherung_dateiname(lokal_jetzt() - std::chrono::hours(2), "");
  ASSERT_TRUE(u.dienst->hochladen(kSicherungsOrdner, name, *tresor_serialisieren(backup, schluessel())));
  // A different hour gives this backup its own name, so both files can lie in the folder side by
  // side. It has the same content as the first and differs only in its password.
  const std::string fremd_name = sicherung_dateiname(lokal_jetzt() - std::chrono::hours(3), "");
  ASSERT_TRUE(u.dienst->hochladen(kSicherungsOrdner, fremd_name, *tresor_serialisieren(backup, schluessel("Alt 123456"))));
  // The backup copy was taken earlier and still has the group, so the restore has to recreate
  // "Banken" as well as the entry.
  kdbx::delete_group(z.db, gruppe, kdbx::now_utc());
  kdbx::find_entry(z.db.root, im_korb)->times.last_modification = kdbx::now_utc() + std::chrono::hours(1);
  ASSERT_TRUE(tresor_speichern(u.h));

  EXPECT_EQ(fehler(tresor_otp_aus_quelle(u.h, fremd_name, kdbx::uuid_to_text(id))),
            "Diese Sicherung lässt sich mit dem aktuellen Schlüssel nicht öffnen (älteres Master-Passwort?).");
  ASSERT_TRUE(tresor_otp_aus_quelle(u.h, name, kdbx::uuid_to_text(id)));
  const kdbx::Entry* zurueck = kdbx::find_entry(u.z().db.root, id);
  ASSERT_TRUE(zurueck);
  EXPECT_EQ(zurueck->value("otp"), kSchluessel);
  EXPECT_EQ(kdbx::parent_of_entry(u.z().db.root, id)->name, "Banken");

  // From the trash into "Authenticator"; a future time moves on by a second.
  const kdbx::Time zukunft = kdbx::find_entry(u.z().db.root, im_korb)->times.last_modification;
  ASSERT_TRUE(tresor_otp_aus_quelle(u.h, name, kdbx::uuid_to_text(im_korb)));
  EXPECT_EQ(kdbx::parent_of_entry(u.z().db.root, im_korb)->name, "Authenticator");
  // The stored time is about an hour ahead of the clock. Stamping the current time would make the
  // restored state look older than the one it replaces, so the stored time plus one second is
  // expected.
  EXPECT_EQ(kdbx::find_entry(u.z().db.root, im_korb)->times.last_modification, zukunft + std::chrono::seconds(1));

  // The server vault holds both keys.
  auto server = tresor_entschluesseln(kdbx::as_bytes(*u.server()), schluessel());
  ASSERT_TRUE(server);
  EXPECT_EQ(kdbx::find_entry(server->root, im_korb)->value("otp"), kSchluessel);
  EXPECT_EQ(kdbx::find_entry(server->root, id)->value("otp"), kSchluessel);
}

TEST(TresorOtpAusQuelle, AFailedSaveLeavesTheVaultAsBefore) {
  kv::sprache_einstellen("de");
  TresorUmgebung u;
  auto& z = u.oeffnen();
  const auto id = neu(z.db, z.db.root.uuid, "Bank", "");
  kdbx::Entry* e = kdbx::find_entry(z.db.root, id);
  kdbx::set_field(*e, "otp", kSchluessel, true);
  // This item gives the restore a usable key to find, so the later failure comes from the save and
  // not from the search.
  kdbx::copy_to_history(*e, z.db.meta);
  kdbx::set_field(*e, "otp", "", true);
  ASSERT_TRUE(tresor_speichern(u.h));
  const kdbx::Database vorher = u.z().db;
  u.abmelden();
  auto r = tresor_otp_aus_quelle(u.h, "", kdbx::uuid_to_text(id));
  ASSERT_FALSE(r);
  EXPECT_EQ(kv::api_fehler_code(r.error()), "not_logged_in");
  // Comparing whole databases also covers the history and timestamps, so putting back the otp
  // value alone would not pass.
  EXPECT_TRUE(u.z().db == vorher);
  // The unsaved file holds the rolled-back state, not the refused change.
  auto bytes = kv::datei::lesen(u.ungespeichert());
  ASSERT_TRUE(bytes);
  auto db = tresor_entschluesseln(kdbx::as_bytes(*bytes), schluessel());
  ASSERT_TRUE(db);
  EXPECT_EQ(kdbx::find_entry(db->root, id)->value("otp"), "");
}

TEST(EintraegeUebernehmen, OnlyEntriesTheTargetLacks) {
  kdbx::Database ziel = kdbx::new_database("Root", at(1700000000));
  const auto a = neu(ziel, ziel.root.uuid, "A", "");
  // The copy shares A under the same id. B is then added only to the source and Z only to the
  // target.
  kdbx::Database quelle = ziel;
  const auto b = neu(quelle, quelle.root.uuid, "B", "");
  const auto nur_ziel = neu(ziel, ziel.root.uuid, "Z", "");
  const kdbx::Database vorher = ziel;
  EXPECT_EQ(*eintraege_uebernehmen(ziel, quelle, {a}), 0u);
  EXPECT_TRUE(ziel == vorher);
  // Only B counts: Z is already in the target and the random id is in neither database. Ids that
  // cannot be copied are skipped without failing the call.
  EXPECT_EQ(*eintraege_uebernehmen(ziel, quelle, {b, nur_ziel, kdbx::random_uuid()}), 1u);
  EXPECT_TRUE(kdbx::find_entry(ziel.root, b));

  kdbx::Database mit_klein = kdbx::new_database("Root", at(1700000000));
  const auto klein = kdbx::create_group(mit_klein.root, "authenticator", at(1)).uuid;
  // The lower-case group is accepted as it stands, so no second one is created beside it.
  EXPECT_EQ(authenticator_gruppe_holen(mit_klein), klein);
  EXPECT_EQ(mit_klein.root.groups.size(), 1u);
}

}  // namespace
}  // namespace kvtest
