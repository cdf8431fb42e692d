#pragma once
// Where containers live and how they move: the server folder with its
// listing, the lock files, the local folder with copies and markers, the
// progress event, the digest, and the upload of a copy through the one atomic
// server replace.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/dateien.hpp"
#include "api/fehler.hpp"
#include "api/sitzung.hpp"
#include "framework/app.hpp"
#include "veracrypt/modell.hpp"

namespace kv::veracrypt {

namespace fs = std::filesystem;

// What the container operations work with: the application (data folder,
// events) and the service session.
struct Umgebung {
  framework::App& app;
  std::shared_ptr<api::ApiSitzung> sitzung;
  std::string geraet;
  Uhr uhr = jetzt;
};

std::string server_pfad(std::string_view datei);  // "/Persoenlich/Container/<datei>"

// <data folder>/container, created (0700) on every call.
std::expected<fs::path, ApiFehler> container_ordner(const framework::App& app);
std::expected<fs::path, ApiFehler> container_datei(const framework::App& app, std::string_view name);
std::expected<fs::path, ApiFehler> marker_datei(const framework::App& app, std::string_view name);

// The server folder's entries; a missing folder has none.
std::expected<std::vector<api::DirEntry>, ApiFehler> container_eintraege(api::ApiSitzung& s);
// The listing after an interrupted replace of "<name>.hc" was finished or
// undone.
std::expected<std::vector<api::DirEntry>, ApiFehler> eintraege_bereinigt(const Umgebung& u, std::string_view name);
const api::DirEntry* eintrag_namens(const std::vector<api::DirEntry>& liste, std::string_view datei);

// Any failure reads as no lock.
std::optional<LockInfo> lock_lesen(api::ApiSitzung& s, std::string_view name);
std::expected<void, ApiFehler> lock_schreiben(api::ApiSitzung& s, std::string_view name, const LockInfo& l);
// Deletes "<name>.hc.lock", ignoring the result.
void lock_loeschen(api::ApiSitzung& s, std::string_view name);

Marker marker_lesen(const framework::App& app, std::string_view name);
std::expected<void, ApiFehler> marker_schreiben(const framework::App& app, std::string_view name, const Marker& m);
void marker_loeschen(const framework::App& app, std::string_view name);

// container-changed {name, phase, done, total}.
void container_ereignis(framework::App& app, std::string_view name, std::string_view phase, std::uint64_t done,
                        std::uint64_t total);

// SHA-256 in reads of 1 MiB, as 64 lower-case hex digits.
std::expected<std::string, ApiFehler> datei_sha256(const fs::path& pfad);

// Uploads the copy as "<name>.hc" through "<name>.hc.neu" and the atomic
// replace, sending "hochladen" progress at most every 500 ms and a closing
// event with done = total. The marker's size guard refuses a copy of another
// size than the marker's (when it names one). With `neu` a file already
// under the name is refused with the already-exists text.
std::expected<void, ApiFehler> container_hochladen(const Umgebung& u, std::string_view name, const fs::path& lokal,
                                                   bool neu = false);
// After an upload: the marker rewritten when the server holds the copy's
// size, else deleted and the not-accepted text.
std::expected<void, ApiFehler> hochladen_bestaetigen(const Umgebung& u, const std::string& sha,
                                                     const api::DirEntry* eintrag, std::string_view name,
                                                     const fs::path& lokal);

ApiFehler schon_vorhanden_fehler();

}  // namespace kv::veracrypt
