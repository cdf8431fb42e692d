/*
 * Lists, adds and removes the two-factor keys of an open vault. Each of the three vault operations
 * takes the holder's mutex first and then asks zum_lesen or zum_schreiben for the open vault, so
 * pointers into the tree are used under one lock. Listing collects references into the tree, sorts
 * them and only then builds the rows. The two writers change the tree in memory and save it once
 * at the end, if there is something to save.
 */
#include "tresor/dienste_auth.hpp"

#include <mutex>

#include "tresor/dienste.hpp"
#include "tresor/eintraege.hpp"
#include "tresor/feste_gruppen.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/speichern.hpp"
#include "util/dezimal.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::tresor {
namespace {

inline constexpr DienstText kAuthGesperrt = kPasswortTresorGesperrt;
inline constexpr DienstText kAuthOffline = kTresorOfflineGeoeffnet;

// An entry with a key, found while walking the tree; the row is built only
// once the order is known, so sorting moves no texts and no secrets.
struct Fund {
  // Both pointers and the key's view refer into the vault's tree, so a Fund must not outlive the
  // lock or a change to the tree.
  const kdbx::Group* gruppe;
  const kdbx::Entry* eintrag;
  std::string_view otp;  // trimmed
  std::optional<std::uint32_t> reihe;
  std::string titel_klein;
};

// Entries with a position first, by position; then by lower-cased title;
// then in the order of the tree.
bool fund_vor(const Fund& a, const Fund& b) {
  // If just one of the two has a position, that one goes first: positions 2, none, 0 come out as
  // 0, 2, none.
  if (a.reihe.has_value() != b.reihe.has_value()) return a.reihe.has_value();
  if (a.reihe && *a.reihe != *b.reihe) return *a.reihe < *b.reihe;
  // Equal titles compare false both ways, which leaves their order to the stable sort.
  return a.titel_klein < b.titel_klein;
}

}  // namespace

std::optional<std::uint32_t> auth_reihe_lesen(std::string_view text) {
  // The limit is the largest 32-bit value, so the cast below cannot cut anything off: "4294967295"
  // is read, "4294967296" gives nothing.
  auto wert = dezimal::lesen(leerraum::unicode_trimmen(text), 4294967295u);
  if (!wert) return std::nullopt;
  return static_cast<std::uint32_t>(*wert);
}

std::expected<std::vector<AuthEintrag>, ApiFehler> auth_eintraege_auflisten(TresorHalter& h) {
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(const TresorOffen* z, zum_lesen(h, kAuthGesperrt));
  // Null when the vault has no trash group; the comparison below then matches no group and nothing
  // is skipped.
  const kdbx::Group* korb = feste_gruppe(z->db.root, kPapierkorb);
  std::vector<Fund> funde;
  kdbx::for_each_entry(z->db.root, [&](const kdbx::Group& g, const kdbx::Entry& e) {
    if (&g == korb) return;
    const std::string_view otp = leerraum::unicode_trimmen(e.value("otp"));
    // A blank key counts as none, so an entry whose key was emptied by auth_eintraege_entfernen
    // drops out of the list.
    if (otp.empty()) return;
    funde.push_back({&g, &e, otp, auth_reihe_lesen(e.value("Auth-Reihe")), utf8::klein(e.value("Title"))});
  });
  // Has to be the stable variant: fund_vor treats entries with the same position and title as
  // equal, and these keep the order of the tree.
  std::ranges::stable_sort(funde, fund_vor);
  std::vector<AuthEintrag> out;
  out.reserve(funde.size());
  for (const Fund& f : funde)
    out.push_back(AuthEintrag{
        .id = kdbx::uuid_to_text(f.eintrag->uuid),
        .titel = std::string(f.eintrag->value("Title")),
        .konto = std::string(f.eintrag->value("UserName")),
        .gruppe = f.gruppe->name,
        .otp = kdbx::SecretString(f.otp),
        .reihe = f.reihe,
    });
  return out;
}

std::expected<std::vector<std::string>, ApiFehler> auth_eintraege_hinzufuegen(TresorHalter& h,
                                                                              const std::vector<AuthEintragNeu>& neu) {
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(TresorOffen* z, zum_schreiben(h, kAuthGesperrt, kAuthOffline));
  const kdbx::Time jetzt = kdbx::now_utc();
  bool angelegt = false;
  kdbx::Group& g = feste_gruppe_holen(z->db, kAuthenticator, jetzt, angelegt);
  std::vector<std::string> ids;
  for (const auto& n : neu) {
    const FeldWert felder[] = {
        {"Title", leerraum::unicode_trimmen(n.titel)},
        {"UserName", leerraum::unicode_trimmen(n.konto)},
        {"otp", n.otp.view(), true},
    };
    ids.push_back(kdbx::uuid_to_text(eintrag_anlegen(g, felder, jetzt).uuid));
  }
  // One save covers all new entries. With an empty list it happens only if the group had to be
  // created.
  if (angelegt || !ids.empty()) KV_TRY(tresor_speichern_kern(h, *z));
  return ids;
}

std::expected<void, ApiFehler> auth_eintraege_entfernen(TresorHalter& h, const std::vector<std::string>& ids) {
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(TresorOffen* z, zum_schreiben(h, kAuthGesperrt, kAuthOffline));
  std::vector<kdbx::Uuid> uuids;
  // Every id is parsed before the tree is touched, so a malformed one ends the call with nothing
  // changed.
  for (const auto& id : ids) {
    KV_TRY_ASSIGN(const kdbx::Uuid u, kennung_lesen(id));
    uuids.push_back(u);
  }
  if (uuids.empty()) return {};
  // The second pass over the ids also lets the loop below dereference find_entry without a check,
  // since moving an entry to the trash keeps it in the tree.
  for (const auto& u : uuids)
    if (!kdbx::find_entry(std::as_const(z->db.root), u)) return std::unexpected(ApiFehler::not_found(kdbx::uuid_to_text(u)));

  const kdbx::Time jetzt = kdbx::now_utc();
  bool geaendert = false;
  for (const auto& u : uuids) {
    // Looked up anew for each id, because an earlier round may have added a child to the root and
    // so made an older pointer stale.
    const kdbx::Group* authenticator = feste_gruppe(z->db.root, kAuthenticator);
    // Only the direct parent counts: an entry in a subgroup of this group takes the other branch
    // and stays where it is.
    if (authenticator && kdbx::parent_of_entry(z->db.root, u) == authenticator) {
      const kdbx::Uuid korb = in_papierkorb_verschieben(z->db);  // may add a root child: look the entry up after it
      kdbx::Entry& e = *kdbx::find_entry(z->db.root, u);
      // The history copy comes before the new modification time, so the old state is kept with its
      // old time.
      kdbx::copy_to_history(e, z->db.meta);
      e.times.last_modification = jetzt;
      kdbx::move_entry(z->db.root, u, korb, jetzt);
      geaendert = true;
    } else if (kdbx::Entry& e = *kdbx::find_entry(z->db.root, u); e.field("otp")) {
      const FeldWert leer[] = {{"otp", "", true}};
      // The call stands left of the || so that it runs even when an earlier id has already set
      // geaendert.
      geaendert = eintrag_aendern(e, z->db.meta, leer, jetzt) || geaendert;
    }
  }
  if (geaendert) KV_TRY(tresor_speichern_kern(h, *z));
  return {};
}

}  // namespace kv::tresor
