#pragma once
// The calendar sync: every mail account of the vault fetched one after
// another into a new cache (a failed or paused account keeps its previous
// data), written to the file, reminders planned, the page told.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "kalender/datensaetze.hpp"

namespace kv::kalender {

struct KalenderZustand;

struct SyncFenster {
  LokaleZeit von{};
  LokaleZeit bis{};
};

// The first day of the previous month to the first day of the fourth month after today.
SyncFenster abgleich_fenster(std::chrono::year_month_day heute);
// The local date of the moment, in the computer's zone.
std::chrono::year_month_day lokales_datum(std::chrono::system_clock::time_point jetzt);
// Colour of the account at this position.
std::string kontofarbe(std::size_t position);

// The only error is that of listing the mail accounts, at the start or before
// the result replaces the cache (then nothing is replaced). A sign-out while
// the sync runs drops its result without an error.
std::expected<void, ApiFehler> kalender_abgleichen(KalenderZustand& z);

// The account's sync resumes (a new password was saved for it).
void kalender_pause_aufheben(KalenderZustand& z, std::string_view kontoId);

// Whether the vault is open now.
bool tresor_offen(KalenderZustand& z);

}  // namespace kv::kalender

namespace kv::kalender {

// Signing out: the generation raised (a running sync drops its result), the
// Graph tokens wiped, an empty cache (version 1) planned and put in place,
// the cache file deleted.
void kalender_abmelden(KalenderZustand& z);

// The Graph access tokens overwritten in memory and forgotten (sign-out, vault lock).
void graph_tokens_wischen(KalenderZustand& z);

}  // namespace kv::kalender
