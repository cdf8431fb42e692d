/*
 * Decides whether a scheduled backup should start now. lauf_faellig takes the reference from
 * referenz_zeit, asks naechster_lauf for the run that follows it and compares that with the
 * present; stromquelle supplies the power state from small text files.
 */
#include "systemsicherung/pruefung.hpp"

#include "systemsicherung/zeitplan.hpp"
#include "util/datei.hpp"
#include "util/leerraum.hpp"

namespace kv::systemsicherung {

namespace {

// Trimming removes the newline that ends such files; an unreadable file gives an empty string,
// which matches none of the values compared below.
std::string wert(const std::filesystem::path& datei) {
  auto t = datei::lesen(datei);
  return t ? std::string(leerraum::ascii_trimmen(*t)) : std::string();
}

std::optional<std::chrono::sys_seconds> im_kalender(const std::optional<std::int64_t>& t) {
  constexpr std::int64_t ERSTER = -62135596800;  // 0001-01-01T00:00:00Z
  constexpr std::int64_t LETZTER = 253402300799;  // 9999-12-31T23:59:59Z
  if (!t || *t < ERSTER || *t > LETZTER) return std::nullopt;
  return std::chrono::sys_seconds(std::chrono::seconds(*t));
}

}  // namespace

Strom stromquelle(const std::filesystem::path& ordner) {
  bool akku = false, akku_entlaedt = false, netz_an = false, netz_aus = false;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty range, and the result is
  // Netz.
  for (const auto& e : std::filesystem::directory_iterator(ordner, ec)) {
    const std::string typ = wert(e.path() / "type");
    if (typ == "Battery") {
      akku = true;
      akku_entlaedt = akku_entlaedt || wert(e.path() / "status") == "Discharging";
    } else if (typ == "Mains" || typ == "USB") {
      const std::string online = wert(e.path() / "online");
      netz_an = netz_an || online == "1";
      netz_aus = netz_aus || online == "0";
    }
  }
  // An online supply outweighs a discharging battery. Without one, a battery that reports
  // "Charging" beside mains "0" still gives Akku, while a lone battery in state "Unknown" gives
  // Netz.
  return akku && !netz_an && (netz_aus || akku_entlaedt) ? Strom::Akku : Strom::Netz;
}

std::chrono::sys_seconds referenz_zeit(const Verlauf& v, std::chrono::sys_seconds jetzt) {
  if (auto t = im_kalender(v.letzterVersuch)) return *t;
  if (auto t = im_kalender(v.letzteOk)) return *t;
  return jetzt - std::chrono::seconds(3'456'000);
}

bool lauf_faellig(const Konfig& k, const Verlauf& v, bool aktion_laeuft, std::chrono::sys_seconds jetzt,
                  _icaltimezone* zone, const std::function<Strom()>& strom) {
  if (aktion_laeuft || !k.aktiv || k.geraet.empty()) return false;
  const auto naechster = naechster_lauf(k, referenz_zeit(v, jetzt), zone);
  // A run due exactly now counts as due.
  if (!naechster || *naechster > jetzt) return false;
  return !k.nurNetzteil || strom() != Strom::Akku;
}

}  // namespace kv::systemsicherung
