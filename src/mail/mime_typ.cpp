/*
 * Picks a media type for a file name by looking its lower-cased extension up in a fixed table.
 */
#include "mail/mime_typ.hpp"
#include "util/ascii.hpp"

#include <array>
#include <utility>

namespace kv::mail {

std::string mime_typ_nach_endung(std::string_view name) {
  // Keys have to be lower case, as the name is lower-cased before the search. The count has to
  // equal the number of rows: a larger one adds empty pairs, and "x." would then match an empty
  // key and get an empty type.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 27> TABELLE{{
      {"md", "text/plain"},
      {"txt", "text/plain"},
      {"log", "text/plain"},
      {"csv", "text/csv"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"ics", "text/calendar"},
      {"xml", "application/xml"},
      {"json", "application/json"},
      {"pdf", "application/pdf"},
      {"zip", "application/zip"},
      {"7z", "application/x-7z-compressed"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"odt", "application/vnd.oasis.opendocument.text"},
      {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"heic", "image/heic"},
      {"mp3", "audio/mpeg"},
      {"mp4", "video/mp4"},
  }};
  const auto punkt = name.rfind('.');
  // "Foto.JPG" gives "jpg", and "a.tar.gz" only "gz", which has no row; a bare "pdf" counts as an
  // extension.
  const std::string endung = ascii::klein(punkt == std::string_view::npos ? name : name.substr(punkt + 1));
  for (const auto& [e, typ] : TABELLE)
    if (e == endung) return std::string(typ);
  return "application/octet-stream";
}

}  // namespace kv::mail
