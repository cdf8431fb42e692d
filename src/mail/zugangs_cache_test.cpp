/*
 * Exercises the token cache without network or vault by filling its maps directly or through the
 * insert function. The first two tests look at what is left after forgetting an account. The last
 * one replaces the cache's clock with a variable, so that expiry can be checked to the second
 * without waiting.
 */
#include "mail/zugangs_cache.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kv::mail {
namespace {

TEST(ZugangsCache, ForgetsEveryTokenOfOneAccountOnly) {
  ZugangsCache cache;
  const auto bald = ZugangsUhr::now() + std::chrono::hours(1);
  // "A1" and "a1 " are near misses that must survive, which shows that the id is matched without
  // case folding or trimming.
  for (auto [konto, zweck] : {std::pair{"a1", "imap"}, {"a1", "graph"}, {"A1", "imap"}, {"a1 ", "imap"}, {"b2", "imap"}})
    cache.tokens.emplace(std::pair{std::string(konto), std::string(zweck)}, ZugangsToken{Geheim("tok"), bald});
  zugangs_cache_vergessen(cache, "a1");
  std::vector<std::string> uebrig;
  for (const auto& [schluessel, token] : cache.tokens) uebrig.push_back(schluessel.first);
  // The map is sorted by key, so the expected order is by bytes: "A1" before "a1 " before "b2".
  EXPECT_EQ(uebrig, (std::vector<std::string>{"A1", "a1 ", "b2"}));
  zugangs_cache_vergessen(cache, "unbekannt");
  EXPECT_EQ(cache.tokens.size(), 3u);
}

TEST(ZugangsCache, ForgettingAnAccountAlsoDropsItsWaitingRefreshToken) {
  ZugangsCache cache;
  const auto bald = ZugangsUhr::now() + std::chrono::hours(1);
  for (const char* konto : {"a1", "b2"}) {
    cache.tokens.emplace(std::pair{std::string(konto), std::string("s")}, ZugangsToken{Geheim("tok"), bald});
    cache.offene_refresh.emplace(konto, OffenerRefresh{Geheim("alt"), Geheim("neu")});
  }
  zugangs_konto_vergessen(cache, "a1");
  EXPECT_EQ(cache.tokens.size(), 1u);
  // Stops the test unless one entry is left, because the next line dereferences begin().
  ASSERT_EQ(cache.offene_refresh.size(), 1u);
  EXPECT_EQ(cache.offene_refresh.begin()->first, "b2");
  // Forgetting only the tokens leaves the waiting refresh token.
  zugangs_cache_vergessen(cache, "b2");
  EXPECT_TRUE(cache.tokens.empty());
  EXPECT_EQ(cache.offene_refresh.size(), 1u);
}

TEST(ZugangsCache, KeepsATokenUntilSixtySecondsBeforeItsEndAndShortOnesNotAtAll) {
  struct Fall {
    std::int64_t sekunden;
    // One less than the stored lifetime: 3599 - 60 = 3539 is the expiry, so 3538 is the last
    // second served. 86401 is first capped to 86400, which gives 86339.
    std::int64_t gueltig_bis;  // last second from now at which it is served; -1: never kept
  } faelle[] = {{3599, 3538},
                {120, 59},
                {119, -1},
                {0, -1},
                {-5, -1},
                {86400, 86339},
                {86401, 86339},
                {std::numeric_limits<std::int64_t>::max(), 86339}};
  for (const auto& f : faelle) {
    ZugangsCache cache;
    auto jetzt = ZugangsUhr::time_point{} + std::chrono::hours(1);
    // Captures by reference, so a later assignment to jetzt moves the cache's clock.
    cache.uhr = [&] { return jetzt; };
    zugangs_cache_einfuegen(cache, "k", "s", Geheim("tok"), f.sekunden);
    if (f.gueltig_bis < 0) {
      EXPECT_TRUE(cache.tokens.empty()) << f.sekunden;
      continue;
    }
    const auto start = jetzt;
    jetzt = start + std::chrono::seconds(f.gueltig_bis);
    // The "-" fallback turns a miss into a failed comparison instead of an access to an empty
    // optional.
    EXPECT_EQ(zugangs_cache_holen(cache, "k", "s").value_or(Geheim("-")).text(), "tok") << f.sekunden;
    // Asked while the token is still served under "s", so only the differing scope can cause this
    // miss.
    EXPECT_FALSE(zugangs_cache_holen(cache, "k", "andere")) << f.sekunden;
    jetzt = start + std::chrono::seconds(f.gueltig_bis + 1);
    // The clock now stands exactly on the expiry, which must already be a miss.
    EXPECT_FALSE(zugangs_cache_holen(cache, "k", "s")) << f.sekunden;
  }
}

}  // namespace
}  // namespace kv::mail
