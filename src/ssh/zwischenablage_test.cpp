/*
 * Checks how clipboard results are worded and that a hanging operation is given up. Both tests
 * switch the language to English and back to German, because the expected texts depend on that
 * shared setting and other tests may rely on it.
 */
#include "ssh/zwischenablage.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "basis/sprache.hpp"

namespace kv::ssh {
namespace {

using namespace std::chrono_literals;

TEST(TerminalZwischenablage, TheTextComesAsItIsAndFailuresNameTheBaseTextAndTheCause) {
  auto lesen = [](Zwischenablagearbeit a) { return zwischenablage_mit_zeitlimit("Zwischenablage nicht lesbar", "Clipboard not readable", std::move(a)); };
  // Line ends and the trailing space must survive, and the empty text below is a success, not a
  // failure.
  EXPECT_EQ(lesen([] { return std::expected<std::string, std::string>("a\r\nb \n"); }), "a\r\nb \n");
  EXPECT_EQ(lesen([] { return std::expected<std::string, std::string>(""); }), "");
  EXPECT_EQ(lesen([] { return std::expected<std::string, std::string>(std::unexpected("no text offered")); }).error().text,
            "Zwischenablage nicht lesbar: no text offered");
  // An exception is worded just like a returned error: base text, colon, cause.
  EXPECT_EQ(lesen([]() -> std::expected<std::string, std::string> { throw std::runtime_error("display gone"); }).error().text,
            "Zwischenablage nicht lesbar: display gone");
  sprache_einstellen("en");
  EXPECT_EQ(lesen([] { return std::expected<std::string, std::string>(std::unexpected("no text offered")); }).error().text,
            "Clipboard not readable: no text offered");
  sprache_einstellen("de");
}

TEST(TerminalZwischenablage, AClipboardThatDoesNotAnswerIsGivenUpAfterTheLimit) {
  // The workers outlive the calls, so what they wait on is shared with them.
  auto los = std::make_shared<std::atomic<bool>>(false);
  // Captures the pointer by value, so each worker's copy keeps the flag alive after the test has
  // returned.
  auto haengt = [los]() -> std::expected<std::string, std::string> {
    while (!*los) std::this_thread::sleep_for(5ms);
    return "spät";
  };
  // The worker cannot finish before `los` is set at the end of the test, so the 50 ms are certain
  // to run out.
  EXPECT_EQ(zwischenablage_mit_zeitlimit("Zwischenablage nicht beschreibbar", "Clipboard not writable", haengt, 50ms)
                .error()
                .text,
            "Zwischenablage nicht beschreibbar: keine Antwort");
  sprache_einstellen("en");
  EXPECT_EQ(zwischenablage_mit_zeitlimit("Zwischenablage nicht beschreibbar", "Clipboard not writable", haengt, 50ms)
                .error()
                .text,
            "Clipboard not writable: no response");
  sprache_einstellen("de");
  *los = true;  // the given-up workers end on their own
}

}  // namespace
}  // namespace kv::ssh
