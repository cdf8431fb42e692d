/*
 * Keeps replaced container files per user for a limited time and answers the tree's two routes for
 * listing them and bringing one back. The store has its own mutex and clock, and each access to
 * the kept versions first drops the expired ones. The tree passes a node in through
 * vorfassung_merken; a restore takes a version out with nehmen, puts what stands at the path into
 * the store and then writes the new node. A restore holds the tree's mutex while the store takes
 * its own, so store code must not call back into the tree.
 */
#include "fake_vorfassungen.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>

#include "fake_dateibaum.hpp"

namespace kvfake {

namespace {

constexpr const char* CONTAINER_ORDNER = "/Persoenlich/Container/";

std::string zeit_text(Vorfassungen::Uhr::time_point t, const char* form) {
  const std::time_t s = Vorfassungen::Uhr::to_time_t(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char b[40];
  std::strftime(b, sizeof b, form, &tm);
  return b;
}

// The milliseconds are padded to three digits, so 7 ms gives ".007Z". Clients send this text back
// as the key of a version, so its form must stay the same between listing and restoring.
std::string ts_von(Vorfassungen::Uhr::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  std::string m = std::to_string(ms);
  return zeit_text(t, "%Y-%m-%dT%H:%M:%S") + "." + std::string(3 - m.size(), '0') + m + "Z";
}

void antwort(httplib::Response& res, int status, const nlohmann::ordered_json& j) {
  res.status = status;
  res.set_content(j.dump(), "application/json");
}

}  // namespace

void Vorfassungen::uhr_stellen(std::optional<Uhr::time_point> t) {
  std::lock_guard lock(mutex_);
  uhr_ = t;
}

// The clock stands still afterwards, even if it was running before. Further calls add up: two
// steps of 12 hours make a fresh record expire.
void Vorfassungen::uhr_vorstellen(Uhr::duration d) {
  std::lock_guard lock(mutex_);
  uhr_ = uhr_.value_or(Uhr::now()) + d;
}

Vorfassungen::Uhr::time_point Vorfassungen::jetzt() const {
  std::lock_guard lock(mutex_);
  return uhr_.value_or(Uhr::now());
}

// The caller already holds mutex_, which is not recursive, so the clock is read directly here and
// not through jetzt(), which would lock again.
void Vorfassungen::aufraeumen(const std::string& nutzer) {
  const auto jetzt = uhr_.value_or(Uhr::now());
  auto& v = fassungen_[nutzer];
  // A version exactly 24 hours old is already gone: one kept at 12:00:00.000 is dropped at
  // 12:00:00.000 the next day.
  std::erase_if(v, [&](const Fassung& f) { return jetzt - f.zeit >= DAUER; });
}

void Vorfassungen::merken(const std::string& nutzer, const std::string& name, Inhalt inhalt) {
  std::lock_guard lock(mutex_);
  aufraeumen(nutzer);
  auto& v = fassungen_[nutzer];
  // Two records within one millisecond (or under a set clock) stay apart.
  auto zeit = std::chrono::time_point_cast<std::chrono::milliseconds>(uhr_.value_or(Uhr::now()));
  // The time is cut to milliseconds first, so zeit and ts name the same instant. A second record
  // of one name at .120 becomes .121; other names may share a stamp.
  while (std::any_of(v.begin(), v.end(), [&](const Fassung& f) { return f.name == name && f.ts == ts_von(zeit); }))
    zeit += std::chrono::milliseconds(1);
  v.push_back({name, ts_von(zeit), zeit, std::move(inhalt)});
}

std::vector<Vorfassungen::Fassung> Vorfassungen::liste(const std::string& nutzer) {
  std::lock_guard lock(mutex_);
  aufraeumen(nutzer);
  // Sorting works on a copy, so the store keeps its order of insertion and the caller can read the
  // result without the lock.
  auto v = fassungen_[nutzer];
  std::stable_sort(v.begin(), v.end(), [](const Fassung& a, const Fassung& b) {
    return a.name != b.name ? a.name < b.name : a.zeit > b.zeit;
  });
  return v;
}

// A version can be taken once: its content is moved out and the entry erased, so a second call
// with the same ts gives nullopt.
std::optional<Vorfassungen::Fassung> Vorfassungen::nehmen(const std::string& nutzer, const std::string& name,
                                                           const std::string& ts) {
  std::lock_guard lock(mutex_);
  aufraeumen(nutzer);
  auto& v = fassungen_[nutzer];
  auto it = std::find_if(v.begin(), v.end(), [&](const Fassung& f) { return f.name == name && f.ts == ts; });
  if (it == v.end()) return std::nullopt;
  Fassung f = std::move(*it);
  v.erase(it);
  return f;
}

bool Vorfassungen::hat(const std::string& nutzer, const std::string& name) {
  std::lock_guard lock(mutex_);
  aufraeumen(nutzer);
  const auto& v = fassungen_[nutzer];
  return std::any_of(v.begin(), v.end(), [&](const Fassung& f) { return f.name == name; });
}

// The key is "user:path", split at the first colon, so a path may hold further colons.
// "/Persoenlich/Container/a.hc" is kept under the name "a"; a file in a subfolder, or one named
// just ".hc", is not kept.
void Dateibaum::vorfassung_merken(const std::string& schl, Knoten k) {
  const auto doppelpunkt = schl.find(':');
  const std::string nutzer = schl.substr(0, doppelpunkt), pfad = schl.substr(doppelpunkt + 1);
  if (k.ordner || k.link || !pfad.starts_with(CONTAINER_ORDNER) || !pfad.ends_with(".hc")) return;
  const std::string datei = pfad.substr(std::string_view(CONTAINER_ORDNER).size());
  if (datei.size() <= 3 || datei.find('/') != std::string::npos) return;
  vorfassungen_.merken(nutzer, datei.substr(0, datei.size() - 3),
                       {std::move(k.inhalt), std::move(k.platte.datei), k.platte.groesse});
}

// False means the route is not one of these two and nothing was written to res; true means an
// answer is set, errors included.
bool Dateibaum::vorfassungen_beantworten(const std::string& route, const httplib::Request& req,
                                         httplib::Response& res, const std::string& nutzer) {
  if (route != "konto/container/vortag" && route != "konto/container/vortag/zurueck") return false;
  const bool en = req.get_header_value("Accept-Language") == "en";
  if (route == "konto/container/vortag") {
    if (req.method != "GET") return antwort(res, 405, {{"fehler", "Methode nicht erlaubt"}}), true;
    auto liste = nlohmann::ordered_json::array();
    for (const auto& f : vorfassungen_.liste(nutzer))
      liste.push_back({{"name", f.name}, {"ts", f.ts},
                       {"size", f.inhalt.datei.empty() ? f.inhalt.bytes.size() : f.inhalt.groesse}});
    return antwort(res, 200, liste), true;
  }
  if (req.method != "POST") return antwort(res, 405, {{"fehler", "Methode nicht erlaubt"}}), true;
  const auto b = nlohmann::json::parse(req.body, nullptr, false);
  // Parsing runs without exceptions, so a broken body arrives as a discarded value. is_object()
  // must be tested first, because value() throws on anything but an object.
  if (!b.is_object() || !b.value("name", nlohmann::json()).is_string() || !b.value("ts", nlohmann::json()).is_string())
    return antwort(res, 400, {{"fehler", en ? "Details missing." : "Angaben fehlen."}}), true;
  const std::string name = b["name"], ts = b["ts"];
  // A slash in the name would lead the key built below out of the container folder's top level.
  if (name.empty() || name.find('/') != std::string::npos)
    return antwort(res, 400, {{"fehler", en ? "Details missing." : "Angaben fehlen."}}), true;

  // Held to the end, so the node found here cannot change between the checks and the replacement.
  std::lock_guard lock(mutex_);
  const std::string schl = schluessel(CONTAINER_ORDNER + name + ".hc", nutzer);
  auto it = knoten_.find(schl);
  if (it == knoten_.end() && !vorfassungen_.hat(nutzer, name))
    return antwort(res, 404, {{"fehler", en ? "There is no container “" + name + "”."
                                            : "Einen Container „" + name + "“ gibt es nicht."}}),
           true;
  // The refusals come before nehmen, which removes the version: a 409 leaves it in the store for
  // another try.
  if ((it != knoten_.end() && it->second.ordner) || (it == knoten_.end() && kollision(schl)))
    return antwort(res, 409, {{"fehler", en ? "Something else is in the way." : "Etwas anderes steht im Weg."}}), true;
  auto f = vorfassungen_.nehmen(nutzer, name, ts);
  if (!f)
    return antwort(res, 404, {{"fehler", en ? "No such earlier version of “" + name + "” is kept (they stay 24 hours)."
                                            : "Eine solche frühere Fassung von „" + name +
                                                  "“ wird nicht aufbewahrt (sie bleiben 24 Stunden)."}}),
           true;
  // What stands there now is replaced, and so kept in its turn.
  if (it != knoten_.end()) vorfassung_merken(schl, std::move(it->second));
  mit_eltern(schl);
  Knoten k{false, false, std::move(f->inhalt.bytes), stempel()};
  k.platte = {std::move(f->inhalt.datei), f->inhalt.groesse};
  knoten_[schl] = std::move(k);
  // Only the content of f was moved out above, so its zeit is still valid here.
  const std::string wann = zeit_text(f->zeit, en ? "%Y-%m-%d %H:%M:%S UTC" : "%d.%m.%Y %H:%M:%S UTC");
  antwort(res, 200, {{"meldung", en ? "The version of “" + name + "” from " + wann + " is back."
                                    : "Die Fassung von „" + name + "“ vom " + wann + " ist zurückgeholt."}});
  return true;
}

}  // namespace kvfake
