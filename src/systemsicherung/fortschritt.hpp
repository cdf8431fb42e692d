#pragma once
// The progress of the running computer-backup action: one value for the whole
// process behind a lock of its own, held only to copy or replace it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kv::systemsicherung {

struct Fortschritt {
  std::string schritt;  // the current step, in the UI language
  std::optional<double> prozent;
  std::optional<std::uint64_t> bytes_fertig;
  std::optional<std::uint64_t> bytes_gesamt;

  bool operator==(const Fortschritt&) const = default;
};

// A copy of the record; absent while no progress is set.
std::optional<Fortschritt> fortschritt_lesen();

// Sets or (with nullopt) clears it.
void fortschritt_setzen(std::optional<Fortschritt> f);

// Replaces it by what neu makes of the old value, under the lock.
void fortschritt_ersetzen(const std::function<Fortschritt(const std::optional<Fortschritt>& alt)>& neu);

}  // namespace kv::systemsicherung
