/*
 * Carries out the page's SFTP commands and the installation of a public key on an open SSH
 * session. A handler reads its arguments, looks the session up by id and passes the client on;
 * checks that need no server, such as those of a new name or a protected folder, mostly run before
 * that lookup. Downloads and uploads also need a path the user picked, redeemed before the
 * transfer starts, and report progress on the session's channel. Their working parts are functions
 * of their own that take the client and clock as parameters.
 */
#include "app/ssh_sftp_befehle.hpp"

#include <span>

#include "app/app_state.hpp"
#include "app/shell_helfer.hpp"
#include "ssh/schluessel_hinterlegen.hpp"
#include "ssh/sftp_aenderungen.hpp"
#include "ssh/sftp_pfad.hpp"
#include "ssh/sitzung.hpp"
#include "ssh/ssh_fehler.hpp"
#include "ssh/ssh_meldung.hpp"
#include "ssh/verbindung.hpp"
#include "util/dezimal.hpp"
#include "util/ergebnis.hpp"
#include "util/test_umgebung.hpp"

namespace kv::app {
namespace {

// A true from sftp_loeschschutz means protected, which becomes the error here.
std::expected<void, ApiFehler> loeschbar(std::string_view pfad) {
  if (ssh::sftp_loeschschutz(pfad))
    return std::unexpected(ApiFehler::other("Dieser Ordner kann nicht gelöscht werden.", "This folder can't be deleted."));
  return {};
}

// How long the key installation waits for each message of the server.
std::chrono::milliseconds hinterlegen_frist() {
  // A test setting can shorten the wait. An unreadable value or 0 is passed over and the 20
  // seconds below apply, since a limit of 0 would leave the server no time to answer.
  if (auto t = test_einstellung("KORVANE_SSH_HINTERLEGEN_MS"))
    if (auto n = dezimal::lesen(*t, 86'400'000); n && *n > 0) return std::chrono::milliseconds(*n);
  return std::chrono::seconds(20);
}

}  // namespace

std::expected<void, ApiFehler> sftp_laden_ausfuehren(framework::App& app, ssh::SftpClient& client,
                                                    const framework::KanalRef& kanal, std::string_view pfad,
                                                    const std::string& ziel, const ssh::Hochladeuhr& uhr) {
  // Must come before the transfer, which writes to ziel: the page may name only a path that the
  // save dialog gave.
  if (!app.speicherpfad_einloesen(ziel))
    return std::unexpected(ApiFehler::other("Dieser Pfad wurde nicht im Speichern-Dialog gewählt.",
                                            "This path was not chosen in the save dialog."));
  // Progress names the file by its path on the server, here the source; an upload does the same
  // with its target.
  const std::string quelle(pfad);
  return ssh::sftp_laden(
      client, pfad, ziel,
      [&](std::uint64_t fertig, std::uint64_t gesamt) {
        ssh::ssh_meldung_senden(kanal, ssh::meldung::Uebertragung{quelle, fertig, gesamt});
      },
      uhr);
}

framework::AntwortJson sftp_liste_json(const std::vector<ssh::SftpListeneintrag>& liste) {
  // Starts as an array, so an empty folder is answered with [] and not null.
  framework::AntwortJson out = framework::AntwortJson::array();
  for (const auto& e : liste) {
    framework::AntwortJson j;
    j["name"] = e.name;
    j["pfad"] = e.pfad;
    j["ordner"] = e.ordner;
    j["link"] = e.link;
    j["groesse"] = e.groesse;
    // An unknown time or mode is written as null and the key is kept, so each entry has the same
    // shape.
    j["geaendert"] = e.geaendert ? framework::AntwortJson(*e.geaendert) : framework::AntwortJson(nullptr);
    j["rechte"] = e.rechte ? framework::AntwortJson(*e.rechte) : framework::AntwortJson(nullptr);
    out.push_back(std::move(j));
  }
  return out;
}

BefehlErgebnis ssh_sftp_start(Befehlskontext& k) {
  KV_TRY_ASSIGN(const auto id, k.arg<std::string>("id"));
  // The pair holds the session first and its SFTP client second; the transfers use both.
  KV_TRY_ASSIGN(const auto sitzung, ssh::sftp_sitzung(*k.state.ssh, id));
  KV_TRY_ASSIGN(std::string start, ssh::sftp_startordner(*sitzung.second));
  return ok(std::move(start));
}

BefehlErgebnis ssh_sftp_liste(Befehlskontext& k) {
  KV_TRY_ASSIGN(const auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(const auto pfad, k.arg<std::string>("pfad"));
  KV_TRY_ASSIGN(const auto sitzung, ssh::sftp_sitzung(*k.state.ssh, id));
  KV_TRY_ASSIGN(const auto liste, ssh::sftp_liste(*sitzung.second, pfad));
  return ok(sftp_liste_json(liste));
}

BefehlErgebnis ssh_sftp_laden(Befehlskontext& k) {
  KV_TRY_ASSIGN(const auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(const auto pfad, k.arg<std::string>("pfad"));
  KV_TRY_ASSIGN(const auto ziel, k.arg<std::string>("ziel"));
  KV_TRY_ASSIGN(const auto sitzung, ssh::sftp_sitzung(*k.state.ssh, id));
  // The command has no channel argument, so progress goes to the channel the session holds. No
  // clock is passed, which leaves the declared default.
  KV_TRY(sftp_laden_ausfuehren(k.app, *sitzung.second, sitzung.first->kanal, pfad, ziel));
  return ok();
}

BefehlErgebnis ssh_schluessel_hinterlegen(Befehlskontext& k) {
  KV_TRY_ASSIGN(const auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(const auto oeffentlich, k.arg<std::string>("oeffentlich"));
  KV_TRY_ASSIGN(const std::string zeile, ssh::schluessel_zeile_pruefen(oeffentlich));  // before the session
  KV_TRY_ASSIGN(const auto sitzung, ssh::ssh_sitzung_holen(*k.state.ssh, id));
  // A session can be listed without a connection, so the pointer is checked before it is
  // dereferenced below.
  if (!sitzung->verbindung) return std::unexpected(ssh::verbindung_unterbrochen());
  // Sends the line that schluessel_zeile_pruefen returned, not the text the page passed in.
  KV_TRY(ssh::schluessel_hinterlegen(*sitzung->verbindung, zeile, hinterlegen_frist()));
  return ok();
}

std::expected<void, ApiFehler> sftp_loeschen_ausfuehren(ssh::SftpClient& client, std::string_view pfad, bool ordner) {
  // Checked here as well as in ssh_sftp_loeschen, so the rule also holds for a caller that comes
  // straight to this function.
  KV_TRY(loeschbar(pfad));
  // ordner is the caller's word, not looked up on the server: true removes the folder with its
  // contents, false asks the client to remove a single entry.
  if (ordner) return ssh::sftp_loeschen_rekursiv(client, pfad);
  // The client reports its own error type, which is translated here; the recursive branch already
  // returns an ApiFehler.
  if (auto r = client.entfernen(pfad); !r) return std::unexpected(ssh::sftp_fehler(r.error()));
  return {};
}

std::expected<std::string, ApiFehler> sftp_hochladen_ausfuehren(framework::App& app, ssh::SftpClient& client,
                                                               const framework::KanalRef& kanal, std::string_view quelle,
                                                               std::string_view ordner, bool ueberschreiben,
                                                               const ssh::Hochladeuhr& uhr) {
  // Comes before the pick is redeemed, because a pick admits its path only once: a source without
  // a usable name is refused and the pick is kept.
  KV_TRY_ASSIGN(const std::string name, ssh::hochlade_name(quelle));
  const std::string gewaehlt(quelle);
  KV_TRY(gewaehlte_pfade_einloesen(app, std::span(&gewaehlt, 1)));
  // Serves the progress messages only. sftp_hochladen gets the folder and the source, and its own
  // result is what the caller receives.
  const std::string ziel = ssh::sftp_pfad_verbinden(ordner, name);
  return ssh::sftp_hochladen(
      client, quelle, ordner, ueberschreiben,
      [&](std::uint64_t fertig, std::uint64_t gesamt) {
        ssh::ssh_meldung_senden(kanal, ssh::meldung::Uebertragung{ziel, fertig, gesamt});
      },
      uhr);
}

BefehlErgebnis ssh_sftp_loeschen(Befehlskontext& k) {
  KV_TRY_ASSIGN(const auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(const auto pfad, k.arg<std::string>("pfad"));
  KV_TRY_ASSIGN(const bool ordner, k.arg<bool>("ordner"));
  KV_TRY(loeschbar(pfad));  // before the session: also when none has the id
  KV_TRY_ASSIGN(const auto sitzung, ssh::sftp_sitzung(*k.state.ssh, id));
  KV_TRY(sftp_loeschen_ausfuehren(*sitzung.second, pfad, ordner));
  return ok();
}

BefehlErgebnis ssh_sftp_umbenennen(Befehlskontext& k) {
  KV_TRY_ASSIGN(const auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(const auto pfad, k.arg<std::string>("pfad"));
  KV_TRY_ASSIGN(const auto neu, k.arg<std::string>("neu"));
  // Checked before the session is looked up, so a bad name is reported as such even when the
  // connection is gone.
  KV_TRY(ssh::sftp_name_pruefen(neu));
  KV_TRY_ASSIGN(const auto sitzung, ssh::sftp_sitzung(*k.state.ssh, id));
  KV_TRY(ssh::sftp_umbenennen(*sitzung.second, pfad, neu));
  return ok();
}

BefehlErgebnis ssh_sftp_mkdir(Befehlskontext& k) {
  KV_TRY_ASSIGN(const auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(const auto ordner, k.arg<std::string>("ordner"));
  KV_TRY_ASSIGN(const auto name, k.arg<std::string>("name"));
  // Only the new folder's name is checked; the parent folder goes to the server call as given.
  KV_TRY(ssh::sftp_name_pruefen(name));
  KV_TRY_ASSIGN(const auto sitzung, ssh::sftp_sitzung(*k.state.ssh, id));
  KV_TRY(ssh::sftp_ordner_anlegen(*sitzung.second, ordner, name));
  return ok();
}

BefehlErgebnis ssh_sftp_hochladen(Befehlskontext& k) {
  KV_TRY_ASSIGN(const auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(const auto quelle, k.arg<std::string>("quelle"));
  KV_TRY_ASSIGN(const auto ordner, k.arg<std::string>("ordner"));
  KV_TRY_ASSIGN(const bool ueberschreiben, k.arg<bool>("ueberschreiben"));
  // Looked up before the pick is redeemed in the function below, so a closed session doesn't cost
  // the user the chosen file.
  KV_TRY_ASSIGN(const auto sitzung, ssh::sftp_sitzung(*k.state.ssh, id));
  KV_TRY_ASSIGN(std::string ziel,
                sftp_hochladen_ausfuehren(k.app, *sitzung.second, sitzung.first->kanal, quelle, ordner, ueberschreiben));
  // Returns the path sftp_hochladen reported, so the page need not work it out from folder and
  // name.
  return ok(std::move(ziel));
}

}  // namespace kv::app
