#pragma once
// Small helpers of the media and image tests: a file read whole, bytes as
// the base64 of a raw-body call.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "util/base64.hpp"

namespace kvmedien_hilfen {

inline std::string datei_lesen(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::string b64(const std::string& s) {
  return kv::base64::kodieren(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

}  // namespace kvmedien_hilfen
