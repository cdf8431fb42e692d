#include "uploads/liste.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <climits>
#include <limits>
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
  std::FILE* f = nullptr;
  ~Datei() {
    if (f) std::fclose(f);
  }
};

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
  d.f = std::fopen(kopie.lokal.c_str(), "rb");
  if (!d.f) return std::unexpected(ApiFehler::io(std::strerror(errno)));
  std::setvbuf(d.f, nullptr, _IONBF, 0);
  std::uint64_t bisher = 0;  // of this attempt, taken back when the body starts over
  http::KoerperQuelle quelle{kopie.size,
                             [&](std::span<char> ziel) -> std::expected<std::size_t, std::string> {
                               std::size_t n = std::fread(ziel.data(), 1, std::min(ziel.size(), STUECK), d.f);
                               if (n == 0 && std::ferror(d.f)) return std::unexpected(std::string(std::strerror(errno)));
                               gesendet.fetch_add(n, std::memory_order_relaxed);
                               bisher += n;
                               return n;
                             },
                             [&] {
                               gesendet.fetch_sub(bisher, std::memory_order_relaxed);
                               bisher = 0;
                               return std::fseek(d.f, 0, SEEK_SET) == 0;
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

nlohmann::json upload_json(const UploadEintrag& e) {
  return {{"id", e.id},
          {"name", e.name},
          {"size", e.size},
          {"sent", e.sent},
          {"speed", e.speed},
          {"state", status_text(e.state)},
          {"message", e.message ? nlohmann::json(*e.message) : nlohmann::json(nullptr)},
          {"area", std::holds_alternative<api::UploadPersoenlich>(e.ziel) ? "perso" : "upload"}};
}

nlohmann::json uploads_json(UploadListe& l) {
  auto a = nlohmann::json::array();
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

// A child of a folder as its listing gives it, with its size once read.
struct Kind {
  std::string name;
  unsigned char art;  // DT_*
  std::uint64_t groesse = 0;
};

std::uint64_t groesse_aus(const struct stat& st) { return S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0; }

// Reads the sizes of the folder's files (0 when that fails): one look at the
// disk each, the most of the walk's time.
void groessen_lesen(int dfd, const std::vector<Kind*>& dateien) {
  for (Kind* k : dateien) {
    struct stat st {};
    if (::fstatat(dfd, k->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) k->groesse = groesse_aus(st);
  }
}

// Appends the files below the open folder fd (which it closes), whose path is
// lokal and whose name under the target is relativ; both are extended in
// place for the children and restored before returning. The listing's own
// type saves a look at the disk for every child but the files.
void ordner_lesen(int fd, std::string& lokal, std::string& relativ, std::vector<GefundeneDatei>& aus) {
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  std::vector<Kind> kinder;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    kinder.push_back({std::string(n), e->d_type});
  }
  std::sort(kinder.begin(), kinder.end(), [](const Kind& a, const Kind& b) { return a.name < b.name; });
  const int dfd = ::dirfd(d);
  std::vector<Kind*> dateien;
  for (Kind& k : kinder) {
    if (k.art == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(dfd, k.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        k.art = DT_LNK;  // gone: left out like a link
        continue;
      }
      k.art = IFTODT(st.st_mode);
      k.groesse = groesse_aus(st);
    } else if (k.art != DT_DIR && k.art != DT_LNK) {
      dateien.push_back(&k);
    }
  }
  groessen_lesen(dfd, dateien);
  const std::size_t lokal_laenge = lokal.size(), relativ_laenge = relativ.size();
  const bool trenner = lokal.empty() || lokal.back() != '/';
  for (const Kind& k : kinder) {
    if (k.art == DT_LNK) continue;
    if (trenner) lokal.push_back('/');
    lokal += k.name;
    relativ.push_back('/');
    relativ += dateiname_sicher(k.name);
    if (k.art == DT_DIR) {
      // A path the system could not open by name is left out, as before.
      if (lokal.size() < PATH_MAX) {
        const int kind_fd = ::openat(dfd, k.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (kind_fd >= 0) ordner_lesen(kind_fd, lokal, relativ, aus);
      }
    } else {
      aus.push_back({lokal, relativ, k.groesse});
    }
    lokal.resize(lokal_laenge);
    relativ.resize(relativ_laenge);
  }
  ::closedir(d);
}

}  // namespace

void ordner_durchlaufen(const std::string& pfad, const std::string& relativ, std::vector<GefundeneDatei>& aus) {
  struct stat st {};
  if (::lstat(pfad.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
  if (!S_ISDIR(st.st_mode)) {
    aus.push_back({pfad, relativ, groesse_aus(st)});
    return;
  }
  const int fd = ::open(pfad.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  std::string lokal = pfad, name = relativ;
  ordner_lesen(fd, lokal, name, aus);
}

}  // namespace kv::uploads
