#pragma once
// An account's stored settings by its id, and the vault writes of the OAuth
// code: a rotated refresh token, and a sign-in's result.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "api/geheim.hpp"
#include "tresor/dienste_mail.hpp"

namespace kv::app {
struct AppState;
}

namespace kv::mail {

// The row of mail_eintraege_auflisten whose id equals `id` byte for byte;
// not_found with the id when there is none.
std::expected<tresor::MailKontoEintrag, ApiFehler> mail_konto_finden(app::AppState& st, std::string_view id);

// How a refresh token was handed to the vault.
enum class RefreshGeschrieben { geschrieben, ueberholt };

// Under one hold of the vault lock: when the account still holds `alt`, its
// refresh token becomes `neu` (and its sign-in "oauth2") and the vault is
// saved; when it holds another token by now (a new sign-in), nothing is
// written ("ueberholt"). Fails for a locked or offline vault, a missing
// account or a failed save.
std::expected<RefreshGeschrieben, ApiFehler> refresh_token_ersetzen(tresor::TresorHalter& halter, std::string_view id,
                                                                   std::string_view alt, std::string_view neu);

// Under one hold of the vault lock: the account `id` (in the group "Mail")
// still has an address that the sign-in's `email` matches; then its address
// becomes `email` (trimmed), its sign-in "oauth2" and its refresh token
// `refresh`, and the vault is saved. Answers the address written.
std::expected<std::string, ApiFehler> anmeldung_schreiben(tresor::TresorHalter& halter, std::string_view id,
                                                         std::string_view email, std::string_view refresh);

}  // namespace kv::mail
