#include "iso/lokal.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "platform/ordner.hpp"
#include "util/ascii.hpp"
#include "util/datei.hpp"
#include "util/json_strikt.hpp"

namespace kv::iso {

namespace {
namespace fs = std::filesystem;
}

fs::path iso_standardordner() {
  if (auto d = platform::bekannter_ordner(platform::Bekannt::Downloads)) return *d / "Korvane-ISO";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / "Korvane-ISO";
  return fs::path(".") / "Korvane-ISO";
}

bool iso_name(std::string_view name) { return name.size() > 4 && ascii::gleich_ohne_fall(name.substr(name.size() - 4), ".iso"); }

std::expected<LokaleIso, std::string> lokale_iso_lesen(std::string_view text) {
  auto j = json::parsen_strikt(text);
  if (!j) return std::unexpected(j.error());
  static constexpr std::string_view FELDER[] = {"datei", "pfad", "groesse", "id", "name", "version", "geprueft", "hinweis"};
  auto d = json::Datensatz::oeffnen(*j, {FELDER[0], FELDER[1], FELDER[2], FELDER[3], FELDER[4], FELDER[5], FELDER[6], FELDER[7]});
  if (!d) return std::unexpected(d.error());
  for (auto f : FELDER)
    if (!d->feld(f)) return std::unexpected("missing field `" + std::string(f) + "`");
  LokaleIso l;
  std::string fehler;
  auto text_feld = [&](std::string_view k, std::string& ziel) {
    auto r = d->lesen_oder<std::string>(k, "");
    if (!r) fehler = r.error();
    else ziel = std::move(*r);
  };
  text_feld("datei", l.datei);
  text_feld("pfad", l.pfad);
  text_feld("id", l.id);
  text_feld("name", l.name);
  text_feld("version", l.version);
  text_feld("hinweis", l.hinweis);
  auto groesse = d->lesen_oder<std::uint64_t>("groesse", 0);
  auto geprueft = d->lesen_oder<bool>("geprueft", false);
  if (!groesse) fehler = groesse.error();
  if (!geprueft) fehler = geprueft.error();
  if (!fehler.empty()) return std::unexpected(fehler);
  l.groesse = *groesse;
  l.geprueft = *geprueft;
  return l;
}

std::vector<IsoDatei> lokale_isos(const fs::path& ordner) {
  std::vector<IsoDatei> out;
  std::error_code ec;
  for (fs::directory_iterator it(ordner, ec), ende; !ec && it != ende; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!iso_name(name)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    IsoDatei d{name, it->path(), static_cast<std::uint64_t>(st.st_size), std::nullopt};
    if (auto text = datei::lesen(ordner / (name + ".korvane.json")))
      if (auto meta = lokale_iso_lesen(*text); meta && meta->datei == name) d.meta = std::move(*meta);
    out.push_back(std::move(d));
  }
  std::sort(out.begin(), out.end(), [](const IsoDatei& a, const IsoDatei& b) { return a.datei < b.datei; });
  return out;
}

nlohmann::ordered_json iso_datei_json(const IsoDatei& d) {
  nlohmann::ordered_json j;
  j["id"] = d.meta ? nlohmann::ordered_json(d.meta->id) : nlohmann::ordered_json(nullptr);
  j["datei"] = d.datei;
  j["groesse"] = d.groesse;
  j["geprueft"] = d.meta && d.meta->geprueft;
  j["hinweis"] = d.meta ? nlohmann::ordered_json(d.meta->hinweis) : nlohmann::ordered_json(nullptr);
  return j;
}

}  // namespace kv::iso
