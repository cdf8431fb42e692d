#pragma once
// The real window back end on WebKitGTK: windows with labels, the own scheme
// that serves the embedded page (with its security policy) and carries raw
// bodies and binary results, the command bridge through the window's message
// handler, events to the pages, and the desktop services (notifications,
// opener, clipboard, dialogs, global shortcuts, tray).
#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "framework/app.hpp"
#include "framework/assets.hpp"
#include "framework/bruecke.hpp"
#include "framework/nachrichtenrahmen.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitUserMessage WebKitUserMessage;
typedef struct _GMainLoop GMainLoop;

namespace kv::framework {

class GtkApp : public App {
 public:
  struct Optionen {
    const AssetStore* assets = nullptr;
    std::string sicherheitsrichtlinie;
    bool automation = false;  // driven through WebDriver
    bool zeitmessung = false;  // prints start-up and round-trip figures
  };

  // Call after gtk_init, on the thread that will run the loop.
  GtkApp(std::filesystem::path datenordner, Optionen optionen);
  ~GtkApp() override;

  void bruecke_setzen(std::shared_ptr<Bruecke> bruecke) { bruecke_ = std::move(bruecke); }

  // Runs the loop until an exit request goes through; returns its code.
  int laufen();

  void emit(std::string_view ereignis, const AntwortJson& nutzlast) override;
  void emit_an(std::string_view fenster, std::string_view ereignis, const AntwortJson& nutzlast) override;
  std::expected<void, std::string> fenster_oeffnen(const FensterKonfig& konfig) override;
  bool fenster_existiert(std::string_view label) const override;
  std::vector<std::string> fenster_labels() const override;
  void fenster_zeigen(std::string_view label) override;
  void fenster_verstecken(std::string_view label) override;
  void fenster_zerstoeren(std::string_view label) override;
  void skript_ausfuehren(std::string_view label, std::string_view skript) override;
  std::expected<nlohmann::json, std::string> fenster_operation(std::string_view label, std::string_view op,
                                                              const nlohmann::json& args) override;
  std::expected<std::vector<Monitor>, std::string> monitore() override;
  std::optional<Monitor> primaermonitor() override;
  std::optional<Monitor> fenster_monitor(std::string_view label) override;
  void fenster_zeigen_ohne_fokus(std::string_view label) override;
  void aufmerksamkeit_anfordern(std::string_view label) override;
  std::expected<void, std::string> benachrichtigung(std::string_view titel, std::string_view text) override;
  std::expected<void, std::string> url_oeffnen(std::string_view url) override;
  std::expected<void, std::string> zwischenablage_text(std::string_view text) override;
  std::expected<std::string, std::string> zwischenablage_text_lesen() override;
  std::expected<void, std::string> zwischenablage_geheim(std::string_view text) override;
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
  std::string nachrichtenrahmen_anmelden(std::string_view fenster) override { return rahmen_.anmelden(fenster); }

  // The web content of windows of outside pages (integ_ansicht.cpp).
  std::expected<void, std::string> fenster_navigieren(std::string_view label, std::string_view url) override;
  std::expected<std::string, std::string> fenster_adresse(std::string_view label) override;
  std::expected<void, std::string> fenster_titel_setzen(std::string_view label, std::string_view titel) override;
  std::expected<void, std::string> seitenskript(std::string_view label, std::string_view skript) override;
  void seitenskript_antwort(std::string_view label, std::string_view skript, SkriptAntwort antwort) override;
  void cookies_lesen(std::string_view label, CookieAntwort antwort) override;
  void cookie_setzen(std::string_view label, const WebCookie& cookie, Erledigt fertig) override;
  void cookie_loeschen(std::string_view label, const WebCookie& cookie) override;
  void browsingdaten_loeschen(std::string_view label) override;

  struct Fenster;

 private:
  bool auf_hauptthread_p() const { return std::this_thread::get_id() == haupt_; }
  // Runs fn on the main thread and waits for its value.
  template <class F>
  auto haupt_warten(F fn) -> decltype(fn());

  Fenster* finden(std::string_view label) const;
  void ereignis_an(Fenster& f, std::string_view ereignis, const AntwortJson& nutzlast);
  void dialog(const DialogOptionen& o, bool speichern, DialogAntwort fertig);

  // Wiring of the signals (static trampolines live in the .cpp).
 public:
  void schema_anfrage(WebKitURISchemeRequest* anfrage);
  // The message frames' scheme: a stored document with its policy as a header.
  void rahmen_anfrage(WebKitURISchemeRequest* anfrage);
  void nachricht(Fenster& f, const std::string& text, std::function<void(std::string)> antworten);
  void fenster_weg(Fenster* f);
  // Byte results the window's page has not fetched and bodies its page handed
  // over but no call took: dropped when it loads anew or goes.
  void ergebnisse_verwerfen(const std::string& label);
  // Lays a copy of the bytes into the page's window.__kvAblage[kennung]
  // through the web process's helper; halter keeps them alive while they are
  // read. fertig(false) when there is no helper or it refused.
  void ablegen(const std::string& label, const std::string& kennung, std::shared_ptr<const void> halter,
               const void* daten, std::size_t n, std::function<void(bool)> fertig);
  // A body the page handed over through the helper: kept under a new token,
  // which is the reply (none when refused).
  void koerper_uebernehmen(Fenster& f, WebKitUserMessage* nachricht);
  // The handed-over body under that token, once, for the window it came from.
  std::optional<Bytes> koerper_nehmen(const Fenster& f, const std::string& kennung);
  bool schliessen_anfrage(Fenster& f);
  void geladen(Fenster& f);
  void konfiguriert(Fenster& f);
  // The private web context shared by the windows of this group, made on
  // first use and kept while the application lives: in memory only, TLS
  // errors fail the load, and none of our own scheme, helper or automation.
  WebKitWebContext* gruppen_kontext(const std::string& gruppe);
  // The persistent web context of that name (FensterKonfig::eigener_kontext):
  // data below the data folder, TLS errors fail the load, none of our own
  // scheme, helper or automation.
  WebKitWebContext* eigener_kontext(const std::string& name);
  WebKitWebView* automation_ansicht();
  void kurzbefehl_gedrueckt(const std::string& kurzbefehl);
  void tray_gewaehlt(const std::string& id);

 private:
  Optionen optionen_;
  std::thread::id haupt_;
  std::shared_ptr<Bruecke> bruecke_;
  WebKitWebContext* kontext_ = nullptr;
  std::map<std::string, WebKitWebContext*, std::less<>> gruppen_;  // private group -> its context (main thread)
  GMainLoop* schleife_ = nullptr;
  int exit_code_ = 0;
  bool laeuft_ = false;
  std::atomic<bool> schleife_beendet_{false};  // the main loop ran and has returned
  mutable std::mutex mutex_;  // guards fenster_ (labels are read from any thread)
  std::map<std::string, std::unique_ptr<Fenster>, std::less<>> fenster_;
  std::map<std::string, std::pair<std::string, Binaer>> ergebnisse_;  // token -> window, bytes
  std::map<std::string, std::pair<std::string, Bytes>> koerper_;      // token -> window, handed-over body
  Nachrichtenrahmen rahmen_;                                            // message documents of the frames
  std::map<std::string, std::string, std::less<>> kurzbefehle_;       // ours -> keybinder form
  // The tray icon and its menu entries by id; touched on the main thread only.
  void* tray_ = nullptr;
  std::map<std::string, void*, std::less<>> tray_eintraege_;
  bool erster_befehl_ = false;
};

}  // namespace kv::framework
