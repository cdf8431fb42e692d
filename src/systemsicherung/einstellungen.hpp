#pragma once
// The cloud backup's two records in the store file: its settings under
// "systemsicherung" and its history under "systemsicherung-verlauf", with
// their strict readers (a member of the wrong type spoils the whole record),
// their writers (members in a fixed order) and the store access.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "framework/app.hpp"
#include "systemsicherung/fortschritt.hpp"
#include "util/json_strikt.hpp"

namespace kv::systemsicherung {

inline constexpr const char* KONFIG_SCHLUESSEL = "systemsicherung";
inline constexpr const char* VERLAUF_SCHLUESSEL = "systemsicherung-verlauf";

struct Konfig {
  bool aktiv = false;
  std::string haeufigkeit = "woechentlich";
  std::uint32_t wochentag = 7;
  std::uint32_t monatstag = 1;
  std::string uhrzeit = "02:00";
  bool nurNetzteil = true;
  std::uint32_t behaltenTaeglich = 7;
  std::uint32_t behaltenWoechentlich = 4;
  std::uint32_t behaltenMonatlich = 6;
  std::string geraet;

  bool operator==(const Konfig&) const = default;
};

struct Verlauf {
  std::optional<std::int64_t> letzteOk;
  std::optional<std::int64_t> letzterVersuch;
  std::optional<std::string> letzterFehler;
  std::optional<std::uint64_t> letzteNeu;

  bool operator==(const Verlauf&) const = default;
};

// An object whose missing members take their defaults; anything else, or a
// member of the wrong type, is an error describing the mismatch.
std::expected<Konfig, std::string> konfig_aus_json(const nlohmann::json& v);
std::expected<Verlauf, std::string> verlauf_aus_json(const nlohmann::json& v);

// Every member, in the order of the record above (null where absent).
nlohmann::ordered_json konfig_json(const Konfig& k);
nlohmann::ordered_json verlauf_json(const Verlauf& v);
// null without a progress; else {schritt, prozent, bytesFertig, bytesGesamt},
// prozent null when absent or not finite.
nlohmann::ordered_json fortschritt_json(const std::optional<Fortschritt>& f);

// The stored records; the defaults when the store cannot be opened, the key
// is absent or its value does not read as the record.
Konfig systemsicherung_konfig_laden(framework::App& app);
Verlauf verlauf_laden(framework::App& app);

// Stores the record under its key and saves the store file at once; a
// failing step gives Other with that step's text.
std::expected<void, ApiFehler> systemsicherung_konfig_speichern(framework::App& app, const Konfig& k);
std::expected<void, ApiFehler> verlauf_speichern(framework::App& app, const Verlauf& v);

// The settings the page sends, checked and made into the record to store
// beside the stored one: the frequency is one of the three names, weekday
// 1-7, day of month 1-28 and the time readable whatever the frequency, the
// schedule switched on only once a device is set up; the device stays the
// stored one and the keep counts are brought into 1-60, 0-52 and 0-36.
std::expected<Konfig, ApiFehler> konfig_annehmen(const Konfig& eingabe, const Konfig& gespeichert);

}  // namespace kv::systemsicherung

namespace kv::json {
// A command argument of the settings' form, refused by the framework's
// argument check when it does not read.
template <>
inline std::expected<systemsicherung::Konfig, std::string> lesen<systemsicherung::Konfig>(const Json& v) {
  return systemsicherung::konfig_aus_json(v);
}
}  // namespace kv::json
