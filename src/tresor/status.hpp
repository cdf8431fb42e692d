#pragma once
// The vault status the page sees after every change of state, and the keys:
// building one from what the user typed, reading key files, checking a new key.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

struct TresorStatus {
  bool exists = false;
  bool open = false;
  bool readonly = false;
  std::uint64_t entries = 0;
  std::string path;
  std::string ort;
  bool lokal_fehlt = false;
  bool ungespeichert = false;
  bool speicher_voll = false;
  std::optional<std::string> hinweis;
  bool unklar = false;
  bool mit_schluesseldatei = false;
  bool schluessel_ist_tresor = false;
};

// Takes the vault lock for the whole computation; never fails.
TresorStatus tresor_status_ermitteln(TresorHalter& halter);
// The same for a caller that holds the vault lock already.
TresorStatus tresor_status_unter_sperre(TresorHalter& halter, const TresorZustand& zustand);
nlohmann::ordered_json tresor_status_json(const TresorStatus& s);

inline constexpr std::size_t kSchluesseldateiMax = 10 * 1024 * 1024;

// At least 8 bytes beginning with the KDBX signature 0x9AA2D903.
bool ist_kdbx(kdbx::ByteView bytes);

std::expected<TresorSchluessel, ApiFehler> tresor_schluessel_bauen(std::string_view master,
                                                                   const std::optional<std::string>& keyfile);
std::expected<kdbx::SecureBytes, ApiFehler> schluesseldatei_lesen(std::string_view pfad);
std::expected<void, ApiFehler> neuen_schluessel_pruefen(const TresorSchluessel& s);

}  // namespace kv::tresor
