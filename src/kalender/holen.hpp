#pragma once
// Fetching one account's calendars and the events of a window: for CalDAV
// the discovery of the principal and calendar home, the calendar list and
// one event query per calendar (caldav_termine.hpp turns the answers into
// events); accounts of "m365" and "outlook" are read through Microsoft Graph
// instead (graph_kalender.hpp).
#include <expected>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "kalender/caldav_termine.hpp"
#include "kalender/datensaetze.hpp"
#include "kalender/graph_kalender.hpp"
#include "kalender/objekt_zonen.hpp"

namespace kv::kalender {

struct KalenderZustand;

struct KontoDaten {
  std::vector<Kalender> kalender;
  std::vector<Termin> termine;
};

bool konto_ist_graph(std::string_view anbieterId);

std::expected<KontoDaten, ApiFehler> kalender_konto_holen(KalenderZustand& z, std::string_view kontoId,
                                                          std::string_view anbieterId, std::string_view adresse,
                                                          std::string_view zeitzone, LokaleZeit von, LokaleZeit bis);

// Up to 50 calendars, then per calendar up to 20 pages of 200 events.
std::expected<KontoDaten, ApiFehler> graph_konto_holen(KalenderZustand& z, std::string_view kontoId,
                                                       std::string_view zeitzone, LokaleZeit von, LokaleZeit bis);

}  // namespace kv::kalender
