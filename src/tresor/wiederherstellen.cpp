/*
 * Puts a chosen backup in place as the vault, on the server and in memory. The outer call settles
 * the key, reusing one from the key-file search or building it from password and key file; the
 * core then downloads, decrypts, backs up the present server file, uploads and swaps in the new
 * state. The download runs without the lock, so a generation count read at the start shows whether
 * the vault changed meanwhile. Decryption and the backup of the old state come before the upload,
 * so a failure in either leaves the server vault as it was.
 */
#include "tresor/wiederherstellen.hpp"

#include "tresor/ersetzen.hpp"
#include "tresor/sicherungen.hpp"
#include "tresor/speichern.hpp"
#include "util/ergebnis.hpp"

namespace kv::tresor {
namespace {

using namespace std::chrono;

bool nicht_gefunden(const ApiFehler& f) {
  return f.art == ApiFehler::Art::NotFound || (f.art == ApiFehler::Art::Http && f.status == 404);
}

// Backs up the current server vault; only a missing one goes without.
std::expected<void, ApiFehler> bisherigen_stand_sichern(TresorHalter& h, TresorOffen& neu) {
  auto alt = server_tresor_laden(*h.dienst);
  if (!alt) {
    // Not found means there is nothing to lose. With status 500, say, a vault may exist that can't
    // be read right now, so the restore stops before overwriting it.
    if (nicht_gefunden(alt.error())) return {};
    const std::string t = api_fehler_text(alt.error());
    return std::unexpected(
        ApiFehler::other("Der bisherige Stand ist nicht abrufbar – Wiederherstellen abgebrochen. (" + t + ")",
                         "The current state can't be fetched – restore cancelled. (" + t + ")"));
  }
  if (tresor_sicherung_anlegen(*h.dienst, *alt, "vor-wiederherstellen", neu.hinweis)) return {};
  return std::unexpected(
      ApiFehler::other("Der bisherige Stand konnte nicht gesichert werden – Wiederherstellen abgebrochen.",
                       "The current state could not be backed up – restore cancelled."));
}

}  // namespace

std::expected<TresorStatus, ApiFehler> sicherung_einsetzen_kern(TresorHalter& h, std::string_view name,
                                                                std::optional<TresorSchluessel> schluessel) {
  const OeffnerStart start = oeffner_start(h);
  if (start.ort) return std::unexpected(nur_server_fehler());
  KV_TRY_ASSIGN(kdbx::Bytes bytes, sicherung_finden(*h.dienst, name));
  // Held to the end: nothing locks or moves the vault between this check and
  // the state put in place.
  std::lock_guard lock(h.mutex);
  if (h.generation != start.generation) return std::unexpected(inzwischen_gesperrt_fehler());
  // The key is copied, not moved: the open vault still needs its own if a later step fails.
  if (TresorOffen* z = offen(h.zustand)) schluessel = z->schluessel;
  if (!schluessel)
    return std::unexpected(ApiFehler::other("Bitte Master-Passwort angeben.", "Please enter the master password."));
  auto db = tresor_entschluesseln(bytes, *schluessel);
  if (!db) {
    if (db.error().falscher_schluessel)
      return std::unexpected(
          ApiFehler::other("Diese Sicherung lässt sich mit dem aktuellen Schlüssel nicht öffnen (älteres Master-Passwort?).",
                           "This backup can't be opened with the current key (older master password?)."));
    return std::unexpected(db.error().fehler);
  }
  TresorOffen neu;
  neu.db = std::move(*db);
  neu.schluessel = std::move(*schluessel);
  KV_TRY(bisherigen_stand_sichern(h, neu));
  // Clears the notice that was handed to the backup step, so the restored state starts without
  // one.
  neu.hinweis.reset();
  neu.sicherung_tag = year_month_day{floor<days>(lokal_jetzt())};
  KV_TRY(server_tresor_hochladen(*h.dienst, bytes));
  nach_bestaetigtem_hochladen(h, neu, bytes);
  h.beruehren();
  KV_TRY(offen_einsetzen(h, start, std::move(neu)));
  return tresor_status_unter_sperre(h, h.zustand);
}

std::expected<TresorStatus, ApiFehler> tresor_sicherung_einsetzen(TresorHalter& h, std::string_view name,
                                                                  const std::optional<std::string>& master,
                                                                  const std::optional<std::string>& keyfile) {
  std::optional<TresorSchluessel> schluessel;
  {
    // The key-file search found this backup's key with this password.
    std::lock_guard lock(h.mutex);
    // A found key belongs to one backup and one password, so both must match: a key found for
    // backup A is not used for backup B. On a match `keyfile` is not read.
    if (master && h.gefunden && h.gefunden->sicherung == name && h.gefunden->schluessel.master == *master)
      schluessel = h.gefunden->schluessel;
  }
  if (master && !schluessel) {
    KV_TRY_ASSIGN(schluessel, tresor_schluessel_bauen(*master, keyfile));
  }
  return sicherung_einsetzen_kern(h, name, std::move(schluessel));
}

}  // namespace kv::tresor
