#include "integrationen/geheimnis.hpp"

namespace kv::integrationen {

std::expected<std::string, std::string> session_geheimnis_schreiben(const SessionGeheimnis&) {
  return std::unexpected("nicht gebaut");
}
std::expected<std::string, std::string> oauth_geheimnis_schreiben(const OauthGeheimnis&) {
  return std::unexpected("nicht gebaut");
}
std::expected<SessionGeheimnis, std::string> session_geheimnis_lesen(std::string_view) {
  return std::unexpected("nicht gebaut");
}
std::expected<OauthGeheimnis, std::string> oauth_geheimnis_lesen(std::string_view) {
  return std::unexpected("nicht gebaut");
}
std::expected<SpeicherEintrag, std::string> speicher_eintrag_lesen(std::string_view) {
  return std::unexpected("nicht gebaut");
}
std::expected<std::string, std::string> speicher_eintrag_schreiben(const SpeicherEintrag&) {
  return std::unexpected("nicht gebaut");
}
std::vector<SpeicherEintrag> gespeicherter_speicher(std::string_view, const std::optional<std::string>&) { return {}; }
std::vector<CookieEintrag> gespeicherte_cookies(std::string_view, const std::optional<std::string>&) { return {}; }
std::uint64_t unix_zeit_jetzt() { return 0; }

}  // namespace kv::integrationen
