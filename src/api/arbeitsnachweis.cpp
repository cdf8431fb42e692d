// The search feeds the task text into SHA-256 once and then runs one or two
// compression-function calls per candidate on a copy of that state, with the
// counter's digits, padding and length written into a prepared block.
#include <openssl/sha.h>

#include "api/arbeitsnachweis.hpp"

#include <array>
#include <cstring>
#include <exception>

#include "runtime/laufzeit.hpp"

// SHA256_Transform is deprecated in OpenSSL 3 and has no replacement for
// running single compression-function calls on a copied state.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace kv::api {

namespace {

// The counter as decimal digits, incremented in place.
class Zaehler {
 public:
  std::string_view ziffern() const { return {stellen_.data() + anfang_, stellen_.size() - anfang_}; }
  void erhoehen() {
    std::size_t i = stellen_.size();
    while (i > anfang_) {
      --i;
      if (stellen_[i] != '9') {
        ++stellen_[i];
        return;
      }
      stellen_[i] = '0';
    }
    stellen_[--anfang_] = '1';
  }

 private:
  std::array<char, 20> stellen_ = [] {
    std::array<char, 20> a{};
    a.fill('0');
    return a;
  }();
  std::size_t anfang_ = 19;
};

}  // namespace

std::uint64_t passwort_reset_rechnen(std::string_view aufgabe, unsigned bits) {
  if (bits == 0) return 0;
  if (bits > 32) bits = 32;
  // State after every whole block of "<task>:".
  std::string praefix = std::string(aufgabe) + ":";
  SHA256_CTX basis;
  SHA256_Init(&basis);
  std::size_t ganz = praefix.size() / SHA256_CBLOCK * SHA256_CBLOCK;
  for (std::size_t i = 0; i < ganz; i += SHA256_CBLOCK)
    SHA256_Transform(&basis, reinterpret_cast<const unsigned char*>(praefix.data() + i));
  std::string_view rest = std::string_view(praefix).substr(ganz);

  std::array<unsigned char, 2 * SHA256_CBLOCK> block{};
  std::memcpy(block.data(), rest.data(), rest.size());
  const std::uint32_t maske = bits >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits);

  Zaehler zaehler;
  std::size_t laenge_alt = 0;
  std::size_t bloecke = 0;
  for (std::uint64_t n = 0;; ++n, zaehler.erhoehen()) {
    std::string_view z = zaehler.ziffern();
    std::memcpy(block.data() + rest.size(), z.data(), z.size());
    if (z.size() != laenge_alt) {
      // The tail layout changes only when the number of digits does.
      laenge_alt = z.size();
      std::size_t ende = rest.size() + z.size();
      bloecke = ende + 9 <= SHA256_CBLOCK ? 1 : 2;
      std::fill(block.begin() + static_cast<std::ptrdiff_t>(ende), block.end(), 0);
      block[ende] = 0x80;
      std::uint64_t bitlaenge = static_cast<std::uint64_t>(praefix.size() + z.size()) * 8;
      std::size_t pos = bloecke * SHA256_CBLOCK - 8;
      for (int i = 7; i >= 0; --i) block[pos + static_cast<std::size_t>(7 - i)] = static_cast<unsigned char>(bitlaenge >> (8 * i));
    }
    SHA256_CTX c = basis;
    SHA256_Transform(&c, block.data());
    if (bloecke == 2) SHA256_Transform(&c, block.data() + SHA256_CBLOCK);
    if ((c.h[0] & maske) == 0) return n;
  }
}

std::expected<std::uint64_t, ApiFehler> arbeit_auf_blockierpool(std::string aufgabe, unsigned bits) {
  try {
    auto zukunft = runtime::Laufzeit::global().blockierend(
        [aufgabe = std::move(aufgabe), bits] { return passwort_reset_rechnen(aufgabe, bits); });
    return zukunft.get();
  } catch (const std::exception& e) {
    return std::unexpected(ApiFehler::other(e.what()));
  }
}

Aufgabe aufgabe_lesen(const nlohmann::ordered_json& antwort) {
  Aufgabe a;
  if (!antwort.is_object()) return a;
  if (auto it = antwort.find("aufgabe"); it != antwort.end() && it->is_string()) a.text = it->get<std::string>();
  if (auto it = antwort.find("bits"); it != antwort.end()) {
    if (it->is_number_unsigned())
      a.bits = static_cast<unsigned>(std::min<std::uint64_t>(it->get<std::uint64_t>(), ARBEIT_MAX_BITS));
    else if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
      a.bits = static_cast<unsigned>(std::min<std::int64_t>(it->get<std::int64_t>(), ARBEIT_MAX_BITS));
  }
  return a;
}

}  // namespace kv::api

#pragma GCC diagnostic pop
