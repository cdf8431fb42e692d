/*
 * Checks the two ends of the fallback order by changing the environment: a configured download
 * folder first, then no usable variable at all.
 */
#include "software/ordner.hpp"

#include <gtest/gtest.h>

#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::software {
namespace {

TEST(SoftwareOrdner, DownloadsThenHomeThenTheWorkingFolder) {
  kv::testing::TempOrdner o;
  std::filesystem::create_directories(o.pfad() / "konfig");
  ASSERT_TRUE(datei::atomar_schreiben(o.pfad() / "konfig" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Geladen\"\n"));
  {
    // Both overrides live only in this block; $HOME in the configured entry must resolve to the
    // temporary folder.
    kv::testing::Umgebung home("HOME", o.pfad().string());
    kv::testing::Umgebung konfig("XDG_CONFIG_HOME", (o.pfad() / "konfig").string());
    EXPECT_EQ(software_standardordner(), o.pfad() / "Geladen" / "Korvane-Software");
  }
  // Without either variable the working folder is left.
  kv::testing::Umgebung home("HOME", std::nullopt);
  kv::testing::Umgebung konfig("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(software_standardordner(), std::filesystem::path(".") / "Korvane-Software");
}

}  // namespace
}  // namespace kv::software
