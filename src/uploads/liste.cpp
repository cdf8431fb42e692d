#include "uploads/liste.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "api/sitzung.hpp"
#include "basis/sprache.hpp"
#include "downloads/tempo.hpp"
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
    const std::uint64_t tempo =
        downloads::bytes_pro_sekunde(c > vorher ? c - vorher : 0, std::chrono::duration<double>(jetzt - zeit).count());
    vorher = c;
    zeit = jetzt;
    bool geaendert = false;
    {
      std::lock_guard lock(l.mutex);
      auto* e = finden(l, id);
      if (e && e->state == UploadStatus::Running) {
        e->sent = std::min(e->size, c);
        e->speed = tempo;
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

}  // namespace kv::uploads
