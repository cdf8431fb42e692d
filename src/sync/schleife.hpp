#pragma once
// The one background task of the folder mirror: decides when passes run and
// over which pairs, signs the session in, runs the passes one after another,
// records errors and backs off when the service or the network fails.
#include <chrono>
#include <memory>
#include <stop_token>

#include "api/fehler.hpp"
#include "sync/engine.hpp"

namespace kv::sync {

inline constexpr std::chrono::seconds RUECKZUG_START{30};
inline constexpr std::chrono::seconds RUECKZUG_MAX{600};
inline constexpr std::chrono::seconds VOLLABGLEICH_ABSTAND{600};
inline constexpr std::chrono::seconds FRISCH_WARTEN{6};

// Errors that end a whole cycle (and the back-off starts).
bool zyklus_fehler(const ApiFehler& f);

// Runs until stopped.
void sync_loop(const std::shared_ptr<SyncEngine>& e, std::stop_token stop);

// Starts the loop as the engine's life-long task.
void sync_loop_starten(const std::shared_ptr<SyncEngine>& e);

}  // namespace kv::sync
