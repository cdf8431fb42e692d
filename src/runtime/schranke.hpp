#pragma once
// The one barrier around command handlers and posted work: an exception that
// escapes is caught, written to the log with where it happened, and goes no
// further, so no input can end the process through std::terminate.
#include <exception>
#include <string_view>

namespace kv::runtime {

// Writes the log line of an exception caught at the barrier.
void abgefangen_melden(std::string_view wo, const char* was) noexcept;

// Runs fn. False when an exception escaped it; that was logged with `wo`.
template <class F>
bool abschirmen(std::string_view wo, F&& fn) noexcept {
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    abgefangen_melden(wo, e.what());
  } catch (...) {
    abgefangen_melden(wo, "unknown exception");
  }
  return false;
}

}  // namespace kv::runtime
