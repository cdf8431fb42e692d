// libFuzzer target over the authenticator export reader. The first byte
// chooses whether a password goes with the export (odd: "pw"), so that the
// encrypted Aegis and 2FAS paths are reached too.
#include <cstddef>
#include <cstdint>

#include "auth_import/export_lesen.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t laenge) {
  if (laenge == 0) return 0;
  const bool mit_passwort = (daten[0] & 1) != 0;
  const std::span<const std::uint8_t> export_bytes(daten + 1, laenge - 1);
  auto r = kv::auth_import::auth_export_lesen(export_bytes,
                                              mit_passwort ? std::optional<std::string_view>("pw") : std::nullopt);
  (void)r;
  return 0;
}
