// Remote-help sessions with their numbered events, and the reports users
// made about a helper.
#include "fake_admin.hpp"
#include "fake_admin_intern.hpp"

namespace kvfake {

using namespace admin_intern;

// Builds the remote-help view and handles two actions on it. The view is a copy of the "hilfe"
// switch record with the open sessions and the reports not yet settled added, so the stored record
// stays as it is. hilfe_route changes the same sitzungen_ and meldungen_ lists: ending a session
// or settling a report keeps the entry but makes it drop out of the next view.
nlohmann::ordered_json FakeAdmin::hilfe_json() const {
  Geordnet j = schalter_.at("hilfe");
  Geordnet sitzungen = Geordnet::array(), meldungen = Geordnet::array();
  for (const auto& s : sitzungen_) {
    // Ended sessions are skipped, which is why "ende" can be written as a fixed null below.
    if (s.ende) continue;
    Geordnet ereignisse = Geordnet::array();
    for (const auto& e : s.ereignisse)
      ereignisse.push_back(Geordnet{{"nr", e.nr}, {"zeit", e.zeit}, {"art", e.art}, {"text", e.text}});
    sitzungen.push_back(Geordnet{{"id", s.id},
                                 {"helfer", s.helfer},
                                 {"nutzer", s.nutzer},
                                 {"beginn", s.beginn},
                                 {"ende", nullptr},
                                 {"ereignisse", ereignisse}});
  }
  for (const auto& m : meldungen_)
    if (!m.erledigt)
      meldungen.push_back(
          Geordnet{{"id", m.id}, {"von", m.von}, {"ueber", m.ueber}, {"sitzung", m.sitzung}, {"text", m.text}, {"zeit", m.zeit}});
  j["sitzungen"] = sitzungen;
  j["meldungen"] = meldungen;
  return j;
}

std::optional<FakeAdmin::Antwort> FakeAdmin::hilfe_route(const std::vector<std::string>& teile, const std::string& methode,
                                                         const std::string& wer) {
  if (teile.size() != 5 || methode != "POST") return std::nullopt;
  if (teile[2] == "sitzung" && teile[4] == "ende") {
    for (auto& s : sitzungen_)
      if (s.id == teile[3]) {
        // A second end is refused, so the first end time and its "beendet" event stay unchanged.
        if (s.ende) return fehler(409, "Die Sitzung ist schon beendet.");
        ereignis_intern(s, "beendet", "von " + wer + " beendet");
        s.ende = zeit_jetzt();
        protokoll_intern("hilfe", wer, "Sitzung " + s.helfer + " → " + s.nutzer + " beendet");
        return meldung("Sitzung beendet.");
      }
    return fehler(404, "Unbekannte Sitzung.");
  }
  if (teile[2] == "meldung" && teile[4] == "erledigt") {
    for (auto& m : meldungen_)
      if (m.id == teile[3]) {
        // Settling a report twice gives the same answer again, unlike ending a session.
        m.erledigt = true;
        return meldung("Meldung erledigt.");
      }
    return fehler(404, "Unbekannte Meldung.");
  }
  return std::nullopt;
}

}  // namespace kvfake
