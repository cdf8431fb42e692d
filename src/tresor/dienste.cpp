/*
 * Common steps for services that keep entries in the open vault. A caller holding the vault lock
 * gets the open state from zum_lesen or zum_schreiben, and in_gruppe_schreiben then finds or
 * creates the entry, changes it and saves. Comparison comes before any change, so an update
 * without effect neither grows the history nor triggers a save.
 */
#include "tresor/dienste.hpp"

#include "tresor/eintraege.hpp"
#include "tresor/feste_gruppen.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/speichern.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"

namespace kv::tresor {

ApiFehler DienstText::fehler() const {
  if (en.empty()) return ApiFehler::other(std::string(de));
  return ApiFehler::other(de, en);
}

// The pointer leads into h.zustand, so it may be used only while the caller still holds the lock.
std::expected<TresorOffen*, ApiFehler> zum_lesen(TresorHalter& h, DienstText gesperrt) {
  TresorOffen* z = offen(h.zustand);
  if (!z) return std::unexpected(gesperrt.fehler());
  return z;
}

std::expected<TresorOffen*, ApiFehler> zum_schreiben(TresorHalter& h, DienstText gesperrt, DienstText offline) {
  TresorOffen* z = offen(h.zustand);
  if (!z) return std::unexpected(gesperrt.fehler());
  // Tested after the locked state, so a locked vault gives the text for locked.
  if (z->nur_lesen) return std::unexpected(offline.fehler());
  return z;
}

// angelegt is only ever set to true; the caller must start it at false.
kdbx::Group& feste_gruppe_holen(kdbx::Database& db, std::string_view name, kdbx::Time jetzt, bool& angelegt) {
  if (kdbx::Group* g = feste_gruppe(db.root, name)) return *g;
  angelegt = true;
  return kdbx::create_group(db.root, std::string(name), jetzt);
}

namespace {

void felder_schreiben(kdbx::Entry& e, std::span<const FeldWert> felder) {
  for (const auto& f : felder) kdbx::set_field(e, f.name, f.wert, f.geschuetzt);
}

bool weicht_ab(const kdbx::Entry& e, std::span<const FeldWert> felder) {
  return std::ranges::any_of(felder, [&](const FeldWert& f) {
    const kdbx::Field* da = e.field(f.name);
    // A missing field differs even from an empty value, and the same value with another protection
    // flag also counts as a change.
    return !da || da->value.view() != f.wert || da->protect != f.geschuetzt;
  });
}

}  // namespace

kdbx::Entry& eintrag_anlegen(kdbx::Group& gruppe, std::span<const FeldWert> felder, kdbx::Time jetzt) {
  kdbx::Entry& e = kdbx::create_entry(gruppe, jetzt);
  felder_schreiben(e, felder);
  return e;
}

bool eintrag_aendern(kdbx::Entry& e, const kdbx::Meta& meta, std::span<const FeldWert> felder, kdbx::Time jetzt) {
  if (!weicht_ab(e, felder)) return false;
  // The copy must precede the writing, otherwise the history would hold the new values.
  kdbx::copy_to_history(e, meta);
  felder_schreiben(e, felder);
  e.times.last_modification = jetzt;
  return true;
}

std::expected<std::string, ApiFehler> in_gruppe_schreiben(TresorHalter& h, TresorOffen& z, std::string_view gruppe,
                                                         const std::optional<std::string>& id,
                                                         std::span<const FeldWert> felder) {
  // A new group and its first entry share this one time.
  const kdbx::Time jetzt = kdbx::now_utc();
  if (!id) {
    bool angelegt = false;
    kdbx::Group& g = feste_gruppe_holen(z.db, gruppe, jetzt, angelegt);
    const std::string neu = kdbx::uuid_to_text(eintrag_anlegen(g, felder, jetzt).uuid);
    KV_TRY(tresor_speichern_kern(h, z));
    return neu;
  }
  KV_TRY_ASSIGN(const kdbx::Uuid uuid, kennung_lesen(*id));
  // An update looks the group up without creating it, so an unknown id cannot leave an empty group
  // behind.
  kdbx::Group* g = feste_gruppe(z.db.root, gruppe);
  if (!g) return std::unexpected(ApiFehler::not_found(*id));
  // Searches the group's own entries only; one in a subgroup gives not_found.
  auto it = std::ranges::find(g->entries, uuid, &kdbx::Entry::uuid);
  if (it == g->entries.end()) return std::unexpected(ApiFehler::not_found(*id));
  if (eintrag_aendern(*it, z.db.meta, felder, jetzt)) KV_TRY(tresor_speichern_kern(h, z));
  return *id;
}

// The view points into the entry and lasts only as long as the field is unchanged. A field that
// exists but is empty gives an empty view, not nullopt.
std::optional<std::string_view> feld(const kdbx::Entry& e, std::string_view name) {
  if (const kdbx::Field* f = e.field(name)) return f->value.view();
  return std::nullopt;
}

// Steps by decoded character, not by byte: U+00A0, stored as C2 A0, is tested as one character.
// Invalid sequences are passed over by their length and never count as white space.
bool enthaelt_leerraum(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Zeichen z = utf8::lesen(text, i);
    if (z.gueltig && leerraum::unicode(z.wert)) return true;
    i += z.laenge;
  }
  return false;
}

}  // namespace kv::tresor
