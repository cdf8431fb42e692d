// The page channels of the headless back end: a call's {"channel": N} is
// channel N of the calling window, each send goes out at once as it was sent.
#include <gtest/gtest.h>

#include <thread>

#include "framework/bruecke.hpp"
#include "framework/headless.hpp"
#include "testing/hilfen.hpp"

namespace {

using namespace kv::framework;

TEST(HeadlessKanal, ACallsChannelSendsEachJsonTextAtOnceAndRefusesWhatIsNoJson) {
  kv::testing::TempOrdner ordner;
  // Declared after the folder, so it is destroyed first, while the folder object still lives.
  HeadlessApp app(ordner.pfad());
  // A command that takes the channel and sends on it from a thread of its own.
  auto liste = std::make_shared<Zugriffsliste>();
  liste->hinzufuegen("probe", {"*"});
  std::vector<bool> ergebnisse;
  app.bruecke_setzen(std::make_shared<Bruecke>(app, liste, [&](Aufruf& a) {
    const auto& args = std::get<nlohmann::json>(a.nutzlast);
    // The binder may be empty, which gives a null channel and the error answer below. The number
    // is read as an unsigned 64-bit integer, so its full range fits.
    KanalRef k = a.kanal_binden ? a.kanal_binden(args["kanal"]["channel"].get<std::uint64_t>()) : nullptr;
    if (!k) {
      a.antworten(Antwort::fehler("no channel"));
      return true;
    }
    // The join lets every send finish before the command answers, so the captured references stay
    // valid and the results need no lock.
    std::thread([&, k] {
      // The second text is no JSON. The third has odd spacing and b before a, which would show if
      // it were parsed and written out again. In the last, \n is an escape of two characters, not
      // a line break.
      for (const char* text : {R"({"art":"verbunden"})", "kein json", R"({ "b" : 1, "a" : [true, null] })", R"("ä\n")"})
        ergebnisse.push_back(k->senden(text));
    }).join();
    a.antworten(Antwort::erfolg(AntwortJson(nullptr)));
    return true;
  }));
  // The number is 2^64 - 1, which a detour through a double would round. Waiting for the answer
  // also means that all four results are in.
  auto antwort = app.aufrufen("chat", "probe", nlohmann::json::parse(R"({"kanal":{"channel":18446744073709551615}})")).get();
  EXPECT_TRUE(antwort.ok) << json_text(std::move(antwort.wert));
  EXPECT_EQ(ergebnisse, (std::vector<bool>{true, false, true, true}));
  auto n = app.kanalnachrichten();
  // Four sends leave three records: the refused one returns false and is not recorded.
  ASSERT_EQ(n.size(), 3u);
  for (const auto& m : n) {
    EXPECT_EQ(m.fenster, "chat");
    EXPECT_EQ(m.nummer, 18446744073709551615u);
  }
  EXPECT_EQ(n[0].text, R"({"art":"verbunden"})");
  EXPECT_EQ(n[1].text, R"({ "b" : 1, "a" : [true, null] })");
  EXPECT_EQ(n[2].text, R"("ä\n")");
}

TEST(HeadlessKanal, TheObserverGetsEachMessageAndAChannelFailsOnceItsWindowWasDestroyed) {
  kv::testing::TempOrdner ordner;
  HeadlessApp app(ordner.pfad());
  std::vector<std::pair<std::uint64_t, std::string>> gesehen;
  // Runs on the sending thread, here the test's own, so the list needs no lock.
  app.kanal_beobachter([&](const HeadlessApp::Kanalnachricht& n) { gesehen.emplace_back(n.nummer, n.text); });
  FensterKonfig k;
  k.label = "w";
  ASSERT_TRUE(app.fenster_oeffnen(k));
  auto alt = app.kanalbinder("w")(1);
  auto anderes = app.kanalbinder("x")(2);  // a window that never existed
  EXPECT_TRUE(alt->senden("1"));
  app.fenster_zerstoeren("nicht-da");
  EXPECT_TRUE(alt->senden("2"));
  EXPECT_TRUE(alt->offen());
  app.fenster_zerstoeren("w");
  EXPECT_FALSE(alt->offen());  // known gone without a send
  EXPECT_FALSE(alt->senden("3"));
  // Channels fail because of a destruction after they were bound, not because a window is absent,
  // so this one still sends.
  EXPECT_TRUE(anderes->senden("4"));
  EXPECT_TRUE(anderes->offen());
  // A call from the window opened again has channels again; the old one stays gone.
  ASSERT_TRUE(app.fenster_oeffnen(k));
  // Same label and number as the old channel, yet only this one works: reopening does not revive
  // earlier bindings.
  auto neu = app.kanalbinder("w")(1);
  EXPECT_TRUE(neu->senden("5"));
  EXPECT_FALSE(alt->senden("6"));
  // The refused "3" and "6" never reach the observer.
  EXPECT_EQ(gesehen, (std::vector<std::pair<std::uint64_t, std::string>>{{1, "1"}, {1, "2"}, {2, "4"}, {1, "5"}}));
  EXPECT_TRUE(app.kanalnachrichten().empty());
}

TEST(HeadlessKanal, AChannelKeptBeyondTheApplicationFails) {
  // Lives outside the block so that it outlasts the application.
  KanalRef k;
  {
    kv::testing::TempOrdner ordner;
    HeadlessApp app(ordner.pfad());
    k = app.kanalbinder("main")(1);
    EXPECT_TRUE(k->senden("1"));
  }
  EXPECT_FALSE(k->offen());
  EXPECT_FALSE(k->senden("2"));
}

TEST(HeadlessKanal, TheShellLineHoldsChannelThenMessageAsTheJsonItWasSentAs) {
  struct Fall {
    std::uint64_t nummer;
    std::string text, zeile;
  };
  // Only the third case has real line breaks between tokens, so it loses all its spacing but keeps
  // z before a. The second has just an escaped one inside a string and stays as sent.
  for (const auto& f : std::vector<Fall>{
           {7, R"({"art":"daten","b64":"AA=="})", R"({"channel":7,"message":{"art":"daten","b64":"AA=="}})"},
           {18446744073709551615u, R"({ "z" : 1, "a" : "ä\n" })",
            R"({"channel":18446744073709551615,"message":{ "z" : 1, "a" : "ä\n" }})"},
           {1, "{\n \"z\": [1,\r\n 2], \"a\": null}\n", R"({"channel":1,"message":{"z":[1,2],"a":null}})"},
           {2, "\"x\"", R"({"channel":2,"message":"x"})"},
       })
    EXPECT_EQ(kanalzeile({"main", f.nummer, f.text}), f.zeile) << f.text;
}

}  // namespace
