// Stands in for the token service until the OAuth sign-in is part of the build.
#include "mail/zugriffstoken.hpp"

namespace kv::mail {

std::expected<std::string, ApiFehler> mail_zugriffstoken(app::AppState&, std::string_view, const tresor::MailKonto&) {
  return std::unexpected(ApiFehler::other("Die OAuth-Anmeldung ist in dieser Version noch nicht verfügbar.",
                                          "OAuth sign-in is not available in this version yet."));
}

}  // namespace kv::mail
