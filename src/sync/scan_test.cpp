/*
 * Runs the scan on real files in a temporary folder and compares the sets of paths it returns. The
 * fixture writes files with a chosen age, since age alone decides between dateien and frisch.
 * Failures that are hard to cause on disk come from a ScanZugang with one or two functions
 * replaced, which set errno as the system calls do. The mount test needs a namespace of its own
 * and therefore scans in a child process.
 */
#include "sync/scan.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "testing/hilfen.hpp"

namespace kv::sync {
namespace {

namespace fs = std::filesystem;

// wurzel lies one level below the temporary folder, which leaves room beside it for files the scan
// must not reach. It is declared after o because its initial value uses o.
struct ScanFixture : ::testing::Test {
  kv::testing::TempOrdner o;
  fs::path wurzel = o.pfad() / "w";
  void SetUp() override { fs::create_directories(wurzel); }
  // The default age of 60 s is well past the five-second window, so a file counts as settled
  // unless a test says otherwise. A negative age puts the time in the future.
  void datei(const std::string& rel, const std::string& inhalt = "x", int alter_s = 60) {
    fs::path p = wurzel / rel;
    fs::create_directories(p.parent_path());
    // The unnamed stream is closed at the end of this statement; a write after the next line would
    // set the time back to now.
    std::ofstream(p, std::ios::binary) << inhalt;
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(alter_s));
  }
  // Covers dateien only; fresh, ambiguous and failed paths have to be checked separately.
  std::set<std::string> namen(const ScanErgebnis& e) {
    std::set<std::string> s;
    for (const auto& [k, v] : e.dateien) s.insert(k);
    return s;
  }
};

TEST_F(ScanFixture, SkipRulesExclusionsAndFreshFiles) {
  // Entwurf.tmp/in.txt covers a folder: names are judged before the type is known, so nothing
  // below such a folder is read. The entry Fotos is passed over because a folder of that name
  // already exists by then.
  for (const char* n : {"a.txt", "Thumbs.db", "DESKTOP.INI", "~$x.docx", ".~lock.a#", "b.TMP", "c.part", "d~",
                        "Entwurf.tmp/in.txt", ".gitignore", ".ds_store", "_Papierkorb/x", "_papierkorb/y",
                        "sub/_Papierkorb/z", "Fotos/f.jpg", "Fotos2/g.jpg", "Fotos", "f:o?.txt"})
    if (std::string(n) != "Fotos") datei(n);
  datei("neu.txt", "n", 2);
  auto e = sync_scan_job(wurzel, {"Fotos"}, true, jetzt_ms());
  // _papierkorb/y stays because the bin's name is compared with its case, sub/_Papierkorb/z
  // because the rule holds only at the top, and Fotos2/g.jpg because an exclusion ends at a slash.
  EXPECT_EQ(namen(e), (std::set<std::string>{"a.txt", "_papierkorb/y", "sub/_Papierkorb/z", "Fotos2/g.jpg", "f_o_.txt"}));
  EXPECT_EQ(e.frisch, (std::set<std::string>{"neu.txt"}));
  EXPECT_EQ(e.dateien.at("a.txt").size, 1u);
  EXPECT_EQ(e.dateien.at("a.txt").roh, "");
  EXPECT_EQ(e.dateien.at("f_o_.txt").roh, "f:o?.txt") << "the name on disk, kept where it differs";
  EXPECT_TRUE(e.fehler.empty());
  // Without skip_hidden .gitignore appears, but .ds_store is also on the fixed list of names and
  // stays out.
  auto mit_versteckten = sync_scan_job(wurzel, {}, false, jetzt_ms());
  EXPECT_TRUE(mit_versteckten.dateien.contains(".gitignore"));
  EXPECT_FALSE(mit_versteckten.dateien.contains(".ds_store"));
  EXPECT_TRUE(mit_versteckten.dateien.contains("Fotos/f.jpg"));
}

TEST_F(ScanFixture, LinksAreNeitherListedNorFollowed) {
  datei("echt/a.txt");
  fs::create_directories(o.pfad() / "draussen");
  std::ofstream(o.pfad() / "draussen" / "geheim.txt") << "g";
  fs::create_directory_symlink(o.pfad() / "draussen", wurzel / "link");
  // The target is an old regular file inside the folder, so following this link would list
  // dateilink.txt as a second file.
  fs::create_symlink(wurzel / "echt" / "a.txt", wurzel / "dateilink.txt");
  EXPECT_EQ(namen(sync_scan_job(wurzel, {}, true, jetzt_ms())), (std::set<std::string>{"echt/a.txt"}));
}

TEST_F(ScanFixture, AnUnreadableFolderIsAFailedSubtreeAndItsSiblingsAreScanned) {
  datei("gut/a.txt");
  datei("schlecht/b.txt");
  ScanZugang z;
  z.ordner_oeffnen = [](const fs::path& p) -> DIR* {
    if (p.filename() == "schlecht") {
      // scannen reads errno right after the null return, so the replacement has to set it.
      errno = EACCES;
      return nullptr;
    }
    return ::opendir(p.c_str());
  };
  auto e = sync_scan_job(wurzel, {}, true, jetzt_ms(), z);
  EXPECT_EQ(namen(e), (std::set<std::string>{"gut/a.txt"}));
  ASSERT_EQ(e.fehler.size(), 1u);
  EXPECT_EQ(e.fehler.begin()->first, "schlecht");
  // A missing top folder already fails at stat, before anything is opened, and is filed under the
  // empty path.
  EXPECT_EQ(sync_scan_job(wurzel / "fehlt", {}, true, jetzt_ms()).fehler.count(""), 1u);
}

// A tmpfs mounted inside the folder, in a private mount namespace of a
// child process (a user namespace where that is allowed, else as root), is
// another file system: the scan does not enter it.
TEST_F(ScanFixture, AMountPointInsideTheFolderIsNotEntered) {
  datei("hier.txt");
  fs::create_directories(wurzel / "einhaengung");
  int rohr[2];
  ASSERT_EQ(::pipe(rohr), 0);
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  // Namespace and mount belong to the child alone and vanish with it. It leaves through _exit, so
  // no destructors and no further tests run in the copy of this process.
  const pid_t kind = ::fork();
  ASSERT_GE(kind, 0);
  if (kind == 0) {
    ::close(rohr[0]);
    auto schreiben = [](const char* pfad, const std::string& text) {
      const int fd = ::open(pfad, O_WRONLY | O_CLOEXEC);
      const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      return ok;
    };
    // What the parent gets: a text starting with "!" when the setup failed, else the scanned
    // paths, each followed by a line break.
    std::string antwort;
    // In a new user namespace the process may mount once it is mapped to id 0. Linux lets an
    // unprivileged process write gid_map only after setgroups is denied, hence the order of the
    // writes.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
      (void)schreiben("/proc/self/setgroups", "deny");
      if (!schreiben("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !schreiben("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        antwort = "!uid_map";
    } else if (::unshare(CLONE_NEWNS) != 0) {
      antwort = std::string("!unshare: ") + std::strerror(errno);
    }
    // Makes mount changes private first, as a shared tree would pass the new mount on to the
    // parent's namespace.
    if (antwort.empty() && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      antwort = std::string("!private: ") + std::strerror(errno);
    if (antwort.empty() && ::mount("kvtest", (wurzel / "einhaengung").c_str(), "tmpfs", 0, nullptr) != 0)
      antwort = std::string("!mount: ") + std::strerror(errno);
    if (antwort.empty()) {
      std::ofstream(wurzel / "einhaengung" / "drin.txt") << "d";
      // Made a minute old, so that a scan entering the mount would list it in dateien, the only
      // part sent back.
      fs::last_write_time(wurzel / "einhaengung" / "drin.txt", fs::file_time_type::clock::now() - std::chrono::minutes(1));
      // Shows that the file is really there; otherwise its absence from the scan would prove
      // nothing.
      const bool sichtbar = fs::exists(wurzel / "einhaengung" / "drin.txt");
      antwort = sichtbar ? "" : "!tmpfs empty";
      for (const auto& [k, v] : sync_scan_job(wurzel, {}, true, jetzt_ms()).dateien) antwort += k + "\n";
    }
    (void)!::write(rohr[1], antwort.data(), antwort.size());
    ::_exit(0);
  }
  ::close(rohr[1]);
  std::string antwort;
  char puffer[256];
  // read returns 0 only when no write end is open any more, so the parent has closed its own copy
  // before this loop.
  for (ssize_t n; (n = ::read(rohr[0], puffer, sizeof puffer)) > 0;) antwort.append(puffer, static_cast<std::size_t>(n));
  ::close(rohr[0]);
  int status = 0;
  ::waitpid(kind, &status, 0);
  ASSERT_FALSE(antwort.starts_with("!")) << "no private mount possible here: " << antwort;
  EXPECT_EQ(antwort, "hier.txt\n");
  // Outside the child's namespace the folder is empty again: the mount was its own.
  EXPECT_TRUE(fs::is_empty(wurzel / "einhaengung"));
}

TEST_F(ScanFixture, NamesThatCleanToOnePathAreKeptOutAndReported) {
  datei("a:b.txt", "1");
  datei("a?b.txt", "2");
  datei("a_b.txt", "3");
  // The final dot is cleaned away, but no other name leads to x.txt, so the file is listed
  // normally.
  datei("x.txt.", "4");
  datei("y.txt");
  datei("d:1/z.txt");  // two folders that clean to one name
  datei("d?1/z.txt");
  auto e = sync_scan_job(wurzel, {}, true, jetzt_ms());
  EXPECT_EQ(namen(e), (std::set<std::string>{"x.txt", "y.txt"}));
  // a_b.txt is reported once for three names. For the folders the clash shows only at the file:
  // both are entered, and their z.txt meet at d_1/z.txt.
  EXPECT_EQ(e.doppelt, (std::set<std::string>{"a_b.txt", "d_1/z.txt"}));
}


// The server takes names that differ only in ASCII case for one: such local
// paths are all kept out and reported, fresh ones too; other letters are
// not folded.
TEST_F(ScanFixture, PathsEqualUpToAsciiCaseAreKeptOutAndReported) {
  // ordner/y.txt has no partner: whole paths are compared, so two spellings of a folder alone keep
  // nothing out.
  for (const char* n : {"A.txt", "a.txt", "Ordner/x.txt", "ordner/X.TXT", "ordner/y.txt", "Ä.txt", "ä.txt", "F.txt"})
    datei(n);
  // One second old and thus in frisch, while F.txt is in dateien: the comparison has to span both.
  datei("f.txt", "x", 1);
  auto e = sync_scan_job(wurzel, {}, true, jetzt_ms());
  EXPECT_EQ(namen(e), (std::set<std::string>{"ordner/y.txt", "Ä.txt", "ä.txt"}));
  EXPECT_TRUE(e.frisch.empty());
  EXPECT_EQ(e.doppelt, (std::set<std::string>{"A.txt", "F.txt", "Ordner/x.txt", "a.txt", "f.txt", "ordner/X.TXT"}));
}

// Fresh: written within the last five seconds, or up to two seconds ahead of
// the clock; a time further ahead is taken like an old one.
TEST_F(ScanFixture, FreshMeansTheLastFiveSecondsOrALittleAheadNotAnyFutureTime) {
  // A fixed time makes the limits exact: at -5000 the sum mtime + 5000 equals jetzt and is no
  // longer greater, at -4999 it is greater by one.
  const std::uint64_t jetzt = 1'700'000'000'000;
  const std::pair<std::int64_t, bool> faelle[] = {{-60000, false}, {-5000, false}, {-4999, true}, {0, true},
                                                  {2000, true},    {2001, false},  {3'600'000, false}};
  for (auto [abstand, frisch] : faelle)
    EXPECT_EQ(ist_frisch(static_cast<std::uint64_t>(static_cast<std::int64_t>(jetzt) + abstand), jetzt), frisch) << abstand;
  // An age of -3600 s is one hour ahead, far beyond the two-second margin.
  datei("zukunft.txt", "z", -3600);
  auto e = sync_scan_job(wurzel, {}, true, jetzt_ms());
  EXPECT_EQ(namen(e), (std::set<std::string>{"zukunft.txt"}));
}

// An entry whose metadata cannot be read and a listing that breaks off are
// failures of their own paths, not missing files; the rest is scanned.
TEST_F(ScanFixture, AnEntryOrAListingFailingInsideAFolderIsAFailureOfItsPath) {
  datei("a/gut.txt");
  datei("a/kaputt.txt");
  datei("b/x.txt");
  datei("c/z.txt");
  ScanZugang z;
  z.metadaten = [](int fd, const char* name, struct stat* st) {
    if (std::string(name) == "kaputt.txt") {
      errno = EIO;
      return -1;
    }
    return ::fstatat(fd, name, st, AT_SYMLINK_NOFOLLOW);
  };
  // Null with errno set is a broken listing, null with errno 0 the normal end. x.txt is the only
  // file in b, so the result does not depend on the order of the entries.
  z.eintrag_lesen = [](DIR* d) -> dirent* {
    dirent* ent = ::readdir(d);
    if (ent && std::string(ent->d_name) == "x.txt") {
      errno = EIO;
      return nullptr;
    }
    return ent;
  };
  auto e = sync_scan_job(wurzel, {}, true, jetzt_ms(), z);
  EXPECT_EQ(namen(e), (std::set<std::string>{"a/gut.txt", "c/z.txt"}));
  std::set<std::string> fehler;
  for (const auto& [pfad, text] : e.fehler) {
    fehler.insert(pfad);
    EXPECT_EQ(text, std::strerror(EIO)) << pfad;
  }
  // The failed entry is filed under its own path, the broken listing under its folder's.
  EXPECT_EQ(fehler, (std::set<std::string>{"a/kaputt.txt", "b"}));
}
}  // namespace
}  // namespace kv::sync
