#pragma once
// libetpan's low-level stream over our verified TLS connection (IMAP and
// SMTP): the state the driver shares with the session that owns it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <memory>
#include <optional>

#include "mail/tls_strom.hpp"

struct _mailstream;

namespace kv::mail {

// The connection, the current waiting limit and why the last read or write
// moved nothing.
struct StromZustand {
  std::unique_ptr<TlsStrom> strom;
  std::chrono::milliseconds frist{60000};
  std::optional<StromFehler> letzter;
  std::size_t gelesen = 0;  // bytes received in all
  // Once `gelesen` passes this, reads fail with `grenze_text`.
  std::size_t lese_grenze = SIZE_MAX;
  std::string grenze_text;
};

// A libetpan stream over the connection of `zustand`; the stream keeps the
// state alive (so the owner can read the last cause after libetpan closed
// it). Nothing when memory runs out.
_mailstream* etpan_strom_oeffnen(std::shared_ptr<StromZustand> zustand);

}  // namespace kv::mail
