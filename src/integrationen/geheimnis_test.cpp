/*
 * Checks the stored text form of sessions and tokens in both directions. Texts in the written form
 * must survive reading and writing byte for byte, while looser input is accepted and comes out in
 * the fixed form. Refused texts must name the record at fault without repeating its content. The
 * lookups by driver are held to the same texts, but have to answer with an empty list instead of
 * an error.
 */
#include "integrationen/geheimnis.hpp"

#include <ctime>

#include <gtest/gtest.h>

namespace kv::integrationen {
namespace {

// Texts as the writers make them: each reads back and writes again unchanged.
TEST(IntegGeheimnis, WrittenTextsReadBackAndWriteTheSame) {
  // Between them the texts cover empty lists, set and null optional fields, a negative expiry, the
  // largest signed 64-bit one and all three states of "host_only". Storage keys are already in
  // byte order (Z, a, b, é), as otherwise the comparison would fail on order alone.
  const std::string session_texte[] = {
      R"({"cookies":[],"speicher":[]})",
      R"({"cookies":[{"name":"sid","value":"a b;c","domain":"Nc.Localhost","path":"/apps","secure":true,"http_only":true,"expires":1700000000,"same_site":"lax"},)"
      R"({"name":"","value":"","domain":null,"path":null,"secure":false,"http_only":false,"expires":null,"same_site":null},)"
      R"({"name":"alt","value":"x","domain":null,"path":"/","secure":false,"http_only":false,"expires":-86400,"same_site":"none"},)"
      // The kind of the cookie after the other keys, when it is known.
      R"({"name":"d","value":"1","domain":"localhost","path":"/","secure":false,"http_only":false,"expires":null,"same_site":null,"host_only":false},)"
      R"({"name":"h","value":"2","domain":"nc.localhost","path":"/","secure":false,"http_only":false,"expires":null,"same_site":null,"host_only":true}],)"
      R"("speicher":[{"origin":"https://nc.localhost:8443","local":{"Z":"1","a":"","b":"{\"x\":[1]}","é":"2"},"session":{}},)"
      R"({"origin":"https://b.example","local":{},"session":{"k":"v"}}]})",
      // Escapes as the JSON library writes them: short forms, \u00xx in lower case, U+007F and non-ASCII as they are.
      "{\"cookies\":[{\"name\":\"q\\\"b\\\\s/\",\"value\":\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xc3\xb6\xf0\x9f\x94\x90\","
      "\"domain\":null,\"path\":null,\"secure\":false,\"http_only\":false,\"expires\":9223372036854775807,\"same_site\":\"strict\"}],"
      "\"speicher\":[]}",
  };
  for (const auto& text : session_texte) {
    auto g = session_geheimnis_lesen(text);
    ASSERT_TRUE(g) << g.error();
    // "?" stands in for a failed write and can't equal any of the texts.
    EXPECT_EQ(session_geheimnis_schreiben(*g).value_or("?"), text);
  }
  // The second expiry is the largest unsigned 64-bit number, which would not fit a signed type.
  const std::string oauth_texte[] = {
      R"({"refresh":null,"access":null,"expires_at":0,"login_noetig":false,"cookies":[],"speicher":[]})",
      R"({"refresh":"r-1","access":"a\"2","expires_at":18446744073709551615,"login_noetig":true,)"
      R"("cookies":[{"name":"n","value":"v","domain":null,"path":null,"secure":false,"http_only":false,"expires":null,"same_site":null}],)"
      R"("speicher":[{"origin":"https://x.example","local":{"k":"v"},"session":{}}]})",
  };
  for (const auto& text : oauth_texte) {
    auto g = oauth_geheimnis_lesen(text);
    ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(oauth_geheimnis_schreiben(*g).value_or("?"), text);
  }
  const std::string eintrag = R"({"origin":"https://x.example","local":{"a":"1"},"session":{"b":"2"}})";
  auto e = speicher_eintrag_lesen(eintrag);
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(speicher_eintrag_schreiben(*e).value_or("?"), eintrag);
  // Looks at the record itself: if reader and writer both swapped the two maps, the round trip
  // alone would not notice.
  EXPECT_EQ(e->local.at("a"), "1");

  // A built record comes back the same.
  OauthGeheimnis o{.refresh = "r", .access = std::nullopt, .expires_at = 5, .login_noetig = true,
                   .cookies = {{.name = "n\x01", .value = "\"\\\n", .domain = "d", .secure = true, .expires = -1, .same_site = "lax"}},
                   .speicher = {{.origin = "o", .local = {{"\x7f", "\xc3\xa4"}}, .session = {{"k", ""}}}}};
  // A failed write gives an empty text, which doesn't parse, and the default record that follows
  // differs from the built one. So a failure in either direction fails the comparison.
  EXPECT_EQ(oauth_geheimnis_lesen(oauth_geheimnis_schreiben(o).value_or("")).value_or(OauthGeheimnis{}), o);
}

TEST(IntegGeheimnis, ReadsAnyKeyOrderSkipsUnknownKeysAndUsesDefaults) {
  // White space around the object is allowed; other trailing text is refused, as a later test
  // shows.
  auto leer_s = session_geheimnis_lesen(" {} \n");
  ASSERT_TRUE(leer_s);
  EXPECT_EQ(*leer_s, SessionGeheimnis{});
  auto leer_o = oauth_geheimnis_lesen("{}");
  ASSERT_TRUE(leer_o);
  EXPECT_EQ(*leer_o, OauthGeheimnis{});
  EXPECT_EQ(leer_o->expires_at, 0u);

  // Keys in another order, unknown keys at every level, null and a missing expiry alike.
  auto g = session_geheimnis_lesen(
      R"({"neu":{"x":[1,2]},"speicher":[{"session":{"s":"1"},"origin":"o","extra":null}],)"
      R"("cookies":[{"value":"v","name":"n","expires":null,"x":1,"host_only":null},{"name":"m","value":"w","secure":true}]})");
  ASSERT_TRUE(g) << g.error();
  // Null and missing lead to the same record: the first cookie has a null expiry and a null
  // "host_only", the second has neither key.
  const SessionGeheimnis erwartet{.cookies = {{.name = "n", .value = "v"}, {.name = "m", .value = "w", .secure = true}},
                                  .speicher = {{.origin = "o", .session = {{"s", "1"}}}}};
  EXPECT_EQ(*g, erwartet);
  // Writing brings the input into the fixed form: unknown keys are gone, missing ones appear with
  // null, false or an empty map, and only "host_only" stays out.
  EXPECT_EQ(session_geheimnis_schreiben(*g).value_or("?"),
            R"({"cookies":[{"name":"n","value":"v","domain":null,"path":null,"secure":false,"http_only":false,"expires":null,"same_site":null},)"
            R"({"name":"m","value":"w","domain":null,"path":null,"secure":true,"http_only":false,"expires":null,"same_site":null}],)"
            R"("speicher":[{"origin":"o","local":{},"session":{"s":"1"}}]})");

  // Storage keys come out in ascending byte order, whatever order they came in.
  auto s = speicher_eintrag_lesen("{\"local\":{\"\xc3\xa9\":\"1\",\"b\":\"2\",\"a\":\"3\",\"Z\":\"4\"},\"origin\":\"o\"}");
  // By first byte: Z is 0x5a, a is 0x61, b is 0x62 and é starts with 0xc3, so capitals come before
  // small letters and non-ASCII comes last.
  ASSERT_TRUE(s);
  EXPECT_EQ(speicher_eintrag_schreiben(*s).value_or("?"),
            "{\"origin\":\"o\",\"local\":{\"Z\":\"4\",\"a\":\"3\",\"b\":\"2\",\"\xc3\xa9\":\"1\"},\"session\":{}}");

  // A stored OAuth record read as a window session: the tokens are skipped.
  const std::string oauth =
      R"({"refresh":"r","access":"a","expires_at":7,"login_noetig":true,"cookies":[{"name":"n","value":"v"}],"speicher":[{"origin":"o"}]})";
  // Works because both record types use the same names for the lists. The storage entry has only
  // its origin and gets two empty maps.
  auto als_session = session_geheimnis_lesen(oauth);
  ASSERT_TRUE(als_session) << als_session.error();
  EXPECT_EQ(*als_session, (SessionGeheimnis{.cookies = {{.name = "n", .value = "v"}}, .speicher = {{.origin = "o"}}}));
  // Null and a missing field both give an empty token, and the lists may be left out altogether.
  auto o = oauth_geheimnis_lesen(R"({"refresh":null,"access":"a"})");
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->refresh);
  EXPECT_EQ(o->access.value_or("?"), "a");
}

TEST(IntegGeheimnis, RefusedTextsNameTheRecordAndNoSecret) {
  struct Fall {
    std::string text;
    std::string_view struktur;  // the record the error names
  };
  // The expected name shows which stage refuses. Missing or mistyped fields are found while
  // reading a cookie or storage entry and name that entry. A repeated key, trailing text or empty
  // input already fails in the parser, so even a key repeated inside a cookie names the outer
  // record. The expiry 9223372036854775808 is one above the largest signed 64-bit number.
  const Fall session_faelle[] = {
      {R"({"cookies":[{"value":"v"}]})", "struct CookieEintrag"},
      {R"({"cookies":[{"name":"n"}]})", "struct CookieEintrag"},
      {R"({"cookies":[{"name":"n","value":"v"},{"name":"n2"}]})", "struct CookieEintrag"},
      {R"({"cookies":[{"name":"n","value":"v","secure":null}]})", "struct CookieEintrag"},
      {R"({"cookies":[{"name":"n","value":"v","expires":1.5}]})", "struct CookieEintrag"},
      {R"({"cookies":[{"name":"n","value":"v","expires":9223372036854775808}]})", "struct CookieEintrag"},
      {R"({"cookies":[{"name":"n","value":"v","domain":5}]})", "struct CookieEintrag"},
      {R"({"cookies":[{"name":"n","value":"v","host_only":"true"}]})", "struct CookieEintrag"},
      {R"({"cookies":["n"]})", "struct CookieEintrag"},
      {R"({"speicher":[{"local":{}}]})", "struct SpeicherEintrag"},
      {R"({"speicher":[{"origin":"o","local":{"k":1}}]})", "struct SpeicherEintrag"},
      {R"({"speicher":[{"origin":"o","session":null}]})", "struct SpeicherEintrag"},
      {R"({"cookies":null})", "struct SessionGeheimnis"},
      {R"({"cookies":[],"cookies":[]})", "struct SessionGeheimnis"},
      {R"({"cookies":[{"name":"n","name":"m","value":"v"}]})", "struct SessionGeheimnis"},
      {R"({} x)", "struct SessionGeheimnis"},
      {R"([])", "struct SessionGeheimnis"},
      {"", "struct SessionGeheimnis"},
  };
  for (const auto& f : session_faelle) {
    auto r = session_geheimnis_lesen(f.text);
    ASSERT_FALSE(r) << f.text;
    EXPECT_NE(r.error().find(f.struktur), std::string::npos) << f.text << " -> " << r.error();
    // One bad element spoils the record: the lists by driver come back empty.
    EXPECT_TRUE(gespeicherter_speicher("session", f.text).empty()) << f.text;
    // "apikey" has no record type of its own and goes through the session reader, so it must come
    // back empty as well.
    EXPECT_TRUE(gespeicherte_cookies("apikey", f.text).empty()) << f.text;
  }
  // Null is refused for the expiry although a missing one counts as 0; -1 does not fit the
  // unsigned type, and 0 is not taken for false.
  for (const char* text : {R"({"expires_at":null})", R"({"expires_at":-1})", R"({"login_noetig":0})", R"({"refresh":1})",
                           R"({"refresh":"a","refresh":"b"})"}) {
    auto r = oauth_geheimnis_lesen(text);
    ASSERT_FALSE(r) << text;
    EXPECT_NE(r.error().find("struct OauthGeheimnis"), std::string::npos) << text << " -> " << r.error();
  }
  auto e = speicher_eintrag_lesen(R"({"origin":1})");
  ASSERT_FALSE(e);
  EXPECT_NE(e.error().find("struct SpeicherEintrag"), std::string::npos) << e.error();

  // What the text held stays out of the message.
  for (const char* text : {R"({"cookies":[{"name":"n","value":"v","secure":"GEHEIM"}]})", R"({"cookies":[{"name":"GEHEIM)",
                           R"({"refresh":"GEHEIM" x})", R"({"refresh":["GEHEIM"]})"}) {
    // Each text goes through both readers. The marker word sits in a mistyped field, in a string
    // cut off in the middle, just before a syntax error and inside an array, so both type errors
    // and parser messages are covered.
    auto s = session_geheimnis_lesen(text);
    auto o = oauth_geheimnis_lesen(text);
    ASSERT_FALSE(o) << text;
    EXPECT_EQ(o.error().find("GEHEIM"), std::string::npos) << o.error();
    // The last text is valid for the session reader, which skips "refresh"; only the token reader
    // must refuse all four.
    if (!s) {
      EXPECT_EQ(s.error().find("GEHEIM"), std::string::npos) << s.error();
    }
  }
}

TEST(IntegGeheimnis, StoredListsFollowTheDriverAndNeverFail) {
  const std::optional<std::string> oauth =
      R"({"refresh":"r","cookies":[{"name":"n","value":"v"}],"speicher":[{"origin":"https://o.example"}]})";
  // The same token record serves all three drivers: "oauth2" through the token reader, the other
  // two through the session reader, which passes over the token.
  for (std::string_view treiber : {"oauth2", "session", "apikey"}) {
    auto c = gespeicherte_cookies(treiber, oauth);
    ASSERT_EQ(c.size(), 1u) << treiber;
    EXPECT_EQ(c[0].name, "n");
    auto s = gespeicherter_speicher(treiber, oauth);
    ASSERT_EQ(s.size(), 1u) << treiber;
    EXPECT_EQ(s[0].origin, "https://o.example");
  }
  // A session record whose lists hold what an OAuth record may not: only the session drivers read it.
  const std::optional<std::string> falsch_fuer_oauth = R"({"expires_at":"x","cookies":[{"name":"n","value":"v"}]})";
  // The text in "expires_at" fails the token reader and takes the good cookie down with it; the
  // session reader never looks at that key.
  EXPECT_TRUE(gespeicherte_cookies("oauth2", falsch_fuer_oauth).empty());
  EXPECT_EQ(gespeicherte_cookies("session", falsch_fuer_oauth).size(), 1u);
  // No text at all, text that isn't JSON, and JSON with a repeated key: each must give an empty
  // list from both readers.
  for (const std::optional<std::string>& text : {std::optional<std::string>{}, std::optional<std::string>("nicht json"),
                                                 std::optional<std::string>(R"({"a":1,"a":2})")}) {
    EXPECT_TRUE(gespeicherte_cookies("oauth2", text).empty());
    EXPECT_TRUE(gespeicherter_speicher("session", text).empty());
  }
}

TEST(IntegGeheimnis, ClockIsUnixSeconds) {
  // Taken before the call under test, so the clock may tick in between without failing the
  // comparison. The fixed lower bound below rules out a result of 0 or a count from some other
  // starting point.
  const auto vorher = static_cast<std::uint64_t>(std::time(nullptr));
  const auto jetzt = unix_zeit_jetzt();
  EXPECT_GE(jetzt, vorher);
  EXPECT_GE(jetzt, 1700000000u);
}

}  // namespace
}  // namespace kv::integrationen
