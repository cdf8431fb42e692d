#pragma once
// Peers of the cloud tests: rclone's WebDAV server over a folder (the
// Nextcloud stand-in over TLS, and behind nginx the service's WebDAV face), a
// recording wrapper in place of the rclone program, and the in-process
// application in a private session with the test's environment.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dienst_hilfen.hpp"
#include "nginx_peer.hpp"

namespace kvtest {

// "rclone serve webdav" over a folder, with Basic auth, on a loopback port.
class RcloneWebdav {
 public:
  RcloneWebdav(const std::filesystem::path& ordner, const std::string& benutzer, const std::string& passwort,
               const std::string& basisurl, const kvfake::Zertifikate* tls = nullptr)
      : benutzer_(benutzer), args_{"rclone", "serve", "webdav", ordner.string(), "--baseurl", basisurl} {
    std::filesystem::create_directories(ordner);
    port_ = freier_port();
    tls_ = tls != nullptr;
    args_.insert(args_.end(), {"--addr", "127.0.0.1:" + std::to_string(port_)});
    if (tls) args_.insert(args_.end(), {"--cert", tls->zertifikat.string(), "--key", tls->schluessel.string()});
    starten(passwort);
  }
  ~RcloneWebdav() { beenden(); }
  // The same server on the same port with another password.
  void neu_starten(const std::string& passwort) {
    beenden();
    for (int i = 0; i < 200 && port_offen(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    starten(passwort);
  }
  std::string adresse() const { return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

 private:
  void starten(const std::string& passwort) {
    kind_ = std::make_unique<Kind>(args_, Umgebung{{"RCLONE_USER", benutzer_}, {"RCLONE_PASS", passwort}, {"RCLONE_CONFIG", "/dev/null"}},
                                   false);
    for (int i = 0; i < 200 && !port_offen(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(port_offen(port_)) << "rclone serve webdav did not start; install it with: apt-get install rclone";
  }
  void beenden() {
    if (kind_) ::kill(kind_->pid(), SIGTERM);
    kind_.reset();
  }

  std::string benutzer_;
  std::vector<std::string> args_;
  int port_ = 0;
  bool tls_ = false;
  std::unique_ptr<Kind> kind_;
};

// A wrapper in place of the rclone program: records each call's arguments
// (one line per call, arguments separated by \x1f), then runs rclone.
class RcloneAufnahme {
 public:
  explicit RcloneAufnahme(const std::filesystem::path& ordner) : skript_(ordner / "korvane-rclone"), log_(ordner / "aufrufe.log") {
    std::filesystem::create_directories(ordner);
    std::ofstream(skript_) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\037' \"$a\" >> '" << log_.string()
                           << "'; done\nprintf '\\n' >> '" << log_.string() << "'\nexec rclone \"$@\"\n";
    ::chmod(skript_.c_str(), 0755);
    std::ofstream(log_).flush();
  }
  const std::filesystem::path& programm() const { return skript_; }
  std::string alles() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The calls so far, each as its argument list.
  std::vector<std::vector<std::string>> aufrufe() const {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(alles());
    for (std::string zeile; std::getline(in, zeile);) {
      std::vector<std::string> args;
      std::size_t start = 0;
      for (std::size_t t; (t = zeile.find('\x1f', start)) != std::string::npos; start = t + 1) args.push_back(zeile.substr(start, t - start));
      out.push_back(std::move(args));
    }
    return out;
  }
  // The first argument after rclone's fixed options of each call ("config", "lsjson", "mount", ...).
  std::vector<std::string> befehle() const {
    std::vector<std::string> out;
    for (const auto& a : aufrufe()) {
      std::size_t i = 0;
      while (i < a.size() && a[i].starts_with("--")) i += (a[i] == "--ask-password=false") ? 1 : 2;
      out.push_back(i < a.size() ? a[i] : "");
    }
    return out;
  }

 private:
  std::filesystem::path skript_, log_;
};

// Lines of a stand-in rclone script that set the shell variable `name` to
// the argument after `option` and `letztes` to the last argument.
inline std::string sh_argument_nach(const std::string& option, const std::string& name) {
  return name + "=; vorher=; letztes=\nfor a in \"$@\"; do [ \"$vorher\" = " + option + " ] && " + name +
         "=$a; vorher=$a; letztes=$a; done\n";
}

// The fake service, a private session with a keyring, the recording rclone
// and the application in-process, with the test's environment set in this
// process (each test runs in a process of its own).
struct CloudUmfeld {
  CloudUmfeld() : aufnahme(u.ordner.pfad() / "bin") {
    u.umgebung.emplace_back("KORVANE_RCLONE", aufnahme.programm().string());
    u.umgebung.emplace_back("XDG_STATE_HOME", (u.ordner.pfad() / "state").string());
    for (const auto& [name, wert] : u.umgebung) ::setenv(name.c_str(), wert.c_str(), 1);
  }
  Umfeld u;
  RcloneAufnahme aufnahme;
};

}  // namespace kvtest

namespace kvtest {

// The service's WebDAV face: nginx in front of the fake, passing "/dav/" to
// rclone's WebDAV server over a folder that holds the account's tree. nginx
// records the device header and refuses bodies above max_koerper with 413.
struct DienstMitDav {
  DienstMitDav(CloudUmfeld& c, const std::string& benutzer, const std::string& passwort, const std::string& max_koerper = "1g")
      : baum(c.u.ordner.pfad() / "dav"),
        dav(baum, benutzer, passwort, "/dav"),
        nginx(c.u.ordner.pfad() / "nginx", c.u.dienst.zertifikate(), c.u.dienst.basis(),
              "    location /dav/ { access_log " + (c.u.ordner.pfad() / "nginx" / "dav.log").string() +
                  " dav; client_max_body_size " + max_koerper +
                  "; proxy_request_buffering off; proxy_set_header Host $http_host; proxy_pass " + dav.adresse() + "; }\n") {
    c.u.dienst.nutzer_anlegen(benutzer, {passwort, false, "", "", false});
    ::setenv("KORVANE_DIENST_BASIS", nginx.basis().c_str(), 1);
    std::filesystem::create_directories(baum / "Persoenlich");
  }
  std::vector<std::string> dav_log() const {
    std::ifstream in(baum.parent_path() / "nginx" / "dav.log");
    std::vector<std::string> out;
    for (std::string z; std::getline(in, z);) out.push_back(z);
    return out;
  }
  std::filesystem::path baum;
  RcloneWebdav dav;
  Nginx nginx;
};

}  // namespace kvtest
