/*
 * Finds USB sticks by running lsblk under a time limit and filtering its JSON, and formats sizes
 * and sticks for output. The small field readers turn missing or oddly typed values into empty,
 * zero or false, so a poor entry drops out instead of failing the whole list. Broken JSON, a
 * missing device list or a failed lsblk is an error, while no matching stick gives an empty list.
 */
#include "usb/sticks.hpp"

#include <algorithm>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "basis/sprache.hpp"
#include "platform/prozess.hpp"
#include "util/json_strikt.hpp"
#include "util/leerraum.hpp"

namespace kv::usb {

namespace {

using Json = nlohmann::json;

// A JSON null counts as missing, as for the mount point of a partition that is not mounted.
std::string text_von(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// lsblk writes flags as booleans, older versions as "1"/"0" or numbers.
bool schalter(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_string()) return it->get<std::string>() == "1";
  if (it->is_number_integer()) return it->get<std::int64_t>() == 1;
  return false;
}

// Takes a size as a number or as a string of digits: "512" builds up as 5, 51, 512. A negative
// number or a string with another character gives 0, which sticks_lesen treats as no usable size.
std::uint64_t zahl(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer()) return it->get<std::int64_t>() > 0 ? static_cast<std::uint64_t>(it->get<std::int64_t>()) : 0;
  if (it->is_string()) {
    const std::string s = it->get<std::string>();
    std::uint64_t n = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return 0;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
  }
  return 0;
}

std::string name_aus(const Json& d) {
  std::string name = std::string(leerraum::ascii_trimmen(text_von(d, "vendor")));
  const std::string modell = std::string(leerraum::ascii_trimmen(text_von(d, "model")));
  if (!name.empty() && !modell.empty()) name += ' ';
  name += modell;
  return name;
}

// Collects mount points from the disk downwards through nested children. Both the single and the
// list form are read: "/media/a" beside ["/media/a", null] is kept once. The label is checked on
// children, not on the disk itself.
void kinder_ansehen(const Json& d, Stick& s) {
  if (auto m = text_von(d, "mountpoint"); !m.empty()) s.einhaengepunkte.push_back(m);
  if (auto it = d.find("mountpoints"); it != d.end() && it->is_array())
    for (const auto& m : *it)
      if (m.is_string() && !m.get<std::string>().empty() &&
          std::find(s.einhaengepunkte.begin(), s.einhaengepunkte.end(), m.get<std::string>()) == s.einhaengepunkte.end())
        s.einhaengepunkte.push_back(m.get<std::string>());
  auto kinder = d.find("children");
  if (kinder == d.end() || !kinder->is_array()) return;
  for (const auto& k : *kinder) {
    if (!k.is_object()) continue;
    if (text_von(k, "label") == "Ventoy") s.ventoy = true;
    kinder_ansehen(k, s);
  }
}

}  // namespace

std::expected<std::vector<Stick>, std::string> sticks_lesen(std::string_view lsblk_json) {
  auto j = json::parsen_strikt(lsblk_json);
  if (!j) return std::unexpected(j.error());
  if (!j->is_object() || !j->contains("blockdevices") || !(*j)["blockdevices"].is_array())
    return std::unexpected("no list of block devices");
  std::vector<Stick> out;
  for (const auto& d : (*j)["blockdevices"]) {
    if (!d.is_object() || text_von(d, "type") != "disk" || text_von(d, "tran") != "usb") continue;
    // Either flag is enough, since a USB disk may report itself as hot-pluggable without being
    // removable.
    if (!schalter(d, "rm") && !schalter(d, "hotplug")) continue;
    Stick s;
    s.id = text_von(d, "path");
    s.groesse = zahl(d, "size");
    if (s.id.empty() || s.groesse == 0) continue;
    s.name = name_aus(d);
    kinder_ansehen(d, s);
    out.push_back(std::move(s));
  }
  return out;
}

// The caller blocks in prozess_ausfuehren while a second thread waits for the limit. If fertig is
// set in time, say after 0.1 s of 20 s, the thread wakes and leaves the stop token alone;
// otherwise it requests the stop.
std::expected<Programmlauf, std::string> mit_frist(const std::string& programm, const std::vector<std::string>& args,
                                           std::chrono::seconds frist) {
  std::stop_source stop;
  std::mutex m;
  std::condition_variable cv;
  bool fertig = false;
  std::thread waechter([&] {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, frist, [&] { return fertig; })) stop.request_stop();
  });
  platform::ProzessOptionen o;
  o.stop = stop.get_token();
  auto r = platform::prozess_ausfuehren(programm, args, o);
  {
    // Set under the lock, so the change cannot fall between the watcher's check and its wait and
    // be missed.
    std::lock_guard lock(m);
    fertig = true;
  }
  cv.notify_all();
  // The watcher uses locals of this function by reference, so it must end before the return; after
  // the join the stop state is also final.
  waechter.join();
  if (!r) return std::unexpected(text_nach_sprache(programm + " lässt sich nicht starten: ", programm + " cannot be started: ") + r.error());
  if (stop.stop_requested())
    return std::unexpected(text_nach_sprache(programm + " antwortet nicht.", programm + " does not answer."));
  return Programmlauf{r->exit_code, std::move(r->ausgabe), std::move(r->fehler_ausgabe)};
}

std::expected<std::vector<Stick>, ApiFehler> sticks_auflisten() {
  // The columns have to cover the keys sticks_lesen looks up, which lsblk writes in lower case;
  // --bytes gives plain sizes instead of "29.8G".
  auto lauf = mit_frist("lsblk", {"--json", "--bytes", "--output", "NAME,PATH,SIZE,TYPE,TRAN,RM,HOTPLUG,VENDOR,MODEL,LABEL,MOUNTPOINT"},
                        std::chrono::seconds(20));
  if (!lauf) return std::unexpected(fehler_mit_ursache("USB-Sticks nicht lesbar:", "USB sticks unreadable:", lauf.error()));
  if (lauf->code != 0)
    return std::unexpected(fehler_mit_ursache("USB-Sticks nicht lesbar:", "USB sticks unreadable:",
                                              std::string(leerraum::ascii_trimmen(lauf->fehler_ausgabe))));
  auto sticks = sticks_lesen(lauf->ausgabe);
  if (!sticks) return std::unexpected(fehler_mit_ursache("USB-Sticks nicht lesbar:", "USB sticks unreadable:", sticks.error()));
  return std::move(*sticks);
}

// Units are powers of 1024: 32000000000 bytes become "29.8 GB". Below 2^30 the text is in whole
// MB.
std::string groesse_text(std::uint64_t n) {
  char puffer[32];
  if (n >= (1ull << 30)) std::snprintf(puffer, sizeof puffer, "%.1f GB", static_cast<double>(n) / (1ull << 30));
  else std::snprintf(puffer, sizeof puffer, "%.0f MB", static_cast<double>(n) / (1ull << 20));
  return puffer;
}

// The mount points are left out; the ordered type keeps the keys in the sequence set here.
nlohmann::ordered_json stick_json(const Stick& s) {
  nlohmann::ordered_json j;
  j["id"] = s.id;
  j["name"] = s.name;
  j["groesse"] = s.groesse;
  j["ventoy"] = s.ventoy;
  return j;
}

}  // namespace kv::usb
