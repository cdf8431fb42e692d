#pragma once
// Small file helpers shared by every module: whole-file reads, atomic
// replacement through a unique temporary sibling, private folders, and keeping
// an unreadable file beside under a new name instead of overwriting it.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kv::datei {

namespace fs = std::filesystem;

// The whole file as bytes; the error is the operating system's text.
std::expected<std::string, std::string> lesen(const fs::path& pfad);

// How atomar_schreiben treats the target.
struct Ersetzen {
  // Mode of a file that did not exist before (the umask applies); an existing
  // regular file keeps its own mode.
  mode_t modus_neu = 0600;
  // A path the user picked: when it is a symbolic link, the file it points to
  // is replaced and the link stays. Otherwise a link at the path is itself
  // replaced by the new file and nothing outside is touched.
  bool link_folgen = false;
  // Private files (vaults, secrets): the new file gets modus_neu even when
  // the old one had another mode.
  bool modus_erzwingen = false;
};

// The one way files are replaced: writes a temporary sibling with a unique
// name (created exclusively, never through a link), flushes it to disk, gives
// it the old file's mode, renames it over the target and syncs the folder. On
// failure the old file is untouched and the sibling removed.
std::expected<void, std::string> atomar_schreiben(const fs::path& pfad, std::string_view inhalt, Ersetzen wie = {});
// The same for a large content made piece by piece: `inhalt` hands each piece
// to the writer it is given and returns the first failure.
using Schreiben = std::function<std::expected<void, std::string>(std::string_view)>;
using Stueckweise = std::function<std::expected<void, std::string>(const Schreiben&)>;
std::expected<void, std::string> atomar_schreiben_stueckweise(const fs::path& pfad, const Stueckweise& inhalt,
                                                              Ersetzen wie = {});

// Creates the folder and its missing parents with mode 0700; folders that
// exist already keep their mode.
std::expected<void, std::string> ordner_privat_anlegen(const fs::path& ordner);

// Renames an unreadable file to "<name>.defekt-<UTC time>" so that nothing is
// lost when a fresh file is written in its place. Returns the new path.
std::expected<fs::path, std::string> beiseite_legen(const fs::path& pfad);
// Keeps a copy of the file under that name and leaves the file in place.
std::expected<fs::path, std::string> kopie_beiseite_legen(const fs::path& pfad);

}  // namespace kv::datei
