#pragma once
// Dropping a removed mail account from the calendar.
#include <string_view>

#include "kalender/zustand.hpp"

namespace kv::kalender {

// Under the cache's write lock: the account's calendars and events leave the
// cache (the others keep their order, the shown-reminder keys stay), its
// Graph token and its pause mark go, the cache file is written (failures
// ignored) and the reminders are planned anew. Account ids are compared byte
// for byte.
void kalender_konto_entfernen(KalenderZustand& z, std::string_view konto_id);

}  // namespace kv::kalender
