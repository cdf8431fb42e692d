/*
 * Runs a clipboard operation on a worker, waits for a limited time and turns silence, a reported
 * error or an exception into one kind of failure.
 */
#include "ssh/zwischenablage.hpp"

#include <charconv>
#include <exception>
#include <future>

#include "basis/sprache.hpp"
#include "runtime/laufzeit.hpp"
#include "util/test_umgebung.hpp"

namespace kv::ssh {

std::chrono::milliseconds zwischenablage_frist() {
  if (auto t = test_einstellung("KORVANE_SSH_ZWISCHENABLAGE_MS")) {
    long long n = 0;
    // Parsing stops at the first character that is not a digit, so "250ms" counts as 250. "0",
    // "-5" and "abc" fall through to five seconds.
    if (std::from_chars(t->data(), t->data() + t->size(), n).ec == std::errc{} && n > 0) return std::chrono::milliseconds(n);
  }
  return std::chrono::seconds(5);
}

std::expected<std::string, ApiFehler> zwischenablage_mit_zeitlimit(std::string_view de, std::string_view en,
                                                                   Zwischenablagearbeit arbeit,
                                                                   std::chrono::milliseconds frist) {
  const std::string basis = text_nach_sprache(de, en);
  auto zukunft = runtime::Laufzeit::global().blockierend(std::move(arbeit));
  if (zukunft.wait_for(frist) != std::future_status::ready)
    return std::unexpected(ApiFehler::other(basis + text_nach_sprache(": keine Antwort", ": no response")));
  // `get` rethrows here whatever the operation threw on the worker; uncaught, it would leave this
  // function as an exception instead of an `ApiFehler`.
  try {
    auto ergebnis = zukunft.get();
    if (!ergebnis) return std::unexpected(ApiFehler::other(basis + ": " + ergebnis.error()));
    return std::move(*ergebnis);
  } catch (const std::exception& e) {
    return std::unexpected(ApiFehler::other(basis + ": " + e.what()));
  } catch (...) {
    return std::unexpected(ApiFehler::other(basis + ": unknown failure"));
  }
}

}  // namespace kv::ssh
