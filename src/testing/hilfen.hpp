#pragma once
// Shared pieces of the unit tests: a temporary folder, an environment
// variable set for one scope, and the application on the headless back end.
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "framework/headless.hpp"
#include "runtime/laufzeit.hpp"
#include "systemsicherung/pruefen_task.hpp"

namespace kv::testing {

// Writes the configuration of a private session bus that starts no services
// on demand (what a test needs on it, it starts itself).
inline void bus_konfiguration_schreiben(const std::filesystem::path& datei) {
  std::ofstream(datei) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                          "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                          "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                          "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                          "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
}

class TempOrdner {
 public:
  TempOrdner() {
    std::string muster = (std::filesystem::temp_directory_path() / "kv-test-XXXXXX").string();
    pfad_ = ::mkdtemp(muster.data());
  }
  ~TempOrdner() {
    std::error_code ec;
    std::filesystem::remove_all(pfad_, ec);
  }
  const std::filesystem::path& pfad() const { return pfad_; }

 private:
  std::filesystem::path pfad_;
};

// Sets (or with nullopt unsets) an environment variable until the end of the scope.
class Umgebung {
 public:
  Umgebung(const char* name, std::optional<std::string> wert) : name_(name) {
    if (const char* alt = std::getenv(name)) alt_ = alt;
    if (wert)
      ::setenv(name, wert->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~Umgebung() {
    if (alt_)
      ::setenv(name_, alt_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> alt_;
};

// A loopback TCP port for a peer started by a test, free now and kept for
// this process until it ends. It lies below the kernel's range for
// automatically chosen ports, so no server bound to port 0 and no outgoing
// connection of another test can take it meanwhile; a lock file per port in
// the temporary folder keeps test processes running side by side from
// handing out the same one.
inline int freier_port() {
  static std::mutex m;
  std::lock_guard lock(m);
  constexpr int VON = 20000, BIS = 32000;
  const std::filesystem::path ordner = std::filesystem::temp_directory_path() / "kv-testports";
  std::error_code ec;
  std::filesystem::create_directories(ordner, ec);
  static unsigned naechster = static_cast<unsigned>(::getpid()) * 7919u;
  for (int versuch = 0; versuch < BIS - VON; ++versuch) {
    const int port = VON + static_cast<int>(naechster++ % static_cast<unsigned>(BIS - VON));
    const std::string datei = (ordner / std::to_string(port)).string();
    const int fd = ::open(datei.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool frei = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (s >= 0) ::close(s);
    if (frei) return port;  // the locked descriptor stays open until the process ends
    ::close(fd);
  }
  ADD_FAILURE() << "no free loopback port between " << VON << " and " << BIS;
  return 0;
}

// A gate that threads wait at until it has been passed n times in all
// (a mutex and condition variable; no atomic waits).
class Tor {
 public:
  explicit Tor(int n) : offen_(n) {}
  void ankommen_und_warten() {
    std::unique_lock lock(m_);
    if (--offen_ <= 0) cv_.notify_all();
    cv_.wait(lock, [&] { return offen_ <= 0; });
  }
  void oeffnen() {
    std::lock_guard lock(m_);
    offen_ = 0;
    cv_.notify_all();
  }
  void warten() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return offen_ <= 0; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int offen_;
};

// The application with the real setup hook on the headless back end.
class HeadlessAnwendung {
 public:
  explicit HeadlessAnwendung(const std::filesystem::path& datenordner) : app(datenordner) {
    runtime::Laufzeit::global().hauptthread_setzen([this](std::function<void()> fn) { app.auf_hauptthread(std::move(fn)); });
    app.auf_hauptthread_warten([&] { state = app::setup(app, {}); });
    app.bruecke_setzen(app::bruecke_bauen(app, state));
  }
  ~HeadlessAnwendung() { aufgaben_beenden(state); }

  // Ends the life-long tasks the setup started (before its application ends).
  static void aufgaben_beenden(const std::shared_ptr<app::AppState>& state) {
    if (state && state->warteschlange) {
      state->warteschlange->sicherung.abbrechen();
      state->warteschlange->sicherung.warten();
    }
    if (state && state->sync && state->sync->schleife.gueltig()) {
      state->sync->schleife.abbrechen();
      state->sync->schleife.warten();
    }
    // The reminder task holds the calendar, and through the vault the
    // session: left running, the session's kept-alive connections would
    // outlive the application.
    if (state)
      for (runtime::Aufgabe* a : {&state->tresor_auto_sperre, &state->kalender_erinnerungen})
        if (a->gueltig()) {
          a->abbrechen();
          a->warten();
        }
    // Pending clipboard clearings use the application, which goes next.
    if (state) state->zwischenablage_leeren.beenden();
    systemsicherung::pruefen_task_beenden();
    runtime::Laufzeit::global().warten_bis_leer(std::chrono::seconds(30));
    runtime::Laufzeit::global().hauptthread_setzen(nullptr);
  }

  framework::Antwort rufen(const std::string& befehl, nlohmann::json args = nlohmann::json::object(),
                           const std::string& fenster = "main") {
    return app.aufrufen(fenster, befehl, std::move(args)).get();
  }
  // The JSON value of an answer (result or error).
  static nlohmann::json wert(const framework::Antwort& a) {
    return nlohmann::json(framework::json_wert(framework::Antwortwert(a.wert)));
  }

  framework::HeadlessApp app;
  std::shared_ptr<app::AppState> state;
};

}  // namespace kv::testing
