#include "sync/waechter.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/sprache.hpp"
#include "sync/engine.hpp"
#include "sync/konfig.hpp"

namespace kv::sync {

namespace {

constexpr std::uint32_t MASKE = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ATTRIB | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

}  // namespace

std::expected<std::unique_ptr<Waechter>, std::string> Waechter::erstellen(Handler h) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  int w = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (w < 0) {
    const std::string t = std::strerror(errno);
    ::close(fd);
    return std::unexpected(t);
  }
  return std::unique_ptr<Waechter>(new Waechter(fd, w, std::move(h)));
}

Waechter::Waechter(int fd, int wecker, Handler h) : fd_(fd), wecker_(wecker), handler_(std::move(h)) {
  thread_ = std::jthread([this](std::stop_token stop) { laufen(stop); });
}

Waechter::~Waechter() {
  thread_.request_stop();
  std::uint64_t eins = 1;
  (void)!::write(wecker_, &eins, sizeof eins);
  // The last reference may go on the watcher's own thread (from its handler).
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
  ::close(wecker_);
}

bool Waechter::ordner_hinzufuegen(const std::filesystem::path& ordner, std::string* fehler, bool inhalt_melden) {
  struct stat wurzel{};
  if (::lstat(ordner.c_str(), &wurzel) != 0 || !S_ISDIR(wurzel.st_mode)) {
    if (fehler) *fehler = std::strerror(errno ? errno : ENOTDIR);
    return false;
  }
  std::vector<std::filesystem::path> stapel{ordner};
  bool gut = true;
  while (!stapel.empty()) {
    auto p = std::move(stapel.back());
    stapel.pop_back();
    int wd = ::inotify_add_watch(fd_, p.c_str(), MASKE);
    if (wd < 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      if (fehler && gut) *fehler = std::strerror(errno);
      gut = false;
      continue;
    }
    {
      std::lock_guard l(mutex_);
      watches_[wd] = p;
    }
    std::error_code ec;
    for (std::filesystem::directory_iterator it(p, ec), ende; !ec && it != ende; it.increment(ec)) {
      if (inhalt_melden) {
        std::lock_guard l(mutex_);
        offen_[it->path()] = std::chrono::steady_clock::now();
      }
      struct stat st{};
      if (::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == wurzel.st_dev)
        stapel.push_back(it->path());
    }
  }
  return gut;
}

std::expected<void, std::string> Waechter::beobachten(const std::filesystem::path& ordner) {
  std::string fehler;
  if (!ordner_hinzufuegen(ordner, &fehler)) return std::unexpected(fehler);
  return {};
}

void Waechter::lesen() {
  alignas(inotify_event) char puffer[64 * 1024];
  for (;;) {
    auto n = ::read(fd_, puffer, sizeof puffer);
    if (n <= 0) return;
    for (char* p = puffer; p < puffer + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      p += sizeof(inotify_event) + ev->len;
      if (ev->mask & IN_Q_OVERFLOW) {
        std::lock_guard l(mutex_);
        fehler_ = true;
        continue;
      }
      std::filesystem::path ordner;
      {
        std::lock_guard l(mutex_);
        auto it = watches_.find(ev->wd);
        if (it == watches_.end()) continue;
        ordner = it->second;
        if (ev->mask & IN_IGNORED) {
          watches_.erase(it);
          continue;
        }
      }
      const auto pfad = ev->len ? ordner / ev->name : ordner;
      if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && !ordner_hinzufuegen(pfad, nullptr, true)) {
        std::lock_guard l(mutex_);
        fehler_ = true;
      }
      std::lock_guard l(mutex_);
      offen_[pfad] = std::chrono::steady_clock::now();
    }
  }
}

void Waechter::ausliefern(bool alles) {
  WaechterStapel stapel;
  {
    std::lock_guard l(mutex_);
    if (fehler_) {
      fehler_ = false;
      offen_.clear();
      stapel.fehler = true;
    } else {
      const auto grenze = std::chrono::steady_clock::now() - ENTPRELLUNG;
      for (auto it = offen_.begin(); it != offen_.end();)
        if (alles || it->second <= grenze) {
          stapel.pfade.push_back(it->first);
          it = offen_.erase(it);
        } else {
          ++it;
        }
    }
  }
  if (stapel.fehler || !stapel.pfade.empty()) handler_(stapel);
}

void Waechter::laufen(std::stop_token stop) {
  auto naechster = std::chrono::steady_clock::now() + TAKT;
  while (!stop.stop_requested()) {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(naechster - std::chrono::steady_clock::now());
    pollfd p[2] = {{fd_, POLLIN, 0}, {wecker_, POLLIN, 0}};
    ::poll(p, 2, static_cast<int>(std::max<std::int64_t>(0, rest.count())));
    if (stop.stop_requested()) break;
    if (p[0].revents & POLLIN) lesen();
    if (std::chrono::steady_clock::now() >= naechster) {
      ausliefern(false);
      naechster = std::chrono::steady_clock::now() + TAKT;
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
  auto e = w.lock();
  if (!e) return;
  if (stapel.fehler) {
    e->vollabgleich_faellig = true;
    sync_wecken(*e);
    return;
  }
  std::set<std::string> ids;
  for (const auto& p : stapel.pfade)
    if (auto id = pair_fuer_pfad(wurzeln, p); !id.empty()) ids.insert(id);
  if (ids.empty()) return;
  {
    std::lock_guard l(e->geaendert_mutex);
    e->geaendert.insert(ids.begin(), ids.end());
  }
  sync_wecken(*e);
}

void folders_watch(SyncEngine& e) {
  std::lock_guard l(e.waechter_mutex);
  e.waechter.reset();
  const SyncConfig c = sync_config_snapshot(e);
  if (!c.enabled) return;
  std::vector<std::pair<std::string, std::filesystem::path>> wurzeln;
  for (const auto& p : c.pairs)
    if (!p.paused) wurzeln.emplace_back(p.id, p.localDir);
  std::weak_ptr<SyncEngine> schwach = e.weak_from_this();
  auto w = Waechter::erstellen(
      [schwach, wurzeln](const WaechterStapel& s) { sync_watch_event(schwach, wurzeln, s); });
  if (!w) {
    sync_log(e, std::string(tr("Dateiwächter nicht verfügbar: ", "File watcher not available: ")) + w.error());
    return;
  }
  for (const auto& [id, ordner] : wurzeln)
    if (auto r = (*w)->beobachten(ordner); !r)
      sync_log(e, std::string(tr("Ordner wird nicht laufend überwacht (", "Folder is not watched continuously (")) +
                      ordner.string() + "): " + r.error());
  e.waechter = std::move(*w);
}

}  // namespace kv::sync
