/*
 * Drives the mirror in one endless loop: each turn decides whether a cycle is due, runs sync_pass
 * for the pairs concerned and then sleeps until the nearest deadline. A cycle is full, over all
 * pairs that are not paused, or covers only the pairs marked in geaendert. Other threads steer it
 * through the engine's flags and marks, which the loop takes and clears in one step. After an
 * error that concerns the whole service it restores what it took and backs off.
 */
#include "sync/schleife.hpp"

#include <set>

#include "api/befehle.hpp"
#include "api/zugangsdaten.hpp"
#include "basis/sprache.hpp"
#include "sync/pass.hpp"

namespace kv::sync {

namespace {

using Uhr = std::chrono::steady_clock;

// Reads the saved credentials only when the session has no user, so a signed-in session costs
// nothing here.
std::expected<void, ApiFehler> anmelden(SyncEngine& e) {
  if (api::angemeldeter_benutzer(*e.sitzung)) return {};
  auto z = api::zugangsdaten_lesen();
  if (!z) return std::unexpected(ApiFehler::not_logged_in());
  return api::anmeldung_pruefen(*e.sitzung, z->username, z->password);
}

}  // namespace

bool zyklus_fehler(const ApiFehler& f) {
  using A = ApiFehler::Art;
  // These would hit the next pair just the same. A status of 503 or 429 ends the cycle, while a
  // 404 stays with its pair.
  return f.art == A::NotLoggedIn || f.art == A::Network || (f.art == A::Http && (f.status >= 500 || f.status == 429));
}

void sync_loop(const std::shared_ptr<SyncEngine>& ep, std::stop_token stop) {
  SyncEngine& e = *ep;
  std::optional<Uhr::time_point> letzter_voll;
  // The end of the back-off after a failed cycle; KEINE_FRIST when none runs.
  // (A plain time point: GCC 12 warns falsely on an optional one here.)
  constexpr Uhr::time_point KEINE_FRIST = Uhr::time_point::min();
  Uhr::time_point frist = KEINE_FRIST;
  auto rueckzug = std::chrono::duration_cast<std::chrono::milliseconds>(RUECKZUG_START);
  while (!stop.stop_requested()) {
    auto grenze = std::chrono::duration_cast<std::chrono::milliseconds>(VOLLABGLEICH_ABSTAND);
    // A request to sync now also ends a running back-off and sets its length back to the start.
    if (e.jetzt.exchange(false)) {
      frist = KEINE_FRIST;
      rueckzug = RUECKZUG_START;
    }
    const auto jetzt = e.uhr();
    const bool bereit = sync_enabled(e) && !e.pausiert && !e.abgemeldet && !(frist != KEINE_FRIST && jetzt < frist);
    if (bereit) {
      const bool flag = e.vollabgleich_faellig.exchange(false);
      // The flag is taken before this line, so a request is used up even when the time alone calls
      // for a full cycle. The first cycle is full because letzter_voll is still empty.
      const bool voll = flag || !letzter_voll || (jetzt >= *letzter_voll && jetzt - *letzter_voll >= VOLLABGLEICH_ABSTAND);
      std::set<std::string> markiert;
      {
        std::lock_guard l(e.geaendert_mutex);
        // Marks set from here on land in the emptied set and wait for the next turn.
        markiert.swap(e.geaendert);
      }
      if (voll || !markiert.empty()) {
        e.anhalten = false;
        // Shared by the passes of one cycle and empty again at the start of the next.
        std::optional<std::uint64_t> quota;
        bool bald = false;
        std::optional<ApiFehler> fehler;
        if (auto r = anmelden(e); !r) fehler = r.error();
        if (!fehler) {
          // The loop runs over its own copy, so the configuration can change during long passes.
          const SyncConfig c = sync_config_snapshot(e);
          for (const auto& p : c.pairs) {
            if (p.paused || (!voll && !markiert.contains(p.id))) continue;
            if (e.anhalten || stop.stop_requested()) break;
            auto r = sync_pass(e, p, quota, voll, stop);
            if (r) {
              // Files left out as too new are marked again, so they go up
              // with the next turn instead of the next full comparison.
              if (*r) {
                bald = true;
                std::lock_guard l(e.geaendert_mutex);
                e.geaendert.insert(p.id);
              }
              continue;
            }
            {
              std::lock_guard l(e.zustaende_mutex);
              auto& z = e.zustaende[p.id];
              z.id = p.id;
              z.state = "error";
              z.message = api_fehler_text(r.error());
              z.current.reset();
            }
            sync_notify(e);
            // Any other error stays with its pair: it is logged and the next pair gets its turn.
            if (zyklus_fehler(r.error())) {
              fehler = r.error();
              break;
            }
            sync_log(e, p.localDir + ": " + api_fehler_text(r.error()));
          }
        }
        if (!fehler) {
          frist = KEINE_FRIST;
          rueckzug = RUECKZUG_START;
          // Counted from the end of the cycle, so a long one does not make the next due at once.
          if (voll) letzter_voll = e.uhr();
          if (bald) grenze = FRISCH_WARTEN;
        } else {
          // Puts back the request and the marks taken above; without this the changes would be
          // forgotten after the back-off.
          if (voll) e.vollabgleich_faellig = true;
          {
            std::lock_guard l(e.geaendert_mutex);
            e.geaendert.insert(markiert.begin(), markiert.end());
          }
          const auto s = std::chrono::duration_cast<std::chrono::seconds>(rueckzug).count();
          sync_log(e, api_fehler_text(*fehler) + std::string(tr(" – neuer Versuch in ", " – retrying in ")) +
                          std::to_string(s) + " s");
          frist = e.uhr() + rueckzug;
          // Doubled after use: waits of 30, 60, 120, 240 and 480 s, then 600 instead of 960.
          rueckzug = std::min(rueckzug * 2, std::chrono::duration_cast<std::chrono::milliseconds>(RUECKZUG_MAX));
          sync_notify(e);
        }
      }
    }
    const auto nun = e.uhr();
    auto warten = grenze;
    if (frist != KEINE_FRIST)
      warten = std::min(warten, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::max(Uhr::duration::zero(), frist - nun)));
    if (letzter_voll && nun >= *letzter_voll)
      warten = std::min(warten, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::max(Uhr::duration::zero(), *letzter_voll + VOLLABGLEICH_ABSTAND - nun)));
    // A deadline already past gives a wait of zero; the floor of one second keeps the loop from
    // spinning.
    warten = std::max(warten, std::chrono::milliseconds(1000));
    if (e.schlafen)
      e.schlafen(warten, stop);
    else
      e.wecker.warten(warten, stop);
  }
}

void sync_loop_starten(const std::shared_ptr<SyncEngine>& e) {
  // The lambda holds its own shared_ptr, so the engine lives at least as long as the running loop.
  e->schleife = runtime::Laufzeit::global().dauerhaft("sync", [e](std::stop_token stop) { sync_loop(e, stop); });
}

}  // namespace kv::sync
