#pragma once
// The read side of the service's file tree: folder listings, file requests
// (streamed, optionally from an offset), the personal quota from the profile,
// the bytes used in the personal area, and the two area guards that decide
// which part of the tree an operation may touch.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "api/sitzung.hpp"
#include "http/http.hpp"

namespace kv::api {

inline constexpr std::string_view PERSO_WURZEL = "/Persoenlich";

// One row of a server folder listing; folders have size 0.
struct DirEntry {
  std::string name;
  std::uint64_t size = 0;
  bool isDir = false;
  std::optional<std::string> lastModified;
  bool operator==(const DirEntry&) const = default;
};

// {name, size, isDir, lastModified}, keys in this order.
nlohmann::ordered_json dir_entry_json(const DirEntry& e);
// The order of names the file list shows: ASCII letters without case,
// numbers by value (leading zeros left out), space, "_", "-", "." before
// digits and digits before letters. Only for names of those characters;
// below zero when `a` comes first.
int namen_vergleichen(std::string_view a, std::string_view b);
// Folders first, then the names in that order, when every name allows it;
// otherwise the entries keep their order. The file list then finds a listing
// already in its own order.
void fuer_die_liste_ordnen(std::vector<DirEntry>& zeilen);

// The array of those objects as JSON text, exactly as the array of
// dir_entry_json written out, without building it first.
std::string dir_entries_json_text(const std::vector<DirEntry>& zeilen);

// A listing reply: an array whose elements are objects {name, size, mode,
// last_modified} or arrays of those four in order. Symbolic links are left
// out; the error describes the first element that does not decode.
std::expected<std::vector<DirEntry>, std::string> listing_dekodieren(std::string_view text);
// Its quick path: records of the four fields (each at most once, name
// required) or arrays of the four, texts without escapes, plain unsigned
// numbers; none for any other text, which the full reading then decides.
std::optional<std::vector<DirEntry>> listing_schnell_lesen(std::string_view text);

// The rows of one server folder, in the server's order.
std::expected<std::vector<DirEntry>, ApiFehler> verzeichnis_listen(ApiSitzung& s, std::string_view ordner,
                                                                   std::stop_token stop = {});

// The GET of one file, from an offset (a Range header "bytes=<offset>-" when
// it is above 0). Every status except those the path GET judges (401, 403,
// 404) reaches the callbacks; the caller checks it and reads the body.
std::expected<http::StromErgebnis, ApiFehler> datei_anfrage(ApiSitzung& s, std::string_view pfad,
                                                            std::uint64_t offset, const http::Strom& strom,
                                                            std::stop_token stop = {});

// A server file read whole into memory, for a page that shows it, at most
// `grenze` bytes. An announced length above the limit fails with zu_gross(that
// length) before any body byte is read; a body without one stops at the chunk
// that would pass the limit and fails with zu_gross(grenze + 1). A status
// outside 2xx is the Http error. The buffer is reserved once from the
// announced length.
std::expected<std::vector<std::uint8_t>, ApiFehler> datei_begrenzt_laden(
    ApiSitzung& s, std::string_view pfad, std::uint64_t grenze,
    const std::function<ApiFehler(std::uint64_t)>& zu_gross);

// The words of a profile description, split at Unicode white space.
std::vector<std::string_view> beschreibung_woerter(std::string_view text);
// The quota named by the first "perso_quota=" word; absent when it is not a
// number above 0.
std::optional<std::uint64_t> quota_aus_beschreibung(std::string_view beschreibung);
// True when a word is exactly "moderator=1".
bool moderator_aus_beschreibung(std::string_view beschreibung);

// The profile's description (GET "profile"); non-2xx statuses are Http.
std::expected<std::string, ApiFehler> profil_beschreibung(ApiSitzung& s);
std::expected<std::optional<std::uint64_t>, ApiFehler> profil_quota(ApiSitzung& s);
// The sum of the file sizes below the personal area, one listing per folder.
std::expected<std::uint64_t, ApiFehler> perso_belegung(ApiSitzung& s);

// "/Persoenlich" or a clean path below it.
std::expected<void, ApiFehler> nur_persoenlich(std::string_view pfad);
// A clean path in the archive: below "/", outside "/Persoenlich" and "/Upload".
std::expected<void, ApiFehler> bereich_pfad(std::string_view pfad);

}  // namespace kv::api
