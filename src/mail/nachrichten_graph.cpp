#include "mail/nachrichten_graph.hpp"

namespace kv::mail {

namespace {

ApiFehler graph_fehlt() {
  return ApiFehler::other("Microsoft-Graph-Konten (Outlook, Microsoft 365) sind in dieser Version noch nicht verfügbar.",
                          "Microsoft Graph accounts (Outlook, Microsoft 365) are not available in this version yet.");
}

}  // namespace

bool ueber_graph(const tresor::MailKonto& konto) { return konto.anbieterId == "outlook" || konto.anbieterId == "m365"; }

std::expected<std::vector<MailOrdner>, ApiFehler> ordner_ueber_graph(app::AppState&, std::string_view,
                                                                     const tresor::MailKonto&) {
  return std::unexpected(graph_fehlt());
}
std::expected<std::vector<NachrichtKopf>, ApiFehler> liste_ueber_graph(app::AppState&, std::string_view,
                                                                       const tresor::MailKonto&, std::string_view,
                                                                       std::uint32_t) {
  return std::unexpected(graph_fehlt());
}
std::expected<std::vector<NachrichtKopf>, ApiFehler> suche_ueber_graph(app::AppState&, std::string_view,
                                                                       const tresor::MailKonto&, std::string_view,
                                                                       std::string_view, std::uint32_t) {
  return std::unexpected(graph_fehlt());
}
std::expected<void, ApiFehler> gelesen_ueber_graph(app::AppState&, std::string_view, const tresor::MailKonto&,
                                                   std::string_view, std::string_view, bool) {
  return std::unexpected(graph_fehlt());
}
std::expected<void, ApiFehler> loeschen_ueber_graph(app::AppState&, std::string_view, const tresor::MailKonto&,
                                                    std::string_view, std::string_view) {
  return std::unexpected(graph_fehlt());
}

}  // namespace kv::mail
