// The image editor's clipboard and local save through the headless shell: the
// save dialog answered as the user would, the written files read back with
// Debian's tools (identify of imagemagick, dwebp of webp).
#include <fstream>

#include "dienst_hilfen.hpp"
#include "medien_hilfen.hpp"
#include "platform/prozess.hpp"
#include "util/base64.hpp"

namespace kvbild {

using kvtest::fehler;
using kvtest::Json;
using kvtest::OK_NULL;

using kvmedien_hilfen::b64;
const auto lesen = kvmedien_hilfen::datei_lesen;
std::string werkzeug(const std::string& programm, const std::vector<std::string>& args) {
  auto r = kv::platform::prozess_ausfuehren(programm, args);
  if (!r || r->exit_code != 0) ADD_FAILURE() << programm << " failed; install it with scripts/install-deps.sh";
  return r ? r->ausgabe : std::string();
}

TEST(BildSpeichern, FormatsByTheChosenNameAndNothingWrittenOnFailure) {
  kvtest::Umfeld u(false);
  const auto ordner = u.ordner.pfad() / "bilder";
  std::filesystem::create_directories(ordner);
  // A PNG with transparency: a half-transparent red square on a clear ground.
  werkzeug("convert", {"-size", "40x30", "xc:none", "-fill", "#ff000080", "-draw", "rectangle 5,5 20,20", "PNG32:" + (ordner / "quelle.png").string()});
  const std::string png = lesen(ordner / "quelle.png");
  auto sh = u.shell();
  const Json kopf = {{"name", "Urlaub%202024.png"}};

  sh.dialog({(ordner / "a.JPEG").string()});
  EXPECT_EQ(sh.roh_rufen("bild_lokal_speichern", b64(png), kopf), Json({{"ok", (ordner / "a.JPEG").string()}}));
  EXPECT_EQ(werkzeug("identify", {"-format", "%m %Q %[channels]", (ordner / "a.JPEG").string()}), "JPEG 92 srgb");

  sh.dialog({(ordner / "b.webp").string()});
  ASSERT_EQ(sh.roh_rufen("bild_lokal_speichern", b64(png), kopf)["ok"], (ordner / "b.webp").string());
  werkzeug("dwebp", {(ordner / "b.webp").string(), "-pam", "-o", (ordner / "b.pam").string()});
  werkzeug("convert", {(ordner / "quelle.png").string(), (ordner / "q.pam").string()});
  EXPECT_EQ(lesen(ordner / "b.pam").substr(lesen(ordner / "b.pam").find("ENDHDR\n")),
            lesen(ordner / "q.pam").substr(lesen(ordner / "q.pam").find("ENDHDR\n")))
      << "lossless WebP reads back with every pixel and its alpha";

  for (const char* name : {"c.png", "d.gif", "ohne"}) {
    sh.dialog({(ordner / name).string()});
    ASSERT_TRUE(sh.roh_rufen("bild_lokal_speichern", b64(png), kopf).contains("ok"));
    EXPECT_EQ(lesen(ordner / name), png) << name;
  }
  sh.dialog({});
  EXPECT_EQ(sh.roh_rufen("bild_lokal_speichern", b64(png), kopf), OK_NULL);

  // A body that is no picture: written as it is for PNG, refused for JPEG and WebP; the old file stays.
  sh.dialog({(ordner / "a.JPEG").string()});
  EXPECT_EQ(sh.roh_rufen("bild_lokal_speichern", b64("kein Bild"), kopf), fehler("other", "Unbekanntes Bildformat."));
  EXPECT_EQ(werkzeug("identify", {"-format", "%m", (ordner / "a.JPEG").string()}), "JPEG");
  sh.dialog({(ordner / "e.png").string()});
  ASSERT_TRUE(sh.roh_rufen("bild_lokal_speichern", b64("kein Bild"), kopf).contains("ok"));
  EXPECT_EQ(lesen(ordner / "e.png"), "kein Bild");
  EXPECT_EQ(sh.rufen("bild_lokal_speichern", {{"name", "x"}}), fehler("other", "Ungültige Anfrage."));

  EXPECT_EQ(sh.roh_rufen("bild_zwischenablage", b64(png), Json::object()), OK_NULL);
  EXPECT_EQ(sh.roh_rufen("bild_zwischenablage", b64("kein Bild"), Json::object()), fehler("other", "Unbekanntes Bildformat."));
  EXPECT_EQ(sh.rufen("bild_zwischenablage"), fehler("other", "Ungültige Anfrage."));
}

}  // namespace kvbild
