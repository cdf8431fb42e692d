#include "uploads/liste.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "api/sitzung.hpp"
#include "app/shell_helfer.hpp"
#include "app/sprache.hpp"
#include "framework/app.hpp"

namespace kv::uploads {

namespace {

constexpr std::size_t STUECK = 262'144;
constexpr auto TAKT = std::chrono::milliseconds(500);

const char* status_text(UploadStatus s) {
  switch (s) {
    case UploadStatus::Queued: return "queued";
    case UploadStatus::Running: return "running";
    case UploadStatus::Done: return "done";
    case UploadStatus::Rejected: return "rejected";
    case UploadStatus::Error: return "error";
    case UploadStatus::Canceled: return "canceled";
  }
  return "error";
}

UploadEintrag* finden(UploadListe& l, std::uint64_t id) {
  for (auto& e : l.eintraege)
    if (e.id == id) return &e;
  return nullptr;
}

struct Datei {
  int fd = -1;
  Datei() = default;
  Datei(const Datei&) = delete;
  Datei& operator=(const Datei&) = delete;
  ~Datei() {
    if (fd >= 0) ::close(fd);
  }
};

std::expected<void, ApiFehler> keine_datei() {
  return std::unexpected(ApiFehler::other("Keine gewöhnliche Datei.", "Not a regular file."));
}

// Opens the entry's file only when it is a regular file. A FIFO or device
// would hold the open (and so the queue and the exit) out of the stop
// token's reach: the open does not wait, and the wait is switched back on for
// the reading once fstat says what was opened. A link put in its place since
// the walk is not followed.
std::expected<void, ApiFehler> oeffnen(const std::string& pfad, Datei& d) {
  d.fd = ::open(pfad.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (d.fd < 0) return errno == ELOOP || errno == ENXIO ? keine_datei() : std::unexpected(ApiFehler::io_errno(errno));
  struct stat st {};
  if (::fstat(d.fd, &st) != 0) return std::unexpected(ApiFehler::io_errno(errno));
  if (!S_ISREG(st.st_mode)) return keine_datei();
  const int flags = ::fcntl(d.fd, F_GETFL);
  if (flags < 0 || ::fcntl(d.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(ApiFehler::io_errno(errno));
  return {};
}

// Reads up to n bytes, going on after an interrupted read.
ssize_t lesen(int fd, char* ziel, std::size_t n) {
  for (;;) {
    const ssize_t r = ::read(fd, ziel, n);
    if (r >= 0 || errno != EINTR) return r;
  }
}

// Runs the progress tick beside one upload.
class Fortschritt {
 public:
  Fortschritt(std::shared_ptr<UploadListe> l, std::uint64_t id, const std::atomic<std::uint64_t>& gesendet)
      : takt_([l = std::move(l), id, &gesendet](std::stop_token ende) { fortschritt_takt(*l, id, gesendet, ende); }) {}
  ~Fortschritt() {
    takt_.request_stop();
    takt_.join();
  }

 private:
  std::jthread takt_;
};

// Streams the entry's file to the service.
std::expected<void, ApiFehler> senden(UploadListe& l, const UploadEintrag& kopie, std::atomic<std::uint64_t>& gesendet,
                                      std::stop_token stop) {
  Datei d;
  if (auto r = oeffnen(kopie.lokal, d); !r) return r;
  std::uint64_t bisher = 0;  // of this attempt, taken back when the body starts over
  http::KoerperQuelle quelle{kopie.size,
                             [&](std::span<char> ziel) -> std::expected<std::size_t, std::string> {
                               const ssize_t n = lesen(d.fd, ziel.data(), std::min(ziel.size(), STUECK));
                               if (n < 0) return std::unexpected(std::string(std::strerror(errno)));
                               gesendet.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
                               bisher += static_cast<std::uint64_t>(n);
                               return static_cast<std::size_t>(n);
                             },
                             [&] {
                               gesendet.fetch_sub(bisher, std::memory_order_relaxed);
                               bisher = 0;
                               return ::lseek(d.fd, 0, SEEK_SET) == 0;
                             }};
  return api::datei_hochladen(*l.sitzung, kopie.ziel, kopie.name, std::move(quelle), stop);
}

// One file to the service; records the outcome unless it was stopped (then
// the state the canceller wrote stays), and starts the next upload.
void upload_arbeiter(const std::shared_ptr<UploadListe>& l, std::uint64_t id, std::stop_token stop) {
  std::optional<UploadEintrag> kopie;
  {
    std::lock_guard lock(l->mutex);
    if (auto* e = finden(*l, id)) {
      kopie = *e;
      kopie->aufgabe = {};
    }
  }
  if (!kopie) return upload_naechster(l);

  std::atomic<std::uint64_t> gesendet{0};
  std::expected<void, ApiFehler> ergebnis;
  {
    Fortschritt fortschritt(l, id, gesendet);
    ergebnis = senden(*l, *kopie, gesendet, stop);
  }
  {
    std::lock_guard lock(l->mutex);
    if (stop.stop_requested()) return;
    auto* e = finden(*l, id);
    if (!e || e->state != UploadStatus::Running) return;
    e->aufgabe = {};
    e->speed = 0;
    if (ergebnis) {
      e->state = UploadStatus::Done;
      e->sent = e->size;
      e->message = std::holds_alternative<api::UploadPersoenlich>(e->ziel)
                       ? std::string("Hochgeladen")
                       : text_nach_sprache("Erfolgreich hochgeladen – danke!", "Uploaded successfully – thank you!");
    } else {
      e->state = UploadStatus::Error;
      e->message = api_fehler_text(ergebnis.error());
    }
  }
  upload_naechster(l);
}

}  // namespace

void fortschritt_takt(UploadListe& l, std::uint64_t id, const std::atomic<std::uint64_t>& gesendet, std::stop_token ende) {
  std::uint64_t vorher = 0;
  auto zeit = l.uhr.jetzt();
  do {
    const std::uint64_t c = gesendet.load(std::memory_order_relaxed);
    const auto jetzt = l.uhr.jetzt();
    const double sekunden = std::max(0.001, std::chrono::duration<double>(jetzt - zeit).count());
    const double tempo = static_cast<double>(c > vorher ? c - vorher : 0) / sekunden;
    vorher = c;
    zeit = jetzt;
    bool geaendert = false;
    {
      std::lock_guard lock(l.mutex);
      auto* e = finden(l, id);
      if (e && e->state == UploadStatus::Running) {
        e->sent = std::min(e->size, c);
        e->speed = tempo >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(tempo);
        geaendert = true;
      }
    }
    if (geaendert) uploads_melden(l);
  } while (l.uhr.warten(ende, TAKT));
}

framework::AntwortJson upload_json(const UploadEintrag& e) {
  using J = framework::AntwortJson;
  return {{"id", e.id},
          {"name", e.name},
          {"size", e.size},
          {"sent", e.sent},
          {"speed", e.speed},
          {"state", status_text(e.state)},
          {"message", e.message ? J(*e.message) : J(nullptr)},
          {"area", std::holds_alternative<api::UploadPersoenlich>(e.ziel) ? "perso" : "upload"}};
}

framework::AntwortJson uploads_json(UploadListe& l) {
  auto a = framework::AntwortJson::array();
  std::lock_guard lock(l.mutex);
  for (const auto& e : l.eintraege) a.push_back(upload_json(e));
  return a;
}

void uploads_melden(UploadListe& l) {
  // Copy and emit as one step: emitters on other threads (the progress tick,
  // cancel, sign-out) cannot overtake each other, so the list the page got
  // last is the newest. (One list per program: one lock.)
  static std::mutex reihenfolge;
  std::lock_guard lock(reihenfolge);
  auto j = uploads_json(l);
  if (l.app) l.app->emit("uploads-changed", j);
}

void upload_naechster(const std::shared_ptr<UploadListe>& l) {
  {
    std::lock_guard lock(l->mutex);
    bool laeuft = std::any_of(l->eintraege.begin(), l->eintraege.end(),
                              [](const UploadEintrag& e) { return e.state == UploadStatus::Running; });
    if (!laeuft && l->sitzung) {
      for (auto& e : l->eintraege) {
        if (e.state != UploadStatus::Queued) continue;
        e.state = UploadStatus::Running;
        e.aufgabe = runtime::Laufzeit::global().spawn(
            [l, id = e.id](std::stop_token stop) { upload_arbeiter(l, id, std::move(stop)); });
        break;
      }
    }
  }
  uploads_melden(*l);
}

void uploads_abmelden(UploadListe& l) {
  {
    std::lock_guard lock(l.mutex);
    for (auto& e : l.eintraege) {
      if (!e.unfertig()) continue;
      e.aufgabe.abbrechen();
      e.aufgabe = {};
      e.state = UploadStatus::Canceled;
      e.speed = 0;
      e.message = text_nach_sprache("Abgebrochen (abgemeldet)", "Canceled (signed out)");
    }
  }
  uploads_melden(l);
}

namespace {

// A child of a folder as its listing gives it: its name in the folder's name
// buffer, its type, and its first sixteen bytes as two big-endian numbers
// (zeros past the end), which put most pairs of names in order without
// reading their bytes.
constexpr std::size_t KOPF = 16;
struct Kind {
  std::uint64_t kopf[2] = {};
  std::uint32_t anfang = 0, laenge = 0;
  unsigned char art = DT_UNKNOWN;  // DT_*

  Kind(std::string_view name, std::uint32_t anfang_, unsigned char art_)
      : anfang(anfang_), laenge(static_cast<std::uint32_t>(name.size())), art(art_) {
    unsigned char b[KOPF] = {};
    std::memcpy(b, name.data(), std::min(KOPF, name.size()));
    std::memcpy(kopf, b, KOPF);
    if constexpr (std::endian::native == std::endian::little)
      for (std::uint64_t& k : kopf) k = std::byteswap(k);
  }
};

std::uint64_t groesse_aus(const struct stat& st) { return S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0; }

// A file's size (0 when it cannot be read or is no plain file), with only the
// fields it needs and without asking a network file system to catch up first.
std::uint64_t groesse_lesen(int dfd, const char* name) {
  struct statx sx {};
  if (::statx(dfd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_SIZE, &sx) != 0) return 0;
  return S_ISREG(sx.stx_mode) ? sx.stx_size : 0;
}

// The files of one folder whose sizes are still to be read: the folder's
// handle (owned, closed once read), the names one after another, each ended
// by a zero byte, and for each where its size goes in the walk's output.
struct GroessenAuftrag {
  int dfd = -1;
  std::string namen;
  std::vector<std::uint64_t*> ziele;

  void ausfuehren() {
    const char* n = namen.c_str();
    for (std::uint64_t* g : ziele) {
      *g = groesse_lesen(dfd, n);
      n += std::strlen(n) + 1;
    }
    ::close(dfd);
    dfd = -1;
    namen = {};
  }
};

// Reads the sizes of the walk's files. Each is a look at the disk and a
// system call of its own, the most of a large walk's time, so past the first
// few hundred files they are read on a few threads while the walk goes on.
// A folder's handle stays open until its sizes are read: at most OFFEN_MAX
// folders wait at once.
class GroessenLeser {
 public:
  GroessenLeser() = default;
  GroessenLeser(const GroessenLeser&) = delete;
  GroessenLeser& operator=(const GroessenLeser&) = delete;
  ~GroessenLeser() { abwarten(); }

  void geben(GroessenAuftrag a) {
    gesehen_ += a.ziele.size();
    if (faeden_.empty() && gesehen_ >= FAEDEN_AB) faeden_starten();
    if (faeden_.empty()) {
      a.ausfuehren();
      return;
    }
    std::unique_lock lock(m_);
    fertig_cv_.wait(lock, [&] { return auftraege_.size() - fertig_ < OFFEN_MAX; });
    auftraege_.push_back(std::move(a));
    arbeit_cv_.notify_one();
  }

  // Reads what is still waiting beside the threads, then waits for them:
  // then every size is in its entry. (Helping keeps every core busy to the
  // end; the threads alone may well share one.)
  void abwarten() {
    if (faeden_.empty()) return;
    {
      std::unique_lock lock(m_);
      while (einen_ausfuehren(lock)) {
      }
      ende_ = true;
    }
    arbeit_cv_.notify_all();
    for (auto& f : faeden_) f.join();
    faeden_.clear();
    auftraege_.clear();
  }

 private:
  static constexpr std::size_t FAEDEN_AB = 512;
  static constexpr std::size_t OFFEN_MAX = 128;
  static constexpr unsigned FAEDEN_MAX = 8;

  // One thread per core this process may run on, up to FAEDEN_MAX; none
  // when no thread can be started (the walk then reads the sizes itself).
  void faeden_starten() {
    cpu_set_t menge;
    CPU_ZERO(&menge);
    unsigned anzahl = ::sched_getaffinity(0, sizeof menge, &menge) == 0 ? static_cast<unsigned>(CPU_COUNT(&menge)) : 2u;
    anzahl = std::clamp(anzahl, 2u, FAEDEN_MAX);
    for (unsigned i = 0; i < anzahl; ++i) {
      try {
        faeden_.emplace_back([this] { arbeiten(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  void arbeiten() {
    std::unique_lock lock(m_);
    for (;;) {
      arbeit_cv_.wait(lock, [&] { return ende_ || naechster_ < auftraege_.size(); });
      if (!einen_ausfuehren(lock)) return;
    }
  }

  // Reads the sizes of the next waiting folder, if any, with m_ held by lock
  // before and after.
  bool einen_ausfuehren(std::unique_lock<std::mutex>& lock) {
    if (naechster_ == auftraege_.size()) return false;
    GroessenAuftrag& a = auftraege_[naechster_++];  // a deque keeps its elements in place
    lock.unlock();
    a.ausfuehren();
    lock.lock();
    ++fertig_;
    fertig_cv_.notify_one();
    return true;
  }

  std::size_t gesehen_ = 0;
  std::vector<std::thread> faeden_;
  std::mutex m_;
  std::condition_variable arbeit_cv_, fertig_cv_;
  std::deque<GroessenAuftrag> auftraege_;
  std::size_t naechster_ = 0, fertig_ = 0;
  bool ende_ = false;
};

struct Durchlauf {
  GefundeneDateien& aus;
  GroessenLeser groessen;
  std::vector<char> puffer = std::vector<char>(std::size_t{1} << 18);  // one listing read
};

// Appends the files below the open folder fd (which it closes), whose path is
// lokal and whose name under the target is relativ; both are extended in
// place for the children and restored before returning. The listing's own
// type saves a look at the disk for every child but the files.
void ordner_lesen(int fd, std::string& lokal, std::string& relativ, Durchlauf& lauf) {
  std::string namen;
  std::vector<Kind> kinder;
  for (;;) {
    const auto n = ::getdents64(fd, lauf.puffer.data(), lauf.puffer.size());
    if (n <= 0) break;  // the end, or a folder that cannot be read on: what was read counts
    for (std::size_t pos = 0; pos < static_cast<std::size_t>(n);) {
      const auto* e = reinterpret_cast<const dirent64*>(lauf.puffer.data() + pos);
      pos += e->d_reclen;
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      kinder.emplace_back(name, static_cast<std::uint32_t>(namen.size()), e->d_type);
      namen.append(name.data(), name.size() + 1);
    }
  }
  const auto name_von = [&namen](const Kind& k) { return std::string_view(namen.data() + k.anfang, k.laenge); };
  // Equal heads: both names are at least KOPF bytes long (no name holds a
  // zero byte) or the same name, so what follows the head decides.
  const auto rest = [&](const Kind& k) { return name_von(k).substr(std::min<std::size_t>(KOPF, k.laenge)); };
  std::sort(kinder.begin(), kinder.end(), [&](const Kind& a, const Kind& b) {
    if (a.kopf[0] != b.kopf[0]) return a.kopf[0] < b.kopf[0];
    if (a.kopf[1] != b.kopf[1]) return a.kopf[1] < b.kopf[1];
    return rest(a) < rest(b);
  });

  GroessenAuftrag auftrag;
  const std::size_t lokal_laenge = lokal.size(), relativ_laenge = relativ.size();
  const bool trenner = lokal.empty() || lokal.back() != '/';
  for (Kind& k : kinder) {
    const char* name = namen.data() + k.anfang;
    std::uint64_t groesse = 0;
    bool groesse_offen = k.art == DT_REG;
    if (k.art == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone: left out like a link
      k.art = IFTODT(st.st_mode);
      groesse = groesse_aus(st);
      groesse_offen = false;
    }
    if (k.art != DT_REG && k.art != DT_DIR) continue;  // links, FIFOs, sockets, devices
    if (trenner) lokal.push_back('/');
    lokal.append(name, k.laenge);
    relativ.push_back('/');
    dateiname_sicher_anhaengen(relativ, name_von(k));
    if (k.art == DT_DIR) {
      // A path the system could not open by name is left out, as before.
      if (lokal.size() < PATH_MAX) {
        const int kind_fd = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (kind_fd >= 0) ordner_lesen(kind_fd, lokal, relativ, lauf);
      }
    } else {
      lauf.aus.anhaengen(lokal, relativ, groesse);
      if (groesse_offen) {
        auftrag.ziele.push_back(lauf.aus.groesse_platz(lauf.aus.size() - 1));
        auftrag.namen.append(name, k.laenge + 1);
      }
    }
    lokal.resize(lokal_laenge);
    relativ.resize(relativ_laenge);
  }
  if (auftrag.ziele.empty()) {
    ::close(fd);
    return;
  }
  auftrag.dfd = fd;
  lauf.groessen.geben(std::move(auftrag));
}

}  // namespace

void GefundeneDateien::anhaengen(std::string_view lokal, std::string_view relativ, std::uint64_t groesse) {
  constexpr std::size_t BLOCK = std::size_t{1} << 20;
  const std::size_t n = lokal.size() + relativ.size();
  if (!ende_ || n > frei_) {
    const std::size_t groesse_block = std::max(BLOCK, n);
    bloecke_.push_back(std::make_unique_for_overwrite<char[]>(groesse_block));
    ende_ = bloecke_.back().get();
    frei_ = groesse_block;
  }
  std::memcpy(ende_, lokal.data(), lokal.size());
  std::memcpy(ende_ + lokal.size(), relativ.data(), relativ.size());
  dateien_.push_back({ende_, static_cast<std::uint32_t>(lokal.size()), static_cast<std::uint32_t>(relativ.size()), groesse});
  ende_ += n;
  frei_ -= n;
}

void ordner_durchlaufen(const std::string& pfad, const std::string& relativ, GefundeneDateien& aus,
                        const std::function<void()>& nebenher) {
  struct stat st {};
  if (::lstat(pfad.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) {
      aus.anhaengen(pfad, relativ, groesse_aus(st));
    } else if (const int fd = S_ISDIR(st.st_mode) ? ::open(pfad.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
               fd >= 0) {
      std::string lokal = pfad, name = relativ;
      Durchlauf lauf{aus};
      ordner_lesen(fd, lokal, name, lauf);
      if (nebenher) nebenher();
      lauf.groessen.abwarten();
      return;
    }
  }
  if (nebenher) nebenher();
}

}  // namespace kv::uploads
