// Addresses the service blocked after too many failed sign-ins.
#include "fake_admin.hpp"
#include "fake_admin_intern.hpp"

namespace kvfake {

using namespace admin_intern;

// Lists the blocked addresses with their failed attempts and end time, or releases them all at
// once and logs how many there were.
std::optional<FakeAdmin::Antwort> FakeAdmin::ips_route(const std::vector<std::string>& teile, const std::string& methode,
                                                       const std::string& wer) {
  if (teile.size() == 2 && methode == "GET") {
    Geordnet liste = Geordnet::array();
    for (const auto& g : ips_) liste.push_back(Geordnet{{"ip", g.ip}, {"fehlversuche", g.fehlversuche}, {"bis", g.bis}});
    return Antwort{200, liste};
  }
  if (teile.size() == 3 && teile[2] == "freigeben" && methode == "POST") {
    // The count is taken before clear(), since both the log line and the answer need it; an empty
    // list is released as 0.
    const auto n = ips_.size();
    ips_.clear();
    protokoll_intern("admin", wer, "Gesperrte IPs freigegeben (" + std::to_string(n) + ")");
    return meldung(std::to_string(n) + " IP-Adresse(n) freigegeben.");
  }
  return std::nullopt;
}

}  // namespace kvfake
