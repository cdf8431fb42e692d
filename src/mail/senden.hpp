#pragma once
// Sending one composed message: the attachments from the picker set, the
// route by provider (Microsoft Graph's sendMail, or SMTP followed by a copy
// in the IMAP sent folder), and the picker set emptied of the sent paths.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "mail/entwurf.hpp"
#include "mail/mime_lesen.hpp"
#include "tresor/dienste_mail.hpp"

namespace kv::app { struct AppState; }

namespace kv::mail {

// The attachments of a forwarded message by their numbers, in the order of
// the numbers.
using WeiterLader = std::function<std::expected<std::vector<GeladenerAnhang>, ApiFehler>(
    app::AppState& st, std::string_view id, const Weiterleitung& weiter)>;

// The loader the command uses: the forwarded message's attachments fetched
// from its folder by their numbers.
std::expected<std::vector<GeladenerAnhang>, ApiFehler> weiterleitung_laden(app::AppState& st, std::string_view id,
                                                                          const Weiterleitung& weiter);

// The whole send. `von` is honoured or refused, never ignored: on the Graph
// route it must be one of the account's shared mailboxes (ASCII case
// ignored, blanks around it trimmed), on the SMTP route the account's own
// address; an empty or blank `von` counts as none. Paths leave the picker
// set only when the server accepted the message.
std::expected<void, ApiFehler> mail_senden_kern(app::AppState& st, std::string_view id, const Entwurf& entwurf,
                                                const std::optional<std::string>& von,
                                                std::span<const std::string> anhaenge, const WeiterLader& weiter_laden);

// The SMTP route: build, send, then file the same bytes with \Seen in the
// first folder of role "sent" (a failing copy fails nothing). `angenommen`
// runs as soon as the server has accepted the message.
std::expected<void, ApiFehler> ueber_smtp_senden(app::AppState& st, std::string_view id, const tresor::MailKonto& konto,
                                                 const Entwurf& entwurf, const std::optional<std::string>& html,
                                                 std::vector<AnhangDaten> anhaenge,
                                                 const std::function<void()>& angenommen);

// The recipient array of the Graph route: {"emailAddress": {"address": a}}
// for every address of the list text.
nlohmann::json graph_empfaenger(std::string_view liste);

// The request body of Graph's sendMail.
nlohmann::json graph_sendmail_koerper(const Entwurf& entwurf, const std::optional<std::string>& html,
                                      const std::vector<AnhangDaten>& anhaenge);

// The Graph route: POST of the body to "/me/sendMail", or to
// "/users/<encoded mailbox>/sendMail" for a shared sender.
std::expected<void, ApiFehler> ueber_graph_senden(app::AppState& st, std::string_view id, const tresor::MailKonto& konto,
                                                  const std::optional<std::string>& absender, const Entwurf& entwurf,
                                                  const std::optional<std::string>& html,
                                                  const std::vector<AnhangDaten>& anhaenge);

}  // namespace kv::mail
