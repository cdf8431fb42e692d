/*
 * Keeps the granted screen area and replays remote input on a background thread. eingaben_senden
 * and hilfe_steuerung_beenden put a Stapel or a Stopp into the current Warteschlange;
 * eingaben_ausfuehren takes them out in order and turns them into device calls, noting in Gehalten
 * what is pressed so that a Stopp can release it. The grant has a mutex of its own, apart from
 * those of slot and queue. Where the slot's and the queue's mutex are held together, the slot's is
 * taken first. The thread does not call eingabe_angenommen, so events have to pass it before they
 * are sent.
 */
#include "hilfe/steuerung.hpp"

#include <pthread.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <variant>

#include "util/utf8.hpp"

namespace kv::hilfe {

namespace {

struct Freigabe {
  std::mutex mutex;
  std::optional<Bereich> bereich;
};

Freigabe& grant() {
  static Freigabe f;
  return f;
}

// Carries its own copy of the area, so a batch still waiting lands where it was meant to even if
// the grant changes meanwhile.
struct Stapel {
  std::vector<Eingabe> eingaben;
  Bereich bereich;
};
struct Stopp {};
using Nachricht = std::variant<Stapel, Stopp>;

// The queue between the command side and one input thread; `weg` once that
// thread has ended.
struct Warteschlange {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Nachricht> nachrichten;
  bool weg = false;
  bool geschlossen = false;  // no sender any more: the thread leaves its loop
  // Messages put in and messages finished with, both under `mutex`; eingaben_abgearbeitet waits
  // until the second has caught up with the first.
  std::uint64_t gesendet = 0, erledigt = 0;
};

void eingaben_ausfuehren(std::shared_ptr<Warteschlange> q);

// The slot with the current thread's queue. At the end of the process the
// queue is closed and the thread joined, so its device releases what it
// holds before the process goes.
struct Kanal {
  std::mutex mutex;
  std::shared_ptr<Warteschlange> q;
  std::vector<std::thread> threads;
  Geraetefabrik fabrik;
  std::uint64_t fabrik_stand = 0;  // counts the changes of `fabrik`
  ~Kanal() {
    std::vector<std::thread> ende;
    {
      std::lock_guard lock(mutex);
      if (q) {
        std::lock_guard l(q->mutex);
        // Messages already queued are still handled, since the loop ends only when the queue is
        // empty as well.
        q->geschlossen = true;
        q->cv.notify_all();
      }
      // Taken out under the lock but joined after it: the thread locks the same mutex to read the
      // factory, and joining while holding it would hang.
      ende = std::move(threads);
    }
    for (auto& t : ende)
      if (t.joinable()) t.join();
  }
};

Kanal& kanal() {
  static Kanal k;
  return k;
}

// False means the thread has ended and the message was not queued. The check and the push share
// one lock, so a message can't slip in behind a thread that is just leaving.
bool senden_auf(Warteschlange& q, Nachricht n) {
  std::lock_guard lock(q.mutex);
  if (q.weg) return false;
  q.nachrichten.push_back(std::move(n));
  ++q.gesendet;
  q.cv.notify_one();
  return true;
}

// Tries the current queue first and starts a new thread with a new queue when there is none or its
// thread has ended. The slot's mutex is held throughout, so two senders can't both start a thread.
void eingabe_senden(Nachricht n) {
  auto& k = kanal();
  std::lock_guard lock(k.mutex);
  // `n` is copied here because it is needed again below if the queue turns out to be dead.
  if (k.q && senden_auf(*k.q, n)) return;
  auto q = std::make_shared<Warteschlange>();
  try {
    std::thread t(eingaben_ausfuehren, q);
    pthread_setname_np(t.native_handle(), "hilfe-eingabe");
    // Ended threads are joined here, the running one at the end.
    for (auto& alt : k.threads)
      if (alt.joinable()) alt.join();
    // Joining under the slot's mutex is fine for these threads: `weg` was set, and after that a
    // thread takes the slot's mutex no more.
    k.threads.clear();
    k.threads.push_back(std::move(t));
  } catch (const std::system_error&) {
    return;  // no thread: the message is dropped, the slot keeps what it held
  }
  senden_auf(*q, std::move(n));
  k.q = std::move(q);
}

// Shift is left out on purpose of the list: Shift with "A" is still typing and goes out as text,
// while Control with "c" has to go out as a key.
bool modifikator_gehalten(const std::set<std::string>& tasten) {
  for (const char* m : {"OS", "Alt", "Meta", "Control"})
    if (tasten.contains(m)) return true;
  return false;
}

// Exactly one character above the space, outside the C1 controls.
std::optional<char32_t> druckbares_zeichen(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const auto z = utf8::lesen(name, 0);
  // The one character must fill the whole name, so "ab" is refused although it starts with a valid
  // one.
  if (!z.gueltig || z.laenge != name.size()) return std::nullopt;
  if (z.wert <= 32 || (z.wert >= 127 && z.wert <= 159)) return std::nullopt;
  return z.wert;
}

// What is pressed on the current device, by key name and button number. The sets are ordered, so
// stopp_ausfuehren releases keys by name and not in the order they were pressed: "Alt" before
// "Shift".
struct Gehalten {
  std::set<std::string> tasten;
  std::set<std::uint32_t> knoepfe;
};

void stapel_ausfuehren(platform::Eingabegeraet& g, Gehalten& h, const Stapel& s) {
  for (const auto& e : s.eingaben) {
    switch (e.art) {
      case Eingabe::Art::Zeiger: {
        const Pixel p = zeiger_pixel(s.bereich, e.x, e.y);
        g.zeiger_setzen(p.x, p.y);
        break;
      }
      case Eingabe::Art::Knopf:
        e.gedrueckt ? (void)h.knoepfe.insert(e.knopf) : (void)h.knoepfe.erase(e.knopf);
        g.knopf(static_cast<int>(e.knopf), e.gedrueckt);
        break;
      case Eingabe::Art::Rad: {
        // Cuts a turn to ten notches and keeps its direction: 25 becomes 10, -50 becomes -10. Zero
        // would come out as 0 too, but the callers below skip it.
        auto notches = [](std::int32_t v) { return (v > 0 ? 1 : -1) * std::min(std::abs(v), 10); };
        if (e.dy != 0) g.rad(0, notches(e.dy));
        if (e.dx != 0) g.rad(notches(e.dx), 0);
        break;
      }
      case Eingabe::Art::Taste: {
        const auto zeichen = druckbares_zeichen(e.name);
        // A character without a held modifier is typed once, on the press; its release does
        // nothing. The space is not a printable character here and so takes the key route below.
        if (zeichen && !modifikator_gehalten(h.tasten)) {
          if (e.gedrueckt) g.text(*zeichen);
          break;
        }
        const auto code = taste_zu_code(e.name);
        if (!code) break;
        e.gedrueckt ? (void)h.tasten.insert(e.name) : (void)h.tasten.erase(e.name);
        g.taste(*code, e.gedrueckt);
        break;
      }
    }
  }
}

// Releases keys, then buttons, and hands the device back last, when nothing recorded is held any
// more.
void stopp_ausfuehren(platform::Eingabegeraet& g, Gehalten& h) {
  for (const auto& name : h.tasten)
    if (auto code = taste_zu_code(name)) g.taste(*code, false);
  h.tasten.clear();
  for (std::uint32_t b : h.knoepfe) g.knopf(static_cast<int>(b), false);
  h.knoepfe.clear();
  g.zurueckgeben();
}

// The thread's loop: wait, take one message, make sure of a device, replay. The queue's mutex is
// free during the replay, so senders don't wait for the desktop.
void eingaben_ausfuehren(std::shared_ptr<Warteschlange> q) {
  std::unique_ptr<platform::Eingabegeraet> geraet;
  std::uint64_t geraet_stand = 0;
  Gehalten gehalten;
  for (;;) {
    std::unique_lock lock(q->mutex);
    q->cv.wait(lock, [&] { return !q->nachrichten.empty() || q->geschlossen; });
    if (q->nachrichten.empty()) break;
    Nachricht n = std::move(q->nachrichten.front());
    q->nachrichten.pop_front();
    lock.unlock();
    // A device whose desktop went away (the display ended) is made anew;
    // what it held went with it.
    // So is one made by a factory that has been replaced since.
    Geraetefabrik fabrik;
    std::uint64_t stand = 0;
    {
      // Locked only after the queue's mutex was released; eingabe_senden takes the two the other
      // way round, and holding both here could deadlock. The factory is copied so that it runs
      // outside the lock.
      std::lock_guard k(kanal().mutex);
      fabrik = kanal().fabrik;
      stand = kanal().fabrik_stand;
    }
    if (geraet && (!geraet->verbunden() || stand != geraet_stand)) {
      geraet.reset();
      // A new device has nothing pressed, so the old records would lead to releases of keys it
      // never pressed.
      gehalten = {};
    }
    if (!geraet) {
      geraet_stand = stand;
      auto neu = fabrik ? fabrik() : platform::x11_eingabegeraet();
      if (!neu) break;
      geraet = std::move(*neu);
    }
    if (auto* s = std::get_if<Stapel>(&n))
      stapel_ausfuehren(*geraet, gehalten, *s);
    else
      stopp_ausfuehren(*geraet, gehalten);
    geraet->abwarten();
    lock.lock();
    // Counted only after the replay and abwarten, so a waiter isn't woken while the message is
    // still being worked on.
    ++q->erledigt;
    q->cv.notify_all();
  }
  // The device releases what it still holds as it goes.
  geraet.reset();
  std::lock_guard lock(q->mutex);
  q->weg = true;
  // Messages that are dropped count as finished, or eingaben_abgearbeitet would wait out its whole
  // time limit.
  q->erledigt = q->gesendet;
  q->nachrichten.clear();
  q->cv.notify_all();
}

}  // namespace

std::optional<Bereich> freigabe() {
  std::lock_guard lock(grant().mutex);
  return grant().bereich;
}

void freigabe_setzen(const Bereich& b) {
  std::lock_guard lock(grant().mutex);
  grant().bereich = b;
}

bool steuerung_aktiv() { return freigabe().has_value(); }

// The grant is emptied first and the Stopp sent after its mutex is released. Batches queued
// earlier run before the Stopp, so what they press is released too.
void hilfe_steuerung_beenden() {
  bool hatte = false;
  {
    std::lock_guard lock(grant().mutex);
    hatte = grant().bereich.has_value();
    grant().bereich.reset();
  }
  if (hatte) eingabe_senden(Stopp{});
}

void hilfe_ereignis_senden(framework::App& app, std::string_view ereignis) { app.emit_an("main", ereignis, nullptr); }

std::optional<platform::Tastencode> taste_zu_code(std::string_view name) {
  using platform::Taste;
  static const std::pair<std::string_view, Taste> TABELLE[] = {
      {"Escape", Taste::Escape},       {"Delete", Taste::Delete},     {"Insert", Taste::Insert},
      {"PageUp", Taste::PageUp},       {"PageDown", Taste::PageDown}, {"Home", Taste::Home},
      {"End", Taste::End},             {"Enter", Taste::Enter},       {"Tab", Taste::Tab},
      {"Backspace", Taste::Backspace}, {"ArrowLeft", Taste::Links},   {"ArrowRight", Taste::Rechts},
      {"ArrowUp", Taste::Hoch},        {"ArrowDown", Taste::Runter},  {"Shift", Taste::Shift},
      {"Control", Taste::Control},     {"Alt", Taste::Alt},           {"Meta", Taste::Meta},
      {"OS", Taste::Meta},             {" ", Taste::Leertaste},       {"F1", Taste::F1},
      {"F2", Taste::F2},               {"F3", Taste::F3},             {"F4", Taste::F4},
      {"F5", Taste::F5},               {"F6", Taste::F6},             {"F7", Taste::F7},
      {"F8", Taste::F8},               {"F9", Taste::F9},             {"F10", Taste::F10},
      {"F11", Taste::F11},             {"F12", Taste::F12},
  };
  // Names match exactly, including case. The table comes first because the space is found only
  // there; druckbares_zeichen refuses it.
  for (const auto& [n, t] : TABELLE)
    if (n == name) return platform::Tastencode{platform::Tastencode::Art::Benannt, t, 0};
  if (auto z = druckbares_zeichen(name)) return platform::Tastencode{platform::Tastencode::Art::Zeichen, {}, *z};
  return std::nullopt;
}

bool eingabe_angenommen(const Eingabe& e) {
  switch (e.art) {
    // NaN would pass through std::clamp in zeiger_pixel unchanged, and converting it to an integer
    // is undefined.
    case Eingabe::Art::Zeiger: return std::isfinite(e.x) && std::isfinite(e.y);
    case Eingabe::Art::Knopf: return e.knopf <= 2;
    // Wider than what is replayed: 11 to 50 notches are accepted and later cut to 10, 51 is
    // refused.
    case Eingabe::Art::Rad: return std::abs(e.dx) <= 50 && std::abs(e.dy) <= 50;
    case Eingabe::Art::Taste: return druckbares_zeichen(e.name).has_value() || taste_zu_code(e.name).has_value();
  }
  return false;
}

Pixel zeiger_pixel(const Bereich& b, double x, double y) {
  auto achse = [](std::int32_t kante, std::uint32_t laenge, double f) {
    // Width 1920 has the offsets 0 to 1919, so 0.5 gives 959.5, rounded to 960; with the edge at
    // 100 that is pixel 1060.
    const double versatz = std::round(std::clamp(f, 0.0, 1.0) * (static_cast<double>(laenge) - 1));
    const double grenze = std::numeric_limits<std::int32_t>::max();
    // A length may exceed the signed range, and converting such a double would be undefined, hence
    // the clamp.
    const auto v = static_cast<std::int32_t>(std::clamp(versatz, -grenze - 1, grenze));
    // Added as unsigned numbers, where overflow wraps; signed overflow would be undefined.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(kante) + static_cast<std::uint32_t>(v));
  };
  return {achse(b.x, b.breite, x), achse(b.y, b.hoehe, y)};
}

void eingaben_senden(std::vector<Eingabe> eingaben, const Bereich& b) { eingabe_senden(Stapel{std::move(eingaben), b}); }

void geraetefabrik_setzen(Geraetefabrik fabrik) {
  std::lock_guard lock(kanal().mutex);
  kanal().fabrik = std::move(fabrik);
  // The thread compares this count with the one its device was made under and makes a new device
  // at its next message.
  ++kanal().fabrik_stand;
}

bool eingaben_abgearbeitet() {
  std::shared_ptr<Warteschlange> q;
  {
    std::lock_guard lock(kanal().mutex);
    // Only the pointer is taken under the slot's mutex. Waiting with it held would block the
    // thread, which needs it for the factory.
    q = kanal().q;
  }
  if (!q) return true;
  std::unique_lock lock(q->mutex);
  return q->cv.wait_for(lock, std::chrono::seconds(5), [&] { return q->erledigt >= q->gesendet; });
}

}  // namespace kv::hilfe
