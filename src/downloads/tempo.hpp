#pragma once
// The transfer rate shown to the user, computed the same way by every transfer.
#include <cstdint>
#include <limits>

namespace kv::downloads {

// bytes ÷ seconds, cut to a whole number; 0 when no time passed, the largest
// value when the result does not fit.
inline std::uint64_t bytes_pro_sekunde(std::uint64_t bytes, double sekunden) {
  if (!(sekunden > 0)) return 0;
  const double rate = static_cast<double>(bytes) / sekunden;
  return rate >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(rate);
}

}  // namespace kv::downloads
