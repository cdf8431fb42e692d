#pragma once
// The registry of single downloads of one kind (software packages or ISO
// images): the status of every job by its id, its cancel flag, and the
// progress event that tells the page about every change.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app.hpp"
#include "http/http.hpp"

namespace kv::lader {

struct LadeStatus {
  std::string id;
  std::string name;
  std::string zustand = "laden";  // laden, pruefen, entpacken | fertig, fehler, abgebrochen
  std::uint64_t fertig = 0;
  std::uint64_t gesamt = 0;
  std::uint64_t bps = 0;
  std::optional<std::string> meldung;
  std::optional<std::string> pfad;
  bool operator==(const LadeStatus&) const = default;
};

nlohmann::ordered_json ladestatus_json(const LadeStatus& s);
bool ist_aktiv(std::string_view zustand);

using Abbruch = std::shared_ptr<std::atomic<bool>>;

class Lader {
 public:
  Lader(framework::App* app, std::string ereignis, http::Client client)
      : app(app), ereignis(std::move(ereignis)), client(std::move(client)) {}

  framework::App* app;  // none: changes take effect without an event
  const std::string ereignis;
  http::Client client;

  std::mutex mutex;
  struct Eintrag {
    LadeStatus status;
    Abbruch abbruch;
  };
  std::map<std::string, Eintrag> jobs;
};

// Creates the job and returns its new cancel flag, the test and the creation
// in one step under the registry's lock: nothing when a job with this id is
// active (its state laden, pruefen or entpacken).
std::optional<Abbruch> auftrag_starten(Lader& l, LadeStatus status);
// Changes the status under the lock, then sends a copy as the event.
void auftrag_melden(Lader& l, const std::string& id, const std::function<void(LadeStatus&)>& aenderung);
std::vector<LadeStatus> auftraege_liste(Lader& l);
void auftrag_abbrechen(Lader& l, const std::string& id);
void auftraege_aufraeumen(Lader& l);

// 1 to 200 ASCII letters, digits, ".", "_", "+" and "-", not starting with ".".
bool dateiname_pruefen(std::string_view name);

}  // namespace kv::lader
