/*
 * Turns the settings and history records into JSON and back and moves them through the app's
 * store. Loading runs from the stored value through the strict readers, and a failure anywhere on
 * that path ends as a default record, not as an error. Saving runs through the ordered writers and
 * does report failures. Settings sent by the page take their own path through konfig_annehmen; the
 * loaders make none of its range checks, so a loaded record can still hold values out of range.
 */
#include "systemsicherung/einstellungen.hpp"
#include "util/ergebnis.hpp"

#include <algorithm>
#include <cmath>

#include "systemsicherung/zeitplan.hpp"
#include "util/json_strikt.hpp"

namespace kv::systemsicherung {

namespace {

// Reads one member into ziel; a missing member leaves the default in place.
template <class T>
std::expected<void, std::string> feld_lesen(const json::Datensatz& d, std::string_view name, T& ziel) {
  // The current value of ziel is handed in as the fallback, so the defaults live only in the
  // record's member initialisers.
  auto r = d.lesen_oder<T>(name, ziel);
  if (!r) return std::unexpected(std::string(name) + ": " + r.error());
  ziel = std::move(*r);
  return {};
}

// The same for a member that may be null.
template <class T>
std::expected<void, std::string> optional_lesen(const json::Datensatz& d, std::string_view name,
                                                std::optional<T>& ziel) {
  // An absent member returns early and leaves ziel as it was; an explicit null goes through the
  // reader and counts as no value, not as a wrong type.
  const auto* v = d.feld(name);
  if (!v) return {};
  auto r = json::optional_lesen<T>(*v);
  if (!r) return std::unexpected(std::string(name) + ": " + r.error());
  ziel = std::move(*r);
  return {};
}

template <class T>
nlohmann::ordered_json oder_null(const std::optional<T>& w) {
  return w ? nlohmann::ordered_json(*w) : nlohmann::ordered_json(nullptr);
}

std::optional<nlohmann::json> gespeichert(framework::App& app, const char* schluessel) {
  auto store = app.store();
  if (!store) return std::nullopt;
  return (*store)->get(schluessel);
}

std::expected<void, ApiFehler> speichern(framework::App& app, const char* schluessel, nlohmann::ordered_json wert) {
  auto store = app.store();
  if (!store) return std::unexpected(ApiFehler::other(store.error()));
  // Setting and saving are one call, so success means the file was written too, and the ordered
  // form keeps the writers' member order in it.
  if (auto r = (*store)->setzen_und_speichern_geordnet(schluessel, std::move(wert)); !r)
    return std::unexpected(ApiFehler::other(r.error()));
  return {};
}

}  // namespace

std::expected<Konfig, std::string> konfig_aus_json(const nlohmann::json& v) {
  // Members outside this list do not spoil the record: a stored "zusatz" is passed over.
  KV_TRY_ASSIGN(auto d, json::Datensatz::oeffnen(v, {"aktiv", "haeufigkeit", "wochentag", "monatstag", "uhrzeit",
                                                    "nurNetzteil", "behaltenTaeglich", "behaltenWoechentlich",
                                                    "behaltenMonatlich", "geraet"}));
  // Starts from the defaults and returns at the first mismatch, so a half-read record never gets
  // out. Only types are checked: a monatstag of 0 or an unknown haeufigkeit still loads.
  Konfig k;
  KV_TRY(feld_lesen(d, "aktiv", k.aktiv));
  KV_TRY(feld_lesen(d, "haeufigkeit", k.haeufigkeit));
  KV_TRY(feld_lesen(d, "wochentag", k.wochentag));
  KV_TRY(feld_lesen(d, "monatstag", k.monatstag));
  KV_TRY(feld_lesen(d, "uhrzeit", k.uhrzeit));
  KV_TRY(feld_lesen(d, "nurNetzteil", k.nurNetzteil));
  KV_TRY(feld_lesen(d, "behaltenTaeglich", k.behaltenTaeglich));
  KV_TRY(feld_lesen(d, "behaltenWoechentlich", k.behaltenWoechentlich));
  KV_TRY(feld_lesen(d, "behaltenMonatlich", k.behaltenMonatlich));
  KV_TRY(feld_lesen(d, "geraet", k.geraet));
  return k;
}

std::expected<Verlauf, std::string> verlauf_aus_json(const nlohmann::json& v) {
  KV_TRY_ASSIGN(auto d, json::Datensatz::oeffnen(v, {"letzteOk", "letzterVersuch", "letzterFehler", "letzteNeu"}));
  Verlauf h;
  KV_TRY(optional_lesen(d, "letzteOk", h.letzteOk));
  KV_TRY(optional_lesen(d, "letzterVersuch", h.letzterVersuch));
  KV_TRY(optional_lesen(d, "letzterFehler", h.letzterFehler));
  KV_TRY(optional_lesen(d, "letzteNeu", h.letzteNeu));
  return h;
}

nlohmann::ordered_json konfig_json(const Konfig& k) {
  // ordered_json keeps insertion order, so the order of these assignments is the order in the
  // file.
  nlohmann::ordered_json j;
  j["aktiv"] = k.aktiv;
  j["haeufigkeit"] = k.haeufigkeit;
  j["wochentag"] = k.wochentag;
  j["monatstag"] = k.monatstag;
  j["uhrzeit"] = k.uhrzeit;
  j["nurNetzteil"] = k.nurNetzteil;
  j["behaltenTaeglich"] = k.behaltenTaeglich;
  j["behaltenWoechentlich"] = k.behaltenWoechentlich;
  j["behaltenMonatlich"] = k.behaltenMonatlich;
  j["geraet"] = k.geraet;
  return j;
}

nlohmann::ordered_json verlauf_json(const Verlauf& v) {
  nlohmann::ordered_json j;
  j["letzteOk"] = oder_null(v.letzteOk);
  j["letzterVersuch"] = oder_null(v.letzterVersuch);
  j["letzterFehler"] = oder_null(v.letzterFehler);
  j["letzteNeu"] = oder_null(v.letzteNeu);
  return j;
}

nlohmann::ordered_json fortschritt_json(const std::optional<Fortschritt>& f) {
  if (!f) return nullptr;
  nlohmann::ordered_json j;
  j["schritt"] = f->schritt;
  // Presence is tested before the value is read. NaN and infinity have no JSON number form, so
  // they become null like an absent share.
  j["prozent"] = f->prozent && std::isfinite(*f->prozent) ? nlohmann::ordered_json(*f->prozent) : nullptr;
  j["bytesFertig"] = oder_null(f->bytes_fertig);
  j["bytesGesamt"] = oder_null(f->bytes_gesamt);
  return j;
}

Konfig systemsicherung_konfig_laden(framework::App& app) {
  auto w = gespeichert(app, KONFIG_SCHLUESSEL);
  if (!w) return {};
  // One bad member costs the whole record: {"aktiv":true,"geraet":"pc","wochentag":-1} loads with
  // aktiv false and no device, so a damaged record leaves the schedule off.
  return konfig_aus_json(*w).value_or(Konfig{});
}

Verlauf verlauf_laden(framework::App& app) {
  auto w = gespeichert(app, VERLAUF_SCHLUESSEL);
  if (!w) return {};
  return verlauf_aus_json(*w).value_or(Verlauf{});
}

std::expected<void, ApiFehler> systemsicherung_konfig_speichern(framework::App& app, const Konfig& k) {
  return speichern(app, KONFIG_SCHLUESSEL, konfig_json(k));
}

std::expected<void, ApiFehler> verlauf_speichern(framework::App& app, const Verlauf& v) {
  return speichern(app, VERLAUF_SCHLUESSEL, verlauf_json(v));
}

std::expected<Konfig, ApiFehler> konfig_annehmen(const Konfig& eingabe, const Konfig& gespeichert) {
  const auto& h = eingabe.haeufigkeit;
  if (h != "taeglich" && h != "woechentlich" && h != "monatlich")
    return std::unexpected(ApiFehler::other("Ungültige Häufigkeit.", "Invalid frequency."));
  // Both day fields are checked even when the frequency ignores them, so "monatlich" with
  // wochentag 0 is refused. The limit of 28 gives a day that exists in each month. The parsed time
  // is dropped and the text kept as typed, such as " 7:5".
  if (eingabe.wochentag < 1 || eingabe.wochentag > 7 || eingabe.monatstag < 1 || eingabe.monatstag > 28 ||
      !uhrzeit_lesen(eingabe.uhrzeit))
    return std::unexpected(ApiFehler::other("Ungültiger Zeitpunkt.", "Invalid time."));
  // Looks at the stored device, not the one in eingabe, so a name sent along by the page cannot
  // stand in for the set-up.
  if (eingabe.aktiv && gespeichert.geraet.empty())
    return std::unexpected(
        ApiFehler::other("Bitte die Cloud-Sicherung zuerst einrichten.", "Please set up the cloud backup first."));
  Konfig k = eingabe;
  k.geraet = gespeichert.geraet;
  // Counts out of range are corrected silently, not refused. Daily has a lower limit of 1, so 0
  // becomes 1 and 100 becomes 60; the other two may be 0 and are only capped, 53 to 52 and 40 to
  // 36.
  k.behaltenTaeglich = std::clamp<std::uint32_t>(k.behaltenTaeglich, 1, 60);
  k.behaltenWoechentlich = std::min<std::uint32_t>(k.behaltenWoechentlich, 52);
  k.behaltenMonatlich = std::min<std::uint32_t>(k.behaltenMonatlich, 36);
  return k;
}

}  // namespace kv::systemsicherung
