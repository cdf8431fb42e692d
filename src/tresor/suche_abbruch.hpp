#pragma once
// The one cancel flag of the two vault searches (check search and key-file
// search): set by the page, cleared by each search at its start.
#include <atomic>

namespace kv::tresor {

inline std::atomic<bool> suche_abbruch{false};

}  // namespace kv::tresor
