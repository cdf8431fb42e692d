// Comparing a backup with the open vault and taking entries back, against
// the fake service with backups the vault wrote itself.
#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "tresor/feste_gruppen.hpp"
#include "tresor/speichern.hpp"
#include "tresor/vergleichen.hpp"
#include "tresor/zurueckholen.hpp"
#include "tresor_hilfen.hpp"

namespace kvtest {
namespace {

namespace kdbx = kv::tresor::kdbx;
using kdbx::test::at;

kdbx::Uuid vergleich_eintrag(kdbx::Group& g, std::string_view titel, std::string_view otp = "") {
  auto& e = kdbx::create_entry(g, at(1700000000));
  kdbx::set_field(e, "Title", titel, false);
  kdbx::set_field(e, "UserName", std::string(titel) + "@example.org", false);
  if (!otp.empty()) kdbx::set_field(e, "otp", otp, true);
  return e.uuid;
}

// The backup the vault writes of this database; its file name.
std::string sicherung_schreiben(TresorUmgebung& u, const kdbx::Database& db, std::string_view anlass,
                                const TresorSchluessel& s = schluessel()) {
  // The writer builds the name from the clock, so the new file is found as the one that was not
  // listed before.
  const auto vorher = u.sicherungen();
  std::optional<std::string> hinweis;
  EXPECT_TRUE(tresor_sicherung_anlegen(*u.dienst, *tresor_serialisieren(db, s), anlass, hinweis)) << hinweis.value_or("");
  for (const auto& n : u.sicherungen())
    if (std::find(vorher.begin(), vorher.end(), n) == vorher.end()) return n;
  ADD_FAILURE() << "no new backup";
  return "";
}

// Flattens a comparison into one string, "titel|konto|gruppe|2fa;" or the same ending in "fehlt;"
// per entry, so that one assertion covers content and order. An error becomes "Fehler: " and its
// text.
std::string vergleich_text(const std::expected<std::vector<Abweichung>, kv::ApiFehler>& r) {
  if (!r) return "Fehler: " + r.error().text;
  std::string out;
  for (const auto& a : *r)
    out += a.titel + "|" + a.konto + "|" + a.gruppe + "|" + (a.nur2fa ? "2fa" : "fehlt") + ";";
  return out;
}

std::size_t vor_wiederherstellen(TresorUmgebung& u) {
  std::size_t n = 0;
  // The parsed name is used unchecked, so each file in the folder must have a valid backup name
  // when this is called.
  for (auto& name : u.sicherungen()) n += sicherung_name_lesen(name)->anlass == "vor-wiederherstellen";
  return n;
}

const std::string kOtp = "JBSWY3DPEHPK3PXP";

// A vault with a backup of its earlier state: what each entry went through
// since is in its title.
struct Verlauf {
  TresorUmgebung u;
  kdbx::Uuid web, korb, gleich, korb_ohne, korb_mit, weg, weg_aus_korb, leer, passwort, verloren, anders, tief;
  std::string name;

  // Works in two phases: build the vault and back it up, then change the open state only. A
  // comparison should report just those entries where the backup has something the vault has lost.
  Verlauf() {
    auto& z = u.oeffnen(kdbx::new_database("Root", at(1700000000)));
    z.db.settings.kdf = kdbx::test::tiny_kdf();
    auto& root = z.db.root;
    kdbx::create_group(root, "Web", at(1700000000));
    kdbx::create_group(root, "PAPIERKORB", at(1700000000));  // the trash in any ASCII case
    // The references are taken after both groups exist, because adding another group to the list
    // could move its elements.
    auto& w = root.groups[0];
    auto& k = root.groups[1];
    auto& k_tief = kdbx::create_group(k, "Papierkorb", at(1700000000));  // deeper: an ordinary group
    web = w.uuid;
    korb = k.uuid;
    gleich = vergleich_eintrag(w, "gleich", kOtp);
    korb_ohne = vergleich_eintrag(w, "in den Korb ohne Schlüssel");
    // The spaces around the key are kept in the vault; taking the key back has to trim them.
    korb_mit = vergleich_eintrag(w, "In den Korb mit Schlüssel", " " + kOtp + " ");
    weg = vergleich_eintrag(w, "Zebra weg");
    weg_aus_korb = vergleich_eintrag(k, "Ärger weg aus dem Korb");
    // Only spaces count as no key, so removing this field later is not a loss.
    leer = vergleich_eintrag(w, "nur Leerzeichen", "   ");
    passwort = vergleich_eintrag(w, "Passwort anders", kOtp);
    verloren = vergleich_eintrag(w, "Schlüssel verloren", kOtp);
    anders = vergleich_eintrag(w, "Schlüssel anders", kOtp);
    tief = vergleich_eintrag(k_tief, "tief im Korb", kOtp);
    name = sicherung_schreiben(u, z.db, "vor-x");

    auto& db = u.z().db;
    // In the trash without a key: neither a lost entry nor a lost key, so it is not reported. The
    // next entry does have a key, which counts as lost once it lies in the trash.
    kdbx::move_entry(db.root, korb_ohne, korb, at(1700000100));
    kdbx::move_entry(db.root, korb_mit, korb, at(1700000100));
    kdbx::delete_entry(db, weg, at(1700000100));
    kdbx::delete_entry(db, weg_aus_korb, at(1700000100));
    kdbx::Entry* l = kdbx::find_entry(db.root, leer);
    l->fields.erase(std::remove_if(l->fields.begin(), l->fields.end(), [](auto& f) { return f.key == "otp"; }),
                    l->fields.end());
    kdbx::set_field(*kdbx::find_entry(db.root, passwort), "Password", "neu", true);
    // Emptied, the key counts as lost; replaced by another value, as in the next line, it does
    // not.
    kdbx::set_field(*kdbx::find_entry(db.root, verloren), "otp", "", true);
    kdbx::set_field(*kdbx::find_entry(db.root, anders), "otp", "ANDERS22", true);
  }
};

TEST(TresorSicherungVergleichen, FindsLostEntriesAndLostKeysOnly) {
  kv::sprache_einstellen("de");
  Verlauf v;
  // The group reported is the one from the backup, so the entry now in the trash appears under
  // "Web".
  auto r = tresor_sicherung_vergleichen(v.u.h, v.name);
  // By lower-cased title: "ärger" sorts after "zebra".
  EXPECT_EQ(vergleich_text(r),
            "In den Korb mit Schlüssel|In den Korb mit Schlüssel@example.org|Web|2fa;"
            "Schlüssel verloren|Schlüssel verloren@example.org|Web|2fa;"
            "Zebra weg|Zebra weg@example.org|Web|fehlt;"
            "Ärger weg aus dem Korb|Ärger weg aus dem Korb@example.org|PAPIERKORB|fehlt;");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[0].id, kdbx::uuid_to_text(v.korb_mit));
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ(abweichung_json((*r)[2]).dump(),
            nlohmann::ordered_json({{"id", kdbx::uuid_to_text(v.weg)}, {"titel", "Zebra weg"},
                                    {"konto", "Zebra weg@example.org"}, {"gruppe", "Web"}, {"nur2fa", false}})
                .dump());

  // A vault without entries: every entry of the backup is gone.
  auto& db = v.u.z().db;
  db.root.entries.clear();
  for (auto& g : db.root.groups) g.entries.clear(), g.groups.clear();
  r = tresor_sicherung_vergleichen(v.u.h, v.name);
  ASSERT_TRUE(r);
  // All ten entries of the backup, including the two that were in its trash, and each as a lost
  // entry rather than a lost key.
  EXPECT_EQ(r->size(), 10u);
  EXPECT_TRUE(std::none_of(r->begin(), r->end(), [](const Abweichung& a) { return a.nur2fa; }));
}

TEST(TresorSicherungVergleichen, RefusalsInTheirOrder) {
  kv::sprache_einstellen("en");
  Verlauf v;
  auto& u = v.u;
  const std::string fremd = sicherung_schreiben(u, u.z().db, "vor-kennwortwechsel", schluessel("altes Passwort"));
  // An hour ahead keeps this name apart from the backups written just now; the name below lies 50
  // hours back and is valid but has no file.
  const std::string kaputt = sicherung_dateiname(lokal_jetzt() + std::chrono::hours(1), "beschaedigt");
  ASSERT_TRUE(u.dienst->hochladen(kSicherungsOrdner, kaputt, kdbx::as_bytes("kein Tresor")));
  const std::string fehlt = sicherung_dateiname(lokal_jetzt() - std::chrono::hours(50), "");

  int anfragen = u.dienst->anfragen;
  for (std::string name : {"foo.kdbx", "notes.txt", "Korvane-Tresor-20240305-0708.kdbx", "Korvane-Tresor-20240305-070809-.kdbx",
                           "Korvane-Tresor-20240305-070809-Vor-X.kdbx", "Korvane-Tresor-20241305-070809.kdbx"})
    EXPECT_EQ(vergleich_text(tresor_sicherung_vergleichen(u.h, name)), "Fehler: Unknown backup.") << name;
  EXPECT_EQ(u.dienst->anfragen, anfragen);  // refused without a request

  EXPECT_EQ(vergleich_text(tresor_sicherung_vergleichen(u.h, fremd)),
            "Fehler: This backup can't be opened with the current key (older master password?).");
  EXPECT_TRUE(vergleich_text(tresor_sicherung_vergleichen(u.h, kaputt)).starts_with("Fehler: Vault can't be opened: "));
  auto nicht_da = tresor_sicherung_vergleichen(u.h, fehlt);
  ASSERT_FALSE(nicht_da);
  EXPECT_EQ(nicht_da.error().art, kv::ApiFehler::Art::NotFound);

  u.h.sperren();
  // A locked vault is noticed only after the download, so even this refusal costs one request.
  anfragen = u.dienst->anfragen;
  EXPECT_EQ(vergleich_text(tresor_sicherung_vergleichen(u.h, v.name)), "Fehler: Tresor ist gesperrt.");
  EXPECT_EQ(u.dienst->anfragen, anfragen + 1);  // downloaded first
}

TEST(TresorEintraegeZurueckholen, NothingToDoChangesNothing) {
  kv::sprache_einstellen("de");
  Verlauf v;
  auto& u = v.u;
  ASSERT_EQ(fehler(tresor_speichern(u.h)), "");
  const auto server = u.server();
  const auto sicherungen = u.sicherungen();
  const kdbx::Database vorher = u.z().db;
  // Three ways to have nothing to do: no ids, ids that are no UUID, and well-formed ids with
  // nothing to take back. The last list covers an unchanged entry, a replaced key, a key of
  // spaces, a trashed entry that had none, one deep below the trash and an unknown UUID.
  const std::vector<std::vector<std::string>> listen = {
      {},
      {"kein-uuid", "", "{" + kdbx::uuid_to_text(v.weg)},
      {kdbx::uuid_to_text(v.gleich), kdbx::uuid_to_text(v.anders), kdbx::uuid_to_text(v.leer),
       kdbx::uuid_to_text(v.korb_ohne), kdbx::uuid_to_text(v.tief), "00000000-0000-4000-8000-000000000000"},
  };
  for (const auto& ids : listen) {
    auto r = tresor_eintraege_zurueckholen(u.h, v.name, ids);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(*r, 0u);
  }
  // With nothing taken back there is no backup before the restore and no save.
  EXPECT_EQ(u.sicherungen(), sicherungen);
  EXPECT_EQ(u.server(), server);
  EXPECT_TRUE(u.z().db == vorher);

  EXPECT_EQ(tresor_eintraege_zurueckholen(u.h, "foo.kdbx", {}).error().text, "Unbekannte Sicherung.");
  u.z().nur_lesen = true;
  const int anfragen = u.dienst->anfragen;
  EXPECT_EQ(tresor_eintraege_zurueckholen(u.h, v.name, {kdbx::uuid_to_text(v.weg)}).error().text,
            "Offline geöffnet – nur lesen.");
  // The backup is downloaded before the read-only check refuses, hence one request.
  EXPECT_EQ(u.dienst->anfragen, anfragen + 1);
  u.h.sperren();
  // The lock is checked before the empty list, which would otherwise give 0.
  EXPECT_EQ(tresor_eintraege_zurueckholen(u.h, v.name, {}).error().text, "Tresor ist gesperrt.");
}

TEST(TresorEintraegeZurueckholen, AKeyAndAnEntryBackAfterOneBackupAndOneSave) {
  kv::sprache_einstellen("de");
  Verlauf v;
  auto& u = v.u;
  ASSERT_EQ(fehler(tresor_speichern(u.h)), "");
  // The stored time of one entry lies in the future.
  kdbx::find_entry(u.z().db.root, v.verloren)->times.last_modification = at(4102444800);
  // A copy, not a reference: the history and time checks below compare against the entry before it
  // was changed.
  const auto alt_korb = *kdbx::find_entry(u.z().db.root, v.korb_mit);

  // Five ids, three results: "unsinn" is skipped and the repeated korb_mit counts once.
  const std::vector<std::string> ids = {kdbx::uuid_to_text(v.korb_mit), "unsinn", kdbx::uuid_to_text(v.weg),
                                        kdbx::uuid_to_text(v.verloren), kdbx::uuid_to_text(v.korb_mit)};
  auto r = tresor_eintraege_zurueckholen(u.h, v.name, ids);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(*r, 3u);
  // One backup covers the whole call, not one per entry.
  EXPECT_EQ(vor_wiederherstellen(u), 1u);
  EXPECT_FALSE(u.z().ungespeichert);

  auto gespeichert = tresor_entschluesseln(kdbx::as_bytes(*u.server()), schluessel());
  ASSERT_TRUE(gespeichert);
  for (const auto* db : {&u.z().db, &*gespeichert}) {
    const kdbx::Entry* k = kdbx::find_entry(db->root, v.korb_mit);
    ASSERT_TRUE(k);
    EXPECT_EQ(kdbx::parent_of_entry(const_cast<kdbx::Group&>(db->root), v.korb_mit)->uuid, v.web);  // out of the trash
    EXPECT_EQ(k->value("otp"), kOtp);  // trimmed
    EXPECT_TRUE(k->field("otp")->protect);
    ASSERT_FALSE(k->history.empty());
    EXPECT_EQ(k->history.back().value("otp"), alt_korb.value("otp"));
    EXPECT_GT(k->times.last_modification, alt_korb.times.last_modification);
    const kdbx::Entry* l = kdbx::find_entry(db->root, v.verloren);
    EXPECT_EQ(l->value("otp"), kOtp);
    // The change must count as newer than the stored time. As that lies ahead of the clock, it
    // becomes the stored time plus one second, 4102444800 to 4102444801.
    EXPECT_EQ(l->times.last_modification, at(4102444801));
    EXPECT_TRUE(kdbx::find_entry(db->root, v.weg));
  }

  // Out of the trash into "Authenticator" when the backup's group is gone;
  // a failed save keeps the change open.
  kdbx::move_entry(u.z().db.root, v.korb_mit, v.korb, at(1700000200));
  kdbx::set_field(*kdbx::find_entry(u.z().db.root, v.korb_mit), "otp", "", true);
  // The entry left "Web" just before, so deleting the group does not take it along. With the
  // backup's group gone, the entry needs another home.
  kdbx::delete_group(u.z().db, v.web, at(1700000200));
  u.dienst->abbruch_nach = u.dienst->anfragen + 1;  // the download passes, the rest fails
  auto ohne_netz = tresor_eintraege_zurueckholen(u.h, v.name, {kdbx::uuid_to_text(v.korb_mit)});
  ASSERT_FALSE(ohne_netz);
  EXPECT_TRUE(ohne_netz.error().text.starts_with("Nicht gespeichert: ")) << ohne_netz.error().text;
  const kdbx::Group* auth = kv::tresor::feste_gruppe(u.z().db.root, kv::tresor::kAuthenticator);
  ASSERT_TRUE(auth);
  EXPECT_EQ(kdbx::parent_of_entry(u.z().db.root, v.korb_mit)->uuid, auth->uuid);
  EXPECT_EQ(kdbx::find_entry(u.z().db.root, v.korb_mit)->value("otp"), kOtp);
  EXPECT_TRUE(u.z().ungespeichert);
}

TEST(TresorEintraegeZurueckholen, AFailedTakeoverRollsTheKeysBackAndKeepsTheBackup) {
  kv::sprache_einstellen("en");
  Verlauf v;
  auto& u = v.u;
  ASSERT_EQ(fehler(tresor_speichern(u.h)), "");
  // A second entry with the UUID of another: the merge refuses such a vault.
  kdbx::create_entry(u.z().db.root, at(1700000000)).uuid = v.passwort;
  const kdbx::Database vorher = u.z().db;
  const auto server = u.server();
  // The first id needs only its key back, the second a whole entry by way of the merge. The key is
  // set before the merge refuses, so the rollback has something to undo.
  auto r = tresor_eintraege_zurueckholen(u.h, v.name, {kdbx::uuid_to_text(v.korb_mit), kdbx::uuid_to_text(v.weg)});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("Restoring failed: ")) << r.error().text;
  EXPECT_TRUE(u.z().db == vorher);  // the key put back first is gone again
  // The backup is made before anything is changed, so it remains although the restore failed.
  EXPECT_EQ(vor_wiederherstellen(u), 1u);
  EXPECT_EQ(u.server(), server);
}

}  // namespace
}  // namespace kvtest
