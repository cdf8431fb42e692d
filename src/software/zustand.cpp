/*
 * Builds the software state at program start and turns its parts into the JSON that goes to the
 * windows. software_zustand_bauen starts from the defaults in Einstellungen and replaces those the
 * environment overrides. The JSON functions change nothing, and ereignis_senden passes a finished
 * payload to the application.
 */
#include "util/ergebnis.hpp"
#include "software/zustand.hpp"

#include <cstdlib>

#include "api/dienst_basis.hpp"
#include "software/ordner.hpp"
#include "util/test_umgebung.hpp"

namespace kv::software {

namespace {

std::optional<std::chrono::milliseconds> ms_einstellung(const char* name) {
  auto t = test_einstellung(name);
  if (!t) return std::nullopt;
  char* ende = nullptr;
  const long long v = std::strtoll(t->c_str(), &ende, 10);
  // The number has to reach the end of the text: "250" is taken, while "250ms" and "-1" are
  // ignored like a missing setting.
  if (!ende || *ende || v < 0) return std::nullopt;
  return std::chrono::milliseconds(v);
}

std::string umgebung(const char* name, std::string vorgabe) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return v && *v ? std::string(v) : vorgabe;
}

nlohmann::ordered_json text_oder_null(const std::optional<std::string>& t) {
  return t ? nlohmann::ordered_json(*t) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::shared_ptr<SoftwareZustand> software_zustand_bauen(framework::App* app, std::shared_ptr<lader::Lader> auftraege,
                                                        System system) {
  auto z = std::make_shared<SoftwareZustand>();
  z->app = app;
  z->auftraege = std::move(auftraege);
  z->system = system;
  z->katalog_adresse = dienst_basis() + "/client/software-katalog.json";
  z->standardordner = software_standardordner();
  auto& e = z->einstellungen;
  // The present value is passed as the fallback, so the default stays when the variable gives
  // nothing.
  e.flathub = umgebung("KORVANE_FLATHUB_REPO", e.flathub);
  e.starter = umgebung("KORVANE_INSTALLER_STARTER", e.starter);
  if (auto v = ms_einstellung("KORVANE_SOFTWARE_NACHMELDEN_MS")) e.nachmelden = *v;
  if (auto v = ms_einstellung("KORVANE_SOFTWARE_INSTALLER_MS")) e.installer_grenze = *v;
  if (auto v = ms_einstellung("KORVANE_SOFTWARE_FLATPAK_MS")) e.flatpak_grenze = *v;
  return z;
}

// ordered_json keeps the order of insertion, so these assignments fix the order of the keys.
// Missing texts are written as null and their keys stay.
nlohmann::ordered_json status_json(const SoftwareStatus& s) {
  nlohmann::ordered_json j;
  j["id"] = s.id;
  j["version"] = text_oder_null(s.version);
  j["anzeigeName"] = s.anzeigeName;
  j["schluessel"] = s.schluessel;
  j["hkcu"] = s.hkcu;
  j["msi"] = s.msi;
  j["uninstall"] = text_oder_null(s.uninstall);
  j["quietUninstall"] = text_oder_null(s.quietUninstall);
  j["update"] = text_oder_null(s.update);
  return j;
}

nlohmann::ordered_json aktion_json(const SoftwareAktion& a) {
  nlohmann::ordered_json j;
  j["id"] = a.id;
  j["art"] = a.art;
  j["zustand"] = a.zustand;
  j["meldung"] = text_oder_null(a.meldung);
  return j;
}

nlohmann::ordered_json warteschlange_json(const SoftwareWarteschlange& w) {
  nlohmann::ordered_json j;
  j["ids"] = w.ids;
  j["aktuell"] = text_oder_null(w.aktuell);
  j["fertig"] = w.fertig;
  // Created as an array up front; otherwise a queue without errors would show null instead of [].
  j["fehler"] = nlohmann::ordered_json::array();
  for (const auto& f : w.fehler) j["fehler"].push_back({{"id", f.id}, {"meldung", f.meldung}});
  j["laeuft"] = w.laeuft;
  j["abbruch"] = w.abbruch;
  return j;
}

void ereignis_senden(const SoftwareZustand& z, std::string_view name, const nlohmann::ordered_json& nutzlast) {
  // Without an application the call does nothing, so callers needn't check for one.
  if (z.app) z.app->emit(name, nutzlast);
}

}  // namespace kv::software
