/*
 * Gathers what rclone and restic need to reach the account's storage, and draws random texts for
 * passwords. speicher_zugang takes user name and password from the session and passes them, with
 * the device header, to passwort_verschleiern_sicherung, which has rclone obscure the password.
 * zufallspasswort stands apart from that path: it refills a 64-byte buffer until enough characters
 * are accepted.
 */
#include "systemsicherung/speicher.hpp"
#include "util/ergebnis.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "api/geraet.hpp"
#include "cloud/korvane_remote.hpp"
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace kv::systemsicherung {

namespace {

constexpr std::string_view ALPHABET = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";

void zufall_fuellen(std::array<std::uint8_t, 64>& puffer) {
  std::size_t gefuellt = 0;
  while (gefuellt < puffer.size()) {
    const auto n = ::getrandom(puffer.data() + gefuellt, puffer.size() - gefuellt, 0);
    // getrandom may deliver fewer bytes than asked, so the next call continues behind those
    // already filled.
    if (n > 0) {
      gefuellt += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      // A kernel without getrandom: OpenSSL's generator, seeded by the system.
      RAND_bytes(puffer.data() + gefuellt, static_cast<int>(puffer.size() - gefuellt));
      return;
    }
  }
}

}  // namespace

std::string zufallspasswort(std::size_t n) {
  static_assert(ALPHABET.size() == 57);
  std::string aus;
  aus.reserve(n);
  std::array<std::uint8_t, 64> puffer{};
  while (aus.size() < n) {
    zufall_fuellen(puffer);
    for (std::uint8_t b : puffer) {
      if (aus.size() == n) break;
      // 228 is 4 * 57, so bytes 0 to 227 give each character exactly four values; keeping 228 to
      // 255 would favour the first 28 characters.
      if (b > 227) continue;
      aus.push_back(ALPHABET[b % 57]);
    }
  }
  // A plain memset before the buffer dies could be optimised away.
  OPENSSL_cleanse(puffer.data(), puffer.size());
  return aus;
}

std::expected<SpeicherZugang, ApiFehler> passwort_verschleiern_sicherung(std::string benutzer, const Geheim& passwort,
                                                                         std::optional<std::string> geraete_kopf) {
  KV_TRY_ASSIGN(auto verschleiert, cloud::rclone_obscure(passwort));
  return SpeicherZugang{std::move(benutzer), std::move(verschleiert), std::move(geraete_kopf)};
}

std::expected<SpeicherZugang, ApiFehler> speicher_zugang(api::ApiSitzung& sitzung) {
  auto daten = api::sitzung_zugangsdaten(sitzung);
  if (!daten) return std::unexpected(ApiFehler::not_logged_in());
  return passwort_verschleiern_sicherung(std::move(daten->first), daten->second, api::geraete_kopf_wert(sitzung));
}

}  // namespace kv::systemsicherung
