/*
 * Turns callback answers from the main loop into blocking calls. Each function creates a shared
 * one-slot mailbox, queues a closure with auf_hauptthread that drops the result into it, and
 * sleeps until the slot is filled or the wait ends. The closures hold app by reference and can run
 * after the wait has ended, so app must outlive them.
 */
#include "integrationen/ansicht_warten.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace kv::integrationen {
namespace {

// Filled once on the main loop; shared with the callback, so an answer that
// comes after the waiter gave up lands here harmlessly.
template <class T>
struct Briefkasten {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::optional<T> wert;

  // The first value wins and later ones are dropped. The lock is released before notifying, so the
  // woken waiter does not run straight into a held mutex.
  void einwerfen(T w) {
    {
      std::lock_guard lock(mutex);
      if (wert) return;
      wert = std::move(w);
    }
    cv.notify_all();
  }
  // The predicate is checked before sleeping, so an answer that is already there is returned even
  // if a stop was requested. Otherwise a stop or the deadline leaves wert empty, and that empty
  // optional is the result.
  std::optional<T> abwarten(std::stop_token stop, std::chrono::milliseconds frist) {
    std::unique_lock lock(mutex);
    cv.wait_until(lock, stop, std::chrono::steady_clock::now() + frist, [&] { return wert.has_value(); });
    return std::move(wert);
  }
};

}  // namespace

std::optional<std::expected<std::vector<framework::WebCookie>, std::string>> cookies_abwarten(
    framework::App& app, const std::string& label, std::stop_token stop, std::chrono::milliseconds frist) {
  using T = std::expected<std::vector<framework::WebCookie>, std::string>;
  auto kasten = std::make_shared<Briefkasten<T>>();
  app.auf_hauptthread([&app, label, kasten] { app.cookies_lesen(label, [kasten](T w) { kasten->einwerfen(std::move(w)); }); });
  return kasten->abwarten(stop, frist);
}

std::optional<std::expected<std::string, std::string>> skript_abwarten(framework::App& app, const std::string& label,
                                                                       std::string skript, std::stop_token stop,
                                                                       std::chrono::milliseconds frist) {
  using T = std::expected<std::string, std::string>;
  auto kasten = std::make_shared<Briefkasten<T>>();
  app.auf_hauptthread([&app, label, skript = std::move(skript), kasten] {
    app.seitenskript_antwort(label, skript, [kasten](T w) { kasten->einwerfen(std::move(w)); });
  });
  return kasten->abwarten(stop, frist);
}

// The empty stop token means only the answer or the deadline ends this wait. A window that does
// not exist also yields true. After false the closure stays queued and can still remove a window
// under this label.
bool fenster_zerstoeren_abwarten(framework::App& app, const std::string& label, std::chrono::milliseconds frist) {
  auto kasten = std::make_shared<Briefkasten<bool>>();
  app.auf_hauptthread([&app, label, kasten] {
    if (app.fenster_existiert(label)) app.fenster_zerstoeren(label);
    kasten->einwerfen(true);
  });
  return kasten->abwarten(std::stop_token{}, frist).has_value();
}

// Time-out and stop both become the same error text, so callers cannot tell them apart.
std::expected<void, std::string> cookie_setzen_abwarten(framework::App& app, const std::string& label,
                                                        const framework::WebCookie& cookie, std::stop_token stop,
                                                        std::chrono::milliseconds frist) {
  using T = std::expected<void, std::string>;
  auto kasten = std::make_shared<Briefkasten<T>>();
  app.auf_hauptthread([&app, label, cookie, kasten] {
    app.cookie_setzen(label, cookie, [kasten](T w) { kasten->einwerfen(std::move(w)); });
  });
  auto r = kasten->abwarten(stop, frist);
  if (!r) return std::unexpected("keine Antwort");
  return *r;
}

}  // namespace kv::integrationen
