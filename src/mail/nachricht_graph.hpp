#pragma once
// The Microsoft Graph way of reading a message and loading its attachments.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "mail/nachricht_holen.hpp"
#include "tresor/dienste_mail.hpp"

namespace kv::mail {

// A recipient object's display text: "name <address>", or the one that is
// set (both equal: the address), each trimmed; empty when neither is.
std::string graph_person_text(const nlohmann::json& person);

// The invitation of an eventMessage answer; nothing for "none", "" or a
// missing event id.
std::optional<Einladung> graph_einladung_lesen(const nlohmann::json& antwort);

std::expected<Nachricht, ApiFehler> nachricht_ueber_graph(app::AppState& st, std::string_view id,
                                                          const tresor::MailKonto& konto, std::string_view ordner,
                                                          std::string_view kennung);

std::expected<std::vector<GeladenerAnhang>, ApiFehler> anhaenge_ueber_graph(app::AppState& st, std::string_view id,
                                                                           const tresor::MailKonto& konto,
                                                                           std::string_view ordner,
                                                                           std::string_view kennung,
                                                                           std::span<const std::uint64_t> nummern);

}  // namespace kv::mail
