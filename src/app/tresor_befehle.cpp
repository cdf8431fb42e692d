/*
 * Carries out the page's commands on the vault held in the app state: opening, locking, entries,
 * backups, checks and key changes. A command reads its arguments, calls a tresor service and
 * answers the result, with vault states turned into JSON on the way. Where a password is put into
 * a SecretString, the service gets only a view of it, so that local must outlive the call. The
 * check and the key search also send app events through a callback, and copying a value starts a
 * timer in the app state that later empties the clipboard.
 */
#include "app/tresor_befehle.hpp"

#include <charconv>

#include "app/app_state.hpp"
#include "app/tresor_sperre.hpp"
#include "runtime/laufzeit.hpp"
#include "tresor/eintraege.hpp"
#include "tresor/entsperren.hpp"
#include "tresor/ersetzen.hpp"
#include "tresor/generator.hpp"
#include "tresor/ort.hpp"
#include "tresor/pruefen.hpp"
#include "tresor/schluessel_suche.hpp"
#include "tresor/sicherungen.hpp"
#include "tresor/speichern.hpp"
#include "tresor/status.hpp"
#include "tresor/suche_abbruch.hpp"
#include "tresor/wiederherstellen.hpp"
#include "tresor/zurueckholen.hpp"
#include "util/test_umgebung.hpp"

namespace kv::app {
namespace {

BefehlErgebnis status_antwort(std::expected<tresor::TresorStatus, ApiFehler> s) {
  if (!s) return std::unexpected(s.error());
  return ok(tresor::tresor_status_json(*s));
}

// How long a copied value stays on the clipboard (tests may shorten it).
std::chrono::milliseconds leeren_nach() {
  if (auto ms = test_einstellung("KORVANE_TRESOR_LEEREN_MS")) {
    // from_chars stops at the first character that is not a digit and still succeeds, so "250" and
    // "250ms" both give 250 milliseconds. Zero is accepted; a negative number, an overflow or text
    // without a leading number falls through to the 30 seconds.
    long long n = 0;
    if (std::from_chars(ms->data(), ms->data() + ms->size(), n).ec == std::errc{} && n >= 0)
      return std::chrono::milliseconds(n);
  }
  return std::chrono::seconds(30);
}

// Empties the clipboard later if it still holds the copied value.
void spaeter_leeren(framework::App& app, AppState& state, tresor::kdbx::SecretString wert) {
  // The value is moved into the task, because the command that copied it has long returned when
  // the timer fires. The app is held by reference and must outlive the pending timer.
  state.zwischenablage_leeren.starten(leeren_nach(), [&app, wert = std::move(wert)] {
    // Comparing first keeps whatever the user has copied in the meantime. A clipboard that can't
    // be read is left alone, and a failure to empty it is dropped, as no command is waiting for an
    // answer any more.
    auto jetzt = app.zwischenablage_text_lesen();
    if (jetzt && *jetzt == wert.view()) (void)app.zwischenablage_text("");
  });
}

}  // namespace

BefehlErgebnis tresor_status(Befehlskontext& k) {
  return ok(tresor::tresor_status_json(tresor::tresor_status_ermitteln(*k.state.tresor)));
}

BefehlErgebnis tresor_beruehren(Befehlskontext& k) {
  k.state.tresor->beruehren();
  return ok();
}

BefehlErgebnis tresor_open(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto master, k.arg<std::string>("master"));
  tresor::kdbx::SecretString pw(std::move(master));
  KV_TRY_ASSIGN(auto keyfile, k.arg_optional<std::string>("keyfile"));
  return status_antwort(tresor::tresor_oeffnen(*k.state.tresor, pw.view(), keyfile));
}

BefehlErgebnis tresor_lock(Befehlskontext& k) {
  tresor_sperren(k.app, k.state);
  return ok();
}

BefehlErgebnis tresor_ort(Befehlskontext& k) {
  // A call without pfad is valid; the service then receives the unset optional.
  KV_TRY_ASSIGN(auto pfad, k.arg_optional<std::string>("pfad"));
  return status_antwort(tresor::tresor_ort_setzen(*k.state.tresor, pfad));
}

BefehlErgebnis tresor_sicherungen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto liste, tresor::sicherungen_auflisten(*k.state.tresor));
  auto out = framework::AntwortJson::array();
  for (const auto& e : liste) out.push_back(tresor::sicherung_json(e));
  return ok(std::move(out));
}

BefehlErgebnis tresor_erneut_speichern(Befehlskontext& k) {
  // If saving fails, its error is the answer and no status is sent; after a success the status is
  // determined afresh.
  KV_TRY(tresor::tresor_speichern(*k.state.tresor));
  return tresor_status(k);
}

BefehlErgebnis tresor_suche_abbrechen(Befehlskontext&) {
  // Only raises the flag and returns at once, so the answer does not tell whether a running search
  // has stopped yet.
  tresor::suche_abbruch.exchange(true);
  return ok();
}

BefehlErgebnis tresor_generate(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto len, k.arg<std::uint64_t>("len"));
  tresor::Zeichensaetze s;
  KV_TRY_ASSIGN(s.upper, k.arg<bool>("upper"));
  KV_TRY_ASSIGN(s.lower, k.arg<bool>("lower"));
  KV_TRY_ASSIGN(s.digits, k.arg<bool>("digits"));
  KV_TRY_ASSIGN(s.symbols, k.arg<bool>("symbols"));
  // The length is capped at 1000 before the cast to a signed type: 18446744073709551615 becomes
  // 1000, where a bare cast would give -1. Smaller values, zero included, go to the generator as
  // they are.
  KV_TRY_ASSIGN(auto pw, tresor::passwort_erzeugen(static_cast<std::int64_t>(std::min<std::uint64_t>(len, 1000)), s));
  return ok(std::move(pw));
}

BefehlErgebnis tresor_copy(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto feld, k.arg<std::string>("field"));
  KV_TRY_ASSIGN(auto e, tresor::eintrag_lesen(*k.state.tresor, id));
  tresor::kdbx::SecretString wert;
  // Only these three names can be copied; another one fails before the clipboard is touched.
  if (feld == "username")
    wert.assign(e.username);
  else if (feld == "password")
    wert = e.password;
  else if (feld == "url")
    wert.assign(e.url);
  else
    return std::unexpected(ApiFehler::other("Unbekanntes Feld."));
  if (auto r = k.app.zwischenablage_geheim(wert.view()); !r) return std::unexpected(ApiFehler::other(r.error()));
  // Comes after the successful copy, so a failed one starts no timer. The value is given away here
  // and must not be read afterwards.
  spaeter_leeren(k.app, k.state, std::move(wert));
  return ok();
}

BefehlErgebnis tresor_entry(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto e, tresor::eintrag_lesen(*k.state.tresor, id));
  return ok(tresor::entry_data_json(e));
}

BefehlErgebnis tresor_save_entry(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto e, k.arg<tresor::EntryData>("entry"));
  // The answered id is the one the service returns, not the one the page sent.
  KV_TRY_ASSIGN(auto id, tresor::eintrag_speichern(*k.state.tresor, e));
  return ok(std::move(id));
}

BefehlErgebnis tresor_delete_entry(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY(tresor::eintrag_loeschen(*k.state.tresor, id));
  return ok();
}

BefehlErgebnis tresor_add_group(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto name, k.arg<std::string>("name"));
  KV_TRY_ASSIGN(auto parent, k.arg<std::string>("parent"));
  KV_TRY(tresor::gruppe_anlegen(*k.state.tresor, name, parent));
  return ok();
}

BefehlErgebnis tresor_ersetzen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto local, k.arg<std::string>("local"));
  KV_TRY_ASSIGN(auto master, k.arg<std::string>("master"));
  KV_TRY_ASSIGN(auto keyfile, k.arg_optional<std::string>("keyfile"));
  tresor::kdbx::SecretString pw(std::move(master));
  return status_antwort(tresor::tresor_ersetzen(*k.state.tresor, local, pw.view(), keyfile));
}

BefehlErgebnis tresor_schluessel_aendern(Befehlskontext& k) {
  // Each password is wrapped before the next argument is read, so an early return on a later bad
  // argument already finds it in a SecretString.
  KV_TRY_ASSIGN(auto alt, k.arg<std::string>("alt"));
  tresor::kdbx::SecretString alt_pw(std::move(alt));
  KV_TRY_ASSIGN(auto neu, k.arg<std::string>("neu"));
  tresor::kdbx::SecretString neu_pw(std::move(neu));
  KV_TRY_ASSIGN(auto keyfile, k.arg_optional<std::string>("keyfile"));
  KV_TRY_ASSIGN(auto keyfile_neu, k.arg_optional<std::string>("keyfileNeu"));
  // The two passwords share a type, and so do the two key files, so a swapped pair would still
  // compile: old comes before new in both.
  return status_antwort(
      tresor::tresor_schluessel_aendern(*k.state.tresor, alt_pw.view(), neu_pw.view(), keyfile, keyfile_neu));
}

BefehlErgebnis tresor_pruefen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto suche, k.arg<std::string>("suche"));
  // Sends each report to the page as an event while the command is still running; the complete
  // list of hits follows as the command's answer.
  auto melden = [&app = k.app](const nlohmann::ordered_json& nutzlast) { app.emit("tresor-pruefung", nutzlast); };
  KV_TRY_ASSIGN(auto treffer, tresor::tresor_pruefen(*k.state.tresor, suche, melden));
  auto liste = framework::AntwortJson::array();
  for (const auto& t : treffer) liste.push_back(tresor::pruef_treffer_json(t));
  return ok(std::move(liste));
}

BefehlErgebnis tresor_otp_aus_quelle(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto quelle, k.arg<std::string>("quelle"));
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY(tresor::tresor_otp_aus_quelle(*k.state.tresor, quelle, id));
  return ok();
}

BefehlErgebnis tresor_schluessel_suchen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto master, k.arg<std::string>("master"));
  tresor::kdbx::SecretString pw(std::move(master));
  KV_TRY_ASSIGN(auto dateien, k.arg<std::vector<std::string>>("dateien"));
  KV_TRY_ASSIGN(auto ordner, k.arg<std::vector<std::string>>("ordner"));
  // Collecting the candidates is handed to the runtime as blocking work, and get() waits here for
  // the result. That wait is what lets the lambda take dateien and ordner by reference; without it
  // they could be gone while the work still runs.
  auto kandidaten = runtime::Laufzeit::global()
                        .blockierend([&] { return tresor::schluessel_kandidaten_sammeln(dateien, ordner); })
                        .get();
  auto melden = [&app = k.app](const nlohmann::ordered_json& nutzlast) { app.emit("tresor-suche", nutzlast); };
  // The candidates are moved into the search and must not be used after it, while pw stays here
  // because the search only gets a view.
  KV_TRY_ASSIGN(auto e, tresor::schluessel_suche_kern(*k.state.tresor, std::move(kandidaten), pw.view(), melden));
  return ok(tresor::schluessel_suche_json(e));
}

BefehlErgebnis tresor_sicherung_einsetzen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto name, k.arg<std::string>("name"));
  // Unlike in tresor_open, the password may be missing here. It is passed on as the optional
  // itself, so the service can tell a missing password from an empty one.
  KV_TRY_ASSIGN(auto master, k.arg_optional<std::string>("master"));
  KV_TRY_ASSIGN(auto keyfile, k.arg_optional<std::string>("keyfile"));
  return status_antwort(tresor::tresor_sicherung_einsetzen(*k.state.tresor, name, master, keyfile));
}

}  // namespace kv::app
