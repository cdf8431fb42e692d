// Page channels of the GTK window back end with the real embedded page on a
// private X display: a test bridge stands in for the application's commands,
// so the back end's sending side is driven from here.
#include <gtk/gtk.h>

#include <atomic>
#include <mutex>

#include "app/konfiguration.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "framework/assets.hpp"
#include "framework/bruecke.hpp"
#include "framework/gtk/gtk_app.hpp"

namespace {

using namespace kve2e;
using namespace kv::framework;

// The real window application with the embedded page and a bridge that
// admits the test's commands only; `befehle` answers them on the main thread.
class Kanalfenster : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::programm_suchen("Xvfb")) GTEST_FAIL() << fehlt_hinweis("Xvfb", "xvfb");
    anzeige_ = std::make_unique<Anzeige>();
    ASSERT_TRUE(anzeige_->bereit());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    assets_.emplace(eingebettete_assets());
    GtkApp::Optionen o;
    o.assets = &*assets_;
    o.sicherheitsrichtlinie = kv::app::sicherheitsrichtlinie(assets_->skript_hashes());
    app_ = std::make_unique<GtkApp>(daten_.pfad(), std::move(o));
  }

  // Opens the page with `skript` run at the start of every document it loads
  // (it waits for the bridge module), runs the loop until a command ends it
  // or the time limit does; the loop's code.
  int laufen(const std::string& skript, std::function<void(Aufruf&)> befehle) {
    auto liste = std::make_shared<Zugriffsliste>();
    for (const char* n : {"test_fluten", "test_echo", "test_ergebnis", "test_halten"}) liste->hinzufuegen(n, {"main"});
    app_->bruecke_setzen(std::make_shared<Bruecke>(*app_, liste, [befehle](Aufruf& a) {
      befehle(a);
      return true;
    }));
    FensterKonfig k;
    k.label = "main";
    k.url = "index.html";
    k.startskript = "(async () => {"
                    "  for (let i = 0; i < 2400 && !window.__kvBruecke; i++) await new Promise(r => setTimeout(r, 25));"
                    "  const b = window.__kvBruecke;"
                    "  try {" + skript + "} catch (e) { await b.invoke('test_ergebnis', {fehler: String(e)}); }"
                    "})();";
    EXPECT_TRUE(app_->fenster_oeffnen(k));
    // A bound for a page that never reports back.
    std::jthread wache([this](std::stop_token stop) {
      for (int i = 0; i < 3000 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(50ms);
      if (!stop.stop_requested()) app_->beenden(1);
    });
    return app_->laufen();
  }

  static const nlohmann::json& args(const Aufruf& a) { return std::get<nlohmann::json>(a.nutzlast); }
  static KanalRef kanal(Aufruf& a) {
    return a.kanal_binden ? a.kanal_binden(args(a)["kanal"]["channel"].get<std::uint64_t>()) : nullptr;
  }

  kv::testing::TempOrdner daten_;
  std::unique_ptr<Anzeige> anzeige_;
  std::optional<AssetStore> assets_;
  std::unique_ptr<GtkApp> app_;
};

TEST_F(Kanalfenster, AFloodFromAThreadArrivesWholeAndInOrderWhileAnotherCommandAnswers) {
  constexpr int N = 300000;
  std::atomic<int> gesendet = 0;
  std::atomic<bool> alle_ok = true;
  std::thread sender;
  nlohmann::json ergebnis;
  const int code = laufen(
      "const N = " + std::to_string(N) + "; let n = 0, fehler = null, fertig;"
      "const alle = new Promise((r) => { fertig = r; });"
      "const k = new b.Kanal((m) => {"
      "  if (fehler === null && (m.i !== n || m.t !== 'ä\"\\\\')) fehler = 'message ' + n + ': ' + JSON.stringify(m);"
      "  if (++n === N) fertig();"
      "});"
      "await b.invoke('test_fluten', {kanal: k, anzahl: N});"
      "const gesendetBeiEcho = await b.invoke('test_echo', {});"
      "const angekommenBeiEcho = n;"
      "await alle;"
      "await b.invoke('test_ergebnis', {n, fehler, gesendetBeiEcho, angekommenBeiEcho});",
      [&](Aufruf& a) {
        if (a.befehl == "test_fluten") {
          KanalRef k = kanal(a);
          const int anzahl = args(a)["anzahl"].get<int>();
          sender = std::thread([&, k, anzahl] {
            for (int i = 0; i < anzahl; ++i) {
              if (!k->senden(R"({"i":)" + std::to_string(i) + R"(,"t":"ä\"\\"})")) alle_ok = false;
              ++gesendet;
            }
          });
          a.antworten(Antwort::erfolg(AntwortJson(nullptr)));
        } else if (a.befehl == "test_echo") {
          a.antworten(Antwort::erfolg(AntwortJson(gesendet.load())));
        } else {
          ergebnis = args(a);
          a.antworten(Antwort::erfolg(AntwortJson(nullptr)));
          app_->beenden(0);
        }
      });
  if (sender.joinable()) sender.join();
  ASSERT_EQ(code, 0) << "the page did not report back";
  ASSERT_FALSE(ergebnis.contains("fehler") && ergebnis["fehler"].is_string()) << ergebnis.dump();
  EXPECT_TRUE(ergebnis["fehler"].is_null()) << ergebnis.dump();
  EXPECT_EQ(ergebnis["n"], N);
  EXPECT_TRUE(alle_ok);
  // The other command was answered while the flood was still going, both on
  // the back end's side and on the page's.
  EXPECT_LT(ergebnis["gesendetBeiEcho"].get<int>(), N) << ergebnis.dump();
  EXPECT_LT(ergebnis["angekommenBeiEcho"].get<int>(), N) << ergebnis.dump();
}

TEST_F(Kanalfenster, SendsFailOnceThePageWasLoadedAnewOrTheWindowClosed) {
  int aufrufe = 0;
  std::atomic<int> gesendet = 0;
  std::atomic<bool> geendet = false;
  std::thread sender;
  KanalRef erster, zweiter;
  bool erster_nach_neuladen = true, zweiter_offen = false, zweiter_nach_schliessen = true;
  // First load: a sender floods a channel the page does not read fast; the
  // page loads anew. Second load: the first channel is dead, a new one lives
  // until the window closes.
  const int code = laufen(
      "const k = new b.Kanal(() => undefined);"
      "const weiter = await b.invoke('test_halten', {kanal: k});"
      "if (weiter === 'neu laden') location.reload();",
      [&](Aufruf& a) {
        if (a.befehl != "test_halten") return a.antworten(Antwort::fehler("unexpected"));
        if (++aufrufe == 1) {
          erster = kanal(a);
          // One send before the answer: the page cannot have loaded anew yet.
          if (erster->senden(R"({"x":"vor der Antwort"})")) ++gesendet;
          sender = std::thread([&, k = erster] {
            while (k->senden(R"({"x":")" + std::string(1000, 'x') + R"("})")) ++gesendet;
            geendet = true;
          });
          return a.antworten(Antwort::erfolg(AntwortJson("neu laden")));
        }
        // The sender of the page before has ended with a failed send.
        sender.join();
        erster_nach_neuladen = erster->senden("1");
        zweiter = kanal(a);
        zweiter_offen = zweiter->senden("2");
        a.antworten(Antwort::erfolg(AntwortJson(nullptr)));
        // Destroyed at once on the main thread; the last window gone ends the loop.
        app_->fenster_zerstoeren("main");
        zweiter_nach_schliessen = zweiter->senden("3");
      });
  if (sender.joinable()) sender.join();
  ASSERT_EQ(code, 0) << "the page did not come back after loading anew";
  EXPECT_EQ(aufrufe, 2);
  EXPECT_TRUE(geendet);
  EXPECT_GT(gesendet, 0);
  EXPECT_FALSE(erster_nach_neuladen);
  EXPECT_TRUE(zweiter_offen);
  EXPECT_FALSE(zweiter_nach_schliessen);
}

}  // namespace
