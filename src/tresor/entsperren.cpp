/*
 * Opens the vault in three stages: build the key, fetch the bytes, then decrypt them and put the
 * result in place. tresor_oeffnen runs the stages in that order, with the OeffnerStart taken at
 * the beginning passed through to offen_einsetzen. Fetching and decrypting run without the vault
 * mutex; it is taken for putting the state in place and for merging changes an earlier save left
 * on this device. The TresorStand carries the bytes with their origin, and its offline flag
 * decides whether the opened vault is read-only and whether the local copy is refreshed.
 */
#include "tresor/entsperren.hpp"

#include "basis/sprache.hpp"
#include "tresor/kdbx/merge.hpp"
#include "tresor/sicherungen.hpp"
#include "tresor/speichern.hpp"
#include "util/datei.hpp"
#include "util/ergebnis.hpp"

namespace kv::tresor {
namespace {

namespace fs = std::filesystem;

// Being signed out and having no network are the only errors that permit the local copy; others
// are reported as they are.
bool offline_fehler(const ApiFehler& e) {
  return e.art == ApiFehler::Art::NotLoggedIn || e.art == ApiFehler::Art::Network;
}

std::expected<kdbx::Bytes, std::string> bytes_lesen(const fs::path& pfad) {
  auto inhalt = datei::lesen(pfad);
  if (!inhalt) return std::unexpected(inhalt.error());
  return kdbx::Bytes(inhalt->begin(), inhalt->end());
}

// Brings changes an earlier save could not store into the new state. `server`
// are the bytes just downloaded: they are the backup before the merge.
void ungespeichertes_nachtragen(TresorHalter& h, TresorOffen& z, const fs::path& datei, kdbx::ByteView server) {
  // An unreadable file ends the attempt without an error, so the unlock itself still succeeds.
  auto gelesen = bytes_lesen(datei);
  if (!gelesen) return;
  auto alt = tresor_entschluesseln(*gelesen, z.schluessel);
  if (!alt) {
    // The file is left where it is and only flagged, since its content cannot be merged without
    // the key that fits it.
    z.ungespeichert = true;
    z.hinweis = text_nach_sprache(
        "Auf diesem Gerät liegen nicht gespeicherte Änderungen mit einem anderen Master-Passwort. Sie bleiben "
        "aufgehoben – bitte melde dich beim Support, wenn sie fehlen.",
        "This device holds unsaved changes with a different master password. They are kept – please contact support "
        "if they are missing.");
    return;
  }
  std::optional<std::string> unbeachtet;
  (void)tresor_sicherung_anlegen(*h.dienst, server, "vor-nachtrag", unbeachtet);
  // A merge may fail part way, so the state before it is kept and put back whole.
  kdbx::Database vorher = z.db;
  if (auto r = kdbx::merge_into(z.db, *alt); !r) {
    z.db = std::move(vorher);
    z.ungespeichert = true;
    z.hinweis = text_nach_sprache("Nicht gespeicherte Änderungen konnten nicht nachgetragen werden: ",
                                  "Unsaved changes could not be added: ") +
                r.error().message;
    return;
  }
  // The file now holds nothing this state lacks: it is the state's own.
  z.ungespeichert_eigen = true;
  // The success text is set only when the save went through; otherwise whatever hint the state has
  // by then stays.
  if (tresor_speichern_kern(h, z))
    z.hinweis = text_nach_sprache("Früher nicht gespeicherte Änderungen wurden jetzt nachgetragen.",
                                  "Changes that could not be saved earlier have now been added.");
}

// The database of the bytes: the server's, or on a damaged server copy the
// copy on this device, read only.
std::expected<TresorOffen, ApiFehler> server_stand_entschluesseln(TresorHalter& h, const TresorStand& stand,
                                                                  TresorSchluessel& schluessel) {
  // The key comes by reference and is moved into the state only at the end, because the fallback
  // below needs it for a second attempt.
  TresorOffen neu;
  auto db = tresor_entschluesseln(stand.bytes, schluessel);
  if (db) {
    neu.db = std::move(*db);
    neu.nur_lesen = stand.offline;
    // Only bytes just downloaded refresh the local copy; offline they came from that very file.
    // The result of the write is ignored, so a failed write does not stop the unlock.
    if (!stand.offline) {
      KV_TRY_ASSIGN(fs::path lokal, lokale_tresor_datei(h.datenordner));
      (void)datei_atomar_ersetzen(lokal, stand.bytes);
    }
  } else if (db.error().falscher_schluessel || stand.offline) {
    // The local copy is no way out here: the key was wrong, or, offline, the failing bytes already
    // are the local copy.
    return std::unexpected(db.error().fehler);
  } else {
    KV_TRY_ASSIGN(fs::path lokal, lokale_tresor_datei(h.datenordner));
    auto gelesen = bytes_lesen(lokal);
    // If the fallback fails as well, the user gets the error about the server's file, which is the
    // actual cause, and not the one about the copy.
    if (!gelesen) return std::unexpected(db.error().fehler);
    auto lokal_db = tresor_oeffnen_blockierend(*gelesen, schluessel);
    if (!lokal_db) return std::unexpected(db.error().fehler);
    neu.db = std::move(*lokal_db);
    // Read-only, because this copy may be older than the damaged file and is not to be saved over
    // it.
    neu.nur_lesen = true;
    neu.hinweis = text_nach_sprache(
        "Die Tresor-Datei auf dem Server ist beschädigt. Geöffnet wurde die Kopie auf diesem Gerät (nur lesen). Unter "
        "„Sicherungen“ lässt sich der Tresor wiederherstellen.",
        "The vault file on the server is damaged. The copy on this device was opened (read only). Use “Backups” to "
        "restore the vault.");
  }
  // The listing stays with the state so that a later save can notice that another device has
  // saved; offline it is empty.
  neu.server_info = stand.info;
  neu.schluessel = std::move(schluessel);
  return neu;
}

// Under the vault lock, for a state just put in place: changes an earlier
// save could not store are merged in (and saved); while offline they wait.
void ungespeichertes_beachten(TresorHalter& h, TresorOffen& z, kdbx::ByteView server) {
  auto lokal = lokale_tresor_datei(h.datenordner);
  if (!lokal) return;
  const fs::path datei = ungespeichert_datei(*lokal);
  std::error_code ec;
  // With the error code overload a failed check does not throw and counts as no file.
  const bool vorhanden = fs::exists(datei, ec);
  // A read-only state cannot take the changes in, so the file is only flagged and waits for a
  // later unlock.
  if (!z.nur_lesen && vorhanden)
    ungespeichertes_nachtragen(h, z, datei, server);
  else
    z.ungespeichert = vorhanden;
}

}  // namespace

std::expected<TresorStand, ApiFehler> tresor_stand_holen(TresorHalter& h, const OeffnerStart& start,
                                                         bool offline_erlaubt) {
  TresorStand stand;
  if (start.ort) {
    auto bytes = bytes_lesen(*start.ort);
    if (!bytes)
      return std::unexpected(
          ApiFehler::other("Die KeePass-Datei ist nicht erreichbar – ist das Laufwerk (z. B. VeraCrypt) eingehängt?",
                           "The KeePass file can't be reached – is the drive (e.g. VeraCrypt) mounted?"));
    // For a chosen local file info stays empty and offline stays false.
    stand.bytes = std::move(*bytes);
    return stand;
  }
  // The listing first: should another device save in between, it describes
  // an older file than the bytes, and the next save merges once too often
  // rather than overwriting that device's save.
  auto info = server_tresor_info(*h.dienst);
  // Goes on without a listing only if the caller allows offline use and the error is one of the
  // two offline kinds. With offline_erlaubt false, even a missing network ends here.
  if (!info && (!offline_erlaubt || !offline_fehler(info.error()))) return std::unexpected(info.error());
  if (!info) {
    KV_TRY_ASSIGN(fs::path lokal, lokale_tresor_datei(h.datenordner));
    auto gelesen = bytes_lesen(lokal);
    if (!gelesen)
      return std::unexpected(ApiFehler::other("Server nicht erreichbar und keine lokale Kopie vorhanden.",
                                              "Server not reachable and no local copy available."));
    stand.bytes = std::move(*gelesen);
    stand.offline = true;
    return stand;
  }
  // The server answered and has no vault. That is final: a local copy is not used in its place.
  if (!*info) return std::unexpected(ApiFehler::other("Noch kein Tresor vorhanden.", "No vault yet."));
  // A download that fails after a good listing is returned as an error, with no switch to the
  // local copy.
  KV_TRY_ASSIGN(stand.bytes, server_tresor_laden(*h.dienst));
  stand.info = **info;
  return stand;
}

std::expected<TresorStatus, ApiFehler> tresor_stand_oeffnen(TresorHalter& h, const OeffnerStart& start,
                                                            const TresorStand& stand, TresorSchluessel schluessel) {
  std::expected<TresorOffen, ApiFehler> neu;
  if (start.ort) {
    auto db = tresor_oeffnen_blockierend(stand.bytes, schluessel);
    if (!db) return std::unexpected(db.error());
    neu = TresorOffen{};
    neu->db = std::move(*db);
    neu->schluessel = std::move(schluessel);
  } else {
    neu = server_stand_entschluesseln(h, stand, schluessel);
  }
  if (!neu) return std::unexpected(neu.error());
  h.beruehren();
  std::lock_guard lock(h.mutex);
  // The state is complete by now, so a failure up to this point has left the previous one alone.
  KV_TRY_ASSIGN(TresorOffen * z, offen_einsetzen(h, start, std::move(*neu)));
  // Works on the state already in the holder, still under the lock, and comes before the status so
  // that its hint and flags are included. Local files have no such leftovers to merge.
  if (!start.ort) ungespeichertes_beachten(h, *z, stand.bytes);
  return tresor_status_unter_sperre(h, h.zustand);
}

std::expected<TresorStatus, ApiFehler> tresor_oeffnen(TresorHalter& h, std::string_view master,
                                                      const std::optional<std::string>& keyfile) {
  // Taken before the key is built and the bytes are fetched, so that a lock or move of the vault
  // in the meantime is noticed when the state is put in place.
  const OeffnerStart start = oeffner_start(h);
  KV_TRY_ASSIGN(TresorSchluessel schluessel, tresor_schluessel_bauen(master, keyfile));
  KV_TRY_ASSIGN(TresorStand stand, tresor_stand_holen(h, start, true));
  return tresor_stand_oeffnen(h, start, stand, std::move(schluessel));
}

}  // namespace kv::tresor
