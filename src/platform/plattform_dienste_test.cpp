// Single instance, start with the session and ending children gracefully.
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "basis/sprache.hpp"
#include "platform/autostart.hpp"
#include "platform/einzelinstanz.hpp"
#include "platform/kind_beenden.hpp"
#include "platform/prozess.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

extern char** environ;

namespace kv::platform {
namespace {

// Takes connections and reads them as the main loop would, never waiting, until
// one hand-over is complete.
std::optional<Uebergabe> empfangen(Einzelinstanz& instanz) {
  // Connections stay here between rounds, because one that is still incomplete has to be read
  // again later.
  std::vector<Empfang> offen;
  // 3000 rounds of 10 ms bound the wait to about 30 seconds, so a hand-over that never comes fails
  // the test instead of hanging it.
  for (int i = 0; i < 3000; ++i) {
    while (auto e = instanz.annehmen()) offen.push_back(std::move(*e));
    for (auto& e : offen)
      if (e.lesen() == Empfang::Stand::Fertig) return e.uebergabe();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

TEST(Einzelinstanz, ASecondStartHandsOverToTheFirstWithPathsAndArgumentsAsBytes) {
  testing::TempOrdner ordner;
  auto erste = Einzelinstanz::beanspruchen(ordner.pfad(), {});
  ASSERT_TRUE(erste && *erste);

  // A peer that connects and sends nothing holds nobody up.
  int still = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed structure leaves sun_path[0] at 0, which on Linux marks an abstract socket name;
  // the name itself therefore starts at index 1 and no file is created.
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string name = instanz_name(ordner.pfad());
  std::memcpy(a.sun_path + 1, name.data(), name.size());
  ASSERT_EQ(::connect(still, reinterpret_cast<sockaddr*>(&a),
                      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
            0);
  // The silent connection is accepted first and kept open to the end of the test, so the real
  // hand-over has to get through beside it.
  std::optional<Empfang> stiller;
  for (int i = 0; i < 300 && !stiller; ++i) {
    if (auto e = (*erste)->annehmen())
      stiller.emplace(std::move(*e));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(stiller);
  EXPECT_EQ(stiller->lesen(), Empfang::Stand::Offen);

  // Bytes that are not valid UTF-8, a blank inside an argument and an empty argument at the end
  // must all arrive unchanged.
  const Uebergabe gesendet{"/tmp/ordner-\xff\xfe", {"--minimized", "x y", "bild-\xe4.png", ""}};
  std::optional<Uebergabe> angekommen;
  // The second start occupies this thread inside beanspruchen, so the first instance has to take
  // connections on another one.
  std::thread annehmer([&] { angekommen = empfangen(**erste); });
  auto zweite = Einzelinstanz::beanspruchen(ordner.pfad(), gesendet);
  // The join comes before angekommen is read; nothing else orders the two threads' access to it.
  annehmer.join();
  ::close(still);
  ASSERT_TRUE(zweite) << zweite.error();
  EXPECT_FALSE(*zweite);  // the second start gets no instance: it ends
  EXPECT_EQ(angekommen, gesendet);

  // Another data folder is another instance.
  testing::TempOrdner anderer;
  auto dritte = Einzelinstanz::beanspruchen(anderer.pfad(), {});
  ASSERT_TRUE(dritte && *dritte);
}

TEST(Einzelinstanz, AnInstanceThatEndsWithoutTakingTheHandOverLeavesTheNameToTheNextStart) {
  testing::TempOrdner ordner;
  const std::string name = instanz_name(ordner.pfad());
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path + 1, name.data(), name.size());
  // The length counts the leading zero byte and the name only. With the full size of the structure
  // the trailing zeros would become part of the abstract name, and it would be a different one.
  const auto laenge = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  // An ending instance: it still holds the name, closes the first connection
  // unanswered and then lets go of the name.
  int endend = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Bound by hand instead of through Einzelinstanz, so that the test decides when the connection
  // and the name are dropped. Binding and listening happen before the thread and the new start, so
  // the name is already taken when beanspruchen runs.
  ASSERT_EQ(::bind(endend, reinterpret_cast<sockaddr*>(&a), laenge), 0);
  ASSERT_EQ(::listen(endend, 8), 0);
  std::thread ende([endend] {
    const int c = ::accept4(endend, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) ::close(c);
    ::close(endend);
  });
  auto neue = Einzelinstanz::beanspruchen(ordner.pfad(), {"/tmp", {"--minimized"}});
  ende.join();
  ASSERT_TRUE(neue) << neue.error();
  EXPECT_TRUE(*neue) << "the new start must take the name over, not end";
}

TEST(Einzelinstanz, HandOverBytesRoundTripAndGarbageIsRefused) {
  // An empty hand-over must survive too, although empty bytes are refused below: its encoded form
  // is therefore not empty. "\x80" and "\xc3\x28" are not valid UTF-8.
  for (const Uebergabe& u : {Uebergabe{}, Uebergabe{"/", {}}, Uebergabe{"\x80", {"\xc3\x28", "a"}}})
    EXPECT_EQ(uebergabe_dekodieren(uebergabe_kodieren(u)), u);
  EXPECT_FALSE(uebergabe_dekodieren(""));
  // The length is given because the literal contains a zero byte, at which a view made from the
  // bare pointer would stop: 4 + 1 + 3 = 8 bytes.
  EXPECT_FALSE(uebergabe_dekodieren(std::string_view("/tmp\0--x", 8)));  // cut off
}

TEST(Autostart, TheEntryStartsThisProgramMinimizedAndCanBeRemoved) {
  testing::TempOrdner ordner;
  // Points the autostart folder into the temporary one, so the real entry of the user running the
  // test is not touched.
  testing::Umgebung config("XDG_CONFIG_HOME", ordner.pfad().string());
  // Two layers of escaping meet in Exec: inside the quotes a quote or dollar sign gets a
  // backslash, and the desktop file's string rules double that backslash. A percent sign is
  // doubled because a single one starts a field code.
  EXPECT_EQ(autostart_eintrag("/opt/a b/k\"v$%"),
            "[Desktop Entry]\nType=Application\nName=Korvane Download\nExec=\"/opt/a b/k\\\\\"v\\\\$%%\" --minimized\n"
            "Icon=ch.korvane.download\nX-GNOME-Autostart-enabled=true\nTerminal=false\n");
  ASSERT_TRUE(autostart_setzen(true, "/usr/bin/korvane"));
  EXPECT_TRUE(autostart_aktiv());
  EXPECT_NE(datei::lesen(ordner.pfad() / "autostart/ch.korvane.download.desktop")->find("Exec=\"/usr/bin/korvane\" --minimized"),
            std::string::npos);
  ASSERT_TRUE(autostart_setzen(false));
  EXPECT_FALSE(autostart_aktiv());
}

TEST(Autostart, TheEntryNamesTheInstalledProgramEvenAfterAnUpdateReplacedIt) {
  // Linux appends " (deleted)" to the target of /proc/self/exe once the running file has been
  // replaced. Only the ending may be cut off; the same text in the middle of a path belongs to a
  // folder's name.
  EXPECT_EQ(programm_aus_exe_link("/usr/bin/korvane"), "/usr/bin/korvane");
  EXPECT_EQ(programm_aus_exe_link("/usr/bin/korvane (deleted)"), "/usr/bin/korvane");
  EXPECT_EQ(programm_aus_exe_link("/opt/k (deleted)/korvane"), "/opt/k (deleted)/korvane");

  testing::TempOrdner ordner;
  testing::Umgebung config("XDG_CONFIG_HOME", ordner.pfad().string());
  // Without a program argument the entry must name the running executable, which here is the test
  // program itself.
  ASSERT_TRUE(autostart_setzen(true));
  auto selbst = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_NE(datei::lesen(ordner.pfad() / "autostart/ch.korvane.download.desktop")->find("Exec=\"" + selbst.string() + "\" --minimized"),
            std::string::npos);
}

// Starts a program found through PATH and leaves the reaping to the caller. The pointers in argv
// lead into args, which lives until the function returns; args must not be empty. After a failed
// start the test is marked as failed.
pid_t starten(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

TEST(KindBeenden, TerminatesFirstAndKillsOnlyAfterTheWait) {
  pid_t folgsam = starten({"sleep", "30"});
  EXPECT_EQ(kind_beenden(folgsam, std::chrono::seconds(5)), Ende::Beendet);
  // The shell ignores SIGTERM, and so do the sleeps it starts, since an ignored signal stays
  // ignored across fork and exec. Only SIGKILL ends this loop.
  pid_t stur = starten({"sh", "-c", "trap '' TERM; while :; do sleep 0.05; done"});
  // Gives the shell time to run its trap command; a SIGTERM that came earlier would end it and the
  // answer would be Beendet.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(kind_beenden(stur, std::chrono::milliseconds(300)), Ende::Getoetet);
  // The call before has already reaped the child, so its process id no longer exists and the first
  // signal fails.
  EXPECT_EQ(kind_beenden(stur, std::chrono::milliseconds(300)), Ende::NichtDa);
}

TEST(ProzessAusfuehren, ChildrenTiedToTheProgramRunAsTheOthersWithTheParentDeathSignal) {
  testing::TempOrdner ordner;
  // The child's own parent-death signal, read back through prctl(PR_GET_PDEATHSIG).
  const std::string frage =
      "import ctypes, os, sys; s = ctypes.c_int(); ctypes.CDLL(None).prctl(2, ctypes.byref(s)); "
      "print(sys.stdin.read(), os.getcwd(), s.value); print('fehler', file=sys.stderr); sys.exit(3)";
  // Both ways of starting a child must give the same outputs, folder and exit code; only the
  // parent-death signal differs.
  for (bool gebunden : {false, true}) {
    ProzessOptionen o;
    o.eingabe = "hallo";
    o.ordner = ordner.pfad();
    o.umgebung = {{"KV_PROBE", "1"}};
    o.endet_mit_programm = gebunden;
    auto r = prozess_ausfuehren("python3", {"-c", frage}, o);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->exit_code, 3);
    EXPECT_EQ(r->ausgabe, "hallo " + ordner.pfad().string() + " " + (gebunden ? std::to_string(SIGTERM) : "0") + "\n");
    EXPECT_EQ(r->fehler_ausgabe, "fehler\n");
    o.ordner.clear();
    // The tied start fails in its own search for the program, the other one in posix_spawnp; both
    // must report the same error text.
    auto fehlt = prozess_ausfuehren(ordner.pfad() / "nirgends", {}, o);
    ASSERT_FALSE(fehlt);
    EXPECT_EQ(fehlt.error(), std::strerror(ENOENT));
  }
}

// True once the process is gone or only a zombie waiting for its new parent.
bool verschwunden(pid_t pid) {
  // 200 rounds of 10 ms give the process about 2 seconds to disappear.
  for (int i = 0; i < 200; ++i) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    auto stat = datei::lesen("/proc/" + std::to_string(pid) + "/stat");
    // The line looks like "12 (sh) Z 1": the state stands two characters after the bracket. The
    // last bracket is searched because the program's name may contain brackets itself.
    const auto klammer = stat ? stat->rfind(')') : std::string::npos;
    if (klammer != std::string::npos && klammer + 2 < stat->size() && (*stat)[klammer + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ProzessAusfuehren, ATimeLimitEndsTheChildWithItsProcessGroup) {
  testing::TempOrdner ordner;
  const std::string enkel = (ordner.pfad() / "enkel").string();
  struct Fall {
    std::string name, skript;
    // Whether the script writes the process id of a grandchild that must be gone as well.
    bool enkel;
  };
  const std::vector<Fall> faelle{
      {"hangs", "sleep 600", false},
      {"ignores SIGTERM", "trap '' TERM; sleep 600", false},
      {"a grandchild holds the pipes", "sleep 600 & echo $! > '" + enkel + "'; wait", true},
      {"a grandchild that ignores SIGTERM", "trap '' TERM; sleep 600 & echo $! > '" + enkel + "'; wait", true},
      {"closed its outputs and hangs", "exec >/dev/null 2>&1; sleep 600", false},
  };
  for (bool gebunden : {false, true}) {
    // Children tied to the program start another way: the hardest case is enough there.
    for (const auto& f : gebunden ? std::vector<Fall>{faelle[3]} : faelle) {
      // The cases share this file; a process id left by an earlier one would make the check look
      // at the wrong process.
      std::filesystem::remove(enkel);
      ProzessOptionen o;
      o.frist = std::chrono::milliseconds(1000);
      o.endet_mit_programm = gebunden;
      auto r = prozess_ausfuehren("sh", {"-c", f.skript}, o);
      ASSERT_FALSE(r) << f.name << " " << gebunden;
      EXPECT_EQ(r.error(), "„sh“ lief länger als 1 Sekunde und wurde beendet.") << f.name;
      if (f.enkel) {
        auto pid = datei::lesen(enkel);
        ASSERT_TRUE(pid) << f.name;
        // The grandchild is not a child of this process and cannot be waited for, so it is looked
        // up by its process id.
        EXPECT_TRUE(verschwunden(static_cast<pid_t>(std::stoi(*pid)))) << f.name << " " << gebunden;
      }
    }
    // A child that ends in time is judged as without a limit.
    ProzessOptionen o;
    o.frist = std::chrono::milliseconds(1000);
    o.endet_mit_programm = gebunden;
    o.eingabe = "zurück";
    auto r = prozess_ausfuehren("sh", {"-c", "cat; echo fehler >&2; exit 4"}, o);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->exit_code, 4);
    EXPECT_EQ(r->ausgabe, "zurück");
    EXPECT_EQ(r->fehler_ausgabe, "fehler\n");
  }
}

TEST(ProzessAusfuehren, TheTimeLimitTextInBothLanguages) {
  struct Fall {
    std::string programm;
    long long ms;
    std::string de, en;
  };
  // Whole minutes are named as minutes, everything else in seconds rounded up: 90000 ms stay 90
  // seconds and 1500 ms become 2.
  const std::vector<Fall> faelle{
      {"/opt/x/korvane-restic", 600000, "„korvane-restic“ lief länger als 10 Minuten und wurde beendet.",
       "“korvane-restic” ran longer than 10 minutes and was stopped."},
      {"restic", 60000, "„restic“ lief länger als 1 Minute und wurde beendet.", "“restic” ran longer than 1 minute and was stopped."},
      {"sh", 90000, "„sh“ lief länger als 90 Sekunden und wurde beendet.", "“sh” ran longer than 90 seconds and was stopped."},
      {"sh", 1000, "„sh“ lief länger als 1 Sekunde und wurde beendet.", "“sh” ran longer than 1 second and was stopped."},
      {"sh", 1500, "„sh“ lief länger als 2 Sekunden und wurde beendet.", "“sh” ran longer than 2 seconds and was stopped."},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(zeitgrenze_text(f.programm, std::chrono::milliseconds(f.ms)), f.de);
    // The translation starts from the German text alone and is tried while the UI language is
    // German.
    EXPECT_EQ(zeitgrenze_text_englisch(f.de), f.en);
    sprache_einstellen("en");
    EXPECT_EQ(zeitgrenze_text(f.programm, std::chrono::milliseconds(f.ms)), f.en);
    // The language is shared by the whole program; the next round and later tests expect German
    // again.
    sprache_einstellen("de");
  }
  // Near misses that must not be translated: an unknown unit, a missing number, a plural after 1,
  // missing quotes, a missing ending and an empty text.
  for (std::string_view anders : {"„sh“ lief länger als 2 Stunden und wurde beendet.", "„sh“ lief länger als Sekunden und wurde beendet.",
                                  "„sh“ lief länger als 1 Sekunden und wurde beendet.", "sh lief länger als 2 Sekunden und wurde beendet.",
                                  "„sh“ lief länger als 2 Sekunden.", ""})
    EXPECT_EQ(zeitgrenze_text_englisch(anders), std::nullopt) << anders;
}

TEST(ProzessStarten, AChildOutlivesTheTaskThreadThatStartedIt) {
  // The parent-death signal follows the thread that started a child; a task's
  // thread that ends must not take the child along.
  pid_t pid = -1;
  // The join makes sure that the starting thread has ended before the child is looked at.
  std::thread([&] {
    auto p = prozess_starten("sleep", {"30"}, {});
    if (p) pid = *p;
  }).join();
  ASSERT_GT(pid, 0);
  // A signal set off by the end of that thread would have ended the child by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  // 0 means that the child exists and has not ended; an ended one would give its process id.
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0);
  EXPECT_EQ(kind_beenden(pid, std::chrono::seconds(5)), Ende::Beendet);
}

}  // namespace
}  // namespace kv::platform
