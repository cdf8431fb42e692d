/*
 * Answers the page's requests about ISO images: it lists the catalogue, starts downloads and lists
 * or deletes images in a folder. A download is checked completely in the command itself, then
 * registered with the loader and handed to a background task, so the page gets its answer at once.
 * The outcome reaches the job's status through lauf. Entries marked as Microsoft's are refused
 * with a fixed message.
 */
#include "iso/befehle.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "iso/entpacken.hpp"
#include "iso/katalog.hpp"
#include "iso/lokal.hpp"
#include "lader/laden.hpp"
#include "runtime/laufzeit.hpp"

namespace kv::iso {

namespace {

namespace fs = std::filesystem;

ApiFehler windows_fehlt() {
  return ApiFehler::other("Windows-Abbilder von Microsoft sind in dieser Version nicht verfügbar.",
                          "Windows images from Microsoft are not available in this version.");
}

// Takes digits in either case, but the length must match exactly.
bool hex_ziffern(std::string_view s, std::size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// What a download needs of an entry: an https address, a file name that
// stays in the folder, and a checksum of its algorithm's length.
bool eintrag_vollstaendig(const IsoEintrag& e) {
  return e.url.starts_with("https://") && lader::dateiname_pruefen(e.datei) &&
         ((e.algo == "sha256" && hex_ziffern(e.pruefsumme, 64)) || (e.algo == "sha512" && hex_ziffern(e.pruefsumme, 128)));
}

std::expected<fs::path, ApiFehler> ordner_pruefen(const std::string& eingabe, bool anlegen) {
  const fs::path ordner = fs::path(eingabe).lexically_normal();
  std::error_code ec;
  // Only the default folder is ever created; any other must already exist. A failure to create it
  // is not looked at here, because the directory test below then fails.
  if (anlegen && ordner == iso_standardordner().lexically_normal()) fs::create_directories(ordner, ec);
  if (!ordner.is_absolute() || !fs::is_directory(ordner, ec))
    return std::unexpected(ApiFehler::other("Ordner nicht gefunden.", "Folder not found."));
  return ordner;
}

// Blocks until the download ends, then writes the final state into the job's status. Success is
// tested before the cancel flag, so a cancel that comes too late does not turn a finished image
// into a canceled one.
void lauf(std::shared_ptr<lader::Lader> l, lader::LadeAuftrag a, lader::Abbruch abbruch) {
  auto r = lader::laden_iso(*l, a, *abbruch);
  lader::auftrag_melden(*l, a.job_id, [&](lader::LadeStatus& s) {
    if (r) {
      s.zustand = "fertig";
      s.pfad = r->string();
      s.fertig = s.gesamt;
      s.bps = 0;
      s.meldung.reset();
    } else if (abbruch->load()) {
      s.zustand = "abgebrochen";
      s.meldung = text_nach_sprache("Abgebrochen.", "Canceled.");
    } else {
      s.zustand = "fehler";
      s.meldung = api_fehler_text(r.error());
    }
  });
}

}  // namespace

app::BefehlErgebnis iso_katalog(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto neu, k.arg_optional<bool>("neu"));
  KV_TRY_ASSIGN(auto katalog, katalog_laden(*k.state.iso_katalog, neu.value_or(false)));
  return app::ok(katalog_json(katalog));
}

app::BefehlErgebnis iso_standard_ordner(app::Befehlskontext&) { return app::ok(iso_standardordner().string()); }

app::BefehlErgebnis iso_laden(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto ordner_text, k.arg<std::string>("ordner"));
  KV_TRY_ASSIGN(auto sku, k.arg_optional<std::string>("sku"));
  if (sku) return std::unexpected(windows_fehlt());
  // Called to fill or renew the cache, its result is not used: eintrag_finden looks only in the
  // cache and would find nothing on a first call.
  KV_TRY(katalog_laden(*k.state.iso_katalog, false));
  KV_TRY_ASSIGN(auto e, eintrag_finden(*k.state.iso_katalog, id));
  if (e.microsoft) return std::unexpected(windows_fehlt());
  if (!eintrag_vollstaendig(e)) return std::unexpected(ApiFehler::other("Katalogeintrag unvollständig.", "Catalogue entry incomplete."));
  // Checked before the job is registered, so a bad folder leaves no job behind that would block
  // the next try.
  KV_TRY_ASSIGN(auto ordner, ordner_pruefen(ordner_text, true));
  lader::LadeStatus status;
  status.id = e.id;
  status.name = e.version.empty() ? e.name : e.name + " " + e.version;
  status.gesamt = e.groesse;
  auto abbruch = lader::auftrag_starten(*k.state.iso, std::move(status));
  if (!abbruch) return std::unexpected(ApiFehler::other("Läuft bereits.", "Already running."));
  lader::LadeAuftrag a;
  a.job_id = e.id;
  a.url = e.url;
  a.datei = e.datei;
  a.ordner = ordner;
  a.groesse = e.groesse;
  a.pruefsumme = e.pruefsumme;
  a.algo = e.algo;
  a.identitaet = {e.id, e.name, e.version};
  a.signiert = e.signiert;
  a.zip = e.zip;
  a.entpacken = iso_aus_zip;
  // The task holds its own shared pointer to the loader, which therefore outlives this command. It
  // ignores the stop token; canceling goes through the shared flag b. The lambda is mutable so
  // that the job can be moved out of it.
  runtime::Laufzeit::global().spawn(
      [l = k.state.iso, a = std::move(a), b = *abbruch](std::stop_token) mutable { lauf(l, std::move(a), b); });
  return app::ok();
}

app::BefehlErgebnis iso_lokal(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto ordner, k.arg<std::string>("ordner"));
  framework::AntwortJson liste = framework::AntwortJson::array();
  for (const auto& d : lokale_isos(fs::path(ordner))) liste.push_back(iso_datei_json(d));
  return app::ok(std::move(liste));
}

app::BefehlErgebnis iso_loeschen(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto ordner_text, k.arg<std::string>("ordner"));
  KV_TRY_ASSIGN(auto datei, k.arg<std::string>("datei"));
  // Must come before the name is joined to the folder, or a name with path parts could point
  // outside it.
  if (!lader::dateiname_pruefen(datei) || !iso_name(datei))
    return std::unexpected(ApiFehler::other("Ungültiger Dateiname.", "Invalid file name."));
  KV_TRY_ASSIGN(auto ordner, ordner_pruefen(ordner_text, false));
  const fs::path pfad = ordner / datei;
  struct stat st {};
  // lstat does not follow links, so a symbolic link is reported as not found, as is a directory.
  if (::lstat(pfad.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(ApiFehler::other("Datei nicht gefunden.", "File not found."));
  std::error_code ec;
  if (!fs::remove(pfad, ec)) return std::unexpected(ApiFehler::io(ec.message()));
  // The image's JSON companion goes too. Its result is ignored, since the image is already deleted
  // and there may be no companion.
  fs::remove(ordner / (datei + ".korvane.json"), ec);
  return app::ok();
}

app::BefehlErgebnis iso_windows_sprachen(app::Befehlskontext&) { return std::unexpected(windows_fehlt()); }

}  // namespace kv::iso
