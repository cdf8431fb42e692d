// The terminal's clipboard commands on the GTK window back end, against
// xclip on a private X display: text both ways exactly as given, a clipboard
// without text, and an owner that has stopped answering, given up after the
// commands' time limit while the owner stays stopped.
#include <gtk/gtk.h>
#include <signal.h>

#include <future>

#include "app/app_state.hpp"
#include "app/ssh_befehle.hpp"
#include "basis/sprache.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "framework/gtk/gtk_app.hpp"

namespace kvtest_ssh_ablage {
namespace {

using namespace kve2e;
using namespace std::chrono_literals;

class SshZwischenablage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::programm_suchen("Xvfb")) GTEST_FAIL() << fehlt_hinweis("Xvfb", "xvfb");
    if (!platform::programm_suchen("xclip")) GTEST_FAIL() << fehlt_hinweis("xclip", "xclip");
    ::setenv("KORVANE_SSH_ZWISCHENABLAGE_MS", "1500", 1);
    kv::sprache_einstellen("de");
    anzeige_ = std::make_unique<Anzeige>();
    ASSERT_TRUE(anzeige_->bereit());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    app_ = std::make_unique<kv::framework::GtkApp>(daten_.pfad(), kv::framework::GtkApp::Optionen{});
  }
  void TearDown() override { kv::sprache_einstellen("de"); }

  // Runs the command on a thread of its own, as the dispatcher's task does,
  // while the GTK loop serves the main thread; `danach` runs on that thread
  // once the command answered. The answer, or {code, message}.
  nlohmann::json rufen(const std::string& befehl, nlohmann::json args, std::function<void()> danach = {}) {
    auto lauf = std::async(std::launch::async, [&, args = std::move(args)]() mutable {
      kv::framework::Aufruf aufruf;
      aufruf.befehl = befehl;
      aufruf.nutzlast = std::move(args);
      aufruf.fenster = "main";
      kv::app::Befehlskontext k(*app_, state_, aufruf);
      auto r = befehl == "ssh_zwischenablage_lesen" ? kv::app::ssh_zwischenablage_lesen(k)
                                                    : kv::app::ssh_zwischenablage_schreiben(k);
      if (danach) danach();
      if (r) return nlohmann::json(kv::framework::json_wert(std::move(*r)));
      return nlohmann::json(std::move(r.error()).als_json());
    });
    while (lauf.wait_for(10ms) != std::future_status::ready) gtk_main_iteration_do(FALSE);
    return lauf.get();
  }

  // What `xclip -o` reads of the clipboard as `ziel`, while the GTK loop
  // answers for the window (which may still own the clipboard).
  static std::string xclip_lesen(const std::string& ziel) {
    auto lauf = std::async(std::launch::async, [ziel] {
      return platform::prozess_ausfuehren("timeout", {"10", "xclip", "-o", "-selection", "clipboard", "-t", ziel});
    });
    while (lauf.wait_for(10ms) != std::future_status::ready) gtk_main_iteration_do(FALSE);
    auto r = lauf.get();
    return r ? r->ausgabe : "(xclip failed: " + r.error() + ")";
  }
  static std::string xclip_ausgabe() { return xclip_lesen("UTF8_STRING"); }

  // xclip in the foreground owning the clipboard with the file's bytes as
  // `ziel`, once its offer can be seen.
  std::unique_ptr<Kind> xclip_besitzer(const std::string& inhalt, const std::string& ziel) {
    const fs::path datei = daten_.pfad() / ("angebot-" + std::to_string(++angebote_));
    std::ofstream(datei, std::ios::binary) << inhalt;
    auto k = std::make_unique<Kind>(
        std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", "-t", ziel, "-i", datei.string()});
    for (int i = 0; i < 250; ++i) {
      if (xclip_lesen("TARGETS").find(ziel) != std::string::npos) return k;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "xclip does not offer " << ziel;
    return k;
  }

  static nlohmann::json fehler(const std::string& text) { return {{"code", "other"}, {"message", text}}; }

  kv::testing::TempOrdner daten_;
  std::unique_ptr<Anzeige> anzeige_;
  std::unique_ptr<kv::framework::GtkApp> app_;
  kv::app::AppState state_;
  int angebote_ = 0;
};

TEST_F(SshZwischenablage, TextGoesBothWaysExactlyAsGiven) {
  // (GTK's text read turns CR LF into LF, so the lines end in LF here.)
  const std::string text = "zeile 1\nzeile 2 \tä€ \n\n";
  EXPECT_EQ(rufen("ssh_zwischenablage_schreiben", {{"text", text}}), nullptr);
  EXPECT_EQ(xclip_ausgabe(), text);
  EXPECT_EQ(rufen("ssh_zwischenablage_lesen", nlohmann::json::object()), text);

  const std::string fremd = "  von xclip\nmit Zeilen \xc3\xbc\n";
  auto besitzer = xclip_besitzer(fremd, "UTF8_STRING");
  EXPECT_EQ(rufen("ssh_zwischenablage_lesen", nlohmann::json::object()), fremd);
  // An empty text reaches the clipboard as it is.
  EXPECT_EQ(rufen("ssh_zwischenablage_schreiben", {{"text", ""}}), nullptr);
  EXPECT_EQ(xclip_ausgabe(), "");
}

TEST_F(SshZwischenablage, AClipboardWithoutTextIsAnError) {
  const std::string de = "Zwischenablage nicht lesbar: the clipboard holds no text";
  EXPECT_EQ(rufen("ssh_zwischenablage_lesen", nlohmann::json::object()), fehler(de));  // no owner at all
  auto bild = xclip_besitzer("\x89PNG\r\n\x1a\n", "image/png");
  EXPECT_EQ(rufen("ssh_zwischenablage_lesen", nlohmann::json::object()), fehler(de));
  kv::sprache_einstellen("en");
  EXPECT_EQ(rufen("ssh_zwischenablage_lesen", nlohmann::json::object()),
            fehler("Clipboard not readable: the clipboard holds no text"));
}

TEST_F(SshZwischenablage, AStoppedOwnerIsGivenUpAfterTheLimit) {
  struct Fall {
    std::string sprache, text;
  } faelle[] = {{"de", "Zwischenablage nicht lesbar: keine Antwort"}, {"en", "Clipboard not readable: no response"}};
  for (const auto& f : faelle) {
    auto besitzer = xclip_besitzer("gestoppt", "UTF8_STRING");
    kv::sprache_einstellen(f.sprache);
    ASSERT_EQ(::kill(besitzer->pid(), SIGSTOP), 0);
    bool noch_gestoppt = false;
    const auto start = std::chrono::steady_clock::now();
    // The owner goes on only after the command answered, so the window's
    // wait for it can end and the loop comes back.
    auto r = rufen("ssh_zwischenablage_lesen", nlohmann::json::object(), [&] {
      noch_gestoppt = true;
      ::kill(besitzer->pid(), SIGCONT);
    });
    EXPECT_EQ(r, fehler(f.text));
    EXPECT_TRUE(noch_gestoppt);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
  }
}

}  // namespace
}  // namespace kvtest_ssh_ablage
