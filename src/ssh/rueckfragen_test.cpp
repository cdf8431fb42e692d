#include "ssh/rueckfragen.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace kv::ssh {
namespace {

using namespace std::chrono_literals;
constexpr auto LANG = std::chrono::milliseconds(std::chrono::minutes(2));

TEST(Rueckfragen, AnAnswerReachesItsQuestionOnce) {
  Rueckfragen r;
  std::promise<void> gesendet;
  auto frage = std::async(std::launch::async, [&] { return r.stellen("s1", [&] { gesendet.set_value(); }, LANG); });
  gesendet.get_future().wait();
  EXPECT_EQ(r.beantworten("S1", true).error().text, "Die Rückfrage ist abgelaufen.");  // ids compare with case
  ASSERT_TRUE(r.beantworten("s1", true));
  EXPECT_EQ(frage.get(), std::optional<RueckfrageAntwort>(true));
  EXPECT_EQ(r.beantworten("s1", true).error().text, "Die Rückfrage ist abgelaufen.");
}

TEST(Rueckfragen, NoAnswerInTimeOrAWithdrawnQuestionGivesNone) {
  Rueckfragen r;
  EXPECT_EQ(r.stellen("s", [] {}, 20ms), std::nullopt);
  EXPECT_FALSE(r.beantworten("s", false));

  std::promise<void> gesendet;
  auto frage = std::async(std::launch::async, [&] { return r.stellen("s", [&] { gesendet.set_value(); }, LANG); });
  gesendet.get_future().wait();
  r.zurueckziehen("s");
  EXPECT_EQ(frage.get(), std::nullopt);
}

TEST(Rueckfragen, ANewerQuestionWithdrawsTheOlderAndKeepsItsSlot) {
  Rueckfragen r;
  std::promise<void> erste_gesendet, zweite_gesendet;
  auto erste = std::async(std::launch::async, [&] { return r.stellen("s", [&] { erste_gesendet.set_value(); }, LANG); });
  erste_gesendet.get_future().wait();
  auto zweite = std::async(std::launch::async, [&] { return r.stellen("s", [&] { zweite_gesendet.set_value(); }, LANG); });
  zweite_gesendet.get_future().wait();
  EXPECT_EQ(erste.get(), std::nullopt);
  // The older question's clean-up left the newer one waiting.
  const RueckfrageAntwort antworten = std::optional<std::vector<std::string>>(std::vector<std::string>{"123456"});
  ASSERT_TRUE(r.beantworten("s", antworten));
  EXPECT_EQ(zweite.get(), std::optional<RueckfrageAntwort>(antworten));
}

}  // namespace
}  // namespace kv::ssh
