#pragma once
// The foreground mask of a picture: the page sends the model's input (three
// planes of 1024 × 1024 floats, little-endian) as the raw body; the model
// runs in one ONNX Runtime session kept for the process, and its first output
// becomes one byte per value.
#include <cstdint>
#include <span>
#include <vector>

#include "basis/befehl.hpp"

namespace kv::freistellen {

inline constexpr std::size_t EINGABE_BYTES = 3ull * 1024 * 1024 * 4;

// Probabilities when every value lies in -0.01..1.01 (NaN passes), else raw
// scores through the logistic function; times 255, rounded half away from
// zero; NaN gives 0.
std::vector<std::uint8_t> maske_aus_ausgabe(std::span<const float> werte);

app::BefehlErgebnis freistellen_maske(app::Befehlskontext& k);

}  // namespace kv::freistellen
