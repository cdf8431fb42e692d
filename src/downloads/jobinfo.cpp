/*
 * Converts queue jobs to JSON and back. Writing builds an ordered object per job, collects these
 * in an array and dumps it as text; reading opens a record with the known keys and takes each
 * value with its type checked. The state travels as a word from one table that serves both
 * directions, and errors come back as plain strings.
 */
#include "downloads/jobinfo.hpp"

#include <array>

#include "util/ergebnis.hpp"

namespace kv::downloads {

namespace {
// Indexed by the value of JobZustand, so the order must match the enum: Done is 3 and gives
// "done". A new state needs its word at the same position.
constexpr std::array<std::string_view, 7> NAMEN = {"queued", "running", "paused", "done",
                                                   "skipped", "error", "canceled"};

template <class T>
std::expected<T, std::string> pflicht(const json::Datensatz& d, std::string_view name) {
  const auto* v = d.feld(name);
  if (!v) return std::unexpected("missing field `" + std::string(name) + "`");
  return json::lesen<T>(*v);
}
}  // namespace

std::string_view jobzustand_text(JobZustand z) { return NAMEN[static_cast<std::size_t>(z)]; }

std::expected<JobZustand, std::string> jobzustand_lesen(const nlohmann::json& v) {
  auto s = json::lesen<std::string>(v);
  if (!s) return std::unexpected(s.error());
  for (std::size_t i = 0; i < NAMEN.size(); ++i)
    if (*s == NAMEN[i]) return static_cast<JobZustand>(i);
  // The comparison is exact; a word in other case, such as "Queued", ends here.
  return std::unexpected("unknown variant `" + *s + "`");
}

bool ist_aktiv(JobZustand z) { return z == JobZustand::Queued || z == JobZustand::Running || z == JobZustand::Paused; }
bool wird_gespeichert(JobZustand z) { return ist_aktiv(z) || z == JobZustand::Error; }

nlohmann::ordered_json jobinfo_json(const JobInfo& j) {
  nlohmann::ordered_json o;
  o["id"] = j.id;
  o["name"] = j.name;
  o["remotePath"] = j.remotePath;
  o["localPath"] = j.localPath;
  o["total"] = j.total;
  o["done"] = j.done;
  o["speed"] = j.speed;
  o["state"] = jobzustand_text(j.state);
  // The key is written even without an error, as null.
  o["error"] = j.error ? nlohmann::ordered_json(*j.error) : nlohmann::ordered_json(nullptr);
  return o;
}

nlohmann::ordered_json jobs_wert(const std::vector<JobInfo>& jobs) {
  auto a = nlohmann::ordered_json::array();
  for (const auto& j : jobs) a.push_back(jobinfo_json(j));
  return a;
}

std::string jobs_json(const std::vector<JobInfo>& jobs) {
  // Indent -1 gives one line. Invalid UTF-8 in a name or path is replaced; the default handler
  // would throw.
  return jobs_wert(jobs).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<JobInfo, std::string> jobinfo_aus_json(const nlohmann::json& v) {
  auto d = json::Datensatz::oeffnen(
      v, {"id", "name", "remotePath", "localPath", "total", "done", "speed", "state", "error"});
  if (!d) return std::unexpected(d.error());
  JobInfo j;
  KV_TRY_ASSIGN(j.id, pflicht<std::uint64_t>(*d, "id"));
  KV_TRY_ASSIGN(j.name, pflicht<std::string>(*d, "name"));
  KV_TRY_ASSIGN(j.remotePath, pflicht<std::string>(*d, "remotePath"));
  KV_TRY_ASSIGN(j.localPath, pflicht<std::string>(*d, "localPath"));
  KV_TRY_ASSIGN(j.total, pflicht<std::uint64_t>(*d, "total"));
  KV_TRY_ASSIGN(j.done, pflicht<std::uint64_t>(*d, "done"));
  KV_TRY_ASSIGN(j.speed, pflicht<std::uint64_t>(*d, "speed"));
  // The state is a word, not a plain value, so it goes through jobzustand_lesen and repeats the
  // missing-key message of pflicht.
  const auto* zustand = d->feld("state");
  if (!zustand) return std::unexpected("missing field `state`");
  KV_TRY_ASSIGN(j.state, jobzustand_lesen(*zustand));
  if (const auto* e = d->feld("error")) {
    KV_TRY_ASSIGN(j.error, json::optional_lesen<std::string>(*e));
  }
  return j;
}

}  // namespace kv::downloads
