#include "downloads/segmente.hpp"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "downloads/inhaltsbereich.hpp"
#include "downloads/meldungen.hpp"
#include "downloads/schreibpuffer.hpp"
#include "downloads/teile.hpp"
#include "downloads/tempo.hpp"
#include "runtime/laufzeit.hpp"

namespace kv::downloads {

namespace fs = std::filesystem;

namespace {

using meldung::abgebrochen;
using Uhr = std::chrono::steady_clock;

std::expected<void, ApiFehler> schliessen(int fd) {
  if (::close(fd) != 0) return std::unexpected(ApiFehler::io_errno(errno));
  return {};
}

// Resume decision: the saved counters when the state fits the partial file,
// else zeros over a partial file made anew at full size. The zero state is
// written first and must arrive, so a partial file of that size never lies on
// disk without a state that says which of its bytes are real; when the file
// cannot be made, neither stays.
std::expected<void, ApiFehler> plan_aufstellen(TeilKontext& k, const std::vector<Teilbereich>& bereiche,
                                               const fs::path& zustand_pfad, bool fortsetzen) {
  const std::size_t n = bereiche.size();
  auto gespeichert = fortsetzen ? teile_lesen(zustand_pfad) : std::nullopt;
  if (gespeichert && gespeichert->total == k.total && gespeichert->done.size() == n &&
      dateilaenge(k.teildatei) == k.total) {
    // A count beyond its part cannot be true: that part starts again instead
    // of making every later resume fail on the sum.
    for (std::size_t i = 0; i < n; ++i)
      k.zaehler[i] = gespeichert->done[i] > bereiche[i].laenge() ? 0 : gespeichert->done[i];
    return {};
  }
  if (auto z = teile_ersetzen(zustand_pfad, Teile{k.total, std::vector<std::uint64_t>(n, 0)}); !z) return z;
  const int fd = ::open(k.teildatei.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::expected<void, ApiFehler> r;
  if (fd < 0) {
    r = std::unexpected(ApiFehler::io_errno(errno));
  } else {
    if (::ftruncate(fd, static_cast<off_t>(k.total)) != 0) r = std::unexpected(ApiFehler::io_errno(errno));
    if (auto z = schliessen(fd); !z && r) r = z;
  }
  if (!r) {
    std::error_code ec;
    fs::remove(k.teildatei, ec);
    fs::remove(zustand_pfad, ec);
  }
  return r;
}

// Writes the counters into the state file. What they count is forced to the
// disk first, so after a power loss the state never claims bytes that are
// still zeros in the partial file.
class Sicherung {
 public:
  Sicherung(const TeilKontext& k, std::size_t n, fs::path zustand) : k_(k), n_(n), zustand_(std::move(zustand)) {}
  Sicherung(const Sicherung&) = delete;
  Sicherung& operator=(const Sicherung&) = delete;
  ~Sicherung() {
    if (fd_ >= 0) ::close(fd_);  // opened only to sync: nothing written through it
  }

  std::uint64_t summe() const {
    std::uint64_t s = 0;
    for (std::size_t i = 0; i < n_; ++i) s += k_.zaehler[i].load(std::memory_order_relaxed);
    return s;
  }

  Teile abbild() const {
    Teile t{k_.total, {}};
    for (std::size_t i = 0; i < n_; ++i) t.done.push_back(k_.zaehler[i].load(std::memory_order_relaxed));
    return t;
  }

  // The counters are read before the sync: everything they count was written before.
  std::expected<void, ApiFehler> schreiben() {
    const Teile t = abbild();
    if (fd_ < 0) fd_ = ::open(k_.teildatei.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0 || ::fdatasync(fd_) != 0) return std::unexpected(ApiFehler::io_errno(errno));
    return teile_ersetzen(zustand_, t);
  }

 private:
  const TeilKontext& k_;
  std::size_t n_;
  fs::path zustand_;
  int fd_ = -1;
};

// The part tasks of one download and the results they report.
class Teilaufgaben {
 public:
  void starten(const std::shared_ptr<TeilKontext>& k, std::size_t i, std::uint64_t pos, std::uint64_t bis) {
    ++ende_->offen;
    aufgaben_.push_back(runtime::Laufzeit::global().spawn([k, ende = ende_, i, pos, bis](std::stop_token st) {
      auto r = teil_laden(*k, i, pos, bis, st);
      std::lock_guard lock(ende->m);
      ende->ergebnisse.push_back(std::move(r));
      ende->cv.notify_all();
    }));
  }

  // Waits until a part ends or the instant comes. True when nothing more is to
  // wait for: every part ended, one failed (its error in fehler) or stop.
  bool warten_bis(Uhr::time_point bis, std::optional<ApiFehler>& fehler, const std::stop_token& stop) {
    std::unique_lock lock(ende_->m);
    ende_->cv.wait_until(lock, bis, [&] { return !ende_->ergebnisse.empty(); });
    for (auto& r : ende_->ergebnisse) {
      --ende_->offen;
      if (!r && !fehler) fehler = r.error();
    }
    ende_->ergebnisse.clear();
    return fehler || ende_->offen == 0 || stop.stop_requested();
  }

  void abbrechen() {
    for (auto& a : aufgaben_) a.abbrechen();
  }
  void beenden() {
    abbrechen();
    for (auto& a : aufgaben_) a.warten();
  }

 private:
  struct Ende {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::expected<void, ApiFehler>> ergebnisse;
    std::size_t offen = 0;
  };
  std::shared_ptr<Ende> ende_ = std::make_shared<Ende>();
  std::vector<runtime::Aufgabe> aufgaben_;
};

}  // namespace

std::expected<void, ApiFehler> teil_laden(TeilKontext& k, std::size_t i, std::uint64_t start, std::uint64_t ende,
                                          std::stop_token stop) {
  const std::string range = "bytes=" + std::to_string(start) + "-" + std::to_string(ende - 1);
  std::optional<ApiFehler> fehler;
  int fd = -1;
  std::optional<Schreibpuffer> puffer;
  std::uint64_t pos = start;  // the end of what arrived
  auto zaehlen = [&](std::uint64_t n) {
    if (n > 0) k.zaehler[i].fetch_add(n, std::memory_order_relaxed);
  };

  auto kopf = [&](const Antwortkopf& a) {
    if (a.status != 206) {
      fehler = meldung::teil_nicht_erhalten(i + 1, a.status);
      return Koerper::Verwerfen;
    }
    const std::string* cr = a.feld("content-range");
    auto bereich = cr ? content_range_bereich(*cr) : std::nullopt;
    auto gesamt = cr ? content_range_gesamt(*cr) : std::nullopt;
    if (gesamt && *gesamt != k.total) k.groesse_geaendert = true;
    if (!bereich || bereich->erstes != start || bereich->letztes != ende - 1 || (gesamt && *gesamt != k.total)) {
      fehler = meldung::teil_passt_nicht(i + 1, cr ? *cr : "-");
      return Koerper::Verwerfen;
    }
    fd = ::open(k.teildatei.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      fehler = ApiFehler::io_errno(errno);
      return Koerper::Verwerfen;
    }
    puffer.emplace(fd, start);
    return Koerper::Lesen;
  };

  auto daten = [&](std::span<const char> stueck) -> std::expected<void, ApiFehler> {
    if (pos + stueck.size() > ende) return std::unexpected(meldung::teil_zu_lang(i + 1));
    if (k.drossel && !drossel_warten(*k.drossel, stueck.size(), stop)) return std::unexpected(abgebrochen());
    auto geschrieben = puffer->aufnehmen(stueck);
    if (!geschrieben) return std::unexpected(geschrieben.error());
    pos += stueck.size();
    zaehlen(*geschrieben);
    return {};
  };

  auto r = k.dienst->datei_holen(k.remote, range, kopf, daten, stop);
  // What arrived before an end of any kind is kept and counted.
  std::optional<ApiFehler> schreibfehler;
  if (puffer) {
    if (auto rest = puffer->leeren())
      zaehlen(*rest);
    else
      schreibfehler = rest.error();
  }
  if (fd >= 0) {
    if (auto z = schliessen(fd); !z && !schreibfehler) schreibfehler = z.error();
  }
  if (fehler) return std::unexpected(*fehler);
  if (!r) return r;
  if (schreibfehler) return std::unexpected(*schreibfehler);
  if (pos != ende) return std::unexpected(meldung::teil_unvollstaendig(i + 1, pos, ende));
  return {};
}

std::expected<void, ApiFehler> teile_laden(Dateidienst& dienst, const std::string& remote, const fs::path& teildatei,
                                           const Fortschritt& fortschritt, std::uint64_t total, Drossel* drossel,
                                           bool fortsetzen, std::stop_token stop) {
  const auto bereiche = teil_bereiche(total);
  const std::size_t n = bereiche.size();
  const fs::path zustand_pfad = teile_pfad(teildatei);

  auto k = std::make_shared<TeilKontext>();
  k->dienst = &dienst;
  k->remote = remote;
  k->teildatei = teildatei;
  k->total = total;
  k->drossel = drossel;
  k->zaehler = std::make_unique<std::atomic<std::uint64_t>[]>(n);
  for (std::size_t i = 0; i < n; ++i) k->zaehler[i] = 0;

  if (auto r = plan_aufstellen(*k, bereiche, zustand_pfad, fortsetzen); !r) return r;
  Sicherung sicherung(*k, n, zustand_pfad);
  if (auto r = teile_ersetzen(zustand_pfad, sicherung.abbild()); !r) return r;

  Teilaufgaben teile;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t pos = bereiche[i].start + std::min(k->zaehler[i].load(), bereiche[i].laenge());
    if (pos < bereiche[i].ende) teile.starten(k, i, pos, bereiche[i].ende);
  }
  std::stop_callback weiterreichen(stop, [&teile] { teile.abbrechen(); });

  // Progress on ticks every 500 ms, the first at once; the state on every fourth.
  std::uint64_t letzte_summe = sicherung.summe();
  auto letzter = Uhr::now();
  auto naechster_tick = letzter;
  std::uint64_t ticks = 0;
  std::optional<ApiFehler> fehler;
  while (!teile.warten_bis(naechster_tick, fehler, stop)) {
    const auto jetzt = Uhr::now();
    if (jetzt < naechster_tick) continue;
    const std::uint64_t s = sicherung.summe();
    fortschritt(s, bytes_pro_sekunde(s > letzte_summe ? s - letzte_summe : 0,
                                     std::chrono::duration<double>(jetzt - letzter).count()));
    letzte_summe = s;
    letzter = jetzt;
    if (++ticks % 4 == 0) {
      if (auto r = sicherung.schreiben(); !r) {
        fehler = r.error();
        break;
      }
    }
    naechster_tick += std::chrono::milliseconds(500);
    if (naechster_tick < jetzt) naechster_tick = jetzt + std::chrono::milliseconds(500);
  }

  teile.beenden();
  if (k->groesse_geaendert) {
    // The file on the server is no longer the one these bytes belong to.
    std::error_code ec;
    fs::remove(zustand_pfad, ec);
    fs::remove(teildatei, ec);
    return std::unexpected(fehler ? *fehler : ApiFehler::network("size changed"));
  }
  // A stopped job keeps its state for the resume; a cancel deletes the files
  // only after this (the queue's part-file lock puts the two in order).
  auto gesichert = sicherung.schreiben();
  if (stop.stop_requested()) return std::unexpected(abgebrochen());
  if (fehler) return std::unexpected(*fehler);
  if (!gesichert) return std::unexpected(gesichert.error());
  const std::uint64_t s = sicherung.summe();
  if (s != total) return std::unexpected(meldung::unvollstaendig(s, total));
  std::error_code ec;
  fs::remove(zustand_pfad, ec);
  fortschritt(total, 0);
  return {};
}

}  // namespace kv::downloads
