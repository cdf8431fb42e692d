/*
 * Reads and saves the user's notes as one file and holds the same size limit in both directions.
 * Reading lists the folder first, so a missing folder or file gives empty text instead of an
 * error, and then streams the content. Saving checks the size before it creates the folder and
 * uploads. The two commands only wrap these calls.
 */
#include "api/notizen.hpp"

#include "api/dateien.hpp"
#include "api/schreiben.hpp"
#include "app/app_state.hpp"
#include "util/utf8.hpp"

namespace kv::api {

namespace {

ApiFehler zu_gross() {
  return ApiFehler::other("Die Notizen sind zu gross (max. 1 MB).", "The notes are too large (max. 1 MB).");
}

}  // namespace

std::expected<std::string, ApiFehler> notizen_lesen(ApiSitzung& s) {
  auto zeilen = verzeichnis_listen(s, NOTIZ_ORDNER);
  if (!zeilen) {
    if (zeilen.error().art == ApiFehler::Art::NotFound) return std::string();
    return std::unexpected(zeilen.error());
  }
  bool da = false;
  // A folder that happens to bear the file's name does not count.
  for (const auto& z : *zeilen) da = da || (!z.isDir && z.name == NOTIZ_NAME);
  if (!da) return std::string();
  std::string koerper;
  std::optional<ApiFehler> fehler;
  http::Strom strom{[&](const http::Kopf& k) {
                      if (k.status >= 200 && k.status < 300) return true;
                      fehler = ApiFehler::http(static_cast<std::uint16_t>(k.status));
                      return false;
                    },
                    [&](std::span<const char> stueck) {
                      // Tested before appending, so the buffer never exceeds the limit: with
                      // 1,048,000 bytes held, a piece of 1,000 is refused, one of 576 still fits.
                      if (koerper.size() + stueck.size() > NOTIZ_GRENZE) return fehler = zu_gross(), false;
                      koerper.append(stueck.data(), stueck.size());
                      return true;
                    }};
  auto r = datei_anfrage(s, std::string(NOTIZ_ORDNER) + "/" + std::string(NOTIZ_NAME), 0, strom);
  if (!r) return std::unexpected(r.error());
  // The callbacks can only answer true or false, so their reason for stopping travels in fehler
  // and is checked separately from r.
  if (fehler) return std::unexpected(*fehler);
  return utf8::ersetzen(koerper);
}

std::expected<void, ApiFehler> notizen_speichern(ApiSitzung& s, std::string_view text) {
  if (text.size() > NOTIZ_GRENZE) return std::unexpected(zu_gross());
  KV_TRY(ordner_anlegen(s, NOTIZ_ORDNER));
  return datei_hochladen(s, UploadPersoenlich{std::string(NOTIZ_ORDNER)}, NOTIZ_NAME, text);
}

app::BefehlErgebnis notiz_lesen(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto text, notizen_lesen(*k.state.sitzung));
  return app::ok(text);
}

app::BefehlErgebnis notiz_speichern(app::Befehlskontext& k) {
  auto& s = *k.state.sitzung;
  KV_TRY_ASSIGN(auto text, k.arg<std::string>("text"));
  KV_TRY(notizen_speichern(s, text));
  return app::ok();
}

}  // namespace kv::api
