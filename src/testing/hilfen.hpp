#pragma once
// Shared pieces of the unit tests: a temporary folder, an environment
// variable set for one scope, and the application on the headless back end.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "framework/headless.hpp"
#include "runtime/laufzeit.hpp"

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

// A loopback TCP port that was free a moment ago, for peers started by a test.
inline int freier_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t l = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
  ::close(s);
  return ntohs(a.sin_port);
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
  ~HeadlessAnwendung() {
    // Life-long tasks of this application end before the application does.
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
