// Importing authenticator exports: files written by the tests' own generator
// (python3-cryptography for the encrypted ones), Google QR codes through
// qrencode and zbarimg, and the check, preview and take-over commands on the
// headless back end with an open vault that saves to a local file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "auth_import/export_lesen.hpp"
#include "auth_import/import.hpp"
#include "auth_import/offener_import.hpp"
#include "programm_lauf.hpp"
#include "testing/hilfen.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"

namespace kvtest {
namespace {

namespace fs = std::filesystem;
namespace kdbx = kv::tresor::kdbx;
using Json = nlohmann::json;
using Texte = std::vector<std::string>;

const std::string UNGUELTIG =
    "Ungültiger 2FA-Schlüssel. Erwartet wird der Text-Schlüssel (Base32) oder die otpauth://-Adresse aus dem QR-Code.";
// Expected for a mistyped password and also for encrypted exports refused on their parameters: in
// the table below, aegis-272mib.json is given the correct password and still ends in this text.
const std::string FALSCH = "Passwort des Exports falsch.";

// The generator's files in a fresh folder.
struct Fixturen {
  kv::testing::TempOrdner ordner;
  // Every test that builds this runs the generator again. A failed run is recorded but doesn't
  // stop the test, since a constructor can't use the ASSERT macros, so later checks on the files
  // will fail too; the first message names the cause.
  Fixturen() {
    auto r = kv::testing::run({"/usr/bin/python3", KV_SOURCE_DIR "/tests/tools/auth_export_fixturen.py", (ordner.pfad() / "f").string()},
                              "", ordner.pfad());
    if (r.status != 0)
      ADD_FAILURE() << "export fixtures (needs python3-cryptography: apt-get install python3-cryptography): " << r.err;
  }
  fs::path datei(const std::string& name) const { return ordner.pfad() / "f" / name; }
  std::string text(const std::string& name) const { return kv::testing::read_text(datei(name)); }
};

// A reading flattened into plain strings, so that one expected value covers the whole result. The
// table fills it by position, so the field order matters; fields left out at the end stay empty or
// false.
struct Lesung {
  std::string format, fehler, stapel;
  Texte eintraege, uebersprungen;
  bool passwort_noetig = false;
  bool operator==(const Lesung&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Lesung.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Lesung& l, std::ostream* os) {
  *os << l.format << " fehler=" << l.fehler << " stapel=" << l.stapel << " pw=" << l.passwort_noetig << " [";
  for (const auto& e : l.eintraege) *os << e << ";";
  *os << "] [";
  for (const auto& e : l.uebersprungen) *os << e << ";";
  *os << "]";
}

// Runs the reader on a text in memory. On an error only fehler is filled, which is why the failing
// rows of the table have an empty format.
Lesung export_text_lesen(const std::string& inhalt, std::optional<std::string_view> pw) {
  auto r = kv::auth_import::auth_export_lesen(
      {reinterpret_cast<const std::uint8_t*>(inhalt.data()), inhalt.size()}, pw);
  Lesung l;
  if (!r) {
    l.fehler = r.error().text;
    return l;
  }
  l.format = r->ergebnis.format;
  l.passwort_noetig = r->ausgang == kv::auth_import::Ausgang::passwort_noetig;
  // Title and account joined by a bar; an entry without an account ends in the bar, as in "Roh|".
  for (const auto& e : r->ergebnis.eintraege) l.eintraege.push_back(e.titel + "|" + e.konto);
  l.uebersprungen = r->ergebnis.uebersprungen;
  // Position and size of a batch, such as "2/3" for the second of three QR codes; it stays empty
  // for exports that carry none.
  if (r->ergebnis.stapel)
    l.stapel = std::to_string(r->ergebnis.stapel->first) + "/" + std::to_string(r->ergebnis.stapel->second);
  return l;
}

TEST(AuthExportDateien, EveryFormatOfTheGenerator) {
  kv::sprache_einstellen("de");
  Fixturen f;
  const Texte aegis = {"Bank|anna@bank.ch"};
  const Texte aegis_skip = {"Alt: Typ hotp wird nicht unterstützt (nur zeitbasierte Codes)",
                            "spiel: Typ steam wird nicht unterstützt (nur zeitbasierte Codes)", "Kurz: " + UNGUELTIG};
  const Texte zweifas = {"Shop|kunde", "Forum|nick"};
  const Texte zweifas_skip = {"Forum: Typ HOTP wird nicht unterstützt (nur zeitbasierte Codes)"};
  const std::string zweifas_kaputt = "Die Datei sieht nach einem 2FAS-Export aus, ist aber unvollständig oder beschädigt.";
  struct Fall {
    std::string datei;
    // No value and an empty string are separate cases: the encrypted Aegis file is read with both,
    // and both must answer that a password is needed instead of calling it wrong.
    std::optional<std::string> pw;
    Lesung erwartet;
  } faelle[] = {
      {"google-1.txt", {}, {"google", "", "1/3", {"Bank|anna", "Mail|bob@x.ch"}, {}}},
      {"google-2.txt", {}, {"google", "", "2/3", {},
                            {"Alt: HOTP (zählerbasiert) wird nicht unterstützt", "Alt: Verfahren MD5 wird nicht unterstützt"}}},
      {"google-3.txt", {}, {"google", "", "3/3", {"Bank|Anders:anna"}, {}}},
      {"aegis-klar.json", "egal", {"aegis", "", "", aegis, aegis_skip}},
      {"aegis-verschluesselt.json", {}, {"aegis", "", "", {}, {}, true}},
      {"aegis-verschluesselt.json", "", {"aegis", "", "", {}, {}, true}},
      {"aegis-verschluesselt.json", "aegis-pw", {"aegis", "", "", aegis, aegis_skip}},
      {"aegis-verschluesselt.json", "falsch", {"", FALSCH}},
      {"aegis-n3.json", "aegis-pw", {"", FALSCH}},
      {"aegis-n-gross.json", "aegis-pw", {"", FALSCH}},
      {"aegis-256mib.json", "aegis-pw", {"aegis", "", "", aegis, aegis_skip}},  // 128 · r · N = 256 MiB
      {"aegis-272mib.json", "aegis-pw", {"", FALSCH}},                         // 272 MiB: refused
      {"2fas-klar.json", {}, {"2fas", "", "", zweifas, zweifas_skip}},
      {"2fas-verschluesselt.json", {}, {"2fas", "", "", {}, {}, true}},
      {"2fas-verschluesselt.json", "2fas-pw", {"2fas", "", "", zweifas, zweifas_skip}},
      {"2fas-verschluesselt.json", "falsch", {"", FALSCH}},
      {"2fas-vier-teile.json", "2fas-pw", {"", zweifas_kaputt}},
      {"bitwarden.json", {}, {"bitwarden", "", "", {"GitHub|anna", "Roh|"}, {"Spiel: Steam-Codes werden nicht unterstützt"}}},
      {"bitwarden-verschluesselt.json", {}, {"", "Verschlüsselte Bitwarden-Exporte können wir nicht lesen. Bitte in Bitwarden "
                                                 "als „.json“ (nicht „.json (Encrypted)“) exportieren und die Datei danach löschen."}},
      {"freeotp.json", {}, {"freeotp", "", "", {"Wolke|anna"}, {"Zähler: Typ HOTP wird nicht unterstützt (nur zeitbasierte Codes)"}}},
      {"andotp.json", {}, {"andotp", "", "", {"Bank|anna"},
                           {"Alt: Typ HOTP wird nicht unterstützt (nur zeitbasierte Codes)", "nur-label: " + UNGUELTIG}}},
      {"otpauth-liste.txt", {}, {"otpauth", "", "", {"Bank|anna", "Mail|bob", "Web|carla"},
                                 {"Alt: HOTP (zählerbasiert) wird nicht unterstützt", "?: " + UNGUELTIG}}},
  };
  for (const auto& fall : faelle) {
    // The view points into the row's own string, which outlives the call. Both branches are
    // spelled as the same optional type so that a missing password stays distinct from an empty
    // one.
    const auto l = export_text_lesen(f.text(fall.datei), fall.pw ? std::optional<std::string_view>(*fall.pw) : std::nullopt);
    EXPECT_EQ(l, fall.erwartet) << fall.datei << " " << fall.pw.value_or("(kein Passwort)");
  }
  // The keys read are the generator's: Aegis' first entry keeps SHA256, 8 digits, 60 s.
  auto r = kv::auth_import::auth_export_lesen(
      {reinterpret_cast<const std::uint8_t*>(f.text("aegis-klar.json").data()), f.text("aegis-klar.json").size()},
      std::nullopt);
  ASSERT_TRUE(r);
  // The table compares just title and account, so this checks the complete address: a lost or
  // defaulted digit count, period or algorithm would show here. The @ of the account appears as
  // %40.
  EXPECT_EQ(r->ergebnis.eintraege[0].uri.view(),
            "otpauth://totp/Bank:anna%40bank.ch?secret=JBFHX9CSUMMI2IFV&digits=8&period=60&algorithm=SHA256&issuer=Bank");
}

// A Google export line as a QR code image, read back as the page's scanner would.
TEST(AuthExportDateien, GoogleQrCodesThroughQrencodeAndZbarimg) {
  Fixturen f;
  for (const char* teil : {"google-1.txt", "google-2.txt"}) {
    const fs::path bild = f.ordner.pfad() / (std::string(teil) + ".png");
    // The trailing newline must go before encoding, otherwise it would become part of the QR
    // code's content.
    std::string zeile = f.text(teil);
    while (!zeile.empty() && zeile.back() == '\n') zeile.pop_back();
    auto q = kv::testing::run({"qrencode", "-o", bild.string(), zeile}, "", f.ordner.pfad());
    ASSERT_EQ(q.status, 0) << "qrencode (apt-get install qrencode): " << q.err;
    // With --raw zbarimg prints the bare content without the code type in front, so the output can
    // be compared directly once its closing newline is removed.
    auto z = kv::testing::run({"zbarimg", "--raw", "-q", bild.string()}, "", f.ordner.pfad());
    ASSERT_EQ(z.status, 0) << "zbarimg (apt-get install zbar-tools): " << z.err;
    while (!z.out.empty() && z.out.back() == '\n') z.out.pop_back();
    EXPECT_EQ(z.out, zeile);
    EXPECT_EQ(export_text_lesen(z.out, std::nullopt), export_text_lesen(zeile, std::nullopt));
  }
}

// An application with an unlocked vault of one entry. The folder is declared first because the
// members after it build their paths from it; it is also destroyed last, after the application
// that works in it.
struct ImportUmfeld {
  kv::testing::TempOrdner ordner;
  kv::testing::HeadlessAnwendung a{ordner.pfad() / "daten"};
  fs::path datei = ordner.pfad() / "mein.kdbx";
  ImportUmfeld() {
    // The pending import belongs to the process and not to one application, so one left by an
    // earlier test would otherwise leak into this one.
    kv::auth_import::auth_import_verwerfen();
    kv::tresor::TresorOffen z;
    z.db = kdbx::test::sample_database();
    z.db.root.entries.clear();
    z.db.root.groups.clear();
    auto& e = kdbx::create_entry(z.db.root, kdbx::test::at(1700000000));
    kdbx::set_field(e, "Title", "Schon da", false);
    // The same secret as "Mail" in the Google export, under another title and with other digits.
    // The preview's duplicate mark for Mail therefore can't come from an equal name.
    kdbx::set_field(e, "otp", "otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ&digits=8", true);
    z.schluessel.master.assign("Master 1");
    {
      // The location has its own mutex. The inner scope releases it before the state's mutex is
      // taken, so the two are not held together here.
      std::lock_guard lock(a.state->tresor->ort_mutex);
      a.state->tresor->ort = datei;
    }
    std::lock_guard lock(a.state->tresor->mutex);
    a.state->tresor->zustand = std::move(z);
  }
  // Returns a success value or the error object through the same Json, so tests compare refusals
  // and results alike.
  Json rufen(const std::string& befehl, Json args = Json::object()) {
    return kv::testing::HeadlessAnwendung::wert(a.rufen(befehl, std::move(args)));
  }
  // The source holds "text", "pfad" or both. A null password means none was entered; anhaengen
  // asks to add to the pending import instead of replacing it.
  Json pruefen(Json quelle, Json pw = nullptr, bool anhaengen = false) {
    return rufen("auth_import_pruefen", {{"quelle", std::move(quelle)}, {"passwort", std::move(pw)}, {"anhaengen", anhaengen}});
  }
  // A copy in the program's upload folder.
  fs::path hochgeladen(const fs::path& quelle, const std::string& unter = "u1") {
    // The subfolder keeps copies apart. It is created on each call because a check that removes
    // the copy also removes its folder.
    const fs::path ziel = a.app.datenordner() / "cache" / "upload" / unter / quelle.filename();
    fs::create_directories(ziel.parent_path());
    fs::copy_file(quelle, ziel, fs::copy_options::overwrite_existing);
    return ziel;
  }
};

// Shortens each preview row to number, title and a star for a duplicate, such as "1:Mail*".
Texte vorschau_titel(const Json& vorschau) {
  Texte out;
  for (const auto& z : vorschau["eintraege"])
    out.push_back(std::to_string(z["nr"].get<int>()) + ":" + z["titel"].get<std::string>() +
                  (z["doppelt"].get<bool>() ? "*" : ""));
  return out;
}

TEST(AuthImport, ThreeGoogleQrCodesMergeAndAreTakenOver) {
  kv::sprache_einstellen("de");
  Fixturen f;
  ImportUmfeld u;
  auto v = u.pruefen({{"text", f.text("google-1.txt")}});
  EXPECT_EQ(vorschau_titel(v), (Texte{"0:Bank", "1:Mail*"})) << v.dump();  // the vault holds Mail's secret
  EXPECT_EQ(v["teil"], 1);
  v = u.pruefen({{"text", f.text("google-2.txt")}}, nullptr, true);
  EXPECT_EQ(v["uebersprungen"].size(), 2u);
  // A null path next to a text counts as no path, and a password for an export that needs none is
  // ignored.
  v = u.pruefen({{"text", f.text("google-3.txt")}, {"pfad", nullptr}}, "egal", true);
  EXPECT_EQ(v["format"], "google");
  EXPECT_EQ(v["passwortNoetig"], false);
  // Numbers run on across the appended parts: the first code gave 0 and 1, the second only skipped
  // keys, so the third code's entry gets 2.
  EXPECT_EQ(vorschau_titel(v), (Texte{"0:Bank", "1:Mail*", "2:Bank*"}));
  EXPECT_EQ(v["teil"], 3);
  EXPECT_EQ(v["von"], 3);
  EXPECT_EQ(v["uebersprungen"].size(), 2u);
  // Two entries are added for four numbers: the repeated 0 counts once and the unknown 99 is
  // passed over. Entry 2 is taken although marked as a duplicate, so the mark doesn't block a
  // take-over.
  EXPECT_EQ(u.rufen("auth_import_uebernehmen", {{"auswahl", {2, 0, 0, 99}}}), 2);
  // A successful take-over uses up the pending import, so even a number that was valid before is
  // refused now.
  EXPECT_EQ(u.rufen("auth_import_uebernehmen", {{"auswahl", {0}}}),
            Json({{"code", "other"}, {"message", "Kein Import vorbereitet – bitte die Datei nochmals wählen."}}));
  Texte titel;
  for (const auto& z : u.rufen("auth_liste")) titel.push_back(z["titel"]);
  EXPECT_EQ(titel, (Texte{"Bank", "Bank", "Schon da"}));
  // Appending a non-Google export replaces the pending import.
  u.pruefen({{"text", f.text("google-1.txt")}});
  v = u.pruefen({{"text", f.text("andotp.json")}}, nullptr, true);
  // Numbering starts again at 0 because the Google entries are gone. The star must therefore come
  // from the vault, which received the two Bank entries above.
  EXPECT_EQ(vorschau_titel(v), (Texte{"0:Bank*"}));
  EXPECT_EQ(v["teil"], nullptr);
  EXPECT_EQ(u.rufen("auth_import_verwerfen"), nullptr);
  EXPECT_FALSE(kv::auth_import::offener_import_vorhanden());
}

TEST(AuthImport, PasswordFlowUploadCopiesAndRefusals) {
  kv::sprache_einstellen("de");
  Fixturen f;
  ImportUmfeld u;
  const fs::path kopie = u.hochgeladen(f.datei("aegis-verschluesselt.json"));
  // A pending import survives the refusals before the reading.
  ASSERT_EQ(u.pruefen({{"text", f.text("andotp.json")}})["eintraege"].size(), 1u);
  EXPECT_EQ(u.pruefen(Json::object()), Json({{"code", "other"}, {"message", "Keine Datei gewählt."}}));
  // A value of the wrong type fails before the command itself runs, hence a plain string instead
  // of an object with code and message.
  EXPECT_TRUE(u.pruefen({{"pfad", 5}}).is_string());  // framework argument error
  EXPECT_TRUE(kv::auth_import::offener_import_vorhanden());
  // With both given, the path wins: the answer describes the Aegis file, not the text.
  auto v = u.pruefen({{"pfad", kopie.string()}, {"text", "ignoriert"}}, nullptr, true);
  EXPECT_EQ(v, Json({{"format", "aegis"}, {"passwortNoetig", true}, {"eintraege", Json::array()},
                     {"uebersprungen", Json::array()}, {"teil", nullptr}, {"von", nullptr}}));
  EXPECT_FALSE(kv::auth_import::offener_import_vorhanden());
  // A missing password is an ordinary answer and not a failure, so the copy has to stay for the
  // second call that brings the password.
  EXPECT_TRUE(fs::exists(kopie));
  // A wrong password ends the attempt: the copy and its folder are removed, so the correct
  // password afterwards meets a missing file and gets an io error. A retry needs a new upload.
  EXPECT_EQ(u.pruefen({{"pfad", kopie.string()}}, "falsch"), Json({{"code", "other"}, {"message", FALSCH}}));
  EXPECT_FALSE(fs::exists(kopie));
  EXPECT_FALSE(fs::exists(kopie.parent_path()));
  const auto io = u.pruefen({{"pfad", kopie.string()}}, "aegis-pw");
  EXPECT_EQ(io["code"], "io") << io.dump();
  // The right password reads it and removes the copy.
  const fs::path zweite = u.hochgeladen(f.datei("aegis-verschluesselt.json"), "u2");
  v = u.pruefen({{"pfad", zweite.string()}}, "aegis-pw");
  EXPECT_EQ(vorschau_titel(v), (Texte{"0:Bank"}));
  EXPECT_FALSE(fs::exists(zweite));
  // Files outside the upload folder stay, also when their path merely names it.
  const fs::path fremd = u.ordner.pfad() / "cache" / "upload" / "x" / "andotp.json";
  fs::create_directories(fremd.parent_path());
  fs::copy_file(f.datei("andotp.json"), fremd);
  // The opposite case: by its spelling this path lies inside the upload folder, but the link leads
  // out to the foreign file. Deciding by spelling alone would delete that file.
  const fs::path verbunden = u.a.app.datenordner() / "cache" / "upload" / "link";
  fs::create_directories(verbunden.parent_path());
  fs::create_directory_symlink(fremd.parent_path(), verbunden);
  u.pruefen({{"pfad", fremd.string()}});
  u.pruefen({{"pfad", (verbunden / "andotp.json").string()}});
  u.pruefen({{"pfad", f.datei("andotp.json").string()}});
  EXPECT_TRUE(fs::exists(fremd));
  EXPECT_TRUE(fs::exists(f.datei("andotp.json")));
  // Only-skipped keys still preview; nothing at all is refused and empties the slot.
  v = u.pruefen({{"text", f.text("google-2.txt")}});
  EXPECT_EQ(v["eintraege"], Json::array());
  EXPECT_EQ(v["uebersprungen"].size(), 2u);
  EXPECT_TRUE(u.pruefen({{"text", ""}})["message"].get<std::string>().starts_with(
      "In dieser Datei wurden keine 2FA-Schlüssel gefunden. Unterstützt: Google Authenticator (Export-QR-Code), "));
  EXPECT_FALSE(kv::auth_import::offener_import_vorhanden());
  // 20 MiB are read, one byte more is refused (and an upload copy removed).
  const fs::path gross = u.a.app.datenordner() / "cache" / "upload" / "g" / "liste.txt";
  fs::create_directories(gross.parent_path());
  {
    std::ofstream aus(gross, std::ios::binary);
    const std::string kopf = "otpauth://totp/A:b?secret=JBFHX9CSUMMI2IFV\n";
    // Spaces fill the file up to exactly the limit after one valid address, so the result can show
    // that the content was really read.
    aus << kopf << std::string(kv::auth_import::MAX_EXPORT_GROESSE - kopf.size(), ' ');
  }
  ASSERT_EQ(fs::file_size(gross), kv::auth_import::MAX_EXPORT_GROESSE);
  // Set aside first, because the next check removes the upload copy and the case one byte larger
  // is built from this one.
  fs::copy_file(gross, u.ordner.pfad() / "gross.txt");
  EXPECT_EQ(vorschau_titel(u.pruefen({{"pfad", gross.string()}})), (Texte{"0:A"}));
  // The temporary stream closes at the end of the statement, so the extra byte is on disk before
  // the file is copied.
  std::ofstream(u.ordner.pfad() / "gross.txt", std::ios::app) << " ";
  fs::create_directories(gross.parent_path());
  fs::copy_file(u.ordner.pfad() / "gross.txt", gross);
  EXPECT_EQ(u.pruefen({{"pfad", gross.string()}}),
            Json({{"code", "other"}, {"message", "Die Datei ist zu gross für einen 2FA-Export."}}));
  EXPECT_FALSE(fs::exists(gross));
  // A locked vault refuses the check and keeps the pending import.
  ASSERT_TRUE(u.pruefen({{"text", f.text("andotp.json")}}).contains("eintraege"));
  {
    std::lock_guard lock(u.a.state->tresor->mutex);
    u.a.state->tresor->zustand = kv::tresor::TresorGesperrt{};
  }
  EXPECT_EQ(u.pruefen({{"text", f.text("google-1.txt")}})["message"],
            "Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren.");
  EXPECT_TRUE(kv::auth_import::offener_import_vorhanden());
  // Unlike the check, a take-over refused by the locked vault still empties the pending import.
  EXPECT_EQ(u.rufen("auth_import_uebernehmen", {{"auswahl", {0}}})["message"],
            "Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren.");
  EXPECT_FALSE(kv::auth_import::offener_import_vorhanden());
}

// A FIFO, a folder or a device at the path is refused at once, without
// waiting for a writer or reading forever; the pending import stays.
TEST(AuthImport, OnlyRegularFilesAreRead) {
  using namespace std::chrono_literals;
  kv::sprache_einstellen("de");
  Fixturen f;
  ImportUmfeld u;
  ASSERT_EQ(u.pruefen({{"text", f.text("andotp.json")}})["eintraege"].size(), 1u);
  const fs::path fifo = u.ordner.pfad() / "export.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading waits for a writer, and /dev/zero never reports an end, so each
  // needs to be recognised by its file type before any reading.
  for (const fs::path& pfad : {fifo, u.ordner.pfad(), fs::path("/dev/zero")}) {
    // Runs on its own thread so that a hanging check becomes a reported failure. The captured
    // references stay valid because each path through the loop waits for the answer before the
    // next round.
    auto antwort = std::async(std::launch::async, [&] { return u.pruefen({{"pfad", pfad.string()}}); });
    if (antwort.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << pfad << " holds the check";
      // With O_NONBLOCK this open fails at once when nobody has the FIFO open for reading, instead
      // of blocking the test itself.
      const int schreiber = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets a blocked reader go on
      antwort.wait();
      if (schreiber >= 0) ::close(schreiber);
      continue;
    }
    EXPECT_EQ(antwort.get(), Json({{"code", "io"}, {"message", "Dateifehler: keine gewöhnliche Datei"}})) << pfad;
  }
  EXPECT_TRUE(kv::auth_import::offener_import_vorhanden());
}

// Files the size cap lets through but whose reading would take many times
// their size: a bracket per byte is refused, a million bare addresses keep a
// thousand skip texts and count the rest.
TEST(AuthImport, BoundedFilesWithinTheSizeCap) {
  kv::sprache_einstellen("de");
  ImportUmfeld u;
  const fs::path klammern = u.ordner.pfad() / "klammern.json";
  // Exactly at the size limit, so the refusal has to come from the nesting and not from the file
  // size.
  std::ofstream(klammern, std::ios::binary) << std::string(kv::auth_import::MAX_EXPORT_GROESSE, '[');
  EXPECT_EQ(u.pruefen({{"pfad", klammern.string()}}),
            Json({{"code", "other"}, {"message", "Die Datei ist zu tief verschachtelt oder zu umfangreich für einen 2FA-Export."}}));
  const fs::path adressen = u.ordner.pfad() / "adressen.txt";
  {
    std::ofstream aus(adressen, std::ios::binary);
    // Eleven bytes per line make 11,000,000 bytes, well below the 20 MiB limit.
    for (int i = 0; i < 1'000'000; ++i) aus << "otpauth://\n";
  }
  const Json v = u.pruefen({{"pfad", adressen.string()}});
  // The answer can hold over a thousand texts, so only its start is printed on failure.
  ASSERT_TRUE(v.contains("uebersprungen")) << v.dump().substr(0, 300);
  EXPECT_EQ(v["eintraege"], Json::array());
  // The extra element is the closing summary: of 1,000,000 addresses 1,000 are listed, which
  // leaves the 999000 it names.
  ASSERT_EQ(v["uebersprungen"].size(), kv::auth_import::MAX_UEBERSPRUNGEN + 1);
  EXPECT_EQ(v["uebersprungen"][0], "?: Nur zeitbasierte Codes (TOTP) werden unterstützt.");
  EXPECT_EQ(v["uebersprungen"].back(), "… und 999000 weitere übersprungen");
}

// The discard command returns while a check holds the pending import's lock.
TEST(AuthImport, DiscardCommandDoesNotWaitForTheSlot) {
  using namespace std::chrono_literals;
  ImportUmfeld u;
  // The first promise reports that the lock is held, the second tells the holder to let go.
  // Without the first, the discard could run before the lock is taken and prove nothing.
  std::promise<void> gehalten, frei;
  auto halter = std::async(std::launch::async, [&] {
    std::lock_guard lock(kv::auth_import::offener_import().sperre());
    gehalten.set_value();
    // The time limit lets the holder finish even if the test ends early at the ASSERT below, where
    // the future's destructor waits for it.
    frei.get_future().wait_for(30s);
  });
  ASSERT_EQ(gehalten.get_future().wait_for(30s), std::future_status::ready);
  auto verwerfen = std::async(std::launch::async, [&] { return u.rufen("auth_import_verwerfen"); });
  // The outcome is stored while the lock is still held, as 10 s is shorter than the holder's 30 s,
  // and judged only after the release, so that both threads can finish even when the discard did
  // wait.
  const auto stand = verwerfen.wait_for(10s);
  frei.set_value();
  halter.get();
  EXPECT_EQ(stand, std::future_status::ready);
  EXPECT_EQ(verwerfen.get(), nullptr);
}

}  // namespace
}  // namespace kvtest
