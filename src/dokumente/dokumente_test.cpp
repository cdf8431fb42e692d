/*
 * Pins the format, path, size and Base64 rules, the sweep of save leftovers, the area check and
 * the encoding of the office state. All inputs are built in the tests; the service's word on the
 * archive is a lambda that records whether it was asked.
 */
#include "dokumente/dokumente.hpp"

#include <gtest/gtest.h>

#include "api/notizen.hpp"
#include "dokumente/fenster.hpp"

namespace kv::dokumente {
namespace {

TEST(Dokumente, FormatsPathsAndSizes) {
  // The ending is what follows the last dot, so ".pdf" counts as a PDF, while "pdf" has no ending
  // and "Bericht." an empty one.
  for (auto n : {"Scan.JPEG", "Tabelle.CSV", ".pdf", "a.docx"}) EXPECT_TRUE(dokument_art(n)) << n;
  for (auto n : {"Scan.tiff", "README", "Bericht.", "pdf"}) EXPECT_FALSE(dokument_art(n)) << n;
  EXPECT_EQ(dateiendung_klein("Daten.tar.GZ"), "gz");
  EXPECT_EQ(dokument_pfad_pruefen("/Persoenlich/a.pdf")->first, "/Persoenlich");
  // These leave no folder before the last slash, have no slash at all, or have no name after it.
  for (auto p : {"/a.pdf", "a.pdf", "/Persoenlich/"}) EXPECT_FALSE(dokument_pfad_pruefen(p)) << p;
  EXPECT_TRUE(dokument_zu_gross(EDITOR_GRENZE));
  // One byte over the limit still rounds to 100, so the message shows the same number twice.
  EXPECT_NE(dokument_zu_gross(EDITOR_GRENZE + 1).error().text.find("(100 MB, höchstens 100 MB)"), std::string::npos);
  EXPECT_NE(dokument_zu_gross(157'286'400).error().text.find("(150 MB"), std::string::npos);
}

TEST(Dokumente, StrictBase64) {
  EXPECT_EQ(*base64_streng("QQ=="), std::vector<char>{'A'});
  EXPECT_TRUE(base64_streng("")->empty());
  EXPECT_EQ(base64_streng("QUJD")->size(), 3u);
  // "QR==" fails because R carries set bits in the part the padding discards; "QU-D" uses a
  // character outside the standard alphabet.
  for (auto t : {"QQ", "QR==", "QQ==QQ==", "QQ= =", "Q===", "QUJD\n", "QU-D"}) EXPECT_FALSE(base64_streng(t)) << t;
}

TEST(Dokumente, SweepTakesOnlyProvablyStaleLeftoversOfSaves) {
  const Stempel jetzt = static_cast<Stempel>(1'800'000'000) * 1'000'000'000;
  const Stempel stunde = RESTE_ALTER;
  auto n = [](Stempel s) {
    std::string t;
    do t.insert(t.begin(), static_cast<char>('0' + static_cast<int>(s % 10))); while (s /= 10);
    return t;
  };
  std::vector<api::DirEntry> zeilen{
      {"Antrag.docx", 5, false, {}},
      {"Antrag.docx.kvtmp-" + n(jetzt - 2 * stunde), 5, false, {}},   // stale temporary of a save
      {"Antrag.docx.kvbak-" + n(jetzt - stunde / 2), 5, false, {}},   // young backup
      {"Antrag.docx.kvtmp-5", 5, false, {}},                          // case-only rename's number
      {"Brief.pdf.kvbak-" + n(jetzt - 2 * stunde), 5, false, {}},     // the only copy: Brief.pdf is gone
      {"x.kvbak-1", 0, true, {}},
      {"x.kvbak-1.pdf", 5, false, {}},
      {"Antrag.docx.kvtmp-+" + n(jetzt - 3 * stunde), 5, false, {}},
  };
  // Row 1 is two hours old and Antrag.docx is listed beside it; row 7 shows that a plus sign
  // before the digits is accepted. Row 6 has a mark, but "1.pdf" after it is not a number.
  EXPECT_EQ(veraltete_reste(zeilen, jetzt),
            (std::vector<std::string>{zeilen[1].name, zeilen[7].name}));
  // A time of 0 stands for an unusable clock, and then nothing may count as stale.
  EXPECT_TRUE(veraltete_reste(zeilen, 0).empty());
  EXPECT_FALSE(reste_stempel("x.kvtmp-12abc"));
  EXPECT_FALSE(reste_stempel("x.kvtmp-"));
  EXPECT_FALSE(reste_stempel("x.kvtmp-+"));
  // Too large for 128 bits: the stamp is rejected instead of wrapping round to a small number.
  EXPECT_FALSE(reste_stempel("x.kvtmp-999999999999999999999999999999999999999999"));
}

TEST(Dokumente, TheAreaArgumentSelectsTheGuardAndTheServiceDecidesTheArchive) {
  const std::string perso = "Aktion nur im persönlichen Bereich möglich.", archiv = "Aktion nur im Archiv möglich.";
  // One row for each combination: dienst_sagt is the answer the service would give, dienst_gefragt
  // whether the check may get as far as asking for it.
  struct Fall {
    const char* bereich;
    const char* pfad;
    bool flagge;
    bool dienst_sagt;
    std::optional<ApiFehler> soll;  // none: allowed
    bool dienst_gefragt;
  } faelle[] = {
      {"perso", "/Persoenlich/a.pdf", false, false, std::nullopt, false},
      {"perso", "/Filme/x.pdf", true, true, ApiFehler::other(perso), false},
      {"perso", "/x/../Persoenlich/a.pdf", false, false, ApiFehler::other(perso), false},
      {"Perso", "/Persoenlich/a.pdf", true, true, ApiFehler::other("Unbekannter Bereich."), false},
      {"archiv", "/Filme/x.pdf", false, true, ApiFehler::forbidden(), false},
      {"archiv", "/Persoenlich/x.pdf", true, true, ApiFehler::other(archiv), false},
      {"archiv", "/Upload/x.pdf", true, true, ApiFehler::other(archiv), false},
      {"archiv", "/Filme/x.pdf", true, false, ApiFehler::forbidden(), true},
      {"archiv", "/Filme/x.pdf", true, true, std::nullopt, true},
  };
  for (const auto& f : faelle) {
    bool gefragt = false;
    auto r = bereich_pruefen(f.bereich, f.pfad, f.flagge, [&]() -> std::expected<bool, ApiFehler> {
      gefragt = true;
      return f.dienst_sagt;
    });
    if (f.soll)
      EXPECT_EQ(r.error(), *f.soll) << f.bereich << " " << f.pfad;
    else
      EXPECT_TRUE(r) << f.bereich << " " << f.pfad;
    // Rows where the service would agree but must not be asked prove that the refusal came from
    // the earlier checks.
    EXPECT_EQ(gefragt, f.dienst_gefragt) << f.bereich << " " << f.pfad;
  }
  // When the question itself fails, its network error has to come through unchanged and not turn
  // into Forbidden.
  auto dienst_fehlt = []() -> std::expected<bool, ApiFehler> { return std::unexpected(ApiFehler::network("x")); };
  EXPECT_EQ(bereich_pruefen("archiv", "/Filme/x.pdf", true, dienst_fehlt).error(), ApiFehler::network("x"));
}

TEST(Dokumente, OfficeStateEncoding) {
  nlohmann::ordered_json z;
  z["bereich"] = "perso";
  z["datei"] = "Brief an Anna.docx";
  z["neu"] = false;
  z["ordner"] = "/Persoenlich/Briefe";
  EXPECT_EQ(buero_zustand_kodieren(z),
            "%7B%22bereich%22%3A%22perso%22%2C%22datei%22%3A%22Brief+an+Anna.docx%22%2C%22neu%22%3Afalse%2C%22ordner%22%3A%"
            "22%2FPersoenlich%2FBriefe%22%7D");
  // The character is two bytes in UTF-8, C3 and A4, and each byte is encoded on its own.
  EXPECT_EQ(buero_zustand_kodieren("\u00e4"), "%22%C3%A4%22");
}

}  // namespace
}  // namespace kv::dokumente
