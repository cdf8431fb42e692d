#pragma once
// The access token of a mail account that signs in with OAuth.
#include <expected>
#include <string>
#include <string_view>
#include "api/fehler.hpp"
#include "api/geheim.hpp"
#include "tresor/dienste_mail.hpp"
namespace kv::app { struct AppState; }
namespace kv::mail {
// The token is a Geheim, so every copy on the way is wiped when dropped.
std::expected<Geheim, ApiFehler> mail_zugriffstoken(app::AppState& st, std::string_view id, const tresor::MailKonto& konto);
}  // namespace kv::mail
