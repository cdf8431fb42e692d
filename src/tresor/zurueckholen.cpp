/*
 * Brings entries or 2FA keys from a backup, or a key from an entry's history, into the open vault.
 * The two restore calls share a pattern: open the backup if one is named, check under the lock
 * that the vault is open and writable, try to back up the local file, keep a copy of the database,
 * change it and save. Missing entries are taken over by cutting the backup down to them and
 * merging it in; a lost key is written into the entry already there. The changes are made directly
 * on the open database, so the lock must be held until the save returns.
 */
#include "tresor/zurueckholen.hpp"

#include <algorithm>
#include <set>

#include "tresor/eintraege.hpp"
#include "tresor/feste_gruppen.hpp"
#include "tresor/kdbx/merge.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/sicherheitsstopp.hpp"
#include "tresor/sicherungen.hpp"
#include "tresor/speichern.hpp"
#include "tresor/totp_schluessel.hpp"
#include "tresor/vergleichen.hpp"
#include "util/datei.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"

namespace kv::tresor {
namespace {

// KDBX lists the ids of deleted objects. A mark left for a restored id could make a merge delete
// it again.
void geloescht_vergessen(kdbx::Database& db, const kdbx::Uuid& id) {
  std::erase_if(db.deleted_objects, [&](const kdbx::DeletedObject& d) { return d.uuid == id; });
}

// Groups stay even when emptied, so the path from the root to a kept entry is unbroken.
void nur_behalten(kdbx::Group& g, const std::set<kdbx::Uuid>& w) {
  std::erase_if(g.entries, [&](const kdbx::Entry& e) { return !w.contains(e.uuid); });
  for (auto& k : g.groups) nur_behalten(k, w);
}

std::string getrimmt(const kdbx::Entry& e) { return std::string(leerraum::unicode_trimmen(e.value("otp"))); }

// The lock is held just long enough to copy the key; download and decryption run outside it. The
// caller must check the open state again under its own lock.
std::expected<kdbx::Database, ApiFehler> sicherung_oeffnen(TresorHalter& h, std::string_view name) {
  KV_TRY_ASSIGN(kdbx::Bytes bytes, sicherung_finden(*h.dienst, name));
  TresorSchluessel schluessel;
  {
    std::lock_guard lock(h.mutex);
    TresorOffen* z = offen(h.zustand);
    if (!z) return std::unexpected(tresor_gesperrt_fehler());
    schluessel = z->schluessel;
  }
  return sicherung_entschluesseln(bytes, schluessel);
}

// The local copy as a backup before the change; a failure does not stop it.
std::expected<void, ApiFehler> vorher_sichern(TresorHalter& h, TresorOffen& z) {
  KV_TRY_ASSIGN(auto pfad, lokale_tresor_datei(h.datenordner));
  // An unreadable file or a failed upload is passed over; an error in finding the path, above, is
  // returned.
  if (auto inhalt = datei::lesen(pfad))
    (void)tresor_sicherung_anlegen(*h.dienst, kdbx::as_bytes(*inhalt), "vor-wiederherstellen", z.hinweis);
  return {};
}

bool im_papierkorb(kdbx::Database& db, const kdbx::Uuid& eintrag) {
  const kdbx::Group* korb = feste_gruppe(db.root, kPapierkorb);
  const kdbx::Group* g = kdbx::parent_of_entry(db.root, eintrag);
  return korb && g && g->uuid == korb->uuid;
}

// Where an entry that leaves the trash goes when its key comes from a backup:
// the group that holds it there, when the vault has it outside the trash.
std::optional<kdbx::Uuid> gruppe_in_sicherung(kdbx::Database& tresor, kdbx::Database& sicherung,
                                              const kdbx::Uuid& eintrag) {
  const kdbx::Group* korb = feste_gruppe(tresor.root, kPapierkorb);
  const kdbx::Group* dort = kdbx::parent_of_entry(sicherung.root, eintrag);
  // No group is returned if the backup lacks the entry, if its group is gone from the vault, or if
  // that group is the vault's trash, which the entry is meant to leave. The caller then falls back
  // to "Authenticator".
  if (!dort) return std::nullopt;
  const kdbx::Group* hier = kdbx::find_group(std::as_const(tresor.root), dort->uuid);
  if (!hier || (korb && hier->uuid == korb->uuid)) return std::nullopt;
  return hier->uuid;
}

// After a failed save the database goes back; the unsaved file, if it is
// ours, then holds the rolled-back state too.
void zuruecksetzen(TresorHalter& h, TresorOffen& z, kdbx::Database vorher) {
  z.db = std::move(vorher);
  if (!z.ungespeichert_eigen) return;
  // Errors in serialising or writing are dropped here, as the caller reports the failed save
  // itself.
  if (auto bytes = tresor_serialisieren(z.db, z.schluessel)) (void)ungespeichert_schreiben(h, z, *bytes);
}

}  // namespace

std::expected<std::size_t, ApiFehler> eintraege_uebernehmen(kdbx::Database& ziel, kdbx::Database quelle,
                                                            const std::vector<kdbx::Uuid>& ids) {
  // A set, so an id listed twice is taken over and counted once. Its ids are known to be in the
  // source, which the unchecked entry lookup below relies on.
  std::set<kdbx::Uuid> w;
  for (const auto& id : ids)
    if (kdbx::find_entry(std::as_const(quelle.root), id) && !kdbx::find_entry(std::as_const(ziel.root), id)) w.insert(id);
  if (w.empty()) return 0;
  nur_behalten(quelle.root, w);
  // Keeps deletions recorded in the backup from taking part in the merge.
  quelle.deleted_objects.clear();
  const kdbx::Time jetzt = kdbx::now_utc();
  for (const auto& u : w) {
    geloescht_vergessen(ziel, u);
    kdbx::Entry* e = kdbx::find_entry(quelle.root, u);
    e->times.last_modification = e->times.location_changed = jetzt;
    // Walks from the entry's group up to the root and prepares the groups the target lacks. For an
    // entry in A/B, with A in the vault and B deleted, B loses its deletion mark and gets the new
    // time, while A is left alone.
    for (kdbx::Group* g = kdbx::parent_of_entry(quelle.root, u); g; g = kdbx::parent_of_group(quelle.root, g->uuid)) {
      if (kdbx::find_group(ziel.root, g->uuid)) continue;
      geloescht_vergessen(ziel, g->uuid);
      g->times.last_modification = g->times.location_changed = jetzt;
    }
  }
  if (auto r = kdbx::merge_into(ziel, quelle); !r)
    return std::unexpected(ApiFehler::other("Zurückholen fehlgeschlagen: " + r.error().message,
                                            "Restoring failed: " + r.error().message));
  // Counts what the target really holds after the merge instead of trusting the size of the set.
  return static_cast<std::size_t>(std::count_if(w.begin(), w.end(), [&](const kdbx::Uuid& u) {
    return kdbx::find_entry(std::as_const(ziel.root), u) != nullptr;
  }));
}

kdbx::Uuid authenticator_gruppe_holen(kdbx::Database& db) {
  if (const kdbx::Group* g = feste_gruppe(db.root, kAuthenticator)) return g->uuid;
  return kdbx::create_group(db.root, std::string(kAuthenticator), kdbx::now_utc()).uuid;
}

void otp_einsetzen(kdbx::Database& db, const kdbx::Uuid& id, const std::string& otp,
                   std::optional<kdbx::Uuid> aus_dem_korb) {
  const kdbx::Time jetzt = kdbx::now_utc();
  // Done before the move and the new key, so the history version holds the former state. The entry
  // must exist in `db`, as the lookups here are used unchecked.
  kdbx::copy_to_history(*kdbx::find_entry(db.root, id), db.meta);
  if (im_papierkorb(db, id)) kdbx::move_entry(db.root, id, aus_dem_korb.value_or(authenticator_gruppe_holen(db)), jetzt);
  // Looked up again because a move changes which group stores the entry.
  kdbx::Entry& e = *kdbx::find_entry(db.root, id);
  kdbx::set_field(e, "otp", otp, true);
  // The time must move forward even if the clock lags. An entry changed at 12:00:00 with the clock
  // at 11:59:50 gets 12:00:01; otherwise it gets the present time.
  e.times.last_modification =
      e.times.last_modification < jetzt ? jetzt : e.times.last_modification + std::chrono::seconds(1);
}

std::expected<std::size_t, ApiFehler> tresor_eintraege_zurueckholen(TresorHalter& h, std::string_view name,
                                                                    const std::vector<std::string>& ids) {
  KV_TRY_ASSIGN(kdbx::Bytes bytes, sicherung_finden(*h.dienst, name));
  std::lock_guard lock(h.mutex);
  TresorOffen* z = offen(h.zustand);
  if (!z) return std::unexpected(tresor_gesperrt_fehler());
  if (z->nur_lesen) return std::unexpected(nur_lesen_fehler());
  KV_TRY_ASSIGN(kdbx::Database sicherung, sicherung_entschluesseln(bytes, z->schluessel));
  std::vector<kdbx::Uuid> liste;
  for (const auto& t : ids)
    if (auto u = kdbx::uuid_from_text(t)) liste.push_back(*u);
  const OtpStand dort = otp_schluessel_sammeln_getrimmt(sicherung);
  const OtpStand hier = otp_schluessel_sammeln_getrimmt(z->db);

  std::vector<kdbx::Uuid> schluessel_fehlt;
  bool eintrag_fehlt = false;
  // Sorts the ids into entries missing from the vault and entries that lost their key. An id
  // listed twice enters the key list once, or it would gain a second history version and be
  // counted twice. With A lacking its key and B missing, the result is 1 + 1 = 2.
  for (const auto& u : liste) {
    const bool im_tresor = kdbx::find_entry(std::as_const(z->db.root), u) != nullptr;
    if (!im_tresor && kdbx::find_entry(std::as_const(sicherung.root), u)) eintrag_fehlt = true;
    if (im_tresor && dort.contains(u) && !hier.contains(u) &&
        std::find(schluessel_fehlt.begin(), schluessel_fehlt.end(), u) == schluessel_fehlt.end())
      schluessel_fehlt.push_back(u);
  }
  // Nothing to bring back, so neither a backup nor a save is made.
  if (!eintrag_fehlt && schluessel_fehlt.empty()) return 0;
  KV_TRY(vorher_sichern(h, *z));

  // If the take-over fails, this copy also undoes the keys put in before it.
  kdbx::Database vorher = z->db;
  // Keys go first, while the backup is still whole: the take-over below consumes it.
  for (const auto& u : schluessel_fehlt) otp_einsetzen(z->db, u, dort.at(u), gruppe_in_sicherung(z->db, sicherung, u));
  std::size_t anzahl = schluessel_fehlt.size();
  if (eintrag_fehlt) {
    // The full list can be passed, since ids already in the vault are skipped there.
    auto uebernommen = eintraege_uebernehmen(z->db, std::move(sicherung), liste);
    if (!uebernommen) {
      z->db = std::move(vorher);
      return std::unexpected(uebernommen.error());
    }
    anzahl += *uebernommen;
  }
  KV_TRY(tresor_speichern_kern(h, *z));
  return anzahl;
}

std::optional<std::string> otp_aus_quelle_lesen(const kdbx::Database& db, const kdbx::Uuid& id) {
  const kdbx::Entry* e = kdbx::find_entry(db.root, id);
  if (!e) return std::nullopt;
  if (auto k = getrimmt(*e); !k.empty()) return k;
  std::vector<const kdbx::Entry*> versionen;
  for (const auto& v : e->history)
    if (!getrimmt(v).empty()) versionen.push_back(&v);
  // Oldest first, so the last one is the newest. The sort is stable: of two versions with the same
  // time, the one later in the history wins.
  std::stable_sort(versionen.begin(), versionen.end(), [](const kdbx::Entry* a, const kdbx::Entry* b) {
    return a->times.last_modification < b->times.last_modification;
  });
  if (versionen.empty()) return std::nullopt;
  return getrimmt(*versionen.back());
}

std::expected<void, ApiFehler> tresor_otp_aus_quelle(TresorHalter& h, std::string_view quelle, std::string_view id_text) {
  KV_TRY_ASSIGN(const kdbx::Uuid id, kennung_lesen(id_text));
  std::optional<kdbx::Database> sicherung;
  if (!quelle.empty()) {
    // Runs before the lock below, because opening the backup takes the lock itself.
    KV_TRY_ASSIGN(sicherung, sicherung_oeffnen(h, quelle));
  }
  std::lock_guard lock(h.mutex);
  TresorOffen* z = offen(h.zustand);
  if (!z) return std::unexpected(tresor_gesperrt_fehler());
  if (z->nur_lesen) return std::unexpected(nur_lesen_fehler());
  const auto schluessel = otp_aus_quelle_lesen(sicherung ? *sicherung : z->db, id);
  if (!schluessel)
    return std::unexpected(ApiFehler::other("In dieser Quelle steht kein 2FA-Schlüssel für den Eintrag.",
                                            "This source holds no 2FA key for the entry."));
  // The parsed result is not kept; the call stops an unreadable key before the vault is changed.
  KV_TRY(totp_schluessel_lesen(*schluessel));
  KV_TRY(vorher_sichern(h, *z));

  kdbx::Database vorher = z->db;
  if (!kdbx::find_entry(std::as_const(z->db.root), id)) {
    if (!sicherung) return std::unexpected(ApiFehler::not_found(std::string(id_text)));
    // The whole entry is taken over first, because setting the key needs an entry that exists in
    // the vault.
    if (auto r = eintraege_uebernehmen(z->db, std::move(*sicherung), {id}); !r) {
      z->db = std::move(vorher);
      return std::unexpected(r.error());
    }
  }
  otp_einsetzen(z->db, id, *schluessel);
  // The change was made in memory before saving, so a failed save must put the old database back.
  if (auto r = tresor_speichern_kern(h, *z); !r) {
    zuruecksetzen(h, *z, std::move(vorher));
    return std::unexpected(r.error());
  }
  return {};
}

}  // namespace kv::tresor
