#pragma once
// The state objects of the subsystems that AppState holds, in the start state
// the application gives them. Each carries its own lock; the subsystems fill
// in their further fields and behaviour.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tresor/zustand.hpp"
#include "cloud/cloud_zustand.hpp"
#include "cloud/laufwerk.hpp"
#include "kalender/zustand.hpp"
#include "mail/anhang_auswahl.hpp"
#include "mail/zugangs_cache.hpp"
#include "media/server_platz.hpp"
#include "ssh/zustand.hpp"
#include "uploads/liste.hpp"
#include "veracrypt/zustand.hpp"

namespace kv::framework {
class App;
}

namespace kv::app {

using UploadListe = uploads::UploadListe;

using TresorHalter = tresor::TresorHalter;

// The table of open containers. Exit handling only asks whether it is empty,
// and counts a busy lock as "open".
using ContainerZustand = veracrypt::ContainerZustand;

using SshZustand = ssh::SshZustand;

// The USB writer: the folder it shares with its root helper, the last job's
// status (read without a lock by the main thread), and the running helper.
struct UsbZustand {
  framework::App* app = nullptr;
  std::filesystem::path ordner;  // <data folder>/usb
  // None before the first job of this run.
  std::atomic<std::shared_ptr<const nlohmann::ordered_json>> auftrag;
  std::atomic<bool> geteilt{false};          // a job runs
  std::atomic<pid_t> helfer{-1};             // the helper or the elevation program while it runs
  std::atomic<bool> helfer_meldet{false};    // the helper has written a status for this job
};

struct MediaZustand {
  std::mutex mutex;
  std::filesystem::path softwareordner;
  std::atomic<bool> geteilt{false};
  std::atomic<bool> archiv{false};  // the archive may be opened (set by media_archiv)
  std::optional<nlohmann::json> player;
  media::ServerPlatz server;  // the local media server and its stream token
};

struct MailZustand {
  std::mutex mutex;
  std::shared_ptr<TresorHalter> tresor;
  mail::ZugangsCache zugang;  // OAuth access tokens, behind their own lock
  mail::GewaehlteAnhaenge gewaehlte_anhaenge;  // paths the attachment picker handed out, own lock
};

using KalenderZustand = kalender::KalenderZustand;

}  // namespace kv::app

namespace kv::framework {
class App;
}

namespace kv::app {

struct AppState;

// Creates the members after the folder-sync engine in their start state:
// drive, cloud, vault, containers, SSH, ISO, software, USB, media, mail,
// calendar and integration windows (and the upload list).
void zustaende_anlegen(framework::App& app, AppState& state);

}  // namespace kv::app
