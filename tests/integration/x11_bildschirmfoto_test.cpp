// Screenshots through the headless shell on Xvfb with openbox: X test
// windows of known colours are captured, the program's windows hidden and
// shown again, the selection window laid over the monitor, and the chosen
// window, area or whole screen stored and handed to the document window.
#include <ctime>
#include <regex>

#include "bilder/bild_codec.hpp"
#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "util/base64.hpp"
#include "util/url.hpp"
#include "x11_testfenster.hpp"

namespace {

using kvtest::fehler;
using kvtest::Json;
using kvtest::OK_NULL;

// Every failure ends in an empty picture of size 0 by 0, and unreadable base64 or image data does
// so without a message. Callers therefore assert the size before they look at pixels.
kv::bilder::Rgba bild_der_antwort(const Json& antwort) {
  if (!antwort.contains("ok") || !antwort["ok"].is_object()) {
    ADD_FAILURE() << antwort;
    return {};
  }
  EXPECT_EQ(antwort["ok"]["type"], "image/png");
  auto png = kv::base64::streng_lesen(antwort["ok"]["bytes_b64"].get<std::string>());
  if (!png) return {};
  return kv::bilder::bild_dekodieren(*png).value_or(kv::bilder::Rgba{});
}

// Four bytes per pixel, row by row: (400, 350) in a picture 1280 wide starts at (350 * 1280 + 400)
// * 4 = 1793600. at() throws past the end of the data, but an x beyond the width would read from
// the next row.
std::array<std::uint8_t, 4> pixel(const kv::bilder::Rgba& b, std::uint32_t x, std::uint32_t y) {
  const auto* p = &b.pixel.at((static_cast<std::size_t>(y) * b.breite + x) * 4);
  return {p[0], p[1], p[2], p[3]};
}

// The rows of the picture's rectangle.
std::vector<std::uint8_t> ausschnitt(const kv::bilder::Rgba& b, const Json& r) {
  std::vector<std::uint8_t> out;
  const auto x = r["x"].get<std::size_t>(), y = r["y"].get<std::size_t>(), w = r["b"].get<std::size_t>(), h = r["h"].get<std::size_t>();
  // The rectangle has to lie inside the picture, as the pointer arithmetic checks nothing. Each
  // row adds w * 4 bytes, alpha included.
  for (std::size_t z = y; z < y + h; ++z) {
    const auto* von = b.pixel.data() + (z * b.breite + x) * 4;
    out.insert(out.end(), von, von + w * 4);
  }
  return out;
}

// The document window's state "#office=<form-encoded JSON>": from the
// script that last pointed it at a document, else from its address.
Json dokument_zustand(const Json& fenster) {
  std::string adresse = fenster.value("address", "");
  // The loop runs to the end without a break, so the last matching script wins over earlier ones
  // and over the address.
  for (const auto& s : fenster.value("page_scripts", Json::array()))
    if (s.get<std::string>().find("#office=") != std::string::npos) adresse = s.get<std::string>();
  const auto stelle = adresse.find("#office=");
  if (stelle == std::string::npos) return nullptr;
  std::string text = adresse.substr(stelle + 8);
  // In a script the address is followed by a closing quote. Quotes within the form-encoded text
  // are written %22, so the first bare one is the end.
  if (auto ende = text.find('"'); ende != std::string::npos) text.resize(ende);
  // With exceptions off, broken JSON gives a discarded value, which fails the callers' is_object()
  // check.
  return Json::parse(kv::url::formular_text(text), nullptr, false);
}

// Builds the name from local time to the second, so two screenshots within one second would want
// the same name.
std::string name_um(std::time_t t, const char* wort) {
  std::tm zeit{};
  localtime_r(&t, &zeit);
  char b[64];
  std::strftime(b, sizeof b, "%Y-%m-%d %H.%M.%S", &zeit);
  return std::string(wort) + " " + b + ".png";
}

TEST(BildschirmfotoShell, TheChosenWindowIsCutFromTheMonitorAndOpenedAsANewDocument) {
  for (const char* p : {"Xvfb", "openbox"})
    if (!kv::platform::programm_suchen(p)) GTEST_FAIL() << kve2e::fehlt_hinweis(p, std::string(p) == "Xvfb" ? "xvfb" : p);
  kve2e::Anzeige anzeige;
  ASSERT_TRUE(anzeige.bereit());
  kvx11::Testanzeige a;
  ASSERT_NE(a.d, nullptr);
  // Red covers x 200 to 599 and y 150 to 449, green x 700 to 999 and y 350 to 549. Neither hides
  // the other, so both colours can be sampled.
  const Window rot = kvx11::fenster_anlegen(a, {"Rot", 200, 150, 400, 300, 0xFF0000});
  const Window gruen = kvx11::fenster_anlegen(a, {"Grün", 700, 350, 300, 200, 0x00FF00});
  ASSERT_TRUE(kvx11::warten_bis(a, [&] { return kvx11::stapel(a).size() >= 2 && kvx11::abgebildet(a, rot) && kvx11::abgebildet(a, gruen); }));

  kvtest::Umfeld u;
  u.dienst.nutzer_anlegen("anna", {"pw"});
  auto sh = u.shell();
  ASSERT_EQ(sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), OK_NULL);
  ASSERT_EQ(sh.rufen("player_oeffnen", {{"bereich", "perso"}, {"ordner", "/Persoenlich"}, {"datei", "a.webm"}}), OK_NULL);
  // Ask only for windows that exist: for others "ok" is null, and value() throws on null.
  auto sichtbar = [&](const std::string& label) { return sh.senden({{"window", label}})["ok"].value("visible", false); };
  std::vector<std::string> uebrige = {"player"};
  // The main window joins the list only if this shell has one; the player opened above makes sure
  // there is at least one window to hide.
  if (sh.senden({{"window", "main"}})["ok"].is_object()) uebrige.push_back("main");

  ASSERT_EQ(sh.rufen("bildschirmfoto_starten"), OK_NULL);
  for (const auto& l : uebrige) EXPECT_FALSE(sichtbar(l)) << l << " stays shown while selecting";
  const Json auswahl = sh.senden({{"window", "auswahl-0"}})["ok"];
  ASSERT_TRUE(auswahl.is_object()) << "no selection window";
  // One monitor gives one selection window, so there is no second label.
  EXPECT_EQ(sh.senden({{"window", "auswahl-1"}})["ok"], nullptr);
  std::smatch m;
  const std::string adresse = auswahl["address"];
  // The match results point into the searched string, so the address needs a variable that
  // outlives them.
  ASSERT_TRUE(std::regex_search(adresse, m, std::regex("/index\\.html#bildschirmfoto=([0-9a-f]{16})$"))) << adresse;
  const std::string id = m[1];
  EXPECT_EQ(auswahl["title"], "Korvane Bildschirmfoto");
  EXPECT_EQ(auswahl["visible"], true);
  EXPECT_EQ(auswahl["frameless"], true);
  EXPECT_EQ(auswahl["above"], true);
  EXPECT_EQ(auswahl["taskbar"], false);
  EXPECT_EQ(auswahl["resizable"], false);
  EXPECT_EQ(auswahl["size"], Json({1280, 800}));
  EXPECT_EQ(auswahl["position"], Json({{"x", 0}, {"y", 0}}));
  EXPECT_GE(auswahl["focused"].get<int>(), 1);

  // The description: the monitor's size, the windows front to back, one screen; keys in this order.
  const Json info = sh.rufen("bildschirmfoto_info", {{"id", id}});
  // Compared as raw text, because the order of the keys cannot be relied on once the answer is
  // parsed.
  EXPECT_TRUE(sh.letzte_antwort.starts_with(R"({"ok":{"breite":1280,"hoehe":800,"fenster":[{"titel":)")) << sh.letzte_antwort;
  EXPECT_TRUE(sh.letzte_antwort.ends_with(R"(],"bildschirme":1}})")) << sh.letzte_antwort;
  // Stays null if no window titled "Rot" is listed, which the assertion below catches. The
  // rectangle is later sent back as the choice and used to check the cut.
  Json rahmen;
  for (const auto& f : info["ok"]["fenster"])
    if (f["titel"] == "Rot") rahmen = {{"x", f["x"]}, {"y", f["y"]}, {"b", f["b"]}, {"h", f["h"]}};
  ASSERT_TRUE(rahmen.is_object()) << info;
  // The rectangle may include a frame, so it is only required to span at least the client's
  // columns 200 to 599.
  EXPECT_LE(rahmen["x"].get<int>(), 200);
  EXPECT_GE(rahmen["x"].get<int>() + rahmen["b"].get<int>(), 600);

  const auto monitor = bild_der_antwort(sh.rufen("bildschirmfoto_bild", {{"id", id}}));
  ASSERT_EQ(monitor.breite, 1280u);
  ASSERT_EQ(monitor.hoehe, 800u);
  EXPECT_EQ(pixel(monitor, 400, 350), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(monitor, 850, 500), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));

  // Too small: nothing stored, the selection stays; wrong types: the argument error.
  EXPECT_EQ(sh.rufen("bildschirmfoto_fertig", {{"id", id}, {"rahmen", {{"x", 0}, {"y", 0}, {"b", 0}, {"h", 20}}}}),
            fehler("other", "Der gewählte Bereich ist zu klein."));
  // The rectangle is cut to the monitor before its size is judged: from x 1278 only 2 of the 100
  // columns remain on a width of 1280.
  EXPECT_EQ(sh.rufen("bildschirmfoto_fertig", {{"id", id}, {"rahmen", {{"x", 1278}, {"y", 0}, {"b", 100}, {"h", 100}}}}),
            fehler("other", "Der gewählte Bereich ist zu klein."));
  // In turn a fraction, a missing height, a negative width, a text for the rectangle, a text for
  // the flag, a number as id and no arguments at all. These must be told apart from an area that
  // is merely too small.
  for (const Json& schlecht : {Json{{"id", id}, {"rahmen", {{"x", 1.5}, {"y", 0}, {"b", 9}, {"h", 9}}}},
                               Json{{"id", id}, {"rahmen", {{"x", 0}, {"y", 0}, {"b", 9}}}},
                               Json{{"id", id}, {"rahmen", {{"x", 0}, {"y", 0}, {"b", -9}, {"h", 9}}}},
                               Json{{"id", id}, {"rahmen", "ganz"}}, Json{{"id", id}, {"alle", "ja"}}, Json{{"id", 7}},
                               Json::object()}) {
    const Json r = sh.rufen("bildschirmfoto_fertig", schlecht);
    EXPECT_TRUE(r.contains("err") && r["err"].dump().find("invalid args") != std::string::npos) << schlecht << " → " << r;
  }
  EXPECT_EQ(sh.rufen("bildschirmfoto_info", {{"id", "0000000000000000"}}), fehler("other", "Bildschirmfoto nicht mehr vorhanden."));
  EXPECT_EQ(sh.rufen("bildschirmfoto_bild", {{"id", "0000000000000000"}}), fehler("other", "Bildschirmfoto nicht mehr vorhanden."));
  ASSERT_EQ(sh.rufen("sprache_setzen", {{"sprache", "en"}}), OK_NULL);
  // At x 5000 the area lies wholly beyond the monitor, so nothing is left of it. The same error
  // now comes in the language just set.
  EXPECT_EQ(sh.rufen("bildschirmfoto_fertig", {{"id", id}, {"rahmen", {{"x", 5000}, {"y", 0}, {"b", 9}, {"h", 9}}}}),
            fehler("other", "The selected area is too small."));
  EXPECT_EQ(sh.rufen("bildschirmfoto_info", {{"id", "0000000000000000"}}), fehler("other", "Screenshot no longer available."));
  ASSERT_EQ(sh.rufen("sprache_setzen", {{"sprache", "de"}}), OK_NULL);
  EXPECT_TRUE(sh.senden({{"window", "auswahl-0"}})["ok"].is_object()) << "a failed choice keeps the selection open";
  EXPECT_FALSE(u.dienst.baum().existiert("/Persoenlich/Screenshots"));

  // The folder holds this second's name (and every one of the next minutes'):
  // the new document gets " (2)".
  const std::time_t jetzt = std::time(nullptr);
  // Covers 305 seconds, starting 5 before now, so that the shell's own reading of the clock falls
  // among them. It has to follow the check above that the folder is missing, since it creates it.
  for (std::time_t t = jetzt - 5; t < jetzt + 300; ++t) u.dienst.baum().datei("/Persoenlich/Screenshots/" + name_um(t, "Bildschirmfoto"), "x");
  ASSERT_EQ(sh.rufen("bildschirmfoto_fertig", {{"id", id}, {"rahmen", rahmen}}), OK_NULL);
  EXPECT_EQ(sh.senden({{"window", "auswahl-0"}})["ok"], nullptr) << "the selection window stays";
  for (const auto& l : uebrige) EXPECT_TRUE(sichtbar(l)) << l << " is not shown again";
  EXPECT_TRUE(u.dienst.baum().ist_ordner("/Persoenlich/Screenshots"));
  const Json office = sh.senden({{"window", "office"}})["ok"];
  const Json zustand = dokument_zustand(office);
  ASSERT_TRUE(zustand.is_object()) << "no document window";
  // Checks the encoded address itself, with its key order and "+" for a space, which the decoded
  // state no longer shows.
  EXPECT_NE(office["address"].get<std::string>().find("#office=%7B%22bereich%22%3A%22perso%22%2C%22ordner%22%3A%22%2FPersoenlich%2FScreenshots%22%2C%22datei%22%3A%22Bildschirmfoto+"),
            std::string::npos) << office["address"];
  EXPECT_EQ(zustand["bereich"], "perso");
  EXPECT_EQ(zustand["ordner"], "/Persoenlich/Screenshots");
  EXPECT_EQ(zustand["neu"], true);
  const std::string datei = zustand["datei"];
  EXPECT_TRUE(std::regex_match(datei, std::regex(R"(Bildschirmfoto \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d \(2\)\.png)"))) << datei;
  // The document's state carries the id under which the cut can be fetched, although the selection
  // is already closed.
  const auto geschnitten = bild_der_antwort(sh.rufen("bildschirmfoto_bild", {{"id", zustand["bildschirmfoto"]}}));
  ASSERT_EQ(geschnitten.breite, rahmen["b"].get<std::uint32_t>());
  ASSERT_EQ(geschnitten.hoehe, rahmen["h"].get<std::uint32_t>());
  // Compared byte for byte with the same rectangle of the monitor picture fetched before the
  // choice.
  EXPECT_TRUE(geschnitten.pixel == ausschnitt(monitor, rahmen)) << "the cut is not the window's part of the monitor picture";
  EXPECT_EQ(pixel(geschnitten, geschnitten.breite / 2, geschnitten.hoehe / 2), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));

  // A second screenshot, whole monitor: its bytes as stored; a name handed out
  // before in this process is not handed out again.
  ASSERT_EQ(sh.rufen("bildschirmfoto_starten"), OK_NULL);
  ASSERT_EQ(sh.rufen("bildschirmfoto_starten"), OK_NULL);  // replaces the selection, the others stay hidden
  for (const auto& l : uebrige) EXPECT_FALSE(sichtbar(l)) << l;
  const std::string adresse2 = sh.senden({{"window", "auswahl-0"}})["ok"]["address"];
  // The address ends in the id, whose 16 digits were matched above.
  const std::string id2 = adresse2.substr(adresse2.size() - 16);
  EXPECT_NE(id2, id);
  // A null rectangle is accepted together with "alle" and means the whole monitor.
  ASSERT_EQ(sh.rufen("bildschirmfoto_fertig", {{"id", id2}, {"rahmen", nullptr}, {"alle", true}}), OK_NULL);
  const Json zustand2 = dokument_zustand(sh.senden({{"window", "office"}})["ok"]);
  ASSERT_TRUE(zustand2.is_object());
  EXPECT_EQ(zustand2["neu"], true);
  // Both seconds' names lie in the folder: the same second gives " (3)", as
  // " (2)" was handed out before; another second its own " (2)".
  const std::string datei2 = zustand2["datei"];
  // "Bildschirmfoto " has 15 characters and the time 19, so the first 34 hold the name down to the
  // second, without number and ending.
  const bool gleiche_sekunde = datei2.substr(0, 34) == datei.substr(0, 34);
  EXPECT_EQ(datei2, datei2.substr(0, 34) + (gleiche_sekunde ? " (3).png" : " (2).png")) << datei;
  // The whole monitor is handed on uncut: the document's id and the selection's id give the same
  // answer, and the latter can still be read after the choice.
  EXPECT_EQ(sh.rufen("bildschirmfoto_bild", {{"id", zustand2["bildschirmfoto"]}}), sh.rufen("bildschirmfoto_bild", {{"id", id2}}));

  // Cancelling closes the selection and shows every window, also with none open.
  ASSERT_EQ(sh.rufen("bildschirmfoto_starten"), OK_NULL);
  // The document window opened by the earlier choices is now hidden and shown again like the
  // others.
  EXPECT_FALSE(sichtbar("office"));
  ASSERT_EQ(sh.rufen("bildschirmfoto_abbrechen"), OK_NULL);
  EXPECT_EQ(sh.senden({{"window", "auswahl-0"}})["ok"], nullptr);
  for (const auto& l : uebrige) EXPECT_TRUE(sichtbar(l)) << l;
  EXPECT_TRUE(sichtbar("office"));
  ASSERT_EQ(sh.rufen("bildschirmfoto_abbrechen"), OK_NULL);
}

TEST(BildschirmfotoShell, AFailedCaptureShowsTheWindowsAgainAndStoresNothing) {
  kvtest::Umfeld u;
  kvtest::Umgebung umgebung = u.umgebung;
  // No X server is started in this test, and the shell is pointed at a display that should not
  // answer, so the capture fails right after the start.
  umgebung.emplace_back("DISPLAY", ":9871");
  kvtest::Shell sh(u.ordner.pfad() / "daten", umgebung);
  ASSERT_EQ(sh.rufen("player_oeffnen", {{"bereich", "perso"}, {"ordner", "/Persoenlich"}, {"datei", "a.webm"}}), OK_NULL);
  const Json r = sh.rufen("bildschirmfoto_starten");
  ASSERT_TRUE(r.contains("err")) << r;
  // The message has to name the display that could not be reached.
  EXPECT_NE(r["err"]["message"].get<std::string>().find(":9871"), std::string::npos) << r;
  // The player was opened so that there is a window which must be visible after the failure.
  EXPECT_EQ(sh.senden({{"window", "player"}})["ok"]["visible"], true);
  EXPECT_EQ(sh.senden({{"window", "auswahl-0"}})["ok"], nullptr);
}

}  // namespace
