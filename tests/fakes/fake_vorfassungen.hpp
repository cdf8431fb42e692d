#pragma once
// The earlier contents of encrypted containers, as the service keeps them:
// whenever a file "<name>.hc" directly in "/Persoenlich/Container" is replaced
// by an upload, moved away or deleted, the tree hands its content here, where
// it stays for 24 hours. The tree answers GET "konto/container/vortag" with
// the kept versions and brings one back with POST
// "konto/container/vortag/zurueck" {name, ts}.
//
// A test may set the clock (records and their age follow it); unset, it is
// the real one.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kvfake {

class Vorfassungen {
 public:
  using Uhr = std::chrono::system_clock;
  static constexpr std::chrono::hours DAUER{24};

  // A file's bytes: in memory, or (a large upload) in a file on disk.
  struct Inhalt {
    std::string bytes;
    std::string datei;
    std::uint64_t groesse = 0;
  };
  struct Fassung {
    std::string name;  // the container name, without ".hc"
    std::string ts;    // UTC, RFC 3339 with milliseconds; unique per name
    Uhr::time_point zeit;
    Inhalt inhalt;
  };

  // A fixed time, or the real clock again.
  void uhr_stellen(std::optional<Uhr::time_point> t);
  // Moves a set clock on (a real one is set to now first).
  void uhr_vorstellen(Uhr::duration d);
  Uhr::time_point jetzt() const;

  void merken(const std::string& nutzer, const std::string& name, Inhalt inhalt);
  // The versions younger than 24 hours, by name, the newest first.
  std::vector<Fassung> liste(const std::string& nutzer);
  // Takes the version out of the store.
  std::optional<Fassung> nehmen(const std::string& nutzer, const std::string& name, const std::string& ts);
  bool hat(const std::string& nutzer, const std::string& name);

 private:
  void aufraeumen(const std::string& nutzer);  // under mutex_

  mutable std::mutex mutex_;
  std::optional<Uhr::time_point> uhr_;
  std::map<std::string, std::vector<Fassung>> fassungen_;  // by user, oldest first
};

}  // namespace kvfake
