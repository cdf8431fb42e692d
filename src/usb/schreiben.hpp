#pragma once
// Writing an image onto a stick 1:1: 4 MiB blocks, synced to the device,
// read back and compared, the device's buffers flushed. Progress goes out at
// most every 500 ms per phase; the stop question is asked before each block.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "usb/auftrag.hpp"

namespace kv::usb {

inline constexpr std::size_t BLOCK = 4u << 20;

struct Ende {
  std::string zustand;  // "fehler" or "abgebrochen"
  std::string meldung;
};

struct Ablauf {
  std::function<void(const UsbStatus&)> melden;
  std::function<bool()> anhalten;
};

// Writes groesse bytes of the image (open for reading) to the stick (open for
// reading and writing) from their starts, phases "schreiben", "pruefen" and
// "auswerfen".
std::expected<void, Ende> abbild_schreiben(int abbild, int stick, std::uint64_t groesse, const Ablauf& ablauf);

}  // namespace kv::usb
