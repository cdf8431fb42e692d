/*
 * Pins down what the strict readers accept and refuse: duplicate keys per document and per member,
 * integer range and form, and records given as object or array. Texts in the last two groups go
 * through the library's own parser first, so those tests exercise only the typed reading on top.
 */
#include "util/json_strikt.hpp"

#include <gtest/gtest.h>

namespace kv::json {
namespace {

TEST(JsonStrikt, RefusesDuplicateKeysAtAnyDepthAndTrailingText) {
  // The same name at two different depths is no duplicate.
  EXPECT_TRUE(parsen_strikt(R"({"a":1,"b":{"a":2}})"));
  for (const char* text : {R"({"a":1,"a":2})", R"({"x":{"b":1,"b":1}})", R"([{"k":1,"k":1}])", R"({"a":1} x)", "{", ""})
    EXPECT_FALSE(parsen_strikt(text)) << text;
  EXPECT_NE(parsen_strikt(R"({"a":1,"a":2})").error().find("duplicate field `a`"), std::string::npos);
}

TEST(JsonStrikt, AnObjectLosesOnlyTheMembersThatHoldADuplicateKey) {
  // In the third case a name appearing twice removes both occurrences, so neither 1 nor 3
  // survives, and it is listed once.
  struct Fall {
    const char* text;
    const char* behalten;
    std::vector<std::string> verworfen;
  } faelle[] = {
      {R"({"sync":{"enabled":true,"enabled":false},"settings":{"parallel":3}})", R"({"settings":{"parallel":3}})", {"sync"}},
      {R"({"a":[{"x":{"k":1,"k":2}}],"b":1,"c":{"d":1}})", R"({"b":1,"c":{"d":1}})", {"a"}},
      {R"({"a":1,"b":2,"a":3})", R"({"b":2})", {"a"}},
      {R"({"a":{"k":1},"b":{"k":2}})", R"({"a":{"k":1},"b":{"k":2}})", {}},
  };
  for (const auto& f : faelle) {
    auto r = objekt_parsen_einzeln(f.text);
    ASSERT_TRUE(r) << f.text;
    EXPECT_EQ(r->objekt, Json::parse(f.behalten)) << f.text;
    EXPECT_EQ(r->verworfen, f.verworfen) << f.text;
  }
  // Broken text, trailing text or a top level that is no object fails as a whole instead of
  // yielding a partial result.
  for (const char* text : {"[1]", "{", R"({"a":1} x)", "\"a\""}) EXPECT_FALSE(objekt_parsen_einzeln(text)) << text;
}

TEST(JsonStrikt, IntegersMustBeWholeAndInRange) {
  struct Fall {
    const char* text;
    bool ok;
  };
  // `1.0` and `1e2` are whole in value, but the library parses them as floating point, so they are
  // refused.
  const Fall faelle[] = {{"0", true}, {"255", true}, {"256", false}, {"-1", false}, {"1.0", false},
                         {"1e2", false}, {"\"5\"", false}, {"true", false}, {"null", false}};
  for (const auto& f : faelle) {
    auto v = Json::parse(f.text);
    EXPECT_EQ(lesen<std::uint8_t>(v).has_value(), f.ok) << f.text;
  }
  EXPECT_EQ(lesen<std::uint8_t>(Json::parse("1.5")).error(), "invalid type: floating point `1.5`, expected u8");
  // The largest 64-bit value passes through the unsigned branch; 2147483648 is one above the int32
  // maximum.
  EXPECT_EQ(*lesen<std::uint64_t>(Json::parse("18446744073709551615")), 18446744073709551615ull);
  EXPECT_FALSE(lesen<std::int32_t>(Json::parse("2147483648")));
}

TEST(JsonStrikt, RecordsReadFromObjectOrArray) {
  auto objekt = Json::parse(R"({"b":2,"zusatz":true})");
  // The record keeps pointers to the JSON values, so the document stays in a named variable while
  // fields are read.
  auto d = Datensatz::oeffnen(objekt, {"a", "b"});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->feld("a"), nullptr);
  EXPECT_EQ(*d->lesen_oder<int>("a", 7), 7);
  EXPECT_EQ(*d->lesen_oder<int>("b", 7), 2);

  auto reihe = Json::parse("[1]");
  // An array needs the explicit permission; a shorter one leaves the later fields missing, a
  // longer one is refused.
  EXPECT_FALSE(Datensatz::oeffnen(reihe, {"a", "b"}));
  auto dr = Datensatz::oeffnen(reihe, {"a", "b"}, true);
  ASSERT_TRUE(dr);
  EXPECT_EQ(*dr->lesen_oder<int>("a", 0), 1);
  EXPECT_EQ(dr->feld("b"), nullptr);
  EXPECT_FALSE(Datensatz::oeffnen(Json::parse("[1,2,3]"), {"a", "b"}, true));
  EXPECT_FALSE(Datensatz::oeffnen(Json::parse("\"x\""), {"a"}, true));
}

}  // namespace
}  // namespace kv::json
