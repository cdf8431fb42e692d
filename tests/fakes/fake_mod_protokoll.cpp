// The log of moderator actions and the series news of the daily run.
#include "fake_mod.hpp"
#include "fake_mod_hilfen.hpp"

namespace kvfake {

using namespace mod;

// Replaces the earlier report as a whole; passing null brings back the empty answer of
// protokoll_neuheiten.
void FakeMod::neuheiten_lauf(Json bericht) {
  std::lock_guard lock(mutex_);
  neuheiten_ = std::move(bericht);
}

FakeMod::Antwort FakeMod::protokoll_neuheiten(const std::vector<std::string>& s, const std::string& methode) {
  if (s.size() != 1) return fehler(404, "Unbekannte Route.");
  if (methode != "GET") return falsche_methode();
  if (s[0] == "protokoll") {
    Json liste = Json::array();
    // Walks backwards, so the entry stored last comes first.
    for (auto it = protokoll_.rbegin(); it != protokoll_.rend(); ++it) liste.push_back(*it);
    return {200, liste};
  }
  // Without a report the reply still has its keys, with "lauf" null and an empty list.
  if (neuheiten_.is_null())
    return {200, Json{{"lauf", nullptr}, {"eintraege", Json::array()}, {"bericht", ""}, {"inventar", ""}}};
  return {200, neuheiten_};
}

}  // namespace kvfake
