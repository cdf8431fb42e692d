// Requests "Passwort vergessen" that reached the admins.
#include "fake_admin.hpp"
#include "fake_admin_intern.hpp"

namespace kvfake {

using namespace admin_intern;

// Picks the answer by segment count and method: two segments with GET list the open requests, four
// with "erledigt" and POST settle the one whose id is teile[2]. Nothing else matches, and nullopt
// then tells the caller that no answer was made.
std::optional<FakeAdmin::Antwort> FakeAdmin::support_route(const std::vector<std::string>& teile, const std::string& methode,
                                                           const std::string& wer) {
  if (teile.size() == 2 && methode == "GET") {
    Geordnet liste = Geordnet::array();
    for (const auto& a : support_)
      if (!a.erledigt) liste.push_back(Geordnet{{"id", a.id}, {"name", a.name}, {"nachricht", a.nachricht}, {"zeit", a.zeit}});
    return Antwort{200, liste};
  }
  if (teile.size() == 4 && teile[3] == "erledigt" && methode == "POST") {
    for (auto& a : support_)
      if (a.id == teile[2]) {
        // A settled request stays in support_, so repeating the POST finds it and gets 409, not
        // 404.
        if (a.erledigt) return fehler(409, "Schon erledigt.");
        a.erledigt = true;
        protokoll_intern("admin", wer, "Support-Anfrage von " + a.name + " erledigt");
        return meldung("Anfrage erledigt.");
      }
    return fehler(404, "Unbekannte Anfrage.");
  }
  return std::nullopt;
}

}  // namespace kvfake
