#pragma once
// Hand-overs of later starts, received on the GTK main loop: the listening
// socket and each connection are watched by the loop and read only when bytes
// have arrived, so a slow or silent peer never holds up the main thread. A
// peer that has not finished within a few seconds is dropped.
#include <functional>

#include "platform/einzelinstanz.hpp"

namespace kv::framework {

// Watches `instanz` for the rest of the process; `angekommen` runs on the main
// thread with each complete hand-over.
void uebergaben_empfangen(platform::Einzelinstanz& instanz,
                          std::function<void(const platform::Uebergabe&)> angekommen);

}  // namespace kv::framework
