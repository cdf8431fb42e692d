/*
 * Collects the two-factor entries of the open vault as sorted copies, and adds or removes such
 * entries. Listing copies everything under the vault lock, so callers hold nothing that points
 * into the database afterwards. Both writers first pass `zum_schreiben`, then change the database
 * and save it, all under one lock, so no other holder of the lock sees a change half made.
 */
#include "authenticator/tresor_eintraege.hpp"

#include <algorithm>
#include <mutex>

#include "totp/totp_schluessel.hpp"
#include "tresor/eintraege.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/speichern.hpp"
#include "tresor/zurueckholen.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::authenticator {

namespace kdbx = tresor::kdbx;

ApiFehler auth_gesperrt_fehler() {
  return ApiFehler::other("Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren.",
                          "Password vault is locked – please unlock it under 🔐 Passwords first.");
}

ApiFehler auth_offline_fehler() {
  return ApiFehler::other("Tresor ist offline geöffnet – nur lesen.", "Vault is opened offline – read only.");
}

// The limit passed to `dezimal_lesen` is the largest 32-bit value, so the cast below can't cut
// anything off. Text that is no number gives no position.
std::optional<std::uint32_t> reihe_lesen(std::string_view text) {
  const auto n = totp::dezimal_lesen(leerraum::unicode_trimmen(text), 0xFFFFFFFFu);
  if (!n) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

bool auth_reihe_vergleichen(const AuthEintrag& a, const AuthEintrag& b) {
  // Exactly one of the two has a position, and that one goes first. Positions 7, none and 2 thus
  // sort as 2, 7, none; equal positions fall through to the title.
  if (a.reihe.has_value() != b.reihe.has_value()) return a.reihe.has_value();
  if (a.reihe && *a.reihe != *b.reihe) return *a.reihe < *b.reihe;
  return a.titel_klein < b.titel_klein;
}

std::vector<AuthEintrag> auth_eintraege_sammeln(const kdbx::Database& db) {
  std::vector<AuthEintrag> liste;
  kdbx::for_each_entry(db.root, [&](const kdbx::Group& g, const kdbx::Entry& e) {
    // Looks only at the name of the entry's own group, so entries in subgroups of the trash are
    // still collected.
    if (g.name == "Papierkorb") return;
    const std::string_view otp = leerraum::unicode_trimmen(e.value("otp"));
    if (otp.empty()) return;
    const kdbx::Field* reihe = e.field("Auth-Reihe");
    const std::string_view titel = e.value("Title");
    liste.push_back({kdbx::uuid_to_text(e.uuid), std::string(titel), std::string(e.value("UserName")), g.name,
                     tresor::kdbx::SecretString(otp), reihe ? reihe_lesen(reihe->value.view()) : std::nullopt,
                     utf8::klein(titel)});
  });
  // Entries with equal position and title keep the order of the walk, so the list does not jump
  // between calls.
  std::stable_sort(liste.begin(), liste.end(), auth_reihe_vergleichen);
  return liste;
}

std::expected<std::vector<AuthEintrag>, ApiFehler> auth_eintraege_auflisten(tresor::TresorHalter& h) {
  std::lock_guard lock(h.mutex);
  const tresor::TresorOffen* z = tresor::offen(h.zustand);
  if (!z) return std::unexpected(auth_gesperrt_fehler());
  return auth_eintraege_sammeln(z->db);
}

namespace {

// Call with `h.mutex` held and keep holding it while using the result: the pointer leads into
// `h.zustand`.
std::expected<tresor::TresorOffen*, ApiFehler> zum_schreiben(tresor::TresorHalter& h) {
  tresor::TresorOffen* z = tresor::offen(h.zustand);
  if (!z) return std::unexpected(auth_gesperrt_fehler());
  if (z->nur_lesen) return std::unexpected(auth_offline_fehler());
  return z;
}

}  // namespace

std::expected<std::vector<std::string>, ApiFehler> auth_eintraege_hinzufuegen(tresor::TresorHalter& h,
                                                                              std::vector<AuthEintragNeu> zeilen) {
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(tresor::TresorOffen * z, zum_schreiben(h));
  const kdbx::Uuid gruppe_id = tresor::authenticator_gruppe_holen(z->db);
  kdbx::Group* gruppe = kdbx::find_group(z->db.root, gruppe_id);
  std::vector<std::string> ids;
  // One time for all rows, so entries added together carry the same creation time.
  const kdbx::Time jetzt = kdbx::now_utc();
  for (const auto& zeile : zeilen) {
    kdbx::Entry& e = kdbx::create_entry(*gruppe, jetzt);
    kdbx::set_field(e, "Title", leerraum::unicode_trimmen(zeile.titel), false);
    kdbx::set_field(e, "UserName", leerraum::unicode_trimmen(zeile.konto), false);
    kdbx::set_field(e, "otp", zeile.otp.view(), true);
    ids.push_back(kdbx::uuid_to_text(e.uuid));
  }
  KV_TRY(tresor::tresor_speichern_kern(h, *z));
  return ids;
}

std::expected<std::size_t, ApiFehler> auth_eintraege_entfernen(tresor::TresorHalter& h,
                                                               const std::vector<std::string>& ids) {
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(tresor::TresorOffen * z, zum_schreiben(h));
  // All ids are read and looked up before the first change, so one malformed or unknown id leaves
  // the vault untouched.
  std::vector<kdbx::Uuid> uuids;
  for (const auto& id : ids) {
    KV_TRY_ASSIGN(kdbx::Uuid u, tresor::kennung_lesen(id));
    uuids.push_back(u);
  }
  // Nothing to remove also means nothing to save.
  if (uuids.empty()) return 0;
  for (const auto& u : uuids)
    if (!kdbx::find_entry(std::as_const(z->db.root), u)) return std::unexpected(ApiFehler::not_found(kdbx::uuid_to_text(u)));
  const kdbx::Uuid korb = tresor::in_papierkorb_verschieben(z->db);
  for (const auto& u : uuids) {
    const kdbx::Time jetzt = kdbx::now_utc();
    kdbx::Entry* e = kdbx::find_entry(z->db.root, u);
    // Must come before the change: the history version is what still holds the key after it is
    // emptied below.
    kdbx::copy_to_history(*e, z->db.meta);
    // An entry in this group goes to the trash as a whole. Anywhere else it may hold a login as
    // well, so only its key is emptied.
    if (kdbx::parent_of_entry(z->db.root, u)->name == "Authenticator")
      kdbx::move_entry(z->db.root, u, korb, jetzt);
    else
      kdbx::set_field(*e, "otp", "", true);
    // Looked up again by id, since the move may have left `e` pointing at the entry's former
    // place.
    kdbx::find_entry(z->db.root, u)->times.last_modification = jetzt;
  }
  KV_TRY(tresor::tresor_speichern_kern(h, *z));
  return ids.size();
}

}  // namespace kv::authenticator
