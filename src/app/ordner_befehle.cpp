/*
 * Turns a local path into a percent-encoded file address and has the application open it; the
 * command checks the path on disk first, so it builds an address only for an existing absolute
 * folder.
 */
#include "app/ordner_befehle.hpp"

#include <filesystem>
#include <system_error>

#include "util/hex.hpp"

namespace kv::app {

std::string datei_adresse(std::string_view pfad) {
  std::string out = "file://";
  // Encoding goes byte by byte, so "ä" in UTF-8 becomes %C3%A4.
  for (const unsigned char c : pfad) {
    const bool frei = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (frei)
      out.push_back(static_cast<char>(c));
    else
      hex::prozent_anhaengen(out, c);
  }
  return out;
}

BefehlErgebnis iso_ordner_oeffnen(Befehlskontext& k) {
  namespace fs = std::filesystem;
  KV_TRY_ASSIGN(auto eingabe, k.arg<std::string>("ordner"));
  fs::path ordner(eingabe);
  std::error_code fehler;
  // is_absolute() is tested first because a relative path would be looked up from the working
  // directory.
  if (ordner.is_absolute() && fs::is_regular_file(ordner, fehler)) ordner = ordner.parent_path();
  if (!ordner.is_absolute() || !fs::is_directory(ordner, fehler))
    return std::unexpected(ApiFehler::other("Ordner nicht gefunden.", "Folder not found."));
  auto r = k.app.url_oeffnen(datei_adresse(ordner.lexically_normal().string()));
  if (!r) return std::unexpected(ApiFehler::other(r.error()));
  return ok();
}

}  // namespace kv::app
