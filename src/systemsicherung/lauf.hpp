#pragma once
// The cloud backup run, scheduled or on demand: the single action "cloud",
// the attempt and its outcome in the history, the job "sichern" handed to the
// helper through the local restic server.
#include <expected>
#include <memory>
#include <stop_token>

#include "api/fehler.hpp"
#include "api/sitzung.hpp"
#include "framework/app.hpp"
#include "systemsicherung/speicher.hpp"

namespace kv::systemsicherung {

// The run; the busy refusal changes neither the history nor the action state.
std::expected<void, ApiFehler> cloud_sicherung_ausfuehren(framework::App& app, const SpeicherZugang& zugang,
                                                          std::stop_token stop = {});

// The command: the account right, no other action running, the storage
// access; then the run starts as a task of its own, which reports its
// outcome to the service, and the command returns at once.
std::expected<void, ApiFehler> systemsicherung_jetzt(framework::App& app, std::shared_ptr<api::ApiSitzung> sitzung);

}  // namespace kv::systemsicherung
