#pragma once
// Every change of the service's file tree: folders with their parents,
// rename and move (a case-only rename goes through a temporary name), delete,
// the plain delete request, upload, and the judgement of write replies.
#include <cstdint>
#include <expected>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "api/fehler.hpp"
#include "api/sitzung.hpp"
#include "http/http.hpp"

namespace kv::api {

// The status of a write reply: 2xx success, 403 Forbidden, 404 NotFound with
// the path, 409 the name-taken text, anything else Http.
std::expected<void, ApiFehler> name_belegt_fehler(std::uint16_t status, std::string_view pfad);

// True when two paths differ only in the case of ASCII letters.
bool nur_gross_klein(std::string_view alt, std::string_view neu);
// "<target>.kvtmp-<sub-second nanoseconds>".
std::string zwischenname(std::string_view ziel);

// One request by the recipe with query keys and no body.
std::expected<http::Antwort, ApiFehler> pfad_anfrage(ApiSitzung& s, std::string methode, std::string_view endpunkt,
                                                     std::vector<std::pair<std::string, std::string>> query);

// Refuses taking an entry out of the system backups' folder
// "/Persoenlich/Systemsicherung" (moves inside it stay allowed).
std::expected<void, ApiFehler> bleibt_in_systemsicherung(std::string_view pfad, std::string_view ziel);
// Rename or move inside the personal area (both paths guarded); nothing leaves
// the system backups' folder "/Persoenlich/Systemsicherung".
std::expected<void, ApiFehler> eintrag_verschieben(ApiSitzung& s, std::string_view pfad, std::string_view ziel,
                                                   bool ist_ordner);
// The rename request without a guard; endpoint "dirs" or "files".
std::expected<void, ApiFehler> eintrag_patch(ApiSitzung& s, std::string_view endpunkt, std::string_view pfad,
                                             std::string_view ziel);
// Deletes one file or one empty folder of the personal area.
std::expected<void, ApiFehler> eintrag_loeschen(ApiSitzung& s, std::string_view pfad, bool ist_ordner);
// DELETE without a guard; the reply for the caller to judge.
std::expected<http::Antwort, ApiFehler> api_delete_pfad(ApiSitzung& s, std::string_view endpunkt,
                                                        std::string_view pfad);
// A personal-area folder with its parents; an existing folder is success.
std::expected<void, ApiFehler> ordner_anlegen(ApiSitzung& s, std::string_view pfad);

// Where an upload goes: the free area with a batch folder, or a folder of the
// personal area.
struct UploadFrei {
  std::string stapel;
};
struct UploadPersoenlich {
  std::string ordner;
};
using UploadZiel = std::variant<UploadFrei, UploadPersoenlich>;

// Uploads a body streamed from its source: exactly its length goes out; a
// source that ends early fails with Io "Die Datei wurde während des Hochladens
// kürzer.", one that cannot read with Io and its text. The stop token ends the
// request at once (network error "request canceled").
std::expected<void, ApiFehler> datei_hochladen(ApiSitzung& s, const UploadZiel& ziel, std::string_view name,
                                               http::KoerperQuelle koerper, std::stop_token stop = {});
// Uploads bytes held in memory, read from where they lie.
std::expected<void, ApiFehler> datei_hochladen(ApiSitzung& s, const UploadZiel& ziel, std::string_view name,
                                               std::span<const char> inhalt);

}  // namespace kv::api
