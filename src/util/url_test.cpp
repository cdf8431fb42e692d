#include "util/url.hpp"

#include <gtest/gtest.h>

namespace kv::url {
namespace {

TEST(Url, ParsesAndNormalisesLikeTheUrlStandard) {
  struct Fall {
    const char* eingabe;
    const char* text;  // nullptr: not parsable
  };
  const Fall faelle[] = {
      {"  https://Example.COM  ", "https://example.com/"},
      {"HTTPS://example.com/a b?x=1#f", "https://example.com/a%20b?x=1#f"},
      {"https:example.com/pfad", "https://example.com/pfad"},
      {"http://example.com:80/", "http://example.com/"},
      {"https://example.com:8443", "https://example.com:8443/"},
      {"https://user:pw@example.com/", "https://user:pw@example.com/"},
      {"https://ex\\ample.com", "https://ex/ample.com"},
      {"https://", nullptr},
      {"https:///pfad", "https://pfad/"},
      {"http://exa mple.com/", nullptr},
      {"https://example.com:99999/", nullptr},
      {"example.com", nullptr},
      {"mailto:support@korvane.ch?subject=Hallo Welt", "mailto:support@korvane.ch?subject=Hallo%20Welt"},
      {"mailto:", "mailto:"},
      {"kv://localhost/index.html#office=1", "kv://localhost/index.html#office=1"},
      {"data:text/plain,hallo", "data:text/plain,hallo"},
      {"1abc:x", nullptr},
  };
  for (const auto& f : faelle) {
    auto u = parsen(f.eingabe);
    if (!f.text) {
      EXPECT_FALSE(u) << f.eingabe;
      continue;
    }
    ASSERT_TRUE(u) << f.eingabe;
    EXPECT_EQ(u->text(), f.text) << f.eingabe;
  }
}

}  // namespace
}  // namespace kv::url
