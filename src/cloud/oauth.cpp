/*
 * Sets up a OneDrive or Dropbox remote by answering rclone's questions in a loop until it reports
 * no further state. cloud_add_oauth encrypts the configuration, runs the dialogue under a stop
 * source that both the caller and a timer can trigger, and encrypts again once tokens are stored.
 * A failure of the dialogue or of the second encryption deletes the remote.
 */
#include "cloud/oauth.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "cloud/onedrive.hpp"
#include "cloud/rclone.hpp"
#include "util/test_umgebung.hpp"
#include "util/utf8.hpp"

namespace kv::cloud {

namespace {

// Counts rclone's replies, that of config create included: the twelfth is still read, the next one
// ends the dialogue with an error.
constexpr int MAX_FRAGEN = 12;

std::string text_von(const nlohmann::json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : "";
}

bool endet_mit_art(std::string_view h) { return h.ends_with("(business)") || h.ends_with("(personal)"); }

// Stops the source when the time is up, unless ended first.
class Wecker {
 public:
  // Keeps a reference to the source, which must therefore outlive this object. request_stop() runs
  // registered callbacks on this thread while m_ is held, so a callback must not call
  // abgelaufen().
  Wecker(std::stop_source& quelle, std::chrono::seconds frist)
      : faden_([this, &quelle, frist] {
          std::unique_lock lock(m_);
          if (!cv_.wait_for(lock, frist, [this] { return ende_; })) {
            abgelaufen_ = true;
            quelle.request_stop();
          }
        }) {}
  // Setting ende_ under the lock keeps the wake-up from being missed between the thread's check
  // and its wait. The jthread then joins, so no stop request comes from here after destruction.
  ~Wecker() {
    {
      std::lock_guard lock(m_);
      ende_ = true;
    }
    cv_.notify_all();
  }
  bool abgelaufen() {
    std::lock_guard lock(m_);
    return abgelaufen_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool ende_ = false;
  bool abgelaufen_ = false;
  // Declared last: the thread starts once the mutex, the condition and the flags exist, and is
  // joined before they are destroyed.
  std::jthread faden_;
};

}  // namespace

std::string standard_antwort(const nlohmann::json& option) {
  if (option.is_object() && option.contains("Default")) {
    const auto& d = option["Default"];
    if (d.is_boolean()) return d.get<bool>() ? "true" : "false";
    if (d.is_number()) return d.dump();
    // An empty default falls through to the examples, while false and 0 count as answers: Default
    // "" with a first example "x" gives "x", Default false gives "false".
    if (d.is_string() && !d.get<std::string>().empty()) return d.get<std::string>();
  }
  if (option.is_object() && option.contains("Examples") && option["Examples"].is_array() && !option["Examples"].empty()) {
    const auto& e = option["Examples"][0];
    if (e.is_object() && e.contains("Value") && e["Value"].is_string()) return e["Value"].get<std::string>();
  }
  return "";
}

// Goes through the candidates in up to three passes, strictest first, and takes the first match of
// the earliest pass that has one. With "Style Library (business)" before "Documents (business)"
// the first pass finds nothing, and the second skips the library and takes Documents. Without a
// match the first candidate is used, without candidates "".
std::string laufwerk_waehlen(const nlohmann::json& option) {
  std::vector<std::pair<std::string, std::string>> kandidaten;  // value, lower-cased description
  if (option.is_object() && option.contains("Examples") && option["Examples"].is_array())
    for (const auto& e : option["Examples"])
      if (e.is_object() && e.contains("Value") && e["Value"].is_string())
        kandidaten.emplace_back(e["Value"].get<std::string>(), utf8::klein(text_von(e, "Help")));
  // Written in lower case, because they are compared with the lower-cased descriptions.
  static constexpr std::string_view SYSTEM[] = {"web part cache",  "teams wiki data", "preservation hold library",
                                                "form templates",  "site assets",     "style library",
                                                "formulare"};
  auto erster = [&](auto passt) -> std::optional<std::string> {
    for (const auto& [wert, h] : kandidaten)
      if (passt(h)) return wert;
    return std::nullopt;
  };
  if (auto w = erster([](const std::string& h) { return h.starts_with("onedrive (") && endet_mit_art(h); })) return *w;
  if (auto w = erster([](const std::string& h) {
        return endet_mit_art(h) && std::none_of(std::begin(SYSTEM), std::end(SYSTEM), [&](auto s) { return h.starts_with(s); });
      }))
    return *w;
  if (auto w = erster([](const std::string& h) { return h.starts_with("onedrive"); })) return *w;
  return kandidaten.empty() ? "" : kandidaten.front().first;
}

std::string frage_beantworten(const nlohmann::json& option) {
  const std::string name = text_von(option, "Name");
  // Tells rclone that a browser is available on this machine, so it runs the sign-in itself.
  if (name == "config_is_local") return "true";
  if (name == "config_driveid") return laufwerk_waehlen(option);
  return standard_antwort(option);
}

std::chrono::seconds oauth_frist() {
  if (auto v = test_einstellung("KORVANE_OAUTH_FRIST")) {
    // Text that stoi can't read as a number leaves the limit at 300 seconds.
    try {
      return std::chrono::seconds(std::stoi(*v));
    } catch (const std::exception&) {
    }
  }
  return std::chrono::seconds(300);
}

namespace {

std::expected<void, ApiFehler> dialog(const framework::App& app, const std::string& remote, const std::string& art,
                                      std::stop_token stop) {
  KV_TRY_ASSIGN(std::string ausgabe, rclone_run(app, {"config", "create", remote, art, "--non-interactive"}, stop));
  for (int gezaehlt = 0;; ++gezaehlt) {
    if (gezaehlt == MAX_FRAGEN)
      return std::unexpected(ApiFehler::other("Einrichtung hat zu viele Rückfragen – bitte erneut versuchen.",
                                              "Setup has too many prompts – please try again."));
    // Parsed without exceptions: output that isn't a JSON object has neither Error nor State and
    // so ends the dialogue as finished.
    nlohmann::json satz = nlohmann::json::parse(ausgabe, nullptr, false);
    if (const std::string fehler = text_von(satz, "Error"); !fehler.empty())
      return std::unexpected(ApiFehler::other(text_nach_sprache("Anmeldung abgebrochen: ", "Sign-in canceled: ") + fehler));
    const std::string zustand = text_von(satz, "State");
    if (zustand.empty()) return {};
    const nlohmann::json option = satz.is_object() && satz.contains("Option") ? satz["Option"] : nlohmann::json();
    // The state goes back unchanged together with the answer; rclone uses it to find the step at
    // which to continue. The new output replaces the old one for the next round.
    KV_TRY_ASSIGN(ausgabe, rclone_run(app,
                                      {"config", "update", remote, "--continue", "--state", zustand, "--result",
                                       frage_beantworten(option.is_object() ? option : nlohmann::json()), "--non-interactive"},
                                      stop));
  }
}

}  // namespace

app::BefehlErgebnis cloud_add_oauth(app::Befehlskontext& k) {
  auto name = k.arg<std::string>("name");
  if (!name) return std::unexpected(std::move(name).error());
  auto art = k.arg<std::string>("kind");
  if (!art) return std::unexpected(std::move(art).error());
  if (*art != "onedrive" && *art != "dropbox") return std::unexpected(ApiFehler::other("Unbekannter Dienst."));
  auto remote = cloud_remote_name_check(*name);
  if (!remote) return std::unexpected(remote.error());
  // Encrypted before the first remote is written.
  if (auto r = rclone_config_encrypted(k.app, k.stop); !r) return std::unexpected(r.error());

  // A source of its own lets the timer stop the dialogue, which k.stop alone would not allow. The
  // callback passes the caller's stop on and is declared after the source, so it is gone before
  // it.
  std::stop_source quelle;
  std::stop_callback weiter(k.stop, [&quelle] { quelle.request_stop(); });
  std::expected<void, ApiFehler> ergebnis;
  bool abgelaufen = false;
  {
    // The block ends the timer thread before quelle goes and before the cleanup runs.
    Wecker wecker(quelle, oauth_frist());
    ergebnis = dialog(k.app, *remote, *art, quelle.get_token());
    abgelaufen = wecker.abgelaufen();
  }
  // Replaces whatever error the stopped rclone run gave. It also overrides a success if the time
  // ran out before the check, and the remote is then deleted like any failed one.
  if (abgelaufen)
    ergebnis = std::unexpected(ApiFehler::other("Anmeldung nicht innerhalb von 5 Minuten abgeschlossen.",
                                                "Sign-in not completed within 5 minutes."));
  // The deletion is not given the stop token, since a stop may be the very reason for getting
  // here.
  if (!ergebnis) {
    (void)rclone_run(k.app, {"config", "delete", *remote});
    return std::unexpected(ergebnis.error());
  }
  // The result is ignored: a connection for which no drive could be chosen is still kept.
  if (*art == "onedrive") (void)onedrive_eigenes_laufwerk(k.app, *k.state.cloud, *remote);
  // Its tokens never stay in a file that could not be encrypted.
  if (auto r = rclone_config_encrypted(k.app, k.stop); !r) {
    (void)rclone_run(k.app, {"config", "delete", *remote});
    return std::unexpected(r.error());
  }
  return app::ok();
}

}  // namespace kv::cloud
