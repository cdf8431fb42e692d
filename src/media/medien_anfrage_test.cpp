/*
 * Pins the rules of a media request with plain function calls, no socket involved. The refusal and
 * success tables build their cases through pruefen, which supplies the one fixed token. Each entry
 * is compared as a whole FehlerAntwort or Abruf, so status and text, or area, path, Range and HEAD
 * flag, are checked together. The last test switches the language, which outlives the call, and
 * therefore sets it back.
 */
#include "media/medien_anfrage.hpp"

#include <gtest/gtest.h>

#include "basis/sprache.hpp"

namespace kv::media {
namespace {

// The length matters to the cases below: 64 times 'A' differs from it in case alone, and substr(1)
// in length alone.
const std::string TOKEN(64, 'a');

// The archive flag is off unless a case turns it on, so an archive target is refused by default.
std::variant<FehlerAntwort, Abruf> pruefen(std::string_view methode, const std::string& ziel,
                                           std::optional<std::string> range = std::nullopt, bool archiv = false) {
  return anfrage_pruefen(methode, ziel, range, TOKEN, archiv);
}

TEST(MedienAnfrage, PathEncodingKeepsOnlyLettersDigitsAndSlashes) {
  EXPECT_EQ(pfad_kodieren("/Persoenlich/Filme/Ferien 2024.mp4"), "/Persoenlich/Filme/Ferien%202024%2Emp4");
  // Ä is two bytes in UTF-8, C3 84, and each byte is encoded by itself.
  EXPECT_EQ(pfad_kodieren("/Persoenlich/Ä b.mp4"), "/Persoenlich/%C3%84%20b%2Emp4");
  EXPECT_EQ(pfad_kodieren("/a//b"), "/a//b");
  // The four marks that URLs may carry unencoded are encoded as well.
  EXPECT_EQ(pfad_kodieren("-._~"), "%2D%2E%5F%7E");
}

TEST(MedienAnfrage, ContentTypeByLoweredExtension) {
  // MKV proves the lowering, mp4x that the extension must match as a whole, and Staffel.2/Film
  // that a dot in a directory name gives no media type.
  const std::pair<const char*, const char*> faelle[] = {
      {"/P/a.MKV", "video/x-matroska"},  {"/P/a.ts", "video/mp2t"},   {"/P/a.webm", "video/webm"},
      {"/P/a.m4b", "audio/mp4"},         {"/P/a.opus", "audio/ogg"},  {"/P/a.vtt", "text/vtt"},
      {"/P/a.srt", "application/x-subrip"}, {"/P/Film", "application/octet-stream"},
      {"/P/Staffel.2/Film", "application/octet-stream"}, {"/P/a.mp4x", "application/octet-stream"},
  };
  for (auto [pfad, typ] : faelle) EXPECT_EQ(medien_typ(pfad), typ) << pfad;
}

TEST(MedienAnfrage, TokensCompareOverBothLengths) {
  EXPECT_TRUE(token_gleich(TOKEN, TOKEN));
  // Both strings match TOKEN as far as a repeated letter can show, so the length has to decide.
  EXPECT_FALSE(token_gleich(TOKEN, TOKEN + "a"));
  EXPECT_FALSE(token_gleich(TOKEN, TOKEN.substr(1)));
  EXPECT_FALSE(token_gleich(TOKEN, std::string(64, 'A')));
  EXPECT_FALSE(token_gleich("", "a"));
}

TEST(MedienAnfrage, RefusalsByStepInTheirOrder) {
  const std::string gut = "/m/" + TOKEN + "/perso/Persoenlich/a.mp4";
  std::string eins_daneben = gut;
  // The token starts at index 3, after "/m/", so index 5 changes its third character and leaves
  // the rest of the target valid.
  eins_daneben[5] = 'b';
  // The order shows where two rules are broken at once: POST on /nichts is 405, so the method
  // comes before the target. Prefix, token, a missing path and undecodable bytes (%C3%28 is not
  // UTF-8, %00 is a null byte) give 401; a wrong area or root gives 403. The last two cases differ
  // in the flag: /archiv/Filme fails without it, /archiv/Persoenlich even with it.
  const std::pair<std::variant<FehlerAntwort, Abruf>, FehlerAntwort> faelle[] = {
      {pruefen("POST", gut), {405, "Nur GET/HEAD."}},
      {pruefen("POST", "/nichts"), {405, "Nur GET/HEAD."}},
      {pruefen("GET", "/m"), {401, "Kein Zugang."}},
      {pruefen("GET", "/x/" + TOKEN + "/perso/Persoenlich/a.mp4"), {401, "Kein Zugang."}},
      {pruefen("GET", "/m/" + TOKEN), {401, "Kein Zugang."}},
      {pruefen("GET", eins_daneben), {401, "Kein Zugang."}},
      {pruefen("GET", "/m/" + std::string(64, 'A') + "/perso/Persoenlich/a.mp4"), {401, "Kein Zugang."}},
      {pruefen("GET", "/m/" + TOKEN + "/perso"), {401, "Kein Zugang."}},
      {pruefen("GET", "/m/" + TOKEN + "/perso/Persoenlich/%C3%28.mp4"), {401, "Kein Zugang."}},
      {pruefen("GET", "/m/" + TOKEN + "/perso/Persoenlich/a%00.mp4"), {401, "Kein Zugang."}},
      {pruefen("GET", "/m/" + TOKEN + "/perso/"), {403, "Nicht erlaubt."}},
      {pruefen("GET", "/m/" + TOKEN + "/Perso/Persoenlich/a.mp4"), {403, "Nicht erlaubt."}},
      {pruefen("GET", "/m/" + TOKEN + "/perso/Filme/a.mp4"), {403, "Nicht erlaubt."}},
      {pruefen("GET", "/m/" + TOKEN + "/archiv/Filme/a.mp4"), {403, "Nicht erlaubt."}},
      {pruefen("GET", "/m/" + TOKEN + "/archiv/Persoenlich/a.mp4", std::nullopt, true), {403, "Nicht erlaubt."}},
  };
  for (const auto& [ist, soll] : faelle) {
    // Must be an ASSERT: std::get on the other alternative would throw.
    ASSERT_TRUE(std::holds_alternative<FehlerAntwort>(ist)) << soll.text;
    EXPECT_EQ(std::get<FehlerAntwort>(ist), soll);
  }
}

TEST(MedienAnfrage, ResolvedPathAndForwardedRange) {
  const std::string basis = "/m/" + TOKEN + "/perso";
  // The double slash collapses, ?x=1 is cut off and %2F becomes a slash, while the broken escape
  // %zz and the plus stay as written. In a Range a tab passes, but \x01 or \x7f drops the whole
  // value without refusing the request. An empty Range stays present and empty, and HEAD replaces
  // bytes=5- by bytes=0-0.
  const std::tuple<std::variant<FehlerAntwort, Abruf>, Abruf> faelle[] = {
      {pruefen("GET", basis + "//Persoenlich/a.mp4?x=1"), {"perso", "/Persoenlich/a.mp4", std::nullopt, false}},
      {pruefen("GET", basis + "/Persoenlich%2Fb%zz+.mp4"), {"perso", "/Persoenlich/b%zz+.mp4", std::nullopt, false}},
      {pruefen("GET", basis + "/Persoenlich/a.mp4", "bytes=100-"), {"perso", "/Persoenlich/a.mp4", "bytes=100-", false}},
      {pruefen("GET", basis + "/Persoenlich/a.mp4", ""), {"perso", "/Persoenlich/a.mp4", "", false}},
      {pruefen("GET", basis + "/Persoenlich/a.mp4", "bytes=\t0-1"), {"perso", "/Persoenlich/a.mp4", "bytes=\t0-1", false}},
      {pruefen("GET", basis + "/Persoenlich/a.mp4", "bytes=0-\x01"), {"perso", "/Persoenlich/a.mp4", std::nullopt, false}},
      {pruefen("GET", basis + "/Persoenlich/a.mp4", "bytes=0-\x7f"), {"perso", "/Persoenlich/a.mp4", std::nullopt, false}},
      {pruefen("HEAD", basis + "/Persoenlich/a.mp4", "bytes=5-"), {"perso", "/Persoenlich/a.mp4", "bytes=0-0", true}},
      {pruefen("GET", "/m/" + TOKEN + "/archiv/Filme/a.mp4", std::nullopt, true), {"archiv", "/Filme/a.mp4", std::nullopt, false}},
  };
  for (const auto& [ist, soll] : faelle) {
    // The message is evaluated on failure alone, when ist does hold a FehlerAntwort, so this
    // std::get cannot throw.
    ASSERT_TRUE(std::holds_alternative<Abruf>(ist)) << soll.pfad << " " << std::get<FehlerAntwort>(ist).text;
    EXPECT_EQ(std::get<Abruf>(ist), soll);
  }
}

TEST(MedienAnfrage, HeadLengthFromTheRangeTotalElseTheDeclaredLength) {
  // The declared length 1 is that of the single byte asked for; the total 1234 is the size of the
  // file and wins.
  EXPECT_EQ(kopf_laenge("bytes 0-0/1234", 1), 1234u);
  EXPECT_EQ(kopf_laenge("bytes */77", 0), 77u);
  EXPECT_EQ(kopf_laenge("bytes 0-0/+5", 1), 5u);
  EXPECT_EQ(kopf_laenge("bytes 0-0/*", 1), 1u);
  EXPECT_EQ(kopf_laenge("bytes 0-0/12a", std::nullopt), std::nullopt);
  // The total is above 18446744073709551615, the largest 64-bit value, so the declared length 3 is
  // taken.
  EXPECT_EQ(kopf_laenge("bytes 0-0/99999999999999999999", 3), 3u);
  EXPECT_EQ(kopf_laenge("bytes 0-0/12\x01", 4), 4u);
  EXPECT_EQ(kopf_laenge(std::nullopt, 1234), 1234u);
}

TEST(MedienAnfrage, StatusTextFollowsTheLanguage) {
  EXPECT_EQ(status_text(500), "Server antwortet mit 500.");
  // EXPECT goes on after a failure, so the reset to "de" below is reached even when the English
  // text is wrong.
  sprache_einstellen("en");
  EXPECT_EQ(status_text(500), "Server responds with 500.");
  sprache_einstellen("de");
}

}  // namespace
}  // namespace kv::media
