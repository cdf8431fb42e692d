#include "jd_raetsel/details.hpp"

#include <algorithm>

#include "jd_raetsel/adresse.hpp"
#include "util/ergebnis.hpp"
#include "util/json_strikt.hpp"

namespace kv::jd_raetsel {

namespace {

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool zeichen_aus(std::string_view s, std::size_t min, std::size_t max, std::string_view weitere) {
  return s.size() >= min && s.size() <= max &&
         std::all_of(s.begin(), s.end(), [&](char c) { return ascii_alnum(c) || weitere.find(c) != std::string_view::npos; });
}

}  // namespace

std::expected<Details, std::string> details_lesen(std::string_view text) {
  KV_TRY_ASSIGN(auto wert, json::parsen_strikt(text));
  KV_TRY_ASSIGN(auto satz, json::Datensatz::oeffnen(wert, {"art", "siteKey", "seite", "enterprise", "v3Aktion"}));
  const json::Json* art = satz.feld("art");
  if (!art) return std::unexpected(std::string("missing field `art`"));
  Details d;
  KV_TRY_ASSIGN(d.art, json::lesen<std::string>(*art));
  KV_TRY_ASSIGN(d.siteKey, satz.lesen_oder<std::string>("siteKey", ""));
  KV_TRY_ASSIGN(d.seite, satz.lesen_oder<std::string>("seite", ""));
  KV_TRY_ASSIGN(d.enterprise, satz.lesen_oder<bool>("enterprise", false));
  if (const json::Json* aktion = satz.feld("v3Aktion")) {
    KV_TRY_ASSIGN(d.v3Aktion, json::optional_lesen<std::string>(*aktion));
  }
  return d;
}

std::optional<url::Url> details_pruefen(const Details& d) {
  if (d.art != "recaptcha" && d.art != "hcaptcha") return std::nullopt;
  if (!zeichen_aus(d.siteKey, 10, 100, "-_")) return std::nullopt;
  if (d.v3Aktion && !zeichen_aus(*d.v3Aktion, 1, 60, "/_")) return std::nullopt;
  auto seite = url::parsen(d.seite);
  if (!seite) return std::nullopt;
  return raetsel_adresse(std::move(*seite));
}

}  // namespace kv::jd_raetsel
