/*
 * Finds the mailbox address behind a token and compares it with the expected one. Both lookups end
 * in erste_adresse and answer every failure with nullopt instead of an error, so the sign-in can
 * go on to its next source.
 */
#include "mail/oauth_identitaet.hpp"

#include <nlohmann/json.hpp>

#include "mail/graph.hpp"
#include "util/base64.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::mail {

namespace {

// The first of these members that is a text with an "@".
std::optional<std::string> erste_adresse(const nlohmann::json& j, std::initializer_list<const char*> namen) {
  if (!j.is_object()) return std::nullopt;
  // The order of namen is the order of preference; a member without "@" does not stop the search.
  for (const char* k : namen)
    if (auto it = j.find(k); it != j.end() && it->is_string() && it->get<std::string>().find('@') != std::string::npos)
      return it->get<std::string>();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> id_token_adresse(std::string_view id_token) {
  const auto punkt = id_token.find('.');
  if (punkt == std::string_view::npos) return std::nullopt;
  std::string_view rest = id_token.substr(punkt + 1);
  // Without a second dot find gives npos, and substr then takes all that is left.
  auto inhalt = base64::url_lesen(rest.substr(0, rest.find('.')));
  if (!inhalt) return std::nullopt;
  // With exceptions switched off, malformed text yields a discarded value.
  auto j = nlohmann::json::parse(inhalt->begin(), inhalt->end(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return erste_adresse(j, {"email", "preferred_username", "upn"});
}

std::optional<std::string> graph_adresse(const std::string& access_token) {
  auto r = graph_anfrage(access_token, "GET", "/me?$select=mail,userPrincipalName");
  // Covers a failed request as well as a reply that holds no value.
  if (!r || !*r) return std::nullopt;
  return erste_adresse(**r, {"mail", "userPrincipalName"});
}

bool adresse_passt(std::string_view claim, std::string_view erwartet) {
  const std::string_view c = leerraum::unicode_trimmen(claim);
  // A missing address cannot contradict the expected one.
  if (c.empty()) return true;
  return utf8::klein(c) == utf8::klein(leerraum::unicode_trimmen(erwartet));
}

}  // namespace kv::mail
