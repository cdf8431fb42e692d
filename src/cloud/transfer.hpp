#pragma once
// The one cloud transfer between a connection and the personal storage area:
// the commands to start, follow and cancel it, and the task that runs rclone
// once per item and reports rclone's stats into the job slot.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/fehler.hpp"
#include "api/geheim.hpp"
#include "basis/befehl.hpp"

namespace kv::cloud {

struct CloudState;

// A confirmed replace: the entry found at the destination under the item's
// name (up to ASCII case) is first renamed to a free name beside it.
struct Beiseite {
  std::string vorhanden, neu;
};

struct TransferItem {
  std::string name;
  bool isDir = false;
  std::optional<Beiseite> beiseite{};
};

struct TransferAuftrag {
  std::vector<TransferItem> items;
  std::string remote_ordner, dienst_ordner, remote;
  bool to_korvane = false, mv = false;
  std::string benutzer;
  Geheim obscured;
  std::optional<std::string> geraete_kopf;
};

// The label: verb, what, arrow and the connection name as passed.
std::string transfer_label(const std::vector<TransferItem>& items, bool to_korvane, bool mv, const std::string& name);
// The free name beside an entry that a confirmed replace keeps: "x (alt).txt",
// then "x (alt 2).txt" ...; a folder's name gets the mark at its end. belegt
// holds the taken names with ASCII letters lower-cased.
std::string beiseite_name(const std::string& name, bool ordner, const std::set<std::string>& belegt);
// The refusal naming the items whose names are taken at the destination.
ApiFehler ziel_belegt_fehler(const std::vector<std::string>& namen);
// The item's error from the exit code and the last error line of its log.
std::optional<ApiFehler> item_urteil(int exit_code, const std::string& letzte_meldung);
// Reads one log line into the job's counters or the item's last error message.
// True when the counters changed.
bool logzeile_lesen(std::string_view zeile, CloudState& c, std::string& letzte_meldung);

// Runs the items one after the other and writes the end state.
void transfer_task(framework::App& app, std::shared_ptr<CloudState> c, TransferAuftrag a);

app::BefehlErgebnis cloud_job(app::Befehlskontext& k);
app::BefehlErgebnis cloud_cancel(app::Befehlskontext& k);
app::BefehlErgebnis cloud_transfer(app::Befehlskontext& k);

}  // namespace kv::cloud
