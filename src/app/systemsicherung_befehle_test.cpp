#include "app/systemsicherung_befehle.hpp"

#include <gtest/gtest.h>

#include "systemsicherung/pruefen_task.hpp"
#include "testing/hilfen.hpp"

namespace kv::app {
namespace {

// The setup hook starts the scheduled check as a life-long task, and the
// application's end stops it while it waits for its first look.
TEST(SystemsicherungSetup, TheHookStartsTheScheduledCheckAndTheTeardownEndsIt) {
  testing::TempOrdner ordner;
  auto anwendung = std::make_unique<testing::HeadlessAnwendung>(ordner.pfad());
  runtime::Aufgabe pruefung = systemsicherung::pruefen_task();
  ASSERT_TRUE(pruefung.gueltig());
  EXPECT_FALSE(pruefung.fertig());
  anwendung.reset();
  EXPECT_TRUE(pruefung.fertig());
  EXPECT_FALSE(systemsicherung::pruefen_task().gueltig());
}

}  // namespace
}  // namespace kv::app
