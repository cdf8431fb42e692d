#pragma once
// Helpers of the fake's route handlers: a JSON answer in key order, an error
// answer {"fehler": text}, and random hex digits.
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <string>
#include <vector>

namespace kvfake {

inline void geordnet_antworten(httplib::Response& res, int status, const nlohmann::ordered_json& j) {
  res.status = status;
  res.set_content(j.dump(), "application/json");
}

inline void fehler_geordnet(httplib::Response& res, int status, const std::string& text) {
  geordnet_antworten(res, status, nlohmann::ordered_json{{"fehler", text}});
}

inline std::string hex_zufall(std::size_t bytes) {
  static constexpr char z[] = "0123456789abcdef";
  std::vector<unsigned char> b(bytes);
  RAND_bytes(b.data(), static_cast<int>(bytes));
  std::string s;
  for (unsigned char c : b) s += {z[c >> 4], z[c & 15]};
  return s;
}

}  // namespace kvfake
