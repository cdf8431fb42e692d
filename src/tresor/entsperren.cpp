#include "tresor/entsperren.hpp"

#include "app/sprache.hpp"
#include "tresor/kdbx/merge.hpp"
#include "tresor/sicherungen.hpp"
#include "tresor/speichern.hpp"
#include "util/datei.hpp"
#include "util/ergebnis.hpp"

namespace kv::tresor {
namespace {

namespace fs = std::filesystem;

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
  auto gelesen = bytes_lesen(datei);
  if (!gelesen) return;
  auto alt = tresor_entschluesseln(*gelesen, z.schluessel);
  if (!alt) {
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
  if (tresor_speichern_kern(h, z))
    z.hinweis = text_nach_sprache("Früher nicht gespeicherte Änderungen wurden jetzt nachgetragen.",
                                  "Changes that could not be saved earlier have now been added.");
}

std::expected<TresorOffen, ApiFehler> lokale_datei_oeffnen(const fs::path& ort, TresorSchluessel& schluessel) {
  auto bytes = bytes_lesen(ort);
  if (!bytes)
    return std::unexpected(
        ApiFehler::other("Die KeePass-Datei ist nicht erreichbar – ist das Laufwerk (z. B. VeraCrypt) eingehängt?",
                         "The KeePass file can't be reached – is the drive (e.g. VeraCrypt) mounted?"));
  KV_TRY_ASSIGN(kdbx::Database db, tresor_oeffnen_blockierend(*bytes, schluessel));
  TresorOffen neu;
  neu.db = std::move(db);
  neu.schluessel = std::move(schluessel);
  return neu;
}

std::expected<TresorOffen, ApiFehler> server_tresor_oeffnen(TresorHalter& h, TresorSchluessel& schluessel) {
  kdbx::Bytes kandidat;
  bool offline = false;
  std::optional<ServerDateiInfo> server_info;
  auto info = server_tresor_info(*h.dienst);
  if (!info && !offline_fehler(info.error())) return std::unexpected(info.error());
  if (!info) {
    KV_TRY_ASSIGN(fs::path lokal, lokale_tresor_datei(h.datenordner));
    auto gelesen = bytes_lesen(lokal);
    if (!gelesen)
      return std::unexpected(ApiFehler::other("Server nicht erreichbar und keine lokale Kopie vorhanden.",
                                              "Server not reachable and no local copy available."));
    kandidat = std::move(*gelesen);
    offline = true;
  } else if (!*info) {
    return std::unexpected(ApiFehler::other("Noch kein Tresor vorhanden.", "No vault yet."));
  } else {
    KV_TRY_ASSIGN(kandidat, server_tresor_laden(*h.dienst));
    server_info = **info;
  }

  TresorOffen neu;
  auto db = tresor_entschluesseln(kandidat, schluessel);
  if (db) {
    neu.db = std::move(*db);
    neu.nur_lesen = offline;
    if (!offline) {
      KV_TRY_ASSIGN(fs::path lokal, lokale_tresor_datei(h.datenordner));
      (void)datei_atomar_ersetzen(lokal, kandidat);
    }
  } else if (db.error().falscher_schluessel || offline) {
    return std::unexpected(db.error().fehler);
  } else {
    // The server copy is damaged: the copy on this device, read only.
    KV_TRY_ASSIGN(fs::path lokal, lokale_tresor_datei(h.datenordner));
    auto gelesen = bytes_lesen(lokal);
    if (!gelesen) return std::unexpected(db.error().fehler);
    auto lokal_db = tresor_oeffnen_blockierend(*gelesen, schluessel);
    if (!lokal_db) return std::unexpected(db.error().fehler);
    neu.db = std::move(*lokal_db);
    neu.nur_lesen = true;
    neu.hinweis = text_nach_sprache(
        "Die Tresor-Datei auf dem Server ist beschädigt. Geöffnet wurde die Kopie auf diesem Gerät (nur lesen). Unter "
        "„Sicherungen“ lässt sich der Tresor wiederherstellen.",
        "The vault file on the server is damaged. The copy on this device was opened (read only). Use “Backups” to "
        "restore the vault.");
  }
  neu.server_info = server_info;
  neu.schluessel = std::move(schluessel);
  h.beruehren();

  auto lokal = lokale_tresor_datei(h.datenordner);
  if (!lokal) return neu;
  const fs::path datei = ungespeichert_datei(*lokal);
  std::error_code ec;
  const bool vorhanden = fs::exists(datei, ec);
  if (!neu.nur_lesen && vorhanden)
    ungespeichertes_nachtragen(h, neu, datei, kandidat);
  else
    neu.ungespeichert = vorhanden;
  return neu;
}

}  // namespace

std::expected<TresorStatus, ApiFehler> tresor_oeffnen(TresorHalter& h, std::string_view master,
                                                      const std::optional<std::string>& keyfile) {
  KV_TRY_ASSIGN(TresorSchluessel schluessel, tresor_schluessel_bauen(master, keyfile));
  std::expected<TresorOffen, ApiFehler> neu;
  if (auto ort = h.ort_holen()) {
    neu = lokale_datei_oeffnen(*ort, schluessel);
    if (neu) h.beruehren();
  } else {
    neu = server_tresor_oeffnen(h, schluessel);
  }
  if (!neu) return std::unexpected(neu.error());
  std::lock_guard lock(h.mutex);
  h.zustand = std::move(*neu);
  return tresor_status_unter_sperre(h, h.zustand);
}

}  // namespace kv::tresor
