/*
 * Copies or moves chosen entries between a cloud connection and the service, with rclone doing the
 * work in a background task. cloud_transfer validates the request, reserves the single transfer
 * slot, checks the destination and the free space, then publishes a running job and starts
 * transfer_task. The task runs rclone item by item; the JSON log updates the counters in
 * CloudState, and ende_setzen records how it ended. The job and the reservation are guarded by
 * job_sperre, while a cancel travels through the counter abbruch_generation. Changes are announced
 * after the lock is released.
 */
#include "cloud/transfer.hpp"

#include <map>

#include "api/dateien.hpp"
#include "api/geraet.hpp"
#include "api/sitzung.hpp"
#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "cloud/cloud_zustand.hpp"
#include "cloud/korvane_remote.hpp"
#include "cloud/rclone.hpp"
#include "runtime/laufzeit.hpp"
#include "util/ascii.hpp"
#include "util/ergebnis.hpp"
#include "util/utf8.hpp"

namespace kv::cloud {

namespace {

constexpr std::size_t MAX_LOGZEILE = 1 << 20;

// Negative, fractional or missing values count as 0. Unsigned numbers are accepted before the
// signed comparison, because a value above the signed range would turn negative in it.
std::uint64_t zaehler(const nlohmann::json& stats, const char* key) {
  if (stats.contains(key) && stats[key].is_number_integer() && (stats[key].is_number_unsigned() || stats[key].get<std::int64_t>() >= 0))
    return stats[key].get<std::uint64_t>();
  return 0;
}

void ende_setzen(CloudState& c, const std::string& zustand, std::string message) {
  {
    std::lock_guard lock(c.job_sperre);
    if (c.job) {
      c.job->state = zustand;
      c.job->message = std::move(message);
    }
  }
  // Outside the lock, so that whatever reacts to the event can take job_sperre itself.
  cloud_changed_emit(c);
}

// Without a folder the name stands alone; "/" + name would point to an absolute path on some
// remotes.
std::string remote_pfad(const std::string& ordner, const std::string& name) { return ordner.empty() ? name : ordner + "/" + name; }

std::string remote_operand(const TransferAuftrag& a, const std::string& name) {
  return a.remote + ":" + remote_pfad(a.remote_ordner, name);
}
std::string dienst_operand(const TransferAuftrag& a, const std::string& name) {
  return "korvane:" + a.dienst_ordner + "/" + name;
}
// The destination side of the transfer. Setting an entry aside uses it for both operands, so that
// rename stays within one remote.
std::string ziel_operand(const TransferAuftrag& a, const std::string& name) {
  return a.to_korvane ? dienst_operand(a, name) : remote_operand(a, name);
}

// One rclone run of the transfer: the user's configuration and the service's remote.
std::expected<RcloneBefehl, ApiFehler> auftrag_befehl(const framework::App& app, const TransferAuftrag& a,
                                                      std::initializer_list<std::string> args) {
  KV_TRY_ASSIGN(RcloneBefehl b, rclone_command(app));
  b.args.insert(b.args.end(), args.begin(), args.end());
  // Describes the remote "korvane:" in the child's environment, so operands with that name work
  // without an entry in the user's configuration file.
  KV_TRY(korvane_remote_env(b, a.benutzer, a.obscured, a.geraete_kopf));
  return b;
}

// Keeps the spelling found at the destination, since the map key is folded and could not be used
// to address the entry.
struct ZielEintrag {
  std::string name;
  bool ordner = false;
};

// The entries of the destination folder by their names with ASCII letters
// lower-cased (the service folds them); a folder that does not exist yet
// (rclone's exit code 3) holds none.
std::expected<std::map<std::string, ZielEintrag>, ApiFehler> ziel_eintraege(const framework::App& app, const TransferAuftrag& a,
                                                                          std::stop_token stop) {
  const std::string ordner = a.to_korvane ? "korvane:" + a.dienst_ordner : a.remote + ":" + a.remote_ordner;
  KV_TRY_ASSIGN(RcloneBefehl b, auftrag_befehl(app, a, {"lsjson", ordner, "--max-depth", "1", "--no-modtime", "--no-mimetype"}));
  // Run directly and not through rclone_starten, which would turn exit code 3 into an error before
  // it could be read as "no such folder".
  platform::ProzessOptionen o;
  o.umgebung = b.umgebung;
  o.stop = stop;
  o.endet_mit_programm = true;
  auto r = platform::prozess_ausfuehren(b.programm, b.args, o);
  if (!r) return std::unexpected(ApiFehler::io(r.error()));
  std::map<std::string, ZielEintrag> out;
  if (r->exit_code == 3) return out;
  if (r->exit_code != 0) return std::unexpected(ApiFehler::other(rclone_fehlerzeile(utf8::ersetzen(r->fehler_ausgabe))));
  nlohmann::json j = nlohmann::json::parse(r->ausgabe, nullptr, false);
  // Parsing without exceptions yields a discarded value on bad text, which is not an array and
  // ends here too.
  if (!j.is_array()) return std::unexpected(ApiFehler::other("rclone: lsjson"));
  for (const auto& e : j)
    if (e.is_object() && e.contains("Name") && e["Name"].is_string())
      out.emplace(ascii::klein(e["Name"].get<std::string>()),
                  ZielEintrag{e["Name"].get<std::string>(), e.contains("IsDir") && e["IsDir"] == true});
  return out;
}

// Refuses items whose names are taken at the destination; with a confirmed
// replace gives each of them the free name its present entry moves to.
std::expected<void, ApiFehler> ziel_belegung_pruefen(const framework::App& app, TransferAuftrag& a, bool ersetzen, std::stop_token stop) {
  // The destination is listed once, and the whole request is refused if any name is taken, so
  // nothing is transferred by halves. An item "Foto.jpg" meets an existing "foto.JPG" because both
  // fold to "foto.jpg".
  KV_TRY_ASSIGN(auto vorhanden, ziel_eintraege(app, a, stop));
  std::vector<std::string> belegt;
  for (const auto& item : a.items)
    if (vorhanden.contains(ascii::klein(item.name))) belegt.push_back(item.name);
  if (belegt.empty()) return {};
  if (!ersetzen) return std::unexpected(ziel_belegt_fehler(belegt));
  // Holds the present names and the incoming ones: an entry must not be moved to a name that a
  // later item of the same transfer will use.
  std::set<std::string> genommen;
  for (const auto& [klein, _] : vorhanden) genommen.insert(klein);
  for (const auto& item : a.items) genommen.insert(ascii::klein(item.name));
  for (auto& item : a.items) {
    auto it = vorhanden.find(ascii::klein(item.name));
    if (it == vorhanden.end()) continue;
    std::string neu = beiseite_name(it->second.name, it->second.ordner, genommen);
    // Reserves the new name for the rest of the loop, so two entries can't be set aside under the
    // same one.
    genommen.insert(ascii::klein(neu));
    // For the existing "foto.JPG" this records the move to "foto (old).JPG", in its present
    // spelling; transfer_task carries it out.
    item.beiseite = Beiseite{it->second.name, std::move(neu)};
  }
  return {};
}

// Three outcomes: an error, a cancel, or neither, which means success. A default value therefore
// counts as success, and transfer_task relies on that for items with nothing to set aside.
struct ItemLauf {
  std::optional<ApiFehler> urteil;
  bool abgebrochen = false;
};

// Runs one rclone process of an item, reading its JSON log into the job; a
// cancel since `generation` ends it.
ItemLauf rclone_lauf(framework::App& app, CloudState& c, const TransferAuftrag& a, std::uint64_t generation,
                 std::initializer_list<std::string> args) {
  auto b = auftrag_befehl(app, a, args);
  if (!b) return {b.error()};
  // Outlives the single log lines: it keeps the last error message until the exit code is known.
  std::string letzte;
  auto lauf = platform::prozess_zeilenweise(
      b->programm, b->args, b->umgebung, MAX_LOGZEILE,
      [&](std::string_view zeile) {
        if (logzeile_lesen(zeile, c, letzte)) cloud_changed_emit(c);
      },
      [&] { return c.abbruch_generation.load() != generation; });
  if (!lauf) return {ApiFehler::other(text_nach_sprache("rclone nicht startbar (", "rclone can't be started (") + lauf.error() + ").")};
  if (lauf->abgebrochen) return {std::nullopt, true};
  return {item_urteil(lauf->exit_code, letzte)};
}

// Holds the transfer slot from the check until the job is set or the request fails.
class Reservierung {
 public:
  explicit Reservierung(CloudState& c) : c_(c) {}
  // Frees the slot on every early return of cloud_transfer. Once einloesen has run, the slot
  // belongs to the job and nothing is left to release.
  ~Reservierung() {
    if (!gehalten_) return;
    std::lock_guard lock(c_.job_sperre);
    c_.reserviert = false;
  }
  // Test and reservation happen under one lock, so of two simultaneous requests only one gets
  // true.
  bool nehmen() {
    std::lock_guard lock(c_.job_sperre);
    if (c_.reserviert || (c_.job && c_.job->state == "running")) return false;
    c_.reserviert = gehalten_ = true;
    return true;
  }
  // Sets the job and drops the reservation in one locked step. Between two steps another request
  // could find the slot free.
  void einloesen(TransferJob job) {
    std::lock_guard lock(c_.job_sperre);
    c_.job = std::move(job);
    c_.reserviert = gehalten_ = false;
  }

 private:
  CloudState& c_;
  bool gehalten_ = false;
};

// Checks only the shape of the list; the names themselves are checked in cloud_transfer. Each item
// starts without a name to set aside, which ziel_belegung_pruefen fills in where needed.
std::expected<std::vector<TransferItem>, app::BefehlFehler> items_lesen(app::Befehlskontext& k) {
  auto roh = k.arg<nlohmann::json>("items");
  if (!roh) return std::unexpected(std::move(roh).error());
  auto falsch = [](std::string grund) {
    return std::unexpected(app::BefehlFehler::rahmen(app::argument_fehler("items", "cloud_transfer", grund)));
  };
  if (!roh->is_array()) return falsch("expected a sequence");
  std::vector<TransferItem> items;
  for (const auto& e : *roh) {
    if (!e.is_object() || !e.contains("name") || !e["name"].is_string() || !e.contains("isDir") || !e["isDir"].is_boolean())
      return falsch("expected TransferItem {name, isDir}");
    items.push_back({e["name"].get<std::string>(), e["isDir"].get<bool>()});
  }
  return items;
}

}  // namespace

// One item is named, several are counted: "Copy 3 entries → Drive". Towards the service the
// connection name is left out, and the space this leaves at the end is trimmed.
std::string transfer_label(const std::vector<TransferItem>& items, bool to_korvane, bool mv, const std::string& name) {
  std::string verb = text_nach_sprache(mv ? "Verschieben" : "Kopieren", mv ? "Move" : "Copy");
  std::string was = items.size() == 1 ? "„" + items[0].name + "“"
                                      : std::to_string(items.size()) + text_nach_sprache(" Einträge", " entries");
  std::string label = verb + " " + was + " " + (to_korvane ? "→ Korvane" : "→") + " " + (to_korvane ? "" : name);
  while (!label.empty() && label.back() == ' ') label.pop_back();
  return label;
}

// Puts the mark before the extension and counts up until the folded name is free: "a.txt" gives "a
// (old).txt", then "a (old 2).txt". The names in the set must already be lower-cased, because the
// candidate is folded before the lookup.
std::string beiseite_name(const std::string& name, bool ordner, const std::set<std::string>& belegt) {
  const auto punkt = ordner ? std::string::npos : name.rfind('.');
  // A dot at the start is no extension, so ".profile" becomes ".profile (old)". Folders are never
  // split: "v1.2" becomes "v1.2 (old)".
  const bool endung = punkt != std::string::npos && punkt > 0;
  const std::string stamm = endung ? name.substr(0, punkt) : name;
  const std::string rest = endung ? name.substr(punkt) : "";
  const std::string marke = text_nach_sprache("alt", "old");
  for (std::size_t n = 1;; ++n) {
    std::string kandidat = stamm + " (" + marke + (n > 1 ? " " + std::to_string(n) : "") + ")" + rest;
    if (!belegt.contains(ascii::klein(kandidat))) return kandidat;
  }
}

// Lists at most ten names and counts the rest: twelve names end in "and 2 more".
ApiFehler ziel_belegt_fehler(const std::vector<std::string>& namen) {
  constexpr std::size_t GEZEIGT = 10;
  std::string de, en;
  for (std::size_t i = 0; i < namen.size() && i < GEZEIGT; ++i) {
    de += (i ? ", „" : "„") + namen[i] + "“";
    en += (i ? ", “" : "“") + namen[i] + "”";
  }
  if (namen.size() > GEZEIGT) {
    de += " und " + std::to_string(namen.size() - GEZEIGT) + " weitere";
    en += " and " + std::to_string(namen.size() - GEZEIGT) + " more";
  }
  return ApiFehler::other("Am Ziel gibt es schon " + de + ". Nichts wurde übertragen.",
                          "Already at the destination: " + en + ". Nothing was transferred.");
}

// The exit code decides first, so an error that a retry overcame doesn't fail the item. Signs of a
// full destination are looked for before the message is passed on as it stands.
std::optional<ApiFehler> item_urteil(int exit_code, const std::string& m) {
  if (exit_code == 0) return std::nullopt;
  for (const char* zeichen : {"quota", "413", "space"})
    if (m.find(zeichen) != std::string::npos) return ApiFehler::space_full();
  if (!m.empty()) return ApiFehler::other(m);
  return ApiFehler::other("Übertragung fehlgeschlagen.", "Transfer failed.");
}

// Returns true only when the job's counters were written, which tells the caller to announce a
// change. Lines that aren't JSON objects are skipped. A statistics line is never taken as an error
// message, whatever its level.
bool logzeile_lesen(std::string_view zeile, CloudState& c, std::string& letzte_meldung) {
  nlohmann::json j = nlohmann::json::parse(zeile, nullptr, false);
  if (!j.is_object()) return false;
  if (j.contains("stats")) {
    const auto& s = j["stats"].is_object() ? j["stats"] : nlohmann::json::object();
    std::lock_guard lock(c.job_sperre);
    // Without a job there is nothing to count into.
    if (!c.job) return false;
    c.job->bytes = zaehler(s, "bytes");
    c.job->totalBytes = zaehler(s, "totalBytes");
    c.job->files = zaehler(s, "transfers");
    c.job->totalFiles = zaehler(s, "totalTransfers");
    return true;
  }
  if (j.contains("level") && j["level"] == "error")
    letzte_meldung = j.contains("msg") && j["msg"].is_string() ? utf8::ersetzen(j["msg"].get<std::string>()) : "";
  return false;
}

void transfer_task(framework::App& app, std::shared_ptr<CloudState> c, TransferAuftrag a) {
  std::vector<std::string> fehler;
  // Items run one after another. A failed one is noted and the next still starts; a cancel ends
  // the loop, and items already finished stay at the destination.
  for (const auto& item : a.items) {
    const std::string& quelle = a.to_korvane ? remote_operand(a, item.name) : dienst_operand(a, item.name);
    const std::string& ziel = a.to_korvane ? dienst_operand(a, item.name) : remote_operand(a, item.name);
    // For a file the "to" forms take the destination as the exact new name; plain copy would treat
    // "Docs/a.txt" as a folder and put the file inside it. For a folder, copy and move transfer
    // its contents into the named destination folder.
    const char* befehl = a.mv ? (item.isDir ? "move" : "moveto") : (item.isDir ? "copy" : "copyto");
    // Read once per item, so setting aside and transferring share it: a cancel that comes during
    // the first also stops the second.
    const std::uint64_t generation = c->abbruch_generation.load();
    ItemLauf lauf;
    // A confirmed replace keeps what is there: renamed beside it first; when
    // that fails, nothing is transferred onto it.
    if (item.beiseite)
      lauf = rclone_lauf(app, *c, a, generation,
                         {"moveto", ziel_operand(a, item.beiseite->vorhanden), ziel_operand(a, item.beiseite->neu),
                          "--use-json-log", "--log-level", "NOTICE", "--retries", "3"});
    if (!lauf.abgebrochen && !lauf.urteil)
      lauf = rclone_lauf(app, *c, a, generation,
                         {befehl, quelle, ziel, "--use-json-log", "--stats", "1s", "--stats-log-level", "NOTICE",
                          "--log-level", "NOTICE", "--transfers", "2", "--retries", "3"});
    if (lauf.abgebrochen) {
      ende_setzen(*c, "canceled", text_nach_sprache("Abgebrochen.", "Canceled."));
      return;
    }
    if (lauf.urteil) fehler.push_back(item.name + ": " + api_fehler_text(*lauf.urteil));
  }
  if (fehler.empty()) {
    ende_setzen(*c, "done", "Fertig.");
    return;
  }
  std::string message;
  // Joined into one line, such as "a.txt: ... · b.txt: ...".
  for (const auto& f : fehler) message += (message.empty() ? "" : " · ") + f;
  ende_setzen(*c, "error", std::move(message));
}

app::BefehlErgebnis cloud_job(app::Befehlskontext& k) { return app::ok(transfer_job_json(job_schnappschuss(*k.state.cloud))); }

app::BefehlErgebnis cloud_cancel(app::Befehlskontext& k) {
  // Returns at once; a running child is ended when its reader next sees that the counter has
  // changed. With no transfer running the step has no effect, because an item compares only with
  // the value it read itself.
  k.state.cloud->abbruch_generation.fetch_add(1);
  return app::ok();
}

app::BefehlErgebnis cloud_transfer(app::Befehlskontext& k) {
  auto name = k.arg<std::string>("name");
  if (!name) return std::unexpected(std::move(name).error());
  auto to_korvane = k.arg<bool>("toKorvane");
  if (!to_korvane) return std::unexpected(std::move(to_korvane).error());
  auto items = items_lesen(k);
  if (!items) return std::unexpected(std::move(items).error());
  auto src = k.arg<std::string>("srcDir");
  if (!src) return std::unexpected(std::move(src).error());
  auto dst = k.arg<std::string>("dstDir");
  if (!dst) return std::unexpected(std::move(dst).error());
  auto mv = k.arg<bool>("mv");
  if (!mv) return std::unexpected(std::move(mv).error());
  auto ersetzen = k.arg_optional<bool>("replace");
  if (!ersetzen) return std::unexpected(std::move(ersetzen).error());

  CloudState& c = *k.state.cloud;
  Reservierung reservierung(c);
  {
    // A first look before the empty list is accepted, so that an empty request during a transfer
    // still reports that one is running. The binding test is nehmen below.
    std::lock_guard lock(c.job_sperre);
    if (c.reserviert || (c.job && c.job->state == "running"))
      return std::unexpected(ApiFehler::other("Es läuft schon eine Übertragung.", "A transfer is already running."));
  }
  if (items->empty()) return app::ok();
  if (!reservierung.nehmen())
    return std::unexpected(ApiFehler::other("Es läuft schon eine Übertragung.", "A transfer is already running."));

  TransferAuftrag a;
  a.to_korvane = *to_korvane;
  a.mv = *mv;
  // Source and destination are swapped into fixed roles: whatever the direction, one folder
  // belongs to the connection and the other to the service.
  a.remote_ordner = a.to_korvane ? *src : *dst;
  a.dienst_ordner = a.to_korvane ? *dst : *src;
  // The connection is addressed by its normalised name, while the label shown to the user keeps
  // the name as given.
  auto remote = cloud_remote_name_check(*name);
  if (!remote) return std::unexpected(remote.error());
  a.remote = *remote;
  if (auto r = cloud_path_check(a.remote_ordner); !r) return std::unexpected(r.error());
  if (auto r = api::nur_persoenlich(a.dienst_ordner); !r) return std::unexpected(r.error());
  for (const auto& item : *items)
    if (item.name.empty() || item.name == "." || item.name == ".." || item.name.find_first_of("/\\") != std::string::npos)
      return std::unexpected(ApiFehler::other("Ungültiger Name.", "Invalid name."));
  a.items = std::move(*items);
  auto zugang = api::sitzung_zugangsdaten(*c.sitzung);
  if (!zugang) return std::unexpected(ApiFehler::not_logged_in());
  a.benutzer = zugang->first;
  // rclone expects the password setting of a remote in its obscured form, not as plain text.
  auto obscured = rclone_obscure(zugang->second);
  if (!obscured) return std::unexpected(obscured.error());
  a.obscured = std::move(*obscured);
  a.geraete_kopf = api::geraete_kopf_wert(*c.sitzung);
  if (auto r = geraete_kopf_pruefen(a.geraete_kopf); !r) return std::unexpected(r.error());
  // Must follow the lines that set the user, the password and the device header, since listing the
  // destination already builds its command from them. It also fills in the names for a confirmed
  // replace.
  if (auto r = ziel_belegung_pruefen(k.app, a, ersetzen->value_or(false), k.stop); !r) return std::unexpected(r.error());

  // Only uploads are measured against the quota. Replaced entries give no credit, because they are
  // renamed and go on taking up space.
  if (a.to_korvane) {
    std::uint64_t gewaehlt = 0;
    for (const auto& item : a.items) {
      auto r = rclone_run(k.app, {"size", a.remote + ":" + remote_pfad(a.remote_ordner, item.name), "--json"}, k.stop);
      if (!r) return std::unexpected(r.error());
      nlohmann::json j = nlohmann::json::parse(*r, nullptr, false);
      // A size that is missing or negative adds nothing to the sum.
      if (j.is_object() && j.contains("bytes") && j["bytes"].is_number_integer() && j["bytes"].get<std::int64_t>() >= 0)
        gewaehlt += j["bytes"].get<std::uint64_t>();
    }
    auto quota = api::profil_quota(*c.sitzung);
    if (!quota) return std::unexpected(quota.error());
    // Without a quota there is no limit to compare with, and the used space isn't asked for.
    if (*quota) {
      auto belegt = api::perso_belegung(*c.sitzung);
      if (!belegt) return std::unexpected(belegt.error());
      // Used space can exceed the quota. With 1200 used of 1000 the unsigned difference would wrap
      // to a huge number, so it is set to 0.
      const std::uint64_t frei = *belegt > **quota ? 0 : **quota - *belegt;
      if (gewaehlt > frei)
        return std::unexpected(ApiFehler::other(
            text_nach_sprache("Nicht genug Platz: ", "Not enough space: ") + std::to_string(gewaehlt / 1048576) +
            text_nach_sprache(" MB ausgewählt, ", " MB selected, ") + std::to_string(frei / 1048576) +
            text_nach_sprache(" MB frei.", " MB free.")));
    }
  }

  // The job is visible as running before the task starts, so the task finds one to write its
  // counters into and further requests are refused.
  reservierung.einloesen({transfer_label(a.items, a.to_korvane, a.mv, *name), "running", 0, 0, 0, 0, std::nullopt});
  cloud_changed_emit(c);
  // The task gets its own share of the state and keeps it alive after this request has returned.
  // The app is captured by reference and has to outlive the task.
  auto zustand = k.state.cloud;
  framework::App& app = k.app;
  runtime::Laufzeit::global().spawn(
      [&app, zustand, a = std::move(a)](std::stop_token) mutable { transfer_task(app, zustand, std::move(a)); });
  return app::ok();
}

}  // namespace kv::cloud
