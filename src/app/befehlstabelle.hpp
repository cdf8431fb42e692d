#pragma once
// The one declarative list of the page's commands, from which dispatch and the
// per-window permission sets are built.
#include <span>
#include <string_view>

#include "basis/befehl.hpp"

namespace kv::app {

enum class Ort { Haupt, Task };   // main thread or task
enum class Koerper { Json, Roh };  // named JSON arguments or raw body bytes

struct BefehlInfo {
  std::string_view name;
  int subsystem;
  Ort ort;
  Koerper koerper;
  std::string_view argumente;  // comma-separated keys (headers for raw-body commands)
  Handler handler;             // nullptr: module not part of this build yet
};

std::span<const BefehlInfo> befehlstabelle();

// Exact, byte-for-byte lookup; selects by length first.
const BefehlInfo* befehl_finden(std::string_view name);

}  // namespace kv::app
