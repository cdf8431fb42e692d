#include "downloads/sitzungs_dateidienst.hpp"

#include "util/ergebnis.hpp"
#include "util/json_strikt.hpp"

namespace kv::downloads {

namespace {

constexpr std::uint64_t ORDNER = 0x80000000;
constexpr std::uint64_t VERWEIS = 0x08000000;

Antwortkopf umsetzen(const http::Kopf& k) {
  Antwortkopf a;
  a.status = static_cast<std::uint16_t>(k.status);
  a.felder = k.kopf;
  a.laenge = k.laenge();
  return a;
}

}  // namespace

std::expected<std::vector<Verzeichniseintrag>, std::string> verzeichnis_lesen(std::string_view text) {
  KV_TRY_ASSIGN(auto wert, json::parsen_strikt(text));
  if (!wert.is_array()) return std::unexpected(json::falscher_typ(wert, "a sequence"));
  std::vector<Verzeichniseintrag> zeilen;
  for (const auto& e : wert) {
    KV_TRY_ASSIGN(auto d, json::Datensatz::oeffnen(e, {"name", "size", "mode", "last_modified"}, true));
    if (!d.feld("name")) return std::unexpected(std::string("missing field `name`"));
    Verzeichniseintrag z;
    KV_TRY_ASSIGN(z.name, json::lesen<std::string>(*d.feld("name")));
    KV_TRY_ASSIGN(z.size, d.lesen_oder<std::uint64_t>("size", 0));
    KV_TRY_ASSIGN(auto mode, d.lesen_oder<std::uint64_t>("mode", 0));
    if (const auto* lm = d.feld("last_modified")) {
      KV_TRY(json::optional_lesen<std::string>(*lm));
    }
    z.isDir = (mode & ORDNER) != 0;
    if ((mode & VERWEIS) && !z.isDir) continue;
    if (z.isDir) z.size = 0;
    zeilen.push_back(std::move(z));
  }
  return zeilen;
}

std::expected<std::vector<Verzeichniseintrag>, ApiFehler> SitzungsDateidienst::verzeichnis_listen(const std::string& pfad,
                                                                                                 std::stop_token stop) {
  std::uint16_t status = 0;
  std::string koerper;
  http::Strom strom{[&](const http::Kopf& k) {
                      status = static_cast<std::uint16_t>(k.status);
                      return status >= 200 && status < 300;
                    },
                    [&](std::span<const char> s) {
                      koerper.append(s.data(), s.size());
                      return true;
                    }};
  auto r = api::api_get_pfad(*sitzung_, "dirs", pfad, std::nullopt, strom, stop);
  if (!r) return std::unexpected(r.error());
  if (status < 200 || status >= 300) return std::unexpected(ApiFehler::http(status));
  auto zeilen = verzeichnis_lesen(koerper);
  if (!zeilen) return std::unexpected(ApiFehler::network(zeilen.error()));
  return std::move(*zeilen);
}

std::expected<void, ApiFehler> SitzungsDateidienst::datei_holen(const std::string& pfad,
                                                                const std::optional<std::string>& range,
                                                                const KopfFn& kopf, const DatenFn& daten,
                                                                std::stop_token stop) {
  std::optional<ApiFehler> fehler;
  http::Strom strom{[&](const http::Kopf& k) { return kopf(umsetzen(k)) == Koerper::Lesen; },
                    [&](std::span<const char> s) {
                      auto r = daten(s);
                      if (!r) fehler = std::move(r).error();
                      return r.has_value();
                    }};
  auto r = api::api_get_pfad(*sitzung_, "files", pfad, range, strom, stop);
  if (fehler) return std::unexpected(std::move(*fehler));
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace kv::downloads
