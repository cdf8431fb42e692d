/*
 * Converts entries between JSON and EntryData, and reads, saves and deletes entries or adds groups
 * in the open vault. Operations that take a TresorHalter hold its mutex from the first lookup to
 * the end, because they work on pointers into the open state. A change passes zum_aendern,
 * resolves its ids, edits the tree and ends in tresor_speichern_kern. Submitted and stored entries
 * are both reduced to Felder, so that a save can tell whether there is anything to write.
 */
#include "tresor/eintraege.hpp"

#include <openssl/crypto.h>

#include "tresor/feste_gruppen.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/speichern.hpp"
#include "util/ergebnis.hpp"
#include "util/json_strikt.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::tresor {
namespace {

ApiFehler gruppe_fehlt() { return ApiFehler::other("Gruppe nicht gefunden.", "Group not found."); }

// Groups below the root: the file's reader takes 256 XML levels, and an
// entry with its history inside the deepest group needs a few of them.
constexpr int kGruppenTiefeMax = 100;

// The depth of the group `ziel` (the root is 0), none when it is not there.
std::optional<int> gruppen_tiefe(const kdbx::Group& g, const kdbx::Uuid& ziel, int tiefe = 0) {
  // Depth-first search: each level down adds one, so a direct child of the root gives 1.
  if (g.uuid == ziel) return tiefe;
  for (const auto& k : g.groups)
    if (auto t = gruppen_tiefe(k, ziel, tiefe + 1)) return t;
  return std::nullopt;
}

// The open vault for a change: locked and read-only are refused.
std::expected<TresorOffen*, ApiFehler> zum_aendern(TresorHalter& h) {
  // The caller holds the vault mutex: the pointer leads into the holder's state and is good only
  // under that lock.
  TresorOffen* z = offen(h.zustand);
  if (!z) return std::unexpected(tresor_gesperrt_fehler());
  if (z->nur_lesen) return std::unexpected(nur_lesen_fehler());
  return z;
}

// Views only, nothing is copied: the EntryData or Entry they were taken from must outlive them and
// stay unchanged while they are in use.
struct Felder {
  std::string_view title, username, password, url, notes;
  bool operator==(const Felder&) const = default;
};

// Title and URL are trimmed here but not in the overload for stored entries. A stored title " Bank
// " sent back as it was therefore compares as "Bank" and counts as a change. User name, password
// and notes keep their outer spaces.
Felder felder_von(const EntryData& e) {
  return {leerraum::unicode_trimmen(e.title), e.username, e.password.view(), leerraum::unicode_trimmen(e.url), e.notes};
}

Felder felder_von(const kdbx::Entry& e) {
  return {e.value("Title"), e.value("UserName"), e.value("Password"), e.value("URL"), e.value("Notes")};
}

// Looks for the presence of the fields, not their content, so that an entry lacking one is
// rewritten even if its values compare equal.
bool alle_felder_da(const kdbx::Entry& e) {
  for (auto k : {"Title", "UserName", "Password", "URL", "Notes"})
    if (!e.field(k)) return false;
  return true;
}

void felder_setzen(kdbx::Entry& ziel, const Felder& f) {
  kdbx::set_field(ziel, "Title", f.title, false);
  kdbx::set_field(ziel, "UserName", f.username, false);
  kdbx::set_field(ziel, "Password", f.password, true);
  kdbx::set_field(ziel, "URL", f.url, false);
  kdbx::set_field(ziel, "Notes", f.notes, false);
}

// A missing optional key gives an empty string, but a key present with null is an error, required
// or not.
std::expected<std::string, std::string> text_feld(const nlohmann::json& v, std::string_view key, bool pflicht) {
  auto it = v.find(key);
  if (it == v.end()) {
    if (pflicht) return std::unexpected("missing field `" + std::string(key) + "`");
    return std::string();
  }
  if (!it->is_string()) return std::unexpected("field `" + std::string(key) + "`: " + json::falscher_typ(*it, "a string"));
  return it->get<std::string>();
}

}  // namespace

std::expected<EntryData, std::string> entry_data_lesen(const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(json::falscher_typ(v, "struct EntryData"));
  EntryData e;
  // Null and absent both leave the id unset, which eintrag_speichern takes as the order to create.
  if (auto it = v.find("id"); it != v.end() && !it->is_null()) {
    if (!it->is_string()) return std::unexpected("field `id`: " + json::falscher_typ(*it, "a string"));
    e.id = it->get<std::string>();
  }
  KV_TRY_ASSIGN(e.group, text_feld(v, "group", true));
  KV_TRY_ASSIGN(e.title, text_feld(v, "title", true));
  KV_TRY_ASSIGN(e.username, text_feld(v, "username", false));
  KV_TRY_ASSIGN(std::string pw, text_feld(v, "password", false));
  e.password.assign(pw);
  // Wipes the plain copy over its whole capacity, since std::string frees its buffer without
  // clearing it.
  OPENSSL_cleanse(pw.data(), pw.capacity());
  KV_TRY_ASSIGN(e.url, text_feld(v, "url", false));
  KV_TRY_ASSIGN(e.notes, text_feld(v, "notes", false));
  return e;
}

nlohmann::ordered_json entry_data_json(const EntryData& e) {
  // ordered_json keeps insertion order, so the assignments below fix the order of the keys.
  nlohmann::ordered_json j;
  j["id"] = e.id.value_or("");
  j["group"] = e.group;
  j["title"] = e.title;
  j["username"] = e.username;
  j["password"] = e.password.str();
  j["url"] = e.url;
  j["notes"] = e.notes;
  return j;
}

std::expected<kdbx::Uuid, ApiFehler> kennung_lesen(std::string_view text) {
  if (auto u = kdbx::uuid_from_text(text)) return *u;
  return std::unexpected(ApiFehler::other("Ungültige Kennung.", "Invalid ID."));
}

std::expected<EntryData, ApiFehler> eintrag_lesen(TresorHalter& h, std::string_view id) {
  std::lock_guard lock(h.mutex);
  TresorOffen* z = offen(h.zustand);
  if (!z) return std::unexpected(tresor_gesperrt_fehler());
  KV_TRY_ASSIGN(kdbx::Uuid uuid, kennung_lesen(id));
  const kdbx::Entry* e = kdbx::find_entry(std::as_const(z->db.root), uuid);
  if (!e) return std::unexpected(ApiFehler::not_found(std::string(id)));
  EntryData d;
  d.id = std::string(id);
  // The entry was found under this same lock, so it has a parent to dereference. The parent's UUID
  // text is the form eintrag_speichern expects back as the group.
  d.group = kdbx::uuid_to_text(kdbx::parent_of_entry(z->db.root, uuid)->uuid);
  d.title = e->value("Title");
  d.username = e->value("UserName");
  d.password.assign(e->value("Password"));
  d.url = e->value("URL");
  d.notes = e->value("Notes");
  return d;
}

std::expected<std::string, ApiFehler> eintrag_speichern(TresorHalter& h, const EntryData& d) {
  const Felder neu = felder_von(d);
  if (neu.title.empty()) return std::unexpected(ApiFehler::other("Bitte einen Titel angeben.", "Please enter a title."));
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(TresorOffen* z, zum_aendern(h));
  KV_TRY_ASSIGN(kdbx::Uuid gruppe, kennung_lesen(d.group));
  std::optional<kdbx::Uuid> id;
  if (d.id) {
    KV_TRY_ASSIGN(id, kennung_lesen(*d.id));
  }
  // Checked for updates too, before the tree is touched: an unknown group refuses the save even if
  // only the password was to change.
  if (!kdbx::find_group(z->db.root, gruppe)) return std::unexpected(gruppe_fehlt());
  const kdbx::Time jetzt = kdbx::now_utc();
  std::string antwort;
  if (!id) {
    kdbx::Entry& e = kdbx::create_entry(*kdbx::find_group(z->db.root, gruppe), jetzt);
    felder_setzen(e, neu);
    antwort = kdbx::uuid_to_text(e.uuid);
  } else {
    kdbx::Entry* e = kdbx::find_entry(z->db.root, *id);
    if (!e) return std::unexpected(ApiFehler::not_found(*d.id));
    const bool umziehen = kdbx::parent_of_entry(z->db.root, *id)->uuid != gruppe;
    const bool geaendert = !(felder_von(*e) == neu) || !alle_felder_da(*e);
    // With nothing to write there is no history copy, no new modification time and no save.
    if (!geaendert && !umziehen) return *d.id;
    if (geaendert) {
      // The old values must reach the history before felder_setzen overwrites them; a mere move
      // skips this block.
      kdbx::copy_to_history(*e, z->db.meta);
      felder_setzen(*e, neu);
      e->times.last_modification = jetzt;
    }
    // Comes last because e is not used once the entry has changed its place.
    if (umziehen) kdbx::move_entry(z->db.root, *id, gruppe, jetzt);
    antwort = *d.id;
  }
  KV_TRY(tresor_speichern_kern(h, *z));
  return antwort;
}

// Moves nothing itself: it gives the UUID of the target, and saving a newly created group is left
// to the caller.
kdbx::Uuid in_papierkorb_verschieben(kdbx::Database& db) {
  if (const kdbx::Group* korb = feste_gruppe(db.root, kPapierkorb)) return korb->uuid;
  return kdbx::create_group(db.root, std::string(kPapierkorb), kdbx::now_utc()).uuid;
}

std::expected<void, ApiFehler> eintrag_loeschen(TresorHalter& h, std::string_view id) {
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(TresorOffen* z, zum_aendern(h));
  KV_TRY_ASSIGN(kdbx::Uuid uuid, kennung_lesen(id));
  const kdbx::Uuid korb = in_papierkorb_verschieben(z->db);
  kdbx::Entry* e = kdbx::find_entry(z->db.root, uuid);
  if (!e) return std::unexpected(ApiFehler::not_found(std::string(id)));
  const kdbx::Time jetzt = kdbx::now_utc();
  // Only an entry directly in the trash is removed for good. One in a subgroup of the trash has
  // another parent, so it is first moved up into the trash and takes a second deletion.
  if (kdbx::parent_of_entry(z->db.root, uuid)->uuid == korb) {
    kdbx::delete_entry(z->db, uuid, jetzt);
  } else {
    kdbx::copy_to_history(*e, z->db.meta);
    e->times.last_modification = jetzt;
    if (!kdbx::move_entry(z->db.root, uuid, korb, jetzt))
      return std::unexpected(ApiFehler::other("Papierkorb fehlt.", "Trash is missing."));
  }
  return tresor_speichern_kern(h, *z);
}

std::expected<void, ApiFehler> gruppe_anlegen(TresorHalter& h, std::string_view name_roh, std::string_view parent) {
  const std::string_view name = leerraum::unicode_trimmen(name_roh);
  // Counted after trimming and in characters, not bytes: 100 times "ä" is 200 bytes in UTF-8 and
  // still passes.
  if (name.empty() || utf8::zeichen_zaehlen(name) > 100)
    return std::unexpected(
        ApiFehler::other("Bitte einen Namen (1–100 Zeichen) angeben.", "Please enter a name (1–100 characters)."));
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(TresorOffen* z, zum_aendern(h));
  KV_TRY_ASSIGN(kdbx::Uuid eltern, kennung_lesen(parent));
  kdbx::Group* g = kdbx::find_group(z->db.root, eltern);
  if (!g) return std::unexpected(gruppe_fehlt());
  // The depth tested is the parent's: under a parent at 99 the new group lands at 100 and is
  // accepted, while a parent at 100 is refused.
  if (gruppen_tiefe(z->db.root, eltern).value_or(0) >= kGruppenTiefeMax)
    return std::unexpected(ApiFehler::other("Gruppen lassen sich höchstens 100 Ebenen tief verschachteln.",
                                            "Groups can be nested at most 100 levels deep."));
  kdbx::create_group(*g, std::string(name), kdbx::now_utc());
  return tresor_speichern_kern(h, *z);
}

}  // namespace kv::tresor
