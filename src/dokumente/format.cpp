/*
 * Holds the rules for what the editors accept: the ending of the name, the shape of the path and
 * the size. The functions work on their arguments alone and ask no service.
 */
#include "dokumente/format.hpp"

#include <array>
#include <cstdio>

namespace kv::dokumente {

namespace {

// Entries must be lower case, as names are lowered before comparing. The count must match the
// list: spare entries would be empty strings, and a name without an ending would then pass.
constexpr std::array<std::string_view, 16> FORMATE{"pdf", "xls", "ods", "csv", "xlsx", "txt", "odt", "rtf",
                                                    "doc", "docx", "jpg", "png", "gif", "bmp", "jpeg", "webp"};
}  // namespace

std::string dateiendung_klein(std::string_view name) {
  auto punkt = name.rfind('.');
  if (punkt == std::string_view::npos) return {};
  std::string e(name.substr(punkt + 1));
  for (char& c : e)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return e;
}

bool dokument_art(std::string_view name) {
  auto e = dateiendung_klein(name);
  for (auto f : FORMATE)
    if (e == f) return true;
  return false;
}

std::expected<std::pair<std::string, std::string>, ApiFehler> dokument_pfad_pruefen(std::string_view pfad) {
  auto i = pfad.rfind('/');
  // "/Persoenlich/a.pdf" splits into "/Persoenlich" and "a.pdf"; a file directly under the root is
  // refused because its folder part would be empty.
  if (i == std::string_view::npos || i == 0 || i + 1 == pfad.size())
    return std::unexpected(ApiFehler::other("Ungültiger Pfad."));
  return std::make_pair(std::string(pfad.substr(0, i)), std::string(pfad.substr(i + 1)));
}

std::string mib_gerundet(std::uint64_t n) {
  char mb[32];
  std::snprintf(mb, sizeof mb, "%.0f", static_cast<double>(n) / 1048576.0);
  return mb;
}

std::expected<void, ApiFehler> dokument_zu_gross(std::uint64_t n) {
  // The exact byte count decides, and the limit itself still passes; the rounded number is for the
  // message only.
  if (n <= EDITOR_GRENZE) return {};
  const std::string mb = mib_gerundet(n);
  return std::unexpected(ApiFehler::other(
      "Das Dokument ist zu gross für den Editor (" + mb + " MB, höchstens 100 MB) – bitte herunterladen.",
      "The document is too large for the editor (" + mb + " MB, at most 100 MB) – please download it."));
}

}  // namespace kv::dokumente
