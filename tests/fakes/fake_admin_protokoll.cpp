// The service's logs, one per kind, newest line first.
#include "fake_admin.hpp"
#include "fake_admin_intern.hpp"

namespace kvfake {

using namespace admin_intern;

std::optional<FakeAdmin::Antwort> FakeAdmin::protokoll_route(const std::vector<std::string>& teile, const std::string& methode) {
  if (teile.size() != 3 || methode != "GET") return std::nullopt;
  Geordnet liste = Geordnet::array();
  auto it = protokolle_.find(teile[2]);
  if (it != protokolle_.end())
    for (auto z = it->second.rbegin(); z != it->second.rend(); ++z) liste.push_back(*z);
  return Antwort{200, liste};
}

}  // namespace kvfake
