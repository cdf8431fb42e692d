/*
 * Compares a downloaded backup with the open vault and reports what the vault has lost. The backup
 * is decrypted with the vault's own key, the 2FA keys of both databases are collected, and one
 * walk over the backup's entries picks out the losses. The comparison runs one way: entries found
 * just in the vault are not reported.
 */
#include "tresor/vergleichen.hpp"

#include "tresor/baum.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/sicherheitsstopp.hpp"
#include "tresor/sicherungen.hpp"
#include "tresor/speichern.hpp"
#include "util/ergebnis.hpp"

namespace kv::tresor {

std::expected<kdbx::Database, ApiFehler> sicherung_entschluesseln(kdbx::ByteView bytes, const TresorSchluessel& s) {
  auto db = tresor_entschluesseln(bytes, s);
  if (db) return std::move(*db);
  // A wrong key gets a message of its own; other failures keep the error that decryption gave.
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
    // An entry gone from the vault is reported with `nur2fa` false, one still there whose key is
    // just in the backup with `nur2fa` true. If both sides hold a key, the entry is skipped even
    // when the keys differ, because `contains` looks at the id alone.
    if (!fehlt && !(dort.contains(e.uuid) && !hier.contains(e.uuid))) return;
    out.push_back({kdbx::uuid_to_text(e.uuid), std::string(e.value("Title")), std::string(e.value("UserName")), g.name,
                   !fehlt});
  });
  nach_namen_sortieren(out, [](const Abweichung& a) -> std::string_view { return a.titel; });
  return out;
}

}  // namespace kv::tresor
