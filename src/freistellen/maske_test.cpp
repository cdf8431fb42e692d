/*
 * Checks how model output becomes mask bytes and how the files the background removal needs are
 * counted and verified. The mask cases sit on both sides of the switch between probabilities and
 * scores, and the file cases build a folder step by step and read its status after each step.
 */
#include "freistellen/maske.hpp"

#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "freistellen/dateien.hpp"
#include "testing/hilfen.hpp"

namespace kv::freistellen {
namespace {

std::vector<unsigned> maske(std::vector<float> w) {
  auto m = maske_aus_ausgabe(w);
  return {m.begin(), m.end()};
}

TEST(FreistellMaske, ProbabilitiesOrLogisticScores) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 0.5 × 255 is 127.5, which rounds to 128; 1.005 and -0.005 are inside the tolerance and are
  // clamped to 255 and 0.
  EXPECT_EQ(maske({0.0f, 0.5f, 1.0f, 1.005f, -0.005f}), (std::vector<unsigned>{0, 128, 255, 255, 0}));
  EXPECT_EQ(maske({0.0f, 1.5f, -20.0f, 20.0f}), (std::vector<unsigned>{128, 208, 0, 255}));
  EXPECT_EQ(maske({nan, 0.5f, 1.0f}), (std::vector<unsigned>{0, 128, 255}));  // NaN alone does not switch
  EXPECT_EQ(maske({nan, 1.5f}), (std::vector<unsigned>{0, 208}));
  EXPECT_EQ(maske({-0.01f, 1.01f}), (std::vector<unsigned>{0, 255}));
  // One value below -0.01 makes the whole list scores, so 0.0 gives 128 here and not 0: the
  // logistic function maps it to 0.5.
  EXPECT_EQ(maske({-0.011f, 0.0f}), (std::vector<unsigned>{127, 128}));
  EXPECT_TRUE(maske({}).empty());
}

TEST(FreistellDateien, StatusCountsAFileOfTheWrongSizeAsMissing) {
  kv::testing::TempOrdner t;
  // The sizes add up to 3145739 bytes, just over 3 MiB, and the status reports 4, so the sum is
  // rounded up.
  const std::vector<FreistellDatei> tabelle = {{"lib.so", std::string(64, 'a'), 3 * 1048576 + 1}, {"m.onnx", std::string(64, 'b'), 10}};
  EXPECT_EQ(freistellen_stand(t.pfad(), tabelle).dump(), R"({"moeglich":true,"bereit":false,"mb":4})");
  std::ofstream(t.pfad() / "m.onnx") << "0123456789";
  EXPECT_EQ(freistellen_stand(t.pfad(), tabelle).dump(), R"({"moeglich":true,"bereit":false,"mb":4})");
  std::ofstream(t.pfad() / "lib.so") << "kurz";
  EXPECT_EQ(freistellen_stand(t.pfad(), tabelle).dump(), R"({"moeglich":true,"bereit":false,"mb":4})");
  EXPECT_EQ(freistellen_stand(t.pfad(), {}).dump(), R"({"moeglich":false,"bereit":false,"mb":0})");
  EXPECT_FALSE(freistell_datei_pruefen(t.pfad() / "m.onnx", tabelle[1]));  // right size, other digest
  EXPECT_TRUE(freistell_datei_pruefen(t.pfad() / "m.onnx",
                                      {"m.onnx", "84d89877f0d4041efb6bf91a16f0248f2fd573e6af05c19f96bedb9f882f7882", 10}));
}

}  // namespace
}  // namespace kv::freistellen
