// The assistant's usage per user and month as CSV (the limits are a
// feature switch's record, fake_admin_schalter.cpp).
#include <cstdlib>

#include "fake_admin.hpp"
#include "fake_admin_intern.hpp"

namespace kvfake {

using namespace admin_intern;

std::optional<FakeAdmin::Antwort> FakeAdmin::ki_export_route(const std::vector<std::string>& teile, const std::string& methode) {
  if (methode != "GET" || teile.size() > 4) return std::nullopt;
  std::string monat;
  if (teile.size() == 4) {
    monat = teile[3];
    const int m = std::atoi(monat.substr(5).c_str());
    if (m < 1 || m > 12) return fehler(400, "Ungültiger Monat: " + monat);
  }
  std::string csv = "monat;nutzer;nachrichten;tokens\n";
  for (const auto& v : verbrauch_)
    if (monat.empty() || v.monat == monat)
      csv += v.monat + ";" + v.nutzer + ";" + std::to_string(v.nachrichten) + ";" + std::to_string(v.tokens) + "\n";
  return Antwort{200, Geordnet{{"csv", csv}}};
}

}  // namespace kvfake
