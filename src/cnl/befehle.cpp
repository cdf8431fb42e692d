/*
 * Carries out two commands of the page: one starts the receiver, the other returns a chosen DLC
 * file as Base64. For the file, the path is redeemed first, then its ending is checked, and only
 * then are the bytes read, with the size tested before and after reading.
 */
#include "cnl/befehle.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>

#include "app/shell_helfer.hpp"
#include "cnl/empfaenger.hpp"
#include "util/base64.hpp"

namespace kv::cnl {

namespace {

namespace fs = std::filesystem;

// Only ASCII letters are folded, so "a.DLC" passes.
bool dlc_endung(std::string_view pfad) {
  constexpr std::string_view ENDUNG = ".dlc";
  return pfad.size() >= ENDUNG.size() &&
         std::equal(ENDUNG.begin(), ENDUNG.end(), pfad.end() - static_cast<std::ptrdiff_t>(ENDUNG.size()),
                    [](char e, char c) { return e == (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
}

ApiFehler groessenfehler() {
  return ApiFehler::other("Die DLC-Datei ist leer oder grösser als 2 MB.", "The DLC file is empty or larger than 2 MB.");
}

// At most one byte more than allowed, so that a file grown since its size was
// read is refused too.
std::expected<std::string, ApiFehler> dlc_bytes(const fs::path& pfad) {
  std::error_code ec;
  const auto groesse = fs::file_size(pfad, ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  // Refuses by the reported size first, so a huge file is not opened at all.
  if (groesse < 1 || groesse > DLC_MAX) return std::unexpected(groessenfehler());
  std::ifstream in(pfad, std::ios::binary);
  if (!in) return std::unexpected(ApiFehler::io(std::strerror(errno)));
  std::string bytes(DLC_MAX + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets eof and fail, which is the normal case here; only bad
  // means a read error.
  if (in.bad()) return std::unexpected(ApiFehler::io(std::strerror(errno)));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  // A count of 2097153 means the file holds more than DLC_MAX; zero means it was emptied after the
  // size check.
  if (bytes.empty() || bytes.size() > DLC_MAX) return std::unexpected(groessenfehler());
  return bytes;
}

}  // namespace

app::BefehlErgebnis cnl_start(app::Befehlskontext& k) {
  KV_TRY(empfaenger_starten(k.app));
  return app::ok();
}

app::BefehlErgebnis dlc_lesen(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("path"));
  // Comes before the path is used: if this fails, the file is not touched.
  KV_TRY(gewaehlte_pfade_einloesen(k.app, std::span(&pfad, 1)));
  if (!dlc_endung(pfad))
    return std::unexpected(ApiFehler::other("Bitte eine .dlc-Datei wählen.", "Please choose a .dlc file."));
  KV_TRY_ASSIGN(auto bytes, dlc_bytes(pfad));
  return app::ok(base64::kodieren(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

}  // namespace kv::cnl
