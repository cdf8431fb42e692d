#pragma once
// Who may touch a job's partial file and its part state. A worker of a paused
// and resumed job may still be finishing its last write when the next worker
// for the same file starts, and a canceled job's files must be deleted after
// its worker's last state write but before any later worker begins: one holder
// at a time, and an announced deletion goes before every worker that waits.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>

namespace kv::downloads {

class Teildateisperre {
 public:
  // Waits until the file is free and no deletion is due. False, without
  // holding it, when the stop was requested before.
  bool nehmen(const std::string& pfad, std::stop_token stop);
  void freigeben(const std::string& pfad);

  // Announces a deletion: workers that come later wait for it.
  void loeschung_ankuendigen(const std::string& pfad);
  // Waits for the current holder, runs the announced deletion and lets the
  // waiting workers go on.
  void loeschen(const std::string& pfad, const std::function<void()>& loeschung);

 private:
  struct Stand {
    bool gehalten = false;
    unsigned loeschungen = 0;
  };
  void aufraeumen(const std::string& pfad);  // under the lock

  std::mutex m_;
  std::condition_variable_any cv_;
  std::map<std::string, Stand> staende_;
};

}  // namespace kv::downloads
