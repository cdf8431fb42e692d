#include "api/notizen.hpp"

#include "api/dateien.hpp"
#include "api/schreiben.hpp"
#include "app/app_state.hpp"

namespace kv::api {

namespace {

ApiFehler zu_gross() {
  return ApiFehler::other("Die Notizen sind zu gross (max. 1 MB).", "The notes are too large (max. 1 MB).");
}

// Length of a valid UTF-8 sequence at i, or 0 (maximal subparts of a broken
// one are replaced one by one, as the Unicode standard recommends).
std::size_t gueltige_laenge(std::string_view t, std::size_t i, std::size_t& teil) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
  unsigned char c = b(i);
  teil = 1;
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= t.size()) return 0;
    unsigned char f = b(i + k);
    if (f < (k == 1 ? lo : 0x80) || f > (k == 1 ? hi : 0xBF)) return 0;
    teil = k + 1;
  }
  return n;
}

}  // namespace

std::string utf8_ersetzen(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size();) {
    std::size_t teil = 1;
    std::size_t n = gueltige_laenge(t, i, teil);
    if (n) {
      out.append(t.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += teil;
    }
  }
  return out;
}

std::expected<std::string, ApiFehler> notizen_lesen(ApiSitzung& s) {
  auto zeilen = verzeichnis_listen(s, NOTIZ_ORDNER);
  if (!zeilen) {
    if (zeilen.error().art == ApiFehler::Art::NotFound) return std::string();
    return std::unexpected(zeilen.error());
  }
  bool da = false;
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
                      if (koerper.size() + stueck.size() > NOTIZ_GRENZE) return fehler = zu_gross(), false;
                      koerper.append(stueck.data(), stueck.size());
                      return true;
                    }};
  auto r = datei_anfrage(s, std::string(NOTIZ_ORDNER) + "/" + std::string(NOTIZ_NAME), 0, strom);
  if (!r) return std::unexpected(r.error());
  if (fehler) return std::unexpected(*fehler);
  return utf8_ersetzen(koerper);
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
