#pragma once
// The single computer-backup action of the process: which one runs and
// since when, the outcome of the last one, and the account right asked
// before an action. One value behind a lock of its own, outside AppState.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"

namespace kv::systemsicherung {

struct AktionsErgebnis {
  std::string aktion;
  bool ok = false;
  std::string text;  // empty when ok
  std::uint64_t zeit = 0;

  bool operator==(const AktionsErgebnis&) const = default;
};

struct AktionsZustand {
  std::optional<std::string> aktion;
  std::optional<std::uint64_t> seit;
  std::optional<AktionsErgebnis> letztes;

  bool operator==(const AktionsZustand&) const = default;
};

// Held while an action runs; releasing it (also by dropping it unfinished)
// frees the slot without recording an outcome.
class AktionsMarke {
 public:
  explicit AktionsMarke(std::string id) : id_(std::move(id)) {}
  AktionsMarke(AktionsMarke&& o) noexcept : id_(std::move(o.id_)), aktiv_(std::exchange(o.aktiv_, false)) {}
  AktionsMarke& operator=(AktionsMarke&&) = delete;
  AktionsMarke(const AktionsMarke&) = delete;
  ~AktionsMarke();
  const std::string& id() const { return id_; }

 private:
  std::string id_;
  bool aktiv_ = true;
};

// Now in whole Unix seconds (0 for a clock before 1970).
std::uint64_t unix_jetzt();

// The minutes an action running since `seit` has taken at `jetzt`, rounded up.
std::uint64_t laufzeit_minuten(std::uint64_t seit, std::uint64_t jetzt);

// The running action's label in the current UI language.
std::string aktion_text(std::string_view id);

// Claims the slot, or fails with the busy message naming the running action.
std::expected<AktionsMarke, ApiFehler> aktion_beginnen(std::string id, std::uint64_t jetzt = unix_jetzt());
// Records the outcome (its text in the current UI language), then frees the slot.
void aktion_beenden(AktionsMarke marke, const std::expected<void, ApiFehler>& ergebnis,
                    std::uint64_t jetzt = unix_jetzt());
void aktion_freigeben();
AktionsZustand aktion_lesen();

// {aktion, seit, letztes: {aktion, ok, text, zeit} or null}.
nlohmann::ordered_json backup_status_json(const AktionsZustand& z);

// The reply of GET konto/backup: allowed only when it is an object whose
// "erlaubt" is the JSON value true; else Forbidden.
std::expected<void, ApiFehler> konto_recht_pruefen(const nlohmann::ordered_json& antwort);

}  // namespace kv::systemsicherung
