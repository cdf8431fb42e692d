#pragma once
// The application handle of the desktop framework, as the back end's code sees
// it: data folder, key-value store, events to the pages, windows, desktop
// services and the main thread. Two implementations: gtk (the real window) and
// headless (tests: windows are records, events are recorded).
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/aufruf.hpp"
#include "framework/fensterlage.hpp"
#include "framework/store.hpp"
#include "framework/webansicht.hpp"

namespace kv::framework {

// The origin our embedded pages are served from, and the local host name that
// also counts as ours over http(s).
inline constexpr std::string_view EIGENES_SCHEMA = "kv";
inline constexpr std::string_view EIGENER_URSPRUNG = "kv://localhost";
inline constexpr std::string_view LOKALER_HOST = "kv.localhost";

// A permission request of a webview and the decision on it.
enum class Erlaubnisart { Mikrofon, Kamera, Bildschirm, Sonstige };
enum class Erlaubnisantwort { Erlauben, Verweigern, Standard };

// Options of the native open and save dialogs.
struct DialogOptionen {
  std::string titel;
  std::string standard_pfad;  // folder or suggested file
  bool mehrfach = false;      // open: several files
  bool ordner = false;        // open: a folder
  std::vector<std::pair<std::string, std::vector<std::string>>> filter;  // name, extensions
};

struct TrayEintrag {
  std::string id;
  std::string text;
};

// What the application installs into the back end before the loop runs.
struct Handler {
  // A close request of a window (user or framework); true holds it back.
  std::function<bool(std::string_view label)> schliessen_anfrage;
  // An exit request with its code; true holds it back.
  std::function<bool(int code)> beenden_anfrage;
  // The loop is ending; the process ends right after.
  std::function<void()> beendet;
  // Permission request of a webview in the window with this label.
  std::function<Erlaubnisantwort(std::string_view label, Erlaubnisart art)> erlaubnis;
  // A registered global shortcut was pressed (true) or released (false).
  std::function<void(std::string_view kurzbefehl, bool gedrueckt)> kurzbefehl;
  // The tray icon was clicked, or a menu entry chosen (its id).
  std::function<void(std::string_view id)> tray;
};

struct FensterKonfig {
  std::string label;
  std::string titel;
  std::string url;     // own page: "index.html#..." ; outside content: an https address
  bool lokal = true;   // shows our own embedded page
  int breite = 800;
  int hoehe = 600;
  bool sichtbar = true;
  bool zentriert = true;
  bool groesse_aenderbar = true;
  bool maximierbar = true;
  // Smallest inner size the user can shrink the window to (0: no limit).
  int min_breite = 0;
  int min_hoehe = 0;
  // Private browsing: cookies, storage and cache live only as long as the window.
  bool privat = false;
  // Script run at document start in the top frame of every document the
  // window loads (empty: none).
  std::string startskript;
  // Navigation rule: true lets the page (or one of its frames) navigate to
  // the address, as the webview reports it. Without one every navigation
  // goes ahead.
  std::function<bool(const std::string& url)> navigation;
  // Request for a new window (window.open, target=_blank); never opened.
  std::function<void(const std::string& url)> neues_fenster;
  // Called once on the main thread when the page has first finished loading.
  std::function<void()> geladen;
  // Not empty: the window browses privately in a web context shared by every
  // window of the same group (cookies and storage shared among them, gone
  // when the program ends); such windows get neither our scheme nor the bridge.
  std::string privat_gruppe;
  // The navigation rule is asked only for navigations of the main frame; the
  // frames of a page load what they load.
  bool nur_hauptrahmen = false;
  // Every load of the main frame: started and finished (also after a failed
  // load), with the address; on the main thread.
  std::function<void(Ladeereignis, const std::string& url)> laden;
  // Not empty (and no private group): the window browses in a web context of
  // its own under this name, kept on disk below the data folder (cookies and
  // storage outlive the program), shared by windows of the same name; such
  // windows get neither our scheme nor the bridge.
  std::string eigener_kontext;
  // Features of notices and bars: no frame or title bar; kept above other
  // windows; left out of the task bar and the pager; shown without taking
  // the focus (neither the window nor its page); on every workspace; whether
  // the window manager offers to minimise it (set at creation, with the
  // size and maximise settings of that moment).
  bool rahmenlos = false;
  bool immer_oben = false;
  bool in_taskleiste = true;
  bool fokus_beim_zeigen = true;
  bool alle_arbeitsflaechen = false;
  bool minimierbar = true;
  // The page may start media with sound by itself (without it, only muted
  // media play before the user has acted in the page).
  bool wiedergabe_mit_ton = false;
};

class App {
 public:
  explicit App(std::filesystem::path datenordner) : datenordner_(std::move(datenordner)) {}
  virtual ~App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const std::filesystem::path& datenordner() const { return datenordner_; }

  // The store of the file settings.json in the data folder, opened on first use.
  std::expected<std::shared_ptr<KvStore>, std::string> store();

  // Events to the pages: to every window, or to one.
  virtual void emit(std::string_view ereignis, const AntwortJson& nutzlast) = 0;
  virtual void emit_an(std::string_view fenster, std::string_view ereignis, const AntwortJson& nutzlast) = 0;

  // Windows.
  virtual std::expected<void, std::string> fenster_oeffnen(const FensterKonfig& konfig) = 0;
  virtual bool fenster_existiert(std::string_view label) const = 0;
  virtual std::vector<std::string> fenster_labels() const = 0;
  virtual void fenster_zeigen(std::string_view label) = 0;  // show, unminimise and focus
  virtual void fenster_verstecken(std::string_view label) = 0;
  virtual void fenster_zerstoeren(std::string_view label) = 0;

  // Runs a script in the page of the window with this label; fire and
  // forget, and only in windows showing our own page (others are left alone).
  // Values placed into the script must be JSON-encoded by the caller.
  virtual void skript_ausfuehren(std::string_view label, std::string_view skript) = 0;

  // The web content of a window of outside pages. Each has a body that fails,
  // for back ends without such windows. The answers come on the main thread.
  virtual std::expected<void, std::string> fenster_navigieren(std::string_view label, std::string_view url) {
    (void)label, (void)url;
    return std::unexpected("nicht unterstützt");
  }
  // The address the window shows now; waits for the main thread.
  virtual std::expected<std::string, std::string> fenster_adresse(std::string_view label) {
    (void)label;
    return std::unexpected("nicht unterstützt");
  }
  virtual std::expected<void, std::string> fenster_titel_setzen(std::string_view label, std::string_view titel) {
    (void)label, (void)titel;
    return std::unexpected("nicht unterstützt");
  }
  // Hands a script to the window's current page, whatever it shows; no answer.
  virtual std::expected<void, std::string> seitenskript(std::string_view label, std::string_view skript) {
    (void)label, (void)skript;
    return std::unexpected("nicht unterstützt");
  }
  // Runs a script in the window's current page; its value as JSON text goes
  // to the answer, which may never come (a busy page).
  virtual void seitenskript_antwort(std::string_view label, std::string_view skript, SkriptAntwort antwort) {
    (void)label, (void)skript;
    antwort(std::unexpected("nicht unterstützt"));
  }
  // Every cookie of the window's web context.
  virtual void cookies_lesen(std::string_view label, CookieAntwort antwort) {
    (void)label;
    antwort(std::unexpected("nicht unterstützt"));
  }
  virtual void cookie_setzen(std::string_view label, const WebCookie& cookie, Erledigt fertig) {
    (void)label, (void)cookie;
    fertig(std::unexpected("nicht unterstützt"));
  }
  virtual void cookie_loeschen(std::string_view label, const WebCookie& cookie) { (void)label, (void)cookie; }
  // Clears all browsing data of the window's web context.
  virtual void browsingdaten_loeschen(std::string_view label) { (void)label; }

  // The desktop's monitors in the system's order, the primary one, and the
  // one nearest to a window (each with logical position and size, scale and
  // name); answered on the main thread. Back ends without monitors fail.
  virtual std::expected<std::vector<Monitor>, std::string> monitore() { return std::unexpected("nicht unterstützt"); }
  virtual std::optional<Monitor> primaermonitor() { return std::nullopt; }
  virtual std::optional<Monitor> fenster_monitor(std::string_view label) {
    (void)label;
    return std::nullopt;
  }
  // Shows the window when hidden and un-minimises it, without asking for the
  // focus; asks for the user's attention in the informational form (the
  // window manager marks it, nothing while it is the active window).
  virtual void fenster_zeigen_ohne_fokus(std::string_view label) { (void)label; }
  virtual void aufmerksamkeit_anfordern(std::string_view label) { (void)label; }

  // Window operations the pages may call ("set_size", "center", ...): the
  // answer value, or the framework's error text.
  virtual std::expected<nlohmann::json, std::string> fenster_operation(std::string_view label, std::string_view op,
                                                                      const nlohmann::json& args) = 0;

  // Desktop services.
  virtual std::expected<void, std::string> benachrichtigung(std::string_view titel, std::string_view text) = 0;
  virtual std::expected<void, std::string> url_oeffnen(std::string_view url) = 0;
  virtual std::expected<void, std::string> zwischenablage_text(std::string_view text) = 0;
  virtual std::expected<std::string, std::string> zwischenablage_text_lesen() = 0;
  // A secret as text, also offered as "x-kde-passwordManagerHint" = "secret"
  // so that clipboard managers keep nothing; never handed to a manager.
  virtual std::expected<void, std::string> zwischenablage_geheim(std::string_view text) {
    return zwischenablage_text(text);
  }
  // An encoded picture (PNG, JPEG ...) onto the clipboard.
  virtual std::expected<void, std::string> zwischenablage_bild(const std::vector<std::uint8_t>& bild) = 0;
  // Native dialogs; run asynchronously, the answer comes on the main thread.
  // Nothing chosen gives an empty list.
  using DialogAntwort = std::function<void(std::expected<std::vector<std::string>, std::string>)>;
  virtual void dialog_oeffnen(const DialogOptionen& o, DialogAntwort fertig) = 0;
  virtual void dialog_speichern(const DialogOptionen& o, DialogAntwort fertig) = 0;
  // Global shortcuts ("Ctrl+Shift+F12"); the handler's kurzbefehl is called.
  virtual std::expected<void, std::string> kurzbefehl_registrieren(std::string_view kurzbefehl) = 0;
  virtual void kurzbefehl_freigeben(std::string_view kurzbefehl) = 0;
  // The tray icon with its menu; an icon that exists already is an error.
  // A left click on the icon and a chosen entry reach the handler's tray.
  virtual std::expected<void, std::string> tray_erstellen(std::string_view tooltip, const std::vector<TrayEintrag>& menue) = 0;
  virtual bool tray_vorhanden() const = 0;
  // Removes the icon; nothing when there is none.
  virtual void tray_entfernen() = 0;
  // The icon's tooltip and the text of one menu entry; nothing without an
  // icon. Both may be called from any thread.
  virtual void tray_tooltip_setzen(std::string_view text) = 0;
  virtual void tray_beschriften(std::string_view id, std::string_view text) = 0;

  // An id under which the window's page may have a fetched message's cleaned
  // document shown in a frame of its own origin; empty where no window
  // serves such frames.
  virtual std::string nachrichtenrahmen_anmelden(std::string_view fenster) {
    (void)fenster;
    return {};
  }

  // Life of the application: an exit request (the handler may hold it back).
  virtual void beenden(int code) = 0;
  virtual void auf_hauptthread(std::function<void()> fn) = 0;

  void handler_setzen(Handler h) { handler_ = std::move(h); }
  const Handler& handler() const { return handler_; }

  // Paths the user picked in a save dialog of ours: the only ones a page may
  // have the back end write a text file to, each good for one write.
  void speicherpfad_merken(const std::filesystem::path& pfad);
  // Whether the path was picked; a picked path is used up by this call.
  bool speicherpfad_einloesen(const std::filesystem::path& pfad);
  // Paths the user picked in an open dialog of ours (or dropped on a window)
  // and has not used up yet: the only files a page may have the back end read
  // as a whole, each pick good for one read.
  void oeffnungspfad_merken(const std::filesystem::path& pfad);
  bool oeffnungspfad_gewaehlt(const std::filesystem::path& pfad) const;
  // Uses the pick up: the path must be picked again for another call.
  void oeffnungspfad_einloesen(const std::filesystem::path& pfad);
  // Uses up the picks of all the paths in one step, each pick for one path:
  // false, and nothing used up, when one of them was not picked or two of them
  // are lexically the same.
  bool oeffnungspfade_einloesen(std::span<const std::filesystem::path> pfade);

 private:
  std::filesystem::path datenordner_;
  std::mutex store_mutex_;
  std::shared_ptr<KvStore> store_;
  Handler handler_;
  mutable std::mutex pfade_mutex_;
  std::set<std::filesystem::path> speicherpfade_;
  std::set<std::filesystem::path> oeffnungspfade_;
};

}  // namespace kv::framework
