/*
 * Creates vaults and key files, checking first and writing before anything is opened.
 * tresor_anlegen and tresor_importieren each take one OeffnerStart at the beginning and pass it on
 * to the end, so the place that was checked is also the place used. Both refuse an existing vault
 * through a returned error before they store anything. Key material that passes through ordinary
 * buffers here is wiped after use. schluesseldatei_anlegen stands apart and touches no vault
 * state.
 */
#include "tresor/anlegen.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "framework/app.hpp"
#include "tresor/ersetzen.hpp"
#include "tresor/kdbx/composite_key.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/speichern.hpp"
#include "util/datei.hpp"
#include "util/ergebnis.hpp"
#include "util/ganz_schreiben.hpp"

namespace kv::tresor {
namespace {

namespace fs = std::filesystem;

// Turns an errno value into the system's text, for example ENOENT into "No such file or
// directory". Callers pass errno directly after the failing call, before another call can change
// it.
std::string systemfehler(int err) { return std::error_code(err, std::generic_category()).message(); }

// Writes the new database where the vault lives; for the server vault the
// local copy and the listing follow as after every save.
std::expected<void, ApiFehler> neu_ablegen(TresorHalter& h, const std::optional<fs::path>& ort, TresorOffen& neu,
                                           kdbx::ByteView bytes) {
  // With a local place the server is not contacted at all; the result of the replacement is the
  // result of the whole step.
  if (ort) return lokale_datei_ersetzen(*ort, bytes);
  KV_TRY(server_tresor_hochladen(*h.dienst, bytes));
  // Reached only when the upload succeeded, so a failed upload returns before the local follow-up
  // work runs.
  nach_bestaetigtem_hochladen(h, neu, bytes);
  return {};
}

// Succeeds when the place is free. A chosen local path decides alone; the server is asked only
// when there is none.
std::expected<void, ApiFehler> noch_kein_tresor(TresorHalter& h, const std::optional<fs::path>& ort) {
  if (ort) {
    std::error_code ec;
    // The overload with an error code does not throw. A path that does not exist yet gives false
    // and so counts as free.
    if (fs::is_regular_file(*ort, ec))
      return std::unexpected(ApiFehler::other("An diesem Ort liegt schon eine KeePass-Datei – bitte öffnen.",
                                              "There is already a KeePass file at this location – please open it."));
    return {};
  }
  // A failed query returns its error here and is not taken for "no vault", so creation stops when
  // the server's state is unknown.
  KV_TRY_ASSIGN(auto server, server_tresor_info(*h.dienst));
  if (server)
    return std::unexpected(
        ApiFehler::other("Es gibt schon einen Tresor – bitte öffnen.", "A vault already exists – please open it."));
  return {};
}

}  // namespace

kdbx::Database neue_datenbank() {
  // One time value serves the root and the four groups, so they cannot differ by a second.
  const kdbx::Time jetzt = kdbx::now_utc();
  kdbx::Database db = kdbx::new_database(std::string(kNeuerTresorName), jetzt);
  db.meta.database_name = std::string(kNeuerTresorName);
  for (const char* name : {"Allgemein", "Internet", "E-Mail", "Banking"}) kdbx::create_group(db.root, name, jetzt);
  return db;
}

std::expected<void, ApiFehler> schluesseldatei_kein_tresor(const TresorSchluessel& s) {
  // No key file, or one that does not look like a vault, passes at once. Only the refusal case
  // goes on to the shared check, which supplies the error.
  if (!s.keyfile || !ist_kdbx(*s.keyfile)) return {};
  // The copy holds the key file alone, so the master password plays no part in the outcome.
  TresorSchluessel nur_datei;
  nur_datei.keyfile = s.keyfile;
  return neuen_schluessel_pruefen(nur_datei);  // its first check is this one
}

std::expected<kdbx::SecureBytes, ApiFehler> gewaehlte_datei_lesen(const TresorHalter& h, const std::string& pfad) {
  // The path is wrapped in an array of one because the check takes a list of paths. Without h.app
  // the condition stops before the call and the file is read unchecked.
  if (const std::filesystem::path gewaehlt[] = {pfad}; h.app && !h.app->oeffnungspfade_einloesen(gewaehlt))
    return std::unexpected(ApiFehler::other("Bitte die Datei über die Auswahl dieses Programms wählen.",
                                            "Please choose the file through this program's file dialog."));
  auto gelesen = datei::lesen(pfad);
  if (!gelesen) return std::unexpected(ApiFehler::io(gelesen.error()));
  kdbx::SecureBytes inhalt(gelesen->begin(), gelesen->end());
  // The plain read buffer is overwritten once its content is in SecureBytes. OPENSSL_cleanse is
  // used because an ordinary memset before release may be optimised away.
  OPENSSL_cleanse(gelesen->data(), gelesen->size());
  return inhalt;
}

std::expected<TresorStatus, ApiFehler> tresor_anlegen(TresorHalter& h, std::string_view master,
                                                      const std::optional<std::string>& keyfile) {
  // Taken before the slow work, which runs without the lock. The same value names the place for
  // the check and the write, and is handed to offen_einsetzen at the end.
  const OeffnerStart start = oeffner_start(h);
  KV_TRY_ASSIGN(TresorSchluessel schluessel, tresor_schluessel_bauen(master, keyfile));
  KV_TRY(neuen_schluessel_pruefen(schluessel));
  KV_TRY(noch_kein_tresor(h, start.ort));
  TresorOffen neu;
  neu.db = neue_datenbank();
  // The key moves into the new state before serialising, so the written file and the vault that
  // gets opened share one key and one database.
  neu.schluessel = std::move(schluessel);
  KV_TRY_ASSIGN(kdbx::Bytes bytes, tresor_serialisieren(neu.db, neu.schluessel));
  // Storing comes before opening: if it fails, neu is dropped and h.zustand has not been replaced
  // here.
  KV_TRY(neu_ablegen(h, start.ort, neu, bytes));
  h.beruehren();
  std::lock_guard lock(h.mutex);
  KV_TRY(offen_einsetzen(h, start, std::move(neu)));
  // The status is built under the same lock as the insertion, so no other lock holder can change
  // the state in between.
  return tresor_status_unter_sperre(h, h.zustand);
}

std::expected<TresorStatus, ApiFehler> tresor_importieren(TresorHalter& h, const std::string& local,
                                                          std::string_view master,
                                                          const std::optional<std::string>& keyfile) {
  const OeffnerStart start = oeffner_start(h);
  KV_TRY_ASSIGN(TresorSchluessel schluessel, tresor_schluessel_bauen(master, keyfile));
  // The import goes to the personal area: beside a chosen local file it
  // would start a second vault there.
  if (start.ort) return std::unexpected(nur_server_fehler());
  KV_TRY_ASSIGN(auto server, server_tresor_info(*h.dienst));
  if (server) return std::unexpected(ApiFehler::other("Es gibt schon einen Tresor – Import nur, solange keiner existiert."));
  // Only this check is made on the key, not the full one for new keys, since the key has to fit a
  // file that already exists.
  KV_TRY(schluesseldatei_kein_tresor(schluessel));
  // The file is read last, after the place, the server and the key have been checked.
  KV_TRY_ASSIGN(kdbx::SecureBytes inhalt, gewaehlte_datei_lesen(h, local));
  return tresor_einsetzen(h, start, inhalt, std::move(schluessel), false);
}

std::expected<void, ApiFehler> schluesseldatei_anlegen(const fs::path& pfad) {
  kdbx::SecureBytes roh(32);
  // RAND_bytes reports success with exactly 1. Any other result ends here, before a file exists.
  if (RAND_bytes(roh.data(), static_cast<int>(roh.size())) != 1)
    return std::unexpected(ApiFehler::other("Keine Zufallszahlen verfügbar.", "No random numbers available."));
  std::string text = kdbx::key_file_v2_text(roh);
  // Wipes the text on every way out of the function. It is declared after text and so destroyed
  // first, while the string's memory is still valid.
  struct Wischen {
    std::string& t;
    ~Wischen() { OPENSSL_cleanse(t.data(), t.size()); }
  } wischen{text};

  // O_EXCL makes the existence check and the creation one step, so an existing file is never
  // truncated. Mode 0600 applies from creation, leaving no moment with wider access.
  const int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST)
      return std::unexpected(ApiFehler::other("Diese Datei gibt es schon – bitte einen neuen Namen wählen.",
                                              "This file already exists – please choose a new name."));
    const std::string t = systemfehler(errno);
    return std::unexpected(ApiFehler::other("Schlüsseldatei nicht speicherbar: " + t, "Key file can't be saved: " + t));
  }
  auto geschrieben = datei::ganz_schreiben(fd, std::span<const char>(text.data(), text.size()));
  // Sync only follows a complete write, and its failure counts as a failure to save.
  if (geschrieben && ::fsync(fd) != 0) geschrieben = std::unexpected(systemfehler(errno));
  // The descriptor is closed in either case, but an error from close is reported only if nothing
  // failed earlier, so the first cause is kept.
  if (::close(fd) != 0 && geschrieben) geschrieben = std::unexpected(systemfehler(errno));
  if (!geschrieben) return std::unexpected(ApiFehler::io(geschrieben.error()));
  return {};
}

}  // namespace kv::tresor
