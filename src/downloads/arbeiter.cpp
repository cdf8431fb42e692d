#include "downloads/arbeiter.hpp"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

#include "downloads/inhaltsbereich.hpp"
#include "downloads/meldungen.hpp"
#include "downloads/schreibpuffer.hpp"
#include "downloads/segmente.hpp"
#include "downloads/teile.hpp"
#include "runtime/laufzeit.hpp"

namespace kv::downloads {

namespace fs = std::filesystem;

namespace {

using Uhr = std::chrono::steady_clock;
constexpr std::uint32_t WIEDERHOLUNGEN = 3;



// A worker of a paused and resumed job may still be finishing its last write
// when the next worker for the same partial file starts; this keeps them apart.
class Teildateisperre {
 public:
  static bool nehmen(const std::string& pfad, std::stop_token stop) {
    std::unique_lock lock(m());
    if (!cv().wait(lock, stop, [&] { return !belegt().contains(pfad); })) return false;
    belegt().insert(pfad);
    return true;
  }
  static void freigeben(const std::string& pfad) {
    {
      std::lock_guard lock(m());
      belegt().erase(pfad);
    }
    cv().notify_all();
  }

 private:
  static std::mutex& m() {
    static std::mutex x;
    return x;
  }
  static std::condition_variable_any& cv() {
    static std::condition_variable_any x;
    return x;
  }
  static std::set<std::string>& belegt() {
    static std::set<std::string> x;
    return x;
  }
};

struct Gesperrt {
  std::string pfad;
  ~Gesperrt() { Teildateisperre::freigeben(pfad); }
};

// Marks the end of a worker whose job is gone from the list.
struct JobWeg {};
using Versuch = std::expected<void, std::variant<ApiFehler, JobWeg>>;

void job_aendern(Warteschlange& w, std::uint64_t id, const std::function<void(JobInfo&)>& fn) {
  std::lock_guard lock(w.mutex);
  if (Job* job = w.finden(id)) fn(job->info);
  w.geaendert = true;
}

Versuch ein_versuch(Warteschlange& w, std::uint64_t id, std::stop_token stop) {
  std::string remote, lokal;
  {
    std::lock_guard lock(w.mutex);
    Job* job = w.finden(id);
    if (!job) return std::unexpected(JobWeg{});
    remote = job->info.remotePath;
    lokal = job->info.localPath;
  }
  const fs::path ziel(lokal);
  const fs::path teildatei = teildatei_pfad(lokal);
  std::error_code ec;
  fs::create_directories(ziel.parent_path(), ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  if (!Teildateisperre::nehmen(teildatei.string(), stop)) return std::unexpected(meldung::abgebrochen());
  Gesperrt gesperrt{teildatei.string()};
  if (!w.dienst) return std::unexpected(ApiFehler::not_logged_in());

  auto fortschritt = [&w, id](std::uint64_t done, std::uint64_t speed) { job_fortschritt_setzen(w, id, done, speed); };
  auto abschliessen = [&](std::uint64_t total) -> Versuch {
    if (auto r = download_abschliessen(w, teildatei, ziel, id, total); !r) return std::unexpected(r.error());
    return {};
  };

  // Resume of a segmented download. Its state is trusted only beside the
  // partial file it describes; a state left by a canceled job (whose partial
  // file is gone) is dropped, and the server is asked for the current size.
  const fs::path zustand = teile_pfad(teildatei);
  if (auto t = teile_lesen(zustand)) {
    if (dateilaenge(teildatei) == t->total) {
      const auto bereiche = teil_bereiche(t->total);
      std::uint64_t done = 0;
      for (std::size_t i = 0; i < t->done.size() && i < bereiche.size(); ++i)
        done += t->done[i] > bereiche[i].laenge() ? 0 : t->done[i];  // such a part starts again
      job_aendern(w, id, [&](JobInfo& j) {
        j.total = t->total;
        j.done = done;
        j.error.reset();
      });
      auto r = teile_laden(*w.dienst, remote, teildatei, fortschritt, t->total, &w.drossel, true, stop);
      if (!r) return std::unexpected(r.error());
      return abschliessen(t->total);
    }
    fs::remove(zustand, ec);
  }

  std::uint64_t offset = dateilaenge(teildatei).value_or(0);
  std::optional<std::uint64_t> total;
  std::optional<ApiFehler> fehler;
  bool schon_komplett = false, segmentiert = false;
  int fd = -1;
  std::optional<Schreibpuffer> puffer;
  std::uint64_t done = 0, seit_bericht = 0;  // bytes in the partial file
  auto letzter_bericht = Uhr::now();

  auto kopf = [&](const Antwortkopf& a) {
    const std::string* cr = a.feld("content-range");
    switch (a.status) {
      case 200:
        offset = 0;
        total = a.laenge;
        break;
      case 206: {
        // The range must start where the partial file ends, or the bytes would land in the wrong place.
        auto bereich = cr ? content_range_bereich(*cr) : std::nullopt;
        if (!bereich || bereich->erstes != offset) {
          fehler = meldung::antwort_passt_nicht(cr ? *cr : "-");
          return Koerper::Verwerfen;
        }
        total = content_range_gesamt(*cr);
        if (!total && a.laenge) total = offset + *a.laenge;
        break;
      }
      case 416: {
        auto gesamt = cr ? content_range_gesamt(*cr) : std::nullopt;
        if (gesamt && *gesamt == offset) {
          schon_komplett = true;
        } else {
          std::error_code e;
          fs::remove(teildatei, e);
          fehler = meldung::teildatei_passte_nicht();
        }
        return Koerper::Verwerfen;
      }
      default:
        fehler = ApiFehler::http(a.status);
        return Koerper::Verwerfen;
    }
    job_aendern(w, id, [&](JobInfo& j) {
      if (total) j.total = *total;
      j.done = offset;
      j.error.reset();
    });
    const std::string* ranges = a.feld("accept-ranges");
    if (total && offset == 0 && *total >= SEGMENT_GRENZE && (a.status == 206 || (ranges && *ranges == "bytes"))) {
      segmentiert = true;
      return Koerper::Verwerfen;
    }
    // Written at offsets from the partial file's end on (its length is the offset).
    fd = ::open(teildatei.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (offset > 0 ? 0 : O_TRUNC), 0644);
    if (fd < 0) {
      fehler = ApiFehler::io(std::strerror(errno));
      return Koerper::Verwerfen;
    }
    puffer.emplace(fd, offset);
    done = offset;
    letzter_bericht = Uhr::now();
    return Koerper::Lesen;
  };

  auto daten = [&](std::span<const char> stueck) -> std::expected<void, ApiFehler> {
    if (!drossel_warten(w.drossel, stueck.size(), stop)) return std::unexpected(meldung::abgebrochen());
    auto geschrieben = puffer->aufnehmen(stueck);
    if (!geschrieben) return std::unexpected(geschrieben.error());
    done += *geschrieben;
    seit_bericht += *geschrieben;
    const auto jetzt = Uhr::now();
    const double sekunden = std::chrono::duration<double>(jetzt - letzter_bericht).count();
    if (sekunden >= 0.5) {
      const double rate = static_cast<double>(seit_bericht) / sekunden;
      job_fortschritt_setzen(w, id, done,
                             rate >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(rate));
      letzter_bericht = jetzt;
      seit_bericht = 0;
    }
    return {};
  };

  auto r = w.dienst->datei_holen(remote, offset > 0 ? std::optional("bytes=" + std::to_string(offset) + "-") : std::nullopt,
                                 kopf, daten, stop);
  std::optional<ApiFehler> datei_fehler;
  if (fd >= 0) {
    // What arrived before an end of any kind stays in the partial file.
    if (auto rest = puffer->leeren())
      done += *rest;
    else
      datei_fehler = rest.error();
    if (::fdatasync(fd) != 0 && !datei_fehler) datei_fehler = ApiFehler::io(std::strerror(errno));
    if (::close(fd) != 0 && !datei_fehler) datei_fehler = ApiFehler::io(std::strerror(errno));
  }
  if (fehler) return std::unexpected(*fehler);
  if (!r) return std::unexpected(r.error());
  if (datei_fehler) return std::unexpected(*datei_fehler);
  if (schon_komplett) return abschliessen(offset);
  if (segmentiert) {
    auto s = teile_laden(*w.dienst, remote, teildatei, fortschritt, *total, &w.drossel, false, stop);
    if (!s) return std::unexpected(s.error());
    return abschliessen(*total);
  }
  if (total && done != *total) return std::unexpected(meldung::unvollstaendig(done, *total));
  return abschliessen(total.value_or(done));
}

bool wiederholbar(const ApiFehler& f) {
  return f.art == ApiFehler::Art::Network || (f.art == ApiFehler::Art::Http && f.status >= 500);
}

}  // namespace

std::expected<void, ApiFehler> download_abschliessen(Warteschlange& w, const fs::path& teildatei, const fs::path& ziel,
                                                     std::uint64_t id, std::uint64_t total) {
  std::error_code ec;
  const auto laenge = fs::file_size(teildatei, ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  if (laenge != total)
    return std::unexpected(meldung::groesse_falsch(laenge, total));
  if (fs::exists(fs::symlink_status(ziel, ec))) {
    fs::remove(ziel, ec);
    if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  }
  fs::rename(teildatei, ziel, ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  job_aendern(w, id, [&](JobInfo& j) {
    j.total = total;
    j.done = total;
  });
  return {};
}

void download_arbeiter(std::shared_ptr<Warteschlange> w, std::uint64_t id, std::stop_token stop) {
  std::uint32_t versuche = 0;
  Versuch ergebnis;
  for (;;) {
    ergebnis = ein_versuch(*w, id, stop);
    if (stop.stop_requested()) return;  // paused or canceled: the job is no longer ours
    if (ergebnis || std::holds_alternative<JobWeg>(ergebnis.error())) break;
    const ApiFehler& f = std::get<ApiFehler>(ergebnis.error());
    if (!wiederholbar(f) || versuche >= WIEDERHOLUNGEN) break;
    ++versuche;
    job_aendern(*w, id, [&](JobInfo& j) {
      j.speed = 0;
      j.error = meldung::wiederholung(versuche, WIEDERHOLUNGEN);
    });
    if (!runtime::schlafen(stop, w->wiederhol_einheit * (1u << versuche))) return;
  }
  {
    std::lock_guard lock(w->mutex);
    Job* job = w->finden(id);
    if (stop.stop_requested()) return;
    if (job) {
      job->arbeiter = {};
      job->info.speed = 0;
      if (ergebnis) {
        job->info.state = JobZustand::Done;
        job->info.error.reset();
      } else if (auto* f = std::get_if<ApiFehler>(&ergebnis.error())) {
        job->info.state = JobZustand::Error;
        job->info.error = api_fehler_text(*f);
      }
    }
    w->geaendert = true;
  }
  warteschlange_wecken(*w);
}

}  // namespace kv::downloads
