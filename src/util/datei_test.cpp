/*
 * Checks the file helpers against real files, each case in a temporary folder of its own. Most
 * cases prepare a starting state, make one call and then look at content, mode and the list of
 * folder entries. That list is what shows a temporary sibling left behind, which content alone
 * would not reveal. Expected modes depend on the umask, so tests that rely on it fix it first.
 */
#include "util/datei.hpp"

#include <sys/stat.h>

#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "testing/hilfen.hpp"

namespace kv::datei {
namespace {

using testing::TempOrdner;

// Follows links, so for a link it gives the mode of the file behind it.
mode_t modus(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Every entry of the folder, to see that no temporary sibling is left.
std::set<std::string> eintraege(const fs::path& ordner) {
  std::set<std::string> namen;
  for (const auto& e : fs::directory_iterator(ordner)) namen.insert(e.path().filename().string());
  return namen;
}

// The umask belongs to the whole process, so the old one is put back at the end of the scope, even
// when an ASSERT leaves the test early.
struct Umask {
  explicit Umask(mode_t m) : alt(::umask(m)) {}
  ~Umask() { ::umask(alt); }
  mode_t alt;
};

TEST(AtomarSchreiben, NewFilesTakeTheGivenModeAndOldFilesKeepTheirs) {
  Umask u(022);
  struct Fall {
    std::optional<mode_t> vorher;  // absent: no file yet
    mode_t modus_neu;
    mode_t erwartet;
  } faelle[] = {{std::nullopt, 0600, 0600}, {std::nullopt, 0666, 0644}, {0640, 0600, 0640}, {0604, 0666, 0604}};
  for (const auto& f : faelle) {
    TempOrdner o;
    const auto ziel = o.pfad() / "a.txt";
    if (f.vorher) {
      // This first write creates the file with 0600, so the mode under test is set by chmod, which
      // ignores the umask.
      ASSERT_TRUE(atomar_schreiben(ziel, "alt"));
      ASSERT_EQ(::chmod(ziel.c_str(), *f.vorher), 0);
    }
    ASSERT_TRUE(atomar_schreiben(ziel, "neu", Ersetzen{.modus_neu = f.modus_neu}));
    EXPECT_EQ(*lesen(ziel), "neu");
    EXPECT_EQ(modus(ziel), f.erwartet) << std::oct << f.modus_neu;
    EXPECT_EQ(eintraege(o.pfad()), std::set<std::string>{"a.txt"});
  }
}

TEST(AtomarSchreiben, ALinkIsFollowedOnlyWhenAsked) {
  for (bool folgen : {false, true}) {
    TempOrdner o;
    fs::create_directories(o.pfad() / "woanders");
    const auto ziel = o.pfad() / "woanders" / "echt.txt";
    ASSERT_TRUE(atomar_schreiben(ziel, "alt"));
    ASSERT_EQ(::chmod(ziel.c_str(), 0640), 0);
    const auto link = o.pfad() / "link.txt";
    // The relative target also checks that it is resolved from the link's folder and not from the
    // working directory.
    fs::create_symlink("woanders/echt.txt", link);
    ASSERT_TRUE(atomar_schreiben(link, "neu", Ersetzen{.link_folgen = folgen}));
    EXPECT_EQ(fs::is_symlink(link), folgen);
    EXPECT_EQ(*lesen(link), "neu");
    EXPECT_EQ(*lesen(ziel), folgen ? "neu" : "alt");
    // Holds both ways: the file is either untouched or replaced by one that takes over its mode.
    EXPECT_EQ(modus(ziel), 0640u);
    EXPECT_EQ(eintraege(o.pfad() / "woanders"), std::set<std::string>{"echt.txt"});
  }
}

// A writer using the fixed name "a.json.tmp" would follow the planted link and overwrite "opfer".
// The real temporary name has a random ending, so link and victim both stay as they were.
TEST(AtomarSchreiben, APlantedTemporaryNameIsNeverWrittenThrough) {
  TempOrdner o;
  const auto opfer = o.pfad() / "opfer";
  ASSERT_TRUE(atomar_schreiben(opfer, "unberuehrt"));
  fs::create_symlink(opfer, o.pfad() / "a.json.tmp");
  ASSERT_TRUE(atomar_schreiben(o.pfad() / "a.json", "{}"));
  EXPECT_EQ(*lesen(opfer), "unberuehrt");
  EXPECT_TRUE(fs::is_symlink(o.pfad() / "a.json.tmp"));
  EXPECT_EQ(eintraege(o.pfad()), (std::set<std::string>{"a.json", "a.json.tmp", "opfer"}));
}

TEST(AtomarSchreiben, AFailedReplaceKeepsTheTargetAndLeavesNoSibling) {
  TempOrdner o;
  // A plain file cannot be renamed over a folder, so the failure comes at the last step, when the
  // sibling is already written.
  fs::create_directories(o.pfad() / "ziel" / "inhalt");  // a folder in the way
  auto r = atomar_schreiben(o.pfad() / "ziel", "x");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_TRUE(fs::is_directory(o.pfad() / "ziel" / "inhalt"));
  EXPECT_EQ(eintraege(o.pfad()), std::set<std::string>{"ziel"});
  // The missing parent folder is not created; opening it fails before any sibling exists.
  EXPECT_FALSE(atomar_schreiben(o.pfad() / "fehlt" / "a.txt", "x"));
}

// Pieces arrive in order; a piece that fails ends the write, keeps the old
// file and leaves no sibling.
TEST(AtomarSchreiben, PiecesMakeTheFileAndAFailingPieceKeepsTheOldOne) {
  TempOrdner o;
  const auto p = o.pfad() / "z.json";
  ASSERT_TRUE(atomar_schreiben(p, "alt"));
  auto stuecke = [](bool scheitern) {
    return [scheitern](const Schreiben& schreiben) -> std::expected<void, std::string> {
      for (const char* s : {"{", "\"a\"", ":1}"}) {
        if (auto r = schreiben(s); !r) return r;
        // Fails after the first piece was accepted, so a partly written sibling exists and has to
        // be removed.
        if (scheitern) return std::unexpected(std::string("kaputt"));
      }
      return {};
    };
  };
  auto r = atomar_schreiben_stueckweise(p, stuecke(true));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "kaputt");
  EXPECT_EQ(*lesen(p), "alt");
  EXPECT_EQ(eintraege(o.pfad()), std::set<std::string>{"z.json"});
  ASSERT_TRUE(atomar_schreiben_stueckweise(p, stuecke(false)));
  EXPECT_EQ(*lesen(p), "{\"a\":1}");
}

TEST(OrdnerPrivatAnlegen, CreatesMissingFoldersPrivateAndLeavesOthersAlone) {
  Umask u(022);
  TempOrdner o;
  // Set to a mode other than 0700, so that a change to the existing folder would show.
  ASSERT_EQ(::chmod(o.pfad().c_str(), 0755), 0);
  ASSERT_TRUE(ordner_privat_anlegen(o.pfad() / "a" / "b"));
  EXPECT_EQ(modus(o.pfad() / "a"), 0700u);
  EXPECT_EQ(modus(o.pfad() / "a" / "b"), 0700u);
  EXPECT_EQ(modus(o.pfad()), 0755u);
  ASSERT_TRUE(atomar_schreiben(o.pfad() / "datei", "x"));
  EXPECT_FALSE(ordner_privat_anlegen(o.pfad() / "datei"));
}

TEST(KopieBeiseiteLegen, KeepsTheFileAndACopy) {
  TempOrdner o;
  const auto p = o.pfad() / "settings.json";
  ASSERT_TRUE(atomar_schreiben(p, "{\"a\":1,\"a\":2}"));
  auto kopie = kopie_beiseite_legen(p);
  ASSERT_TRUE(kopie);
  // Only the start is compared, because the rest of the name is the current time.
  EXPECT_TRUE(kopie->filename().string().starts_with("settings.json.defekt-"));
  EXPECT_EQ(*lesen(*kopie), *lesen(p));
}

}  // namespace
}  // namespace kv::datei
