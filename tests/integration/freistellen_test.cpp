// Background removal through the headless shell against the fake service:
// the runtime library of npm's onnxruntime-node and a stand-in model written
// with python3-onnx are served below "/client/freistellen/", checked by size
// and digest, and the model's output becomes the mask.
#include <openssl/evp.h>

#include <cmath>
#include <fstream>

#include "dienst_hilfen.hpp"
#include "download_hilfen.hpp"
#include "medien_hilfen.hpp"
#include "platform/prozess.hpp"
#include "util/base64.hpp"

namespace kvfrei {

using kvtest::fehler;
using kvtest::Json;
using kvtest::OK_NULL;

using kvmedien_hilfen::b64;
// Reads a whole file as bytes; used for the files to be served as well as for those the shell has
// stored.
const auto lesen = kvmedien_hilfen::datei_lesen;

using kvtest::sha256;

// The installed library is itself the test data: its bytes are served, hashed and later compared
// with what the shell stored.
const std::filesystem::path LAUFZEIT =
    std::filesystem::path(KV_SOURCE_DIR) / "ui/node_modules/onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1";

// Fixture that turns two real files into what the fake service offers and the shell expects. The
// constructor reads the library, has a script write the model and derives the table from both;
// each test then decides which files the service really has.
struct Freistellen : kvtest::Umfeld {
  Freistellen() {
    // A missing prerequisite is recorded as a failure with ADD_FAILURE, since gtest's fatal macros
    // return from the function and cannot be used in a constructor.
    if (!std::filesystem::exists(LAUFZEIT))
      ADD_FAILURE() << LAUFZEIT << " is missing: npm ci in ui/ installs onnxruntime-node (a devDependency)";
    laufzeit = lesen(LAUFZEIT);
    const auto modell_datei = ordner.pfad() / "modell.onnx";
    auto r = kv::platform::prozess_ausfuehren("/usr/bin/python3",
                                              {std::string(KV_SOURCE_DIR) + "/tests/tools/freistell_modell.py", modell_datei.string()});
    if (!r || r->exit_code != 0) ADD_FAILURE() << "the stand-in model needs python3-onnx (Debian)";
    modell = lesen(modell_datei);
    // Size and digest are computed from the bytes just read, so the table fits whatever library is
    // installed and whatever model the script wrote.
    tabelle = Json::array({{{"name", "libonnxruntime.so.1"}, {"sha256", sha256(laufzeit)}, {"groesse", laufzeit.size()}},
                           {{"name", "freistellen-modell.onnx"}, {"sha256", sha256(modell)}, {"groesse", modell.size()}}});
  }
  // Starts a shell that knows table `t`. The variable goes into a copy of the environment, so
  // shells made in other ways stay without a table. The data directory is the same at every call.
  kvtest::Shell mit_tabelle(const Json& t) {
    auto u = umgebung;
    u.emplace_back("KORVANE_FREISTELLEN_DATEIEN", t.dump());
    return kvtest::Shell(ordner.pfad() / "daten", u);
  }
  // Where the shell keeps a file it has fetched; the path is only built, the file need not exist.
  std::filesystem::path datei(const std::string& name) { return ordner.pfad() / "daten/freistellen" / name; }
  std::string laufzeit, modell;
  Json tabelle;
};

// Bytes to MiB, rounded up: 0 gives 0, 1 and 1048576 give 1, 1048577 gives 2. A missing file of a
// few bytes therefore still shows as 1.
std::uint64_t mb(std::uint64_t n) { return (n + 1048575) / 1048576; }

TEST(Freistellen, WithoutATableItIsNotPossible) {
  Freistellen f;
  auto sh = f.shell();
  EXPECT_EQ(sh.rufen("freistellen_status"), Json({{"ok", {{"moeglich", false}, {"bereit", false}, {"mb", 0}}}}));
  // The raw text pins the order of the members and the spacing as well, not just the values.
  EXPECT_EQ(sh.letzte_antwort, R"({"ok":{"moeglich":false,"bereit":false,"mb":0}})");
  EXPECT_EQ(sh.rufen("freistellen_vorbereiten"), fehler("other", "Hintergrund entfernen gibt es auf diesem Gerät nicht."));
  // The refusal is decided locally: the service has not seen a single request.
  EXPECT_EQ(f.dienst.mitschnitt().size(), 0u);
}

// One shell and one data directory go through all stages, and each stage starts from the files the
// one before it left. The steps cannot be reordered without changing the expected amounts.
TEST(Freistellen, PreparationFetchesChecksAndReportsEachPiece) {
  Freistellen f;
  auto sh = f.mit_tabelle(f.tabelle);
  const std::uint64_t gesamt = f.laufzeit.size() + f.modell.size();
  EXPECT_EQ(sh.rufen("freistellen_status"), Json({{"ok", {{"moeglich", true}, {"bereit", false}, {"mb", mb(gesamt)}}}}));

  // The model is missing on the server: the library stays, nothing of the model.
  f.dienst.client_datei("freistellen/libonnxruntime.so.1", f.laufzeit);
  // Only the library is registered with the service so far, so the 404 comes from the model.
  EXPECT_EQ(sh.rufen("freistellen_vorbereiten"), fehler("other", "Freistell-Dateien nicht verfügbar (Server 404)."));
  EXPECT_TRUE(std::filesystem::exists(f.datei("libonnxruntime.so.1")));
  EXPECT_FALSE(std::filesystem::exists(f.datei("freistellen-modell.onnx.teil")));
  // The stored library no longer counts; the amount is that of the model alone.
  EXPECT_EQ(sh.rufen("freistellen_status")["ok"]["mb"], mb(f.modell.size()));

  // One byte too long, then a changed byte: the part file goes, the checksum text comes.
  for (const std::string& falsch : {f.modell + "x", "y" + f.modell.substr(1)}) {
    f.dienst.client_datei("freistellen/freistellen-modell.onnx", falsch);
    sh.ereignisse.clear();
    EXPECT_EQ(sh.rufen("freistellen_vorbereiten"),
              fehler("other", "Die geladene Datei ist beschädigt oder verändert (Prüfwert stimmt nicht) – bitte später nochmals versuchen."));
    EXPECT_FALSE(std::filesystem::exists(f.datei("freistellen-modell.onnx.teil")));
    EXPECT_FALSE(std::filesystem::exists(f.datei("freistellen-modell.onnx")));
    // The library is already in place and adds nothing to the count. The bound is the model's size
    // from the table, even when the server sends one byte more.
    for (const auto& e : sh.ereignisse) EXPECT_LE(e["payload"]["geladen"].get<std::uint64_t>(), f.modell.size());
  }

  // A part file of an earlier run and a damaged library are replaced; events climb to the total.
  std::ofstream(f.datei("freistellen-modell.onnx.teil")) << "alt";
  { std::ofstream(f.datei("libonnxruntime.so.1"), std::ios::binary | std::ios::trunc) << std::string(f.laufzeit.size(), 'z'); }
  EXPECT_EQ(sh.rufen("freistellen_status")["ok"]["bereit"], false);  // the library counts as present, the model is missing
  // The damaged library has the right length and is still left out of the amount, so the status
  // does not notice changed content. The preparation below does, and fetches it again.
  EXPECT_EQ(sh.rufen("freistellen_status")["ok"]["mb"], mb(f.modell.size()));
  f.dienst.client_datei("freistellen/freistellen-modell.onnx", f.modell, false);
  sh.ereignisse.clear();
  ASSERT_EQ(sh.rufen("freistellen_vorbereiten"), OK_NULL);
  ASSERT_FALSE(sh.ereignisse.empty());
  // Starting at 0 with a strict comparison means that the first event must already report bytes
  // and that no value may repeat.
  std::uint64_t vorher = 0;
  for (const auto& e : sh.ereignisse) {
    EXPECT_EQ(e["event"], "freistellen-fortschritt");
    // Both files are fetched in this run, so the total is their sum from the first event on.
    EXPECT_EQ(e["payload"]["gesamt"], gesamt);
    EXPECT_GT(e["payload"]["geladen"].get<std::uint64_t>(), vorher);
    vorher = e["payload"]["geladen"].get<std::uint64_t>();
  }
  EXPECT_EQ(vorher, gesamt);
  EXPECT_EQ(lesen(f.datei("libonnxruntime.so.1")), f.laufzeit);
  EXPECT_EQ(lesen(f.datei("freistellen-modell.onnx")), f.modell);
  EXPECT_EQ(sh.letzte_antwort, R"({"ok":null})");
  sh.rufen("freistellen_status");
  EXPECT_EQ(sh.letzte_antwort, R"({"ok":{"moeglich":true,"bereit":true,"mb":0}})");

  // Both valid: nothing is fetched again and no event is sent.
  f.dienst.mitschnitt_leeren();
  sh.ereignisse.clear();
  EXPECT_EQ(sh.rufen("freistellen_vorbereiten"), OK_NULL);
  EXPECT_TRUE(sh.ereignisse.empty());
  EXPECT_EQ(f.dienst.mitschnitt().size(), 0u);
}

// A red disc on white as the page sends it: three planes of floats.
std::string scheibe() {
  // 3 * 1024 * 1024 = 3145728 floats, plane after plane rather than pixel by pixel.
  std::vector<float> w(3u * 1024 * 1024);
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1024; ++x) {
      // Radius 300 around (512, 512): the centre is inside, the corner (0, 0) at a distance of
      // about 724 is outside.
      const bool innen = std::hypot(x - 512.0, y - 512.0) < 300;
      const std::size_t i = std::size_t(y) * 1024 + x;
      // Red is full everywhere; disc and background differ only in the green and blue planes.
      w[i] = 1.0f;
      w[1024 * 1024 + i] = innen ? 0.0f : 1.0f;
      w[2 * 1024 * 1024 + i] = innen ? 0.0f : 1.0f;
    }
  // The floats go out as raw bytes in the machine's own order: 3145728 * 4 = 12582912 bytes, the
  // one size the mask call accepts.
  return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 4);
}


TEST(Freistellen, MaskOfTheStandInModel) {
  Freistellen f;
  auto sh = f.mit_tabelle(f.tabelle);
  // One byte below and one above 12582912. No file has been fetched yet, so the size is judged
  // before the files are looked for.
  for (std::size_t n : {12582911u, 12582913u})
    EXPECT_EQ(sh.roh_rufen("freistellen_maske", b64(std::string(n, '\0')), Json::object()),
              fehler("other", "Ungültige Bildgrösse für das Freistellen."));
  // This call carries no picture at all and gets a text of its own.
  EXPECT_EQ(sh.rufen("freistellen_maske"), fehler("other", "Ungültige Anfrage."));
  const std::string bild = scheibe();
  EXPECT_EQ(sh.roh_rufen("freistellen_maske", b64(bild), Json::object()),
            fehler("other", "Freistell-Dateien fehlen oder sind verändert – bitte nochmals „Hintergrund entfernen“ wählen."));

  f.dienst.client_datei("freistellen/libonnxruntime.so.1", f.laufzeit);
  f.dienst.client_datei("freistellen/freistellen-modell.onnx", f.modell);
  ASSERT_EQ(sh.rufen("freistellen_vorbereiten"), OK_NULL);
  auto r = sh.roh_rufen("freistellen_maske", b64(bild), Json::object());
  // The answer holds the whole mask in base64, so a failure prints only its first 300 characters.
  ASSERT_TRUE(r.contains("ok")) << r.dump().substr(0, 300);
  ASSERT_TRUE(r["ok"].is_object() && r["ok"].contains("bytes_b64")) << r.dump().substr(0, 300);
  const auto maske = kv::base64::streng_lesen(r["ok"]["bytes_b64"].get<std::string>()).value();
  // One byte per pixel: 1024 * 1024 = 1048576.
  ASSERT_EQ(maske.size(), 1048576u);
  // First and last pixel lie on the white background and become 0. Index 512 * 1024 + 512 = 524800
  // is the centre of the disc and becomes 255.
  EXPECT_EQ(unsigned(maske[0]), 0u);
  EXPECT_EQ(unsigned(maske[1048575]), 0u);
  EXPECT_EQ(unsigned(maske[512 * 1024 + 512]), 255u);
  // The session stays: removing the files changes nothing for this process.
  std::filesystem::remove(f.datei("freistellen-modell.onnx"));
  EXPECT_TRUE(sh.roh_rufen("freistellen_maske", b64(bild), Json::object()).contains("ok"));
}

}  // namespace kvfrei
