#include "downloads/arbeiter.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <variant>

#include "downloads/inhaltsbereich.hpp"
#include "downloads/meldungen.hpp"
#include "downloads/schreibpuffer.hpp"
#include "downloads/segmente.hpp"
#include "downloads/teile.hpp"
#include "downloads/tempo.hpp"
#include "runtime/laufzeit.hpp"

namespace kv::downloads {

namespace fs = std::filesystem;

namespace {

using Uhr = std::chrono::steady_clock;
constexpr std::uint32_t WIEDERHOLUNGEN = 3;
constexpr std::chrono::milliseconds BERICHT{500};

// Marks the end of a worker whose job is gone from the list.
struct JobWeg {};
using Versuch = std::expected<void, std::variant<ApiFehler, JobWeg>>;

void job_aendern(Warteschlange& w, std::uint64_t id, const std::function<void(JobInfo&)>& fn) {
  std::lock_guard lock(w.mutex);
  if (Job* job = w.finden(id)) fn(job->info);
  w.geaendert = true;
}

// Holds the job's partial file for one attempt (see Teildateisperre).
class Gesperrt {
 public:
  Gesperrt(Teildateisperre& s, std::string pfad, std::stop_token stop) : s_(s), pfad_(std::move(pfad)) {
    gehalten_ = s_.nehmen(pfad_, stop);
  }
  ~Gesperrt() {
    if (gehalten_) s_.freigeben(pfad_);
  }
  Gesperrt(const Gesperrt&) = delete;
  Gesperrt& operator=(const Gesperrt&) = delete;
  explicit operator bool() const { return gehalten_; }

 private:
  Teildateisperre& s_;
  std::string pfad_;
  bool gehalten_ = false;
};

// What one attempt works on.
struct Lauf {
  Warteschlange& w;
  std::uint64_t id;
  std::stop_token stop;
  std::string remote;
  fs::path ziel;
  fs::path teildatei;

  void fortschritt(std::uint64_t done, std::uint64_t speed) const { job_fortschritt_setzen(w, id, done, speed); }
  std::expected<void, ApiFehler> segmentiert(std::uint64_t total, bool fortsetzen) const {
    return teile_laden(*w.dienst, remote, teildatei, [this](std::uint64_t d, std::uint64_t s) { fortschritt(d, s); },
                       total, &w.drossel, fortsetzen, stop);
  }
};

// Drops the partial file of a segmented run together with its state: without
// a state that fits it, nothing says which of its bytes are real.
std::expected<void, ApiFehler> segmentierte_teildatei_verwerfen(const fs::path& teildatei, const fs::path& zustand) {
  std::error_code ec;
  fs::remove(teildatei, ec);
  if (!ec) fs::remove(zustand, ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  return {};
}

// Resume of a segmented download. Its state is trusted only beside the
// partial file it describes; a state that does not fit or cannot be read
// goes with that file, and the server is asked anew. Nothing when there is
// no such state.
std::optional<std::expected<std::uint64_t, ApiFehler>> segmentiert_fortsetzen(const Lauf& l) {
  const fs::path zustand = teile_pfad(l.teildatei);
  auto t = teile_lesen(zustand);
  std::error_code ec;
  if (!t && !fs::exists(fs::symlink_status(zustand, ec))) return std::nullopt;
  if (!t || dateilaenge(l.teildatei) != t->total) {
    if (auto r = segmentierte_teildatei_verwerfen(l.teildatei, zustand); !r) return std::unexpected(r.error());
    return std::nullopt;
  }
  const auto bereiche = teil_bereiche(t->total);
  std::uint64_t done = 0;
  for (std::size_t i = 0; i < t->done.size() && i < bereiche.size(); ++i)
    done += t->done[i] > bereiche[i].laenge() ? 0 : t->done[i];  // such a part starts again
  job_aendern(l.w, l.id, [&](JobInfo& j) {
    j.total = t->total;
    j.done = done;
    j.error.reset();
  });
  if (auto r = l.segmentiert(t->total, true); !r) return std::unexpected(r.error());
  return t->total;
}

// One stream from the partial file's end on. The reply's status decides
// whether the file is continued, written anew, already complete, left to the
// segmented download, or refused.
class Einzelstrom {
 public:
  explicit Einzelstrom(const Lauf& l) : l_(l), offset_(dateilaenge(l.teildatei).value_or(0)) {}
  Einzelstrom(const Einzelstrom&) = delete;
  Einzelstrom& operator=(const Einzelstrom&) = delete;
  ~Einzelstrom() {
    if (fd_ >= 0) ::close(fd_);  // only after a failure that is reported already
  }

  std::optional<std::string> range() const {
    return offset_ > 0 ? std::optional("bytes=" + std::to_string(offset_) + "-") : std::nullopt;
  }

  Koerper kopf(const Antwortkopf& a) {
    if (!status_pruefen(a)) return Koerper::Verwerfen;
    job_aendern(l_.w, l_.id, [&](JobInfo& j) {
      if (total_) j.total = *total_;
      j.done = offset_;
      j.error.reset();
    });
    const std::string* ranges = a.feld("accept-ranges");
    if (total_ && offset_ == 0 && *total_ >= l_.w.segment_grenze && (a.status == 206 || (ranges && *ranges == "bytes"))) {
      segmentiert_ = true;
      return Koerper::Verwerfen;
    }
    // Written at offsets from the partial file's end on (its length is the offset).
    fd_ = ::open(l_.teildatei.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (offset_ > 0 ? 0 : O_TRUNC), 0644);
    if (fd_ < 0) {
      fehler_ = ApiFehler::io_errno(errno);
      return Koerper::Verwerfen;
    }
    puffer_.emplace(fd_, offset_);
    empfangen_ = done_ = offset_;
    letzter_bericht_ = Uhr::now();
    return Koerper::Lesen;
  }

  std::expected<void, ApiFehler> daten(std::span<const char> stueck) {
    // More than announced stops at once instead of filling the disk first.
    empfangen_ += stueck.size();
    if (total_ && empfangen_ > *total_) return std::unexpected(meldung::zu_lang(*total_));
    if (!drossel_warten(l_.w.drossel, stueck.size(), l_.stop)) return std::unexpected(meldung::abgebrochen());
    auto geschrieben = puffer_->aufnehmen(stueck);
    if (!geschrieben) return std::unexpected(geschrieben.error());
    done_ += *geschrieben;
    seit_bericht_ += *geschrieben;
    const auto jetzt = Uhr::now();
    if (jetzt - letzter_bericht_ >= BERICHT) {
      l_.fortschritt(done_, bytes_pro_sekunde(seit_bericht_, std::chrono::duration<double>(jetzt - letzter_bericht_).count()));
      letzter_bericht_ = jetzt;
      seit_bericht_ = 0;
    }
    return {};
  }

  // After the request: the size the partial file has to have now, or the error.
  std::expected<std::uint64_t, ApiFehler> ende(const std::expected<void, ApiFehler>& anfrage) {
    // What arrived before an end of any kind stays in the partial file.
    auto geschlossen = schliessen();
    if (fehler_) return std::unexpected(*fehler_);
    if (!anfrage) return std::unexpected(anfrage.error());
    if (!geschlossen) return std::unexpected(geschlossen.error());
    if (schon_komplett_) return offset_;
    if (segmentiert_) {
      if (auto r = l_.segmentiert(*total_, false); !r) return std::unexpected(r.error());
      return *total_;
    }
    if (total_ && done_ != *total_) return std::unexpected(meldung::unvollstaendig(done_, *total_));
    return total_.value_or(done_);
  }

 private:
  // Sets the offset and the total by the status; false with the attempt's result set otherwise.
  bool status_pruefen(const Antwortkopf& a) {
    const std::string* cr = a.feld("content-range");
    switch (a.status) {
      case 200:
        offset_ = 0;
        total_ = a.laenge;
        return true;
      case 206: {
        // The range must start where the partial file ends, or the bytes would land in the wrong place.
        auto bereich = cr ? content_range_bereich(*cr) : std::nullopt;
        if (!bereich || bereich->erstes != offset_) {
          fehler_ = meldung::antwort_passt_nicht(cr ? *cr : "-");
          return false;
        }
        total_ = content_range_gesamt(*cr);
        if (!total_ && a.laenge) total_ = offset_ + *a.laenge;
        return true;
      }
      case 416: {
        auto gesamt = cr ? content_range_gesamt(*cr) : std::nullopt;
        if (gesamt && *gesamt == offset_) {
          schon_komplett_ = true;
        } else {
          std::error_code e;
          fs::remove(l_.teildatei, e);
          fehler_ = meldung::teildatei_passte_nicht();
        }
        return false;
      }
      default:
        fehler_ = ApiFehler::http(a.status);
        return false;
    }
  }

  // Writes what is gathered, forces it to the disk and closes the file.
  std::expected<void, ApiFehler> schliessen() {
    if (fd_ < 0) return {};
    std::expected<void, ApiFehler> r;
    if (auto rest = puffer_->leeren())
      done_ += *rest;
    else
      r = std::unexpected(rest.error());
    if (::fdatasync(fd_) != 0 && r) r = std::unexpected(ApiFehler::io_errno(errno));
    if (::close(fd_) != 0 && r) r = std::unexpected(ApiFehler::io_errno(errno));
    fd_ = -1;
    return r;
  }

  const Lauf& l_;
  std::uint64_t offset_;                 // bytes in the partial file when the request was made
  std::optional<std::uint64_t> total_;
  std::optional<ApiFehler> fehler_;
  bool schon_komplett_ = false, segmentiert_ = false;
  int fd_ = -1;
  std::optional<Schreibpuffer> puffer_;
  std::uint64_t empfangen_ = 0, done_ = 0, seit_bericht_ = 0;
  Uhr::time_point letzter_bericht_;
};

std::expected<std::uint64_t, ApiFehler> einzelstrom(const Lauf& l) {
  Einzelstrom s(l);
  auto anfrage = l.w.dienst->datei_holen(
      l.remote, s.range(), [&](const Antwortkopf& a) { return s.kopf(a); },
      [&](std::span<const char> stueck) { return s.daten(stueck); }, l.stop);
  return s.ende(anfrage);
}

Versuch ein_versuch(Warteschlange& w, std::uint64_t id, std::stop_token stop) {
  Lauf l{w, id, stop, {}, {}, {}};
  {
    std::lock_guard lock(w.mutex);
    Job* job = w.finden(id);
    if (!job) return std::unexpected(JobWeg{});
    l.remote = job->info.remotePath;
    l.ziel = job->info.localPath;
    l.teildatei = teildatei_pfad(job->info.localPath);
  }
  std::error_code ec;
  fs::create_directories(l.ziel.parent_path(), ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  Gesperrt gesperrt(w.sperre, l.teildatei.string(), stop);
  if (!gesperrt) return std::unexpected(meldung::abgebrochen());
  if (!w.dienst) return std::unexpected(ApiFehler::not_logged_in());

  auto total = segmentiert_fortsetzen(l);
  if (!total) total = einzelstrom(l);
  if (!*total) return std::unexpected(total->error());
  if (auto r = download_abschliessen(w, l.teildatei, l.ziel, id, **total); !r) return std::unexpected(r.error());
  return {};
}

bool wiederholbar(const ApiFehler& f) {
  return f.art == ApiFehler::Art::Network || (f.art == ApiFehler::Art::Http && f.status >= 500);
}

// Forces the partial file's content to the disk before it gets its final name.
std::expected<void, ApiFehler> auf_platte(const fs::path& teildatei) {
  const int fd = ::open(teildatei.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ApiFehler::io_errno(errno));
  const bool ok = ::fdatasync(fd) == 0;
  const ApiFehler fehler = ApiFehler::io_errno(errno);
  if (::close(fd) != 0 && ok) return std::unexpected(ApiFehler::io_errno(errno));
  if (!ok) return std::unexpected(fehler);
  return {};
}

}  // namespace

std::expected<void, ApiFehler> download_abschliessen(Warteschlange& w, const fs::path& teildatei, const fs::path& ziel,
                                                     std::uint64_t id, std::uint64_t total) {
  std::error_code ec;
  const auto laenge = fs::file_size(teildatei, ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  if (laenge != total) return std::unexpected(meldung::groesse_falsch(laenge, total));
  if (auto r = auf_platte(teildatei); !r) return r;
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
