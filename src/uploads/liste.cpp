#include "uploads/liste.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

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

// One file to the service; records the outcome unless it was stopped.
void upload_arbeiter(std::shared_ptr<UploadListe> l, std::uint64_t id, std::shared_ptr<std::stop_source> stop) {
  std::optional<UploadEintrag> kopie;
  {
    std::lock_guard lock(l->mutex);
    if (auto* e = finden(*l, id)) {
      kopie = *e;
      kopie->aufgabe.reset();
    }
  }
  if (!kopie) return upload_naechster(l);

  std::atomic<std::uint64_t> gesendet{0};
  std::expected<void, ApiFehler> ergebnis;
  Datei d;
  d.f = std::fopen(kopie->lokal.c_str(), "rb");
  if (!d.f) {
    ergebnis = std::unexpected(ApiFehler::io(std::strerror(errno)));
  } else {
    std::setvbuf(d.f, nullptr, _IONBF, 0);
    http::KoerperQuelle quelle{kopie->size, [&](std::span<char> ziel) -> std::expected<std::size_t, std::string> {
                                 std::size_t n = std::fread(ziel.data(), 1, std::min(ziel.size(), STUECK), d.f);
                                 if (n == 0 && std::ferror(d.f)) return std::unexpected(std::string(std::strerror(errno)));
                                 gesendet.fetch_add(n, std::memory_order_relaxed);
                                 return n;
                               }};
    // Progress every 500 ms while the request runs, the first tick at once.
    std::mutex takt_mutex;
    std::condition_variable_any takt_cv;
    std::jthread takt([&](std::stop_token ende) {
      std::uint64_t vorher = 0;
      auto zeit = std::chrono::steady_clock::now();
      while (!ende.stop_requested()) {
        std::uint64_t c = gesendet.load(std::memory_order_relaxed);
        auto jetzt = std::chrono::steady_clock::now();
        double sekunden = std::max(0.001, std::chrono::duration<double>(jetzt - zeit).count());
        double tempo = static_cast<double>(c > vorher ? c - vorher : 0) / sekunden;
        vorher = c;
        zeit = jetzt;
        bool gemeldet = false;
        {
          std::lock_guard lock(l->mutex);
          auto* e = finden(*l, id);
          if (e && e->state == UploadStatus::Running && e->aufgabe == stop) {
            e->sent = std::min(e->size, c);
            e->speed = tempo >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(tempo);
            gemeldet = true;
          }
        }
        if (gemeldet) uploads_melden(*l);
        std::unique_lock warte(takt_mutex);
        takt_cv.wait_for(warte, ende, TAKT, [] { return false; });
      }
    });
    ergebnis = api::datei_hochladen(*l->sitzung, kopie->ziel, kopie->name, std::move(quelle), stop->get_token());
    takt.request_stop();
    takt.join();
  }
  {
    std::lock_guard lock(l->mutex);
    if (stop->stop_requested()) return;  // the canceller's state stays
    auto* e = finden(*l, id);
    if (e && e->aufgabe == stop) {
      e->aufgabe.reset();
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
        e.aufgabe = std::make_shared<std::stop_source>();
        std::thread(upload_arbeiter, l, e.id, e.aufgabe).detach();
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
      if (e.aufgabe) e.aufgabe->request_stop();
      e.aufgabe.reset();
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
