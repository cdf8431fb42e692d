#pragma once
// The SMTP sink of the tests and benchmarks (smtp_senke.py, aiosmtpd) on a
// free loopback port, and what it received.
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "mail_peers.hpp"

namespace kvtest {

// The sink of smtp_senke.py with its settings; what it received.
class SmtpSenke {
 public:
  SmtpSenke(const fs::path& ordner, const kvfake::Zertifikate& z, const nlohmann::json& einstellungen) : ordner_(ordner / "post") {
    fs::create_directories(ordner);
    std::ofstream(ordner / "senke.json") << einstellungen.dump();
    kind_ = std::make_unique<Kind>(std::vector<std::string>{"/usr/bin/python3", (MAIL_TESTORDNER / "smtp_senke.py").string(),
                                                            z.zertifikat.string(), z.schluessel.string(),
                                                            (ordner / "senke.json").string(), ordner_.string()},
                                   Umgebung{}, true);
    const std::string p = kind_->zeile_lesen();
    port_ = p.empty() ? 0 : std::stoi(p);
    EXPECT_NE(port_, 0) << "the SMTP sink did not start";
  }
  ~SmtpSenke() {
    if (kind_ && kind_->pid() > 0) {
      ::kill(kind_->pid(), SIGTERM);
      kind_->ende_abwarten(std::chrono::seconds(30));
    }
  }
  std::string ziel(const std::string& tls) const { return "127.0.0.1|" + std::to_string(port_) + "|" + tls; }
  // The accepted messages in order of arrival.
  std::vector<nlohmann::json> post() const {
    std::vector<fs::path> dateien;
    if (fs::exists(ordner_))
      for (const auto& e : fs::directory_iterator(ordner_))
        if (e.path().extension() == ".json") dateien.push_back(e.path());
    std::sort(dateien.begin(), dateien.end());
    std::vector<nlohmann::json> out;
    for (const auto& d : dateien) out.push_back(nlohmann::json::parse(kv::testing::read_text(d)));
    return out;
  }
  // "<mechanism> <user> ok|nein" per AUTH attempt.
  std::vector<std::string> auth() const {
    std::vector<std::string> out;
    std::ifstream in(ordner_ / "auth.log");
    for (std::string z; std::getline(in, z);) out.push_back(z);
    return out;
  }

 private:
  fs::path ordner_;
  int port_ = 0;
  std::unique_ptr<Kind> kind_;
};

}  // namespace kvtest
