/*
 * Decides which cached events remind, builds their texts and delivers them along two paths.
 * erinnerungen_planen hands a sorted list of coming reminders to a registered receiver, while
 * erinnerungen_pruefen runs on each tick, shows desktop notifications when no receiver is set, and
 * records keys. Both take the due time from erinnerung_zeit and leave out keys listed in the
 * cache's gemeldet. Lock order is daten_lock before empfaenger_mutex.
 */
#include "kalender/erinnerungen.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>

#include "basis/sprache.hpp"
#include "framework/app.hpp"
#include "kalender/abgleich.hpp"
#include "kalender/cache_datei.hpp"
#include "kalender/zeitzone.hpp"

namespace kv::kalender {

namespace {

using namespace std::chrono;

LokaleZeit jetzt_lokal(KalenderZustand& z) { return utc_nach_lokal(floor<seconds>(z.uhr()), lokale_zone()); }

}  // namespace

// Plain wall-clock arithmetic: a start of 10:00 with 15 minutes gives 09:45. Zero minutes is a set
// reminder and gives the start itself.
std::optional<LokaleZeit> erinnerung_zeit(const Termin& t) {
  if (!t.erinnerungMin || t.abgesagt || t.meinStatus == "abgelehnt") return std::nullopt;
  auto start = termin_zeit_lesen(t.start);
  if (!start) return std::nullopt;
  return *start - minutes(*t.erinnerungMin);
}

std::string erinnerung_titel(const Termin& t) { return "\U0001F4C5 " + t.titel; }

std::string erinnerung_text(const Termin& t) {
  if (t.ganztaegig) return text_nach_sprache("Heute, ganztägig", "Today, all day");
  std::string zeit = "00:00";
  if (auto s = termin_zeit_lesen(t.start)) {
    // Subtracting the day's midnight leaves the time of day, so a start of 14:05:00 prints as
    // "14:05".
    const hh_mm_ss hms{*s - floor<days>(*s)};
    char b[8];
    std::snprintf(b, sizeof b, "%02d:%02d", static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()));
    zeit = b;
  }
  std::string out = text_nach_sprache("Um ", "At ") + zeit;
  if (!t.ort.empty()) out += " \u00B7 " + t.ort;
  return out;
}

void erinnerungen_planen(KalenderZustand& z, const Cache& cache) {
  std::lock_guard lock(z.empfaenger_mutex);
  if (!z.erinnerungsEmpfaenger) return;
  const LokaleZeit jetzt = jetzt_lokal(z);
  const LokaleZeit horizont = jetzt + seconds(172800);
  const std::set<std::string> gemeldet(cache.gemeldet.begin(), cache.gemeldet.end());
  auto* zone = lokale_zone();
  std::vector<std::pair<LokaleZeit, GeplanteErinnerung>> liste;
  for (const auto& t : cache.termine) {
    auto r = erinnerung_zeit(t);
    // Both ends are inclusive: a reminder due right now or exactly 172800 seconds ahead is still
    // planned.
    if (!r || *r < jetzt || *r > horizont) continue;
    std::string schluessel = erinnerung_schluessel(t);
    if (gemeldet.contains(schluessel)) continue;
    LokalArt art;
    const auto utc = lokal_nach_utc(*r, zone, &art);
    // The receiver needs one UTC instant, so a wall-clock time without a unique one is dropped,
    // such as 02:30 in Zurich on 2026-03-29, when clocks jump from 02:00 to 03:00.
    if (art != LokalArt::eindeutig) continue;
    liste.push_back({*r, {std::move(schluessel), erinnerung_titel(t), erinnerung_text(t),
                          duration_cast<milliseconds>(utc.time_since_epoch()).count()}});
  }
  std::stable_sort(liste.begin(), liste.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<GeplanteErinnerung> geplant;
  for (auto& [r, g] : liste) geplant.push_back(std::move(g));
  z.erinnerungsEmpfaenger(std::move(geplant));
}

std::size_t erinnerungen_pruefen(KalenderZustand& z, LokaleZeit jetzt) {
  std::unique_lock lock(z.daten_lock);
  Cache& c = z.daten;
  std::set<std::string> gemeldet(c.gemeldet.begin(), c.gemeldet.end());
  std::vector<std::pair<std::string, Termin>> faellig;
  for (const auto& t : c.termine) {
    auto r = erinnerung_zeit(t);
    if (!r) continue;
    const auto start = *termin_zeit_lesen(t.start);
    // Due from the reminder time up to, but not including, the start: 09:45 to 09:59:59 for a
    // 10:00 event with 15 minutes. A tick after that no longer reports it.
    if (!(*r <= jetzt && jetzt < start)) continue;
    std::string schluessel = erinnerung_schluessel(t);
    // The insert both tests and marks, so two events sharing a key are reported once even within
    // one tick.
    if (!gemeldet.insert(schluessel).second) continue;
    faellig.emplace_back(std::move(schluessel), termin_kopieren(t));
  }
  if (faellig.empty()) return 0;
  bool empfaenger;
  {
    std::lock_guard e(z.empfaenger_mutex);
    empfaenger = static_cast<bool>(z.erinnerungsEmpfaenger);
  }
  for (const auto& [schluessel, t] : faellig) {
    // The key is recorded with a receiver set too, although nothing is shown from here then.
    c.gemeldet.push_back(schluessel);
    if (!empfaenger && z.app) (void)z.app->benachrichtigung(erinnerung_titel(t), erinnerung_text(t));
  }
  if (z.app) kalender_cache_schreiben(z.app->datenordner(), c);
  return faellig.size();
}

runtime::Aufgabe erinnerungen_aufgabe(std::shared_ptr<KalenderZustand> z, milliseconds takt) {
  return runtime::Laufzeit::global().dauerhaft("kalender-erinnerungen", [z, takt](std::stop_token stop) {
    auto sync_laeuft = std::make_shared<std::atomic<bool>>(false);
    std::uint32_t zaehler = 0;
    auto naechster = steady_clock::now();
    do {
      ++zaehler;
      erinnerungen_pruefen(*z, jetzt_lokal(*z));
      // The sync runs beside the ticks; one at a time.
      if (zaehler % 10 == 0 && tresor_offen(*z) && !sync_laeuft->exchange(true))
        runtime::Laufzeit::global().spawn([z, sync_laeuft](std::stop_token) {
          (void)kalender_abgleichen(*z);
          sync_laeuft->store(false);
        });
      // Stepping from the planned time rather than from now keeps a tick's own duration from
      // adding up; after an overrun the next tick follows without sleeping.
      naechster += takt;
      const auto warten = naechster - steady_clock::now();
      if (warten > milliseconds(0) && !runtime::schlafen(stop, duration_cast<milliseconds>(warten))) return;
    } while (!stop.stop_requested());
  });
}

}  // namespace kv::kalender
