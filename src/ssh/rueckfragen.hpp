#pragma once
// The questions a session puts to the page (host key, keyboard-interactive
// prompts) and the answers that come back through the answer commands: at
// most one waiting question per session id, each waited for with a time
// limit. A question belongs to the call that put it: a newer question under
// the same id withdraws it, and its clean-up never removes the newer one.
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/fehler.hpp"

namespace kv::ssh {

// A host-key decision, or the prompt answers (none: the page cancelled).
using RueckfrageAntwort = std::variant<bool, std::optional<std::vector<std::string>>>;

class Rueckfragen {
 public:
  // Registers the question, calls `senden` (its failure is the caller's to
  // ignore), and waits at most `frist` for the answer. None when the time
  // ran out or the question was withdrawn.
  std::optional<RueckfrageAntwort> stellen(const std::string& id, const std::function<void()>& senden,
                                           std::chrono::milliseconds frist);

  // Hands the answer to the waiting question, or fails with "Die Rückfrage
  // ist abgelaufen." when none waits under the id.
  std::expected<void, ApiFehler> beantworten(const std::string& id, RueckfrageAntwort antwort);

  // Withdraws the waiting question of the id (the session ends).
  void zurueckziehen(const std::string& id);

 private:
  struct Einweg {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<RueckfrageAntwort> antwort;
    bool zurueckgezogen = false;
  };
  static void beenden(Einweg& e, std::optional<RueckfrageAntwort> antwort);

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Einweg>> offen_;
};

}  // namespace kv::ssh
