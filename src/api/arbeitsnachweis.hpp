#pragma once
// The proof of work the account service asks for before it takes a password
// reset or a support request: the smallest counter n such that SHA-256 over
// "<task>:<n>" begins with the given number of zero bits.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"

namespace kv::api {

inline constexpr unsigned ARBEIT_MAX_BITS = 24;
inline constexpr unsigned ARBEIT_VORGABE_BITS = 18;

// The search itself; runs until it finds n (with 0 bits the answer is 0).
std::uint64_t passwort_reset_rechnen(std::string_view aufgabe, unsigned bits);

// The search on a worker thread of the blocking pool; the caller waits. A
// failing worker gives Other with the runtime's description.
std::expected<std::uint64_t, ApiFehler> arbeit_auf_blockierpool(std::string aufgabe, unsigned bits);

// Task text and difficulty from the service's reply: "aufgabe" when it is a
// string (else empty), "bits" when a non-negative integer (capped at 24, else 18).
struct Aufgabe {
  std::string text;
  unsigned bits = ARBEIT_VORGABE_BITS;
};
Aufgabe aufgabe_lesen(const nlohmann::ordered_json& antwort);

}  // namespace kv::api
