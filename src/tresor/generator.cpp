/*
 * Generates a password from the chosen character sets. Zufall supplies random numbers, which are
 * reduced to evenly spread alphabet positions, and whole passwords are drawn until each chosen set
 * is represented.
 */
#include "tresor/generator.hpp"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "tresor/kdbx/uuid.hpp"

namespace kv::tresor {
namespace {

constexpr std::string_view kGross = "ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::string_view kKlein = "abcdefghijkmnopqrstuvwxyz";
constexpr std::string_view kZiffern = "23456789";
constexpr std::string_view kZeichen = "!#$%&*+-=?@_.:;~";

// 32-bit numbers from the secure random source, drawn in blocks.
class Zufall {
 public:
  std::uint32_t naechste() {
    if (pos_ == puffer_.size()) {
      kdbx::random_fill(std::span(reinterpret_cast<std::uint8_t*>(puffer_.data()), sizeof(puffer_)));
      pos_ = 0;
    }
    return puffer_[pos_++];
  }
  ~Zufall() { std::memset(puffer_.data(), 0, sizeof(puffer_)); }

 private:
  std::array<std::uint32_t, 64> puffer_{};
  // Starting at the end makes the first call fill the buffer.
  std::size_t pos_ = puffer_.size();
};

}  // namespace

std::expected<std::string, ApiFehler> passwort_erzeugen(std::int64_t len, Zeichensaetze s) {
  std::vector<std::string_view> saetze;
  if (s.upper) saetze.push_back(kGross);
  if (s.lower) saetze.push_back(kKlein);
  if (s.digits) saetze.push_back(kZiffern);
  if (s.symbols) saetze.push_back(kZeichen);
  if (len < 8 || len > 128 || saetze.empty())
    return std::unexpected(ApiFehler::other("Länge 8–128 und mindestens ein Zeichensatz.",
                                            "Length 8–128 and at least one character set."));
  std::string alphabet;
  for (auto z : saetze) alphabet += z;
  const std::uint32_t n = static_cast<std::uint32_t>(alphabet.size());
  // The largest usable multiple of n, against a bias in x % n. With digits only, n is 8 and the
  // limit 4294967288, so the top eight values are drawn again.
  const std::uint32_t grenze = UINT32_MAX - UINT32_MAX % n;
  Zufall zufall;
  std::string passwort(static_cast<std::size_t>(len), '\0');
  // A password lacking a set is redrawn whole; patching in a character would favour some results.
  for (;;) {
    for (char& c : passwort) {
      std::uint32_t x;
      do x = zufall.naechste();
      while (x >= grenze);
      c = alphabet[x % n];
    }
    bool alle = true;
    for (auto z : saetze) alle = alle && passwort.find_first_of(z) != std::string::npos;
    if (alle) return passwort;
  }
}

}  // namespace kv::tresor
