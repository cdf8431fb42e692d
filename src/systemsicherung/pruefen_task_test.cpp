#include "systemsicherung/pruefen_task.hpp"

#include <sys/stat.h>

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "framework/headless.hpp"
#include "kalender/zeitzone.hpp"
#include "systemsicherung/aktion.hpp"
#include "systemsicherung/einstellungen.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::systemsicherung {
namespace {

using namespace std::chrono;

sys_seconds utc(year_month_day tag, int stunde, int minute = 0, int sekunde = 0) {
  return sys_days(tag) + hours(stunde) + minutes(minute) + seconds(sekunde);
}

// The check's world on a clock that moves only when the loop pauses: each
// pause is recorded and moves the clock by its length, and what the test
// planned for the pause with that number happens meanwhile.
struct Welt {
  testing::TempOrdner ordner;
  std::unique_ptr<framework::HeadlessApp> app;
  std::shared_ptr<api::ApiSitzung> sitzung;
  std::optional<testing::Umgebung> rclone;
  sys_seconds uhr;
  Strom strom = Strom::Netz;
  std::vector<seconds> pausen;
  std::map<std::size_t, std::function<void()>> bei_pause;  // by the pause's number, from 1
  std::size_t letzte_pause = 0;                          // the loop is stopped at this one
  std::vector<sys_seconds> laeufe;
  std::vector<std::string> zugaenge;  // the user and obscured password each run got
  bool lauf_gelingt = false;

  explicit Welt(sys_seconds start, const std::string& gespeichert) : uhr(start) {
    EXPECT_TRUE(datei::atomar_schreiben(ordner.pfad() / "settings.json", gespeichert));
    app = std::make_unique<framework::HeadlessApp>(ordner.pfad());
    auto s = api::sitzung_bauen();
    EXPECT_TRUE(s);
    sitzung = std::move(*s);
    anmelden();
    // rclone's obscuring step, standing in: a mark before the password.
    const auto programm = ordner.pfad() / "rclone";
    std::ofstream(programm) << "#!/bin/sh\n[ \"$1 $2\" = 'obscure -' ] || exit 3\nread -r p; printf 'obsc-%s' \"$p\"\n";
    ::chmod(programm.c_str(), 0755);
    rclone.emplace("KORVANE_RCLONE", programm.string());
  }
  void anmelden() {
    std::unique_lock l(sitzung->daten_sperre);
    sitzung->daten = api::SitzungsDaten{"anna", Geheim("pw-anna"), Geheim("t"), {}, false};
  }
  void abmelden() {
    std::unique_lock l(sitzung->daten_sperre);
    sitzung->daten.reset();
  }
  PruefUmfeld umfeld() {
    PruefUmfeld u;
    u.jetzt = [this] { return uhr; };
    u.schlafen = [this](std::stop_token, milliseconds d) {
      pausen.push_back(duration_cast<seconds>(d));
      uhr += duration_cast<seconds>(d);
      if (auto f = bei_pause.find(pausen.size()); f != bei_pause.end()) f->second();
      return pausen.size() < letzte_pause;
    };
    u.strom = [this] { return strom; };
    u.zone = [] { return kalender::zone_suchen("Europe/Berlin"); };
    u.lauf = [this](framework::App& a, const SpeicherZugang& z, std::stop_token) {
      laeufe.push_back(uhr);
      zugaenge.push_back(z.benutzer + ":" + z.verschleiert.text());
      // What a run leaves in the history: the attempt, and its outcome.
      Verlauf v = verlauf_laden(a);
      v.letzterVersuch = uhr.time_since_epoch().count();
      if (lauf_gelingt) v.letzteOk = v.letzterVersuch;
      else v.letzterFehler = "x";
      EXPECT_TRUE(verlauf_speichern(a, v));
    };
    return u;
  }
  void laufen(std::size_t pausen_bis_stop) {
    letzte_pause = pausen_bis_stop;
    pruefen_schleife(*app, sitzung, umfeld(), {});
  }
};

// Daily at 02:00 Berlin (00:00 UTC in June); the last attempt the day before.
const sys_seconds GESTERN_ZWEI = utc(2025y / June / 9, 0);
const sys_seconds START_NEUN = utc(2025y / June / 10, 7);  // 09:00 Berlin

std::string gespeichert(bool nur_netzteil, std::optional<sys_seconds> versuch = GESTERN_ZWEI) {
  nlohmann::json j = {{"systemsicherung",
                       {{"aktiv", true}, {"haeufigkeit", "taeglich"}, {"uhrzeit", "02:00"}, {"nurNetzteil", nur_netzteil},
                        {"geraet", "pc"}}}};
  if (versuch) j["systemsicherung-verlauf"] = {{"letzterVersuch", versuch->time_since_epoch().count()}};
  return j.dump();
}

TEST(SystemsicherungPruefenTask, FirstLookAfterNinetySecondsThenEveryMinuteAndAMissedRunCaughtUpOnce) {
  Welt w(START_NEUN, gespeichert(false));
  w.laufen(5);
  EXPECT_EQ(w.pausen, (std::vector<seconds>{90s, 60s, 60s, 60s, 60s}));
  // The catch-up at 09:01:30 fails; it is not repeated in the minutes after.
  EXPECT_EQ(w.laeufe, (std::vector<sys_seconds>{START_NEUN + 90s}));
  EXPECT_EQ(w.zugaenge, (std::vector<std::string>{"anna:obsc-pw-anna"}));

  // The next scheduled time: tomorrow at 02:00, once.
  Welt morgen(utc(2025y / June / 11, 0) - 2min, gespeichert(false, START_NEUN + 90s));
  morgen.laufen(6);
  EXPECT_EQ(morgen.laeufe, (std::vector<sys_seconds>{utc(2025y / June / 11, 0) + 30s}));
  // A run that went well is not repeated either.
  Welt gut(START_NEUN, gespeichert(false));
  gut.lauf_gelingt = true;
  gut.laufen(4);
  EXPECT_EQ(gut.laeufe.size(), 1u);
  EXPECT_EQ(verlauf_laden(*gut.app).letzteOk, (START_NEUN + 90s).time_since_epoch().count());
}

TEST(SystemsicherungPruefenTask, NothingRunsSignedOutOnBatteryBesideAnActionOrWithoutObscuring) {
  struct Fall {
    const char* name;
    std::function<void(Welt&)> vorher;   // before the first look
    std::function<void(Welt&)> danach;   // during the third pause: the condition ends
  };
  const std::vector<Fall> faelle = {
      {"signed out", [](Welt& w) { w.abmelden(); }, [](Welt& w) { w.anmelden(); }},
      {"on battery", [](Welt& w) { w.strom = Strom::Akku; }, [](Welt& w) { w.strom = Strom::Netz; }},
      {"rclone cannot obscure",
       [](Welt& w) { w.rclone.emplace("KORVANE_RCLONE", (w.ordner.pfad() / "fehlt").string()); },
       [](Welt& w) { w.rclone.emplace("KORVANE_RCLONE", (w.ordner.pfad() / "rclone").string()); }},
  };
  for (const auto& f : faelle) {
    Welt w(START_NEUN, gespeichert(true));
    f.vorher(w);
    w.bei_pause[3] = [&] { f.danach(w); };
    w.laufen(4);
    // Looks at 09:01:30 and 09:02:30 find the condition; the one at 09:03:30 runs.
    EXPECT_EQ(w.laeufe, (std::vector<sys_seconds>{START_NEUN + 210s})) << f.name;
  }

  // A restore-point job runs at the due time: the first look after it runs the backup.
  Welt w(START_NEUN, gespeichert(true));
  auto marke = aktion_beginnen("erstellen");
  ASSERT_TRUE(marke);
  std::optional<AktionsMarke> gehalten(std::move(*marke));
  w.bei_pause[3] = [&] { gehalten.reset(); };
  w.laufen(4);
  EXPECT_EQ(w.laeufe, (std::vector<sys_seconds>{START_NEUN + 210s}));
}

TEST(SystemsicherungPruefenTask, AStopEndsTheLoopWithoutAnotherLook) {
  // Stopped during the first pause: no look at all.
  Welt w(START_NEUN, gespeichert(false));
  w.laufen(1);
  EXPECT_EQ(w.pausen, (std::vector<seconds>{90s}));
  EXPECT_TRUE(w.laeufe.empty());

  // The task on the runtime ends when its handle stops it, also in the first pause.
  Welt echt(START_NEUN, gespeichert(false));
  PruefUmfeld u = echt.umfeld();
  u.schlafen = [](std::stop_token stop, milliseconds d) { return runtime::schlafen(stop, d); };
  auto aufgabe = systemsicherung_pruefen_task(*echt.app, echt.sitzung, u);
  ASSERT_TRUE(aufgabe.gueltig());
  EXPECT_FALSE(aufgabe.fertig());
  aufgabe.abbrechen();
  aufgabe.warten();
  EXPECT_TRUE(aufgabe.fertig());
  EXPECT_TRUE(echt.laeufe.empty());

  // A session that is gone ends it too.
  Welt ohne(START_NEUN, gespeichert(false));
  std::weak_ptr<api::ApiSitzung> weg = ohne.sitzung;
  ohne.sitzung.reset();
  ohne.letzte_pause = 10;
  pruefen_schleife(*ohne.app, weg, ohne.umfeld(), {});
  EXPECT_EQ(ohne.pausen.size(), 1u);
  EXPECT_TRUE(ohne.laeufe.empty());
}

}  // namespace
}  // namespace kv::systemsicherung
