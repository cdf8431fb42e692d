// Encrypted containers through the headless shell against the fake service
// and a scripted stand-in for VeraCrypt's Linux program, in a private mount
// namespace (the shell runs under unshare -m as root).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "app/shell_helfer.hpp"
#include "dienst_hilfen.hpp"
#include "platform/prozess.hpp"
#include "util/fd.hpp"
#include "veracrypt/modell.hpp"

namespace {

namespace fs = std::filesystem;
using kvtest::fehler;
using kvtest::Json;
using kvtest::OK_NULL;
using namespace std::chrono_literals;

// Fifteen characters, so it passes the minimum of 10 that is tested further down.
constexpr const char* PASSWORT = "korrekt-pferd-1";
constexpr const char* ORDNER = "/Persoenlich/Container/";

// Binary, so no byte is altered. A file that cannot be opened reads as an empty string, not as an
// error.
std::string lesen(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A volume the stand-in opens with this password: its first line names the
// password's digest, the rest fills it to the size.
std::string volume(std::size_t groesse, const std::string& passwort = PASSWORT) {
  // The digest is taken over the password followed by "|". The first line is 87 bytes long and
  // resize() also shortens, so a volume that is meant to open must be larger than that. Tests that
  // change a volume write behind this line.
  std::string s = "KVATTRAPPE " + kv::sha256_hex(passwort + "|") + " AES sha512\n";
  s.resize(groesse, 'v');
  return s;
}

// The arguments of "container_open" with a null key file. The defaults are a writable mount that
// respects another device's lock.
Json oeffnen_args(const std::string& name, const std::string& target, bool readonly = false, bool force = false,
                  const std::string& passwort = PASSWORT) {
  return {{"name", name}, {"target", target}, {"password", passwort}, {"keyfile", nullptr},
          {"readonly", readonly}, {"force", force}};
}

// The arguments of "container_create"; the size is given in MB and sent as a number.
Json anlegen_args(const std::string& name, std::uint64_t mb, const std::string& enc = "aes",
                  const std::string& hash = "sha512", const std::string& passwort = PASSWORT) {
  return {{"name", name}, {"sizeMb", mb}, {"password", passwort}, {"encryption", enc}, {"hash", hash}, {"keyfile", nullptr}};
}

// The time s before now, in the text form that lock files use.
std::string zeit_vor(std::chrono::seconds s) {
  return kv::veracrypt::zeit_text(std::chrono::system_clock::now() - s);
}

struct ContainerUmfeld : kvtest::Umfeld {
  explicit ContainerUmfeld(std::string beschreibung = "") {
    // ADD_FAILURE, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    if (::geteuid() != 0) ADD_FAILURE() << "the container tests mount file systems: run them as root";
    for (const char* p : {"unshare", "nsenter", "mount", "sha256sum", "truncate"})
      if (!kv::platform::programm_suchen(p)) ADD_FAILURE() << p << " is missing; install util-linux and coreutils";
    fs::create_directories(zustand());
    fs::copy_file(fs::path(KV_SOURCE_DIR) / "tests/integration/veracrypt_attrappe.sh", vc_ordner() / "veracrypt");
    ::chmod((vc_ordner() / "veracrypt").c_str(), 0755);
    umgebung.emplace_back("KORVANE_VERACRYPT", (vc_ordner() / "veracrypt").string());
    umgebung.emplace_back("KORVANE_CONTAINER_TAKT_MS", "5");
    umgebung.emplace_back("COMPUTERNAME", "LAPTOP");
    dienst.nutzer_anlegen("anna", {"pw", false, "", std::move(beschreibung)});
    // unshare replaces itself with the shell, so the process id of sh belongs to the shell's
    // namespace; im_namensraum relies on that.
    sh = std::make_unique<kvtest::Shell>(std::vector<std::string>{"unshare", "-m", "--propagation", "private"},
                                         ordner.pfad() / "daten", umgebung);
    EXPECT_EQ(sh->rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), OK_NULL);
    // Drops the requests of the login, so a test counts just those it causes itself.
    dienst.mitschnitt_leeren();
  }
  ~ContainerUmfeld() {
    // The holders of mounted copies end, and with them the namespace.
    std::ifstream in(zustand() / "einhaengungen");
    // Each line of "einhaengungen" is a mount point, a tab and the process id of its holder: the
    // first getline stops at the tab, the second takes the rest.
    for (std::string punkt, pid; std::getline(in, punkt, '\t') && std::getline(in, pid);) ::kill(std::stoi(pid), SIGKILL);
    sh->beenden();
  }

  fs::path vc_ordner() { return ordner.pfad() / "vc"; }
  fs::path zustand() { return vc_ordner() / "zustand"; }
  fs::path container_ordner() { return ordner.pfad() / "daten" / "container"; }
  fs::path kopie(const std::string& name) { return container_ordner() / (name + ".hc"); }
  fs::path laufwerk(char b) { return ordner.pfad() / "home/run/ch.korvane.download/laufwerk" / std::string(1, b); }
  // Overwrites bytes in place, as a write inside the mounted container would. The size stays the
  // same as long as the text ends before the end of the file.
  void kopie_aendern(const std::string& name, std::streamoff wo, const std::string& text) {
    std::fstream f(kopie(name), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(wo);
    f << text;
  }
  // Parsing throws if the marker file is missing, so call it where a marker must exist.
  Json marker(const std::string& name) { return Json::parse(lesen(container_ordner() / (name + ".json"))); }
  std::optional<std::string> server(const std::string& datei) { return dienst.baum().inhalt(ORDNER + datei); }
  // Gives JSON null when the server has no lock for this container.
  Json lock(const std::string& name) { return Json::parse(server(name + ".hc.lock").value_or("null")); }
  // Plants a lock of the user "bert" straight in the service's file tree, so no request is
  // recorded for it.
  void lock_von(const std::string& name, const std::string& geraet, const std::string& zeit) {
    dienst.baum().datei(ORDNER + name + ".hc.lock",
                        Json({{"geraet", geraet}, {"benutzer", "bert"}, {"zeit", zeit}}).dump());
  }
  std::vector<std::string> aufrufe() {
    std::ifstream in(zustand() / "aufrufe");
    std::vector<std::string> z;
    for (std::string zeile; std::getline(in, zeile);) z.push_back(zeile);
    return z;
  }
  // The requests for one server file since the last clearing: method and Range header.
  std::vector<std::string> zugriffe(const std::string& datei) {
    std::vector<std::string> out;
    for (const auto& m : dienst.mitschnitt()) {
      auto p = m.query.find("path");
      // Only the exact path counts, so the lock or the ".neu" side file needs a call of its own.
      if (p == m.query.end() || p->second != ORDNER + datei) continue;
      auto r = m.kopf.find("range");
      // The 13 characters cut off are "/api/v2/user/", which leaves entries such as "GET files" or
      // "POST files/upload". A Range header is added behind and marks a segmented download.
      out.push_back(m.methode + " " + m.pfad.substr(13) + (r != m.kopf.end() ? " " + r->second : ""));
    }
    return out;
  }
  // Runs the stand-in inside the shell's mount namespace, as another program would.
  int im_namensraum(std::vector<std::string> args, const std::string& eingabe = "") {
    // nsenter joins the mount namespace of the running shell; from outside, its mounts would not
    // be visible.
    std::vector<std::string> voll = {"nsenter", "-t", std::to_string(sh->pid()), "-m", "--",
                                     (vc_ordner() / "veracrypt").string()};
    voll.insert(voll.end(), args.begin(), args.end());
    kv::platform::ProzessOptionen o;
    o.eingabe = eingabe;
    auto r = kv::platform::prozess_ausfuehren(voll[0], {voll.begin() + 1, voll.end()}, o);
    // -1 stands for a program that could not be run, which keeps it apart from the tool's own exit
    // codes.
    return r ? r->exit_code : -1;
  }
  std::set<std::string> lokal() {
    std::set<std::string> s;
    std::error_code ec;
    // Name and first 64 bytes of each file, enough to notice files that appear, vanish or get a
    // new beginning. With the error code, a folder that does not exist yet gives an empty set and
    // no exception.
    for (const auto& e : fs::directory_iterator(container_ordner(), ec)) s.insert(e.path().filename().string() + ":" + lesen(e.path()).substr(0, 64));
    return s;
  }
  std::vector<std::string> auf_dem_server() { return dienst.baum().unter("/Persoenlich/Container"); }
  // Progress reports for one container, in order. The shell object collects events until a test
  // clears them.
  std::vector<Json> ereignisse_von(const std::string& name) {
    std::vector<Json> out;
    for (const auto& e : sh->ereignisse)
      if (e["event"] == "container-changed" && e["payload"]["name"] == name) out.push_back(e["payload"]);
    return out;
  }

  std::unique_ptr<kvtest::Shell> sh;
};

// Follows a container through its normal life: created and uploaded, opened from the local copy,
// changed, closed with an upload, then opened and closed once more without a change.
TEST(ContainerShell, CreateOpenWithoutDownloadChangeAndCloseUploadsTheCopy) {
  ContainerUmfeld u;
  auto& sh = *u.sh;
  // Every cipher and hash key reaches the tool under its Linux name.
  const std::pair<const char*, const char*> verfahren[] = {
      {"aes", "AES"}, {"serpent", "Serpent"}, {"twofish", "Twofish"}, {"camellia", "Camellia"},
      {"aes-twofish", "AES-Twofish"}, {"aes-twofish-serpent", "AES-Twofish-Serpent"}, {"serpent-aes", "Serpent-AES"},
      {"serpent-twofish-aes", "Serpent-Twofish-AES"}, {"twofish-serpent", "Twofish-Serpent"}};
  const std::pair<const char*, const char*> hashes[] = {
      {"sha512", "sha512"}, {"sha256", "sha256"}, {"whirlpool", "whirlpool"}, {"blake2s", "blake2s"}};
  for (std::size_t i = 0; i < std::size(verfahren); ++i) {
    const auto& [enc, enc_name] = verfahren[i];
    // The hash index wraps around after four, so the nine ciphers use each hash at least twice:
    // ciphers 0, 4 and 8 are paired with sha512.
    const auto& [hash, hash_name] = hashes[i % std::size(hashes)];
    const std::string name = "Probe " + std::to_string(i);
    ASSERT_EQ(sh.rufen("container_create", anlegen_args(name, 10, enc, hash)), OK_NULL) << enc;
    const std::string aufruf = u.aufrufe().back();
    // The size goes to the tool in its own notation: 10 becomes "10M", and the uploaded file has
    // 10 times 1048576 bytes.
    EXPECT_NE(aufruf.find("--create " + u.kopie(name).string() + " --size=10M"), std::string::npos) << aufruf;
    EXPECT_NE(aufruf.find(std::string("--encryption=") + enc_name + " --hash=" + hash_name), std::string::npos) << aufruf;
    // The tool reads the password from its standard input, so it does not appear among the process
    // arguments.
    EXPECT_NE(aufruf.find("--stdin"), std::string::npos) << aufruf;
    EXPECT_EQ(u.server(name + ".hc")->size(), 10u * 1048576u);
  }

  ASSERT_EQ(sh.rufen("container_create", anlegen_args("Steuer 2025", 10)), OK_NULL);
  const std::string erstellt = lesen(u.kopie("Steuer 2025"));
  EXPECT_EQ(u.server("Steuer 2025.hc"), erstellt);
  // The marker beside the copy records the size and digest of the uploaded state. Later opens use
  // it to decide whether a download is needed.
  EXPECT_EQ(u.marker("Steuer 2025")["remote_size"], 10 * 1048576);
  EXPECT_EQ(u.marker("Steuer 2025")["sha"], kv::sha256_hex(erstellt));
  auto ev = u.ereignisse_von("Steuer 2025");
  ASSERT_GE(ev.size(), 3u);
  // The two phases count in different units: creating in MB (10), uploading in bytes (10485760).
  EXPECT_EQ(ev.front(), Json({{"name", "Steuer 2025"}, {"phase", "erstellen"}, {"done", 0}, {"total", 10}}));
  EXPECT_EQ(ev.back(), Json({{"name", "Steuer 2025"}, {"phase", "hochladen"}, {"done", 10485760}, {"total", 10485760}}));
  // The upload went in under the side name and was moved into place.
  const auto wege = u.zugriffe("Steuer 2025.hc.neu");
  // The ASSERT protects front() from an empty list.
  ASSERT_FALSE(wege.empty());
  EXPECT_EQ(wege.front(), "POST files/upload");

  // Both records are cleared, so the two emptiness checks after the open speak of that open alone.
  u.dienst.mitschnitt_leeren();
  sh.ereignisse.clear();
  // Blanks, lower case and the colon are all accepted; the answer has the normal form "V:".
  EXPECT_EQ(sh.rufen("container_open", oeffnen_args("Steuer 2025", " v: ")), Json({{"ok", "V:"}}));
  EXPECT_EQ(u.zugriffe("Steuer 2025.hc"), std::vector<std::string>{}) << "the marker said the copy is current";
  EXPECT_TRUE(u.ereignisse_von("Steuer 2025").empty());
  // The lock combines COMPUTERNAME with the system in brackets and the name of the logged-in user.
  EXPECT_EQ(u.lock("Steuer 2025")["geraet"], "LAPTOP (linux)");
  EXPECT_EQ(u.lock("Steuer 2025")["benutzer"], "anna");
  auto liste = sh.rufen("container_list")["ok"];
  // Nine "Probe" containers and this one. The list is sorted by name, which puts "Steuer 2025" at
  // index 9.
  ASSERT_EQ(liste.size(), 10u);
  EXPECT_EQ(liste[9]["name"], "Steuer 2025");
  EXPECT_EQ(liste[9]["mounted"], "V:");
  EXPECT_EQ(liste[9]["lockOwn"], true);
  // "haengend" is empty although V: is mounted, because a drive this shell opened itself does not
  // count as left over.
  EXPECT_EQ(sh.rufen("container_tool")["ok"],
            Json({{"installed", true}, {"windows", true}, {"adminPrompt", false}, {"hint", nullptr}, {"haengend", Json::array()}}));

  // The user works in the container: its copy changes.
  u.kopie_aendern("Steuer 2025", 4096, "neue Steuerdaten");
  const std::string geaendert = lesen(u.kopie("Steuer 2025"));
  // The answer tells whether something was uploaded: true here after the change, false in the
  // second round below.
  EXPECT_EQ(sh.rufen("container_close", {{"name", "Steuer 2025"}, {"force", false}}), Json({{"ok", true}}));
  EXPECT_EQ(u.server("Steuer 2025.hc"), geaendert);
  EXPECT_FALSE(u.server("Steuer 2025.hc.lock"));
  // The upload passes through side files; neither the new nor the old one may remain after a
  // finished replacement.
  EXPECT_FALSE(u.server("Steuer 2025.hc.neu"));
  EXPECT_FALSE(u.server("Steuer 2025.hc.alt"));
  EXPECT_EQ(u.marker("Steuer 2025")["sha"], kv::sha256_hex(geaendert));
  // The marker must carry the server's time of the new file, or the next open would take the copy
  // for outdated and download it.
  EXPECT_EQ(u.marker("Steuer 2025")["remote_mtime"], *u.dienst.baum().geaendert(std::string(ORDNER) + "Steuer 2025.hc"));
  EXPECT_EQ(sh.rufen("container_close", {{"name", "Steuer 2025"}, {"force", false}}),
            fehler("other", "Der Container ist nicht geöffnet."));
  // Unchanged: a second round uploads nothing.
  ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Steuer 2025", "V")), Json({{"ok", "V:"}}));
  u.dienst.mitschnitt_leeren();
  // Closing without an upload still removes the lock, which is checked two lines below.
  EXPECT_EQ(sh.rufen("container_close", {{"name", "Steuer 2025"}, {"force", false}}), Json({{"ok", false}}));
  EXPECT_EQ(u.zugriffe("Steuer 2025.hc.neu"), std::vector<std::string>{});
  EXPECT_FALSE(u.server("Steuer 2025.hc.lock"));
  // The password never reached an argument.
  for (const auto& a : u.aufrufe()) EXPECT_EQ(a.find(PASSWORT), std::string::npos) << a;
}

// Runs a table of refused calls and compares the server's and the local files with a snapshot
// after each one, so a refusal that leaves something behind is tied to its case.
TEST(ContainerShell, BadInputGetsItsTextAndChangesNothing) {
  ContainerUmfeld u;
  auto& sh = *u.sh;
  // One container is opened and closed beforehand, so there is a server file, a copy and a marker
  // that a wrong call could damage.
  u.dienst.baum().datei(std::string(ORDNER) + "Akte.hc", volume(300'000));
  ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "K")), Json({{"ok", "K:"}}));
  ASSERT_EQ(sh.rufen("container_close", {{"name", "Akte"}, {"force", false}}), Json({{"ok", false}}));
  // A folder exists as a path but is not a key file, so it must get the same text as a missing
  // one.
  const fs::path ordner_als_schluessel = u.ordner.pfad();
  // One character over the limit of 40.
  const std::string name41(41, 'a');
  const std::string name_text = "Name: 1–40 Zeichen, nur Buchstaben, Ziffern, Leerzeichen, - und _.";
  const std::string passwort_text = "Das Passwort muss mindestens 10 Zeichen haben (mit Schlüsseldatei darf es leer bleiben).";
  struct Fall {
    std::string befehl;
    Json args;
    Json antwort;
  };
  // The numbers lie just outside the limits: 9 and 500001 MB, and a password of 9 characters.
  // "AES" and "SHA-512" fail because the keys are matched in lower case. The key file path is
  // trimmed, as the answer for "  /fehlt/key  " shows.
  const Fall faelle[] = {
      {"container_create", anlegen_args(name41, 10), fehler("other", name_text)},
      {"container_create", anlegen_args(" Akte2", 10), fehler("other", name_text)},
      {"container_create", anlegen_args("Ak.te", 10), fehler("other", name_text)},
      {"container_create", anlegen_args("Ak/te", 10), fehler("other", name_text)},
      // The name wins over a short password.
      {"container_create", anlegen_args("Ak.te", 10, "aes", "sha512", "kurz"), fehler("other", name_text)},
      {"container_create", anlegen_args("Neu", 9), fehler("other", "Grösse: 10 MB bis 500 GB.")},
      {"container_create", anlegen_args("Neu", 500001), fehler("other", "Grösse: 10 MB bis 500 GB.")},
      {"container_create", anlegen_args("Neu", 10, "aes", "sha512", "123456789"), fehler("other", passwort_text)},
      {"container_create", anlegen_args("Neu", 10, "AES"), fehler("other", "Unbekannte Verschlüsselung.")},
      {"container_create", anlegen_args("Neu", 10, "aes", "SHA-512"), fehler("other", "Unbekannte Hash-Funktion.")},
      {"container_create", [&] { auto a = anlegen_args("Neu", 10); a["keyfile"] = ordner_als_schluessel.string(); return a; }(),
       fehler("other", "Schlüsseldatei nicht gefunden: " + ordner_als_schluessel.string())},
      {"container_create", [&] { auto a = anlegen_args("Neu", 10); a["keyfile"] = "  /fehlt/key  "; return a; }(),
       fehler("other", "Schlüsseldatei nicht gefunden: /fehlt/key")},
      {"container_create", anlegen_args("Akte", 10), fehler("other", "Einen Container mit diesem Namen gibt es schon.")},
      {"container_open", oeffnen_args("Akte", "C"), fehler("other", "Bitte einen Laufwerksbuchstaben D–Z wählen.")},
      {"container_open", oeffnen_args("Akte", "XY"), fehler("other", "Bitte einen Laufwerksbuchstaben D–Z wählen.")},
      {"container_open", oeffnen_args("Akte", "X\\"), fehler("other", "Bitte einen Laufwerksbuchstaben D–Z wählen.")},
      {"container_open", oeffnen_args("Fehlt", "X"), fehler("not_found", "Nicht gefunden: Fehlt")},
      {"container_open", oeffnen_args(name41, "X"), fehler("other", name_text)},
      {"container_delete", {{"name", "a.b"}}, fehler("other", name_text)},
      {"container_import", {{"local", "/nicht/gewaehlt.hc"}, {"name", "Neu"}},
       fehler("other", "Diese Datei wurde weder gewählt noch hineingezogen.")},
  };
  // Taken once before the loop: no case may change anything, so one snapshot fits them all.
  const auto server_vorher = u.auf_dem_server();
  const auto lokal_vorher = u.lokal();
  for (const auto& f : faelle) {
    EXPECT_EQ(sh.rufen(f.befehl, f.args), f.antwort) << f.befehl << " " << f.args;
    EXPECT_EQ(u.auf_dem_server(), server_vorher) << f.args;
    EXPECT_EQ(u.lokal(), lokal_vorher) << f.args;
  }
  // "Akte" is still the single container after all the refused calls.
  EXPECT_EQ(sh.rufen("container_list")["ok"].size(), 1u);
  // English texts follow the language switch.
  ASSERT_EQ(sh.rufen("sprache_setzen", {{"sprache", "en"}}), OK_NULL);
  // Same inputs as in the table, so only the language of the answer differs.
  EXPECT_EQ(sh.rufen("container_create", anlegen_args("Neu", 9)), fehler("other", "Size: 10 MB to 500 GB."));
  EXPECT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "B")), fehler("other", "Please choose a drive letter D–Z."));
  EXPECT_EQ(sh.rufen("container_create", anlegen_args("Neu", 10, "aes", "sha512", "123456789")),
            fehler("other", "The password must have at least 10 characters (it may stay empty with a key file)."));
}

TEST(ContainerShell, AnotherDevicesLockAsksForForceAndReadOnlyLeavesItAlone) {
  ContainerUmfeld u;
  auto& sh = *u.sh;
  u.dienst.baum().datei(std::string(ORDNER) + "Akte.hc", volume(300'000));
  const std::string zeit = "2025-01-31T09:30:12.5+00:00";
  // Dated an hour ahead of now, so that it stays active; shown as written (UTC).
  const auto spaeter = std::chrono::system_clock::now() + 3600s;
  const std::string aktiv = kv::veracrypt::zeit_text(spaeter);
  u.lock_von("Akte", "BUERO", aktiv);
  // The date and the time to the minute, cut from the stored text: "2025-01-31T09:30:12.5+00:00"
  // would give "2025-01-31 09:30".
  const std::string seit = aktiv.substr(0, 10) + " " + aktiv.substr(11, 5);
  EXPECT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "V")),
            fehler("other", "GESPERRT: Der Container ist auf „BUERO“ geöffnet (seit " + seit + ")."));
  // The refused open must leave the other device's lock as it was.
  EXPECT_EQ(u.lock("Akte")["geraet"], "BUERO");
  EXPECT_FALSE(fs::exists(u.kopie("Akte"))) << "nothing was downloaded";

  // Read-only: no lock is read or written, and closing removes none.
  u.dienst.mitschnitt_leeren();
  // A read-only open passes although the lock is still active, since it cannot cause a conflicting
  // upload.
  ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "V", true)), Json({{"ok", "V:"}}));
  EXPECT_EQ(u.zugriffe("Akte.hc.lock"), std::vector<std::string>{});
  // The tool has to mount read-only as well; otherwise changes could be made that closing does not
  // upload.
  EXPECT_NE(u.aufrufe().back().find("--mount-options=ro"), std::string::npos);
  auto liste = sh.rufen("container_list")["ok"];
  EXPECT_EQ(liste[0]["readonly"], true);
  // The list shows the foreign lock even while the container is open here, and lockOwn tells the
  // two apart.
  EXPECT_EQ(liste[0]["lock"], Json({{"geraet", "BUERO"}, {"benutzer", "bert"}, {"zeit", aktiv}}));
  EXPECT_EQ(liste[0]["lockOwn"], false);
  sh.ereignisse.clear();
  EXPECT_EQ(sh.rufen("container_close", {{"name", "Akte"}, {"force", false}}), Json({{"ok", false}}));
  // No progress event on closing: a read-only container is neither checked for changes nor
  // uploaded.
  EXPECT_TRUE(u.ereignisse_von("Akte").empty());
  EXPECT_EQ(u.lock("Akte")["geraet"], "BUERO");

  // Forced, the lock becomes this computer's.
  ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "V", false, true)), Json({{"ok", "V:"}}));
  // Forcing overwrites the lock and does not just ignore it, so other devices now see this
  // computer as the holder.
  EXPECT_EQ(u.lock("Akte")["geraet"], "LAPTOP (linux)");
  ASSERT_EQ(sh.rufen("container_close", {{"name", "Akte"}, {"force", false}}), Json({{"ok", false}}));

  // A lock a day old, a damaged one and one without a user do not block.
  for (const std::string& text : {Json({{"geraet", "BUERO"}, {"benutzer", "b"}, {"zeit", zeit_vor(86400s)}}).dump(),
                                  std::string("kein json"), Json({{"geraet", "BUERO"}, {"zeit", aktiv}}).dump(),
                                  Json({{"geraet", "BUERO"}, {"benutzer", "b"}, {"zeit", "gestern"}}).dump()}) {
    // The first text is exactly 86400 seconds old when it is built and a little older when it is
    // read, so it has expired. The others lack something a valid lock needs: JSON, a user, a
    // readable time.
    u.dienst.baum().datei(std::string(ORDNER) + "Akte.hc.lock", text);
    ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "V")), Json({{"ok", "V:"}})) << text;
    EXPECT_EQ(u.lock("Akte")["geraet"], "LAPTOP (linux)");
    // Closing removes the lock just taken, so the next round starts with nothing but its own text.
    ASSERT_EQ(sh.rufen("container_close", {{"name", "Akte"}, {"force", false}}), Json({{"ok", false}}));
  }
  // 86,399 seconds old still blocks.
  u.lock_von("Akte", "BUERO", zeit_vor(86'390s));
  // Dated 86,390 seconds back, which leaves ten seconds for the call before the lock expires.
  // rfind with position 0 tests for the prefix alone, since the date in the text varies.
  EXPECT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "V"))["err"]["message"].get<std::string>().rfind("GESPERRT: ", 0), 0u);
  ASSERT_EQ(sh.rufen("sprache_setzen", {{"sprache", "en"}}), OK_NULL);
  u.lock_von("Akte", "BUERO", zeit);
  u.lock_von("Akte", "BUERO", aktiv);
  // The prefix "GESPERRT: " is the same in both languages; only the sentence behind it is
  // translated.
  EXPECT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "V")),
            fehler("other", "GESPERRT: The container is open on “BUERO” (since " + seit + ")."));
}

TEST(ContainerShell, BelowSixtyFourMiBTheDownloadIsPlainFromThereSegmented) {
  ContainerUmfeld u;
  auto& sh = *u.sh;
  // The border is 64 times 1048576 = 67,108,864 bytes: one byte less is fetched in one request,
  // the exact size in segments. The empty file covers a download with no content.
  struct Fall {
    std::string name;
    std::size_t groesse;
    bool segmentiert;
  } faelle[] = {{"Klein", 67'108'863, false}, {"Gross", 67'108'864, true}, {"Leer", 0, false}};
  for (const auto& f : faelle) {
    const std::string inhalt = f.groesse ? volume(f.groesse) : std::string();
    u.dienst.baum().datei(std::string(ORDNER) + f.name + ".hc", inhalt);
    u.dienst.mitschnitt_leeren();
    sh.ereignisse.clear();
    // Opened read-only, so no lock takes part in these rounds.
    auto r = sh.rufen("container_open", oeffnen_args(f.name, "W", true));
    const auto zugriffe = u.zugriffe(f.name + ".hc");
    ASSERT_FALSE(zugriffe.empty()) << f.name;
    bool mit_bereich = false;
    // A Range header in any of the requests marks the download as segmented.
    for (const auto& z : zugriffe) mit_bereich |= z.find("bytes=") != std::string::npos;
    EXPECT_EQ(mit_bereich, f.segmentiert) << f.name;
    // Whichever way it was fetched, the copy must be complete, the marker must match it and the
    // partial file must be gone.
    EXPECT_EQ(lesen(u.kopie(f.name)), inhalt) << f.name;
    EXPECT_EQ(u.marker(f.name)["sha"], kv::sha256_hex(inhalt));
    EXPECT_EQ(u.marker(f.name)["remote_size"], f.groesse);
    EXPECT_FALSE(fs::exists(u.container_ordner() / (f.name + ".hc.part")));
    auto ev = u.ereignisse_von(f.name);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back(), Json({{"name", f.name}, {"phase", "pruefen"}, {"done", 0}, {"total", 0}}));
    // The copy and its marker are already in place when the mount fails, so the checks above hold
    // for the empty file too. There is nothing to close, hence the early continue.
    if (f.groesse == 0) {
      // An empty file is no volume: the mount fails, and nothing reported loading.
      EXPECT_EQ(ev.size(), 1u);
      EXPECT_EQ(r["err"]["message"].get<std::string>().rfind("Nicht geöffnet (Passwort falsch oder abgebrochen): ", 0), 0u) << r;
      continue;
    }
    ASSERT_EQ(r, Json({{"ok", "W:"}})) << f.name;
    ASSERT_EQ(sh.rufen("container_close", {{"name", f.name}, {"force", false}}), Json({{"ok", false}}));
    u.dienst.baum().entfernen(std::string(ORDNER) + f.name + ".hc");
  }
}

TEST(ContainerShell, ACopyHeldOpenKeepsTheContainerOpenUntilItIsFree) {
  ContainerUmfeld u;
  auto& sh = *u.sh;
  u.dienst.baum().datei(std::string(ORDNER) + "Akte.hc", volume(300'000));
  // The letter is accepted in lower case with its colon and reported as "M:".
  ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "m:")), Json({{"ok", "M:"}}));
  // The same letter is taken while the container is mounted there.
  u.dienst.baum().datei(std::string(ORDNER) + "Zweite.hc", volume(300'000));
  EXPECT_EQ(sh.rufen("container_open", oeffnen_args("Zweite", "M")),
            fehler("other", "Laufwerk M: ist belegt. Falls dort noch ein Container hängt: „Alle Container-Laufwerke trennen“."));
  EXPECT_FALSE(u.server("Zweite.hc.lock")) << "a failed mount leaves no lock";
  {
    kv::Fd halter(::open(u.kopie("Akte").c_str(), O_RDONLY));
    // Without a valid descriptor the unmount would succeed and the next check would fail for a
    // misleading reason.
    ASSERT_TRUE(halter.gueltig());
    EXPECT_EQ(sh.rufen("container_close", {{"name", "Akte"}, {"force", false}}),
              fehler("other", "NOCH_EINGEHAENGT: M: lässt sich nicht trennen – vermutlich sind darin noch Dateien, Ordner "
                              "(Explorer-Fenster) oder Programme geöffnet."));
    // After the failed unmount the container must still count as open, lock included; otherwise
    // another device could open it while it is in use here.
    EXPECT_EQ(sh.rufen("container_list")["ok"][0]["mounted"], "M:");
    EXPECT_EQ(u.lock("Akte")["geraet"], "LAPTOP (linux)");
    // Opening a copy another program holds is refused as stuck.
    EXPECT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "N")),
              fehler("other", "Der Container ist schon geöffnet."));
  }
  // The container was not changed, so even the forced close reports false. The check below makes
  // sure that the force reaches the tool as an option.
  EXPECT_EQ(sh.rufen("container_close", {{"name", "Akte"}, {"force", true}}), Json({{"ok", false}}));
  EXPECT_NE(u.aufrufe().back().find("--dismount " + u.laufwerk('M').string() + " --force"), std::string::npos)
      << u.aufrufe().back();
  EXPECT_FALSE(u.server("Akte.hc.lock"));
  // A copy held open without a table entry is stuck.
  kv::Fd halter(::open(u.kopie("Akte").c_str(), O_RDONLY));
  // Now the shell has no entry for the container, yet its copy is in use. It is taken for a
  // leftover mount and refused, with a different text than for one that is open here.
  EXPECT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "N")),
            fehler("other", "Dieser Container ist noch eingehängt (hängengeblieben). Bitte zuerst „Alle Container-Laufwerke trennen“."));
}

TEST(ContainerShell, RescueDisconnectsEveryDriveAndUploadsChangedCopiesInListingOrder) {
  ContainerUmfeld u;
  auto& sh = *u.sh;
  // Alpha and Beta are opened and changed, Gamma is opened and left alone, and Fremd is not opened
  // at all, so the final message can be checked to name just the first two.
  for (const char* n : {"Alpha", "Beta", "Gamma", "Fremd"}) u.dienst.baum().datei(std::string(ORDNER) + n + ".hc", volume(300'000));
  // Entries that are no containers of ours are left alone.
  for (const char* n : {"a.hc.hc", "x.y.hc", ".hc", "a.HC"}) u.dienst.baum().datei(std::string(ORDNER) + n, volume(300'000));
  // A folder with a fitting name must not be listed as a container either.
  u.dienst.baum().ordner(std::string(ORDNER) + "y.hc");
  ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Alpha", "V")), Json({{"ok", "V:"}}));
  ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Beta", "W")), Json({{"ok", "W:"}}));
  ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Gamma", "G")), Json({{"ok", "G:"}}));
  for (const char* n : {"Alpha", "Beta"}) {
    std::fstream f(u.kopie(n), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(1000);
    f << "geaendert " << n;
  }
  // Volumes mounted by another program on Z: and E:.
  const fs::path fremd = u.ordner.pfad() / "fremd.hc";
  std::ofstream(fremd, std::ios::binary) << volume(300'000);
  // The same foreign file is mounted twice, Z: before E:, so that the sorted answer below differs
  // from the order of mounting. The password goes in through standard input with a line end.
  for (char b : {'Z', 'E'}) {
    fs::create_directories(u.laufwerk(b));
    ASSERT_EQ(u.im_namensraum({"--text", "--non-interactive", "--stdin", fremd.string(), u.laufwerk(b).string()},
                              std::string(PASSWORT) + "\n"),
              0);
  }
  // The shell's own drives V:, W: and G: are not in this list; it names the mounts its table does
  // not know.
  EXPECT_EQ(sh.rufen("container_tool")["ok"]["haengend"], Json({"E:", "Z:"}));
  auto liste = sh.rufen("container_list")["ok"];
  std::vector<std::string> namen;
  for (const auto& e : liste) namen.push_back(e["name"]);
  // Sorted by name. The odd names and the folder created above are missing from it.
  EXPECT_EQ(namen, (std::vector<std::string>{"Alpha", "Beta", "Fremd", "Gamma"}));

  // One drive refuses to go without force.
  std::ofstream(u.zustand() / "stur") << u.laufwerk('Z').string() << "\n";
  // One drive that stays is enough to refuse the whole call. Nothing was uploaded by then, as the
  // second call still reports both changed containers.
  EXPECT_EQ(sh.rufen("container_rescue", {{"force", false}}),
            fehler("other", "NOCH_EINGEHAENGT: Z: lässt/lassen sich nicht trennen – bitte darin geöffnete Dateien, Ordner "
                            "(Explorer-Fenster) und Programme schliessen."));
  EXPECT_EQ(sh.rufen("container_list")["ok"][0]["mounted"], "V:") << "the table is kept";
  // With force the stubborn drive goes too. Gamma is not named because its copy did not change.
  EXPECT_EQ(sh.rufen("container_rescue", {{"force", true}}),
            Json({{"ok", "Alle Container-Laufwerke getrennt. Änderungen hochgeladen: Alpha, Beta."}}));
  for (const char* n : {"Alpha", "Beta"}) {
    // Server, copy and marker must agree afterwards, so that the next open needs no download.
    EXPECT_EQ(u.server(std::string(n) + ".hc"), lesen(u.kopie(n))) << n;
    EXPECT_EQ(u.marker(n)["sha"], kv::sha256_hex(lesen(u.kopie(n))));
  }
  for (const char* n : {"Alpha", "Beta", "Gamma"}) EXPECT_FALSE(u.server(std::string(n) + ".hc.lock")) << n;
  const Json danach = sh.rufen("container_list")["ok"];
  for (const auto& e : danach) EXPECT_EQ(e["mounted"], nullptr);
  EXPECT_EQ(sh.rufen("container_tool")["ok"]["haengend"], Json::array());
  // With no drive left the command still succeeds, so it can be repeated without harm.
  EXPECT_EQ(sh.rufen("container_rescue", {{"force", false}}),
            Json({{"ok", "Alle Container-Laufwerke getrennt, keine Änderungen hochzuladen."}}));
}

TEST(ContainerShell, DeleteFollowsTheLockAndRefusesAContainerOpenHere) {
  ContainerUmfeld u;
  auto& sh = *u.sh;
  // A lock text to plant before the delete, or none, and the answer expected for it.
  struct Fall {
    std::optional<std::string> lock;  // lock file text
    Json antwort;
  };
  // A foreign lock blocks while it is less than a day old, also when it is dated ten minutes
  // ahead. It does not block at 86,400 seconds or with an unreadable date. A lock of this device
  // does not block either, whoever its user is. The times are fixed here, before the loop, and
  // 86,390 leaves ten seconds for the earlier cases.
  const Fall faelle[] = {
      {std::nullopt, OK_NULL},
      {Json({{"geraet", "BUERO"}, {"benutzer", "b"}, {"zeit", zeit_vor(86'390s)}}).dump(),
       fehler("other", "Der Container ist auf „BUERO“ geöffnet.")},
      {Json({{"geraet", "BUERO"}, {"benutzer", "b"}, {"zeit", kv::veracrypt::zeit_text(std::chrono::system_clock::now() + 600s)}}).dump(),
       fehler("other", "Der Container ist auf „BUERO“ geöffnet.")},
      {Json({{"geraet", "BUERO"}, {"benutzer", "b"}, {"zeit", zeit_vor(86'400s)}}).dump(), OK_NULL},
      {Json({{"geraet", "BUERO"}, {"benutzer", "b"}, {"zeit", "kein Datum"}}).dump(), OK_NULL},
      {Json({{"geraet", "LAPTOP (linux)"}, {"benutzer", "jemand"}, {"zeit", zeit_vor(10s)}}).dump(), OK_NULL},
  };
  for (const auto& f : faelle) {
    u.dienst.baum().datei(std::string(ORDNER) + "Akte.hc", volume(300'000));
    // Opened read-only so that no lock of this shell is written; the planted one is then the only
    // one the delete can find.
    ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "V", true)), Json({{"ok", "V:"}}));
    EXPECT_EQ(sh.rufen("container_delete", {{"name", "Akte"}}), fehler("other", "Bitte den Container zuerst schliessen."));
    ASSERT_EQ(sh.rufen("container_close", {{"name", "Akte"}, {"force", false}}), Json({{"ok", false}}));
    if (f.lock) u.dienst.baum().datei(std::string(ORDNER) + "Akte.hc.lock", *f.lock);
    EXPECT_EQ(sh.rufen("container_delete", {{"name", "Akte"}}), f.antwort) << f.lock.value_or("");
    // Server file, lock, copy and marker must share one fate: all gone after a delete, all kept
    // after a refusal.
    const bool geloescht = f.antwort == OK_NULL;
    EXPECT_EQ(u.server("Akte.hc").has_value(), !geloescht);
    EXPECT_EQ(u.server("Akte.hc.lock").has_value(), !geloescht);
    EXPECT_EQ(fs::exists(u.kopie("Akte")), !geloescht);
    EXPECT_EQ(fs::exists(u.container_ordner() / "Akte.json"), !geloescht);
    // Without this the lock of a refused delete would still be there in the next round and hide
    // the case without a lock.
    u.dienst.baum().entfernen(std::string(ORDNER) + "Akte.hc.lock");
  }
}

TEST(ContainerShell, ImportTakesOnlyAFileTheUserPickedAndOnlyOnce) {
  ContainerUmfeld u;
  auto& sh = *u.sh;
  const fs::path klein = u.ordner.pfad() / "klein.hc", passt = u.ordner.pfad() / "passt.tc", fehlt = u.ordner.pfad() / "fehlt.hc";
  // 262,144 bytes (256 KiB) is the smallest file taken; this one has a byte less.
  std::ofstream(klein, std::ios::binary) << volume(262'143);
  std::ofstream(passt, std::ios::binary) << volume(262'144);
  // The file exists and is large enough, but the page merely named it: a path counts only after
  // the user picked it.
  EXPECT_EQ(sh.rufen("container_import", {{"local", passt.string()}, {"name", "Alt"}}),
            fehler("other", "Diese Datei wurde weder gewählt noch hineingezogen."));
  // dialog() sets what the next file dialog returns; the "dialog|open" command then runs that
  // dialog and so registers the path as picked.
  ASSERT_EQ(sh.dialog({klein.string()}), OK_NULL);
  ASSERT_TRUE(sh.rufen("dialog|open", Json::object()).contains("ok"));
  EXPECT_EQ(sh.rufen("container_import", {{"local", klein.string()}, {"name", "Alt"}}),
            fehler("other", "Die Datei ist zu klein für einen VeraCrypt-Container."));
  ASSERT_EQ(sh.dialog({fehlt.string()}), OK_NULL);
  ASSERT_TRUE(sh.rufen("dialog|open", Json::object()).contains("ok"));
  // Picked but not there: the pick alone is not enough, the file is looked up again on import.
  EXPECT_EQ(sh.rufen("container_import", {{"local", fehlt.string()}, {"name", "Alt"}}), fehler("other", "Datei nicht gefunden."));
  ASSERT_EQ(sh.dialog({passt.string()}), OK_NULL);
  ASSERT_TRUE(sh.rufen("dialog|open", Json::object()).contains("ok"));
  sh.ereignisse.clear();
  // The ending ".tc" is accepted, and the file gets the name given in the call: "Alt.hc" on the
  // server.
  EXPECT_EQ(sh.rufen("container_import", {{"local", passt.string()}, {"name", "Alt"}}), OK_NULL);
  EXPECT_EQ(u.ereignisse_von("Alt").front(), Json({{"name", "Alt"}, {"phase", "pruefen"}, {"done", 0}, {"total", 0}}));
  EXPECT_EQ(u.server("Alt.hc"), lesen(passt));
  EXPECT_EQ(u.marker("Alt")["sha"], kv::sha256_hex(lesen(passt)));
  // The pick is used up.
  EXPECT_EQ(sh.rufen("container_import", {{"local", passt.string()}, {"name", "Alt2"}}),
            fehler("other", "Diese Datei wurde weder gewählt noch hineingezogen."));
  // Opened here, it needs no download.
  u.dienst.mitschnitt_leeren();
  // The import left a copy with a matching marker, so opening makes no request for the container
  // file.
  ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Alt", "V")), Json({{"ok", "V:"}}));
  EXPECT_EQ(u.zugriffe("Alt.hc"), std::vector<std::string>{});
}

TEST(ContainerShell, TheSpaceCheckLetsAnExactFitPassAndRefusesOneByteMore) {
  // The account's description carries the quota in bytes; the loop replaces this first value
  // before anything is created.
  ContainerUmfeld u("perso_quota=1");
  auto& sh = *u.sh;
  // The odd 17 bytes keep the used space from being a whole number of MB.
  u.dienst.baum().datei("/Persoenlich/belegt.bin", std::string(3 * 1048576 + 17, 'b'));
  const std::uint64_t belegt = 3 * 1048576 + 17, noetig = 10 * 1048576;
  // The first quota leaves 10,485,759 bytes, one too few for 10 MB, and the message rounds this
  // down to "9 MB". The second leaves exactly 10,485,760 and must pass.
  for (const auto& [quota, gut] : {std::pair{belegt + noetig - 1, false}, std::pair{belegt + noetig, true}}) {
    u.dienst.nutzer_aendern("anna", [q = quota](kvfake::Nutzer& n) { n.beschreibung = "perso_quota=" + std::to_string(q); });
    auto r = sh.rufen("container_create", anlegen_args("Passt", 10));
    if (gut)
      EXPECT_EQ(r, OK_NULL);
    else
      EXPECT_EQ(r, fehler("other", "Nicht genug Speicher: 9 MB frei.")) << quota;
  }
  // Used above the quota: nothing is free.
  u.dienst.nutzer_aendern("anna", [](kvfake::Nutzer& n) { n.beschreibung = "perso_quota=5"; });
  // With 5 bytes of quota and far more in use, the difference would be negative; it has to show as
  // 0.
  EXPECT_EQ(sh.rufen("container_create", anlegen_args("Mehr", 10)), fehler("other", "Nicht genug Speicher: 0 MB frei."));
}

TEST(ContainerShell, ALocalCopyWithChangesTheServerLacksIsKeptAsideBeforeALock) {
  ContainerUmfeld u;
  auto& sh = *u.sh;
  u.dienst.baum().datei(std::string(ORDNER) + "Akte.hc", volume(300'000));
  // One round of open and close gives the shell a copy and a marker, the state both sides start
  // from.
  ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "V")), Json({{"ok", "V:"}}));
  ASSERT_EQ(sh.rufen("container_close", {{"name", "Akte"}, {"force", false}}), Json({{"ok", false}}));
  // Another device uploads a new version; here the copy changed meanwhile
  // without an upload (a crash before closing).
  std::string neu = volume(300'000);
  // The new version has the same size and differs in one byte, so the size alone does not reveal
  // it.
  neu[5000] = 'N';
  u.dienst.baum().datei(std::string(ORDNER) + "Akte.hc", neu);
  {
    // Changes the copy behind the shell's back, so its content no longer matches the digest in the
    // marker.
    std::fstream f(u.kopie("Akte"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(7000);
    f << "lokal";
  }
  const std::string lokal = lesen(u.kopie("Akte"));
  auto r = sh.rufen("container_open", oeffnen_args("Akte", "V"));
  const std::string text = r["err"]["message"];
  std::smatch m;
  // The whole sentence must match. The group catches the new file name, whose two runs of 8 and 6
  // digits vary from run to run, so that the file can be read below.
  ASSERT_TRUE(std::regex_match(text, m, std::regex("Die lokale Kopie von „Akte“ hatte Änderungen, die nicht auf dem Server "
                                                   "sind; sie liegt jetzt als „(Akte\\.hc\\.unsynced-\\d{8}-\\d{6})“ im "
                                                   "Container-Ordner\\.")))
      << r;
  // The local changes must survive in full; downloading over the copy would have lost them.
  EXPECT_EQ(lesen(u.container_ordner() / m[1].str()), lokal);
  EXPECT_FALSE(u.server("Akte.hc.lock")) << "the open stopped before its lock";
  // Neither of the two diverging versions is uploaded over the other.
  EXPECT_EQ(u.server("Akte.hc"), neu);
  // The next open loads the server's version.
  ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "V")), Json({{"ok", "V:"}}));
  // With the old copy out of the way, nothing stops the download any more.
  EXPECT_EQ(lesen(u.kopie("Akte")), neu);
}

TEST(ContainerShell, EveryFailureAfterTheLockRemovesIt) {
  ContainerUmfeld u;
  auto& sh = *u.sh;
  u.dienst.baum().datei(std::string(ORDNER) + "Akte.hc", volume(300'000));
  // One matching request passes and the one after it gets the status 500, so the open breaks off
  // when its lock is already written.
  u.dienst.stoerung("/api/v2/user/files", {.status = 500, .koerper = "{}", .anzahl = 1, .auslassen = 1});
  EXPECT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "V")), fehler("http", "Serverfehler (HTTP 500)."));
  // A lock left behind would keep other devices out for a day.
  EXPECT_FALSE(u.server("Akte.hc.lock"));
  // A wrong password: the mount fails, the lock goes.
  EXPECT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "V", false, false, "falsches-passwort"))["err"]["message"],
            "Nicht geöffnet (Passwort falsch oder abgebrochen): Error: Incorrect password or not a valid volume.");
  EXPECT_FALSE(u.server("Akte.hc.lock"));
  // The failed attempts must not leave an entry in the table of open containers either.
  EXPECT_EQ(sh.rufen("container_list")["ok"][0]["mounted"], nullptr);
}

TEST(ContainerShell, AnOpenUnderWayHoldsAPlaceThatOthersRefuse) {
  ContainerUmfeld u;
  auto& sh = *u.sh;
  u.dienst.baum().datei(std::string(ORDNER) + "Akte.hc", volume(300'000));
  std::ofstream(u.zustand() / "einhaengen_warten") << "";
  // Builds a raw request for schicken(), which does not wait for the answer as rufen() does;
  // otherwise the first open would block the test.
  auto ruf = [](const std::string& befehl, Json args) { return Json{{"cmd", befehl}, {"args", std::move(args)}}; };
  sh.schicken(ruf("container_open", oeffnen_args("Akte", "V")));
  // The tool is mounting; meanwhile the others see the placeholder.
  for (int i = 0; i < 2000 && !fs::exists(u.zustand() / "einhaengen_laeuft"); ++i) std::this_thread::sleep_for(5ms);
  // Without this sign that mounting has begun, the commands below could overtake the open and
  // prove nothing.
  ASSERT_TRUE(fs::exists(u.zustand() / "einhaengen_laeuft"));
  sh.schicken(ruf("container_close", {{"name", "Akte"}, {"force", false}}));
  sh.schicken(ruf("container_close_all", Json::object()));
  sh.schicken(ruf("container_delete", {{"name", "Akte"}}));
  sh.schicken(ruf("container_open", oeffnen_args("Akte", "W")));
  sh.schicken(ruf("container_list", Json::object()));
  sh.schicken(ruf("container_tool", Json::object()));
  // Each of those answered before the mount goes on: their calls come back in order after it.
  std::this_thread::sleep_for(1500ms);
  fs::remove(u.zustand() / "einhaengen_warten");
  // The answers come in the order of sending, so the open is read first although the commands
  // behind it were decided while it was waiting.
  EXPECT_EQ(sh.antwort(), Json({{"ok", "V:"}}));
  // Close and close-all refuse with the same text. The delete and the second open below see the
  // placeholder as an open container.
  EXPECT_EQ(sh.antwort(), fehler("other", "Der Container wird gerade geöffnet."));
  EXPECT_EQ(sh.antwort(), fehler("other", "Der Container wird gerade geöffnet."));
  EXPECT_EQ(sh.antwort(), fehler("other", "Bitte den Container zuerst schliessen."));
  EXPECT_EQ(sh.antwort(), fehler("other", "Der Container ist schon geöffnet."));
  auto liste = sh.antwort();
  // The placeholder is not shown as a mounted drive, since the tool has not finished yet.
  EXPECT_EQ(liste["ok"][0]["mounted"], nullptr) << liste;
  EXPECT_EQ(sh.antwort()["ok"]["haengend"], Json::array());
  EXPECT_EQ(u.server("Akte.hc").has_value(), true);
}

TEST(ContainerShell, CreateDropsAMarkerLeftByAnEarlierContainerOfTheName) {
  ContainerUmfeld u;
  auto& sh = *u.sh;
  fs::create_directories(u.container_ordner());
  // A leftover marker of other content. If it survived, it would describe the new container
  // wrongly and the next open would misjudge the copy.
  std::ofstream(u.container_ordner() / "Neu.json") << R"({"remote_size":12345,"remote_mtime":null,"sha":"alt"})";
  ASSERT_EQ(sh.rufen("container_create", anlegen_args("Neu", 10)), OK_NULL);
  EXPECT_EQ(u.marker("Neu")["remote_size"], 10 * 1048576);
  // A tool that fails leaves no copy and its first line says why.
  std::ofstream(u.zustand() / "erstellen_scheitert") << "\n  Error: not enough random data  \nmore\n";
  // The message takes the first line that is not blank, trimmed; the empty line before it and
  // "more" behind it are dropped.
  EXPECT_EQ(sh.rufen("container_create", anlegen_args("Weiter", 10)), fehler("other", "VeraCrypt: Error: not enough random data"));
  // A half-made copy must not stay, and nothing may reach the server.
  EXPECT_FALSE(fs::exists(u.kopie("Weiter")));
  EXPECT_FALSE(u.server("Weiter.hc"));
}

TEST(ContainerShell, TheNextCommandFinishesOrUndoesAReplaceThatBrokeOff) {
  ContainerUmfeld u;
  auto& sh = *u.sh;
  std::string alt = volume(300'000), neu = volume(300'000);
  // A single byte tells the two versions apart, so the copy read below shows which one was put in
  // place.
  neu[9000] = 'N';
  // The checked upload waits beside the old file moved aside: it goes in.
  u.dienst.baum().datei(std::string(ORDNER) + "Akte.hc.alt", alt);
  u.dienst.baum().datei(std::string(ORDNER) + "Akte.hc.neu", neu);
  // The main file is missing and both side files are there. The open first completes the
  // replacement and then loads the new version, even though it is read-only.
  ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "V", true)), Json({{"ok", "V:"}}));
  EXPECT_EQ(lesen(u.kopie("Akte")), neu);
  EXPECT_EQ(u.auf_dem_server(), (std::vector<std::string>{std::string(ORDNER) + "Akte.hc"}));
  ASSERT_EQ(sh.rufen("container_close", {{"name", "Akte"}, {"force", false}}), Json({{"ok", false}}));
  // The old file moved aside alone comes back before a delete.
  u.dienst.baum().entfernen(std::string(ORDNER) + "Akte.hc");
  u.dienst.baum().datei(std::string(ORDNER) + "Akte.hc.alt", alt);
  // With the old file alone, the replacement is undone: it gets its proper name back and is then
  // deleted. The empty folder shows that no side file stays behind.
  EXPECT_EQ(sh.rufen("container_delete", {{"name", "Akte"}}), OK_NULL);
  EXPECT_EQ(u.auf_dem_server(), std::vector<std::string>{});
}

TEST(ContainerShell, ADamagedOrStaleMarkerMeansTheServerVersionIsLoaded) {
  ContainerUmfeld u;
  auto& sh = *u.sh;
  const std::string inhalt = volume(300'000);
  u.dienst.baum().datei(std::string(ORDNER) + "Akte.hc", inhalt);
  ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "V", true)), Json({{"ok", "V:"}}));
  ASSERT_EQ(sh.rufen("container_close", {{"name", "Akte"}, {"force", false}}), Json({{"ok", false}}));
  const std::string sha = kv::sha256_hex(inhalt);
  // The marker as the shell wrote it. Each round must end with exactly this text again.
  const std::string passend = u.marker("Akte").dump();
  struct Fall {
    std::string marker;
    bool beiseite;  // no valid marker: the copy is kept aside first
  };
  // In the first two cases the marker is broken or has no digest, so it cannot be shown that the
  // copy equals an uploaded state, and the copy is put aside. In the other two the digest fits the
  // copy; only size or time differ from the server, so a plain download is enough.
  const Fall faelle[] = {
      {"{kaputt", true},
      {R"({"remote_size":300000,"remote_mtime":null})", true},
      {Json({{"remote_size", 299999}, {"remote_mtime", u.marker("Akte")["remote_mtime"]}, {"sha", sha}}).dump(), false},
      {Json({{"remote_size", 300000}, {"remote_mtime", "gestern"}, {"sha", sha}}).dump(), false},
  };
  for (const auto& f : faelle) {
    // Replaces the marker while the copy itself stays intact, so the marker alone decides what
    // happens.
    std::ofstream(u.container_ordner() / "Akte.json") << f.marker;
    u.dienst.mitschnitt_leeren();
    if (f.beiseite) {
      auto r = sh.rufen("container_open", oeffnen_args("Akte", "V", true));
      EXPECT_NE(r["err"]["message"].get<std::string>().find("hatte Änderungen, die nicht auf dem Server sind"), std::string::npos) << r;
      // The first open moved the copy away and stopped; the open below it then finds no copy and
      // downloads.
      EXPECT_FALSE(fs::exists(u.kopie("Akte")));
    }
    ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "V", true)), Json({{"ok", "V:"}})) << f.marker;
    // Exactly one request and no Range header: 300,000 bytes are well below the border for
    // segments.
    EXPECT_EQ(u.zugriffe("Akte.hc"), std::vector<std::string>{"GET files"}) << f.marker;
    EXPECT_EQ(u.marker("Akte").dump(), passend);
    ASSERT_EQ(sh.rufen("container_close", {{"name", "Akte"}, {"force", false}}), Json({{"ok", false}}));
  }
  // A matching marker: no download.
  u.dienst.mitschnitt_leeren();
  ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "V", true)), Json({{"ok", "V:"}}));
  EXPECT_EQ(u.zugriffe("Akte.hc"), std::vector<std::string>{});
}

TEST(ContainerShell, TheServerKeepsTheContentBeforeEachUploadADayAndBringsItBack) {
  ContainerUmfeld u;
  auto& sh = *u.sh;
  // The service's store of earlier versions has a clock of its own that the test can set, so a day
  // passes without waiting.
  auto& fassungen = u.dienst.baum().vorfassungen();
  const auto t0 = std::chrono::sys_days{std::chrono::year{2026} / 12 / 20} + 8h;
  fassungen.uhr_stellen(t0);
  // Asks the service for the kept versions through the shell's "konto" command, as the page would.
  auto vortag = [&] { return sh.rufen("konto", {{"method", "GET"}, {"path", "konto/container/vortag"}, {"body", nullptr}}); };
  // Brings back the version of a container that was recorded at ts; the time serves as its key.
  auto zurueck = [&](const std::string& name, const std::string& ts) {
    return sh.rufen("konto", {{"method", "POST"}, {"path", "konto/container/vortag/zurueck"},
                              {"body", {{"name", name}, {"ts", ts}}}});
  };
  const std::string erst = volume(300'000);
  u.dienst.baum().datei(std::string(ORDNER) + "Akte.hc", erst);
  // The first upload replaces nothing, so nothing is kept for it.
  EXPECT_EQ(vortag(), Json({{"ok", Json::array()}}));

  // A changed container is closed: the content it replaced is kept.
  ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "V")), Json({{"ok", "V:"}}));
  u.kopie_aendern("Akte", 5000, "neue Akte");
  const std::string geaendert = lesen(u.kopie("Akte"));
  ASSERT_EQ(sh.rufen("container_close", {{"name", "Akte"}, {"force", false}}), Json({{"ok", true}}));
  ASSERT_EQ(u.server("Akte.hc"), geaendert);
  const std::string ts0 = "2026-12-20T08:00:00.000Z";
  // The time is when the content was replaced, and the size is that of the old content, not of the
  // new.
  EXPECT_EQ(vortag(), Json({{"ok", {{{"name", "Akte"}, {"ts", ts0}, {"size", 300'000}}}}}));

  // Brought back a moment before the day is over; the content it replaces is kept in its turn.
  fassungen.uhr_vorstellen(24h - 1s);
  // The answer shows the record's time in UTC, without the milliseconds.
  EXPECT_EQ(zurueck("Akte", ts0), Json({{"ok", {{"meldung", "Die Fassung von „Akte“ vom 20.12.2026 08:00:00 UTC ist zurückgeholt."}}}}));
  EXPECT_EQ(u.server("Akte.hc"), erst);
  // 08:00:00 plus 24 hours minus one second. The list now holds only the changed content that was
  // just replaced; the version taken back has left it.
  const std::string ts1 = "2026-12-21T07:59:59.000Z";
  EXPECT_EQ(vortag(), Json({{"ok", {{{"name", "Akte"}, {"ts", ts1}, {"size", 300'000}}}}}));
  // The next open loads the version brought back.
  u.dienst.mitschnitt_leeren();
  ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "V", true)), Json({{"ok", "V:"}}));
  // The server's file is newer than the marker says, so the copy is fetched again even though the
  // container was closed here last.
  EXPECT_EQ(u.zugriffe("Akte.hc"), std::vector<std::string>{"GET files"});
  EXPECT_EQ(lesen(u.kopie("Akte")), erst);
  ASSERT_EQ(sh.rufen("container_close", {{"name", "Akte"}, {"force", false}}), Json({{"ok", false}}));

  // A deleted container can be brought back too; a record in the same millisecond keeps apart.
  ASSERT_EQ(sh.rufen("container_delete", {{"name", "Akte"}}), OK_NULL);
  auto liste = vortag()["ok"];
  ASSERT_EQ(liste.size(), 2u) << liste;
  // The clock has not moved since the last record, so the delete gets the next free millisecond:
  // .001 after .000. Without that step the two versions would share one key.
  EXPECT_EQ(liste[0], Json({{"name", "Akte"}, {"ts", "2026-12-21T07:59:59.001Z"}, {"size", 300'000}})) << "newest first";
  EXPECT_EQ(liste[1]["ts"], ts1);
  EXPECT_EQ(zurueck("Akte", liste[0]["ts"])["ok"]["meldung"], "Die Fassung von „Akte“ vom 21.12.2026 07:59:59 UTC ist zurückgeholt.");
  // Bringing it back after a delete replaces no file, so this adds no record; only ts1 is left.
  EXPECT_EQ(u.server("Akte.hc"), erst);

  // A version stays 24 hours from its record; one taken back is gone at once.
  fassungen.uhr_vorstellen(24h - 1ms);
  // At an age of 24 hours less one millisecond the version is still there; one millisecond later
  // it is gone, so the limit itself no longer counts as kept.
  EXPECT_EQ(vortag()["ok"].size(), 1u);
  fassungen.uhr_vorstellen(1ms);
  EXPECT_EQ(vortag(), Json({{"ok", Json::array()}}));
  // An upload straight over the file keeps what it replaces as well.
  auto hoch = kv::platform::prozess_ausfuehren(
      "curl", {"-sS", "-f", "-o", "/dev/null", "--cacert", u.dienst.zertifikate().ca.string(), "-H",
               "Authorization: Bearer " + u.dienst.zugangs_tokens("anna").back(), "-H", "Content-Type: application/octet-stream",
               "--data-binary", "neu", u.dienst.basis() + "/api/v2/user/files/upload?path=" + ORDNER + "Akte.hc"});
  // curl uploads past the shell and its side files, using the account's latest token. If it fails,
  // its error output explains why.
  ASSERT_TRUE(hoch && hoch->exit_code == 0) << (hoch ? hoch->fehler_ausgabe : hoch.error());
  ASSERT_EQ(u.server("Akte.hc"), "neu");
  // The clock has gone on by exactly 24 hours since the last record, hence the same time of day on
  // the 22nd.
  EXPECT_EQ(vortag(), Json({{"ok", {{{"name", "Akte"}, {"ts", "2026-12-22T07:59:59.000Z"}, {"size", 300'000}}}}}));
  const std::string weg_de = "Eine solche frühere Fassung von „Akte“ wird nicht aufbewahrt (sie bleiben 24 Stunden).";
  // ts1 has expired and ts0 was taken back earlier; both get the same text, since neither is kept
  // any more.
  EXPECT_EQ(zurueck("Akte", ts1), fehler("other", weg_de));
  EXPECT_EQ(zurueck("Akte", ts0), fehler("other", weg_de));
  EXPECT_EQ(zurueck("Fehlt", ts0), fehler("other", "Einen Container „Fehlt“ gibt es nicht."));
  // The refused calls must not touch the current file.
  EXPECT_EQ(u.server("Akte.hc"), "neu");
  ASSERT_EQ(sh.rufen("sprache_setzen", {{"sprache", "en"}}), OK_NULL);
  EXPECT_EQ(zurueck("Akte", ts1), fehler("other", "No such earlier version of “Akte” is kept (they stay 24 hours)."));
  EXPECT_EQ(zurueck("Fehlt", ts0), fehler("other", "There is no container “Fehlt”."));
}

}  // namespace
