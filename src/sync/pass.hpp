#pragma once
// One pass of one pair: scan, compare with the remembered state and the
// server, upload (keeping changed server copies as conflict copies), move
// local deletions into the server's trash, and report.
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/dateien.hpp"
#include "api/fehler.hpp"
#include "sync/engine.hpp"

namespace kv::sync {

struct RemoteFile {
  std::uint64_t size = 0;
  std::optional<ServerZeit> lastModified;
  // The file's name as the server spells it.
  std::string name;
};

// A listing row's size, time and name.
RemoteFile remote_file(const api::DirEntry& e);

// A folder listing; a folder that does not exist is empty.
std::expected<std::vector<api::DirEntry>, ApiFehler> sync_list_folder(api::ApiSitzung& s, const std::string& pfad);

// The server side of one pass: a full listing, or single folders listed once.
// The server compares names without regard to ASCII case, and so do the
// lookups here: a path finds the server's file of any case.
class RemoteIndex {
 public:
  explicit RemoteIndex(std::string root) : root_(std::move(root)) {}
  std::expected<void, ApiFehler> voll_bauen(api::ApiSitzung& s);
  std::expected<std::optional<RemoteFile>, ApiFehler> lookup(api::ApiSitzung& s, const std::string& rel);
  // The server's file of this path now bears the path's own name.
  void name_setzen(const std::string& rel);
  void ordner_vergessen(const std::string& ordner);
  void voll_verwerfen() { voll_.reset(); }
  const std::optional<std::unordered_map<std::string, RemoteFile>>& voll() const { return voll_; }

 private:
  std::string pfad_von(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }
  RemoteFile* finden(const std::string& rel);
  std::string root_;
  // Keys: folded paths, folded folders and names.
  std::unordered_map<std::string, std::unordered_map<std::string, RemoteFile>> cache_;
  std::optional<std::unordered_map<std::string, RemoteFile>> voll_;
};

// True when a confirmation is needed for n pending deletions with m entries left.
bool bestaetigung_noetig(std::size_t n, std::size_t m);

// Runs one pass. The quota memory is shared by the passes of one cycle.
// Success tells whether the scan left out files written in the last seconds.
std::expected<bool, ApiFehler> sync_pass(SyncEngine& e, const SyncPair& pair, std::optional<std::uint64_t>& quota,
                                         bool full, std::stop_token stop = {});

}  // namespace kv::sync
