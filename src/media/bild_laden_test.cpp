/*
 * Pins down which paths count as previewable and how the too-large message words the size, both
 * without a session or a server.
 */
#include "media/bild_laden.hpp"

#include <gtest/gtest.h>

namespace kv::media {
namespace {

TEST(BildLaden, PreviewTypeIsTheFileNamesExtensionWithoutCase) {
  // The edge cases are a name that is only an extension (".png" passes), a dot in the folder
  // alone, a trailing dot, and "png" without a dot, which all fail except the first.
  const std::pair<const char*, bool> faelle[] = {
      {"/Persoenlich/Fotos/Bild.JPG", true},   {"/Persoenlich/.png", true},
      {"/Persoenlich/a.b.WebP", true},         {"Bild.avif", true},
      {"/Persoenlich/Fotos/README", false},    {"/Persoenlich/Fotos.alt/README", false},
      {"/Persoenlich/Bild.", false},           {"/Persoenlich/Bild.tiff", false},
      {"/Persoenlich/Bild.heic", false},       {"/Persoenlich/png", false},
  };
  for (auto [pfad, ok] : faelle) {
    auto r = vorschau_art_pruefen(pfad);
    EXPECT_EQ(r.has_value(), ok) << pfad;
    if (!r) {
      EXPECT_EQ(r.error().text, "Dieses Format kann die Vorschau nicht anzeigen – bitte herunterladen.");
    }
  }
}

TEST(BildLaden, TooLargeTextNamesTheRoundedSize) {
  // One byte over the limit still rounds to 50, so the message shows the same number twice.
  EXPECT_EQ(bild_zu_gross(BILD_GRENZE + 1).text,
            "Das Bild ist zu gross für die Vorschau (50 MB, höchstens 50 MB) – bitte herunterladen.");
  EXPECT_EQ(bild_zu_gross(80ull * 1048576).text,
            "Das Bild ist zu gross für die Vorschau (80 MB, höchstens 50 MB) – bitte herunterladen.");
}

}  // namespace
}  // namespace kv::media
