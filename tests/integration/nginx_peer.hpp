#pragma once
// nginx on a loopback port with its own configuration in a temporary folder,
// as a real range-capable file server: files below a folder answer the
// service's "files" and "dirs" routes by their encoded path; every other
// route is passed to the fake service behind it.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dienst_hilfen.hpp"
#include "http/http.hpp"
#include "platform/prozess.hpp"
#include "testing/hilfen.hpp"

namespace kvtest {

using kv::testing::freier_port;

// True when something accepts connections on the loopback port.
inline bool port_offen(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

class Nginx {
 public:
  // weiter: the https origin every route but "files" and "dirs" goes to;
  // zusatz: further location blocks (the log format "dav" records the device header);
  // without eigene_dateien "files" and "dirs" go there too, bodies of any size.
  Nginx(const std::filesystem::path& ordner, const kvfake::Zertifikate& z, const std::string& weiter,
        const std::string& zusatz = "", bool eigene_dateien = true)
      : ordner_(ordner) {
    auto programm = kv::platform::programm_suchen("nginx");
    if (!programm) programm = "/usr/sbin/nginx";
    if (!std::filesystem::exists(*programm)) {
      ADD_FAILURE() << "nginx is missing; install it with: apt-get install nginx-light";
      return;
    }
    std::filesystem::create_directories(ordner / "tmp");
    std::filesystem::create_directories(dateien());
    std::filesystem::create_directories(listen());
    port_ = freier_port();
    const std::string o = ordner.string();
    std::ofstream(ordner / "nginx.conf")
        << "daemon off;\n"
        << (::geteuid() == 0 ? "user root;\n" : "") << "worker_processes 2;\npid " << o << "/nginx.pid;\n"
        << "error_log " << o << "/error.log;\nevents { worker_connections 256; }\nhttp {\n"
        << "  log_format bereiche '$arg_path|$http_range';\n  access_log " << o << "/zugriffe.log bereiche;\n"
        << "  log_format dav '$request_method $uri $status $http_x_kv_geraet';\n"
        << "  client_body_temp_path " << o << "/tmp; proxy_temp_path " << o << "/tmp; fastcgi_temp_path " << o
        << "/tmp; uwsgi_temp_path " << o << "/tmp; scgi_temp_path " << o << "/tmp;\n"
        << "  server {\n    listen 127.0.0.1:" << port_ << " ssl;\n    ssl_certificate " << z.zertifikat.string()
        << ";\n    ssl_certificate_key " << z.schluessel.string() << ";\n"
        << (eigene_dateien ? "    location = /api/v2/user/files { root " + dateien().string() +
                                 "; default_type application/octet-stream; try_files /$arg_path =404; }\n"
                                 "    location = /api/v2/user/dirs { root " + listen().string() +
                                 "; default_type application/json; try_files /$arg_path =404; }\n"
                           : std::string("    client_max_body_size 0;\n"))
        << zusatz << "    location / { proxy_pass " << weiter << "; proxy_ssl_verify off; }\n  }\n}\n";
    kind_ = std::make_unique<Kind>(std::vector<std::string>{programm->string(), "-c", o + "/nginx.conf", "-p", o, "-e",
                                                            o + "/error.log"},
                                   Umgebung{}, false);
    for (int i = 0; i < 100 && !bereit(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(bereit()) << "nginx did not start; see " << o << "/error.log";
  }
  ~Nginx() {
    if (kind_) ::kill(kind_->pid(), SIGTERM);
  }

  std::string basis() const { return "https://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  // The local file that answers the server path.
  std::filesystem::path datei(const std::string& server_pfad) const { return dateien() / kv::http::url_kodieren(server_pfad); }
  // The Range header of every file request for the server path that has
  // ended so far, in the order nginx finished them (empty when none sent).
  std::vector<std::string> bereiche(const std::string& server_pfad) const {
    std::vector<std::string> out;
    std::ifstream in(ordner_ / "zugriffe.log");
    const std::string anfang = kv::http::url_kodieren(server_pfad) + "|";
    for (std::string zeile; std::getline(in, zeile);)
      if (zeile.starts_with(anfang)) {
        const std::string r = zeile.substr(anfang.size());
        out.push_back(r == "-" ? "" : r);
      }
    return out;
  }

  // A listing reply for the server folder.
  void liste(const std::string& server_pfad, const Json& zeilen) const {
    std::ofstream(listen() / kv::http::url_kodieren(server_pfad)) << zeilen.dump();
  }

 private:
  std::filesystem::path dateien() const { return ordner_ / "dateien"; }
  std::filesystem::path listen() const { return ordner_ / "listen"; }
  bool bereit() const { return port_offen(port_); }

  std::filesystem::path ordner_;
  int port_ = 0;
  std::unique_ptr<Kind> kind_;
};

}  // namespace kvtest
