#pragma once
// The USB sticks this computer offers for writing, as lsblk (found in PATH)
// lists them: whole disks on the USB transport that are removable or
// hot-pluggable and not empty. Internal disks never appear.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"

namespace kv::usb {

struct Stick {
  std::string id;  // the device path
  std::string name;  // vendor and model
  std::uint64_t groesse = 0;
  bool ventoy = false;  // a partition is labelled "Ventoy"
  std::vector<std::string> einhaengepunkte;  // where the disk or its partitions are mounted
};

// The sticks in lsblk's JSON output (--json --bytes with the columns of sticks_auflisten).
std::expected<std::vector<Stick>, std::string> sticks_lesen(std::string_view lsblk_json);

// Runs lsblk (at most 20 s) and reads its list.
std::expected<std::vector<Stick>, ApiFehler> sticks_auflisten();

// A size for messages: "1.5 GB" or "300 MB".
std::string groesse_text(std::uint64_t bytes);

// {id, name, groesse, ventoy} as the page receives a stick.
nlohmann::ordered_json stick_json(const Stick& s);

// Runs a program with a time limit; the error is a bilingual text naming it.
struct Programmlauf {
  int code = -1;
  std::string ausgabe, fehler_ausgabe;
};
std::expected<Programmlauf, std::string> mit_frist(const std::string& programm, const std::vector<std::string>& args,
                                           std::chrono::seconds frist);

}  // namespace kv::usb
