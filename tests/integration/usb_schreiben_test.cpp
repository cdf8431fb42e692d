// The USB writer as root: the headless program lists sticks through a
// scripted lsblk, writes an image onto a loop device or a plain file through
// its own root helper, and refuses what it must; the helper alone answers its
// exit codes and keeps its status file safe.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "app/shell_helfer.hpp"
#include "dienst_hilfen.hpp"
#include "loop_geraet.hpp"
#include "platform/prozess.hpp"
#include "usb/auftrag.hpp"
#include "util/datei.hpp"

namespace {

namespace fs = std::filesystem;
using kvtest::Json;

// Each test builds its own temporary surroundings with UsbUmfeld and runs the headless program in
// them, with a scripted lsblk found first on the PATH. The UsbSchreiben tests send commands
// through a kvtest::Shell and follow the job by its status and events until ende_abwarten sees it
// finish. The UsbHelfer tests go without the shell: they write the job file themselves and start
// the helper through helfer with that file's SHA-256. What reached the stick is judged by reading
// its bytes back with anfang. The stick list must be written with sticks before a program asks for
// it, because the script only prints that file.
constexpr std::uint64_t MIB = 1 << 20;

// The same length and seed give the same bytes on every run. Each byte is the low eight bits of
// one draw, so a block that is missing, shifted or written twice shows up in a comparison.
std::string zufall(std::size_t n, unsigned saat) {
  std::mt19937_64 r(saat);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(r());
  return s;
}

// The parent folders come first because an ofstream does not create them. The temporary stream is
// closed at the end of its statement, so the content can be read by other processes once this
// returns.
void schreiben(const fs::path& p, const std::string& inhalt) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << inhalt;
}

std::string anfang(const fs::path& p, std::size_t n) {
  std::ifstream in(p, std::ios::binary);
  std::string s(n, '\0');
  in.read(s.data(), static_cast<std::streamsize>(n));
  // A file shorter than n yields a shorter string and a missing one an empty string, so a
  // comparison with the expected bytes fails instead of matching padding.
  s.resize(static_cast<std::size_t>(in.gcount()));
  return s;
}

struct Stickeintrag {
  std::string pfad;
  std::uint64_t groesse;
  // Label and mount point belong to a partition, not to the disk: if either is set, sticks adds
  // one child device that carries both.
  std::string label = "";
  std::string eingehaengt = "";  // a partition's mount point
};

// A home, a data folder and a PATH whose lsblk lists the given sticks (it
// waits two seconds while the file "langsam" lies beside it).
struct UsbUmfeld {
  // The temporary folder must stay the first member: the paths below are initialised from it in
  // declaration order, and it is destroyed last.
  kv::testing::TempOrdner o;
  fs::path home = o.pfad() / "home";
  fs::path daten = o.pfad() / "daten";
  fs::path bin = o.pfad() / "bin";
  // An image in this folder is accepted as it is, while one lying elsewhere is refused unless it
  // was picked in the dialog.
  fs::path isos = home / "Downloads" / "Korvane-ISO";

  UsbUmfeld() {
    fs::create_directories(bin);
    fs::create_directories(isos);
    // The script ignores its arguments, so every query gets the same list. $0 is the path it was
    // started by, which is why the data file and the switch for the delay lie next to it in bin.
    schreiben(bin / "lsblk", "#!/bin/sh\n[ -e \"$0.langsam\" ] && sleep 2\nexec cat \"$0.json\"\n");
    // A file written by an ofstream is not executable, and without this the search along the PATH
    // would pass over the script.
    fs::permissions(bin / "lsblk", fs::perms::owner_all);
  }
  void sticks(const std::vector<Stickeintrag>& liste) {
    Json geraete = Json::array();
    for (const auto& s : liste) {
      // The vendor ends in a blank, yet the name expected in the listing is "Korvane Teststick"
      // with a single space.
      Json d = {{"name", fs::path(s.pfad).filename().string()}, {"path", s.pfad}, {"size", s.groesse}, {"type", "disk"},
                {"tran", "usb"}, {"rm", true}, {"hotplug", true}, {"vendor", "Korvane "}, {"model", "Teststick"},
                {"label", nullptr}, {"mountpoint", nullptr}};
      if (!s.label.empty() || !s.eingehaengt.empty())
        d["children"] = Json::array({{{"name", "p1"}, {"path", s.pfad + "p1"}, {"size", 1}, {"type", "part"},
                                      {"label", s.label.empty() ? Json(nullptr) : Json(s.label)},
                                      {"mountpoint", s.eingehaengt.empty() ? Json(nullptr) : Json(s.eingehaengt)}}});
      geraete.push_back(d);
    }
    // An internal disk that is never offered.
    geraete.push_back({{"name", "sda"}, {"path", "/dev/sda"}, {"size", 1 << 30}, {"type", "disk"}, {"tran", "sata"}, {"rm", false}, {"hotplug", false}});
    // Opening the file truncates it, so a further call replaces the whole list rather than adding
    // to it.
    std::ofstream(bin / "lsblk.json") << Json{{"blockdevices", geraete}}.dump();
  }
  void langsam(bool an) {
    // Opening and closing the stream leaves an empty file; the script tests only whether it
    // exists.
    if (an) std::ofstream(bin / "lsblk.langsam").close();
    else fs::remove(bin / "lsblk.langsam");
  }
  // bin stands before the inherited PATH, so the scripted lsblk hides the system's one while other
  // tools are still found. HOME and the XDG folders point into the temporary folder, which keeps
  // the real user's settings out of the test.
  kvtest::Umgebung umgebung() const {
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"PATH", bin.string() + ":" + std::getenv("PATH")}};
  }
  kvtest::Shell shell() { return kvtest::Shell(daten, umgebung()); }
};

// Runs of the same state are collapsed: vorbereiten, schreiben, schreiben, pruefen gives three
// entries. The events of the whole session count, so a second job's states follow those of the
// first.
std::vector<std::string> zustaende(const kvtest::Shell& sh) {
  std::vector<std::string> z;
  for (const auto& e : sh.ereignisse)
    if (e["event"] == "usb-fortschritt" && (z.empty() || z.back() != e["payload"]["zustand"])) z.push_back(e["payload"]["zustand"]);
  return z;
}

// Polls usb_status until the job has ended and its last event has arrived
// (the status is stored just before the event goes out).
Json ende_abwarten(kvtest::Shell& sh) {
  // 1200 rounds with a pause of 100 ms make about two minutes, plus the time of the calls.
  for (int i = 0; i < 1200; ++i) {
    Json s = sh.rufen("usb_status")["ok"];
    // Before a job exists the status is null, which is not an object, so polling goes on.
    if (s.is_object() && !kv::usb::laeuft(s["zustand"].get<std::string>())) {
      // Waits up to about five more seconds for the event that matches the stored end state. If it
      // never comes, the status is returned all the same and the caller's own checks on the events
      // decide.
      for (int k = 0; k < 50; ++k) {
        const auto z = zustaende(sh);
        if (!z.empty() && z.back() == s["zustand"]) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sh.rufen("usb_status");
      }
      return s;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "the USB job did not end";
  return nullptr;
}

// Checks order, not completeness. The index only moves forward and stays on a match: vorbereiten,
// fertig passes although three phases were skipped, while pruefen, schreiben fails because the
// search for schreiben starts at pruefen. An empty list passes, so callers check the first and
// last state themselves.
bool teilfolge(const std::vector<std::string>& gesehen, const std::vector<std::string>& ordnung) {
  std::size_t i = 0;
  for (const auto& z : gesehen) {
    while (i < ordnung.size() && ordnung[i] != z) ++i;
    if (i == ordnung.size()) return false;
  }
  return true;
}

TEST(UsbSchreiben, WritesTheImageByteIdenticalOntoALoopDeviceAndAPlainFile) {
  struct Fall {
    const char* name;
    bool loop;
    bool gewaehlt;  // picked in the open dialog rather than lying in the ISO folder
  };
  for (const Fall f : {Fall{"loop device, image of the ISO folder", true, false}, Fall{"plain file, picked image", false, true}}) {
    SCOPED_TRACE(f.name);
    UsbUmfeld u;
    const std::string bild = zufall(64 * MIB, 7);
    const fs::path iso = f.gewaehlt ? u.o.pfad() / "eigen" / "eigen.iso" : u.isos / "system.iso";
    schreiben(iso, bild);
    // Declared after u, so it is destroyed before the temporary folder that holds loop.img. It
    // stays empty in the plain file case.
    std::optional<kvtest::Loopgeraet> loop;
    fs::path stick = u.o.pfad() / "stick.img";
    if (f.loop) {
      loop.emplace(u.o.pfad() / "loop.img", 80 * MIB);
      ASSERT_FALSE(loop->geraet().empty());
      stick = loop->geraet();
    } else {
      std::ofstream(stick).close();
      // resize_file needs an existing file, hence the empty one above; the stick then reads as 80
      // MiB of zeros.
      fs::resize_file(stick, 80 * MIB);
    }
    // The label on the partition is what the listing below reports as ventoy: true.
    u.sticks({{stick.string(), 80 * MIB, "Ventoy"}});
    auto sh = u.shell();
    EXPECT_EQ(sh.rufen("usb_status"), Json({{"ok", nullptr}}));
    // The id is the device path, the same value that usb_schreiben takes as laufwerk. The internal
    // disk which sticks adds must be absent.
    EXPECT_EQ(sh.rufen("usb_liste"),
              Json({{"ok", Json::array({{{"id", stick.string()}, {"name", "Korvane Teststick"}, {"groesse", 80 * MIB}, {"ventoy", true}}})}}));
    if (f.gewaehlt) {
      // The dialog's answer is set first and then fetched by the open call. Only after that does
      // the program accept this image, which lies outside the ISO folder.
      ASSERT_EQ(sh.dialog({iso.string()}), kvtest::OK_NULL);
      ASSERT_EQ(sh.rufen("dialog|open", Json::object()), Json({{"ok", iso.string()}}));
    }
    ASSERT_EQ(sh.rufen("usb_schreiben", {{"iso", iso.string()}, {"laufwerk", stick.string()}}), kvtest::OK_NULL);
    Json ende = ende_abwarten(sh);
    EXPECT_EQ(ende["zustand"], "fertig") << ende.dump();
    const auto gesehen = zustaende(sh);
    EXPECT_TRUE(teilfolge(gesehen, {"vorbereiten", "schreiben", "pruefen", "auswerfen", "fertig"})) << Json(gesehen).dump();
    EXPECT_EQ(gesehen.front(), "vorbereiten");
    // The program looks at the helper's status five times a second, so the
    // phases of a small image on a fast disk can all pass between two looks
    // (the order above still holds); a writing or checking phase seen counts
    // the whole image.
    for (const auto& e : sh.ereignisse)
      if (e["event"] == "usb-fortschritt" && (e["payload"]["zustand"] == "schreiben" || e["payload"]["zustand"] == "pruefen"))
        EXPECT_EQ(e["payload"]["gesamt"], 64 * MIB) << e.dump();
    EXPECT_EQ(gesehen.back(), "fertig");
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both 64 MiB strings on a mismatch.
    EXPECT_TRUE(anfang(stick, 64 * MIB) == bild) << "the stick does not hold the image";
    EXPECT_EQ(sh.beenden(), 0);
  }
}

TEST(UsbSchreiben, RefusesAnUnlistedStickAnUnpickedOrTooLargeImageAndChangesNothing) {
  UsbUmfeld u;
  const std::string bild = zufall(4 * MIB, 3);
  const fs::path iso = u.isos / "klein.iso";
  schreiben(iso, bild);
  const fs::path fremd = u.o.pfad() / "anderswo" / "fremd.iso";
  schreiben(fremd, bild);
  const fs::path stick = u.o.pfad() / "stick.img", eng = u.o.pfad() / "eng.img";
  // Filled with zeros, so any byte written by a refused job would show at the end.
  for (const auto& p : {stick, eng}) schreiben(p, std::string(8 * MIB, '\0'));
  // The narrow stick is listed one byte smaller than the image, 4194303 against 4194304, so both
  // round to 4 MB in the message. Its file really has 8 MiB, which shows that the listed size
  // decides.
  u.sticks({{stick.string(), 8 * MIB}, {eng.string(), 4 * MIB - 1}});
  auto sh = u.shell();
  struct Fall {
    std::string iso, laufwerk, meldung;
  };
  const std::vector<Fall> faelle = {
      {iso.string(), "/dev/nicht-gesteckt", "Dieser USB-Stick ist nicht in der Liste – bitte neu suchen."},
      {fremd.string(), stick.string(), "Diese Datei wurde weder gewählt noch hineingezogen."},
      {iso.string(), eng.string(), "Die ISO (4 MB) ist größer als der Stick (4 MB)."},
      {(u.isos / "fehlt.iso").string(), stick.string(), "ISO nicht gefunden."},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.meldung);
    EXPECT_EQ(sh.rufen("usb_schreiben", {{"iso", f.iso}, {"laufwerk", f.laufwerk}}), kvtest::fehler("other", f.meldung));
  }
  // The language is switched while the program runs; only the text of the refusals changes, the
  // kind stays "other".
  ASSERT_TRUE(sh.rufen("sprache_setzen", {{"sprache", "en"}}).contains("ok"));
  EXPECT_EQ(sh.rufen("usb_schreiben", {{"iso", iso.string()}, {"laufwerk", eng.string()}}),
            kvtest::fehler("other", "The ISO (4 MB) is larger than the stick (4 MB)."));
  EXPECT_EQ(sh.rufen("usb_schreiben", {{"iso", iso.string()}, {"laufwerk", "/dev/nicht-gesteckt"}}),
            kvtest::fehler("other", "This USB stick is not in the list – please search again."));
  // A refusal leaves no trace: the status is still null and no job file was written.
  EXPECT_EQ(sh.rufen("usb_status"), Json({{"ok", nullptr}}));
  EXPECT_FALSE(fs::exists(u.daten / "usb" / "auftrag.json"));
  for (const auto& p : {stick, eng}) EXPECT_EQ(anfang(p, 8 * MIB), std::string(8 * MIB, '\0'));
  EXPECT_EQ(sh.beenden(), 0);
}

TEST(UsbSchreiben, ASecondWriteIsRefusedAndCancelLeavesTheStickUntouched) {
  UsbUmfeld u;
  const fs::path iso = u.isos / "system.iso";
  schreiben(iso, zufall(16 * MIB, 5));
  const fs::path stick = u.o.pfad() / "stick.img";
  schreiben(stick, std::string(32 * MIB, '\0'));
  u.sticks({{stick.string(), 32 * MIB}});
  auto sh = u.shell();
  // Each lsblk run now takes two seconds, which keeps the first job busy while the second request
  // and the cancel arrive.
  u.langsam(true);
  ASSERT_EQ(sh.rufen("usb_schreiben", {{"iso", iso.string()}, {"laufwerk", stick.string()}}), kvtest::OK_NULL);
  EXPECT_EQ(sh.rufen("usb_schreiben", {{"iso", iso.string()}, {"laufwerk", stick.string()}}),
            kvtest::fehler("other", "Es wird schon ein Stick beschrieben."));
  EXPECT_EQ(sh.rufen("usb_abbrechen"), kvtest::OK_NULL);
  Json ende = ende_abwarten(sh);
  EXPECT_EQ(ende, Json({{"zustand", "abgebrochen"}, {"fertig", 0}, {"gesamt", 0}, {"bps", 0}, {"meldung", "Abgebrochen."}}));
  EXPECT_EQ(anfang(stick, 32 * MIB), std::string(32 * MIB, '\0'));
  // After the end a new job may start.
  u.langsam(false);
  // The session still holds the first job's events, ending in abgebrochen, so ende_abwarten has to
  // see the second job's own fertig event.
  ASSERT_EQ(sh.rufen("usb_schreiben", {{"iso", iso.string()}, {"laufwerk", stick.string()}}), kvtest::OK_NULL);
  EXPECT_EQ(ende_abwarten(sh)["zustand"], "fertig");
  EXPECT_EQ(sh.beenden(), 0);
}

// The helper started by hand, as a caller of the elevation program could.
struct Helferlauf {
  int code;
  std::optional<kv::usb::UsbStatus> status;
};

Helferlauf helfer(const UsbUmfeld& u, const std::string& job, const std::string& sha, kvtest::Umgebung extra = {}) {
  auto umgebung = u.umgebung();
  for (auto& e : extra) umgebung.push_back(e);
  kvtest::Kind k({KV_HEADLESS_BIN, "--kv-usb-helfer", job, sha}, umgebung, false);
  const int code = k.warten();
  // Read after the process has ended, so this is the last status the helper left beside the job
  // file.
  auto s = kv::usb::status_lesen(fs::path(job).parent_path());
  // The result is nested: the outer level says whether reading worked, the inner one whether there
  // is a status. Both kinds of absence become an empty optional here.
  return {code, s && *s ? **s : std::optional<kv::usb::UsbStatus>()};
}

TEST(UsbHelfer, AnswersItsExitCodesAndRefusesAChangedJob) {
  UsbUmfeld u;
  const std::string bild = zufall(8 * MIB, 9);
  const fs::path iso = u.isos / "system.iso";
  schreiben(iso, bild);
  const fs::path stick = u.o.pfad() / "stick.img";
  schreiben(stick, std::string(16 * MIB, '\0'));
  u.sticks({{stick.string(), 16 * MIB}});
  const fs::path jobs = u.o.pfad() / "jobs";
  fs::create_directories(jobs);
  // With replace the mode is exactly 0700, whatever the umask gave the new folder.
  fs::permissions(jobs, fs::perms::owner_all, fs::perm_options::replace);
  const std::string text = kv::usb::auftrag_text({0, iso.string(), stick.string(), bild.size()});
  const fs::path job = jobs / "auftrag.json";
  ASSERT_TRUE(kv::datei::atomar_schreiben(job, text));
  // The digest is taken from the text in memory, so the file must hold exactly these bytes when
  // the helper reads it.
  const std::string sha = kv::sha256_hex(text);

  EXPECT_EQ(helfer(u, "", "").code, 2);
  EXPECT_EQ(helfer(u, (jobs / "fehlt" / "auftrag.json").string(), sha).code, 2);
  ASSERT_TRUE(kv::datei::atomar_schreiben(jobs / "job.json", text));
  // Content and digest match here; the file name other than auftrag.json alone leads to code 3.
  EXPECT_EQ(helfer(u, (jobs / "job.json").string(), sha).code, 3);
  // The job changed after its digest was taken: refused before anything is written.
  ASSERT_TRUE(kv::datei::atomar_schreiben(job, text + " "));
  EXPECT_EQ(helfer(u, job.string(), sha).code, 1);
  EXPECT_EQ(anfang(stick, 16 * MIB), std::string(16 * MIB, '\0'));
  // No status is written for a refused job. The name must also be free for the link created below.
  EXPECT_FALSE(fs::exists(jobs / "status.json"));
  // Puts back the bytes the digest was taken from, or the next run would be refused as well.
  ASSERT_TRUE(kv::datei::atomar_schreiben(job, text));

  // A status file replaced by a link: the helper replaces the link, never
  // writes through it.
  const fs::path opfer = u.o.pfad() / "opfer.txt";
  schreiben(opfer, "bleibt");
  fs::create_symlink(opfer, jobs / "status.json");
  auto ok = helfer(u, job.string(), sha);
  EXPECT_EQ(ok.code, 0);
  ASSERT_TRUE(ok.status);
  EXPECT_EQ(ok.status->zustand, "fertig");
  EXPECT_EQ(*kv::datei::lesen(opfer), "bleibt");
  EXPECT_FALSE(fs::is_symlink(jobs / "status.json"));
  EXPECT_TRUE(anfang(stick, bild.size()) == bild);

  // And the window program does not read a status through a link.
  fs::remove(jobs / "status.json");
  // The helper left a regular file under this name, and create_symlink throws if the name exists,
  // hence the removal before it.
  fs::create_symlink(opfer, jobs / "status.json");
  EXPECT_FALSE(kv::usb::status_lesen(jobs).has_value());
}

// Looks for the mount point between blanks, so /tmp/a does not match a line for /tmp/ab. The
// kernel writes a blank within a path as \040, so such a path would not be found.
bool eingehaengt(const fs::path& punkt) {
  std::ifstream in("/proc/self/mounts");
  for (std::string zeile; std::getline(in, zeile);)
    if (zeile.find(" " + punkt.string() + " ") != std::string::npos) return true;
  return false;
}

TEST(UsbHelfer, UnmountsTheSticksPartitionsBeforeWriting) {
  UsbUmfeld u;
  const std::string bild = zufall(4 * MIB, 13);
  const fs::path iso = u.isos / "system.iso";
  schreiben(iso, bild);
  const fs::path stick = u.o.pfad() / "stick.img";
  schreiben(stick, std::string(8 * MIB, '\0'));
  const fs::path punkt = u.o.pfad() / "eingehaengt";
  fs::create_directories(punkt);
  // A tmpfs plays the mounted partition. The stick itself is a plain file, so only the mount point
  // in the lsblk list connects the two.
  auto m = kv::platform::prozess_ausfuehren("mount", {"-t", "tmpfs", "kv-test", punkt.string()});
  ASSERT_TRUE(m && m->exit_code == 0) << "mounting a tmpfs needs root";
  u.sticks({{stick.string(), 8 * MIB, "", punkt.string()}});
  const fs::path jobs = u.o.pfad() / "jobs";
  fs::create_directories(jobs);
  fs::permissions(jobs, fs::perms::owner_all, fs::perm_options::replace);
  const std::string text = kv::usb::auftrag_text({0, iso.string(), stick.string(), bild.size()});
  ASSERT_TRUE(kv::datei::atomar_schreiben(jobs / "auftrag.json", text));
  auto r = helfer(u, (jobs / "auftrag.json").string(), kv::sha256_hex(text));
  // Looked up and cleaned away before the checks, so that a failure does not leave a mount inside
  // the temporary folder, which could then not be removed.
  const bool noch = eingehaengt(punkt);
  if (noch) (void)kv::platform::prozess_ausfuehren("umount", {punkt.string()});
  EXPECT_FALSE(noch) << "the partition stayed mounted";
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(anfang(stick, bild.size()) == bild);
}

TEST(UsbHelfer, ReadsTheImageWithTheRightsOfTheUserItWritesFor) {
  UsbUmfeld u;
  const std::string bild = zufall(4 * MIB, 11);
  const fs::path iso = u.o.pfad() / "nur-root" / "system.iso";
  schreiben(iso, bild);
  // Only the owner, root, may read the image now. The helper runs as root too and could open it,
  // so a failure proves that it reads with the user's rights.
  fs::permissions(iso, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  const fs::path stick = u.o.pfad() / "stick.img";
  schreiben(stick, std::string(8 * MIB, '\0'));
  u.sticks({{stick.string(), 8 * MIB}});
  const fs::path jobs = u.o.pfad() / "jobs";
  fs::create_directories(jobs);
  fs::permissions(jobs, fs::perms::owner_all, fs::perm_options::replace);
  const std::string text = kv::usb::auftrag_text({1, iso.string(), stick.string(), bild.size()});
  const fs::path job = jobs / "auftrag.json";
  ASSERT_TRUE(kv::datei::atomar_schreiben(job, text));
  // The job file gets the same owner that PKEXEC_UID names below, user 65534.
  ASSERT_EQ(::chown(job.c_str(), 65534, 65534), 0) << "needs root";
  auto r = helfer(u, job.string(), kv::sha256_hex(text), {{"PKEXEC_UID", "65534"}});
  EXPECT_EQ(r.code, 1);
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.status->zustand, "fehler");
  EXPECT_TRUE(r.status->meldung && r.status->meldung->starts_with("ISO unreadable: ")) << r.status->meldung.value_or("");
  // The failure comes before the first write, so the stick still holds only zeros.
  EXPECT_EQ(anfang(stick, 8 * MIB), std::string(8 * MIB, '\0'));
}

}  // namespace
