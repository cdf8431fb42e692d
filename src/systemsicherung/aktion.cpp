/*
 * Keeps one process-wide record of the running backup action and of the last outcome, guarded by
 * one mutex. A caller claims the slot with aktion_beginnen and gets a mark. It either hands that
 * mark to aktion_beenden, which records an outcome, or drops it, which only frees the slot. Status
 * readers work on a copy taken under the lock and turn it into JSON.
 */
#include "systemsicherung/aktion.hpp"

#include <chrono>
#include <mutex>

#include "basis/sprache.hpp"

namespace kv::systemsicherung {

namespace {

std::mutex& aktion_sperre() {
  static std::mutex m;
  return m;
}

// Callers must hold aktion_sperre() for as long as they use the returned reference.
AktionsZustand& zustand() {
  static AktionsZustand z;
  return z;
}

struct Bezeichnung {
  std::string_view id, de, en;
};

constexpr Bezeichnung BEZEICHNUNGEN[] = {
    {"liste", "Sicherungspunkte lesen", "reading restore points"},
    {"cloud", "Systemsicherung in die Cloud", "system backup to the cloud"},
    {"zurueck", "Zurückspielen", "restoring"},
    {"erstellen", "Sicherungspunkt erstellen", "creating restore point"},
    {"einrichten", "Einrichten", "setting up"},
    {"cloud-zurueck", "Stand aus der Cloud holen", "fetching backup from the cloud"},
    {"cloud-einrichten", "Cloud-Sicherung einrichten", "setting up cloud backup"},
};

// Fills the first two "{}" from left to right. The second search starts after the inserted value,
// so a "{}" inside that value stays as text: "{} / {}" with "x{}" and "b" gives "x{} / b".
std::string platzhalter_fuellen(std::string_view muster, std::string_view a, std::string_view b) {
  std::string aus(muster);
  std::size_t ab = 0;
  for (auto wert : {a, b}) {
    const auto pos = aus.find("{}", ab);
    if (pos == std::string::npos) break;
    aus.replace(pos, 2, wert);
    ab = pos + wert.size();
  }
  return aus;
}

}  // namespace

AktionsMarke::~AktionsMarke() {
  if (aktiv_) aktion_freigeben();
}

std::uint64_t unix_jetzt() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::uint64_t laufzeit_minuten(std::uint64_t seit, std::uint64_t jetzt) {
  // A clock set back must not wrap the unsigned difference, so it counts as 0.
  const std::uint64_t vergangen = jetzt > seit ? jetzt - seit : 0;
  // Rounding by remainder cannot overflow, as adding 59 first could. 61 seconds give 1 + 1 = 2.
  return vergangen / 60 + (vergangen % 60 != 0 ? 1 : 0);
}

std::string aktion_text(std::string_view id) {
  for (const auto& b : BEZEICHNUNGEN)
    if (b.id == id) return text_nach_sprache(b.de, b.en);
  return text_nach_sprache("Computer-Backup", "computer backup");
}

std::expected<AktionsMarke, ApiFehler> aktion_beginnen(std::string id, std::uint64_t jetzt) {
  std::lock_guard lock(aktion_sperre());
  auto& z = zustand();
  if (!z.aktion) {
    z.aktion = id;
    z.seit = jetzt;
    // The temporary mark is destroyed while the lock is still held. Its move into the result has
    // switched it off by then; otherwise its destructor would lock the same mutex again.
    return AktionsMarke(std::move(id));
  }
  const std::string minuten = std::to_string(laufzeit_minuten(z.seit.value_or(jetzt), jetzt));
  return std::unexpected(ApiFehler::other(platzhalter_fuellen(
      tr("Es läuft bereits ein Auftrag ({}, seit etwa {} min) – bitte warten, bis er fertig ist.",
         "A task is already running ({}, for about {} min) – please wait until it is finished."),
      aktion_text(*z.aktion), minuten)));
}

void aktion_beenden(AktionsMarke marke, const std::expected<void, ApiFehler>& ergebnis, std::uint64_t jetzt) {
  {
    // This lock must end before the mark's destructor takes the mutex again. In between, a reader
    // can see the new outcome while the action still counts as running.
    std::lock_guard lock(aktion_sperre());
    zustand().letztes =
        AktionsErgebnis{marke.id(), ergebnis.has_value(), ergebnis ? std::string() : api_fehler_text(ergebnis.error()),
                        jetzt};
  }
  // The mark goes out of scope here and frees the slot.
}

void aktion_freigeben() {
  std::lock_guard lock(aktion_sperre());
  zustand().aktion.reset();
  zustand().seit.reset();
}

AktionsZustand aktion_lesen() {
  std::lock_guard lock(aktion_sperre());
  return zustand();
}

nlohmann::ordered_json backup_status_json(const AktionsZustand& z) {
  nlohmann::ordered_json j;
  j["aktion"] = z.aktion ? nlohmann::ordered_json(*z.aktion) : nullptr;
  j["seit"] = z.seit ? nlohmann::ordered_json(*z.seit) : nullptr;
  if (z.letztes) {
    nlohmann::ordered_json l;
    l["aktion"] = z.letztes->aktion;
    l["ok"] = z.letztes->ok;
    l["text"] = z.letztes->text;
    l["zeit"] = z.letztes->zeit;
    j["letztes"] = std::move(l);
  } else {
    j["letztes"] = nullptr;
  }
  return j;
}

// The type is checked before get<bool>(), which throws on a value that is not a boolean.
std::expected<void, ApiFehler> konto_recht_pruefen(const nlohmann::ordered_json& antwort) {
  if (antwort.is_object()) {
    auto it = antwort.find("erlaubt");
    if (it != antwort.end() && it->is_boolean() && it->get<bool>()) return {};
  }
  return std::unexpected(ApiFehler::forbidden());
}

}  // namespace kv::systemsicherung
