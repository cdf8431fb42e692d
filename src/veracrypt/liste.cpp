// The containers' overview and the volume tool's state with its stuck drives.
#include <algorithm>

#include "util/ascii.hpp"
#include "util/ergebnis.hpp"
#include "util/utf8.hpp"
#include "veracrypt/ablaeufe.hpp"

namespace kv::veracrypt {

// Joins three sources per container: the server listing, its lock file and this program's open
// containers. The mutex is taken only after the listing has arrived and then held, so all rows
// show one state of `offen`.
std::expected<nlohmann::ordered_json, ApiFehler> container_liste(const Umgebung& u, ContainerZustand& c) {
  KV_TRY_ASSIGN(auto liste, container_eintraege(*u.sitzung));
  std::vector<std::pair<std::string, nlohmann::ordered_json>> zeilen;
  std::lock_guard lock(c.mutex);
  for (const auto& e : liste) {
    auto name = container_name_von(e);
    if (!name) continue;
    std::optional<LockInfo> l;
    // Looking for "<name>.hc.lock" in the listing first saves a request for each container without
    // a lock.
    if (eintrag_namens(liste, e.name + ".lock")) l = lock_lesen(*u.sitzung, *name);
    nlohmann::ordered_json z;
    z["name"] = *name;
    z["size"] = e.size;
    z["modified"] = e.lastModified ? nlohmann::ordered_json(*e.lastModified) : nlohmann::ordered_json(nullptr);
    z["lock"] = l ? lock_objekt(*l) : nlohmann::ordered_json(nullptr);
    z["lockOwn"] = l && l->geraet == u.geraet;
    auto offen = c.offen.find(*name);
    // An entry still being opened counts as not mounted, so its drive is not reported yet.
    const bool eingehaengt = offen != c.offen.end() && !offen->second.oeffnet;
    z["mounted"] = eingehaengt ? nlohmann::ordered_json(offen->second.laufwerk) : nlohmann::ordered_json(nullptr);
    z["readonly"] = eingehaengt && offen->second.readonly;
    zeilen.emplace_back(utf8::klein(*name), std::move(z));
  }
  // Sorts by the lower-case name, so "anna" comes before "Bank"; names differing only in case keep
  // the server's order.
  std::stable_sort(zeilen.begin(), zeilen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (auto& [_, z] : zeilen) out.push_back(std::move(z));
  return out;
}

// Reports as stuck the drives the tool lists but no fully opened container here owns. Both sides
// are compared in upper case, while the tool's own spelling is reported.
WerkzeugStatus container_werkzeug(const framework::App& app, ContainerZustand& c) {
  WerkzeugStatus s = veracrypt_status();
  std::vector<std::string> eigene;
  {
    std::lock_guard lock(c.mutex);
    for (const auto& [_, e] : c.offen)
      if (!e.oeffnet) eigene.push_back(ascii::gross(e.laufwerk));
  }
  for (const auto& l : veracrypt_laufwerke(app))
    if (std::find(eigene.begin(), eigene.end(), ascii::gross(l)) == eigene.end()) s.haengend.push_back(l);
  return s;
}

}  // namespace kv::veracrypt
