/*
 * Runs geraete_datei_lesen against a table of file system entries and checks for each whether a
 * value comes back. Each case carries the function that makes its entry and the expected result;
 * its name labels a failed check. After the table come the text of an accepted file and a path
 * that does not exist.
 */
#include "api/geraet.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::api {
namespace {

namespace fs = std::filesystem;

TEST(GeraeteDatei, OnlyAPrivateRegularFileOfTheUserIsRead) {
  testing::TempOrdner o;
  const auto echt = o.pfad() / "geraet-anna";
  struct Fall {
    const char* name;
    std::function<void(const fs::path&)> anlegen;
    bool gelesen;
  };
  std::vector<Fall> faelle = {
      {"private file", [](const fs::path& p) { ASSERT_TRUE(datei::atomar_schreiben(p, " tok \n")); }, true},
      {"readable by the group",
       [](const fs::path& p) {
         ASSERT_TRUE(datei::atomar_schreiben(p, "tok"));
         ::chmod(p.c_str(), 0640);
       },
       false},
      {"mode 0400",
       [](const fs::path& p) {
         ASSERT_TRUE(datei::atomar_schreiben(p, "tok"));
         ::chmod(p.c_str(), 0400);
       },
       false},
      {"link to a private file", [&](const fs::path& p) { fs::create_symlink(echt, p); }, false},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, false},
      {"exactly 4 KiB", [](const fs::path& p) { ASSERT_TRUE(datei::atomar_schreiben(p, std::string(4096, 't'))); }, true},
      {"over 4 KiB", [](const fs::path& p) { ASSERT_TRUE(datei::atomar_schreiben(p, std::string(4097, 't'))); }, false},
  };
  // Only root can hand a file to another user.
  if (::geteuid() == 0)
    faelle.push_back({"owned by someone else",
                      [](const fs::path& p) {
                        ASSERT_TRUE(datei::atomar_schreiben(p, "tok"));
                        // A group of -1 leaves the group as it is, so the owner is the only thing
                        // that differs from an accepted file.
                        ASSERT_EQ(::chown(p.c_str(), 4242, static_cast<gid_t>(-1)), 0);
                      },
                      false});
  // Written before the loop so that the link case points at a file that is accepted on its own;
  // its refusal then comes from the link alone.
  ASSERT_TRUE(datei::atomar_schreiben(echt, "tok"));
  for (const auto& f : faelle) {
    const auto p = o.pfad() / "pruefling";
    // All cases share one path, so the previous entry has to go first. For the link case this
    // removes the link and not its target, which is still read after the loop.
    fs::remove_all(p);
    f.anlegen(p);
    auto r = geraete_datei_lesen(p);
    EXPECT_EQ(r.has_value(), f.gelesen) << f.name;
  }
  EXPECT_EQ(geraete_datei_lesen(echt)->text(), "tok");
  EXPECT_FALSE(geraete_datei_lesen(o.pfad() / "fehlt"));
}

}  // namespace
}  // namespace kv::api
