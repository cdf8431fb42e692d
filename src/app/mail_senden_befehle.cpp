/*
 * Reads the arguments for sending a message or testing an account, calls the mail core and passes
 * on its result or error.
 */
#include "app/mail_senden_befehle.hpp"

#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "mail/konto_pruefen.hpp"
#include "mail/senden.hpp"

namespace kv::app {

// A missing attachment list becomes an empty one, so the core needn't tell the two apart; `von`
// stays optional. The loader for forwarded content is handed in as a function.
BefehlErgebnis mail_senden(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto entwurf, k.arg<mail::Entwurf>("entwurf"));
  KV_TRY_ASSIGN(auto von, k.arg_optional<std::string>("von"));
  KV_TRY_ASSIGN(auto anhaenge, k.arg_optional<std::vector<std::string>>("anhaenge"));
  auto r = mail::mail_senden_kern(k.state, id, entwurf, von, anhaenge.value_or(std::vector<std::string>{}),
                                  mail::weiterleitung_laden);
  if (!r) return std::unexpected(BefehlFehler(std::move(r).error()));
  return ok();
}

// The outcome of the test is the answer itself; an error is returned only when `mail_konto_testen`
// yields no result.
BefehlErgebnis mail_test(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  auto r = mail::mail_konto_testen(k.state, id);
  if (!r) return std::unexpected(BefehlFehler(std::move(r).error()));
  return ok(mail::mail_test_json(*r));
}

}  // namespace kv::app
