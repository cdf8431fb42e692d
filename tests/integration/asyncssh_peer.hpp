#pragma once
// The scripted SSH server of asyncssh_peer.py on a free loopback port, for
// the sign-in and host-key cases sshd cannot produce; what it logged.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sshd_peer.hpp"

namespace kvtest {

class AsyncsshPeer {
 public:
  // `client_schluessel`: the ssh-keygen type of a client key the server
  // authorizes, or empty for none.
  AsyncsshPeer(const std::filesystem::path& ordner, const std::string& modus, const std::string& client_schluessel = "")
      : ordner_(ordner) {
    std::filesystem::create_directories(ordner);
    if (!client_schluessel.empty()) Sshd::keygen(client_schluessel, this->client_schluessel());
    port_ = kv::testing::freier_port();
    const auto skript = std::filesystem::path(KV_SOURCE_DIR) / "tests" / "integration" / "asyncssh_peer.py";
    kind_ = std::make_unique<Kind>(
        std::vector<std::string>{"/usr/bin/python3", skript.string(), std::to_string(port_), modus, ordner.string()},
        Umgebung{}, false);
    for (int i = 0; i < 300 && !port_offen(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(port_offen(port_)) << "asyncssh_peer.py did not start; install python3-asyncssh";
  }
  ~AsyncsshPeer() {
    if (kind_ && kind_->pid() > 0) {
      ::kill(kind_->pid(), SIGTERM);
      kind_->ende_abwarten(std::chrono::seconds(30));
    }
  }
  int port() const { return port_; }
  std::filesystem::path host_schluessel_pub() const { return ordner_ / "host_key.pub"; }
  std::filesystem::path client_schluessel() const { return ordner_ / "client_key"; }
  // The logged events in order: {"antworten": [...]} per keyboard-interactive
  // response, {"signatur": "<algorithm>"} per signed public-key request.
  std::vector<nlohmann::json> log() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(ordner_ / "log.jsonl");
    for (std::string z; std::getline(in, z);) out.push_back(nlohmann::json::parse(z));
    return out;
  }

 private:
  std::filesystem::path ordner_;
  int port_ = 0;
  std::unique_ptr<Kind> kind_;
};

}  // namespace kvtest
