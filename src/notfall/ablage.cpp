/*
 * Keeps one entry of the open vault as the store for the sheet's JSON text. Loading is layered:
 * the innermost function takes the text out under the vault lock, the next parses it after the
 * lock is released, and the outermost turns it into the page's JSON. Writing and deleting hold the
 * lock from the lookup through the save.
 */
#include "notfall/ablage.hpp"

#include <mutex>

#include "tresor/dienste.hpp"
#include "tresor/eintraege.hpp"
#include "tresor/feste_gruppen.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/speichern.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"

namespace kv::notfall {

namespace kdbx = tresor::kdbx;

// The pointer leads into the database's own containers, so look the entry up again after a step
// that may add groups or move entries.
tresor::kdbx::Entry* notfallblatt_finden(kdbx::Database& db) {
  kdbx::Group* g = tresor::feste_gruppe(db.root, kNotfallGruppe);
  if (!g) return nullptr;
  for (auto& e : g->entries)
    if (e.field(kNotfallDaten)) return &e;
  return nullptr;
}

const tresor::kdbx::Entry* notfallblatt_finden(const kdbx::Database& db) {
  // The search changes nothing; the cast only lets both overloads share it.
  return notfallblatt_finden(const_cast<kdbx::Database&>(db));
}

ApiFehler nicht_gefunden_notfallblatt() { return ApiFehler::not_found(std::string(kNotfallGruppe)); }

std::expected<std::optional<kdbx::SecretString>, ApiFehler> notfall_daten_lesen(tresor::TresorHalter& h) {
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(const tresor::TresorOffen* z, tresor::zum_lesen(h, tresor::kPasswortTresorGesperrt));
  const kdbx::Entry* e = notfallblatt_finden(z->db);
  if (!e) return std::optional<kdbx::SecretString>{};
  const std::string_view text = e->value(kNotfallDaten);
  if (leerraum::unicode_trimmen(text).empty()) return std::optional<kdbx::SecretString>{};
  // The view belongs to the entry and may be used only under the lock, so a SecretString leaves
  // the function instead.
  return std::optional<kdbx::SecretString>(kdbx::SecretString(text));
}

std::expected<std::optional<Blatt>, ApiFehler> notfallblatt_laden(tresor::TresorHalter& h) {
  KV_TRY_ASSIGN(auto text, notfall_daten_lesen(h));
  if (!text) return std::optional<Blatt>{};
  auto blatt = ablage_lesen(text->view());
  if (!blatt)
    return std::unexpected(ApiFehler::other("Notfallblatt im Tresor unlesbar: " + blatt.error(),
                                            "Emergency sheet in vault unreadable: " + blatt.error()));
  // The parsed result is itself optional: a stored text with an empty sheet list gives nothing,
  // not an error.
  return std::move(*blatt);
}

std::expected<std::string, ApiFehler> notfall_laden(tresor::TresorHalter& h) {
  KV_TRY_ASSIGN(auto blatt, notfallblatt_laden(h));
  if (!blatt) return std::string("null");
  return blatt_json_schreiben(blatt_fuer_seite(std::move(*blatt)));
}

std::expected<void, ApiFehler> notfall_daten_schreiben(tresor::TresorHalter& h, std::string_view text) {
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(tresor::TresorOffen * z,
                tresor::zum_schreiben(h, tresor::kPasswortTresorGesperrt, tresor::kTresorOfflineGeoeffnet));
  const kdbx::Time jetzt = kdbx::now_utc();
  if (kdbx::Entry* e = notfallblatt_finden(z->db)) {
    // Every save is a version of its own in the entry's history.
    kdbx::copy_to_history(*e, z->db.meta);
    // The history copy has to come first, or it would hold the new text instead of the replaced
    // one.
    kdbx::set_field(*e, kNotfallDaten, text, true);
    e->times.last_modification = jetzt;
  } else {
    // Reached without the group, or with a group whose entries all lack the field; those entries
    // stay as they are.
    bool angelegt = false;
    kdbx::Group& g = tresor::feste_gruppe_holen(z->db, kNotfallGruppe, jetzt, angelegt);
    const tresor::FeldWert felder[] = {{"Title", kNotfallGruppe}, {kNotfallDaten, text, true}};
    tresor::eintrag_anlegen(g, felder, jetzt);
  }
  return tresor::tresor_speichern_kern(h, *z);
}

std::expected<void, ApiFehler> notfallblatt_loeschen(tresor::TresorHalter& h) {
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(tresor::TresorOffen * z,
                tresor::zum_schreiben(h, tresor::kPasswortTresorGesperrt, tresor::kTresorOfflineGeoeffnet));
  kdbx::Entry* e = notfallblatt_finden(z->db);
  // Leaves before the trash is touched, so a second delete adds no group and saves nothing.
  if (!e) return {};
  // Copied out because the next call can leave e dangling; the id finds the entry again.
  const kdbx::Uuid id = e->uuid;
  const kdbx::Uuid korb = tresor::in_papierkorb_verschieben(z->db);  // may add a root child: look the entry up again
  e = kdbx::find_entry(z->db.root, id);
  if (!e) return std::unexpected(nicht_gefunden_notfallblatt());
  const kdbx::Time jetzt = kdbx::now_utc();
  kdbx::copy_to_history(*e, z->db.meta);
  e->times.last_modification = jetzt;
  if (!kdbx::move_entry(z->db.root, id, korb, jetzt))
    return std::unexpected(ApiFehler::other("Papierkorb fehlt.", "Trash is missing."));
  return tresor::tresor_speichern_kern(h, *z);
}

}  // namespace kv::notfall
