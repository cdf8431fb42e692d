/*
 * Answers the tree's routes from one sorted map whose keys read "owner:path", with the owner left
 * empty outside the personal area. A request is checked for its path, then served under the mutex
 * by the private handler that fits its route and method, and errors count as answers too. The
 * private handlers and helpers expect the mutex to be held. The public set-up and inspection
 * methods lock it themselves, so a handler must not call them: the mutex is not recursive.
 * Everything below a folder shares the prefix "folder/", which is how listings, sums and moves
 * find a subtree.
 */
#include "fake_dateibaum.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <thread>

namespace kvfake {

namespace {

using Json = nlohmann::json;

constexpr std::uint64_t MODUS_ORDNER = 0x80000000u | 0755;
constexpr std::uint64_t MODUS_DATEI = 0644;
constexpr std::uint64_t MODUS_LINK = 0x08000000u | 0777;

// The size check comes first because std::equal gets no end for `b` and would read past a shorter
// one. Only ASCII letters fold; the bytes of an umlaut must match exactly.
bool gleich_ohne_fall(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return klein(x) == klein(y); });
}

// A server path as the service takes it: absolute, no empty, "." or ".." parts.
bool pfad_gueltig(const std::string& p) {
  // The root has to be accepted before the next line, which refuses every path that ends in a
  // slash.
  if (p == "/") return true;
  if (p.empty() || p.front() != '/' || p.back() == '/') return false;
  // Takes one part per turn, from `a` up to the next slash. For "/a//b" the first part is "a",
  // then `a` is 3, where the next slash already stands, so the part is empty and the path is
  // refused.
  for (std::size_t a = 1;;) {
    auto e = p.find('/', a);
    auto teil = p.substr(a, e == std::string::npos ? std::string::npos : e - a);
    if (teil.empty() || teil == "." || teil == "..") return false;
    if (e == std::string::npos) return true;
    a = e + 1;
  }
}

// The exact name or the name plus a slash: a sibling such as "/PersoenlichAlt" belongs to the
// shared tree.
bool ist_persoenlich(const std::string& p) { return p == "/Persoenlich" || p.starts_with("/Persoenlich/"); }
bool ist_upload(const std::string& p) { return p == "/Upload" || p.starts_with("/Upload/"); }

// Reads the digits right after the 12 characters of "perso_quota=" and stops at the first other
// character, so "perso_quota=500 x" gives 500. No digits, a number too big for 64 bits, or 0 all
// mean that no quota applies.
std::optional<std::uint64_t> quota(const std::string& beschreibung) {
  auto i = beschreibung.find("perso_quota=");
  if (i == std::string::npos) return std::nullopt;
  std::uint64_t n = 0;
  auto* a = beschreibung.data() + i + 12;
  auto [e, f] = std::from_chars(a, beschreibung.data() + beschreibung.size(), n);
  if (f != std::errc() || n == 0) return std::nullopt;
  return n;
}

void fehler(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(Json{{"fehler", text}}.dump(), "application/json");
}

}  // namespace

// Keeps users apart only in the personal area: "/Persoenlich/a" becomes "anna:/Persoenlich/a" for
// anna, while "/Upload/a" is ":/Upload/a" for everyone.
std::string Dateibaum::schluessel(const std::string& pfad, const std::string& nutzer) const {
  return (ist_persoenlich(pfad) ? nutzer : std::string()) + ":" + pfad;
}

// ":/a/b" gives ":/a". For ":/a" the last slash directly follows the colon and is kept, giving
// ":/". The root is its own parent, so loops that climb with this must stop at a key ending in
// ":/".
std::string Dateibaum::eltern(const std::string& schl) {
  auto i = schl.rfind('/');
  auto dp = schl.find(':');
  if (i == dp + 1) return schl.substr(0, dp + 2);
  return schl.substr(0, i);
}

std::string Dateibaum::name_von(const std::string& schl) { return schl.substr(schl.rfind('/') + 1); }

std::vector<std::map<std::string, Dateibaum::Knoten>::const_iterator> Dateibaum::kinder(const std::string& schl) const {
  // The root key already ends in a slash; a second one would match no key.
  std::string praefix = schl.ends_with(":/") ? schl : schl + "/";
  std::vector<std::map<std::string, Knoten>::const_iterator> out;
  // A child's own entries sort right after it and before any name that
  // follows it, so each of them is skipped with one jump: listing costs the
  // number of children, not the size of the subtree below them.
  for (auto it = knoten_.lower_bound(praefix); it != knoten_.end() && it->first.starts_with(praefix);) {
    auto strich = it->first.find('/', praefix.size());
    // No further slash means a direct child. With the keys "a", "a.txt", "a/x" and "b", the first
    // two are collected, since '.' sorts before '/', then "a/x" causes a jump to "a0", which lands
    // on "b".
    if (strich == std::string::npos) {
      out.push_back(it++);
    } else {
      // '0' follows '/' in ASCII: past every key below this child.
      it = knoten_.lower_bound(it->first.substr(0, strich) + '0');
    }
  }
  return out;
}

// Returns the key of the sibling found, not just a yes, so that callers can tell the entry itself
// from another spelling of its name.
std::optional<std::string> Dateibaum::kollision(const std::string& schl) const {
  std::string name = name_von(schl);
  for (auto it : kinder(eltern(schl)))
    if (gleich_ohne_fall(name_von(it->first), name)) return it->first;
  return std::nullopt;
}

std::string Dateibaum::stempel() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char b[40];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S", &tm);
  // The counter serves as the fraction of the second, padded to nine digits: 42 gives
  // ".000000042Z". Two changes within one second therefore still get different stamps that sort in
  // order. The min keeps the padding from wrapping below zero once the counter has more than nine
  // digits.
  std::string z = std::to_string(++zaehler_);
  return std::string(b) + "." + std::string(9 - std::min<std::size_t>(9, z.size()), '0') + z + "Z";
}

// Climbs from the parent to the root and makes a folder of each step that is not one yet; existing
// folders keep their stamp. A file on the way would be replaced, which is why hochladen looks for
// one before calling this.
void Dateibaum::mit_eltern(const std::string& schl) {
  for (std::string e = eltern(schl); !e.ends_with(":/"); e = eltern(e)) {
    auto& k = knoten_[e];
    if (!k.ordner) k = {true, false, {}, stempel()};
  }
}

// The prefix needs no closing slash, because schluessel puts the user only before keys at or below
// "/Persoenlich". Folders count nothing.
std::uint64_t Dateibaum::belegt(const std::string& nutzer) const {
  std::uint64_t n = 0;
  std::string praefix = nutzer + ":/Persoenlich";
  for (auto it = knoten_.lower_bound(praefix); it != knoten_.end() && it->first.starts_with(praefix); ++it)
    if (!it->second.ordner) n += it->second.umfang();
  return n;
}

bool Dateibaum::beantworten(const std::string& route, const httplib::Request& req, httplib::Response& res,
                            const std::string& nutzer, const std::string& beschreibung, const Platte* platte) {
  if (route == "profile" && req.method == "GET") {
    res.set_content(Json{{"name", nutzer}, {"description", beschreibung}}.dump(), "application/json");
    return true;
  }
  if (route != "dirs" && route != "files" && route != "files/upload") return false;
  const std::string pfad = req.get_param_value("path");
  if (!pfad_gueltig(pfad)) return fehler(res, 400, "Ungültiger Pfad"), true;
  // Waits before taking the mutex, so a slow download does not hold up other requests.
  if (route == "files" && req.method == "GET" && verzoegerung_ms_ > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(verzoegerung_ms_.load()));
  std::lock_guard lock(mutex_);
  // Run on every request: a user's personal folder appears with the first one, and a root that was
  // deleted comes back. Existing entries stay as they are, though stempel still moves the counter
  // on.
  knoten_.try_emplace(nutzer + ":/Persoenlich", Knoten{true, false, {}, stempel()});
  knoten_.try_emplace(":/Upload", Knoten{true, false, {}, stempel()});
  const std::string schl = schluessel(pfad, nutzer);
  const bool ordner = route == "dirs";
  const bool moderator = beschreibung.find("moderator=1") != std::string::npos;
  auto darf_schreiben = [&](const std::string& p) { return ist_persoenlich(p) || moderator; };

  if (req.method == "GET" && route != "files/upload") {
    if (ordner) listen(schl, res);
    else holen(schl, req, res);
  } else if (req.method == "POST" && route == "files/upload") {
    // Uploads follow their own rule: everyone may write to "/Upload", and being a moderator opens
    // no other folder here.
    if (!ist_persoenlich(pfad) && !ist_upload(pfad)) return fehler(res, 403, "Nicht erlaubt"), true;
    const bool abgebrochen = schreibfehler_nehmen(Schreibfehler::UploadAbgebrochen, pfad);
    // A body broken off is also stored short. Because of the short circuit, a waiting
    // UploadGekuerzt fault for the same name is not used up by this request.
    const bool gekuerzt = abgebrochen || schreibfehler_nehmen(Schreibfehler::UploadGekuerzt, pfad);
    Knoten neu;
    if (platte) {
      neu.platte = *platte;
      // Only the recorded length shrinks; the file on disk keeps its bytes, and readers stop at
      // the length.
      if (gekuerzt) neu.platte.groesse /= 2;
    } else {
      neu.inhalt = gekuerzt ? req.body.substr(0, req.body.size() / 2) : req.body;
    }
    hochladen(schl, nutzer, beschreibung, std::move(neu), res);
    // Replaces the answer hochladen gave, while whatever it stored stays in the tree: the client
    // sees a failure although half a file is there.
    if (abgebrochen) fehler(res, 500, "Verbindung abgebrochen");
  } else if (req.method == "POST" && ordner) {
    if (!darf_schreiben(pfad) || pfad == "/") return fehler(res, 403, "Nicht erlaubt"), true;
    anlegen(schl, req.get_param_value("mkdir_parents") == "true", res);
  } else if (req.method == "PATCH" && route != "files/upload") {
    const std::string ziel = req.get_param_value("target");
    if (!pfad_gueltig(ziel) || ziel == "/") return fehler(res, 400, "Ungültiges Ziel"), true;
    // Source and target must lie in the same area, so nothing moves between the personal and the
    // shared tree, even for moderators.
    if (!darf_schreiben(pfad) || !darf_schreiben(ziel) || ist_persoenlich(pfad) != ist_persoenlich(ziel))
      return fehler(res, 403, "Nicht erlaubt"), true;
    // Asked only after the permission checks, so a request refused there leaves the fault waiting
    // for the next one.
    if (schreibfehler_nehmen(Schreibfehler::VerschiebenVerweigert, pfad)) return fehler(res, 403, "Verweigert"), true;
    umbenennen(schl, schluessel(ziel, nutzer), ordner, res);
  } else if (req.method == "DELETE" && route != "files/upload") {
    if (!darf_schreiben(pfad) || pfad == "/Persoenlich") return fehler(res, 403, "Nicht erlaubt"), true;
    if (schreibfehler_nehmen(Schreibfehler::LoeschenVerweigert, pfad)) return fehler(res, 403, "Verweigert"), true;
    loeschen(schl, ordner, res);
  } else {
    fehler(res, 405, "Methode nicht erlaubt");
  }
  return true;
}

void Dateibaum::schreibfehler(Schreibfehler art, const std::string& name) {
  std::lock_guard lock(mutex_);
  schreibfehler_.emplace_back(art, name);
}

// Takes the first fitting fault out of the list, so each one strikes once. The added slash keeps a
// fault for "a.txt" from striking "/Upload/ba.txt".
bool Dateibaum::schreibfehler_nehmen(Schreibfehler art, const std::string& pfad) {
  auto it = std::find_if(schreibfehler_.begin(), schreibfehler_.end(),
                         [&](const auto& f) { return f.first == art && pfad.ends_with("/" + f.second); });
  if (it == schreibfehler_.end()) return false;
  schreibfehler_.erase(it);
  return true;
}

void Dateibaum::listen(const std::string& schl, httplib::Response& res) {
  auto it = knoten_.find(schl);
  // The root has no entry of its own in the map and is let through without one.
  if (!schl.ends_with(":/") && (it == knoten_.end() || !it->second.ordner)) return fehler(res, 404, "Nicht gefunden");
  std::string out = "[";
  std::size_t i = 0;
  auto zeile = [&](const std::string& name, const Knoten& k) {
    std::uint64_t modus = k.link ? MODUS_LINK : k.ordner ? MODUS_ORDNER : MODUS_DATEI;
    std::uint64_t groesse = k.ordner ? 4096 : k.umfang();
    // `i` counts the rows written so far, so in the mixed form the first row is an object, the
    // second an array, and so on.
    bool als_array = form_ == ListenForm::Arrays || (form_ == ListenForm::Gemischt && i % 2 == 1);
    Json zeit = mit_zeiten_ ? Json(k.geaendert) : Json(nullptr);
    Json j;
    if (als_array) {
      j = Json::array({name, groesse, modus, zeit});
    } else {
      j = {{"name", name}, {"size", groesse}, {"mode", modus}};
      // An object drops the key when times are off, while an array keeps a null in fourth place so
      // that its length stays the same.
      if (mit_zeiten_) j["last_modified"] = zeit;
    }
    if (i++) out += ",";
    out += j.dump();
  };
  // The personal folder is stored under the user's key and is not among the children of ":/", so
  // the root listing adds it by hand, with a fixed stamp.
  if (schl == ":/") {
    Knoten p{true, false, {}, "2026-01-01T00:00:00.000000000Z"};
    zeile("Persoenlich", p);
  }
  for (auto k : kinder(schl)) zeile(name_von(k->first), k->second);
  out += "]";
  res.set_content(out, "application/json");
}

void Dateibaum::holen(const std::string& schl, const httplib::Request& req, httplib::Response& res) {
  auto it = knoten_.find(schl);
  if (it == knoten_.end() || it->second.ordner) return fehler(res, 404, "Nicht gefunden");
  const Knoten& k = it->second;
  auto senden = [&] {
    if (k.platte.datei.empty()) return res.set_content(k.inhalt, "application/octet-stream");
    // Read from disk as the server library asks for each piece (or the asked range).
    res.set_content_provider(k.platte.groesse, "application/octet-stream",
                             [datei = k.platte.datei](std::size_t ab, std::size_t laenge, httplib::DataSink& sink) {
                               // Runs after holen has returned and released the mutex. It
                               // therefore works from its own copy of the file name and opens the
                               // file again for each piece.
                               std::FILE* f = std::fopen(datei.c_str(), "rb");
                               if (!f || std::fseek(f, static_cast<long>(ab), SEEK_SET) != 0) {
                                 if (f) std::fclose(f);
                                 return false;
                               }
                               // Hands over at most 1 MiB per call; the library asks again from
                               // the new offset.
                               std::string stueck(std::min<std::size_t>(laenge, 1 << 20), '\0');
                               const std::size_t n = std::fread(stueck.data(), 1, stueck.size(), f);
                               std::fclose(f);
                               // Nothing read means the file is shorter than its recorded length;
                               // false ends the transfer.
                               return n > 0 && sink.write(stueck.data(), n);
                             });
  };
  auto range = req.get_header_value("Range");
  res.set_header("Accept-Ranges", "bytes");
  if (range.empty()) return senden();
  std::uint64_t von = 0;
  auto strich = range.find('-');
  if (!range.starts_with("bytes=") || strich == std::string::npos) return fehler(res, 400, "Range");
  std::from_chars(range.data() + 6, range.data() + strich, von);
  // With 10 bytes stored, a start of 9 is served and 10 gets 416. An empty file refuses every
  // range, even one from 0.
  if (von >= k.umfang()) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(k.umfang()));
    return;
  }
  // The server library cuts the requested range out of the whole body and
  // names it in Content-Range.
  res.status = 206;
  senden();
}

void Dateibaum::anlegen(const std::string& schl, bool eltern_anlegen, httplib::Response& res) {
  // An existing folder of the same name is a conflict as well, so creating twice answers 409.
  if (kollision(schl)) return fehler(res, 409, "Existiert bereits");
  auto e = eltern(schl);
  auto it = knoten_.find(e);
  bool eltern_da = e.ends_with(":/") || (it != knoten_.end() && it->second.ordner);
  if (!eltern_da) {
    if (!eltern_anlegen) return fehler(res, 404, "Übergeordneter Ordner fehlt");
    // The parent's entry exists but is no folder, and mit_eltern would overwrite it.
    if (it != knoten_.end()) return fehler(res, 409, "Eine Datei steht im Weg");
    mit_eltern(schl);
  }
  knoten_[schl] = {true, false, {}, stempel()};
  res.status = 201;
  res.set_content("{}", "application/json");
}

void Dateibaum::umbenennen(const std::string& von, const std::string& nach, bool ordner, httplib::Response& res) {
  auto it = knoten_.find(von);
  if (it == knoten_.end() || it->second.ordner != ordner) return fehler(res, 404, "Nicht gefunden");
  // A match with the source itself is no conflict, so ":/a" may become ":/A".
  if (auto k = kollision(nach); k && *k != von) return fehler(res, 409, "Existiert bereits");
  // A folder cannot move below itself. The slash matters: ":/a" to ":/ab" is allowed.
  if (nach.starts_with(von + "/")) return fehler(res, 400, "Ziel liegt in der Quelle");
  auto e = knoten_.find(eltern(nach));
  if (!eltern(nach).ends_with(":/") && (e == knoten_.end() || !e->second.ordner))
    return fehler(res, 404, "Zielordner fehlt");
  if (!ordner) vorfassung_merken(von, it->second);
  std::vector<std::pair<std::string, Knoten>> neu;
  // Walks the whole map because a folder and its contents need not be neighbours: ":/a.txt" sorts
  // between ":/a" and ":/a/x". Entries go back in only after the scan. Moving ":/a" to ":/b" turns
  // ":/a/x" into ":/b" plus "/x"; stamps stay unchanged.
  for (auto i = knoten_.begin(); i != knoten_.end();) {
    if (i->first == von || i->first.starts_with(von + "/")) {
      neu.emplace_back(nach + i->first.substr(von.size()), std::move(i->second));
      i = knoten_.erase(i);
    } else {
      ++i;
    }
  }
  for (auto& [k, v] : neu) knoten_[k] = std::move(v);
  res.set_content("{}", "application/json");
}

void Dateibaum::loeschen(const std::string& schl, bool ordner, httplib::Response& res) {
  auto it = knoten_.find(schl);
  if (it == knoten_.end() || it->second.ordner != ordner) return fehler(res, 404, "Nicht gefunden");
  if (ordner && !kinder(schl).empty()) return fehler(res, 400, "Ordner ist nicht leer");
  // The content may be moved out, since the entry is erased right after; umbenennen passes a copy
  // because it still needs its own.
  if (!ordner) vorfassung_merken(schl, std::move(it->second));
  knoten_.erase(it);
  res.set_content("{}", "application/json");
}

// All checks come before the first change, so a refused upload leaves the tree as it was. An
// upload to exactly the same key replaces the file; another spelling of its name is a conflict.
void Dateibaum::hochladen(const std::string& schl, const std::string& nutzer, const std::string& beschreibung,
                          Knoten neu, httplib::Response& res) {
  auto it = knoten_.find(schl);
  if (it != knoten_.end() && it->second.ordner) return fehler(res, 409, "Ein Ordner steht im Weg");
  if (auto k = kollision(schl); k && *k != schl) return fehler(res, 409, "Existiert bereits");
  if (schl.starts_with(nutzer + ":/Persoenlich/")) {
    std::uint64_t alt = it == knoten_.end() ? 0 : it->second.umfang();
    // The file being replaced is part of belegt, so the subtraction cannot wrap. With a quota of
    // 100, 90 used and an old file of 30, a new one of 40 just fits and 41 gets 413.
    if (auto q = quota(beschreibung); q && belegt(nutzer) - alt + neu.umfang() > *q)
      return fehler(res, 413, "Speicher voll");
  }
  for (std::string e = eltern(schl); !e.ends_with(":/"); e = eltern(e)) {
    auto k = knoten_.find(e);
    if (k != knoten_.end() && !k->second.ordner) return fehler(res, 409, "Eine Datei steht im Weg");
  }
  mit_eltern(schl);
  // `it` is still valid here, as inserting into a std::map leaves iterators alone. The old content
  // must be handed on before the assignment below overwrites it.
  if (it != knoten_.end()) vorfassung_merken(schl, std::move(it->second));
  neu.geaendert = stempel();
  knoten_[schl] = std::move(neu);
  res.status = 201;
  res.set_content("{}", "application/json");
}

// Writes straight into the tree: no rights, quota or name collisions are checked, and no earlier
// version is kept of a file it replaces.
void Dateibaum::datei(const std::string& pfad, std::string inhalt, const std::string& nutzer) {
  std::lock_guard lock(mutex_);
  auto s = schluessel(pfad, nutzer);
  mit_eltern(s);
  knoten_[s] = {false, false, std::move(inhalt), stempel()};
}

void Dateibaum::entfernen(const std::string& pfad, const std::string& nutzer) {
  std::lock_guard lock(mutex_);
  knoten_.erase(schluessel(pfad, nutzer));
}

void Dateibaum::ordner(const std::string& pfad, const std::string& nutzer) {
  std::lock_guard lock(mutex_);
  auto s = schluessel(pfad, nutzer);
  mit_eltern(s);
  knoten_[s] = {true, false, {}, stempel()};
}

void Dateibaum::link(const std::string& pfad, const std::string& nutzer) {
  std::lock_guard lock(mutex_);
  auto s = schluessel(pfad, nutzer);
  mit_eltern(s);
  // A link is stored as no folder, so the "files" routes read, move and delete it like an empty
  // file.
  knoten_[s] = {false, true, {}, stempel()};
}

void Dateibaum::viele_dateien(const std::string& ordner, std::size_t anzahl, const std::string& nutzer) {
  std::lock_guard lock(mutex_);
  auto s = schluessel(ordner, nutzer);
  // The made-up child "/x" makes mit_eltern create the folder itself, not just its parents.
  mit_eltern(s + "/x");
  std::string zeit = stempel();
  // Sizes run from 0 to 6 bytes and start over: Datei-6 has 6 bytes, Datei-7 none. All share one
  // stamp.
  for (std::size_t i = 0; i < anzahl; ++i)
    knoten_[s + "/Datei-" + std::to_string(i) + ".bin"] = {false, false, std::string(i % 7, 'x'), zeit};
}

std::optional<std::string> Dateibaum::inhalt(const std::string& pfad, const std::string& nutzer) const {
  std::lock_guard lock(mutex_);
  auto it = knoten_.find(schluessel(pfad, nutzer));
  if (it == knoten_.end() || it->second.ordner) return std::nullopt;
  const Platte& p = it->second.platte;
  if (p.datei.empty()) return it->second.inhalt;
  std::string d(p.groesse, '\0');
  std::FILE* f = std::fopen(p.datei.c_str(), "rb");
  if (!f) return std::nullopt;
  // Reads no more than the recorded length, so a halved upload shows its half; a shorter file on
  // disk gives what is there.
  d.resize(std::fread(d.data(), 1, d.size(), f));
  std::fclose(f);
  return d;
}

// False for "/", which has no entry. "/Upload" and the personal folder exist only after a first
// request or a set-up call.
bool Dateibaum::ist_ordner(const std::string& pfad, const std::string& nutzer) const {
  std::lock_guard lock(mutex_);
  auto it = knoten_.find(schluessel(pfad, nutzer));
  return it != knoten_.end() && it->second.ordner;
}

bool Dateibaum::existiert(const std::string& pfad, const std::string& nutzer) const {
  std::lock_guard lock(mutex_);
  return knoten_.count(schluessel(pfad, nutzer)) > 0;
}

std::vector<std::string> Dateibaum::unter(const std::string& pfad, const std::string& nutzer) const {
  std::lock_guard lock(mutex_);
  auto s = schluessel(pfad, nutzer);
  std::string praefix = s.ends_with(":/") ? s : s + "/";
  std::vector<std::string> out;
  // The order is that of the keys, so "a.txt" comes before "a/x". The owner and the colon are cut
  // off.
  for (auto it = knoten_.lower_bound(praefix); it != knoten_.end() && it->first.starts_with(praefix); ++it)
    out.push_back(it->first.substr(it->first.find(':') + 1) + (it->second.ordner ? "/" : ""));
  return out;
}

std::optional<std::string> Dateibaum::geaendert(const std::string& pfad, const std::string& nutzer) const {
  std::lock_guard lock(mutex_);
  auto it = knoten_.find(schluessel(pfad, nutzer));
  if (it == knoten_.end()) return std::nullopt;
  return it->second.geaendert;
}

void Dateibaum::listen_form(ListenForm f) {
  std::lock_guard lock(mutex_);
  form_ = f;
}

void Dateibaum::mit_zeiten(bool ja) {
  std::lock_guard lock(mutex_);
  mit_zeiten_ = ja;
}

}  // namespace kvfake
