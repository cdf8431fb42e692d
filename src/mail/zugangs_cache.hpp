#pragma once
// The mail client's cache of OAuth access tokens: (account id, a second key
// of the mail client's choosing) -> (token, expiry), behind its own short
// lock. Locking the vault leaves it alone.
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "api/geheim.hpp"

namespace kv::mail {

struct ZugangsToken {
  Geheim token;  // wiped when dropped
  std::chrono::system_clock::time_point ablauf;
};

struct ZugangsCache {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, ZugangsToken, std::less<>> tokens;
};

// Drops every token of the account (id compared byte for byte), its text
// overwritten with zeros. Never fails.
void zugangs_cache_vergessen(ZugangsCache& cache, std::string_view id);

}  // namespace kv::mail
