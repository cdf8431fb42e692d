/*
 * Restores the queue from its file, sets the worker function, then starts persistence, and returns
 * a handle whose deleter ends the queue.
 */
#include "downloads/start.hpp"

#include "downloads/arbeiter.hpp"

namespace kv::downloads {

std::shared_ptr<Warteschlange> warteschlange_starten(const QueueVorgaben& v, std::shared_ptr<Dateidienst> dienst,
                                                     framework::App& app) {
  auto kern = warteschlange_wiederherstellen(v, std::move(dienst), &app, warteschlange_pfad(app.datenordner()));
  kern->arbeiter = download_arbeiter;
  warteschlange_sichern(kern);
  // The captured kern keeps the queue alive until beenden() has returned.
  return std::shared_ptr<Warteschlange>(kern.get(), [kern](Warteschlange* w) mutable {
    w->beenden();
    kern.reset();
  });
}

}  // namespace kv::downloads
