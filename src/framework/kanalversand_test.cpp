#include "framework/kanalversand.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <deque>

namespace {

using kv::framework::Kanalversand;
using namespace std::chrono_literals;

// The main loop and the page, played by the test thread: scheduled work runs
// when the test says so, and the page takes a batch only when told.
struct Seite {
  std::mutex mutex;
  std::deque<std::function<void()>> arbeit;
  std::vector<std::string> stapel;
  std::vector<std::function<void()>> offen;  // batches not yet taken

  std::shared_ptr<Kanalversand> versand(Kanalversand::Grenzen g = {}) {
    return std::make_shared<Kanalversand>(
        [this](std::function<void()> fn) {
          std::lock_guard lock(mutex);
          arbeit.push_back(std::move(fn));
        },
        [this](std::string s, std::function<void()> angenommen) {
          stapel.push_back(std::move(s));
          offen.push_back(std::move(angenommen));
        },
        "[", "null]", g);
  }
  void laufen() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex);
        if (arbeit.empty()) return;
        fn = std::move(arbeit.front());
        arbeit.pop_front();
      }
      fn();
    }
  }
  void annehmen() {
    for (auto& a : std::exchange(offen, {})) a();
  }
  // Every message of every batch in order: [channel, text] pairs.
  std::vector<std::pair<std::uint64_t, std::string>> nachrichten() const {
    std::vector<std::pair<std::uint64_t, std::string>> alle;
    for (const auto& s : stapel) {
      auto j = nlohmann::json::parse(s);
      for (std::size_t i = 0; i + 1 < j.size(); i += 2) alle.emplace_back(j[i].get<std::uint64_t>(), j[i + 1].get<std::string>());
    }
    return alle;
  }
};

// Waits (a bounded while) until `bedingung` holds, running the main loop.
template <class F>
bool bis(Seite& seite, F bedingung) {
  for (int i = 0; i < 20000; ++i) {
    seite.laufen();
    if (bedingung()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST(Kanalversand, SendsOfAllChannelsGoInOrderAsOneBatchWithTheirTextsEscaped) {
  Seite seite;
  auto v = seite.versand();
  auto eins = v->kanal(1), zwei = v->kanal(9007199254740993u);
  EXPECT_TRUE(eins->senden(R"({"art":"verbunden"})"));
  EXPECT_TRUE(zwei->senden(R"("a\"b\\c")"));
  EXPECT_TRUE(eins->senden("[1,2]"));
  EXPECT_TRUE(seite.stapel.empty());  // nothing before the main loop runs
  seite.laufen();
  ASSERT_EQ(seite.stapel.size(), 1u);
  EXPECT_EQ(seite.stapel[0], R"([1,"{\"art\":\"verbunden\"}",9007199254740993,"\"a\\\"b\\\\c\"",1,"[1,2]",null])");
  // The page took it; the next send starts a new batch.
  seite.annehmen();
  EXPECT_EQ(v->stand().unterwegs, 0u);
  EXPECT_TRUE(zwei->senden("3"));
  seite.laufen();
  ASSERT_EQ(seite.stapel.size(), 2u);
  EXPECT_EQ(seite.stapel[1], R"([9007199254740993,"3",null])");
}

TEST(Kanalversand, AFloodingSenderWaitsWhileTheBoundIsOnItsWayAndDeliversEverythingInOrder) {
  Seite seite;
  auto v = seite.versand({.unterwegs = 200, .warten = 60s});
  auto k = v->kanal(7);
  constexpr int N = 400;
  std::atomic<int> gesendet = 0;
  std::thread sender([&] {
    for (int i = 0; i < N; ++i)
      if (k->senden("{\"i\":" + std::to_string(i) + "}")) ++gesendet;
  });
  int gewartet = 0;
  while (gesendet < N) {
    // Nothing is taken: the sender comes to a stop at the bound.
    if (!bis(seite, [&] { return v->stand().wartend == 1 || gesendet == N; })) break;
    if (gesendet == N) break;
    ++gewartet;
    const auto s = v->stand();
    EXPECT_LE(s.gepuffert + s.unterwegs, 200u);
    EXPECT_LT(gesendet, N);
    const int vorher = gesendet;
    seite.annehmen();
    // The sender takes the freed room before the next look at the bound, so
    // that look never sees the wait it has just left.
    bis(seite, [&] { return gesendet > vorher; });
  }
  sender.join();
  seite.laufen();  // the last batch
  EXPECT_EQ(gesendet, N);
  EXPECT_GT(gewartet, 5);
  auto alle = seite.nachrichten();
  ASSERT_EQ(alle.size(), static_cast<std::size_t>(N));
  for (int i = 0; i < N; ++i) EXPECT_EQ(alle[i], std::make_pair(std::uint64_t{7}, "{\"i\":" + std::to_string(i) + "}"));
  EXPECT_LT(seite.stapel.size(), static_cast<std::size_t>(N));  // several messages per batch
}

TEST(Kanalversand, ClosingWakesAWaitingSenderAndFailsEveryLaterSend) {
  Seite seite;
  auto v = seite.versand({.unterwegs = 50, .warten = 600s});
  auto k = v->kanal(1);
  std::atomic<int> fehlgeschlagen = -1;
  std::thread sender([&] {
    for (int i = 0; i < 100; ++i)
      if (!k->senden("\"nachricht\"")) {
        fehlgeschlagen = i;
        return;
      }
  });
  ASSERT_TRUE(bis(seite, [&] { return v->stand().wartend == 1; }));
  EXPECT_TRUE(k->offen());
  v->schliessen();
  EXPECT_FALSE(v->kanal(3)->offen());  // known gone without a send
  sender.join();
  EXPECT_GT(fehlgeschlagen, 0);
  EXPECT_FALSE(k->senden("1"));
  EXPECT_FALSE(v->kanal(2)->senden("1"));  // from the main thread too
  seite.annehmen();
  seite.laufen();
  EXPECT_FALSE(v->kanal(2)->senden("1"));
}

TEST(Kanalversand, ASenderThatGetsNoRoomInTimeFailsAndItsChannelStaysFailed) {
  Seite seite;
  auto v = seite.versand({.unterwegs = 30, .warten = 20ms});
  auto k = v->kanal(1);
  std::vector<bool> ergebnisse;
  std::thread([&] {
    for (int i = 0; i < 4; ++i) ergebnisse.push_back(k->senden("\"0123456789\""));
  }).join();
  // The first fits; the page takes nothing, so the second waits in vain.
  ASSERT_EQ(ergebnisse.size(), 4u);
  EXPECT_EQ(ergebnisse, (std::vector<bool>{true, false, false, false}));
  seite.laufen();
  seite.annehmen();
  // Room again: that channel stays failed (its page saw messages up to a point), another goes on.
  EXPECT_FALSE(k->offen());
  EXPECT_FALSE(k->senden("1"));
  EXPECT_TRUE(v->kanal(2)->senden("2"));
}

TEST(Kanalversand, TheMainThreadNeverWaitsForRoom) {
  Seite seite;
  auto v = seite.versand({.unterwegs = 10, .warten = 600s});
  auto k = v->kanal(1);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(k->senden("\"gross genug\""));
  seite.laufen();
  ASSERT_EQ(seite.stapel.size(), 1u);
  EXPECT_EQ(seite.nachrichten().size(), 5u);
}

}  // namespace
