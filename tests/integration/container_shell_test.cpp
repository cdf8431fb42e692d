// Encrypted containers through the headless shell against the fake service
// and a scripted stand-in for VeraCrypt's Linux program, in a private mount
// namespace (the shell runs under unshare -m as root).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "app/shell_helfer.hpp"
#include "dienst_hilfen.hpp"
#include "platform/prozess.hpp"
#include "veracrypt/modell.hpp"

namespace {

namespace fs = std::filesystem;
using kvtest::fehler;
using kvtest::Json;
using kvtest::OK_NULL;
using namespace std::chrono_literals;

constexpr const char* PASSWORT = "korrekt-pferd-1";
constexpr const char* ORDNER = "/Persoenlich/Container/";

std::string lesen(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A volume the stand-in opens with this password: its first line names the
// password's digest, the rest fills it to the size.
std::string volume(std::size_t groesse, const std::string& passwort = PASSWORT) {
  std::string s = "KVATTRAPPE " + kv::sha256_hex(passwort + "|") + " AES sha512\n";
  s.resize(groesse, 'v');
  return s;
}

Json oeffnen_args(const std::string& name, const std::string& target, bool readonly = false, bool force = false,
                  const std::string& passwort = PASSWORT) {
  return {{"name", name}, {"target", target}, {"password", passwort}, {"keyfile", nullptr},
          {"readonly", readonly}, {"force", force}};
}

Json anlegen_args(const std::string& name, std::uint64_t mb, const std::string& enc = "aes",
                  const std::string& hash = "sha512", const std::string& passwort = PASSWORT) {
  return {{"name", name}, {"sizeMb", mb}, {"password", passwort}, {"encryption", enc}, {"hash", hash}, {"keyfile", nullptr}};
}

std::string zeit_vor(std::chrono::seconds s) {
  return kv::veracrypt::zeit_text(std::chrono::system_clock::now() - s);
}

struct ContainerUmfeld : kvtest::Umfeld {
  explicit ContainerUmfeld(std::string beschreibung = "") {
    if (::geteuid() != 0) ADD_FAILURE() << "the container tests mount file systems: run them as root";
    for (const char* p : {"unshare", "nsenter", "mount", "sha256sum", "truncate"})
      if (!kv::platform::programm_suchen(p)) ADD_FAILURE() << p << " is missing; install util-linux and coreutils";
    fs::create_directories(vc_ordner());
    fs::copy_file(fs::path(KV_SOURCE_DIR) / "tests/integration/veracrypt_attrappe.sh", vc_ordner() / "veracrypt");
    ::chmod((vc_ordner() / "veracrypt").c_str(), 0755);
    umgebung.emplace_back("KORVANE_VERACRYPT", (vc_ordner() / "veracrypt").string());
    umgebung.emplace_back("KORVANE_CONTAINER_TAKT_MS", "5");
    umgebung.emplace_back("COMPUTERNAME", "LAPTOP");
    dienst.nutzer_anlegen("anna", {"pw", false, "", std::move(beschreibung)});
    sh = std::make_unique<kvtest::Shell>(std::vector<std::string>{"unshare", "-m", "--propagation", "private"},
                                         ordner.pfad() / "daten", umgebung);
    EXPECT_EQ(sh->rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), OK_NULL);
    dienst.mitschnitt_leeren();
  }
  ~ContainerUmfeld() {
    // The holders of mounted copies end, and with them the namespace.
    std::ifstream in(zustand() / "einhaengungen");
    for (std::string punkt, pid; std::getline(in, punkt, '\t') && std::getline(in, pid);) ::kill(std::stoi(pid), SIGKILL);
    sh->beenden();
  }

  fs::path vc_ordner() { return ordner.pfad() / "vc"; }
  fs::path zustand() { return vc_ordner() / "zustand"; }
  fs::path container_ordner() { return ordner.pfad() / "daten" / "container"; }
  fs::path kopie(const std::string& name) { return container_ordner() / (name + ".hc"); }
  fs::path laufwerk(char b) { return ordner.pfad() / "home/run/ch.korvane.download/laufwerk" / std::string(1, b); }
  Json marker(const std::string& name) { return Json::parse(lesen(container_ordner() / (name + ".json"))); }
  std::optional<std::string> server(const std::string& datei) { return dienst.baum().inhalt(ORDNER + datei); }
  Json lock(const std::string& name) { return Json::parse(server(name + ".hc.lock").value_or("null")); }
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
      if (p == m.query.end() || p->second != ORDNER + datei) continue;
      auto r = m.kopf.find("range");
      out.push_back(m.methode + " " + m.pfad.substr(13) + (r != m.kopf.end() ? " " + r->second : ""));
    }
    return out;
  }
  // Runs the stand-in inside the shell's mount namespace, as another program would.
  int im_namensraum(std::vector<std::string> args, const std::string& eingabe = "") {
    std::vector<std::string> voll = {"nsenter", "-t", std::to_string(sh->pid()), "-m", "--",
                                     (vc_ordner() / "veracrypt").string()};
    voll.insert(voll.end(), args.begin(), args.end());
    kv::platform::ProzessOptionen o;
    o.eingabe = eingabe;
    auto r = kv::platform::prozess_ausfuehren(voll[0], {voll.begin() + 1, voll.end()}, o);
    return r ? r->exit_code : -1;
  }
  std::set<std::string> lokal() {
    std::set<std::string> s;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(container_ordner(), ec)) s.insert(e.path().filename().string() + ":" + lesen(e.path()).substr(0, 64));
    return s;
  }
  std::vector<std::string> auf_dem_server() { return dienst.baum().unter("/Persoenlich/Container"); }
  std::vector<Json> ereignisse_von(const std::string& name) {
    std::vector<Json> out;
    for (const auto& e : sh->ereignisse)
      if (e["event"] == "container-changed" && e["payload"]["name"] == name) out.push_back(e["payload"]);
    return out;
  }

  std::unique_ptr<kvtest::Shell> sh;
};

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
    const auto& [hash, hash_name] = hashes[i % std::size(hashes)];
    const std::string name = "Probe " + std::to_string(i);
    ASSERT_EQ(sh.rufen("container_create", anlegen_args(name, 10, enc, hash)), OK_NULL) << enc;
    const std::string aufruf = u.aufrufe().back();
    EXPECT_NE(aufruf.find("--create " + u.kopie(name).string() + " --size=10M"), std::string::npos) << aufruf;
    EXPECT_NE(aufruf.find(std::string("--encryption=") + enc_name + " --hash=" + hash_name), std::string::npos) << aufruf;
    EXPECT_NE(aufruf.find("--stdin"), std::string::npos) << aufruf;
    EXPECT_EQ(u.server(name + ".hc")->size(), 10u * 1048576u);
  }

  ASSERT_EQ(sh.rufen("container_create", anlegen_args("Steuer 2025", 10)), OK_NULL);
  const std::string erstellt = lesen(u.kopie("Steuer 2025"));
  EXPECT_EQ(u.server("Steuer 2025.hc"), erstellt);
  EXPECT_EQ(u.marker("Steuer 2025")["remote_size"], 10 * 1048576);
  EXPECT_EQ(u.marker("Steuer 2025")["sha"], kv::sha256_hex(erstellt));
  auto ev = u.ereignisse_von("Steuer 2025");
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(ev.front(), Json({{"name", "Steuer 2025"}, {"phase", "erstellen"}, {"done", 0}, {"total", 10}}));
  EXPECT_EQ(ev.back(), Json({{"name", "Steuer 2025"}, {"phase", "hochladen"}, {"done", 10485760}, {"total", 10485760}}));
  // The upload went in under the side name and was moved into place.
  const auto wege = u.zugriffe("Steuer 2025.hc.neu");
  ASSERT_FALSE(wege.empty());
  EXPECT_EQ(wege.front(), "POST files/upload");

  u.dienst.mitschnitt_leeren();
  sh.ereignisse.clear();
  EXPECT_EQ(sh.rufen("container_open", oeffnen_args("Steuer 2025", " v: ")), Json({{"ok", "V:"}}));
  EXPECT_EQ(u.zugriffe("Steuer 2025.hc"), std::vector<std::string>{}) << "the marker said the copy is current";
  EXPECT_TRUE(u.ereignisse_von("Steuer 2025").empty());
  EXPECT_EQ(u.lock("Steuer 2025")["geraet"], "LAPTOP (linux)");
  EXPECT_EQ(u.lock("Steuer 2025")["benutzer"], "anna");
  auto liste = sh.rufen("container_list")["ok"];
  ASSERT_EQ(liste.size(), 10u);
  EXPECT_EQ(liste[9]["name"], "Steuer 2025");
  EXPECT_EQ(liste[9]["mounted"], "V:");
  EXPECT_EQ(liste[9]["lockOwn"], true);
  EXPECT_EQ(sh.rufen("container_tool")["ok"],
            Json({{"installed", true}, {"windows", true}, {"adminPrompt", false}, {"hint", nullptr}, {"haengend", Json::array()}}));

  // The user works in the container: its copy changes.
  {
    std::fstream f(u.kopie("Steuer 2025"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4096);
    f << "neue Steuerdaten";
  }
  const std::string geaendert = lesen(u.kopie("Steuer 2025"));
  EXPECT_EQ(sh.rufen("container_close", {{"name", "Steuer 2025"}, {"force", false}}), Json({{"ok", true}}));
  EXPECT_EQ(u.server("Steuer 2025.hc"), geaendert);
  EXPECT_FALSE(u.server("Steuer 2025.hc.lock"));
  EXPECT_FALSE(u.server("Steuer 2025.hc.neu"));
  EXPECT_FALSE(u.server("Steuer 2025.hc.alt"));
  EXPECT_EQ(u.marker("Steuer 2025")["sha"], kv::sha256_hex(geaendert));
  EXPECT_EQ(u.marker("Steuer 2025")["remote_mtime"], *u.dienst.baum().geaendert(std::string(ORDNER) + "Steuer 2025.hc"));
  EXPECT_EQ(sh.rufen("container_close", {{"name", "Steuer 2025"}, {"force", false}}),
            fehler("other", "Der Container ist nicht geöffnet."));
  // Unchanged: a second round uploads nothing.
  ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Steuer 2025", "V")), Json({{"ok", "V:"}}));
  u.dienst.mitschnitt_leeren();
  EXPECT_EQ(sh.rufen("container_close", {{"name", "Steuer 2025"}, {"force", false}}), Json({{"ok", false}}));
  EXPECT_EQ(u.zugriffe("Steuer 2025.hc.neu"), std::vector<std::string>{});
  EXPECT_FALSE(u.server("Steuer 2025.hc.lock"));
  // The password never reached an argument.
  for (const auto& a : u.aufrufe()) EXPECT_EQ(a.find(PASSWORT), std::string::npos) << a;
}

TEST(ContainerShell, BadInputGetsItsTextAndChangesNothing) {
  ContainerUmfeld u;
  auto& sh = *u.sh;
  u.dienst.baum().datei(std::string(ORDNER) + "Akte.hc", volume(300'000));
  ASSERT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "K")), Json({{"ok", "K:"}}));
  ASSERT_EQ(sh.rufen("container_close", {{"name", "Akte"}, {"force", false}}), Json({{"ok", false}}));
  const fs::path ordner_als_schluessel = u.ordner.pfad();
  const std::string name41(41, 'a');
  const std::string name_text = "Name: 1–40 Zeichen, nur Buchstaben, Ziffern, Leerzeichen, - und _.";
  const std::string passwort_text = "Das Passwort muss mindestens 10 Zeichen haben (mit Schlüsseldatei darf es leer bleiben).";
  struct Fall {
    std::string befehl;
    Json args;
    Json antwort;
  };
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
  const auto server_vorher = u.auf_dem_server();
  const auto lokal_vorher = u.lokal();
  for (const auto& f : faelle) {
    EXPECT_EQ(sh.rufen(f.befehl, f.args), f.antwort) << f.befehl << " " << f.args;
    EXPECT_EQ(u.auf_dem_server(), server_vorher) << f.args;
    EXPECT_EQ(u.lokal(), lokal_vorher) << f.args;
  }
  EXPECT_EQ(sh.rufen("container_list")["ok"].size(), 1u);
  // English texts follow the language switch.
  ASSERT_EQ(sh.rufen("sprache_setzen", {{"sprache", "en"}}), OK_NULL);
  EXPECT_EQ(sh.rufen("container_create", anlegen_args("Neu", 9)), fehler("other", "Size: 10 MB to 500 GB."));
  EXPECT_EQ(sh.rufen("container_open", oeffnen_args("Akte", "B")), fehler("other", "Please choose a drive letter D–Z."));
  EXPECT_EQ(sh.rufen("container_create", anlegen_args("Neu", 10, "aes", "sha512", "123456789")),
            fehler("other", "The password must have at least 10 characters (it may stay empty with a key file)."));
}

}  // namespace
