/*
 * Pins the exact JSON text of the message variants, including key order, since a plain string
 * comparison notices a swapped field. The rows also cover an empty question list, escaped control
 * characters and raw bytes.
 */
#include "ssh/ssh_meldung.hpp"

#include <gtest/gtest.h>

namespace kv::ssh {
namespace {

TEST(SshMeldung, EachVariantHasItsKeysInOrder) {
  using namespace meldung;
  // The transfer row uses 5000000000, which does not fit 32 bits, and the largest 64-bit value,
  // which would lose digits as a double. In the Daten rows, the lone byte of "a" pads to "YQ=="
  // and two bytes pad to "4oI=".
  const std::vector<std::pair<SshMeldung, std::string>> faelle = {
      {Verbunden{}, R"({"art":"verbunden"})"},
      {Status{"Verbinde mit h:22 …"}, R"({"art":"status","text":"Verbinde mit h:22 …"})"},
      {Hostschluessel{"SHA256:x", "ssh-ed25519", true},
       R"({"art":"hostschluessel","fingerabdruck":"SHA256:x","algorithmus":"ssh-ed25519","geaendert":true})"},
      {Abfrage{}, R"({"art":"abfrage","name":"","anleitung":"","fragen":[]})"},
      {Abfrage{"n", "a", {{"Code:", false}, {"Name:", true}}},
       R"({"art":"abfrage","name":"n","anleitung":"a","fragen":[{"text":"Code:","echo":false},{"text":"Name:","echo":true}]})"},
      {Daten{"a"}, R"({"art":"daten","b64":"YQ=="})"},
      {Daten{"\xe2\x82"}, R"({"art":"daten","b64":"4oI="})"},  // half a character passes unchanged
      {Uebertragung{"/x", 5000000000ull, 18446744073709551615ull},
       R"({"art":"uebertragung","pfad":"/x","fertig":5000000000,"gesamt":18446744073709551615})"},
      {Ende{"\"q\" \\ \n\x01"}, R"({"art":"ende","grund":"\"q\" \\ \n\u0001"})"},
  };
  for (const auto& [m, text] : faelle) EXPECT_EQ(ssh_meldung_text(m), text);
}

}  // namespace
}  // namespace kv::ssh
