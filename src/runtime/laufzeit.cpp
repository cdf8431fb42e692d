/*
 * Starts tasks on two pools or on threads of their own and stops them together at the end. Tasks
 * with a handle go through starten, which creates a shared Zustand with the stop source and the
 * finished flag. The handle and the running body own that state, while the runtime's lists hold
 * weak pointers to it. Shutdown requests the stop through these, joins the life-long threads and
 * then drains both pools.
 */
#include "runtime/laufzeit.hpp"

#include <openssl/crypto.h>

#include <utility>

#include "runtime/dauerhaft_liste.hpp"
#include "runtime/schranke.hpp"

namespace kv::runtime {

namespace {
// The life-long tasks of the process-wide runtime by name.
std::mutex dauerhaft_mutex;
std::list<std::pair<std::string, std::weak_ptr<Aufgabe::Zustand>>> dauerhaft_namen;
}  // namespace

// An expired entry means that the body and its handles are gone; one still held by a handle is
// listed only while its flag is unset. Names may repeat: two intervals both appear as "timer".
std::vector<std::string> dauerhaft_laufend() {
  std::vector<std::string> namen;
  std::lock_guard lock(dauerhaft_mutex);
  for (const auto& [name, schwach] : dauerhaft_namen)
    if (auto z = schwach.lock()) {
      std::lock_guard z_lock(z->mutex);
      if (!z->fertig) namen.push_back(name);
    }
  return namen;
}

bool Aufgabe::fertig() const {
  if (!zustand_) return true;
  std::lock_guard lock(zustand_->mutex);
  return zustand_->fertig;
}

void Aufgabe::warten() const {
  if (!zustand_) return;
  std::unique_lock lock(zustand_->mutex);
  zustand_->cv.wait(lock, [&] { return zustand_->fertig; });
}

bool schlafen(std::stop_token stop, std::chrono::milliseconds dauer) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate stays false, so only the timeout or a stop ends the wait; the token, not the
  // wait's result, then decides the answer.
  cv.wait_for(lock, stop, dauer, [] { return false; });
  return !stop.stop_requested();
}

Laufzeit::Laufzeit()
    : tasks_("task", 256), blockierend_("blocking", 512) {}

Laufzeit::~Laufzeit() { beenden(); }

Laufzeit& Laufzeit::global() {
  // Worker threads keep per-thread state of libcrypto (random generators,
  // error queue) that is freed when a thread ends, but only while libcrypto
  // is still set up. Setting it up first makes its exit-time clean-up run
  // after this runtime has joined its threads, never before.
  // (An init without options returns at once and registers nothing.)
  static const bool krypto = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) == 1;
  static Laufzeit instanz;
  (void)krypto;
  return instanz;
}

Aufgabe Laufzeit::starten(std::function<void(std::stop_token)> fn, Pool* pool, std::string name) {
  auto zustand = std::make_shared<Aufgabe::Zustand>();
  {
    std::lock_guard lock(mutex_);
    if (global_stop_.stop_requested()) zustand->stop.request_stop();
    laufend_.remove_if([](const auto& w) { return w.expired(); });
    laufend_.push_back(zustand);
  }
  auto koerper = [zustand, fn = std::move(fn), name] {
    // The barrier keeps an exception from skipping the lines below, so waiters wake after a failed
    // task too.
    abschirmen(name.empty() ? std::string_view("task") : std::string_view(name), [&] { fn(zustand->stop.get_token()); });
    std::lock_guard lock(zustand->mutex);
    zustand->fertig = true;
    zustand->cv.notify_all();
  };
  if (pool) {
    pool->schicken(std::move(koerper));
  } else {
    std::lock_guard lock(mutex_);
    if (this == &global()) {
      std::lock_guard namen_lock(dauerhaft_mutex);
      dauerhaft_namen.remove_if([](const auto& n) { return n.second.expired(); });
      dauerhaft_namen.emplace_back(name, zustand);
    }
    dauerhaft_.emplace_back([koerper = std::move(koerper), name = std::move(name)] {
      // Linux refuses names longer than 15 characters plus the terminator, hence the cut.
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      koerper();
    });
  }
  return Aufgabe(zustand);
}

Aufgabe Laufzeit::spawn(std::function<void(std::stop_token)> fn) { return starten(std::move(fn), &tasks_, {}); }

Aufgabe Laufzeit::dauerhaft(std::string name, std::function<void(std::stop_token)> fn) {
  return starten(std::move(fn), nullptr, std::move(name));
}

Aufgabe Laufzeit::intervall(std::chrono::milliseconds periode, std::function<void()> fn) {
  // The period starts anew after fn returns: 2 ms with 3 ms of work gives a call about every 5 ms.
  // An exception from fn leaves the loop and ends the timer.
  return dauerhaft("timer", [periode, fn = std::move(fn)](std::stop_token stop) {
    while (schlafen(stop, periode)) fn();
  });
}

Aufgabe Laufzeit::nach(std::chrono::milliseconds verzoegerung, std::function<void()> fn) {
  return spawn([verzoegerung, fn = std::move(fn)](std::stop_token stop) {
    if (schlafen(stop, verzoegerung)) fn();
  });
}

void Laufzeit::hauptthread_setzen(std::function<void(std::function<void()>)> poster) {
  std::lock_guard lock(mutex_);
  hauptthread_ = std::move(poster);
}

void Laufzeit::auf_hauptthread(std::function<void()> fn) {
  std::function<void(std::function<void()>)> poster;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the poster runs without mutex_ held and may call back into the runtime. With
    // none installed, fn is dropped.
    poster = hauptthread_;
  }
  if (poster) poster(std::move(fn));
}

bool Laufzeit::warten_bis_leer(std::chrono::milliseconds max) { return tasks_.warten_bis_leer(max); }

void Laufzeit::beenden() {
  std::list<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    global_stop_.request_stop();
    for (auto& w : laufend_)
      if (auto z = w.lock()) z->stop.request_stop();
    // Taken out under the lock but joined after it, because a task that is still ending may need
    // mutex_, for example in auf_hauptthread.
    threads.swap(dauerhaft_);
    hauptthread_ = nullptr;
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
  // Queued tasks still run here, with their stop requested. The blocking pool ends last, so they
  // can still get answers from it.
  tasks_.beenden();
  blockierend_.beenden();
}

}  // namespace kv::runtime
