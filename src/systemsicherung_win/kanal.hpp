#pragma once
// The window application's side of the channel to the backup helper: whether
// the helper is set up for a device, one job handed over through auftrag.json
// and the systemd unit and followed through status.json, and the English of
// the German texts the helper writes.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "systemsicherung_win/datensaetze.hpp"

namespace kv::systemsicherung_win::kanal {

// True when eingerichtet.json names exactly this (non-empty) device with
// version "1" and the installed helper is a file.
bool eingerichtet_lesen(const std::string& geraet);

// The English of a German helper text: whole texts, then patterns; nothing
// when the text is unknown.
std::optional<std::string> helfer_meldung_englisch(std::string_view text);

// The text in the UI language: English where known, else unchanged.
std::string helfer_meldung_sprache(std::string_view text);

// The clocks and the pause of the polling loop; tests put their own in.
struct KanalUhr {
  std::function<std::chrono::steady_clock::time_point()> monoton;
  std::function<std::int64_t()> jetzt;                    // UTC seconds
  std::function<bool(std::stop_token, std::chrono::milliseconds)> schlafen;  // false when stopped
};
KanalUhr system_uhr();

// Hands one job to the helper and waits for its end: the final status
// ("fertig") or the error. One job at a time in the whole process: a job
// waits for the one before; a listing ("staende") does not wait and is
// refused while another runs. The helper's progress goes into the
// progress record of the running action.
std::expected<HelferStatus, ApiFehler> helfer_auftrag_ausfuehren(const std::string& aktion, const std::string& repo,
                                                                 std::array<std::uint32_t, 3> behalten,
                                                                 std::optional<std::string> stand,
                                                                 std::stop_token stop = {},
                                                                 const KanalUhr& uhr = system_uhr());

}  // namespace kv::systemsicherung_win::kanal
