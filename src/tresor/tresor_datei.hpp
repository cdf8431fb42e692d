#pragma once
// The vault's file primitives: KDBX bytes to a database with the user's key
// and back, the local copy and the unsaved-changes file, replacing a chosen
// local vault file, and the server copy over a small service interface.
// Everything here is synchronous; callers run the KDBX work on the blocking
// pool.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "http/http.hpp"
#include "tresor/kdbx/bytes.hpp"
#include "tresor/kdbx/model.hpp"

namespace kv::tresor {

namespace fs = std::filesystem;

// The key that opened the vault. Both parts are wiped when dropped.
struct TresorSchluessel {
  kdbx::SecretString master;                // empty: no password part
  std::optional<kdbx::SecureBytes> keyfile;  // contents of the key file
};

struct ServerDateiInfo {
  std::uint64_t size = 0;
  std::optional<std::string> last_modified;
  bool operator==(const ServerDateiInfo&) const = default;
};

struct EntschluesselFehler {
  bool falscher_schluessel = false;
  ApiFehler fehler;
  // A valid file in a form the library refuses (not a damaged one).
  bool nicht_unterstuetzt = false;
};

// Whether a library error text means a wrong key.
bool ist_falscher_schluessel(std::string_view text);

std::expected<kdbx::Database, EntschluesselFehler> tresor_entschluesseln(kdbx::ByteView bytes,
                                                                         const TresorSchluessel& schluessel);
std::expected<kdbx::Database, ApiFehler> tresor_oeffnen_blockierend(kdbx::ByteView bytes,
                                                                   const TresorSchluessel& schluessel);
// KDBX 4.1 with the database's own settings and fresh seeds.
std::expected<kdbx::Bytes, ApiFehler> tresor_serialisieren(const kdbx::Database& db,
                                                           const TresorSchluessel& schluessel);

// <data folder>/tresor/Korvane-Tresor.kdbx, the folder created (or set) to
// mode 0700. Every vault file written here is 0600.
std::expected<fs::path, ApiFehler> lokale_tresor_datei(const fs::path& datenordner);
// "ungespeichert.kdbx" beside the local copy.
fs::path ungespeichert_datei(const fs::path& lokale_kopie);

// Replaces a file through a flushed temporary sibling and a rename.
std::expected<void, std::string> datei_atomar_ersetzen(const fs::path& pfad, kdbx::ByteView bytes);

// A chosen local vault file P.kdbx: copies the old file to P.kdbx.bak (for
// the owner only), then writes the new bytes to a temporary sibling and
// renames it over P.kdbx. A P that is a symbolic link is followed: its target
// is replaced and the link stays.
std::expected<void, ApiFehler> lokale_datei_ersetzen(const fs::path& pfad, kdbx::ByteView bytes);

// What the server copy needs of the service client; the service session
// implements it.
struct DienstEintrag {
  std::string name;
  bool ordner = false;
  std::uint64_t size = 0;
  std::optional<std::string> last_modified;
};

class TresorDienst {
 public:
  virtual ~TresorDienst() = default;
  // A missing folder is ApiFehler::Art::NotFound.
  virtual std::expected<std::vector<DienstEintrag>, ApiFehler> auflisten(std::string_view ordner) = 0;
  // The body of a 2xx answer; other statuses are ApiFehler::http, read errors ApiFehler::network.
  virtual std::expected<kdbx::Bytes, ApiFehler> laden(std::string_view ordner, std::string_view name) = 0;
  // Creates missing folders.
  virtual std::expected<void, ApiFehler> hochladen(std::string_view ordner, std::string_view name,
                                                   kdbx::ByteView bytes) = 0;
  // The same with a body read from its source as it is sent; by default
  // read whole into memory first.
  virtual std::expected<void, ApiFehler> hochladen_strom(std::string_view ordner, std::string_view name,
                                                         http::KoerperQuelle koerper);
  virtual std::expected<void, ApiFehler> verschieben(std::string_view ordner, std::string_view von,
                                                     std::string_view nach) = 0;
  virtual std::expected<void, ApiFehler> loeschen(std::string_view ordner, std::string_view name) = 0;
};

inline constexpr std::string_view kServerOrdner = "/Persoenlich/Passwörter";
inline constexpr std::string_view kTresorName = "Korvane-Tresor.kdbx";
inline constexpr std::string_view kTresorNeuName = "Korvane-Tresor.kdbx.neu";
// The previous vault while the new one is moved in.
inline constexpr std::string_view kTresorAltName = "Korvane-Tresor.kdbx.alt";

// The vault file's listing; when only the previous vault under its side name
// is there (a replacement that broke off and could not be undone), that one.
std::expected<std::optional<ServerDateiInfo>, ApiFehler> server_tresor_info(TresorDienst& dienst);
// The vault's bytes, with the same fall-back to the side name.
std::expected<kdbx::Bytes, ApiFehler> server_tresor_laden(TresorDienst& dienst);
// One file replaced on the server so that the folder always holds a complete
// one: uploads the body streamed under "<name>.neu", checks the listed size,
// moves the old file to "<name>.alt", moves the new one in and deletes the
// old one. Every failure before the new file is in place leaves (or puts
// back) the old file and says so; once the new file is in place nothing fails
// (a refused delete of the old one is left to the next replacement). With
// `schon_da` a file already under the name is not replaced: the upload is
// removed and that error returned (also when the name is taken between the
// check and the move).
struct ServerErsetzen {
  std::string_view ordner;
  std::string_view name;
  // The file's noun in the texts, masculine in German ("der Tresor").
  std::string_view ding_de = "Tresor";
  std::string_view ding_en = "vault";
  std::optional<ApiFehler> schon_da;
};
std::expected<void, ApiFehler> server_datei_ersetzen(TresorDienst& dienst, const ServerErsetzen& z,
                                                     http::KoerperQuelle koerper);
// Finishes or undoes a replacement of the name that broke off, by the
// folder's listing: a checked upload waiting beside the old file moved aside
// goes in, an old file moved aside without one comes back, and leftovers
// beside a file in place are deleted. True when it changed the folder.
std::expected<bool, ApiFehler> server_ersetzen_vollenden(TresorDienst& dienst, std::string_view ordner,
                                                         std::string_view name,
                                                         const std::vector<DienstEintrag>& liste);
// The vault's replace: the vault file in the vault folder, from memory.
std::expected<void, ApiFehler> server_tresor_hochladen(TresorDienst& dienst, kdbx::ByteView bytes);

}  // namespace kv::tresor
