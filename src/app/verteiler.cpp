/*
 * Finds a command by its name and turns the outcome of its handler into one answer to the page.
 * The call goes from the lookup to the start, which either runs the handler on the calling thread
 * or moves the call into a runtime task; both ways end in the same guarded execution. An unknown
 * name returns false before anything is started or answered.
 */
#include "app/verteiler.hpp"

#include <array>
#include <optional>
#include <vector>

#include "app/befehlstabelle.hpp"
#include "basis/sprache.hpp"
#include "runtime/laufzeit.hpp"
#include "runtime/schranke.hpp"

namespace kv::app {

BefehlErgebnis nicht_gebaut(Befehlskontext& k) {
  return std::unexpected(ApiFehler::other(
      text_nach_sprache("Diese Funktion ist in dieser Version noch nicht verfügbar (", "This feature is not available in this version yet (") +
      k.aufruf.befehl + ")."));
}

namespace {

// These bounds size the index and filter it: a command whose name is shorter or longer is left out
// and cannot be found until they are widened.
constexpr std::size_t MIN_LAENGE = 5;
constexpr std::size_t MAX_LAENGE = 34;

// Commands grouped by the length of their name.
const std::array<std::vector<const BefehlInfo*>, MAX_LAENGE + 1>& nach_laenge() {
  // Built once on first use, which the language makes safe across threads; it holds pointers into
  // the table, not copies.
  static const auto index = [] {
    std::array<std::vector<const BefehlInfo*>, MAX_LAENGE + 1> idx;
    for (const auto& b : befehlstabelle())
      if (b.name.size() >= MIN_LAENGE && b.name.size() <= MAX_LAENGE) idx[b.name.size()].push_back(&b);
    return idx;
  }();
  return index;
}

ApiFehler unerwarteter_fehler(const std::string& befehl) {
  return ApiFehler::other("Der Befehl " + befehl + " ist unerwartet fehlgeschlagen.",
                          "The command " + befehl + " failed unexpectedly.");
}

void ausfuehren(const BefehlInfo& info, framework::App& app, AppState& state, framework::Aufruf& aufruf,
                std::stop_token stop) {
  Befehlskontext kontext(app, state, aufruf, stop);
  // A table entry without a handler still answers, with the "not available" error.
  Handler h = info.handler ? info.handler : nicht_gebaut;
  // A handler that throws answers the generic error; the process goes on.
  std::optional<BefehlErgebnis> gelaufen;
  if (!runtime::abschirmen(info.name, [&] { gelaufen = h(kontext); }) || !gelaufen)
    gelaufen = std::unexpected(unerwarteter_fehler(aufruf.befehl));
  BefehlErgebnis& ergebnis = *gelaufen;
  if (ergebnis)
    aufruf.antworten(framework::Antwort::erfolg(std::move(*ergebnis)));
  else
    aufruf.antworten(framework::Antwort::fehler(std::move(ergebnis).error().als_json()));
}

}  // namespace

const BefehlInfo* befehl_finden(std::string_view name) {
  // Must come before the index access, which has slots only up to MAX_LAENGE.
  if (name.size() < MIN_LAENGE || name.size() > MAX_LAENGE) return nullptr;
  for (const BefehlInfo* b : nach_laenge()[name.size()])
    if (b->name == name) return b;
  return nullptr;
}

void befehl_starten(const BefehlInfo& info, framework::App& app, const std::shared_ptr<AppState>& state,
                    framework::Aufruf& aufruf) {
  if (info.ort == Ort::Haupt) return ausfuehren(info, app, *state, aufruf, {});
  // The call is moved into the task, so the caller must not use it afterwards. The shared pointer
  // keeps the state alive; `info` and `app` are plain references and must outlive the task.
  runtime::Laufzeit::global().spawn([&info, &app, state, aufruf = std::move(aufruf)](std::stop_token stop) mutable {
    ausfuehren(info, app, *state, aufruf, stop);
  });
}

bool befehl_verteilen(framework::App& app, const std::shared_ptr<AppState>& state, framework::Aufruf& aufruf) {
  const BefehlInfo* info = befehl_finden(aufruf.befehl);
  if (!info) return false;
  befehl_starten(*info, app, state, aufruf);
  return true;
}

}  // namespace kv::app
