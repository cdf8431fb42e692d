#include "downloads/segmente.hpp"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "downloads/inhaltsbereich.hpp"
#include "downloads/meldungen.hpp"
#include "downloads/schreibpuffer.hpp"
#include "downloads/teile.hpp"
#include "runtime/laufzeit.hpp"

namespace kv::downloads {

namespace fs = std::filesystem;

namespace {

using meldung::abgebrochen;


// The state written atomically: a process killed while writing it never
// leaves a partial file sized with holes and no readable state beside it.
void zustand_schreiben(const fs::path& pfad, const Teile& t) {
  auto tmp = pfad;
  tmp += ".tmp";
  teile_schreiben(tmp, t);
  std::error_code ec;
  fs::rename(tmp, pfad, ec);
}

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
      fehler = ApiFehler::io(std::strerror(errno));
      return Koerper::Verwerfen;
    }
    puffer.emplace(fd, start);
    return Koerper::Lesen;
  };

  auto daten = [&](std::span<const char> stueck) -> std::expected<void, ApiFehler> {
    if (pos + stueck.size() > ende)
      return std::unexpected(meldung::teil_zu_lang(i + 1));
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
  if (fd >= 0) ::close(fd);
  if (fehler) return std::unexpected(*fehler);
  if (!r) return r;
  if (schreibfehler) return std::unexpected(*schreibfehler);
  if (pos != ende)
    return std::unexpected(meldung::teil_unvollstaendig(i + 1, pos, ende));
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

  auto gespeichert = fortsetzen ? teile_lesen(zustand_pfad) : std::nullopt;
  const bool passt = gespeichert && gespeichert->total == total && gespeichert->done.size() == n &&
                     dateilaenge(teildatei) == total;
  if (passt) {
    // A count beyond its part cannot be true: that part starts again instead
    // of making every later resume fail on the sum.
    for (std::size_t i = 0; i < n; ++i)
      k->zaehler[i] = gespeichert->done[i] > bereiche[i].laenge() ? 0 : gespeichert->done[i];
  } else {
    // The state comes first: a partial file at full size never lies on disk
    // without a state that says which of its bytes are real.
    zustand_schreiben(zustand_pfad, Teile{total, std::vector<std::uint64_t>(n, 0)});
    int fd = ::open(teildatei.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(total)) != 0) {
      auto fehler = ApiFehler::io(std::strerror(errno));
      if (fd >= 0) ::close(fd);
      std::error_code ec;
      fs::remove(zustand_pfad, ec);
      return std::unexpected(fehler);
    }
    ::close(fd);
  }

  auto abbild = [&] {
    Teile t{total, {}};
    for (std::size_t i = 0; i < n; ++i) t.done.push_back(k->zaehler[i].load(std::memory_order_relaxed));
    return t;
  };
  zustand_schreiben(zustand_pfad, abbild());

  // One task per unfinished part; each reports its end here.
  struct Ende {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::expected<void, ApiFehler>> ergebnisse;
    std::size_t offen = 0;
  };
  auto ende = std::make_shared<Ende>();
  std::vector<runtime::Aufgabe> aufgaben;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t pos = bereiche[i].start + std::min(k->zaehler[i].load(), bereiche[i].laenge());
    if (pos >= bereiche[i].ende) continue;
    ++ende->offen;
    aufgaben.push_back(runtime::Laufzeit::global().spawn([k, ende, i, pos, bis = bereiche[i].ende](std::stop_token st) {
      auto r = teil_laden(*k, i, pos, bis, st);
      std::lock_guard lock(ende->m);
      ende->ergebnisse.push_back(std::move(r));
      ende->cv.notify_all();
    }));
  }
  std::stop_callback weiterreichen(stop, [&aufgaben] {
    for (auto& a : aufgaben) a.abbrechen();
  });

  using Uhr = std::chrono::steady_clock;
  auto summe = [&] {
    std::uint64_t s = 0;
    for (std::size_t i = 0; i < n; ++i) s += k->zaehler[i].load(std::memory_order_relaxed);
    return s;
  };
  std::uint64_t letzte_summe = summe();
  auto letzter = Uhr::now();
  std::uint64_t ticks = 0;
  auto naechster_tick = Uhr::now();
  std::optional<ApiFehler> fehler;

  for (;;) {
    std::unique_lock lock(ende->m);
    ende->cv.wait_until(lock, naechster_tick, [&] { return !ende->ergebnisse.empty(); });
    bool vorbei = false;
    for (auto& r : ende->ergebnisse) {
      --ende->offen;
      if (!r && !fehler) fehler = r.error();
    }
    ende->ergebnisse.clear();
    vorbei = fehler || ende->offen == 0 || stop.stop_requested();
    lock.unlock();
    if (vorbei) break;
    if (Uhr::now() < naechster_tick) continue;
    const std::uint64_t s = summe();
    const auto jetzt = Uhr::now();
    const double sekunden = std::chrono::duration<double>(jetzt - letzter).count();
    const double rate = sekunden > 0 && s > letzte_summe ? static_cast<double>(s - letzte_summe) / sekunden : 0.0;
    fortschritt(s, rate >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(rate));
    letzte_summe = s;
    letzter = jetzt;
    if (++ticks % 4 == 0) zustand_schreiben(zustand_pfad, abbild());
    naechster_tick += std::chrono::milliseconds(500);
    if (naechster_tick < jetzt) naechster_tick = jetzt + std::chrono::milliseconds(500);
  }

  for (auto& a : aufgaben) a.abbrechen();
  for (auto& a : aufgaben) a.warten();
  if (k->groesse_geaendert) {
    // The file on the server is no longer the one these bytes belong to.
    std::error_code ec;
    fs::remove(zustand_pfad, ec);
    fs::remove(teildatei, ec);
    return std::unexpected(fehler ? *fehler : ApiFehler::network("size changed"));
  }
  // A stopped job keeps its state for the resume, unless a cancel has taken
  // its partial file away already.
  if (!stop.stop_requested() || fs::exists(teildatei)) zustand_schreiben(zustand_pfad, abbild());
  if (stop.stop_requested()) return std::unexpected(abgebrochen());
  if (fehler) return std::unexpected(*fehler);
  const std::uint64_t s = summe();
  if (s != total)
    return std::unexpected(meldung::unvollstaendig(s, total));
  std::error_code ec;
  fs::remove(zustand_pfad, ec);
  fortschritt(total, 0);
  return {};
}

}  // namespace kv::downloads
