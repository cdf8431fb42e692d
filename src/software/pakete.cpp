/*
 * Takes a catalogue program from its entry to an installed state. Choosing a package validates the
 * cached entry; the download reports to the program's job, the installation to its action state.
 * The update joins these steps: it reuses a local file if the record beside it matches, otherwise
 * it registers a job and downloads, then installs. The checksum is computed from the file on disk
 * before each installation, so reuse never rests on the record alone. On Linux the update goes to
 * Flatpak instead.
 */
#include "util/ergebnis.hpp"
#include "software/pakete.hpp"

#include <cstring>

#include "basis/sprache.hpp"
#include "lader/laden.hpp"
#include "software/aktionen.hpp"
#include "software/flatpak.hpp"
#include "software/installer.hpp"
#include "software/installiert.hpp"
#include "software/katalog_laden.hpp"
#include "software/portabel.hpp"
#include "util/ascii.hpp"
#include "util/datei.hpp"
#include "util/json_strikt.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::software {

namespace fs = std::filesystem;

namespace {

// A SHA-256 value is 32 bytes, hence 64 hex digits. Both cases pass, as the comparison with a
// local record ignores case too.
bool hex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Appends to the full name instead of replacing its extension: p.msi becomes p.msi.korvane.json.
fs::path mit_endung(const fs::path& ordner, const std::string& datei, std::string_view endung) {
  return ordner / (datei + std::string(endung));
}


}  // namespace

std::expected<std::pair<Programm, WindowsPaket>, ApiFehler> windows_paket_waehlen(SoftwareZustand& z,
                                                                                 const std::string& id) {
  KV_TRY_ASSIGN(auto p, programm_finden(z, id));
  if (!p.windows)
    return std::unexpected(ApiFehler::other("Für dieses Programm gibt es kein Windows-Paket.",
                                            "There is no Windows package for this program."));
  if (!p.geprueft)
    return std::unexpected(ApiFehler::other(
        "Die Adresse beim Hersteller antwortet heute nicht – bitte später erneut versuchen.",
        "The vendor address doesn't respond today – please try again later."));
  const auto& w = *p.windows;
  // Checked here because the file name is later joined to the folder and the checksum decides
  // whether a file may be installed.
  if (!w.url.starts_with("https://") || !lader::dateiname_pruefen(w.datei) || !hex64(w.sha256))
    return std::unexpected(ApiFehler::other("Katalogeintrag unvollständig.", "Catalogue entry incomplete."));
  // w refers into p, so the package is copied before p is moved from.
  WindowsPaket kopie = w;
  return std::pair{std::move(p), std::move(kopie)};
}

bool ist_portables_zip(const WindowsPaket& w) { return w.art == "portable" && ascii::klein(w.datei).ends_with(".zip"); }

bool ist_installierbar(const WindowsPaket& w) {
  for (const char* a : {"msi", "wix", "inno", "burn", "nullsoft", "exe"})
    if (w.art == a) return true;
  return ist_portables_zip(w);
}

// Turns an id into a single folder name by dropping every character outside the list, separators
// included: a/b c becomes abc.
fs::path portable_ordner(const fs::path& ordner, std::string_view id) {
  std::string teil;
  for (char c : id)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')
      teil += c;
  // True for an empty name as well as for dots only. Without the substitute, an empty id would
  // give the download folder itself and .. its parent.
  if (teil.find_first_not_of('.') == std::string::npos) teil = "programm";
  return ordner / teil;
}

// Reads the record strictly: the first field that fails ends the reading with an error naming its
// key, and unlisted keys are ignored.
std::expected<LokalesPaket, std::string> lokales_paket_lesen(std::string_view bytes) {
  KV_TRY_ASSIGN(auto doc, json::parsen_strikt(bytes));
  if (!doc.is_object()) return std::unexpected(json::falscher_typ(doc, "struct LokalesPaket"));
  LokalesPaket p;
  // The target's type selects how the value is read, so one helper serves strings, the size and
  // the flag.
  auto pflicht = [&](const char* key, auto& ziel) -> std::expected<void, std::string> {
    auto it = doc.find(key);
    if (it == doc.end()) return std::unexpected(std::string("missing field `") + key + "`");
    auto r = json::lesen<std::remove_reference_t<decltype(ziel)>>(*it);
    if (!r) return std::unexpected(std::string(key) + ": " + r.error());
    ziel = std::move(*r);
    return {};
  };
  // A missing key leaves the target empty and is no error, but a value of the wrong type still is.
  auto wahlweise = [&](const char* key, std::optional<std::string>& ziel) -> std::expected<void, std::string> {
    auto it = doc.find(key);
    if (it == doc.end()) return {};
    auto r = json::optional_lesen<std::string>(*it);
    if (!r) return std::unexpected(std::string(key) + ": " + r.error());
    ziel = std::move(*r);
    return {};
  };
  KV_TRY(pflicht("datei", p.datei));
  KV_TRY(pflicht("pfad", p.pfad));
  KV_TRY(pflicht("groesse", p.groesse));
  KV_TRY(wahlweise("id", p.id));
  KV_TRY(wahlweise("name", p.name));
  KV_TRY(wahlweise("version", p.version));
  KV_TRY(wahlweise("sha256", p.sha256));
  // Absent means false; once present, the key is held to the same rules as a required one.
  if (doc.contains("geprueft")) KV_TRY(pflicht("geprueft", p.geprueft));
  KV_TRY(wahlweise("hinweis", p.hinweis));
  return p;
}

std::expected<void, ApiFehler> paket_datei_loeschen(const fs::path& ordner, const std::string& datei) {
  if (!lader::dateiname_pruefen(datei))
    return std::unexpected(ApiFehler::other("Ungültiger Dateiname.", "Invalid file name."));
  std::error_code ec;
  // remove returns false without an error code when there was no such file, so that case gets the
  // text for ENOENT.
  if (!fs::remove(ordner / datei, ec)) return std::unexpected(ApiFehler::io(ec ? ec.message() : std::strerror(ENOENT)));
  // The result is ignored, since a package without a record counts as deleted too.
  fs::remove(mit_endung(ordner, datei, ".korvane.json"), ec);
  return {};
}

bool auftrag_phase(lader::Lader& l, const std::string& id) {
  // Held across both the lookup and the reading of the state, so the entry cannot change in
  // between.
  std::lock_guard lock(l.mutex);
  auto it = l.jobs.find(id);
  return it != l.jobs.end() && lader::ist_aktiv(it->second.status.zustand);
}

std::optional<lader::Abbruch> software_auftrag_anlegen(SoftwareZustand& z, const Programm& p, std::uint64_t groesse) {
  lader::LadeStatus s;
  s.id = p.id;
  // Trimming matters when the version is empty: the joined name would otherwise end in a blank.
  s.name = std::string(leerraum::unicode_trimmen(p.name + " " + p.version));
  s.gesamt = groesse;
  return lader::auftrag_starten(*z.auftraege, std::move(s));
}

// Runs the download in the calling thread and writes its outcome to the job registered under the
// program's id, so software_auftrag_anlegen comes first and supplies the cancel flag.
std::expected<fs::path, ApiFehler> paket_herunterladen(SoftwareZustand& z, const Programm& p, const WindowsPaket& w,
                                                       const fs::path& ordner, const std::atomic<bool>& abbruch) {
  lader::LadeAuftrag a;
  a.job_id = p.id;
  a.url = w.url;
  a.datei = w.datei;
  a.ordner = ordner;
  a.groesse = w.groesse;
  a.pruefsumme = w.sha256;
  a.identitaet = {p.id, p.name, p.version};
  auto r = lader::laden_software(*z.auftraege, a, abbruch);
  if (r) {
    const std::string pfad = utf8::ersetzen(r->string());
    lader::auftrag_melden(*z.auftraege, p.id, [&](lader::LadeStatus& s) {
      s.zustand = "fertig";
      s.pfad = pfad;
      // Sets the progress to the full size, so a finished job reads as complete.
      s.fertig = s.gesamt;
    });
    return r;
  }
  // Read once, so that state and message agree even if the flag changes meanwhile. Any failure
  // with the flag set counts as a cancellation, whatever error came back.
  const bool abgebrochen = abbruch.load();
  const std::string text = abgebrochen ? text_nach_sprache("Abgebrochen.", "Canceled.") : api_fehler_text(r.error());
  lader::auftrag_melden(*z.auftraege, p.id, [&](lader::LadeStatus& s) {
    s.zustand = abgebrochen ? "abgebrochen" : "fehler";
    s.meldung = text;
  });
  return r;
}

namespace {

// Here art names the action being reported, such as aktualisieren; the kind of package is w.art.
// Only the running state is set here, the final one by paket_installieren.
std::expected<void, ApiFehler> installieren_ohne_meldung(SoftwareZustand& z, const std::string& id,
                                                         const std::string& art, const fs::path& ordner,
                                                         const WindowsPaket& w, bool update) {
  const fs::path pfad = ordner / w.datei;
  KV_TRY_ASSIGN(auto summe, lader::pruefsumme_bilden(pfad, "sha256", [](std::uint64_t) {}));
  // On a mismatch the file goes together with its record, so that schon_geladen cannot accept it
  // at the next attempt and a new download follows.
  if (!lader::pruefsumme_gleich(summe, w.sha256)) {
    std::error_code ec;
    fs::remove(pfad, ec);
    fs::remove(mit_endung(ordner, w.datei, ".korvane.json"), ec);
    return std::unexpected(ApiFehler::other("Prüfsumme stimmt nicht – Datei entfernt. Bitte erneut laden.",
                                            "Checksum doesn't match – file removed. Please download again."));
  }
  // A portable archive is only unpacked into the program's own folder; everything else goes to an
  // installer with switches built for the package.
  if (ist_portables_zip(w)) {
    aktion_setzen(z, id, art, "laeuft",
                  text_nach_sprache("Entpacke … (keine Administratorrechte nötig)",
                                    "Extracting … (no administrator rights needed)"));
    auto r = zip_entpacken(pfad, portable_ordner(ordner, id));
    if (!r)
      return std::unexpected(
          ApiFehler::other(text_nach_sprache("Entpacken fehlgeschlagen: ", "Extracting failed: ") + r.error()));
    return {};
  }
  aktion_setzen(z, id, art, "laeuft",
                text_nach_sprache("Installiert … (Windows fragt nach Administratorrechten)",
                                  "Installing … (Windows asks for administrator rights)"));
  return installer_ausfuehren(z, installer_schalter(pfad, w, update));
}

}  // namespace

// Wraps the actual work so that every way out of it, early errors included, ends in exactly one
// closing state.
std::expected<void, ApiFehler> paket_installieren(SoftwareZustand& z, const std::string& id, const std::string& art,
                                                  const fs::path& ordner, const WindowsPaket& w, bool update) {
  auto r = installieren_ohne_meldung(z, id, art, ordner, w, update);
  if (r)
    aktion_setzen(z, id, art, "fertig", text_nach_sprache("Installiert.", "Installed."));
  else
    aktion_setzen(z, id, art, "fehler", api_fehler_text(r.error()));
  return r;
}

namespace {

// Decides from the record alone whether a download can be skipped. A missing or unreadable record,
// or one without id, version or checksum, means no. The file's content is not read here; that
// happens at installation.
bool schon_geladen(const fs::path& ordner, const Programm& p, const WindowsPaket& w) {
  auto text = datei::lesen(mit_endung(ordner, w.datei, ".korvane.json"));
  if (!text) return false;
  auto m = lokales_paket_lesen(*text);
  return m && m->geprueft && m->id == p.id && m->version == p.version && m->sha256 &&
         ascii::gleich_ohne_fall(*m->sha256, w.sha256);
}

std::expected<void, ApiFehler> windows_aktualisieren(SoftwareZustand& z, const std::string& id, const fs::path& ordner) {
  KV_TRY_ASSIGN(auto gewaehlt, windows_paket_waehlen(z, id));
  auto& [p, w] = gewaehlt;
  if (!ist_installierbar(w))
    return std::unexpected(ApiFehler::other("Läuft ohne Installation – bitte über „📂 Öffnen“ von Hand erneuern.",
                                            "Runs without installation – please replace it by hand via “📂 Open”."));
  // Installations and downloads are tracked separately, so both are asked before anything on disk
  // is touched.
  if (aktion_laeuft(z, id) || auftrag_phase(*z.auftraege, id)) return std::unexpected(laeuft_bereits());
  std::error_code ec;
  // An error while looking counts as absent and leads to a download.
  const bool da = fs::exists(ordner / w.datei, ec);
  if (!da || !schon_geladen(ordner, p, w)) {
    // A file of another version or without a matching record is cleared away first, along with its
    // record and any partial download.
    if (da) {
      (void)paket_datei_loeschen(ordner, w.datei);
      fs::remove(mit_endung(ordner, w.datei, ".part"), ec);
    }
    aktion_setzen(z, id, "aktualisieren", "laeuft", text_nach_sprache("Lädt …", "Downloading …"));
    auto abbruch = software_auftrag_anlegen(z, p, w.groesse);
    // None comes back if a job for this id was registered since the check above.
    if (!abbruch) return std::unexpected(laeuft_bereits());
    // The optional holds a handle to the flag, hence the double dereference; it stays alive for
    // the whole download.
    KV_TRY(paket_herunterladen(z, p, w, ordner, **abbruch));
  }
  // Becomes true only if the id is in the list of installed programs. If that list cannot be read,
  // it stays false and the installation proceeds as a first one.
  bool update = false;
  if (auto liste = installierte_programme_lesen(z, false))
    for (const auto& s : *liste) update = update || s.id == id;
  aktion_setzen(z, id, "aktualisieren", "laeuft", text_nach_sprache("Prüfe die Datei …", "Verifying the file …"));
  return paket_installieren(z, id, "aktualisieren", ordner, w, update);
}

}  // namespace

// Updates a program, or installs it when it is not there yet: on Linux the list of installed
// programs picks the Flatpak action, on Windows it sets the update flag.
std::expected<void, ApiFehler> programm_aktualisieren(SoftwareZustand& z, const std::string& id, const fs::path& ordner) {
  if (z.system == System::Linux) {
    auto liste = installierte_programme_lesen(z, false);
    // Without the list the choice between updating and installing would be a guess, so here,
    // unlike on Windows, a failed reading ends the run.
    if (!liste) {
      aktion_setzen(z, id, "aktualisieren", "fehler", api_fehler_text(liste.error()));
      return std::unexpected(liste.error());
    }
    bool installiert = false;
    for (const auto& s : *liste) installiert = installiert || s.id == id;
    return flatpak_aktion(z, id, installiert ? "aktualisieren" : "installieren");
  }
  auto r = windows_aktualisieren(z, id, ordner);
  // Choosing a package and downloading it do not put their errors into the action state, so it is
  // done here for the page to see.
  if (!r) aktion_setzen(z, id, "aktualisieren", "fehler", api_fehler_text(r.error()));
  return r;
}

}  // namespace kv::software
