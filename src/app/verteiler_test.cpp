/*
 * Exercises the way of a call from the page to its answer: refusals by the framework, argument
 * errors, the language of messages, commands not built yet, and handlers that throw or block. Most
 * tests call real commands by name through the headless application. Those that need a special
 * handler build their own table entry and hand it to befehl_starten on the main thread. The
 * language is global to the process, so the fixture puts it back to German after each test.
 */
#include "app/verteiler.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

#include "app/befehlstabelle.hpp"
#include "basis/sprache.hpp"
#include "testing/hilfen.hpp"

namespace kv::app {
namespace {

using testing::HeadlessAnwendung;

class Verteiler : public ::testing::Test {
 protected:
  ~Verteiler() override { sprache_einstellen("de"); }
  testing::TempOrdner ordner;
  // Declared after the folder because it is built from the folder's path; on the way out it is
  // destroyed first, while the folder still exists.
  HeadlessAnwendung a{ordner.pfad()};
};

TEST_F(Verteiler, FrameworkRefusalsArePlainTexts) {
  struct Fall {
    const char* befehl;
    nlohmann::json args;
    const char* fenster;
    const char* text;
  };
  // An unknown name, a wrong capital and a window without permission all get the same text, so the
  // page cannot tell them apart. For the argument, null counts as missing, while a number is
  // reported as a wrong type.
  const Fall faelle[] = {
      {"Login", nlohmann::json::object(), "main", "Command Login not allowed by ACL"},
      {"gibt_es_nicht", nlohmann::json::object(), "main", "Command gibt_es_nicht not allowed by ACL"},
      {"get_settings", nlohmann::json::object(), "chat", "Command get_settings not allowed by ACL"},
      {"get_settings", nlohmann::json::object(), "unbekannt", "Command get_settings not allowed by ACL"},
      {"sprache_setzen", nlohmann::json::object(), "main",
       "invalid args `sprache` for command `sprache_setzen`: command sprache_setzen missing required key sprache"},
      {"sprache_setzen", {{"sprache", 5}}, "main",
       "invalid args `sprache` for command `sprache_setzen`: invalid type: integer `5`, expected a string"},
      {"sprache_setzen", {{"sprache", nullptr}}, "main",
       "invalid args `sprache` for command `sprache_setzen`: command sprache_setzen missing required key sprache"},
  };
  for (const auto& f : faelle) {
    auto antwort = a.rufen(f.befehl, f.args, f.fenster);
    EXPECT_FALSE(antwort.ok);
    EXPECT_EQ(HeadlessAnwendung::wert(antwort), f.text);
  }
  // The refused sprache_setzen calls must have left the language alone.
  EXPECT_FALSE(ist_englisch());
}

TEST_F(Verteiler, BytesPayloadForANamedArgument) {
  // A bytes payload has no keys at all, so a named argument is reported with a text of its own
  // instead of as missing.
  auto antwort = a.app.aufrufen("main", "sprache_setzen", framework::Bytes{1, 2, 3}).get();
  EXPECT_EQ(HeadlessAnwendung::wert(antwort),
            "invalid args `sprache` for command `sprache_setzen`: command sprache_setzen expected a value for key "
            "sprache but the IPC call used a bytes payload");
}

TEST_F(Verteiler, ForeignPageIsRefusedInAPermittedWindow) {
  // The same command is accepted from "main" in other tests; only the last argument, false, makes
  // this call one from a foreign page.
  auto antwort = a.app.aufrufen("main", "get_settings", nlohmann::json::object(), false).get();
  EXPECT_EQ(HeadlessAnwendung::wert(antwort), "Command get_settings not allowed by ACL");
}

TEST_F(Verteiler, LanguageSwitchesAtOnce) {
  struct Fall {
    const char* sprache;
    const char* text;
  };
  // "EN" is accepted but gives German, since only the exact "en" selects English. It follows an
  // "en" on purpose: had it been ignored, the text would have stayed English.
  const Fall faelle[] = {{"en", "This is what event reminders look like."},
                         {"EN", "So sehen Termin-Erinnerungen aus."},
                         {"en", "This is what event reminders look like."},
                         {"de", "So sehen Termin-Erinnerungen aus."}};
  for (const auto& f : faelle) {
    ASSERT_TRUE(a.rufen("sprache_setzen", {{"sprache", f.sprache}}).ok);
    ASSERT_TRUE(a.rufen("kalender_benachrichtigung_test").ok);
    EXPECT_EQ(a.app.benachrichtigungen().back().second, f.text) << f.sprache;
  }
}

TEST_F(Verteiler, ClosingAllContainersWithNoneOpenSucceeds) {
  EXPECT_TRUE(a.rufen("container_close_all").ok);
}

TEST_F(Verteiler, UnbuiltCommandsSayItInBothLanguages) {
  // Any command of the table whose module is not part of this build yet.
  std::string befehl;
  // Searched in the table instead of naming a command, so the test keeps working as handlers are
  // added and skips itself once none is missing.
  for (const auto& info : befehlstabelle())
    if (!info.handler && info.ort == Ort::Task && info.koerper == Koerper::Json) {
      befehl = std::string(info.name);
      break;
    }
  if (befehl.empty()) GTEST_SKIP() << "every command is built";
  // Still in German, the language the fixture leaves behind for each test; the switch to English
  // follows.
  EXPECT_EQ(HeadlessAnwendung::wert(a.rufen(befehl))["message"],
            "Diese Funktion ist in dieser Version noch nicht verfügbar (" + befehl + ").");
  ASSERT_TRUE(a.rufen("sprache_setzen", {{"sprache", "en"}}).ok);
  auto fehler = HeadlessAnwendung::wert(a.rufen(befehl));
  EXPECT_EQ(fehler["code"], "other");
  EXPECT_EQ(fehler["message"], "This feature is not available in this version yet (" + befehl + ").");
}

TEST_F(Verteiler, CommandsAnsweredByTheDispatcher) {
  EXPECT_EQ(HeadlessAnwendung::wert(a.rufen("kalender_benachrichtigung_erlauben")), true);
  EXPECT_EQ(HeadlessAnwendung::wert(a.rufen("software_aktualisieren_abbrechen")), nullptr);
  {
    // Both variables point to the temporary folder, so that a player installed on the machine
    // cannot be found and the answer is the same everywhere.
    testing::Umgebung pfad("PATH", ordner.pfad().string());
    testing::Umgebung home("HOME", ordner.pfad().string());
    auto status = a.rufen("media_extern_status");
    // Compared as text, so the order of the keys counts too.
    EXPECT_EQ(std::get<framework::AntwortJson>(status.wert).dump(), R"({"vorhanden":false,"name":"","pfad":""})");
  }
  EXPECT_TRUE(a.rufen("kalender_benachrichtigung_test").ok);
  EXPECT_TRUE(a.rufen("sprache_setzen", {{"sprache", "en"}}).ok);
  EXPECT_TRUE(a.rufen("kalender_benachrichtigung_test").ok);
  auto n = a.app.benachrichtigungen();
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0], (std::pair<std::string, std::string>{"📅 Korvane", "So sehen Termin-Erinnerungen aus."}));
  EXPECT_EQ(n[1].second, "This is what event reminders look like.");
  // Cancelling the software update with nothing running must not announce a change of the queue.
  for (const auto& e : a.app.ereignisse()) EXPECT_NE(e.name, "software-warteschlange");
}

TEST_F(Verteiler, ASlowTaskDoesNotHoldUpTheMainThreadOrOtherTasks) {
  // Keeps the slow task blocked until the gate opens, so both answers below are known to arrive
  // while it is still running, without relying on timing.
  testing::Tor weiter(1);
  auto langsam = runtime::Laufzeit::global().spawn([&](std::stop_token) { weiter.warten(); });
  // A task command and a main-thread command both answer while the slow task still runs.
  auto task = a.app.aufrufen("main", "current_user");
  auto haupt = a.app.aufrufen("main", "get_settings");
  // EXPECT and not ASSERT: leaving the test here would skip opening the gate that the slow task
  // still waits on by reference.
  EXPECT_EQ(haupt.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(task.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  weiter.oeffnen();
  // The task uses the local gate, so it must be finished before the gate goes out of scope.
  langsam.warten();
}

// Runs a command entry through the dispatcher as the bridge does: on the main thread.
std::future<framework::Antwort> starten(HeadlessAnwendung& a, const BefehlInfo& info) {
  // Shared with the answer callback, because a task command answers only after this function has
  // returned.
  auto versprechen = std::make_shared<std::promise<framework::Antwort>>();
  auto zukunft = versprechen->get_future();
  framework::Aufruf aufruf;
  aufruf.befehl = std::string(info.name);
  aufruf.fenster = "main";
  aufruf.antwort = [versprechen](framework::Antwort antwort) { versprechen->set_value(std::move(antwort)); };
  // Waits until befehl_starten has returned, so capturing the local call by reference is fine: a
  // main-thread command has answered by then, and a task command has moved the call into its task.
  a.app.auf_hauptthread_warten([&] { befehl_starten(info, a.app, a.state, aufruf); });
  return zukunft;
}

// Two task commands that each wait for the other: only when they run at the
// same time do both arrive (the wait gives up after a minute, so a dispatcher
// that runs them one after the other fails the test instead of hanging it).
struct Treffen {
  std::mutex m;
  std::condition_variable cv;
  int angekommen = 0;
};
// Global because the handlers are free functions that receive nothing but the context and have no
// other way to share the meeting point.
Treffen treffen;

BefehlErgebnis aufeinander_warten(Befehlskontext&) {
  std::unique_lock lock(treffen.m);
  ++treffen.angekommen;
  treffen.cv.notify_all();
  // Waiting releases the mutex, which lets the second handler in. The first arrives with the count
  // at 1 and sleeps; the second raises it to 2, wakes the first and passes at once. Run one after
  // the other, the first would time out and answer false.
  return ok(treffen.cv.wait_for(lock, std::chrono::minutes(1), [] { return treffen.angekommen >= 2; }));
}

TEST_F(Verteiler, TwoTaskCallsRunAtTheSameTime) {
  // Static, because the tasks keep a reference to their entry, which has to outlive them.
  static constexpr BefehlInfo erster{"warten_eins", 1, Ort::Task, Koerper::Json, "", aufeinander_warten};
  static constexpr BefehlInfo zweiter{"warten_zwei", 1, Ort::Task, Koerper::Json, "", aufeinander_warten};
  {  // a run before this one (a repeated test) left its two arrivals
    std::lock_guard lock(treffen.m);
    treffen.angekommen = 0;
  }
  auto eins = starten(a, erster);
  auto zwei = starten(a, zweiter);
  EXPECT_EQ(HeadlessAnwendung::wert(eins.get()), true);
  EXPECT_EQ(HeadlessAnwendung::wert(zwei.get()), true);
}

BefehlErgebnis wirft_ausnahme(Befehlskontext&) { throw std::runtime_error("kaputt"); }
// Here the JSON library throws, since a string cannot be read as a bool; it stands for a handler
// that trips over unexpected data.
BefehlErgebnis liest_falschen_typ(Befehlskontext&) { return ok(nlohmann::json("ja").get<bool>()); }
// An int does not derive from std::exception, so the barrier passes this case only if it catches
// everything.
BefehlErgebnis wirft_zahl(Befehlskontext&) { throw 7; }

TEST_F(Verteiler, AThrowingHandlerAnswersTheGenericErrorAndLogsIt) {
  static constexpr BefehlInfo faelle[] = {
      {"wirft_haupt", 1, Ort::Haupt, Koerper::Json, "", wirft_ausnahme},
      {"wirft_task", 1, Ort::Task, Koerper::Json, "", liest_falschen_typ},
      {"wirft_zahl", 1, Ort::Task, Koerper::Json, "", wirft_zahl},
  };
  for (const auto& info : faelle) {
    ::testing::internal::CaptureStderr();
    auto antwort = starten(a, info).get();
    // The answer can arrive before the task has fully ended, so the capture of stderr is closed
    // only when the runtime is idle.
    runtime::Laufzeit::global().warten_bis_leer(std::chrono::seconds(30));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(antwort.ok) << info.name;
    EXPECT_EQ(HeadlessAnwendung::wert(antwort),
              nlohmann::json({{"code", "other"},
                              {"message", "Der Befehl " + std::string(info.name) + " ist unerwartet fehlgeschlagen."}}));
    EXPECT_NE(log.find(std::string(info.name) + " failed unexpectedly"), std::string::npos) << log;
  }
  ASSERT_TRUE(a.rufen("sprache_setzen", {{"sprache", "en"}}).ok);
  // The first case once more: the message to the page follows the language set at the moment of
  // the failure.
  EXPECT_EQ(HeadlessAnwendung::wert(starten(a, faelle[0]).get())["message"],
            "The command wirft_haupt failed unexpectedly.");
  EXPECT_TRUE(a.rufen("get_settings").ok);
}

TEST_F(Verteiler, MalformedArgumentsAreRefusedAndTheProcessGoesOn) {
  struct Fall {
    const char* befehl;
    nlohmann::json args;
    const char* key;
  };
  // Each case breaks one argument, by type, by an extreme number or by leaving it out, and names
  // the key that has to be blamed. Mind the braces: {"en"} and {1, 2} become JSON arrays, while
  // {{"a", 1}} becomes an object.
  const Fall faelle[] = {
      {"sprache_setzen", {{"sprache", {"en"}}}, "sprache"},
      {"save_settings", {{"settings", "alles"}}, "settings"},
      {"link_oeffnen", {{"url", 18446744073709551615u}}, "url"},
      {"benachrichtigung_zeigen", {{"titel", {{"a", 1}}}, {"text", "b"}}, "titel"},
      {"media_archiv", {{"erlaubt", "ja"}}, "erlaubt"},
      {"pause_download", {{"id", {1}}}, "id"},
      {"software_abbrechen", {{"id", 1.7976931348623157e308}}, "id"},
      {"text_speichern", {{"pfad", INT64_MIN}, {"inhalt", "x"}}, "pfad"},
      {"text_speichern", {{"pfad", "/tmp/x"}}, "inhalt"},
      {"login", {{"password", "p"}, {"remember", false}}, "username"},
      {"konto", {{"method", 1e300}, {"path", "/"}, {"body", nullptr}}, "method"},
      {"enqueue", {{"items", "alle"}, {"target", "/tmp"}}, "items"},
      {"mod_move", {{"items", {1, 2}}, {"target", "x"}}, "items"},
      {"dokument_laden", {{"bereich", -1}, {"path", "x"}}, "bereich"},
  };
  for (const auto& f : faelle) {
    auto antwort = a.rufen(f.befehl, f.args);
    EXPECT_FALSE(antwort.ok) << f.befehl;
    const auto w = HeadlessAnwendung::wert(antwort);
    // Only the part up to the colon is compared, because the rest differs with the kind of
    // mistake.
    EXPECT_TRUE(w.is_string() && w.get<std::string>().starts_with("invalid args `" + std::string(f.key) +
                                                                    "` for command `" + f.befehl + "`: "))
        << f.befehl << ": " << w.dump();
  }
  // An ordinary command must still be answered after all the refusals.
  EXPECT_TRUE(a.rufen("get_settings").ok);
}

}  // namespace
}  // namespace kv::app
