/*
 * Runs queued jobs on worker threads that are started on demand. mutex_ guards the queue, the
 * thread list and the counters. schicken queues a job and adds a worker if too few are idle;
 * arbeiter takes jobs in order and runs them without the lock. A worker idle for too long leaves
 * its id for the next schicken to join.
 */
#include "runtime/pool.hpp"

#include <algorithm>

#include "runtime/schranke.hpp"

namespace kv::runtime {

Pool::Pool(std::string name, std::size_t max_threads, std::chrono::seconds leerlauf)
    : name_(std::move(name)), max_(std::max<std::size_t>(1, max_threads)), leerlauf_(leerlauf) {}

Pool::~Pool() { beenden(); }

void Pool::schicken(std::function<void()> arbeit) {
  std::unique_lock lock(mutex_);
  if (stop_) return;
  warteschlange_.push_back(std::move(arbeit));
  // Join threads that retired, so their handles do not pile up.
  for (auto id : beendet_) {
    auto it = std::find_if(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == id; });
    if (it != threads_.end()) {
      // Joining under the lock cannot deadlock: the worker left its id while holding mutex_ and
      // does not need it again.
      it->join();
      threads_.erase(it);
    }
  }
  beendet_.clear();
  // A notified worker counts as idle until it gets the lock, so the queue length is compared: 1
  // idle and 2 queued start another thread.
  if (untaetig_ < warteschlange_.size() && threads_lebend_ < max_) {
    ++threads_lebend_;
    threads_.emplace_back([this] { arbeiter(); });
  }
  cv_.notify_one();
}

void Pool::arbeiter() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++untaetig_;
    bool hat_arbeit = cv_.wait_for(lock, leerlauf_, [&] { return stop_ || !warteschlange_.empty(); });
    --untaetig_;
    if (warteschlange_.empty()) {
      if (stop_ || !hat_arbeit) {
        --threads_lebend_;
        if (!stop_) beendet_.push_back(std::this_thread::get_id());
        return;
      }
      continue;
    }
    auto arbeit = std::move(warteschlange_.front());
    warteschlange_.pop_front();
    ++aktiv_;
    lock.unlock();
    abschirmen(name_, arbeit);
    // Frees what the job captured before it stops counting as active, and outside the lock.
    arbeit = nullptr;
    lock.lock();
    --aktiv_;
    if (aktiv_ == 0 && warteschlange_.empty()) leer_cv_.notify_all();
  }
}

bool Pool::warten_bis_leer(std::chrono::milliseconds max) {
  std::unique_lock lock(mutex_);
  return leer_cv_.wait_for(lock, max, [&] { return aktiv_ == 0 && warteschlange_.empty(); });
}

void Pool::beenden() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    threads.swap(threads_);
    beendet_.clear();
  }
  cv_.notify_all();
  // Workers need the mutex to finish, so they are joined after its release.
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

std::size_t Pool::laufend() const {
  std::lock_guard lock(mutex_);
  return aktiv_ + warteschlange_.size();
}

}  // namespace kv::runtime
