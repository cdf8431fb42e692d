/*
 * Sends the changes to the service's file tree and turns the replies into ApiFehler values. Moves,
 * deletes and new folders check their paths first, then go through pfad_anfrage, and
 * name_belegt_fehler judges the status that comes back. Uploads take their own way: they build the
 * request themselves, stream the body through the session's transfer client and judge the status
 * with texts that depend on the target area. The functions keep no state of their own between
 * calls; what persists belongs to the ApiSitzung passed in.
 */
#include "api/schreiben.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "api/dateien.hpp"
#include "api/geraet.hpp"
#include "basis/sprache.hpp"
#include "util/ascii.hpp"
#include "util/pfad_segmente.hpp"

namespace kv::api {

namespace {

std::uint16_t status_von(const http::Antwort& r) { return static_cast<std::uint16_t>(r.status); }

// The path for the error is separate from the source because the second half of a case-only rename
// starts at a temporary name, which the user has never seen.
std::expected<void, ApiFehler> umbenennen_schritt(ApiSitzung& s, std::string_view endpunkt, std::string_view von,
                                                  std::string_view nach, std::string_view fehler_pfad) {
  KV_TRY_ASSIGN(http::Antwort r,
                pfad_anfrage(s, "PATCH", endpunkt, {{"path", std::string(von)}, {"target", std::string(nach)}}));
  return name_belegt_fehler(status_von(r), fehler_pfad);
}

// Clean segments, none of them hidden.
bool upload_name_frei_gueltig(std::string_view name) {
  // Has to come before the loop: front() needs a segment with at least one character. The name may
  // contain folders, and a leading dot is refused at each level, so "a/.b" fails like ".b".
  if (!pfad::segmente_sauber(name)) return false;
  for (auto teil : pfad::segmente(name))
    if (teil.front() == '.') return false;
  return true;
}

}  // namespace

constexpr std::string_view SYSTEMSICHERUNG = "/Persoenlich/Systemsicherung";

namespace {

// The character behind the prefix must be a slash. "/Persoenlich/Systemsicherung2" shares the
// prefix but continues with '2', so it is a different folder.
bool in_systemsicherung(std::string_view pfad) {
  return pfad == SYSTEMSICHERUNG ||
         (pfad.starts_with(SYSTEMSICHERUNG) && pfad.size() > SYSTEMSICHERUNG.size() && pfad[SYSTEMSICHERUNG.size()] == '/');
}

}  // namespace

// The system backups of this device live in their folder: an entry taken out
// of it leaves every backup state of the device unusable.
std::expected<void, ApiFehler> bleibt_in_systemsicherung(std::string_view pfad, std::string_view ziel) {
  // The folder itself counts as inside, so renaming it to a name outside is refused as well.
  // Moving something into it is not restricted here.
  if (!in_systemsicherung(pfad) || in_systemsicherung(ziel)) return {};
  return std::unexpected(ApiFehler::other(
      "Systemsicherungen verwaltest du unter 💻 Computer-Backup – hier nichts ändern, sonst sind alle Stände dieses "
      "Geräts unbrauchbar.",
      "System backups are managed under 💻 Computer backup – change nothing here, or every backup of this device "
      "becomes unusable."));
}


std::expected<http::Antwort, ApiFehler> pfad_anfrage(ApiSitzung& s, std::string methode, std::string_view endpunkt,
                                                     std::vector<std::pair<std::string, std::string>> query) {
  DienstAnfrage a;
  a.methode = std::move(methode);
  a.endpunkt = std::string(endpunkt);
  a.query = std::move(query);
  // The status is left to the callers, since they read it differently: a 400 or a 409 has a
  // special meaning for some of them.
  return dienst_senden(s, a);
}

// The path serves only the 404 error. Callers with their own meaning for a status must test it
// before they call this.
std::expected<void, ApiFehler> name_belegt_fehler(std::uint16_t status, std::string_view pfad) {
  if (status >= 200 && status < 300) return {};
  if (status == 403) return std::unexpected(ApiFehler::forbidden());
  if (status == 404) return std::unexpected(ApiFehler::not_found(std::string(pfad)));
  if (status == 409)
    return std::unexpected(
        ApiFehler::other("Ein Eintrag mit diesem Namen existiert bereits.", "An entry with this name already exists."));
  return std::unexpected(ApiFehler::http(status));
}

bool nur_gross_klein(std::string_view alt, std::string_view neu) {
  // Identical paths give false and take the direct request. Only ASCII letters are folded: "Foto"
  // and "foto" qualify, "Ä" and "ä" count as different names.
  return alt != neu && ascii::gleich_ohne_fall(alt, neu);
}

std::string zwischenname(std::string_view ziel) {
  auto seit = std::chrono::system_clock::now().time_since_epoch();
  long long nanos = 0;
  // The remainder keeps the part below one second, so 12.5 s after the epoch gives 500000000 and
  // "a.txt" becomes "a.txt.kvtmp-500000000". A clock set before the epoch gives 0 instead of a
  // negative number. The suffix goes at the end, which keeps the temporary entry in the target's
  // folder.
  if (seit.count() >= 0) nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(seit).count() % 1'000'000'000;
  return std::string(ziel) + ".kvtmp-" + std::to_string(nanos);
}

std::expected<void, ApiFehler> eintrag_verschieben(ApiSitzung& s, std::string_view pfad, std::string_view ziel,
                                                   bool ist_ordner) {
  // All three checks come before the first request, because eintrag_patch has no guard of its own.
  // The target is checked like the source, so an entry cannot be moved out of the personal area.
  KV_TRY(nur_persoenlich(pfad));
  KV_TRY(nur_persoenlich(ziel));
  KV_TRY(bleibt_in_systemsicherung(pfad, ziel));
  return eintrag_patch(s, ist_ordner ? "dirs" : "files", pfad, ziel);
}

std::expected<void, ApiFehler> eintrag_patch(ApiSitzung& s, std::string_view endpunkt, std::string_view pfad,
                                             std::string_view ziel) {
  // Where a file system ignores case, "Foto" and "foto" name the same entry and the target would
  // look taken. The detour through a third name avoids that, and the second request is sent only
  // when the first succeeded.
  if (!nur_gross_klein(pfad, ziel)) return umbenennen_schritt(s, endpunkt, pfad, ziel, pfad);
  std::string zwischen = zwischenname(ziel);
  KV_TRY(umbenennen_schritt(s, endpunkt, pfad, zwischen, pfad));
  return umbenennen_schritt(s, endpunkt, zwischen, ziel, pfad);
}

std::expected<void, ApiFehler> eintrag_loeschen(ApiSitzung& s, std::string_view pfad, bool ist_ordner) {
  KV_TRY(nur_persoenlich(pfad));
  KV_TRY_ASSIGN(http::Antwort r, pfad_anfrage(s, "DELETE", ist_ordner ? "dirs" : "files", {{"path", std::string(pfad)}}));
  // Must precede the general judgement, which would report a bare 400. For a folder this status is
  // read as "not empty"; for a file it stays a plain HTTP error.
  if (r.status == 400)
    return std::unexpected(ist_ordner ? ApiFehler::other("Ordner ist nicht leer.", "Folder is not empty.")
                                      : ApiFehler::http(400));
  return name_belegt_fehler(status_von(r), pfad);
}

std::expected<http::Antwort, ApiFehler> api_delete_pfad(ApiSitzung& s, std::string_view endpunkt,
                                                        std::string_view pfad) {
  return pfad_anfrage(s, "DELETE", endpunkt, {{"path", std::string(pfad)}});
}

std::expected<void, ApiFehler> ordner_anlegen(ApiSitzung& s, std::string_view pfad) {
  KV_TRY(nur_persoenlich(pfad));
  // A folder that can be listed exists, and no request to create it is sent. A listing that fails
  // for whatever reason is not reported; the POST below then decides the outcome.
  if (verzeichnis_listen(s, pfad)) return {};
  KV_TRY_ASSIGN(http::Antwort r, pfad_anfrage(s, "POST", "dirs", {{"path", std::string(pfad)}, {"mkdir_parents", "true"}}));
  // The folder may have appeared since the listing, so a conflict counts as success here.
  if (r.status == 409) return {};
  return name_belegt_fehler(status_von(r), pfad);
}

std::expected<void, ApiFehler> datei_hochladen(ApiSitzung& s, const UploadZiel& ziel, std::string_view name,
                                               std::span<const char> inhalt) {
  http::KoerperQuelle quelle;
  quelle.laenge = inhalt.size();
  // Reading and rewinding are two separate closures that must move the same position, hence the
  // shared pointer. It holds only a view: the caller's bytes must stay in place until the upload
  // returns.
  auto rest = std::make_shared<std::span<const char>>(inhalt);
  quelle.lesen = [rest](std::span<char> ziel) -> std::expected<std::size_t, std::string> {
    std::size_t n = std::min(rest->size(), ziel.size());
    std::copy_n(rest->data(), n, ziel.data());
    *rest = rest->subspan(n);
    return n;
  };
  // Sets the position back to the full span so that the body can be sent again from its first
  // byte.
  quelle.zurueck = [rest, inhalt] {
    *rest = inhalt;
    return true;
  };
  return datei_hochladen(s, ziel, name, std::move(quelle));
}

std::expected<void, ApiFehler> datei_hochladen(ApiSitzung& s, const UploadZiel& ziel, std::string_view name,
                                               http::KoerperQuelle koerper, std::stop_token stop) {
  // Decides the server path and its check, and later the wording for 403 and 413.
  const bool persoenlich = std::holds_alternative<UploadPersoenlich>(ziel);
  std::string server_pfad;
  if (persoenlich) {
    server_pfad = std::get<UploadPersoenlich>(ziel).ordner + "/" + std::string(name);
    // The guard sees the joined path, so a name that leads elsewhere is judged together with its
    // folder.
    KV_TRY(nur_persoenlich(server_pfad));
  } else {
    if (!upload_name_frei_gueltig(name))
      return std::unexpected(ApiFehler::other("Ungültiger Datei- oder Ordnername.", "Invalid file or folder name."));
    server_pfad = "/Upload/" + std::get<UploadFrei>(ziel).stapel + "/" + std::string(name);
  }
  KV_TRY_ASSIGN(Geheim token, token_gueltig(s, false));
  http::Anfrage a;
  a.methode = "POST";
  // The path is encoded as a whole, so a '&' or '#' in a file name stays part of the value instead
  // of ending it.
  a.url = endpunkt_adresse("files/upload") + "?path=" + http::url_kodieren(server_pfad) + "&mkdir_parents=true";
  a.kopf.emplace_back("Authorization", "Bearer " + token.text());
  a.kopf.emplace_back("x-kv-geraet", geraete_kopf_wert(s).value_or(""));
  a.kopf.emplace_back("Content-Type", "application/octet-stream");
  // The source's own failure is told apart from the connection's.
  std::optional<ApiFehler> quellen_fehler;
  // Wraps the caller's reader to remember why it failed. The capture by reference holds because
  // the request is sent and finished within this function. A read of zero bytes is recorded as a
  // file that became shorter.
  a.quelle = http::KoerperQuelle{
      koerper.laenge, [&, lesen = std::move(koerper.lesen)](std::span<char> ziel) -> std::expected<std::size_t, std::string> {
        auto n = lesen(ziel);
        if (!n)
          quellen_fehler = ApiFehler::io(n.error());
        else if (*n == 0)
          quellen_fehler = ApiFehler::io(text_nach_sprache("Die Datei wurde während des Hochladens kürzer.",
                                                             "The file became shorter during the upload."));
        return n;
      },
      std::move(koerper.zurueck)};
  auto r = s.transfer_client.senden(a, stop);
  // The header's copy of the token is overwritten right after sending, ahead of all the returns
  // below.
  for (auto& [n, w] : a.kopf)
    if (n == "Authorization") std::fill(w.begin(), w.end(), '\0');
  // Comes before the transport error: a failed read also breaks the request off, and the
  // connection's text would then hide the real cause.
  if (quellen_fehler) return std::unexpected(std::move(*quellen_fehler));
  if (!r) return std::unexpected(ApiFehler::network(r.error()));
  auto status = status_von(*r);
  if (status >= 200 && status < 300) return {};
  if (status == 401) return std::unexpected(ApiFehler::not_logged_in());
  if (status == 403) {
    // A 403 has two meanings. The two-factor value is looked for first, and only without it is the
    // file itself taken as refused.
    if (auto w = zwei_faktor_wert(*r)) return std::unexpected(ApiFehler::two_factor(std::move(*w)));
    return std::unexpected(persoenlich ? ApiFehler::other("Vom Server abgelehnt (Dateiname nicht erlaubt).",
                                                          "Refused by the server (file name not allowed).")
                                       : ApiFehler::other("Vom Server abgelehnt – nur Audio- und Videodateien sind erlaubt.",
                                                          "Refused by the server – only audio and video files are allowed."));
  }
  // The same status is reported as used-up space in the personal area and as a file over the size
  // limit in the free area.
  if (status == 413)
    return std::unexpected(persoenlich ? ApiFehler::space_full()
                                       : ApiFehler::other("Datei ist zu gross für den Server.", "File is too large for the server."));
  return std::unexpected(ApiFehler::http(status));
}

}  // namespace kv::api
