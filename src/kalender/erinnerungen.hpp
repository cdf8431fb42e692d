#pragma once
// Reminders: which cached events remind and when, the reminder's text, the
// planning of the next 48 hours for a registered receiver, and the reminder
// task's tick (due reminders shown once each, their keys kept in the cache).
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "kalender/datensaetze.hpp"
#include "kalender/zustand.hpp"
#include "runtime/laufzeit.hpp"

namespace kv::kalender {

// The reminder time of an event that can remind (a reminder set, not
// cancelled, not declined, a readable start); none otherwise.
std::optional<LokaleZeit> erinnerung_zeit(const Termin& t);
std::string erinnerung_titel(const Termin& t);
std::string erinnerung_text(const Termin& t);

// Hands the reminders of the next 48 hours to the receiver, if one is set.
// The caller holds the cache's write lock or owns the cache.
void erinnerungen_planen(KalenderZustand& z, const Cache& cache);

// One tick at local time jetzt: shows every due reminder not shown yet
// (through the receiver's absence: as a desktop notification), records its
// key and writes the cache when any was due. Answers how many were due.
std::size_t erinnerungen_pruefen(KalenderZustand& z, LokaleZeit jetzt);

// The life-long task: a tick a minute; the sync every tenth tick while the
// vault is open, as a task of its own so a silent server never holds up the
// reminders.
runtime::Aufgabe erinnerungen_aufgabe(std::shared_ptr<KalenderZustand> z,
                                      std::chrono::milliseconds takt = std::chrono::seconds(60));

}  // namespace kv::kalender
