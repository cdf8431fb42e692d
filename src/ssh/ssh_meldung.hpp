#pragma once
// The messages a session sends to the page on its channel, one compact JSON
// object each: "art" first, then the variant's fields in a fixed order.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "framework/seitenkanal.hpp"

namespace kv::ssh {

struct AbfrageFrage {
  std::string text;
  bool echo = false;
};

namespace meldung {
struct Status {
  std::string text;
};
struct Hostschluessel {
  std::string fingerabdruck, algorithmus;
  bool geaendert = false;
};
struct Abfrage {
  std::string name, anleitung;
  std::vector<AbfrageFrage> fragen;
};
struct Verbunden {};
struct Daten {
  std::string bytes;  // as the server sent them; written as Base64
};
struct Uebertragung {
  std::string pfad;
  std::uint64_t fertig = 0, gesamt = 0;
};
struct Ende {
  std::string grund;
};
}  // namespace meldung

using SshMeldung = std::variant<meldung::Status, meldung::Hostschluessel, meldung::Abfrage, meldung::Verbunden,
                                meldung::Daten, meldung::Uebertragung, meldung::Ende>;

// The message's JSON text, e.g. {"art":"verbunden"}; texts that are not
// UTF-8 have their broken sequences replaced, never cut.
std::string ssh_meldung_text(const SshMeldung& m);

// Posts the message on the session's channel. A channel the page no longer
// holds drops it; every sender goes on regardless.
void ssh_meldung_senden(const framework::KanalRef& kanal, const SshMeldung& m);

}  // namespace kv::ssh
