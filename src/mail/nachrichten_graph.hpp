#pragma once
// The Microsoft Graph way of the folder list, message list, search, read
// flag and deletion, for accounts of the providers "outlook" and "m365".
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "mail/imap_ordner.hpp"
#include "mail/nachrichten_kopf.hpp"
#include "tresor/dienste_mail.hpp"

namespace kv::app { struct AppState; }

namespace kv::mail {

// Provider exactly "outlook" or "m365" (case-sensitive).
bool ueber_graph(const tresor::MailKonto& konto);

// The top-level folders of one mailbox ("/me" or "/users/<escaped address>"),
// one page of at most 100, each pfad with the prefix, in role order.
std::expected<std::vector<MailOrdner>, ApiFehler> graph_ordner_laden(std::string_view token, std::string_view basis,
                                                                     std::string_view praefix);
// One row per element of a reply's "value" array, in order; an element that
// is no object gives an empty row. No array: no rows.
std::vector<NachrichtKopf> graph_nachrichten_lesen(const nlohmann::json* werte);
// The search text as sent: CR, LF and double quotes dropped, then escaped.
std::string graph_suchtext(std::string_view text);

std::expected<std::vector<MailOrdner>, ApiFehler> ordner_ueber_graph(app::AppState& st, std::string_view id,
                                                                     const tresor::MailKonto& konto);
std::expected<std::vector<NachrichtKopf>, ApiFehler> liste_ueber_graph(app::AppState& st, std::string_view id,
                                                                       const tresor::MailKonto& konto,
                                                                       std::string_view ordner, std::uint32_t anzahl);
std::expected<std::vector<NachrichtKopf>, ApiFehler> suche_ueber_graph(app::AppState& st, std::string_view id,
                                                                       const tresor::MailKonto& konto,
                                                                       std::string_view ordner, std::string_view text,
                                                                       std::uint32_t anzahl);
std::expected<void, ApiFehler> gelesen_ueber_graph(app::AppState& st, std::string_view id, const tresor::MailKonto& konto,
                                                   std::string_view ordner, std::string_view kennung, bool gelesen);
std::expected<void, ApiFehler> loeschen_ueber_graph(app::AppState& st, std::string_view id,
                                                    const tresor::MailKonto& konto, std::string_view ordner,
                                                    std::string_view kennung);

}  // namespace kv::mail
