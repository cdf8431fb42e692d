#pragma once
// The stored session of an integration window (cookies and page storage) and,
// for OAuth integrations, its tokens: one JSON text in the vault field
// "Integ-Geheimnis". Written compact with every key in field order; read with
// keys in any order, unknown keys skipped, a repeated key refused.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::integrationen {

struct CookieEintrag {
  std::string name;
  std::string value;
  std::optional<std::string> domain;  // one leading dot removed, letter case kept
  std::optional<std::string> path;
  bool secure = false;
  bool http_only = false;
  std::optional<std::int64_t> expires;   // unix seconds; none: a session cookie
  std::optional<std::string> same_site;  // "strict", "lax" or "none"
  // Whether the cookie belongs to its host alone (no Domain attribute) or
  // also to the sub-domains; written after the other keys, and only when
  // known: records stored before it was kept have none.
  std::optional<bool> host_only;
  bool operator==(const CookieEintrag&) const = default;
};

struct SpeicherEintrag {
  std::string origin;
  std::map<std::string, std::string> local;    // byte order of the keys
  std::map<std::string, std::string> session;  // without the marker "__kv_wh"
  bool operator==(const SpeicherEintrag&) const = default;
};

struct SessionGeheimnis {
  std::vector<CookieEintrag> cookies;
  std::vector<SpeicherEintrag> speicher;
  bool operator==(const SessionGeheimnis&) const = default;
};

struct OauthGeheimnis {
  std::optional<std::string> refresh;
  std::optional<std::string> access;
  std::uint64_t expires_at = 0;
  bool login_noetig = false;
  std::vector<CookieEintrag> cookies;
  std::vector<SpeicherEintrag> speicher;
  bool operator==(const OauthGeheimnis&) const = default;
};

// The session-storage key the restore script marks a restored tab with.
inline constexpr std::string_view WIEDERHERGESTELLT_MARKE = "__kv_wh";

// Writers: the JSON text, or the writer's error. Readers: the record, or the
// reader's error naming the record ("struct CookieEintrag", ...).
std::expected<std::string, std::string> session_geheimnis_schreiben(const SessionGeheimnis& g);
std::expected<std::string, std::string> oauth_geheimnis_schreiben(const OauthGeheimnis& g);
std::expected<SessionGeheimnis, std::string> session_geheimnis_lesen(std::string_view text);
std::expected<OauthGeheimnis, std::string> oauth_geheimnis_lesen(std::string_view text);
std::expected<SpeicherEintrag, std::string> speicher_eintrag_lesen(std::string_view text);
std::expected<std::string, std::string> speicher_eintrag_schreiben(const SpeicherEintrag& e);

// The stored lists by the driver's record type; an unreadable or missing text
// gives an empty list.
std::vector<SpeicherEintrag> gespeicherter_speicher(std::string_view treiber, const std::optional<std::string>& text);
std::vector<CookieEintrag> gespeicherte_cookies(std::string_view treiber, const std::optional<std::string>& text);

// Now in unix seconds; 0 before 1970.
std::uint64_t unix_zeit_jetzt();

}  // namespace kv::integrationen
