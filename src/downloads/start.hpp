#pragma once
// The queue as the setup hook builds it: restored from the queue file, with
// the download worker and the persistence task running.
#include <memory>

#include "downloads/warteschlange.hpp"

namespace kv::downloads {

// The returned handle ends the queue (workers and persistence task stopped,
// the task awaited) when its last copy goes, so no event follows the
// application's end.
std::shared_ptr<Warteschlange> warteschlange_starten(const QueueVorgaben& v, std::shared_ptr<Dateidienst> dienst,
                                                     framework::App& app);

}  // namespace kv::downloads
