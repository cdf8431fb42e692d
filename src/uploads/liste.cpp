#include "uploads/liste.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

#include "api/sitzung.hpp"
#include "app/shell_helfer.hpp"
#include "app/sprache.hpp"
#include "framework/app.hpp"

namespace kv::uploads {

namespace fs = std::filesystem;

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

// Ticks every 500 ms while one upload runs, the first tick at once: sets the
// entry's sent bytes and speed from the shared counter and emits the list.
class Fortschritt {
 public:
  Fortschritt(std::shared_ptr<UploadListe> l, std::uint64_t id, const std::atomic<std::uint64_t>& gesendet)
      : takt_([l = std::move(l), id, &gesendet](std::stop_token ende) { laufen(*l, id, gesendet, ende); }) {}
  ~Fortschritt() {
    takt_.request_stop();
    takt_.join();
  }

 private:
  static void laufen(UploadListe& l, std::uint64_t id, const std::atomic<std::uint64_t>& gesendet, std::stop_token ende) {
    std::uint64_t vorher = 0;
    auto zeit = std::chrono::steady_clock::now();
    do {
      const std::uint64_t c = gesendet.load(std::memory_order_relaxed);
      const auto jetzt = std::chrono::steady_clock::now();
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
    } while (runtime::schlafen(ende, TAKT));
  }

  std::jthread takt_;
};

// Streams the entry's file to the service.
std::expected<void, ApiFehler> senden(UploadListe& l, const UploadEintrag& kopie, std::atomic<std::uint64_t>& gesendet,
                                      std::stop_token stop) {
  Datei d;
  d.f = std::fopen(kopie.lokal.c_str(), "rb");
  if (!d.f) return std::unexpected(ApiFehler::io(std::strerror(errno)));
  std::setvbuf(d.f, nullptr, _IONBF, 0);
  http::KoerperQuelle quelle{kopie.size, [&](std::span<char> ziel) -> std::expected<std::size_t, std::string> {
                               std::size_t n = std::fread(ziel.data(), 1, std::min(ziel.size(), STUECK), d.f);
                               if (n == 0 && std::ferror(d.f)) return std::unexpected(std::string(std::strerror(errno)));
                               gesendet.fetch_add(n, std::memory_order_relaxed);
                               return n;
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

void ordner_durchlaufen(const fs::path& p, const std::string& relativ, std::vector<std::pair<fs::path, std::string>>& aus) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  if (ec || st.type() == fs::file_type::symlink || st.type() == fs::file_type::not_found) return;
  if (st.type() != fs::file_type::directory) {
    aus.emplace_back(p, relativ);
    return;
  }
  std::vector<fs::path> kinder;
  fs::directory_iterator it(p, ec), ende;
  if (ec) return;
  for (; it != ende && !ec; it.increment(ec)) kinder.push_back(it->path());
  std::sort(kinder.begin(), kinder.end());
  for (const auto& k : kinder) ordner_durchlaufen(k, relativ + "/" + dateiname_sicher(k.filename().string()), aus);
}

}  // namespace kv::uploads
