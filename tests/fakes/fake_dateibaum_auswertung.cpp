// The fake's answers that read the whole tree: folder sizes and the pattern
// search of moderators, and the personal area's shared links.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "fake_dateibaum.hpp"

namespace kvfake {

namespace {

using Json = nlohmann::json;

constexpr std::size_t SUCHE_GRENZE = 1000;

// "*" any characters, "?" one; a pattern with neither matches a part of the name.
bool muster_passt(const std::string& muster, const std::string& name) {
  // Without wildcards both sides are lowered and the pattern may sit anywhere in the name; with
  // one, the pattern must cover the whole name.
  if (muster.find_first_of("*?") == std::string::npos) {
    std::string m, n;
    for (char c : muster) m += klein(c);
    for (char c : name) n += klein(c);
    return n.find(m) != std::string::npos;
  }
  // `stern` is the place of the last star and `merk` the end of what it has swallowed so far. On a
  // mismatch the star takes one more character and matching resumes behind it. For "a*c" and
  // "abcc" the star first takes "b", the pattern ends too early at the first "c", so the star
  // takes that too and the last "c" matches. "?" stands for one byte, so an umlaut in UTF-8 needs
  // two.
  std::size_t m = 0, n = 0, stern = std::string::npos, merk = 0;
  while (n < name.size()) {
    if (m < muster.size() && (muster[m] == '?' || klein(muster[m]) == klein(name[n]))) {
      ++m, ++n;
    } else if (m < muster.size() && muster[m] == '*') {
      stern = m++;
      merk = n;
    } else if (stern != std::string::npos) {
      m = stern + 1;
      n = ++merk;
    } else {
      return false;
    }
  }
  while (m < muster.size() && muster[m] == '*') ++m;
  return m == muster.size();
}

void antwort(httplib::Response& res, int status, const Json& j) {
  res.status = status;
  res.set_content(j.dump(), "application/json");
}

// Broken JSON throws nothing: it gives a discarded value that is no object, which text then reads
// as empty strings.
Json koerper(const httplib::Request& req) { return Json::parse(req.body, nullptr, false); }

std::string text(const Json& j, const char* k) { return j.is_object() && j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : ""; }

// Counts full days of 86400 seconds from now, in UTC.
std::string ablauf_nach(int tage) {
  std::time_t t = std::time(nullptr) + static_cast<std::time_t>(tage) * 86400;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return b;
}

}  // namespace

bool Dateibaum::auswertung_beantworten(const std::string& route, const httplib::Request& req, httplib::Response& res,
                                       const std::string& nutzer, bool moderator) {
  if (route == "mod/groesse" || route == "mod/suche") {
    if (req.method != "POST") return antwort(res, 405, {{"fehler", "Methode nicht erlaubt"}}), true;
    if (!moderator) return antwort(res, 403, {{"fehler", "Nur für Moderatoren"}}), true;
    auto b = koerper(req);
    const std::string pfad = text(b, "pfad");
    // Matches by prefix alone, so a shared folder whose name merely begins with "Persoenlich" is
    // refused too.
    if (pfad.empty() || pfad.front() != '/' || pfad.starts_with("/Persoenlich"))
      return antwort(res, 400, {{"fehler", "Ungültiger Pfad"}}), true;
    // groesse, suche and freigaben do not lock, so the mutex is taken here for them.
    std::lock_guard lock(mutex_);
    if (route == "mod/groesse") groesse(pfad, res);
    else suche(pfad, text(b, "muster"), res);
    return true;
  }
  if (route == "konto/shared" || (route.starts_with("konto/shared/") && route.ends_with("/loeschen"))) {
    std::lock_guard lock(mutex_);
    freigaben(route, req, nutzer, res);
    return true;
  }
  return false;
}

void Dateibaum::groesse(const std::string& pfad, httplib::Response& res) {
  const auto anfang = std::chrono::steady_clock::now();
  // The empty owner addresses the shared tree; personal paths were turned away by the caller.
  const std::string schl = ":" + pfad;
  auto it = knoten_.find(schl);
  if (pfad != "/" && (it == knoten_.end() || !it->second.ordner)) return antwort(res, 404, {{"fehler", "Nicht gefunden"}});
  std::uint64_t bytes = 0, dateien = 0, ordner = 0;
  Json kinder_json = Json::array();
  for (auto kind : kinder(schl)) {
    // A folder holds no content, so its sum starts at 0 bytes and 0 files and grows with the
    // entries below it. A file counts as itself.
    std::uint64_t kb = kind->second.umfang(), kd = kind->second.ordner ? 0 : 1;
    if (kind->second.ordner) {
      ++ordner;
      const std::string praefix = kind->first + "/";
      for (auto u = knoten_.lower_bound(praefix); u != knoten_.end() && u->first.starts_with(praefix); ++u) {
        if (u->second.ordner) {
          // Folders at any depth are counted in the total, while a child's own row gives only its
          // bytes and files.
          ++ordner;
        } else {
          kb += u->second.umfang();
          ++kd;
        }
      }
    }
    bytes += kb;
    dateien += kd;
    kinder_json.push_back({{"name", name_von(kind->first)}, {"bytes", kb}, {"dateien", kd}, {"ist_ordner", kind->second.ordner}});
  }
  const double dauer = std::chrono::duration<double>(std::chrono::steady_clock::now() - anfang).count();
  antwort(res, 200, {{"bytes", bytes}, {"dateien", dateien}, {"ordner", ordner}, {"kinder", kinder_json},
                     {"unvollstaendig", false}, {"dauer_s", dauer}});
}

void Dateibaum::suche(const std::string& pfad, const std::string& muster, httplib::Response& res) {
  if (muster.empty()) return antwort(res, 400, {{"fehler", "Muster fehlt"}});
  // The closing slash leaves the searched folder itself out of the hits. From the root, personal
  // files do not appear, as their keys begin with a user.
  const std::string praefix = pfad == "/" ? ":/" : ":" + pfad + "/";
  Json treffer = Json::array();
  bool unvollstaendig = false;
  for (auto it = knoten_.lower_bound(praefix); it != knoten_.end() && it->first.starts_with(praefix); ++it) {
    const std::string name = name_von(it->first);
    if (!muster_passt(muster, name)) continue;
    // Checked only once another name has matched, so exactly 1000 hits still count as complete and
    // the 1001st sets the mark.
    if (treffer.size() == SUCHE_GRENZE) {
      unvollstaendig = true;
      break;
    }
    treffer.push_back({{"pfad", it->first.substr(1)},
                       {"name", name},
                       {"groesse", it->second.ordner ? 0 : it->second.umfang()},
                       {"geaendert", it->second.geaendert}});
  }
  antwort(res, 200, {{"treffer", treffer}, {"unvollstaendig", unvollstaendig}});
}

void Dateibaum::freigaben(const std::string& route, const httplib::Request& req, const std::string& nutzer,
                          httplib::Response& res) {
  // Creates an empty list for a user seen for the first time, so a first GET answers with no
  // links.
  auto& liste = freigaben_[nutzer];
  if (route == "konto/shared" && req.method == "GET") {
    Json links = Json::array();
    for (const auto& f : liste)
      links.push_back({{"id", f.id}, {"name", f.name}, {"pfad", f.pfad}, {"link", f.link}, {"ablauf", f.ablauf}});
    return antwort(res, 200, {{"links", links}, {"tage", {1, 7, 30}}});
  }
  if (req.method != "POST") return antwort(res, 405, {{"fehler", "Methode nicht erlaubt"}});
  if (route != "konto/shared") {
    // Cuts out what lies between the 13 characters of "konto/shared/" and the 9 of "/loeschen":
    // "konto/shared/f1/loeschen" has 24, which leaves 2 for "f1".
    const std::string id = route.substr(13, route.size() - 13 - 9);
    auto it = std::find_if(liste.begin(), liste.end(), [&](const Freigabe& f) { return f.id == id; });
    if (it == liste.end()) return antwort(res, 404, {{"fehler", "Link nicht gefunden"}});
    liste.erase(it);
    return antwort(res, 200, Json::object());
  }
  auto b = koerper(req);
  const std::string pfad = text(b, "pfad"), kennwort = text(b, "kennwort");
  // The prefix is 20 characters long, so a slash found from there on means a subfolder, which
  // cannot be shared.
  if (!pfad.starts_with("/Persoenlich/Shared/") || pfad.find('/', 20) != std::string::npos)
    return antwort(res, 400, {{"fehler", "Nur Dateien im Ordner „Shared“ können geteilt werden."}});
  auto datei = knoten_.find(schluessel(pfad, nutzer));
  if (datei == knoten_.end() || datei->second.ordner) return antwort(res, 404, {{"fehler", "Datei nicht gefunden"}});
  // The length is counted in bytes. The password is only checked, not stored with the link.
  if (kennwort.size() < 6 || kennwort.size() > 72) return antwort(res, 400, {{"fehler", "Kennwort: 6 bis 72 Zeichen."}});
  int tage = 1;
  if (b.contains("tage")) {
    // The type is tested first, so a text or a fraction is refused and get<int> meets only 1, 7 or
    // 30.
    if (!b["tage"].is_number_integer() || (b["tage"] != 1 && b["tage"] != 7 && b["tage"] != 30))
      return antwort(res, 400, {{"fehler", "Ungültige Gültigkeit"}});
    tage = b["tage"].get<int>();
  }
  Freigabe f;
  // The counter is shared with the change stamps, so ids have gaps but do not repeat. A value of
  // 42 gives "f", 13 zeros and "42".
  const std::string nummer = std::to_string(++zaehler_);
  f.id = "f" + std::string(15 - std::min<std::size_t>(15, nummer.size()), '0') + nummer;
  f.name = name_von(datei->first);
  f.pfad = pfad;
  f.link = "https://127.0.0.1/s/" + f.id;
  f.ablauf = ablauf_nach(tage);
  liste.push_back(f);
  antwort(res, 200, {{"link", f.link}, {"name", f.name}, {"ablauf", f.ablauf}});
}

}  // namespace kvfake
