/*
 * Feeds JSON text to entwurf_aus_text and compares the fields, the HTML decision or the exact
 * error text.
 */
#include "mail/entwurf.hpp"

#include <gtest/gtest.h>

namespace kv::mail {
namespace {

TEST(Entwurf, MissingFieldsAreEmptyAndBlankHtmlIsAbsent) {
  auto leer = entwurf_aus_text("{}");
  ASSERT_TRUE(leer);
  EXPECT_EQ(leer->an, "");
  EXPECT_FALSE(leer->html);
  EXPECT_FALSE(leer->weiter);
  EXPECT_FALSE(html_entscheiden(*leer));

  auto voll = entwurf_aus_text(R"({"an":"a@b.ch","betreff":" x ","html":" \n\t\u3000","weiter":{"kennung":"7","anhaenge":[2,0,2]}})");
  ASSERT_TRUE(voll);
  EXPECT_EQ(voll->betreff, " x ");
  EXPECT_EQ(voll->html, " \n\t\u3000");
  EXPECT_FALSE(html_entscheiden(*voll));
  ASSERT_TRUE(voll->weiter);
  EXPECT_EQ(voll->weiter->ordner, "");
  // The numbers keep their order and repeats; they are neither sorted nor made unique.
  EXPECT_EQ(voll->weiter->anhaenge, (std::vector<std::uint64_t>{2, 0, 2}));
  EXPECT_EQ(html_entscheiden(*entwurf_aus_text(R"({"html":" <p>x</p> "})")), " <p>x</p> ");
  EXPECT_FALSE(leer->antwortAuf);
  auto antwort = entwurf_aus_text(R"({"antwortAuf":{"messageId":"<a@b>","referenzen":"<c@d>"}})");
  ASSERT_TRUE(antwort && antwort->antwortAuf);
  EXPECT_EQ(antwort->antwortAuf->messageId, "<a@b>");
  EXPECT_EQ(antwort->antwortAuf->referenzen, "<c@d>");
  EXPECT_FALSE(entwurf_aus_text(R"({"antwortAuf":null})")->antwortAuf);
}

TEST(Entwurf, BadShapesAreRefusedWithTheReadersText) {
  // The first two rows show a repeated key refused at the top level and in a nested object. A null
  // "text" fails although a missing one is fine, while a null "antwortAuf" counts as absent.
  const std::pair<const char*, const char*> faelle[] = {
      {R"({"an":"a@b.ch","an":"c@d.ch"})", "duplicate field `an`"},
      {R"({"weiter":{"anhaenge":[0],"anhaenge":[1]}})", "duplicate field `anhaenge`"},
      {R"({"weiter":{"anhaenge":[-1]}})", "invalid value: integer `-1`, expected u64"},
      {R"({"weiter":{"anhaenge":[1.5]}})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"betreff":5})", "invalid type: integer `5`, expected a string"},
      {R"({"text":null})", "invalid type: null, expected a string"},
      {R"("x")", "invalid type: string \"x\", expected struct Entwurf"},
      {R"({"weiter":7})", "invalid type: integer `7`, expected struct Weiterleitung"},
      {R"({"antwortAuf":7})", "invalid type: integer `7`, expected struct AntwortAuf"},
  };
  for (const auto& [text, fehler] : faelle) {
    auto r = entwurf_aus_text(text);
    // Must stop the test here: reading error() of a result that holds a value is undefined.
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), fehler) << text;
  }
}

}  // namespace
}  // namespace kv::mail
