/*
 * Turns inotify events into debounced batches and passes them to a handler that marks the touched
 * pairs in the engine. Each watcher has one thread: it reads events into a map from path to last
 * change, and at every tick takes out the paths that have gone quiet. Adding a folder may happen
 * on another thread, so the watch table and the pending paths are shared under one mutex.
 * folders_watch builds a complete new watcher on a worker and swaps it in, with a counter deciding
 * which request is still the newest.
 */
#include "sync/waechter.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "basis/sprache.hpp"
#include "runtime/laufzeit.hpp"
#include "sync/engine.hpp"
#include "sync/konfig.hpp"

namespace kv::sync {

namespace {

// IN_ONLYDIR makes adding the watch fail if the path has stopped being a folder since it was
// examined, and IN_DONT_FOLLOW does the same for one that has become a link.
constexpr std::uint32_t MASKE = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ATTRIB | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

}  // namespace

// Owns both descriptors and closes them when the last holder lets go. The watcher and its thread's
// function each hold a reference.
struct Waechter::Kern {
  Kern(int f, int w, Handler h) : fd(f), wecker(w), handler(std::move(h)) {}
  ~Kern() {
    ::close(fd);
    ::close(wecker);
  }
  void laufen(std::stop_token stop);
  // Adds watches to the folder and its subfolders. For a folder that appeared
  // while watching, `inhalt_melden` reports what is already in it: entries
  // made before its watch existed raise no event. The pair's own folder
  // (`wurzel`) is followed when it is a link.
  bool ordner_hinzufuegen(const std::filesystem::path& ordner, std::string* fehler, bool inhalt_melden = false,
                          bool wurzel = false);
  void lesen();
  void ausliefern(bool alles);

  const int fd;
  // An eventfd written to when the watcher ends, so that poll returns at once instead of at the
  // next tick.
  const int wecker;
  const Handler handler;
  // Guards watches, offen and fehler; the constant members need no lock.
  std::mutex mutex;
  // From watch descriptor to the path it was added under; inotify events carry only the descriptor
  // and a name inside the folder.
  std::map<int, std::filesystem::path> watches;
  std::map<std::filesystem::path, WaechterUhr::time_point> offen;
  // Set on a queue overflow or when a new folder cannot be watched; the next delivery turns it
  // into an error batch and clears it.
  bool fehler = false;
};

std::vector<std::filesystem::path> ruhige_pfade(std::map<std::filesystem::path, WaechterUhr::time_point>& offen,
                                                WaechterUhr::time_point jetzt, bool alles) {
  std::vector<std::filesystem::path> ruhig;
  // erase hands back the following entry, so the walk stays valid while entries are removed. A
  // change at 0 ms is still held at 2999 ms and goes out at the first tick from 3000 ms on.
  for (auto it = offen.begin(); it != offen.end();)
    if (alles || jetzt - it->second >= ENTPRELLUNG) {
      ruhig.push_back(it->first);
      it = offen.erase(it);
    } else {
      ++it;
    }
  return ruhig;
}

std::expected<std::unique_ptr<Waechter>, std::string> Waechter::erstellen(Handler h) {
  // Non-blocking, because lesen reads until nothing is left and would otherwise hang on its last
  // read.
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  int w = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (w < 0) {
    // The text is taken before close, which may overwrite errno.
    const std::string t = std::strerror(errno);
    ::close(fd);
    return std::unexpected(t);
  }
  return std::unique_ptr<Waechter>(new Waechter(std::make_shared<Kern>(fd, w, std::move(h))));
}

Waechter::Waechter(std::shared_ptr<Kern> k) : kern_(std::move(k)) {
  // The thread's function captures its own reference to the core, not the watcher itself, so it
  // can outlive the watcher object.
  thread_ = std::jthread([k = kern_](std::stop_token stop) { k->laufen(stop); });
}

Waechter::~Waechter() {
  // The stop request comes before the wake-up: a loop woken by the write then finds it and ends.
  thread_.request_stop();
  std::uint64_t eins = 1;
  (void)!::write(kern_->wecker, &eins, sizeof eins);
  // On the watcher's own thread (from its handler) the thread cannot be
  // joined: it ends on its own, and its reference keeps the core until then.
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  // Skipped after a detach, which leaves the thread no longer joinable.
  if (thread_.joinable()) thread_.join();
}

bool Waechter::Kern::ordner_hinzufuegen(const std::filesystem::path& ordner, std::string* text, bool inhalt_melden,
                                       bool wurzel) {
  struct stat oben{};
  // For a folder below the root lstat is used, so a link to a folder counts as no folder and is
  // refused.
  const int r = wurzel ? ::stat(ordner.c_str(), &oben) : ::lstat(ordner.c_str(), &oben);
  if (r != 0 || !S_ISDIR(oben.st_mode)) {
    if (text) *text = std::strerror(r != 0 ? errno : ENOTDIR);
    return false;
  }
  std::vector<std::filesystem::path> stapel{ordner};
  bool gut = true;
  while (!stapel.empty()) {
    auto p = std::move(stapel.back());
    stapel.pop_back();
    // Only the pair's folder itself is followed when it is a link.
    const std::uint32_t maske = wurzel && p == ordner ? MASKE & ~IN_DONT_FOLLOW : MASKE;
    // The watch is set before the folder is listed. An entry made in between is then either in the
    // listing or raises an event, and one that shows up in both takes a single place in offen.
    int wd = ::inotify_add_watch(fd, p.c_str(), maske);
    if (wd < 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      // Only the first failure's text is kept. The walk goes on, so the remaining folders are
      // watched even when the result is false.
      if (text && gut) *text = std::strerror(errno);
      gut = false;
      continue;
    }
    {
      std::lock_guard l(mutex);
      // inotify returns the same descriptor for a folder it already watches. A folder renamed
      // within the tree is walked again under its new path, and this assignment replaces the old
      // one.
      watches[wd] = p;
    }
    std::error_code ec;
    for (std::filesystem::directory_iterator it(p, ec), ende; !ec && it != ende; it.increment(ec)) {
      if (inhalt_melden) {
        std::lock_guard l(mutex);
        offen[it->path()] = WaechterUhr::now();
      }
      struct stat st{};
      // The device is compared with that of the top folder, which keeps the walk out of file
      // systems mounted below it.
      if (::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == oben.st_dev)
        stapel.push_back(it->path());
    }
  }
  return gut;
}

std::expected<void, std::string> Waechter::beobachten(const std::filesystem::path& ordner) {
  std::string fehler;
  // What is already in the folder is not reported as changed, and the folder itself may be a link.
  if (!kern_->ordner_hinzufuegen(ordner, &fehler, false, true)) return std::unexpected(fehler);
  return {};
}

void Waechter::Kern::lesen() {
  // Events are read in place through a pointer cast, so the buffer needs the event's alignment.
  alignas(inotify_event) char puffer[64 * 1024];
  for (;;) {
    auto n = ::read(fd, puffer, sizeof puffer);
    if (n <= 0) return;
    for (char* p = puffer; p < puffer + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      // Moves on before the event is handled, so that each continue below already stands at the
      // next one. An event's length varies with its name.
      p += sizeof(inotify_event) + ev->len;
      // Comes before the lookup, since an overflow event belongs to no watch.
      if (ev->mask & IN_Q_OVERFLOW) {
        std::lock_guard l(mutex);
        fehler = true;
        continue;
      }
      std::filesystem::path ordner;
      {
        // Held for the lookup only: ordner_hinzufuegen takes the same mutex further down and would
        // deadlock.
        std::lock_guard l(mutex);
        auto it = watches.find(ev->wd);
        if (it == watches.end()) continue;
        ordner = it->second;
        // The kernel has dropped this watch, for instance because the folder was deleted; its
        // descriptor leaves the table.
        if (ev->mask & IN_IGNORED) {
          watches.erase(it);
          continue;
        }
      }
      // An event without a name concerns the watched folder itself.
      const auto pfad = ev->len ? ordner / ev->name : ordner;
      if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && !ordner_hinzufuegen(pfad, nullptr, true)) {
        std::lock_guard l(mutex);
        fehler = true;
      }
      std::lock_guard l(mutex);
      offen[pfad] = WaechterUhr::now();
    }
  }
}

void Waechter::Kern::ausliefern(bool alles) {
  WaechterStapel stapel;
  {
    std::lock_guard l(mutex);
    // A full comparison covers the pending paths as well, so they are dropped and the error batch
    // carries none.
    if (fehler) {
      fehler = false;
      offen.clear();
      stapel.fehler = true;
    } else {
      stapel.pfade = ruhige_pfade(offen, WaechterUhr::now(), alles);
    }
  }
  // Called without the mutex, so a slow handler does not hold up a thread that is adding folders.
  if (stapel.fehler || !stapel.pfade.empty()) handler(stapel);
}

void Waechter::Kern::laufen(std::stop_token stop) {
  auto naechster = WaechterUhr::now() + TAKT;
  while (!stop.stop_requested()) {
    // An event 200 ms into a tick wakes poll, and the next round waits the remaining 550 ms. Once
    // the tick is overdue the rest is negative and is raised to 0, as poll would take a negative
    // timeout as no limit.
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(naechster - WaechterUhr::now());
    pollfd p[2] = {{fd, POLLIN, 0}, {wecker, POLLIN, 0}};
    ::poll(p, 2, static_cast<int>(std::max<std::int64_t>(0, rest.count())));
    // Paths still waiting when the watcher ends are not delivered.
    if (stop.stop_requested()) break;
    if (p[0].revents & POLLIN) lesen();
    if (WaechterUhr::now() >= naechster) {
      ausliefern(false);
      // Counted from the end of the delivery, so the ticks missed during a slow handler are not
      // made up for.
      naechster = WaechterUhr::now() + TAKT;
    }
  }
}

std::string pair_fuer_pfad(const std::vector<std::pair<std::string, std::filesystem::path>>& wurzeln,
                           const std::filesystem::path& pfad) {
  for (const auto& [id, wurzel] : wurzeln)
    if (ordner_enthaelt(wurzel.string(), pfad.string())) return id;
  return {};
}

void sync_watch_event(const std::weak_ptr<SyncEngine>& w,
                      const std::vector<std::pair<std::string, std::filesystem::path>>& wurzeln,
                      const WaechterStapel& stapel) {
  // A batch may arrive after the engine is gone; it is then dropped.
  auto e = w.lock();
  if (!e) return;
  if (stapel.fehler) {
    // The mark is set before the wake-up, so the woken loop can see it; the same order holds for
    // the pairs below.
    e->vollabgleich_faellig = true;
    sync_wecken(*e);
    return;
  }
  std::set<std::string> ids;
  for (const auto& p : stapel.pfade)
    if (auto id = pair_fuer_pfad(wurzeln, p); !id.empty()) ids.insert(id);
  // Paths outside every root wake nobody.
  if (ids.empty()) return;
  {
    std::lock_guard l(e->geaendert_mutex);
    e->geaendert.insert(ids.begin(), ids.end());
  }
  sync_wecken(*e);
}

namespace {

// A watcher for the active pairs configured now; none while the mirror is off
// or inotify is unavailable. Walks every pair's tree.
std::unique_ptr<Waechter> waechter_bauen(SyncEngine& e) {
  const SyncConfig c = sync_config_snapshot(e);
  if (!c.enabled) return nullptr;
  std::vector<std::pair<std::string, std::filesystem::path>> wurzeln;
  for (const auto& p : c.pairs)
    if (!p.paused) wurzeln.emplace_back(p.id, p.localDir);
  // The engine owns the watcher and the watcher owns this handler: a strong reference here would
  // keep the engine alive for ever.
  std::weak_ptr<SyncEngine> schwach = e.weak_from_this();
  auto w = Waechter::erstellen(
      [schwach, wurzeln](const WaechterStapel& s) { sync_watch_event(schwach, wurzeln, s); });
  if (!w) {
    sync_log(e, std::string(tr("Dateiwächter nicht verfügbar: ", "File watcher not available: ")) + w.error());
    return nullptr;
  }
  // A folder that cannot be watched is only logged; the watcher is still used for the others.
  for (const auto& [id, ordner] : wurzeln)
    if (auto r = (*w)->beobachten(ordner); !r)
      sync_log(e, std::string(tr("Ordner wird nicht laufend überwacht (", "Folder is not watched continuously (")) +
                      ordner.string() + "): " + r.error());
  return std::move(*w);
}

}  // namespace

void folders_watch(SyncEngine& e) {
  // Each request takes a new number, which makes every earlier one out of date.
  const std::uint64_t stand = ++e.waechter_stand;
  std::weak_ptr<SyncEngine> schwach = e.weak_from_this();
  // The walk over large trees takes long: it runs on a worker, and only the
  // newest one asked for is put in place.
  auto bauen = [schwach, stand] {
    auto e = schwach.lock();
    if (!e) return;
    if (e->beim_waechter_bauen) e->beim_waechter_bauen();
    // Saves the walk if a newer request has come by already.
    if (stand != e->waechter_stand.load()) return;
    // Declared outside the locked block: after the swap it holds the old watcher, whose destructor
    // joins a thread that may still be busy in its handler. It may also be null, which takes the
    // old watcher away without a successor.
    auto neu = waechter_bauen(*e);
    {
      std::lock_guard l(e->waechter_mutex);
      // Checked again under the lock, as the walk took time. If request 5 arrives while 4 is
      // walking, 4 ends here and its watcher is discarded.
      if (stand != e->waechter_stand.load()) return;
      std::swap(e->waechter, neu);
    }
    // `neu` holds the old watcher now, ended outside the lock.
  };
  (void)runtime::Laufzeit::global().blockierend(std::move(bauen));
}

}  // namespace kv::sync
