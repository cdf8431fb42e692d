#pragma once
// The mail client's cache of OAuth access tokens: (account id, scope text)
// -> (token, expiry on the monotonic clock), behind its own short lock. An
// expired entry is ignored and overwritten by the next refresh of its key.
// Beside it wait the refresh tokens a provider handed out in place of the
// stored one while they could not be written to the vault. Locking the vault
// leaves both alone.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/geheim.hpp"

namespace kv::mail {

using ZugangsUhr = std::chrono::steady_clock;

struct ZugangsToken {
  Geheim token;  // wiped when dropped
  ZugangsUhr::time_point ablauf;
};

// A refresh token the provider issued in place of `alt`, not yet in the vault.
struct OffenerRefresh {
  Geheim alt;
  Geheim neu;
};

struct ZugangsCache {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, ZugangsToken, std::less<>> tokens;
  // Account id -> a rotated refresh token the vault does not hold yet.
  std::map<std::string, OffenerRefresh, std::less<>> offene_refresh;
  // The clock of expiries (a test sets its own).
  std::function<ZugangsUhr::time_point()> uhr = [] { return ZugangsUhr::now(); };
};

// Drops every token of the account (id compared byte for byte), its text
// overwritten with zeros. Never fails.
void zugangs_cache_vergessen(ZugangsCache& cache, std::string_view id);

// Drops every token of the account and the rotated refresh token waiting
// for it, all wiped: for an account that is removed or signed in anew.
void zugangs_konto_vergessen(ZugangsCache& cache, std::string_view id);

// A copy of the token under (id, scope) while its expiry lies ahead.
std::optional<Geheim> zugangs_cache_holen(ZugangsCache& cache, std::string_view id, std::string_view scope);

// The longest lifetime a token is believed to have (one day); a longer one
// counts as this.
inline constexpr std::int64_t kZugangsHoechstdauer = 86400;

// Keeps a token that lives `sekunden` from now (at most a day) until 60
// seconds before that; a lifetime below 120 seconds is not kept. An older
// token under the key is wiped.
void zugangs_cache_einfuegen(ZugangsCache& cache, std::string_view id, std::string_view scope, const Geheim& token,
                             std::int64_t sekunden);

}  // namespace kv::mail
