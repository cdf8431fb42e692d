// Locking through the dispatcher and the auto-lock's check with a clock of
// the test, on the headless back end.
#include "app/tresor_sperre.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "app/app_state.hpp"
#include "framework/headless.hpp"
#include "integrationen/fenster.hpp"
#include "testing/hilfen.hpp"
#include "tresor/kdbx/test_vault.hpp"

namespace kv::app {
namespace {

using testing::HeadlessAnwendung;
using std::chrono::seconds;

// An open vault, a key the key search found, calendar sign-in data.
void sperrbar_machen(HeadlessAnwendung& a) {
  // Leaves three traces that a complete lock has to remove: the open vault, a key from the key
  // search and a calendar token. gesperrt() looks for exactly these, so a new trace belongs in
  // both helpers.
  auto& h = *a.state->tresor;
  tresor::TresorOffen z;
  z.db = tresor::kdbx::test::sample_database();
  z.schluessel.master.assign("Master Passwort 1");
  std::lock_guard lock(h.mutex);
  h.zustand = std::move(z);
  h.gefunden = tresor::GefundenerSchluessel{"Korvane-Tresor-20260101-120000.kdbx", {}};
  std::lock_guard k(a.state->kalender->mutex);
  a.state->kalender->cache = {{"konto", "geheim"}};
}

// True only when all three traces are gone. False therefore means that at least one is left, not
// that the vault is still fully open.
bool gesperrt(HeadlessAnwendung& a) {
  auto& h = *a.state->tresor;
  std::lock_guard lock(h.mutex);
  return !tresor::offen(h.zustand) && !h.gefunden && a.state->kalender->cache.empty();
}

// Counts over all events since the application started, so the expected numbers in the tests add
// up from one lock to the next.
int anzahl(HeadlessAnwendung& a, std::string_view name) {
  int n = 0;
  for (const auto& e : a.app.ereignisse()) n += e.name == name;
  return n;
}

// An integration window, open and registered.
void integ_fenster(HeadlessAnwendung& a, const char* label) {
  // The window has to exist in the framework and in the integrations' register, because locking
  // must clear both.
  framework::FensterKonfig k;
  k.label = label;
  ASSERT_TRUE(a.app.fenster_oeffnen(k));
  integrationen::fenster_registrieren(*a.state->integ, label, "x");
}

// Windows close some time after the lock has returned, so this waits up to 300 times 10 ms, about
// three seconds. It then requires the whole register to be empty, which is why the tests open one
// integration window at a time.
bool integ_zu(HeadlessAnwendung& a, const char* label) {
  for (int i = 0; i < 300 && a.app.fenster_existiert(label); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::lock_guard lock(a.state->integ->fenster_mutex);
  return !a.app.fenster_existiert(label) && a.state->integ->fenster.empty();
}

TEST(TresorLock, LocksClearsTheCalendarAndClosesIntegrationsAlsoWhenLocked) {
  testing::TempOrdner o;
  HeadlessAnwendung a(o.pfad());
  sperrbar_machen(a);
  integ_fenster(a, "integ-mail");
  EXPECT_EQ(HeadlessAnwendung::wert(a.rufen("tresor_lock")), nlohmann::json(nullptr));
  EXPECT_TRUE(gesperrt(a));
  EXPECT_TRUE(integ_zu(a, "integ-mail"));
  EXPECT_EQ(anzahl(a, "integ-geaendert"), 1);
  // The vault is already locked here. The second lock must still close the new window and report
  // the change again.
  integ_fenster(a, "integ-chat");
  EXPECT_EQ(HeadlessAnwendung::wert(a.rufen("tresor_lock")), nlohmann::json(nullptr));
  EXPECT_TRUE(integ_zu(a, "integ-chat"));
  EXPECT_EQ(anzahl(a, "integ-geaendert"), 2);
  // Locking by command does not emit this event; it comes from auto_sperre_pruefen.
  EXPECT_EQ(anzahl(a, "tresor-gesperrt"), 0);
}

TEST(TresorAutoSperre, LocksAtTheFirstCheckAfter1200IdleSecondsAndOnlyWhenOpen) {
  testing::TempOrdner o;
  HeadlessAnwendung a(o.pfad());
  auto& h = *a.state->tresor;
  sperrbar_machen(a);
  // Two hours back, so that the instant of the lock, t + 1200 s, lies 100 minutes in the past. The
  // check for the last minute below then passes only if the real current time was stored and not
  // the instant handed in.
  const auto t = std::chrono::steady_clock::now() - std::chrono::hours(2);
  h.letzte_aktivitaet = t;
  // An instant before the last activity, no idle time, one second short, and one millisecond
  // short: the last one is cut to 1199 whole seconds and must not lock.
  for (auto jetzt : {t - seconds(5000), t, t + seconds(1199), t + seconds(1199) + std::chrono::milliseconds(999)}) {
    EXPECT_FALSE(auto_sperre_pruefen(a.app, *a.state, jetzt));
    EXPECT_FALSE(gesperrt(a));
  }
  EXPECT_EQ(anzahl(a, "tresor-gesperrt"), 0);

  EXPECT_TRUE(auto_sperre_pruefen(a.app, *a.state, t + seconds(1200)));
  EXPECT_TRUE(gesperrt(a));
  EXPECT_EQ(anzahl(a, "tresor-gesperrt"), 1);
  EXPECT_EQ(anzahl(a, "integ-geaendert"), 1);
  EXPECT_GT(h.letzte_aktivitaet, std::chrono::steady_clock::now() - std::chrono::minutes(1));

  // Locked: nothing, however long the idle time.
  h.letzte_aktivitaet = t;
  EXPECT_FALSE(auto_sperre_pruefen(a.app, *a.state, t + seconds(100000)));
  EXPECT_EQ(anzahl(a, "tresor-gesperrt"), 1);
  EXPECT_EQ(anzahl(a, "integ-geaendert"), 1);
}

TEST(TresorLock, SignOutLocksTheVault) {
  testing::TempOrdner o;
  HeadlessAnwendung a(o.pfad());
  sperrbar_machen(a);
  // Calls the hook that signing out uses directly, so no server or signed-in user is needed.
  a.state->sitzung->haken.tresor_sperren();
  auto& h = *a.state->tresor;
  std::lock_guard lock(h.mutex);
  EXPECT_FALSE(tresor::offen(h.zustand));
  EXPECT_FALSE(h.gefunden);
}

// Connection parameters read from a vault entry go with every lock (the
// command, the auto-lock, signing out); those typed by the user stay.
TEST(TresorLock, LockingForgetsSshParametersFromTheVault) {
  testing::TempOrdner o;
  HeadlessAnwendung a(o.pfad());
  auto& z = *a.state->ssh;
  const auto jetzt = std::chrono::steady_clock::now();
  // The three ways to lock, each as a function, so that all of them run against the same setup and
  // the same expectations.
  const std::pair<const char*, std::function<void()>> wege[] = {
      {"tresor_lock", [&] { EXPECT_TRUE(a.rufen("tresor_lock").ok); }},
      {"auto", [&] { EXPECT_TRUE(auto_sperre_pruefen(a.app, *a.state, jetzt + std::chrono::hours(1))); }},
      {"abmelden", [&] { a.state->sitzung->haken.tresor_sperren(); }},
  };
  for (const auto& [name, sperren] : wege) {
    sperrbar_machen(a);
    // Reset in every round: the automatic case checks one hour after this instant, 3600 s of idle
    // time against the limit of 1200.
    a.state->tresor->letzte_aktivitaet = jetzt;
    {
      ssh::SshVerbindungsdaten aus_tresor{.host = "srv", .passwort = Geheim("aus dem Tresor")};
      // Only this entry carries the flag; "direkt-1" keeps the default, and the lock has to tell
      // the two apart.
      aus_tresor.aus_tresor = true;
      std::lock_guard lock(z.verbindungsdaten_mutex);
      z.verbindungsdaten.insert_or_assign("tresor-1", aus_tresor);
      // Still present from the previous round, since locking leaves it alone, so it is assigned
      // anew rather than inserted.
      z.verbindungsdaten.insert_or_assign("direkt-1", ssh::SshVerbindungsdaten{.host = "h", .passwort = Geheim("p")});
    }
    sperren();
    std::lock_guard lock(z.verbindungsdaten_mutex);
    EXPECT_FALSE(z.verbindungsdaten.contains("tresor-1")) << name;
    EXPECT_TRUE(z.verbindungsdaten.contains("direkt-1")) << name;
  }
}

}  // namespace
}  // namespace kv::app
