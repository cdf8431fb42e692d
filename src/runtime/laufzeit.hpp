#pragma once
// The runtime: a pool for task commands and on-demand tasks, a pool for
// blocking work, life-long tasks on threads of their own, timers, and the hop
// back to the main thread. Cancellation is cooperative through std::stop_token.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>

#include "runtime/pool.hpp"

namespace kv::runtime {

// Handle of a started task: it can be asked to stop and be waited for.
class Aufgabe {
 public:
  Aufgabe() = default;
  void abbrechen() {
    if (zustand_) zustand_->stop.request_stop();
  }
  bool fertig() const;
  void warten() const;
  bool gueltig() const { return zustand_ != nullptr; }

  struct Zustand {
    std::stop_source stop;
    std::mutex mutex;
    std::condition_variable cv;
    bool fertig = false;
  };
  explicit Aufgabe(std::shared_ptr<Zustand> z) : zustand_(std::move(z)) {}

 private:
  std::shared_ptr<Zustand> zustand_;
};

// Sleeps up to dauer; returns false when the stop was requested meanwhile.
bool schlafen(std::stop_token stop, std::chrono::milliseconds dauer);

class Laufzeit {
 public:
  Laufzeit();
  ~Laufzeit();

  // The process-wide runtime.
  static Laufzeit& global();

  // Runs fn as a task on the task pool.
  Aufgabe spawn(std::function<void(std::stop_token)> fn);

  // Runs fn on the blocking pool; the caller may wait on the future.
  template <class F>
  auto blockierend(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto versprechen = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto zukunft = versprechen->get_future();
    blockierend_.schicken([versprechen] { (*versprechen)(); });
    return zukunft;
  }

  // A life-long task on a thread of its own; runs until it returns or the runtime stops.
  Aufgabe dauerhaft(std::string name, std::function<void(std::stop_token)> fn);

  // Calls fn every period (first after one period) until stopped.
  Aufgabe intervall(std::chrono::milliseconds periode, std::function<void()> fn);

  // Calls fn once after the delay unless stopped before.
  Aufgabe nach(std::chrono::milliseconds verzoegerung, std::function<void()> fn);

  // The main-thread hop: the framework back end installs how work reaches its main loop.
  void hauptthread_setzen(std::function<void(std::function<void()>)> poster);
  void auf_hauptthread(std::function<void()> fn);

  // Waits until the task pool has nothing queued or running.
  bool warten_bis_leer(std::chrono::milliseconds max);

  // Asks every task to stop and joins all threads. Called once at process end.
  void beenden();

 private:
  Aufgabe starten(std::function<void(std::stop_token)> fn, Pool* pool, std::string name);

  Pool tasks_;
  Pool blockierend_;
  std::mutex mutex_;
  std::list<std::weak_ptr<Aufgabe::Zustand>> laufend_;
  std::list<std::thread> dauerhaft_;
  std::function<void(std::function<void()>)> hauptthread_;
  std::stop_source global_stop_;
};

}  // namespace kv::runtime
