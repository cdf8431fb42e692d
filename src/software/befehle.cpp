/*
 * Answers the page's software requests: listing the catalogue, local files, installed programs and
 * favourites, and starting downloads, installs, updates and removals. Install, removal and
 * download check what they can first, so a refusal comes back as the command's own error; then
 * they mark the action as running or reserve a job and hand the work to a background task. From
 * there the outcome of an install or removal travels through the stored action records and their
 * events, not through the return value. On Linux both go through flatpak_starten; elsewhere they
 * use the installer or the unpacked portable folder.
 */
#include "util/ergebnis.hpp"
#include "software/befehle.hpp"

#include <filesystem>

#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "runtime/laufzeit.hpp"
#include "software/aktionen.hpp"
#include "software/favoriten.hpp"
#include "software/flatpak.hpp"
#include "software/installer.hpp"
#include "software/installiert.hpp"
#include "software/katalog_laden.hpp"
#include "software/pakete.hpp"
#include "software/portabel.hpp"
#include "software/warteschlange.hpp"
#include "util/datei.hpp"
#include "util/utf8.hpp"

namespace kv::software {

namespace fs = std::filesystem;
using app::BefehlErgebnis;
using app::Befehlskontext;
using app::ok;

namespace {

// Gives out a shared_ptr so that a background task can capture it and keep the state alive after
// the command has returned.
std::shared_ptr<SoftwareZustand> zustand(Befehlskontext& k) { return k.state.software_zustand; }


// The caller doesn't wait and fn returns nothing, so the task has to record its own outcome.
void im_hintergrund(std::function<void(std::stop_token)> fn) {
  runtime::Laufzeit::global().spawn(std::move(fn));
}

// The Linux road of install and removal: checks, then the operation as a task.
BefehlErgebnis flatpak_starten(const std::shared_ptr<SoftwareZustand>& z, const std::string& id, const std::string& art) {
  // The package check looks the id up in the catalogue, so that is loaded first. Asking for the
  // tool starts a child process and therefore comes after the cheaper checks.
  KV_TRY(katalog_laden(*z, false));
  KV_TRY(linux_paket_pruefen(*z, id));
  if (aktion_laeuft(*z, id)) return std::unexpected(laeuft_bereits());
  if (!flatpak_status_lesen(*z).vorhanden) return std::unexpected(ApiFehler::other(flatpak_fehlt_text()));
  // Stored before the task is spawned, so a second click meets aktion_laeuft even while the task
  // is still waiting to run.
  aktion_setzen(*z, id, art, "laeuft", "Startet …");
  // The result of flatpak_aktion can be dropped because it has already stored "fertig" or "fehler"
  // itself.
  im_hintergrund([z, id, art](std::stop_token stop) {
    (void)flatpak_aktion(*z, id, art);
    status_nachmelden(*z, id, stop);
  });
  return ok();
}

// A package may have a description beside it: "a.zip" goes with "a.zip.korvane.json". Without a
// readable one, id, name, version, sha256 and hinweis are null and geprueft is false, so the page
// finds the same keys either way.
nlohmann::ordered_json lokal_eintrag(const fs::path& ordner, const std::string& name, std::uint64_t groesse) {
  nlohmann::ordered_json j;
  j["datei"] = name;
  j["groesse"] = groesse;
  std::optional<LokalesPaket> meta;
  if (auto text = datei::lesen(ordner / (name + ".korvane.json")))
    if (auto m = lokales_paket_lesen(*text)) meta = std::move(*m);
  // An absent value becomes JSON null, which the page can tell from an empty text.
  auto feld = [](const std::optional<std::string>& t) { return t ? nlohmann::ordered_json(*t) : nlohmann::ordered_json(); };
  j["id"] = meta ? feld(meta->id) : nullptr;
  j["name"] = meta ? feld(meta->name) : nullptr;
  j["version"] = meta ? feld(meta->version) : nullptr;
  j["sha256"] = meta ? feld(meta->sha256) : nullptr;
  j["geprueft"] = meta && meta->geprueft;
  j["hinweis"] = meta ? feld(meta->hinweis) : nullptr;
  j["unfertig"] = false;
  return j;
}

// Removes our unpacked copy of a portable program.
std::expected<void, ApiFehler> portabel_entfernen(const fs::path& ordner) {
  std::error_code ec;
  // The folder is deleted only if it holds our marker as a regular file. symlink_status looks at
  // the marker itself, so a link of that name doesn't count; a missing folder or marker is refused
  // here as well.
  if (!fs::is_regular_file(fs::symlink_status(ordner / PORTABEL_MARKE, ec)))
    return std::unexpected(ApiFehler::other("Der Ordner gehört nicht zu uns.", "The folder isn't ours."));
  fs::remove_all(ordner, ec);  // does not follow links
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  return {};
}

}  // namespace

// A path need not be valid UTF-8 but the JSON answer must be, hence the replacement of bad bytes.
BefehlErgebnis software_standard_ordner(Befehlskontext& k) {
  return ok(utf8::ersetzen(zustand(k)->standardordner.string()));
}

BefehlErgebnis software_aktionen(Befehlskontext& k) {
  framework::AntwortJson j = framework::AntwortJson::array();
  for (const auto& a : aktionen_liste(*zustand(k))) j.push_back(aktion_json(a));
  return ok(std::move(j));
}

// Without a queue the answer is JSON null, not an error.
BefehlErgebnis software_warteschlange(Befehlskontext& k) {
  auto w = warteschlange_lesen(*zustand(k));
  return ok(w ? warteschlange_json(*w) : framework::AntwortJson());
}

BefehlErgebnis software_aufraeumen(Befehlskontext& k) {
  auto z = zustand(k);
  lader::auftraege_aufraeumen(*z->auftraege);
  {
    std::lock_guard lock(z->aktionen_mutex);
    // Running records stay because aktion_laeuft needs them to refuse a second start; finished and
    // failed ones go.
    std::erase_if(z->aktionen, [](const auto& e) { return e.second.zustand != "laeuft"; });
  }
  warteschlange_aufraeumen(*z);
  return ok();
}

BefehlErgebnis software_katalog(Befehlskontext& k) {
  KV_TRY_ASSIGN(bool neu, k.arg<bool>("neu"));
  KV_TRY_ASSIGN(auto katalog, katalog_laden(*zustand(k), neu));
  // The catalogue arrives as finished JSON text, so it is wrapped as such instead of being built
  // into a JSON value.
  return framework::Antwortwert(framework::JsonText{katalog_json_text(*katalog)});
}

BefehlErgebnis software_lokal(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string ordner_text, k.arg<std::string>("ordner"));
  const fs::path ordner = ordner_text;
  framework::AntwortJson liste = framework::AntwortJson::array();
  std::error_code ec;
  std::vector<std::pair<std::string, std::uint64_t>> dateien;
  // Errors land in ec instead of being thrown: a folder that can't be opened gives an empty list.
  for (fs::directory_iterator it(ordner, ec), ende; !ec && it != ende; it.increment(ec)) {
    std::error_code e2;
    if (!it->is_regular_file(e2)) continue;
    const std::string name = it->path().filename().string();
    // Descriptions are read together with their package in lokal_eintrag, so they don't appear as
    // entries of their own.
    if (name.starts_with('.') || name.ends_with(".korvane.json")) continue;
    dateien.emplace_back(name, it->file_size(e2));
  }
  // Directory order is unspecified; sorting by name keeps the list the same from call to call.
  std::sort(dateien.begin(), dateien.end());
  for (const auto& [name, groesse] : dateien) {
    if (name.ends_with(".part")) {
      // Unfinished downloads are shown under their final name: "a.zip.part" loses its last 5
      // characters, is listed as "a.zip" with the size so far, and looks for "a.zip.korvane.json".
      nlohmann::ordered_json j = lokal_eintrag(ordner, name.substr(0, name.size() - 5), groesse);
      j["unfertig"] = true;
      liste.push_back(std::move(j));
    } else {
      liste.push_back(lokal_eintrag(ordner, name, groesse));
    }
  }
  return ok(std::move(liste));
}

BefehlErgebnis software_loeschen(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string ordner, k.arg<std::string>("ordner"));
  KV_TRY_ASSIGN(std::string datei, k.arg<std::string>("datei"));
  KV_TRY(paket_datei_loeschen(ordner, datei));
  return ok();
}

BefehlErgebnis software_laden(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(std::string ordner, k.arg<std::string>("ordner"));
  auto z = zustand(k);
  KV_TRY(katalog_laden(*z, false));
  KV_TRY_ASSIGN(auto gewaehlt, windows_paket_waehlen(*z, id));
  // Answers early, before a folder is created. Another call may still take the job in between,
  // which is why creating the job below can refuse as well.
  if (auftrag_phase(*z->auftraege, id)) return std::unexpected(laeuft_bereits());
  std::error_code ec;
  fs::create_directories(ordner, ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  // Yields the cancel handle that the download task gets; an empty result means the id already has
  // a job.
  auto abbruch = software_auftrag_anlegen(*z, gewaehlt.first, gewaehlt.second.groesse);
  if (!abbruch) return std::unexpected(laeuft_bereits());
  im_hintergrund([z, p = gewaehlt.first, w = gewaehlt.second, ordner, a = *abbruch](std::stop_token) {
    (void)paket_herunterladen(*z, p, w, ordner, *a);
  });
  return ok();
}

BefehlErgebnis software_status(Befehlskontext& k) {
  KV_TRY_ASSIGN(bool neu, k.arg<bool>("neu"));
  KV_TRY_ASSIGN(auto liste, installierte_programme_lesen(*zustand(k), neu));
  framework::AntwortJson j = framework::AntwortJson::array();
  for (const auto& s : liste) j.push_back(status_json(s));
  return ok(std::move(j));
}

BefehlErgebnis software_flatpak_status(Befehlskontext& k) {
  // Without a working tool this reports vorhanden as false with an empty version, not an error.
  const auto s = flatpak_status_lesen(*zustand(k));
  framework::AntwortJson j;
  j["vorhanden"] = s.vorhanden;
  j["version"] = s.version;
  j["flathub"] = s.flathub;
  return ok(std::move(j));
}

BefehlErgebnis software_installieren(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(std::string ordner, k.arg<std::string>("ordner"));
  auto z = zustand(k);
  // The folder plays no part on Linux, since Flatpak fetches the package itself.
  if (z->system == System::Linux) return flatpak_starten(z, id, "installieren");
  KV_TRY(katalog_laden(*z, false));
  KV_TRY_ASSIGN(auto p, programm_finden(*z, id));
  if (!p.windows) return std::unexpected(ApiFehler::other("Kein Windows-Paket.", "No Windows package."));
  if (!ist_installierbar(*p.windows))
    return std::unexpected(ApiFehler::other(
        "Dieses Paket läuft ohne Installation – „📂 Öffnen“ und die Datei direkt starten bzw. entpacken.",
        "This package runs without installation – use “📂 Open” and start or extract the file directly."));
  if (aktion_laeuft(*z, id)) return std::unexpected(laeuft_bereits());
  std::error_code ec;
  // The catalogue's file name is checked before it is joined to the folder, so a name that fails
  // isn't looked up on disk at all.
  if (!lader::dateiname_pruefen(p.windows->datei) || !fs::exists(fs::path(ordner) / p.windows->datei, ec))
    return std::unexpected(ApiFehler::other("Zuerst „⬇ Laden“ – die Datei liegt noch nicht im Ordner.",
                                            "First “⬇ Download” – the file is not in the folder yet."));
  // True when the id is among the installed programs. A failed scan is tolerated here and counts
  // as a first install.
  bool update = false;
  if (auto liste = installierte_programme_lesen(*z, false))
    for (const auto& s : *liste) update = update || s.id == id;
  aktion_setzen(*z, id, "installieren", "laeuft", text_nach_sprache("Prüfe die Datei …", "Verifying the file …"));
  im_hintergrund([z, id, ordner, w = *p.windows, update](std::stop_token stop) {
    (void)paket_installieren(*z, id, "installieren", ordner, w, update);
    status_nachmelden(*z, id, stop);
  });
  return ok();
}

BefehlErgebnis software_deinstallieren(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string id, k.arg<std::string>("id"));
  auto z = zustand(k);
  if (z->system == System::Linux) return flatpak_starten(z, id, "deinstallieren");
  KV_TRY(katalog_laden(*z, false));
  KV_TRY_ASSIGN(auto p, programm_finden(*z, id));
  // Unlike in install, a failed scan ends the command, because removal needs the installed entry
  // to work from.
  KV_TRY_ASSIGN(auto liste, installierte_programme_lesen(*z, false));
  if (aktion_laeuft(*z, id)) return std::unexpected(laeuft_bereits());
  const SoftwareStatus* eintrag = nullptr;
  for (const auto& s : liste)
    if (s.id == id) eintrag = &s;
  if (!eintrag)
    return std::unexpected(ApiFehler::other("Nicht installiert (laut Apps & Features).",
                                            "Not installed (according to Apps & features)."));
  const bool portabel = p.windows && ist_portables_zip(*p.windows);
  // Copied because eintrag points into liste, which is gone by the time the task runs.
  const SoftwareStatus s = *eintrag;
  aktion_setzen(*z, id, "deinstallieren", "laeuft",
                text_nach_sprache("Deinstalliert … (Windows fragt nach Administratorrechten)",
                                  "Uninstalling … (Windows asks for administrator rights)"));
  im_hintergrund([z, id, s, portabel](std::stop_token stop) {
    std::expected<void, ApiFehler> r;
    // For a portable program, removal means deleting its unpacked folder, found from the default
    // folder and the id. Other programs run the uninstall call built from their installed entry.
    if (portabel) {
      r = portabel_entfernen(portable_ordner(z->standardordner, id));
    } else {
      auto aufruf = deinstallation_aufruf(s);
      // A call that can't be built becomes the result, so it is reported just like a failed run.
      r = aufruf ? installer_ausfuehren(*z, *aufruf) : std::unexpected(aufruf.error());
    }
    // The final state is stored before status_nachmelden; its pauses would otherwise keep the
    // action at "laeuft" and block a new start.
    if (r)
      aktion_setzen(*z, id, "deinstallieren", "fertig", text_nach_sprache("Deinstalliert.", "Uninstalled."));
    else
      aktion_setzen(*z, id, "deinstallieren", "fehler", api_fehler_text(r.error()));
    status_nachmelden(*z, id, stop);
  });
  return ok();
}

BefehlErgebnis software_aktualisieren(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto ids, k.arg<std::vector<std::string>>("ids"));
  KV_TRY_ASSIGN(std::string ordner, k.arg<std::string>("ordner"));
  KV_TRY(aktualisierung_starten(zustand(k), ids, ordner));
  return ok();
}

BefehlErgebnis software_favoriten_lesen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto ids, favoriten_lesen(*k.state.sitzung));
  return ok(framework::AntwortJson(ids));
}

// Invalid and repeated ids are dropped silently by favoriten_speichern; only too many remaining
// ids or a failed request give an error.
BefehlErgebnis software_favoriten_speichern(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto ids, k.arg<std::vector<std::string>>("ids"));
  KV_TRY(favoriten_speichern(*k.state.sitzung, ids));
  return ok();
}

}  // namespace kv::software
