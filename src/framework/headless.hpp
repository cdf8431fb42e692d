#pragma once
// The headless back end: windows are records, emitted events and desktop
// actions are recorded, and commands are called directly with a window label.
// Its main thread is a loop of its own that runs posted work in order.
#include <condition_variable>
#include <deque>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "framework/app.hpp"
#include "framework/bruecke.hpp"
#include "framework/fensterlage.hpp"

namespace kv::framework {

class HeadlessApp : public App {
 public:
  struct Ereignis {
    std::string ziel;  // empty: every window
    std::string name;
    nlohmann::json nutzlast;
    std::string text;  // the payload as sent, keys in their order
  };

  // One message a command sent on a page channel.
  struct Kanalnachricht {
    std::string fenster;
    std::uint64_t nummer = 0;
    std::string text;  // the JSON text as sent
  };

  explicit HeadlessApp(std::filesystem::path datenordner);
  ~HeadlessApp() override;

  void bruecke_setzen(std::shared_ptr<Bruecke> bruecke) { bruecke_ = std::move(bruecke); }

  // Calls a command or framework operation from the given window, as a page would.
  std::future<Antwort> aufrufen(std::string fenster, std::string befehl,
                                std::variant<nlohmann::json, Bytes> nutzlast = nlohmann::json::object(),
                                bool lokal = true, std::map<std::string, std::string> kopfzeilen = {},
                                std::optional<std::string> doppelter_schluessel = {});

  // Observes every emitted event (called on the emitting thread).
  void ereignis_beobachter(std::function<void(const Ereignis&)> fn);

  std::vector<Ereignis> ereignisse() const;

  // Page channels: a call's argument {"channel": N} is channel N of the
  // calling window. Each send that is one JSON text goes at once, on the
  // sending thread, to the observer (which must not send on a channel
  // itself), or is recorded when there is none. A send fails once the window
  // was destroyed after the call, or the application is gone.
  void kanal_beobachter(std::function<void(const Kanalnachricht&)> fn);
  std::vector<Kanalnachricht> kanalnachrichten() const;
  // The binder that every call from that window carries.
  Kanalbinder kanalbinder(const std::string& fenster);
  struct Kanalziel;  // where the channels' sends go (headless.cpp)
  std::vector<std::pair<std::string, std::string>> benachrichtigungen() const;
  std::vector<std::string> geoeffnete_urls() const;
  std::optional<FensterKonfig> fenster(std::string_view label) const;
  std::optional<int> exit_code() const;
  std::string zwischenablage() const;
  // Whether the clipboard's text was offered with the password-manager hint.
  bool zwischenablage_geheim_markiert() const;
  std::vector<std::string> kurzbefehle() const;
  std::optional<std::vector<TrayEintrag>> tray() const;
  std::string tray_tooltip() const;
  // How many icons were created since the start.
  int tray_erstellt() const;
  // Scripts run in windows, in order: window label and script.
  std::vector<std::pair<std::string, std::string>> skripte() const;
  // With a text, every notification fails with it (as when no server takes it).
  void benachrichtigung_fehler_vorgeben(std::optional<std::string> fehler);
  // With a text, opening an address fails with it (as when no handler is installed).
  void url_fehler_vorgeben(std::optional<std::string> fehler);
  // Observes every address opened (called on the opening thread, after it is recorded).
  void url_beobachter(std::function<void(const std::string&)> fn);
  // The answer the next dialog gives (nothing chosen when none is set).
  void dialog_vorgeben(std::vector<std::string> auswahl);
  // The desktop's monitors (one of 1920 x 1080 at scale 1 unless set); the
  // first is the primary one. A window's monitor is the one that holds its
  // outer position, else the first.
  void monitore_setzen(std::vector<Monitor> monitore);
  // Windows asked for the user's attention, and those shown with the focus
  // (fenster_zeigen), in order.
  std::vector<std::string> aufmerksamkeiten() const;
  std::vector<std::string> fokussiert() const;
  // The user minimises the window; whether it is minimised.
  void minimieren_simulieren(std::string_view label);
  bool minimiert(std::string_view label) const;

  // Runs fn on the main loop and waits for it.
  void auf_hauptthread_warten(std::function<void()> fn);

  // The web content of a window, as the calls for windows of outside pages
  // see it. Every window has one; the cookies live in its web context: one
  // per private group (kept while the application lives), one of its own for
  // a private window without a group, else the shared default context.
  struct Skriptantwort {
    enum class Art { Text, Nie, Fehler };
    Art art = Art::Text;
    std::string text = "null";  // the value's JSON text, or the engine's error text
    int verzoegerung_ms = 0;    // the answer comes this much later, on the main loop
  };
  struct Webansicht {
    std::string adresse = "about:blank";
    std::vector<std::string> skripte;  // handed to its pages (with and without an answer), in order
    Skriptantwort antwort;             // how its page answers a script
    std::optional<std::string> cookie_fehler;  // listing its cookies fails with this text
    int geloescht = 0;                         // how often its browsing data was cleared
  };
  // What a test sets; absent fields stay as they are.
  struct Webvorgabe {
    std::optional<std::string> adresse;
    std::optional<std::vector<WebCookie>> cookies;  // replace those of the window's context
    std::optional<Skriptantwort> antwort;
    std::optional<std::optional<std::string>> cookie_fehler;
  };
  // False when there is no such window.
  bool webansicht_setzen(std::string_view label, const Webvorgabe& vorgabe);
  std::optional<Webansicht> webansicht(std::string_view label) const;
  // The cookies of the window's context, in the order they were set.
  std::vector<WebCookie> cookies(std::string_view label) const;
  // The page (main frame or one of its frames) navigates as a user or a
  // script would make it: the rule decides as the gtk back end asks it (for
  // every frame, or only the main frame with `nur_hauptrahmen`); a load of
  // the main frame sets the address and reports its start and end. True when
  // it loads. Waits for the main loop.
  bool navigieren_simulieren(std::string_view label, std::string url, bool hauptrahmen = true);
  // The page asks for a new window; goes to the window's handler. Waits for the main loop.
  void neues_fenster_simulieren(std::string_view label, std::string url);

  // App
  void emit(std::string_view ereignis, const AntwortJson& nutzlast) override;
  void emit_an(std::string_view fenster, std::string_view ereignis, const AntwortJson& nutzlast) override;
  std::expected<void, std::string> fenster_oeffnen(const FensterKonfig& konfig) override;
  bool fenster_existiert(std::string_view label) const override;
  std::vector<std::string> fenster_labels() const override;
  void fenster_zeigen(std::string_view label) override;
  void fenster_verstecken(std::string_view label) override;
  void fenster_zerstoeren(std::string_view label) override;
  void skript_ausfuehren(std::string_view label, std::string_view skript) override;
  std::expected<void, std::string> benachrichtigung(std::string_view titel, std::string_view text) override;
  std::expected<void, std::string> url_oeffnen(std::string_view url) override;
  std::expected<nlohmann::json, std::string> fenster_operation(std::string_view label, std::string_view op,
                                                              const nlohmann::json& args) override;
  std::expected<std::vector<Monitor>, std::string> monitore() override;
  std::optional<Monitor> primaermonitor() override;
  std::optional<Monitor> fenster_monitor(std::string_view label) override;
  void fenster_zeigen_ohne_fokus(std::string_view label) override;
  void aufmerksamkeit_anfordern(std::string_view label) override;
  std::expected<void, std::string> zwischenablage_text(std::string_view text) override;
  std::expected<void, std::string> zwischenablage_geheim(std::string_view text) override;
  std::expected<std::string, std::string> zwischenablage_text_lesen() override;
  std::expected<void, std::string> zwischenablage_bild(const std::vector<std::uint8_t>& bild) override;
  void dialog_oeffnen(const DialogOptionen& o, DialogAntwort fertig) override;
  void dialog_speichern(const DialogOptionen& o, DialogAntwort fertig) override;
  std::expected<void, std::string> kurzbefehl_registrieren(std::string_view kurzbefehl) override;
  void kurzbefehl_freigeben(std::string_view kurzbefehl) override;
  std::expected<void, std::string> tray_erstellen(std::string_view tooltip, const std::vector<TrayEintrag>& menue) override;
  bool tray_vorhanden() const override;
  void tray_entfernen() override;
  void tray_tooltip_setzen(std::string_view text) override;
  void tray_beschriften(std::string_view id, std::string_view text) override;
  void beenden(int code) override;
  void auf_hauptthread(std::function<void()> fn) override;

  std::expected<void, std::string> fenster_navigieren(std::string_view label, std::string_view url) override;
  std::expected<std::string, std::string> fenster_adresse(std::string_view label) override;
  std::expected<void, std::string> fenster_titel_setzen(std::string_view label, std::string_view titel) override;
  std::expected<void, std::string> seitenskript(std::string_view label, std::string_view skript) override;
  void seitenskript_antwort(std::string_view label, std::string_view skript, SkriptAntwort antwort) override;
  void cookies_lesen(std::string_view label, CookieAntwort antwort) override;
  void cookie_setzen(std::string_view label, const WebCookie& cookie, Erledigt fertig) override;
  void cookie_loeschen(std::string_view label, const WebCookie& cookie) override;
  void browsingdaten_loeschen(std::string_view label) override;

 private:
  void hauptschleife();
  void aufzeichnen(Ereignis e);
  // Runs fn on the main loop after ms milliseconds.
  void spaeter(int ms, std::function<void()> fn);
  // The key of the window's web context (under mutex_).
  static std::string dose_von(const FensterKonfig& k);
  // A load of the main frame: the address, then its start and end on the main loop.
  void laden_melden(const std::string& label, const std::string& url);

  std::shared_ptr<Bruecke> bruecke_;
  std::shared_ptr<Kanalziel> kanaele_;  // outlives the app for channels kept longer
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> arbeit_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> spaeter_;
  bool stop_ = false;
  std::thread haupt_;
  std::thread::id haupt_id_;

  std::vector<Ereignis> ereignisse_;
  std::function<void(const Ereignis&)> beobachter_;
  std::vector<std::pair<std::string, std::string>> benachrichtigungen_;
  std::optional<std::string> benachrichtigung_fehler_;
  std::optional<std::string> url_fehler_;
  std::vector<std::string> urls_;
  std::function<void(const std::string&)> url_beobachter_;
  std::map<std::string, FensterKonfig, std::less<>> fenster_;
  // Outer position and maximized state of each window.
  struct Lage {
    Punkt position;
    bool maximiert = false;
    bool minimiert = false;
  };
  std::map<std::string, Lage, std::less<>> lagen_;
  std::vector<Monitor> monitore_{{0, 0, 1920, 1080, 1}};
  std::vector<std::string> aufmerksamkeiten_, fokussiert_;
  std::optional<int> exit_code_;
  std::string zwischenablage_;
  bool zwischenablage_geheim_ = false;
  std::set<std::string, std::less<>> kurzbefehle_;
  std::optional<std::vector<TrayEintrag>> tray_;
  std::string tray_tooltip_;
  int tray_erstellt_ = 0;
  std::vector<std::string> dialog_auswahl_;
  std::vector<std::pair<std::string, std::string>> skripte_;
  std::map<std::string, Webansicht, std::less<>> ansichten_;
  std::map<std::string, std::vector<WebCookie>, std::less<>> dosen_;  // context key -> cookies
  // Answers a page never gives, kept (as the engine keeps them) until its window goes.
  std::multimap<std::string, SkriptAntwort, std::less<>> haengend_;
};

// A channel message as one line of the headless shell,
// {"channel":N,"message":…}: the message is the JSON text as it was sent,
// unless line breaks between its tokens would split the line (then written
// out compactly).
std::string kanalzeile(const HeadlessApp::Kanalnachricht& n);

}  // namespace kv::framework
