/*
 * Runs a list of program updates one after the other in a background task. aktualisierung_starten
 * stores the queue state and spawns aktualisierungen_ausfuehren, which records its progress there,
 * while the other functions read, cancel or clear the same state from outside. They all share it
 * under warteschlange_mutex, and changes made through aendern_und_melden are also sent as events.
 */
#include "util/ergebnis.hpp"
#include "software/warteschlange.hpp"

#include "basis/sprache.hpp"
#include "runtime/laufzeit.hpp"
#include "software/aktionen.hpp"
#include "software/installiert.hpp"
#include "software/katalog_laden.hpp"
#include "software/pakete.hpp"

namespace kv::software {

namespace {

// Changes the state (when there is one) under its lock and sends a copy.
template <class F>
void aendern_und_melden(SoftwareZustand& z, F aenderung) {
  // The copy lets the event go out after the lock is released, so sending doesn't hold up others
  // who need the state.
  std::optional<SoftwareWarteschlange> kopie;
  {
    std::lock_guard lock(z.warteschlange_mutex);
    if (!z.warteschlange) return;
    aenderung(*z.warteschlange);
    kopie = z.warteschlange;
  }
  ereignis_senden(z, "software-warteschlange", warteschlange_json(*kopie));
}

}  // namespace

std::expected<void, ApiFehler> aktualisierung_starten(const std::shared_ptr<SoftwareZustand>& z,
                                                      const std::vector<std::string>& eingang, const std::string& ordner) {
  std::vector<std::string> ids;
  // Keeps the first of equal ids and the given order: b, a, b becomes b, a.
  for (const auto& id : eingang)
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  if (ids.empty()) return std::unexpected(ApiFehler::other("Nichts zu aktualisieren.", "Nothing to update."));
  KV_TRY(katalog_laden(*z, false));
  std::error_code ec;
  std::filesystem::create_directories(ordner, ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  {
    // Check and replacement share one lock, so two simultaneous starts can't both pass. A finished
    // queue is simply replaced.
    std::lock_guard lock(z->warteschlange_mutex);
    if (z->warteschlange && z->warteschlange->laeuft)
      return std::unexpected(ApiFehler::other("Eine Aktualisierung läuft bereits.", "An update is already running."));
    z->warteschlange = SoftwareWarteschlange{ids, std::nullopt, {}, {}, true, false};
  }
  // Changes nothing; it just sends the initial state before the task exists.
  aendern_und_melden(*z, [](SoftwareWarteschlange&) {});
  runtime::Laufzeit::global().spawn(
      [z, ids, ordner](std::stop_token stop) { aktualisierungen_ausfuehren(*z, ids, ordner, stop); });
  return {};
}

void aktualisierungen_ausfuehren(SoftwareZustand& z, const std::vector<std::string>& ids,
                                 const std::filesystem::path& ordner, std::stop_token stop) {
  for (const auto& id : ids) {
    {
      // The flag is looked at between programs, so an update already under way is finished first.
      std::lock_guard lock(z.warteschlange_mutex);
      if (z.warteschlange && z.warteschlange->abbruch) break;
    }
    aendern_und_melden(z, [&](SoftwareWarteschlange& w) { w.aktuell = id; });
    auto r = programm_aktualisieren(z, id, ordner);
    // Clearing aktuell and recording the outcome is one change, so no state is sent in which the
    // program has vanished from both. A failure is noted and the loop goes on.
    aendern_und_melden(z, [&](SoftwareWarteschlange& w) {
      w.aktuell.reset();
      if (r)
        w.fertig.push_back(id);
      else
        w.fehler.push_back({id, api_fehler_text(r.error())});
    });
    if (r) {
      (void)installierte_programme_lesen(z, true);
      ereignis_senden(z, "software-status", id);
    }
  }
  // Also reached after a cancel; until this is set, a new start is refused and
  // warteschlange_aufraeumen keeps the queue.
  aendern_und_melden(z, [](SoftwareWarteschlange& w) { w.laeuft = false; });
  status_nachmelden(z, "", stop);
}

std::optional<SoftwareWarteschlange> warteschlange_lesen(SoftwareZustand& z) {
  std::lock_guard lock(z.warteschlange_mutex);
  return z.warteschlange;
}

void aktualisieren_abbrechen(SoftwareZustand& z) {
  aendern_und_melden(z, [](SoftwareWarteschlange& w) { w.abbruch = true; });
}

void warteschlange_aufraeumen(SoftwareZustand& z) {
  std::lock_guard lock(z.warteschlange_mutex);
  if (z.warteschlange && !z.warteschlange->laeuft) z.warteschlange.reset();
}

}  // namespace kv::software
