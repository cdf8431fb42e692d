#pragma once
// A thread pool that grows on demand up to a limit and lets idle threads
// retire. Tasks use blocking I/O on their own thread, so a long task never
// holds up a short one while the limit is not reached.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kv::runtime {

class Pool {
 public:
  Pool(std::string name, std::size_t max_threads, std::chrono::seconds leerlauf = std::chrono::seconds(30));
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void schicken(std::function<void()> arbeit);

  // Waits until no job is queued or running (or the time is up). True when idle.
  bool warten_bis_leer(std::chrono::milliseconds max);

  // Stops accepting work, lets queued jobs finish and joins every thread.
  void beenden();

  std::size_t laufend() const;

 private:
  void arbeiter();

  std::string name_;
  std::size_t max_;
  std::chrono::seconds leerlauf_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable leer_cv_;
  std::deque<std::function<void()>> warteschlange_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> beendet_;
  std::size_t threads_lebend_ = 0;
  std::size_t untaetig_ = 0;
  std::size_t aktiv_ = 0;
  bool stop_ = false;
};

}  // namespace kv::runtime
