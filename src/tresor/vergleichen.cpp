#include "tresor/vergleichen.hpp"

#include <algorithm>

#include "tresor/baum.hpp"
#include "tresor/feste_gruppen.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/sicherheitsstopp.hpp"
#include "tresor/sicherungen.hpp"
#include "tresor/speichern.hpp"
#include "tresor/zurueckholen.hpp"
#include "util/datei.hpp"
#include "util/ergebnis.hpp"

namespace kv::tresor {
namespace {

bool im_papierkorb(kdbx::Group& root, const kdbx::Uuid& eintrag) {
  const kdbx::Group* korb = feste_gruppe(root, kPapierkorb);
  const kdbx::Group* g = kdbx::parent_of_entry(root, eintrag);
  return korb && g && g->uuid == korb->uuid;
}

// Where an entry that leaves the trash goes: the group that holds it in the
// backup, when the vault has it outside the trash; else "Authenticator".
kdbx::Uuid zielgruppe(kdbx::Database& tresor, kdbx::Database& sicherung, const kdbx::Uuid& eintrag) {
  const kdbx::Group* korb = feste_gruppe(tresor.root, kPapierkorb);
  if (const kdbx::Group* dort = kdbx::parent_of_entry(sicherung.root, eintrag)) {
    const kdbx::Group* hier = kdbx::find_group(std::as_const(tresor.root), dort->uuid);
    if (hier && !(korb && hier->uuid == korb->uuid)) return hier->uuid;
  }
  return authenticator_gruppe_holen(tresor);
}

// Puts the backup's 2FA key back into the vault's entry, its previous state
// into its history.
void schluessel_zurueck(kdbx::Database& tresor, kdbx::Database& sicherung, const kdbx::Uuid& id,
                        const std::string& otp) {
  const kdbx::Time jetzt = kdbx::now_utc();
  kdbx::Entry vorher = *kdbx::find_entry(tresor.root, id);
  vorher.history.clear();
  if (im_papierkorb(tresor.root, id)) kdbx::move_entry(tresor.root, id, zielgruppe(tresor, sicherung, id), jetzt);
  kdbx::Entry& e = *kdbx::find_entry(tresor.root, id);
  kdbx::set_field(e, "otp", otp, true);
  e.times.last_modification =
      e.times.last_modification < jetzt ? jetzt : e.times.last_modification + std::chrono::seconds(1);
  e.history.push_back(std::move(vorher));
  kdbx::truncate_history(e, tresor.meta);
}

}  // namespace

std::expected<kdbx::Database, ApiFehler> sicherung_entschluesseln(kdbx::ByteView bytes, const TresorSchluessel& s) {
  auto db = tresor_entschluesseln(bytes, s);
  if (db) return std::move(*db);
  if (db.error().falscher_schluessel)
    return std::unexpected(
        ApiFehler::other("Diese Sicherung lässt sich mit dem aktuellen Schlüssel nicht öffnen (älteres Master-Passwort?).",
                         "This backup can't be opened with the current key (older master password?)."));
  return std::unexpected(db.error().fehler);
}

nlohmann::ordered_json abweichung_json(const Abweichung& a) {
  return {{"id", a.id}, {"titel", a.titel}, {"konto", a.konto}, {"gruppe", a.gruppe}, {"nur2fa", a.nur2fa}};
}

std::expected<std::vector<Abweichung>, ApiFehler> tresor_sicherung_vergleichen(TresorHalter& h, std::string_view name) {
  KV_TRY_ASSIGN(kdbx::Bytes bytes, sicherung_finden(*h.dienst, name));
  std::lock_guard lock(h.mutex);
  const TresorOffen* z = offen(h.zustand);
  if (!z) return std::unexpected(tresor_gesperrt_fehler());
  KV_TRY_ASSIGN(kdbx::Database sicherung, sicherung_entschluesseln(bytes, z->schluessel));
  const OtpStand dort = otp_schluessel_sammeln_getrimmt(sicherung);
  const OtpStand hier = otp_schluessel_sammeln_getrimmt(z->db);
  std::vector<Abweichung> out;
  kdbx::for_each_entry(sicherung.root, [&](const kdbx::Group& g, const kdbx::Entry& e) {
    const bool fehlt = !kdbx::find_entry(z->db.root, e.uuid);
    if (!fehlt && !(dort.contains(e.uuid) && !hier.contains(e.uuid))) return;
    out.push_back({kdbx::uuid_to_text(e.uuid), std::string(e.value("Title")), std::string(e.value("UserName")), g.name,
                   !fehlt});
  });
  nach_namen_sortieren(out, [](const Abweichung& a) -> std::string_view { return a.titel; });
  return out;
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
  for (const auto& u : liste) {
    const bool im_tresor = kdbx::find_entry(std::as_const(z->db.root), u) != nullptr;
    if (!im_tresor && kdbx::find_entry(std::as_const(sicherung.root), u)) eintrag_fehlt = true;
    if (im_tresor && dort.contains(u) && !hier.contains(u) &&
        std::find(schluessel_fehlt.begin(), schluessel_fehlt.end(), u) == schluessel_fehlt.end())
      schluessel_fehlt.push_back(u);
  }
  if (!eintrag_fehlt && schluessel_fehlt.empty()) return 0;

  // The vault as it is now goes to the service first; a failed backup does not stop this.
  KV_TRY_ASSIGN(auto lokal, lokale_tresor_datei(h.datenordner));
  if (auto inhalt = datei::lesen(lokal))
    (void)tresor_sicherung_anlegen(*h.dienst, kdbx::as_bytes(*inhalt), "vor-wiederherstellen", z->hinweis);

  kdbx::Database vorher = z->db;
  for (const auto& u : schluessel_fehlt) schluessel_zurueck(z->db, sicherung, u, dort.at(u));
  std::size_t anzahl = schluessel_fehlt.size();
  if (eintrag_fehlt) {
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

}  // namespace kv::tresor
