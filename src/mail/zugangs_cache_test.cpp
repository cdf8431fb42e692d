#include "mail/zugangs_cache.hpp"

#include <gtest/gtest.h>

namespace kv::mail {
namespace {

TEST(ZugangsCache, ForgetsEveryTokenOfOneAccountOnly) {
  ZugangsCache cache;
  const auto bald = std::chrono::system_clock::now() + std::chrono::hours(1);
  for (auto [konto, zweck] : {std::pair{"a1", "imap"}, {"a1", "graph"}, {"A1", "imap"}, {"a1 ", "imap"}, {"b2", "imap"}})
    cache.tokens.emplace(std::pair{std::string(konto), std::string(zweck)}, ZugangsToken{Geheim("tok"), bald});
  zugangs_cache_vergessen(cache, "a1");
  std::vector<std::string> uebrig;
  for (const auto& [schluessel, token] : cache.tokens) uebrig.push_back(schluessel.first);
  EXPECT_EQ(uebrig, (std::vector<std::string>{"A1", "a1 ", "b2"}));
  zugangs_cache_vergessen(cache, "unbekannt");
  EXPECT_EQ(cache.tokens.size(), 3u);
}

}  // namespace
}  // namespace kv::mail
