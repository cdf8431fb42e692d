#pragma once
// A page channel that records every message of an SSH session, and waits
// (bounded) for what a test expects to arrive.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/seitenkanal.hpp"
#include "util/base64.hpp"

namespace kvtest {

class KanalAufnahme final : public kv::framework::Seitenkanal {
 public:
  bool senden(std::string text) override {
    {
      std::lock_guard lock(m_);
      texte_.push_back(std::move(text));
    }
    cv_.notify_all();
    return true;
  }

  std::vector<std::string> texte() const {
    std::lock_guard lock(m_);
    return texte_;
  }

  // True once the recorded messages satisfy `bedingung`, false after `frist`.
  bool warten(const std::function<bool(const std::vector<std::string>&)>& bedingung,
              std::chrono::milliseconds frist = std::chrono::seconds(30)) const {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, frist, [&] { return bedingung(texte_); });
  }

  // The set-up messages: everything up to and including the first
  // "verbunden" (all of them without one). The shell's first output may
  // follow at any moment after it.
  std::vector<std::string> aufbau() const {
    auto t = texte();
    for (std::size_t i = 0; i < t.size(); ++i)
      if (t[i] == R"({"art":"verbunden"})") {
        t.resize(i + 1);
        break;
      }
    return t;
  }

  // The bytes of one "daten" message; empty for any other message.
  static std::string daten(const std::string& text) {
    auto j = nlohmann::json::parse(text);
    if (j.value("art", "") != "daten") return {};
    auto b = kv::base64::streng_lesen(j.at("b64").get<std::string>());
    return b ? std::string(b->begin(), b->end()) : std::string("<not base64>");
  }

  static std::string ausgabe_von(const std::vector<std::string>& texte) {
    std::string out;
    for (const auto& t : texte) out += daten(t);
    return out;
  }
  std::string ausgabe() const { return ausgabe_von(texte()); }

  bool warten_auf_ausgabe(const std::string& teil) const {
    return warten([&](const auto& t) { return ausgabe_von(t).find(teil) != std::string::npos; });
  }
  // Waits for the n-th "ende" message.
  bool warten_auf_ende(std::size_t n = 1) const {
    return warten([&](const auto& t) { return ende_von(t).size() >= n; });
  }
  static std::vector<std::string> ende_von(const std::vector<std::string>& texte) {
    std::vector<std::string> e;
    for (const auto& t : texte)
      if (t.starts_with(R"({"art":"ende")")) e.push_back(t);
    return e;
  }
  std::vector<std::string> ende() const { return ende_von(texte()); }

 private:
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::vector<std::string> texte_;
};

}  // namespace kvtest
