/*
 * Keeps the sign-in data of integrations as entries of one fixed group and finds them by an id
 * stored in a field, not by the entry's uuid. Reader and writer take the holder's mutex and share
 * integ_eintrag for the lookup. The writer checks its input and builds the field list before it
 * locks, then updates the entry it finds or creates one, and saves only after a change.
 */
#include "tresor/dienste_integ.hpp"

#include <mutex>

#include "tresor/dienste.hpp"
#include "tresor/feste_gruppen.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/speichern.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"

namespace kv::tresor {
namespace {

inline constexpr DienstText kIntegGesperrt = kPasswortTresorGesperrt;
inline constexpr DienstText kIntegOffline = kTresorOfflineGeoeffnet;

// Looks only at entries directly in the group and takes the first match. An entry without the
// field never matches, not even an empty id, because an empty optional is unequal to any text.
const kdbx::Entry* integ_eintrag(const kdbx::Database& db, std::string_view id) {
  const kdbx::Group* g = feste_gruppe(db.root, kIntegGruppe);
  if (!g) return nullptr;
  for (const auto& e : g->entries)
    if (feld(e, "Integ-Id") == id) return &e;
  return nullptr;
}

// The value untrimmed when the field is present and not blank.
std::optional<std::string_view> nicht_leer(const kdbx::Entry& e, std::string_view name) {
  auto v = feld(e, name);
  if (!v || leerraum::unicode_trimmen(*v).empty()) return std::nullopt;
  return v;
}

// Builds an owning T from the view. The construction is spelled out because std::string does not
// convert from a string_view by itself.
template <class T>
std::optional<T> als(std::optional<std::string_view> v) {
  return v ? std::optional<T>(T(*v)) : std::nullopt;
}

}  // namespace

// The result is the uuid of the entry, not of the group, and as a copy it stays usable after the
// tree changes.
std::optional<kdbx::Uuid> integ_gruppe_finden(const kdbx::Database& db, std::string_view id) {
  if (const kdbx::Entry* e = integ_eintrag(db, id)) return e->uuid;
  return std::nullopt;
}

std::expected<std::optional<IntegZugang>, ApiFehler> integ_eintrag_lesen(TresorHalter& h, std::string_view id) {
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(const TresorOffen* z, zum_lesen(h, kIntegGesperrt));
  const kdbx::Entry* e = integ_eintrag(z->db, id);
  // A missing entry is a success with an empty optional; the error side is left to failures such
  // as a vault that cannot be read.
  if (!e) return std::nullopt;
  // Only this value is trimmed; the others go out as stored, with any blanks around them.
  auto basis = nicht_leer(*e, "Integ-Basis");
  return IntegZugang{
      .basis = basis ? std::optional<std::string>(leerraum::unicode_trimmen(*basis)) : std::nullopt,
      .benutzer = als<std::string>(nicht_leer(*e, "UserName")),
      .passwort = als<kdbx::SecretString>(nicht_leer(*e, "Password")),
      .geheimnis = als<kdbx::SecretString>(nicht_leer(*e, "Integ-Geheimnis")),
      .otp = als<kdbx::SecretString>(nicht_leer(*e, "otp")),
  };
}

std::expected<void, ApiFehler> integ_eintrag_schreiben(TresorHalter& h, const IntegSchreiben& s) {
  // Only the check trims: the id is stored as given and compared byte for byte, so "a" and "a "
  // would be two entries.
  if (leerraum::unicode_trimmen(s.id).empty() || leerraum::unicode_trimmen(s.treiber).empty())
    return std::unexpected(ApiFehler::other("Integration ohne Kennung.", "Integration without id."));
  const std::string zuletzt = s.zuletzt ? std::to_string(*s.zuletzt) : "";
  std::vector<FeldWert> felder = {{"Title", s.titel}, {"Integ-Id", s.id}, {"Integ-Treiber", s.treiber}};
  // From here on a field joins the list only if the caller gave a value. A value that is given but
  // empty is still passed on, unlike one left out.
  if (s.basis) felder.push_back({"Integ-Basis", *s.basis});
  if (s.benutzer) felder.push_back({"UserName", *s.benutzer});
  if (s.passwort) felder.push_back({"Password", s.passwort->view(), true});
  if (s.geheimnis) felder.push_back({"Integ-Geheimnis", s.geheimnis->view(), true});
  if (s.otp) felder.push_back({"otp", s.otp->view(), true});
  if (s.zuletzt) felder.push_back({"Integ-Zuletzt", zuletzt});

  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(TresorOffen* z, zum_schreiben(h, kIntegGesperrt, kIntegOffline));
  const kdbx::Time jetzt = kdbx::now_utc();
  bool geaendert = false;
  kdbx::Group& g = feste_gruppe_holen(z->db, kIntegGruppe, jetzt, geaendert);
  // The lookup yields a const entry, so the entry is fetched again by its uuid for writing.
  if (const kdbx::Entry* da = integ_eintrag(z->db, s.id)) {
    kdbx::Entry* e = kdbx::find_entry(z->db.root, da->uuid);
    // The call comes first so that the || cannot skip it when creating the group has already set
    // geaendert.
    geaendert = eintrag_aendern(*e, z->db.meta, felder, jetzt) || geaendert;
  } else {
    eintrag_anlegen(g, felder, jetzt);
    geaendert = true;
  }
  if (geaendert) KV_TRY(tresor_speichern_kern(h, *z));
  return {};
}

}  // namespace kv::tresor
