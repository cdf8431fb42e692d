#pragma once
// Helpers of the download tests: random file contents, SHA-256 digests of
// files and bytes, items for `enqueue`, and waiting for the queue to finish.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>

#include "dienst_hilfen.hpp"

namespace kvtest {

// n bytes that depend only on n and the seed.
inline std::string zufallsbytes(std::uint64_t n, std::uint64_t saat = 1) {
  std::string out(n, '\0');
  std::mt19937_64 zufall(n ^ (saat << 40));
  for (std::uint64_t i = 0; i < n; i += 8) {
    std::uint64_t w = zufall();
    std::memcpy(out.data() + i, &w, std::min<std::uint64_t>(8, n - i));
  }
  return out;
}

inline void zufallsdatei(const std::filesystem::path& p, std::uint64_t groesse) {
  std::ofstream aus(p, std::ios::binary);
  std::mt19937_64 zufall(groesse);
  std::vector<std::uint64_t> block(1 << 17);
  for (std::uint64_t rest = groesse; rest > 0;) {
    for (auto& w : block) w = zufall();
    auto n = std::min<std::uint64_t>(rest, block.size() * 8);
    aus.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    rest -= n;
  }
}

// Lower-case hexadecimal SHA-256 of bytes.
inline std::string sha256(std::string_view daten) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(daten.data(), daten.size(), d, &n, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) out += {hex[d[i] >> 4], hex[d[i] & 15]};
  return out;
}

// SHA-256 of a file; empty when it cannot be read.
inline std::string sha256_datei(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  std::string inhalt((std::istreambuf_iterator<char>(in)), {});
  return sha256(inhalt);
}

inline bool gleiche_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::file_size(a, ec) != std::filesystem::file_size(b, ec) || ec) return false;
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> p(1 << 20), q(1 << 20);
  while (x && y) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
  }
  return true;
}

inline Json item(const std::string& pfad, bool ordner = false, std::uint64_t size = 0) {
  return {{"path", pfad}, {"isDir", ordner}, {"size", size}};
}

inline bool job_fertig(const Json& j) {
  return j["state"] == "done" || j["state"] == "error" || j["state"] == "skipped" || j["state"] == "canceled";
}

// Asks for the queue until every job is finished or the time is up.
inline Json warten_bis_fertig(Shell& sh, std::chrono::seconds max = std::chrono::seconds(120)) {
  auto ende = std::chrono::steady_clock::now() + max;
  for (;;) {
    Json q = sh.rufen("queue")["ok"];
    if (std::all_of(q.begin(), q.end(), job_fertig) || std::chrono::steady_clock::now() > ende) return q;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace kvtest
