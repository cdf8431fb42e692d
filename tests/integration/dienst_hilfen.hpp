#pragma once
// Helpers of the service-client tests: a private D-Bus session with its own
// unlocked gnome-keyring (or none), the fake service, and the headless command
// shell driven one call at a time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <functional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_dienst.hpp"
#include "testing/hilfen.hpp"

extern char** environ;

namespace kvtest {

using Json = nlohmann::json;
using Umgebung = std::vector<std::pair<std::string, std::string>>;

// Runs a program with an argument vector, extra environment and optional
// pipes to its standard input and output.
class Kind {
 public:
  Kind(const std::vector<std::string>& args, const Umgebung& umgebung, bool pipes) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      auto eq = s.find('=');
      if (eq != std::string::npos) env[s.substr(0, eq)] = s.substr(eq + 1);
    }
    for (const auto& [k, v] : umgebung) env[k] = v;
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int ein[2] = {-1, -1}, aus[2] = {-1, -1};
    if (pipes) {
      if (::pipe2(ein, O_CLOEXEC) != 0 || ::pipe2(aus, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
      posix_spawn_file_actions_adddup2(&fa, ein[0], 0);
      posix_spawn_file_actions_adddup2(&fa, aus[1], 1);
    }
    if (posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0)
      throw std::runtime_error("cannot start " + args[0]);
    posix_spawn_file_actions_destroy(&fa);
    if (pipes) {
      ::close(ein[0]);
      ::close(aus[1]);
      schreiben_ = ::fdopen(ein[1], "w");
      lesen_ = ::fdopen(aus[0], "r");
    }
  }
  // A child that does not end within two minutes of its input closing is
  // killed and the test fails; its output is read meanwhile, so a child that
  // writes on does not block on a full pipe.
  ~Kind() {
    eingabe_schliessen();
    if (pid_ > 0) ende_abwarten(std::chrono::minutes(2));
    if (lesen_) std::fclose(lesen_);
  }
  void zeile(const std::string& z) {
    std::fputs((z + "\n").c_str(), schreiben_);
    std::fflush(schreiben_);
  }
  // One line of output; empty at the end.
  std::string zeile_lesen() {
    char* puffer = nullptr;
    std::size_t groesse = 0;
    const ssize_t n = ::getline(&puffer, &groesse, lesen_);
    std::string z = n > 0 ? std::string(puffer, static_cast<std::size_t>(n)) : std::string();
    std::free(puffer);
    if (z.ends_with('\n')) z.pop_back();
    return z;
  }
  void eingabe_schliessen() {
    if (schreiben_) std::fclose(schreiben_);
    schreiben_ = nullptr;
  }
  int warten() {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return code_;
  }
  pid_t pid() const { return pid_; }

  // Waits for the end as the destructor does; the exit code (137 when killed).
  int ende_abwarten(std::chrono::seconds grenze) {
    const auto frist = std::chrono::steady_clock::now() + grenze;
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return code_;
      }
      if (std::chrono::steady_clock::now() > frist) {
        ADD_FAILURE() << "child " << pid_ << " did not end within " << grenze.count() << " s; killed";
        ::kill(pid_, SIGKILL);
        return warten();
      }
      if (!lesen_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      pollfd p{::fileno(lesen_), POLLIN, 0};
      char puffer[4096];
      if (::poll(&p, 1, 20) > 0 && ::read(p.fd, puffer, sizeof puffer) <= 0) {
        std::fclose(lesen_);  // the child closed its output
        lesen_ = nullptr;
      }
    }
  }

 private:
  pid_t pid_ = -1;
  int code_ = -1;
  FILE* schreiben_ = nullptr;
  FILE* lesen_ = nullptr;
};

// A D-Bus session of its own without service activation, with an unlocked
// gnome-keyring when asked for.
class PrivateSitzung {
 public:
  PrivateSitzung(const std::filesystem::path& home, bool mit_schluesselbund) {
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    auto konfig = home / "bus.conf";
    kv::testing::bus_konfiguration_schreiben(konfig);
    auto ausgabe = home / "bus.txt";
    auto r = lauf({"sh", "-c", "exec dbus-daemon --config-file=\"$1\" --fork --print-address=1 --print-pid=1 > \"$2\"",
                   "sh", konfig.string(), ausgabe.string()},
                  {});
    if (r != 0) ADD_FAILURE() << "dbus-daemon failed; install it with: apt-get install dbus";
    std::ifstream in(ausgabe);
    std::getline(in, adresse_);
    std::string pid;
    std::getline(in, pid);
    bus_pid_ = pid.empty() ? -1 : std::stoi(pid);
    umgebung_ = {{"HOME", home.string()},
                 {"XDG_DATA_HOME", (home / ".local/share").string()},
                 {"XDG_RUNTIME_DIR", (home / "run").string()},
                 {"DBUS_SESSION_BUS_ADDRESS", adresse_}};
    if (mit_schluesselbund) schluesselbund_starten();
  }
  // The keyring keeps its items in HOME, so a restarted one holds them again.
  void schluesselbund_starten() {
    Kind k({"sh", "-c", "printf test | exec gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null"},
           umgebung_, false);
    if (k.warten() != 0) ADD_FAILURE() << "gnome-keyring-daemon failed; install it with: apt-get install gnome-keyring";
    // The daemon may return before it owns its name on the bus; a busy machine
    // would otherwise see the first calls fail.
    Kind warten({"sh", "-c",
                 "for i in $(seq 200); do dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                 "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets "
                 "| grep -q 'boolean true' && exit 0; sleep 0.05; done; exit 1"},
                umgebung_, false);
    if (warten.warten() != 0) ADD_FAILURE() << "the keyring did not appear on the private bus";
  }
  // Ends the keyring this session started (found as the owner of its name on the bus).
  void schluesselbund_beenden() {
    Kind k({"sh", "-c",
            "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
            "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk '/uint32/ {print $2}'"},
           umgebung_, true);
    k.eingabe_schliessen();
    const std::string pid = k.zeile_lesen();
    k.warten();
    if (pid.empty()) {
      ADD_FAILURE() << "no keyring on the private bus";
      return;
    }
    const pid_t p = std::stoi(pid);
    ::kill(p, SIGTERM);
    for (int i = 0; i < 500 && ::kill(p, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~PrivateSitzung() {
    if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
  }
  const Umgebung& umgebung() const { return umgebung_; }

  static int lauf(const std::vector<std::string>& args, const Umgebung& u) {
    Kind k(args, u, false);
    return k.warten();
  }

 private:
  std::string adresse_;
  pid_t bus_pid_ = -1;
  Umgebung umgebung_;
};

// Environment of a window program that talks to the fake service and keeps its
// secrets in the private session's keyring (its X display stays the test's).
inline std::vector<std::string> fenster_umgebung(const kvfake::FakeDienst& dienst, const PrivateSitzung& sitzung) {
  std::vector<std::string> u = {"KORVANE_DIENST_BASIS=" + dienst.basis(),
                                "KORVANE_DIENST_CA=" + dienst.zertifikate().ca.string()};
  for (const auto& [name, w] : sitzung.umgebung())
    if (name == "DBUS_SESSION_BUS_ADDRESS" || name == "XDG_RUNTIME_DIR") u.push_back(name + "=" + w);
  return u;
}

// The headless command shell, one call at a time.
class Shell {
 public:
  Shell(const std::filesystem::path& daten, Umgebung umgebung)
      : kind_({KV_HEADLESS_BIN, daten.string()}, umgebung, true) {}
  // Started through another program first (setpriv and its arguments).
  Shell(std::vector<std::string> vorsatz, const std::filesystem::path& daten, Umgebung umgebung)
      : kind_(mit_vorsatz(std::move(vorsatz), daten), umgebung, true) {}

  // Sends one call and waits for its answer; events before it are kept.
  Json rufen(const std::string& befehl, Json args = Json::object()) { return senden(Json{{"cmd", befehl}, {"args", std::move(args)}}); }
  // A raw-body call: the body in base64, the headers as the page sends them.
  Json roh_rufen(const std::string& befehl, const std::string& body_b64, Json headers) {
    return senden(Json{{"cmd", befehl}, {"body_b64", body_b64}, {"headers", std::move(headers)}});
  }
  Json senden(const Json& aufruf) {
    schicken(aufruf);
    return antwort();
  }
  // A call sent without waiting; its answer comes with antwort(), in the
  // order of the calls, while the calls themselves run side by side.
  void schicken(const Json& aufruf) { kind_.zeile(aufruf.dump()); }
  Json antwort() {
    for (;;) {
      std::string z = kind_.zeile_lesen();
      if (z.empty()) return Json{{"ende", true}};
      auto j = Json::parse(z);
      if (j.contains("event")) {
        if (bei_ereignis) bei_ereignis(j);
        ereignisse.push_back(std::move(j));
        ereignis_zeilen.push_back(std::move(z));
        continue;
      }
      letzte_antwort = std::move(z);
      return j;
    }
  }
  // What the next file dialog answers, as the user's pick.
  Json dialog(const std::vector<std::string>& pfade) { return senden(Json{{"dialog", pfade}}); }
  // The user drops files on a window.
  Json ablegen(const std::string& fenster, const std::vector<std::string>& pfade) {
    return senden(Json{{"drop", {{"window", fenster}, {"paths", pfade}}}});
  }
  // Closes the input; the exit code once the program has ended (at most two minutes).
  int beenden() {
    kind_.eingabe_schliessen();
    return kind_.ende_abwarten(std::chrono::minutes(2));
  }

  std::vector<Json> ereignisse;
  // The lines as the program wrote them (key order kept): every event, and the last answer.
  std::vector<std::string> ereignis_zeilen;
  std::string letzte_antwort;
  // Called for each event as it arrives, while a call waits for its answer.
  std::function<void(const Json&)> bei_ereignis;
  pid_t pid() const { return kind_.pid(); }

 private:
  static std::vector<std::string> mit_vorsatz(std::vector<std::string> v, const std::filesystem::path& daten) {
    v.push_back(KV_HEADLESS_BIN);
    v.push_back(daten.string());
    return v;
  }
  Kind kind_;
};

// The fake service, a private session with a keyring, and the environment
// that points the program at both.
struct Umfeld {
  explicit Umfeld(bool mit_schluesselbund = true)
      : dienst(ordner.pfad() / "dienst"), sitzung(ordner.pfad() / "home", mit_schluesselbund) {
    umgebung = sitzung.umgebung();
    umgebung.emplace_back("KORVANE_DIENST_BASIS", dienst.basis());
    umgebung.emplace_back("KORVANE_DIENST_CA", dienst.zertifikate().ca.string());
  }
  Shell shell() { return Shell(ordner.pfad() / "daten", umgebung); }

  kv::testing::TempOrdner ordner;
  kvfake::FakeDienst dienst;
  PrivateSitzung sitzung;
  Umgebung umgebung;
};

inline Json fehler(const std::string& code, const std::string& nachricht) {
  return Json{{"err", {{"code", code}, {"message", nachricht}}}};
}
inline const Json OK_NULL = Json{{"ok", nullptr}};

}  // namespace kvtest
