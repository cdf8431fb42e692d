/*
 * Handles the page's peer connection commands by looking up a connection by its id in one map and
 * passing the checked arguments on to it. rtc_verbinden must come first, since it creates the
 * entry that the commands using finden rely on. Reports travel back through callbacks that turn
 * them into JSON and send them on the page's channel. Sharing the screen takes two steps:
 * rtc_freigabe stores a time-limited grant, and rtc_teilen consumes it. The map, the grant and the
 * watcher thread's handle are shared state without a lock, so other threads post their work to the
 * main thread.
 */
#include "rtc/befehle.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <optional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "app/fenster_regeln.hpp"
#include "basis/sprache.hpp"
#include "rtc/verbindung.hpp"
#include "util/base64.hpp"

namespace kv::rtc {

using app::BefehlErgebnis;
using app::Befehlskontext;
using app::ok;
using Json = nlohmann::json;

namespace {

constexpr std::size_t HOECHSTENS = 8;  // connections at once (a session and the connection test's pair)

// Owns the connection together with a strong reference to its channel. The callbacks hold weak
// references, so erasing the entry drops this hold on the channel.
struct Eintrag {
  std::unique_ptr<Verbindung> verbindung;
  framework::KanalRef kanal;
};

// Main thread only.
std::map<std::string, Eintrag>& verbindungen() {
  static std::map<std::string, Eintrag> v;
  return v;
}

ApiFehler nur_hauptfenster() {
  return ApiFehler::other("Verbindungen sind nur im Hauptfenster möglich.", "Connections are only possible in the main window.");
}

// Checks the window before reading any argument, then accepts ids of 1 to 64 bytes. The empty id
// is therefore never a key in the map.
std::expected<std::string, app::BefehlFehler> id_lesen(Befehlskontext& k) {
  if (k.fenster() != "main") return std::unexpected(nur_hauptfenster());
  KV_TRY_ASSIGN(std::string id, k.arg<std::string>("id"));
  if (id.empty() || id.size() > 64)
    return std::unexpected(ApiFehler::other("Ungültige Verbindungs-ID.", "Invalid connection id."));
  return id;
}

// The pointer is borrowed from the map and dangles once entfernen erases the entry, so use it
// within the current command and do not store it.
std::expected<Verbindung*, app::BefehlFehler> finden(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string id, id_lesen(k));
  auto it = verbindungen().find(id);
  if (it == verbindungen().end())
    return std::unexpected(ApiFehler::other("Diese Verbindung besteht nicht mehr.", "This connection no longer exists."));
  return it->second.verbindung.get();
}

// The shell's grant for one capture, taken by `rtc_freigabe` and used by the
// next `rtc_teilen` within the same time.
std::optional<std::chrono::steady_clock::time_point>& freigabe() {
  // Empty means that no grant is waiting.
  static std::optional<std::chrono::steady_clock::time_point> bis;
  return bis;
}
constexpr auto FREIGABE_DAUER = std::chrono::seconds(30);

ApiFehler nicht_erlaubt() {
  return ApiFehler::other("Die Bildschirmfreigabe wurde nicht erlaubt.", "Screen sharing was not allowed.");
}

// While connections run, a thread of its own asks the main thread about once a
// second to look whether their channels' pages are still there: a page
// reloaded or gone without closing its connections sends nothing more, and a
// connection that has nothing to report would otherwise never find out.
constexpr auto SEITEN_TAKT = std::chrono::seconds(1);

// A default-constructed jthread is not joinable, so joinable() doubles as the sign that the
// watcher is running.
std::jthread& seitenwaechter() {
  static std::jthread t;
  return t;
}

void seiten_pruefen();

// Main thread; does nothing while it runs.
void seitenwaechter_starten(framework::App& app) {
  if (seitenwaechter().joinable()) return;
  seitenwaechter() = std::jthread([&app](std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The wait returns the predicate's value: false after a full interval, which posts the next
    // check, and true on a stop request, which ends the loop without waiting out the second. The
    // mutex guards no data; the wait merely needs one.
    while (!cv.wait_for(lock, stop, SEITEN_TAKT, [&] { return stop.stop_requested(); }))
      app.auf_hauptthread(seiten_pruefen);
  });
}

// Main thread: once the last connection is gone, so is the watcher.
void entfernen(const std::string& id) {
  // Erasing an unknown id does nothing, so a late or repeated removal is harmless. After the join
  // the handle is no longer joinable, which lets the next rtc_verbinden start a new watcher.
  verbindungen().erase(id);
  if (verbindungen().empty() && seitenwaechter().joinable()) {
    seitenwaechter().request_stop();
    seitenwaechter().join();
  }
}

void seiten_pruefen() {
  // The ids are collected first because entfernen erases from the map, which would invalidate the
  // iterator of a loop still running over it.
  std::vector<std::string> weg;
  for (const auto& [id, e] : verbindungen())
    if (!e.kanal->offen()) weg.push_back(id);
  for (const auto& id : weg) entfernen(id);
}

// The page side of a connection is gone (window closed, page reloaded): the
// connection ends with it.
void beenden_spaeter(framework::App& app, const std::string& id) {
  // Posted rather than called directly: the map belongs to the main thread, and erasing destroys
  // the connection whose callback may be asking for it.
  app.auf_hauptthread([id] { entfernen(id); });
}

}  // namespace

BefehlErgebnis rtc_verbinden(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string id, id_lesen(k));
  KV_TRY_ASSIGN(framework::KanalRef kanal, k.kanal("kanal"));
  KV_TRY_ASSIGN(auto server, k.arg_optional<Json>("ice_servers"));
  KV_TRY_ASSIGN(auto richtlinie, k.arg_optional<std::string>("richtlinie"));
  KV_TRY_ASSIGN(auto empfangen, k.arg_optional<bool>("empfangen"));
  KV_TRY_ASSIGN(IceKonfiguration ice, ice_konfiguration(server.value_or(Json::array()), richtlinie.value_or("all")));
  if (verbindungen().contains(id))
    return std::unexpected(ApiFehler::other("Diese Verbindung besteht schon.", "This connection already exists."));
  if (verbindungen().size() >= HOECHSTENS)
    return std::unexpected(ApiFehler::other("Zu viele Verbindungen auf einmal.", "Too many connections at once."));
  framework::App& app = k.app;
  std::weak_ptr<framework::Seitenkanal> schwach = kanal;
  auto senden = [&app, id, schwach](const Json& j) {
    auto kanal = schwach.lock();
    // Invalid UTF-8 is replaced while dumping, where the default handler would throw. A vanished
    // channel and a failed send both end the connection.
    if (!kanal || !kanal->senden(j.dump(-1, ' ', false, Json::error_handler_t::replace))) beenden_spaeter(app, id);
  };
  Optionen o;
  o.hauptthread = [&app](std::function<void()> fn) { app.auf_hauptthread(std::move(fn)); };
  if (empfangen.value_or(false))
    o.bild = [senden](Bild b) {
      // JSON strings cannot carry raw bytes, so the picture data goes as base64.
      senden(Json{{"typ", "bild"}, {"schluessel", b.schluessel}, {"zeit_us", b.zeit_us}, {"daten", base64::kodieren(b.daten)}});
    };
  // A failure returns here, before anything is stored, so the id stays free for another try.
  KV_TRY_ASSIGN(auto v, Verbindung::erstellen(ice, senden, std::move(o)));
  verbindungen()[id] = Eintrag{std::move(v), std::move(kanal)};
  seitenwaechter_starten(app);
  return ok();
}

BefehlErgebnis rtc_anbieten(Befehlskontext& k) {
  KV_TRY_ASSIGN(Verbindung * v, finden(k));
  v->anbieten();
  return ok();
}

BefehlErgebnis rtc_beschreibung(Befehlskontext& k) {
  KV_TRY_ASSIGN(Verbindung * v, finden(k));
  KV_TRY_ASSIGN(std::string art, k.arg<std::string>("art"));
  KV_TRY_ASSIGN(std::string sdp, k.arg<std::string>("sdp"));
  KV_TRY(v->beschreibung_setzen(art, sdp));
  return ok();
}

BefehlErgebnis rtc_kandidat(Befehlskontext& k) {
  KV_TRY_ASSIGN(Verbindung * v, finden(k));
  KV_TRY_ASSIGN(std::uint32_t mline, k.arg<std::uint32_t>("mline"));
  KV_TRY_ASSIGN(std::string kandidat, k.arg<std::string>("kandidat"));
  v->kandidat_hinzufuegen(mline, kandidat);
  return ok();
}

BefehlErgebnis rtc_senden(Befehlskontext& k) {
  KV_TRY_ASSIGN(Verbindung * v, finden(k));
  KV_TRY_ASSIGN(std::string kanal, k.arg<std::string>("kanal"));
  KV_TRY_ASSIGN(std::string text, k.arg<std::string>("text"));
  KV_TRY(v->senden(kanal, text));
  return ok();
}

BefehlErgebnis rtc_teilen(Befehlskontext& k) {
  KV_TRY_ASSIGN(Verbindung * v, finden(k));
  KV_TRY_ASSIGN(auto fps, k.arg_optional<std::uint32_t>("bilder_pro_s"));
  KV_TRY_ASSIGN(auto bitrate, k.arg_optional<std::uint32_t>("bitrate"));
  KV_TRY_ASSIGN(auto breite, k.arg_optional<std::uint32_t>("max_breite"));
  KV_TRY_ASSIGN(auto hoehe, k.arg_optional<std::uint32_t>("max_hoehe"));
  // Takes the grant out before checking it, so even an expired one is used up and one grant never
  // starts two captures. Failures above this line leave it in place.
  const auto bis = std::exchange(freigabe(), std::nullopt);
  if (!bis || std::chrono::steady_clock::now() > *bis) return std::unexpected(nicht_erlaubt());
  Teilen t;
  // The limits apply while the values are still unsigned, so the casts cannot overflow: a request
  // for 4294967295 pictures per second becomes 60, and a missing one becomes 15.
  t.bilder_pro_s = static_cast<int>(std::min<std::uint32_t>(fps.value_or(15), 60));
  t.bitrate = static_cast<int>(std::min<std::uint32_t>(bitrate.value_or(4'000'000), 50'000'000));
  t.max_breite = static_cast<int>(std::min<std::uint32_t>(breite.value_or(1920), 8192));
  t.max_hoehe = static_cast<int>(std::min<std::uint32_t>(hoehe.value_or(1080), 8192));
  // finden has already accepted this id, so both the id and the entry are present here.
  auto it = verbindungen().find(*id_lesen(k));
  std::weak_ptr<framework::Seitenkanal> schwach = it->second.kanal;
  KV_TRY(v->teilen(t, [schwach](int b, int h) {
    if (auto kanal = schwach.lock()) (void)kanal->senden(Json{{"typ", "teilen_groesse"}, {"breite", b}, {"hoehe", h}}.dump());
  }));
  return ok();
}

BefehlErgebnis rtc_freigabe(Befehlskontext& k) {
  if (k.fenster() != "main") return std::unexpected(nur_hauptfenster());
  if (app::teilen_freigabe_pruefen(k.fenster(), framework::Erlaubnisart::Bildschirm) != framework::Erlaubnisantwort::Erlauben)
    return std::unexpected(nicht_erlaubt());
  // A new grant replaces the old one and restarts the 30 seconds; grants do not add up.
  freigabe() = std::chrono::steady_clock::now() + FREIGABE_DAUER;
  return ok();
}

BefehlErgebnis rtc_teilen_beenden(Befehlskontext& k) {
  KV_TRY_ASSIGN(Verbindung * v, finden(k));
  v->teilen_beenden();
  return ok();
}

BefehlErgebnis rtc_bild_genommen(Befehlskontext& k) {
  KV_TRY_ASSIGN(Verbindung * v, finden(k));
  KV_TRY_ASSIGN(auto anzahl, k.arg_optional<std::uint32_t>("anzahl"));
  KV_TRY_ASSIGN(auto schluessel, k.arg_optional<bool>("schluesselbild"));
  // Reports one taken picture per call, once if no count is given. The cap bounds the time spent
  // on the main thread: a count of 5000 makes 1000 calls.
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(anzahl.value_or(1), 1000); ++i) v->bild_genommen();
  if (schluessel.value_or(false)) v->schluesselbild_anfordern();
  return ok();
}

BefehlErgebnis rtc_statistik(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string id, id_lesen(k));
  KV_TRY_ASSIGN(Verbindung * v, finden(k));
  KV_TRY_ASSIGN(auto nr, k.arg_optional<std::uint32_t>("nr"));
  // operator[] would insert an empty entry for an unknown id; finden has ruled that out.
  std::weak_ptr<framework::Seitenkanal> schwach = verbindungen()[id].kanal;
  // The page's number is sent back with the reports so it can match answer to request; without one
  // it is 0.
  v->statistik([schwach, nr = nr.value_or(0)](Json berichte) {
    if (auto kanal = schwach.lock())
      (void)kanal->senden(Json{{"typ", "statistik"}, {"nr", nr}, {"berichte", std::move(berichte)}}.dump(
          -1, ' ', false, Json::error_handler_t::replace));
  });
  return ok();
}

BefehlErgebnis rtc_schliessen(Befehlskontext& k) {
  // Uses id_lesen instead of finden, so closing a connection that is already gone still succeeds.
  KV_TRY_ASSIGN(std::string id, id_lesen(k));
  entfernen(id);
  return ok();
}

void rtc_alle_beenden() {
  verbindungen().clear();
  // No entry has the empty id, so this erases nothing; it is called for its second half, which
  // stops the watcher now that the map is empty.
  entfernen({});
  freigabe().reset();
}

std::size_t rtc_anzahl() { return verbindungen().size(); }

}  // namespace kv::rtc
