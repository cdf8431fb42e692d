// The emergency sheet through the headless shell on a vault in a local file:
// saving with its cleaning, limits and PIN actions, loading, deleting into the
// trash, the attached documents and the saved printout. pykeepass reads what
// the vault file holds; pdfinfo reads the written printout.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <future>
#include <latch>
#include <thread>

#include "dienst_hilfen.hpp"
#include "notfall/ablage.hpp"
#include "notfall/ausdruck.hpp"
#include "notfall/dokumente.hpp"
#include "notfall/speichern.hpp"
#include "pdf_bauen.hpp"
#include "programm_lauf.hpp"
#include "tresor/anlegen.hpp"
#include "tresor/kdbx/test_vault.hpp"
#include "tresor/tresor_datei.hpp"
#include "tresor_hilfen.hpp"
#include "util/base64.hpp"
#include "util/datei.hpp"

namespace kvtest {
namespace {

namespace fs = std::filesystem;

// Used to create the vault, to open it and to let the Python peer read it, so all three must keep
// the same value.
const std::string NOTFALL_MASTER = "Master Passwort 1";
// Replies are compared as whole objects, so the dash and the emoji must match the shell's text
// exactly.
const std::string NOTFALL_GESPERRT = "Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren.";

// Builds the complete error reply for a comparison by equality: a different code, message or extra
// field fails the test. Argument errors look different, their "err" is a plain string, so they
// cannot be checked with this helper.
Json notfall_err(const std::string& message, const std::string& code = "other") {
  return Json{{"err", {{"code", code}, {"message", message}}}};
}

// The span takes the length from the view, so bytes after a NUL are encoded too; the PDF sample
// further down contains one.
std::string b64(std::string_view s) {
  return kv::base64::kodieren(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// Today as the local calendar day, which is what the sheet's "stand" is expected to hold. strftime
// returns the number of characters written, 10 for this format, and that becomes the string's
// length.
std::string heute_lokal() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[16];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d", &tm));
}

// A running shell that has been told where its vault lies, while no vault file exists yet. A test
// picks anlegen() for a vault made by the shell itself, leicht_anlegen() for one with cheap
// writes, or neither when it needs no vault.
struct NotfallTresor : Umfeld {
  NotfallTresor() : Umfeld(false), sh(shell()) {
    ort = ordner.pfad() / "laufwerk" / "tresor.kdbx";
    fs::create_directories(ort.parent_path());
    EXPECT_TRUE(sh.rufen("tresor_ort", {{"pfad", ort.string()}}).contains("ok"));
  }
  // The destructor body runs before the members go, so the shell is still there to be ended, also
  // when an ASSERT left the test early. A shell that ends with another status fails the test.
  ~NotfallTresor() { EXPECT_EQ(sh.beenden(), 0); }
  void anlegen() {
    // A failed ASSERT leaves only this helper, and the test itself carries on with its next step.
    auto r = sh.rufen("tresor_create", {{"master", NOTFALL_MASTER}, {"keyfile", nullptr}});
    ASSERT_TRUE(r.contains("ok")) << r.dump();
  }
  // The vault a new one starts as, with a tiny key derivation: every write
  // derives the key anew, and the default costs a second under the sanitizers.
  void leicht_anlegen() {
    // The order matters: the key derivation has to be replaced before serialising, since the bytes
    // are made from these settings, and the file must be in place before the shell is asked to
    // open it.
    auto db = kv::tresor::neue_datenbank();
    db.settings.kdf = kv::tresor::kdbx::test::tiny_kdf();
    auto bytes = kv::tresor::tresor_serialisieren(db, schluessel(NOTFALL_MASTER));
    ASSERT_TRUE(bytes.has_value());
    ASSERT_TRUE(kv::datei::atomar_schreiben(ort, kv::tresor::kdbx::as_text(*bytes)));
    auto r = sh.rufen("tresor_open", {{"master", NOTFALL_MASTER}, {"keyfile", nullptr}});
    ASSERT_TRUE(r.contains("ok")) << r.dump();
  }
  // The vault file as pykeepass reads it.
  Json tresor(const std::string& pin = "") {
    // The PIN travels in the environment of the test process. Without a PIN the variable is
    // removed, otherwise the value of an earlier call would still be there.
    if (pin.empty())
      ::unsetenv("NOTFALL_PIN");
    else
      ::setenv("NOTFALL_PIN", pin.c_str(), 1);
    auto r = kv::testing::run({"/usr/bin/python3", KV_SOURCE_DIR "/tests/tools/notfall_peer.py", "show", ort.string(),
                               NOTFALL_MASTER},
                              "", ordner.pfad());
    // An EXPECT, so parsing goes on after a failed run; output that is not JSON then throws out of
    // the test, with the peer's own error text already reported.
    EXPECT_EQ(r.status, 0) << "pykeepass (apt-get install python3-pykeepass): " << r.err;
    return Json::parse(r.out);
  }
  // Raw file contents, compared before and after a call to show that it wrote nothing. A missing
  // file reads as the empty string.
  std::string datei() { return kv::datei::lesen(ort).value_or(""); }
  // The PIN action is an argument of its own beside the sheet: "neu" carries a PIN, while
  // "behalten" and "entfernen" need none.
  Json speichern(Json blatt, Json pin) { return sh.rufen("notfall_speichern", {{"blatt", blatt}, {"pin", pin}}); }

  fs::path ort;
  Shell sh;
};

// Takes one sheet through its whole life: refused while the vault is locked, absent in a new
// vault, saved, loaded, saved again with the other PIN actions, refused for bad input, and
// deleted. The shell's replies are checked against what pykeepass finds in the file. The history
// counts build on each other, so an extra successful save anywhere shifts the later numbers.
TEST(Notfallblatt, SavedCleanedWithItsPinLoadedAndDeletedIntoTheTrash) {
  NotfallTresor u;
  EXPECT_EQ(u.sh.rufen("notfall_laden"), notfall_err(NOTFALL_GESPERRT));
  EXPECT_EQ(u.sh.rufen("notfall_loeschen"), notfall_err(NOTFALL_GESPERRT));
  u.anlegen();
  EXPECT_EQ(u.sh.rufen("notfall_laden"), OK_NULL);
  // Deleting when there is no sheet succeeds, but must not rewrite the vault.
  const std::string leer = u.datei();
  EXPECT_EQ(u.sh.rufen("notfall_loeschen"), OK_NULL);
  EXPECT_EQ(u.datei(), leer);

  // The photo as it should come back; the input below has blanks and a line break around it.
  const std::string foto = "data:image/png;base64,iVBORw0KGgo=";
  // Nearly every field sets off one cleaning rule. Tab and line break vanish from "An\tna", a
  // contact made of blanks and a control character is dropped, and "Mittel" is not the accepted
  // "mittel" and becomes empty. The "pin", "pinGesetzt" and "schema" sent along must have no
  // effect: schema 7 comes back as 1, and the stored PIN record is the one made from the PIN
  // action.
  Json blatt = Json::parse(R"({
      "sprache": "DE",
      "person": {"vorname": "  An\tna\n", "foto": "  data:image/png;base64,iVBORw0KGgo= \n"},
      "kontakte": [{"name": " \t\u0001 ", "telefon": ""}, {"name": "Bea", "telefon": "+41 (0)44/123-45.67"}],
      "allergien": [{"stoff": "Nuss", "schwere": "Mittel"}, {"schwere": "mittel"}],
      "medikamente": [{"nichtAbsetzen": true}, {"name": "  "}],
      "warnhinweise": "\r\n eins\r\nzwei\n\n",
      "frei": {"aerzte": true},
      "pin": {"salz": "00", "wert": "00", "runden": 1},
      "pinGesetzt": true,
      "schema": 7})");
  // 250 characters are cut to 200 without an error, unlike too many rows, which refuse the save.
  blatt["person"]["nachname"] = std::string(250, 'x');
  // The blanks around the PIN are trimmed before its digits are checked; the peer later confirms
  // that plain "1234" matches.
  auto r = u.speichern(blatt, {{"art", "neu"}, {"pin", " 1234 "}});
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  const Json& s = r["ok"];
  // The PIN record stays in the vault; the reply only tells through "pinGesetzt" that one exists.
  EXPECT_FALSE(s.contains("pin"));
  EXPECT_EQ(s["schema"], 1);
  EXPECT_EQ(s["stand"], heute_lokal());
  EXPECT_EQ(s["sprache"], "de");
  EXPECT_EQ(s["person"]["vorname"], "Anna");
  EXPECT_EQ(s["person"]["nachname"], std::string(200, 'x'));
  EXPECT_EQ(s["person"]["foto"], foto);
  EXPECT_EQ(s["kontakte"].size(), 1u);
  EXPECT_EQ(s["kontakte"][0]["telefon"], "+41 (0)44/123-45.67");
  // The second row has nothing but a severity and is still kept. Fields left out come back as
  // empty strings.
  EXPECT_EQ(s["allergien"], Json::parse(R"([{"stoff":"Nuss","reaktion":"","schwere":""},)"
                                        R"({"stoff":"","reaktion":"","schwere":"mittel"}])"));
  EXPECT_EQ(s["medikamente"].size(), 1u);
  EXPECT_EQ(s["warnhinweise"], "eins\nzwei");
  EXPECT_EQ(s["frei"]["aerzte"], true);
  // Only "aerzte" was sent. The switches left out take their own defaults, true for "kontakte" and
  // false for "sonstiges".
  EXPECT_EQ(s["frei"]["kontakte"], true);
  EXPECT_EQ(s["frei"]["sonstiges"], false);
  EXPECT_EQ(s["pinGesetzt"], true);
  EXPECT_EQ(s["vollstaendig"], true);
  // Loading must give exactly the reply of the save, so the cleaned sheet survives the way through
  // the file unchanged.
  EXPECT_EQ(u.sh.rufen("notfall_laden"), r);

  Json t = u.tresor("1234");
  EXPECT_EQ(t["gruppen"].back(), "Notfallblatt");
  ASSERT_EQ(t["eintraege"].size(), 1u);
  Json e = t["eintraege"][0];
  EXPECT_EQ(e["gruppe"], "Notfallblatt");
  EXPECT_EQ(e["titel"], "Notfallblatt");
  EXPECT_EQ(e["daten"]["geschuetzt"], true);
  EXPECT_EQ(e["historie"], 0);
  EXPECT_EQ(e["pin_stimmt"], true);
  // The sheet is JSON text inside a protected field of the entry, hence the second parse.
  const Json gespeichert = Json::parse(e["daten"]["wert"].get<std::string>());
  EXPECT_EQ(gespeichert["schema"], 1);
  // False in the file although a PIN is set: the flag is worked out for the reply, and what counts
  // in the file is the "pin" record.
  EXPECT_EQ(gespeichert["blaetter"][0]["pinGesetzt"], false);
  EXPECT_EQ(gespeichert["blaetter"][0]["pin"]["runden"], 120000);
  // Kept to show that "behalten" carries the same record over instead of deriving a new one.
  const Json pin_vorher = gespeichert["blaetter"][0]["pin"];

  // Keep, then remove the PIN: one history version per save.
  ASSERT_TRUE(u.speichern(blatt, {{"art", "behalten"}})["ok"]["pinGesetzt"].get<bool>());
  e = u.tresor("1234")["eintraege"][0];
  EXPECT_EQ(e["historie"], 1);
  EXPECT_EQ(Json::parse(e["daten"]["wert"].get<std::string>())["blaetter"][0]["pin"], pin_vorher);
  EXPECT_FALSE(u.speichern(blatt, {{"art", "entfernen"}})["ok"]["pinGesetzt"].get<bool>());
  e = u.tresor()["eintraege"][0];
  EXPECT_EQ(e["historie"], 2);
  EXPECT_FALSE(Json::parse(e["daten"]["wert"].get<std::string>())["blaetter"][0].contains("pin"));

  // Refused saves change nothing in the file.
  const std::string vorher = u.datei();
  // Makes n equal rows. The cases below use one more than each limit, such as 6 contacts where 5
  // are allowed.
  auto zeilen = [](std::size_t n, const char* zeile) { return Json(std::vector<Json>(n, Json::parse(zeile))); };
  const Json entfernen = {{"art", "entfernen"}};
  auto neu = [](const char* pin) { return Json{{"art", "neu"}, {"pin", pin}}; };
  // Each case expects its full error text. The phone number "12\ta3" is reported as 12a3, so
  // cleaning runs before the check. Full-width digits are refused in phone numbers and PINs alike,
  // and a blank inside the photo's Base64 is refused although blanks around it are trimmed.
  struct Fall {
    Json blatt, pin;
    std::string text;
  } faelle[] = {
      {{{"kontakte", zeilen(6, R"({"name": "A", "telefon": "1"})")}}, entfernen, "Höchstens 5 Notfallkontakte"},
      {Json::parse(R"({"kontakte": [{"telefon": "12\ta3"}]})"), entfernen,
       "Telefonnummer darf nur Ziffern, + und Leerzeichen enthalten: 12a3"},
      {Json::parse(R"({"aerzte": [{"telefon": "０４４"}]})"), entfernen,
       "Telefonnummer darf nur Ziffern, + und Leerzeichen enthalten: ０４４"},
      {Json::parse(R"({"person": {"foto": "data:image/gif;base64,R0lG"}})"), entfernen,
       "Foto ungültig oder zu gross (bitte ein kleineres Bild wählen)."},
      {Json::parse(R"({"person": {"foto": "data:image/png;base64,AA AA"}})"), entfernen,
       "Foto ungültig oder zu gross (bitte ein kleineres Bild wählen)."},
      {{{"allergien", zeilen(31, R"({"stoff": "x"})")}}, entfernen, "Höchstens 30 Allergien"},
      {{{"medikamente", zeilen(41, R"({"name": "x"})")}}, entfernen, "Höchstens 40 Medikamente"},
      {{{"implantate", zeilen(21, R"({"hinweis": "x"})")}}, entfernen, "Höchstens 20 Implantate/Hilfsmittel"},
      {{{"aerzte", zeilen(11, R"({"fach": "x"})")}}, entfernen, "Höchstens 10 Ärzte"},
      {Json::object(), neu("123"), "Der PIN muss 4 bis 6 Ziffern haben."},
      {Json::object(), neu("1234567"), "Der PIN muss 4 bis 6 Ziffern haben."},
      {Json::object(), neu("12a4"), "Der PIN muss 4 bis 6 Ziffern haben."},
      {Json::object(), neu("１２３４"), "Der PIN muss 4 bis 6 Ziffern haben."},
  };
  for (const auto& f : faelle) EXPECT_EQ(u.speichern(f.blatt, f.pin), notfall_err(f.text)) << f.blatt.dump();
  // Records the page cannot send are the framework's argument errors, which name the fault.
  struct Argumentfall {
    // Only a part of the message is compared here. An explicit null for "kontakte" is an error,
    // whereas a missing field is fine.
    Json blatt, pin;
    std::string teil;
  } argumente[] = {
      {Json::parse(R"({"kontakte": null})"), entfernen, "struct Blatt"},
      {Json::parse(R"({"person": {"gewicht": 70}})"), entfernen, "gewicht"},
      {Json::parse(R"({"person": ["a", "b", "c", "d", "e", "f", "g", "h", "i"]})"), entfernen, "struct Person"},
      {Json::object(), {{"art", "neu"}}, "PinAktion::Neu"},
      {Json::object(), {{"art", "x"}}, "`behalten`, `entfernen`, `neu`"},
  };
  for (const auto& f : argumente) {
    auto a = u.speichern(f.blatt, f.pin);
    ASSERT_TRUE(a["err"].is_string()) << a.dump();
    EXPECT_NE(a["err"].get<std::string>().find(f.teil), std::string::npos) << a.dump();
  }
  EXPECT_EQ(u.datei(), vorher);

  EXPECT_EQ(u.sh.rufen("notfall_loeschen"), OK_NULL);
  t = u.tresor();
  // The trash group is appended by the deletion and so comes last. The check for at least two
  // groups keeps n - 2 from wrapping around, as n is unsigned.
  const auto n = t["gruppen"].size();
  ASSERT_GE(n, 2u);
  EXPECT_EQ(t["gruppen"][n - 2], "Notfallblatt");  // stays, empty
  EXPECT_EQ(t["gruppen"][n - 1], "Papierkorb");
  ASSERT_EQ(t["eintraege"].size(), 1u);
  EXPECT_EQ(t["eintraege"][0]["gruppe"], "Papierkorb");
  // The first save left 0 versions, the two after it made 2, and the deletion adds one more.
  EXPECT_EQ(t["eintraege"][0]["historie"], 3);
  EXPECT_EQ(u.sh.rufen("notfall_laden"), OK_NULL);
}

// The eight-byte PNG signature followed by filler up to the wanted size. A size below 8 cuts the
// signature, so png(7) no longer counts as a PNG. Another filler gives another content, which
// keeps samples from being refused as duplicates.
std::string png(std::size_t groesse, char fuell = 'p') {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  s.resize(groesse, fuell);
  return s;
}

// Follows attached documents from the refusal without a sheet to the trash, with the type, size,
// duplicate, total and count checks in between. The later numbers depend on what was added before:
// the total limit is met to the byte, and the tenth document fills the list. The vault with the
// tiny key derivation is used because every addition writes the file.
TEST(Notfallblatt, DocumentsAreCheckedKeptInTheEntryAndReadBackByteForByte) {
  NotfallTresor u;
  u.leicht_anlegen();
  EXPECT_EQ(u.sh.rufen("notfall_dokumente"), Json({{"ok", Json::array()}}));
  // The explicit length keeps the bytes from the NUL onwards; it also enters the sum for the 5 MiB
  // limit below.
  const std::string pdf("%PDF-1.4\n\x00\xff binary", 18);
  // The document is the raw Base64 body of the call, while title and name travel as headers.
  auto hinzu = [&](const std::string& inhalt, Json kopf = Json::object()) {
    return u.sh.roh_rufen("notfall_dokument_hinzufuegen", b64(inhalt), std::move(kopf));
  };
  // Documents are stored in the sheet's entry, so without a sheet there is nothing to attach them
  // to.
  EXPECT_EQ(hinzu(pdf), notfall_err("Bitte zuerst das Notfallblatt speichern."));
  EXPECT_EQ(u.sh.rufen("notfall_dokument_entfernen", {{"id", "x"}}),
            notfall_err("Bitte zuerst das Notfallblatt speichern."));
  ASSERT_TRUE(u.speichern({{"person", {{"vorname", "Anna"}}}}, {{"art", "entfernen"}}).contains("ok"));

  // The title is cut at the "&" and then decoded: %20 and "+" become blanks, %2B a plus sign,
  // which gives "Befund + 1".
  auto r = hinzu(pdf, {{"titel", "Befund%20%2B+1&rest"}, {"name", "befund%2Epdf"}});
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  const Json erstes = r["ok"][0];
  EXPECT_EQ(erstes["titel"], "Befund + 1");
  EXPECT_EQ(erstes["name"], "befund.pdf");
  EXPECT_EQ(erstes["typ"], "pdf");
  // Rounded up to a multiple of three, as a size worked out from the Base64 length is. For these
  // 18 bytes it is exact; 4 bytes would show as 6.
  EXPECT_EQ(erstes["groesse"], pdf.size() / 3 * 3 + (pdf.size() % 3 ? 3 : 0));
  EXPECT_EQ(erstes["id"].get<std::string>().size(), 64u);
  // The title decodes to a control character and a blank, so nothing is left and "Dokument" takes
  // its place. The raw non-ASCII bytes make the whole name read as empty.
  r = hinzu(std::string("\xff\xd8\xff", 3), {{"titel", "%01%20"}, {"name", "b\xc3\xa4.jpg"}});
  ASSERT_EQ(r["ok"].size(), 2u) << r.dump();
  EXPECT_EQ(r["ok"][1]["titel"], "Dokument");
  EXPECT_EQ(r["ok"][1]["name"], "");
  EXPECT_EQ(r["ok"][1]["typ"], "jpeg");
  EXPECT_EQ(r["ok"][1]["groesse"], 3);
  EXPECT_EQ(u.tresor()["eintraege"][0]["historie"], 2);  // one version per write of the list

  // Refusals, in the order the checks run; the file stays as it was.
  const std::string vorher = u.datei();
  const std::string falscher_typ = "Nur PDF oder Fotos (JPEG/PNG) können angehängt werden.";
  // The 4 MiB of text gets the type error, not the size error, which shows that the type is
  // checked first. The PNG is one byte above 3 MiB.
  struct Fall {
    std::string inhalt, text;
  } faelle[] = {
      {"", falscher_typ},
      {"%PDF", falscher_typ},
      {png(7), falscher_typ},
      {"GIF89a....", falscher_typ},
      {std::string(4 * 1048576, 't'), falscher_typ},
      {png(3 * 1048576 + 1), "Das Dokument ist grösser als 3 MB – bitte kleiner einscannen oder fotografieren."},
      {pdf, "Dieses Dokument ist schon angehängt."},
  };
  for (const auto& f : faelle) EXPECT_EQ(hinzu(f.inhalt), notfall_err(f.text)) << f.inhalt.size();
  // Sent with ordinary arguments instead of a raw body, the call has no document to read.
  EXPECT_EQ(u.sh.rufen("notfall_dokument_hinzufuegen", {{"titel", "x"}}), notfall_err("Ungültige Anfrage."));
  EXPECT_EQ(u.datei(), vorher);

  // 5 MiB together: the sizes stored (Base64 length / 4 * 3) and the new one.
  for (char c = 'c'; c < 'c' + 6; ++c) ASSERT_TRUE(hinzu("%PDF-" + std::string(1, c)).contains("ok")) << c;
  const std::size_t drei_mb = 3 * 1048576;
  ASSERT_TRUE(hinzu(png(drei_mb, 'a')).contains("ok"));
  // The PDF, the JPEG, six documents of 6 bytes and the large PNG: 3145785 bytes. Each of these
  // sizes is a multiple of three, so rounding adds nothing to the stored sum.
  const std::size_t gespeichert = 18 + 3 + 6 * 6 + drei_mb;
  // One byte too many. The largest that fits is 2097095 bytes, no multiple of three, so the next
  // call also shows that the new document counts with its real size: rounded up to 2097096 it
  // would be refused.
  EXPECT_EQ(hinzu(png(5 * 1048576 - gespeichert + 1, 'b')),
            notfall_err("Zusammen höchstens 5 MB – bitte ein anderes Dokument entfernen oder kleiner speichern."));
  r = hinzu(png(5 * 1048576 - gespeichert, 'b'));
  ASSERT_TRUE(r.contains("ok")) << r.dump().substr(0, 300);
  ASSERT_EQ(r["ok"].size(), 10u);
  EXPECT_EQ(hinzu("%PDF-z"), notfall_err("Höchstens 10 Dokumente."));
  // The PDF is already attached, yet the full list is reported: the count is checked before
  // duplicates.
  EXPECT_EQ(hinzu(pdf), notfall_err("Höchstens 10 Dokumente."));

  // Read back byte for byte; removed in place; an unknown id removes nothing.
  const std::string id = erstes["id"];
  EXPECT_EQ(u.sh.rufen("notfall_dokument_lesen", {{"id", id}})["ok"]["bytes_b64"], b64(pdf));
  EXPECT_EQ(u.sh.rufen("notfall_dokument_lesen", {{"id", "abc"}}), notfall_err("Nicht gefunden: abc", "not_found"));
  Json liste = u.sh.rufen("notfall_dokumente")["ok"];
  ASSERT_EQ(liste.size(), 10u);
  r = u.sh.rufen("notfall_dokument_entfernen", {{"id", liste[1]["id"]}});
  ASSERT_EQ(r["ok"].size(), 9u);
  EXPECT_EQ(r["ok"][0], liste[0]);
  // The entry after the removed one moves up, and the order of the rest stays.
  EXPECT_EQ(r["ok"][1], liste[2]);
  EXPECT_EQ(u.sh.rufen("notfall_dokument_entfernen", {{"id", "unbekannt"}}), r);

  // The documents have a protected field of their own beside the sheet, holding a JSON list.
  const Json e = u.tresor()["eintraege"][0];
  ASSERT_TRUE(e["dokumente"].is_object());
  EXPECT_EQ(e["dokumente"]["geschuetzt"], true);
  EXPECT_EQ(Json::parse(e["dokumente"]["wert"].get<std::string>()).size(), 9u);

  // The sheet deleted takes its documents into the trash.
  EXPECT_EQ(u.sh.rufen("notfall_loeschen"), OK_NULL);
  // The list is empty for the shell, while the trashed entry still holds all nine documents.
  EXPECT_EQ(u.sh.rufen("notfall_dokumente"), Json({{"ok", Json::array()}}));
  const Json t = u.tresor();
  EXPECT_EQ(t["eintraege"][0]["gruppe"], "Papierkorb");
  EXPECT_EQ(Json::parse(t["eintraege"][0]["dokumente"]["wert"].get<std::string>()).size(), 9u);
}

// A minimal PDF with a correct cross-reference table.
std::string klein_pdf() {
  // The references "2 0 R" and "3 0 R" rely on the order of this list; an object put in between
  // would shift them.
  return kvtest::pdf_aus_objekten({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"});
}

// The dialog's answers are scripted through sh.dialog, and each answer serves one question;
// without one the dialog counts as cancelled. The path written is compared with the path chosen,
// since the extension may be changed on the way.
TEST(Notfallblatt, PrintoutWrittenWhereTheDialogSaysAlwaysAsPdf) {
  NotfallTresor u;  // the printout needs no vault
  const fs::path ordner = u.ordner.pfad() / "ausdruck";
  fs::create_directories(ordner);
  const std::string pdf = klein_pdf();
  auto drucken = [&](const std::string& inhalt, Json kopf = Json::object()) {
    return u.sh.roh_rufen("notfall_pdf_speichern", b64(inhalt), std::move(kopf));
  };
  EXPECT_EQ(u.sh.rufen("notfall_pdf_speichern", {{"name", "x.pdf"}}), notfall_err("Ungültige Anfrage."));
  EXPECT_EQ(drucken("%PDF"), notfall_err("Kein PDF."));
  EXPECT_EQ(drucken(pdf), OK_NULL);  // cancelled

  // A foreign extension is replaced and an upper-case one kept. ".pdf" is a name without an
  // extension, so it gets one added.
  struct Fall {
    std::string gewaehlt, geschrieben;
  } faelle[] = {
      {"blatt", "blatt.pdf"}, {"blatt.txt", "blatt.pdf"}, {"GROSS.PDF", "GROSS.PDF"}, {".pdf", ".pdf.pdf"}};
  for (const auto& f : faelle) {
    u.sh.dialog({(ordner / f.gewaehlt).string()});
    // The name in the header is only a proposal for the dialog; the file goes to the path the
    // dialog returned.
    EXPECT_EQ(drucken(pdf, {{"name", "Notfall%2Fblatt"}}), Json({{"ok", (ordner / f.geschrieben).string()}}));
    EXPECT_EQ(kv::datei::lesen(ordner / f.geschrieben), pdf) << f.gewaehlt;
    // Two cases end at blatt.pdf. Left in place, the first file would make the second case ask
    // again and count as cancelled.
    fs::remove(ordner / f.geschrieben);
  }
  // A name the extension changed that exists is asked about again; cancelled there, the file stays.
  std::ofstream(ordner / "alt.pdf") << "alt";
  // "alt" turns into the existing alt.pdf. The single answer is used up by then, so the second
  // question is cancelled.
  u.sh.dialog({(ordner / "alt").string()});
  EXPECT_EQ(drucken(pdf), OK_NULL);
  EXPECT_EQ(kv::datei::lesen(ordner / "alt.pdf"), "alt");
  // Chosen itself in the dialog, an existing file is replaced; pdfinfo reads it.
  u.sh.dialog({(ordner / "alt.pdf").string()});
  EXPECT_EQ(drucken(pdf), Json({{"ok", (ordner / "alt.pdf").string()}}));
  auto info = kv::testing::run({"pdfinfo", (ordner / "alt.pdf").string()}, "", u.ordner.pfad());
  EXPECT_EQ(info.status, 0) << "pdfinfo (apt-get install poppler-utils): " << info.err;
  EXPECT_NE(info.out.find("Pages:"), std::string::npos) << info.out;
  // The folder must hold the chosen file and nothing else, so a temporary file left behind would
  // show up here.
  std::vector<std::string> dateien;
  for (const auto& d : fs::directory_iterator(ordner)) dateien.push_back(d.path().filename().string());
  EXPECT_EQ(dateien, std::vector<std::string>{"alt.pdf"});
}

// A stored document saved where the dialog says, byte for byte, with the
// extension of its type; cancelled, nothing is written.
TEST(Notfallblatt, DocumentSavedWhereTheDialogSaysWithItsExtension) {
  NotfallTresor u;
  u.leicht_anlegen();
  ASSERT_TRUE(u.speichern({{"person", {{"vorname", "Anna"}}}}, {{"art", "entfernen"}}).contains("ok"));
  const fs::path ordner = u.ordner.pfad() / "kopien";
  fs::create_directories(ordner);
  // Each sample starts with the signature of its type, which is what decides the extension: "plan"
  // has none in its name and is still saved as .png.
  const std::string jpeg("\xFF\xD8\xFF\xE0 foto", 9), png("\x89PNG\r\n\x1A\n bild", 13), pdf = klein_pdf();
  std::map<std::string, std::string> ids;
  for (const auto& [inhalt, name] : {std::pair{jpeg, "scan.jpeg"}, std::pair{png, "plan"}, std::pair{pdf, "vorsorge.pdf"}}) {
    auto r = u.sh.roh_rufen("notfall_dokument_hinzufuegen", b64(inhalt), {{"titel", name}, {"name", name}});
    ASSERT_TRUE(r.contains("ok")) << r.dump();
    // New documents are appended, so the last one in the reply is the one just added.
    ids[name] = r["ok"].back()["id"];
  }
  EXPECT_EQ(u.sh.rufen("notfall_dokument_speichern", {{"id", ids["plan"]}}), OK_NULL);  // cancelled
  EXPECT_TRUE(fs::is_empty(ordner));
  // An unknown id gives the code "other" here, whereas notfall_dokument_lesen answers "not_found"
  // with another text.
  EXPECT_EQ(u.sh.rufen("notfall_dokument_speichern", {{"id", "x"}}), notfall_err("Dokument nicht gefunden."));
  // A chosen extension stays if it suits the type, in either case, as with b.JPEG. Otherwise the
  // type's own replaces it: c.png becomes c.jpg for a JPEG.
  struct Fall {
    std::string name, gewaehlt, geschrieben, inhalt;
  } faelle[] = {
      {"scan.jpeg", "a", "a.jpg", jpeg}, {"scan.jpeg", "b.JPEG", "b.JPEG", jpeg}, {"scan.jpeg", "c.png", "c.jpg", jpeg},
      {"plan", "d", "d.png", png},       {"vorsorge.pdf", "e.txt", "e.pdf", pdf},
  };
  for (const auto& f : faelle) {
    u.sh.dialog({(ordner / f.gewaehlt).string()});
    EXPECT_EQ(u.sh.rufen("notfall_dokument_speichern", {{"id", ids[f.name]}}), Json({{"ok", (ordner / f.geschrieben).string()}}))
        << f.gewaehlt;
    EXPECT_EQ(kv::datei::lesen(ordner / f.geschrieben), f.inhalt) << f.gewaehlt;
  }
}

// Calls the two header helpers directly, without a shell: one turns a name into the dialog's
// proposal, the other reads and decodes a header value.
TEST(Notfallblatt, NameProposedToTheDialog) {
  // Separators, colons and NUL are removed, and an empty name gets the default, but blanks alone
  // are kept. The cut at 120 characters comes last and takes the ".pdf" of the long name with it.
  struct Fall {
    std::string kopf, vorschlag;
  } faelle[] = {
      {"", "Notfallblatt.pdf"},
      {"a/b:c\\d.pdf", "abcd.pdf"},
      {"   ", "   "},
      {std::string(200, 'n') + ".pdf", std::string(120, 'n')},
      {std::string(1, '\0') + "x", "x"},
  };
  for (const auto& f : faelle) EXPECT_EQ(kv::notfall::vorschlag_bilden(f.kopf), f.vorschlag);
  // Value "a" is split at the plain "&" before decoding, so the encoded %26 survives as a
  // character. Broken escapes stay as they are, raw non-ASCII bytes empty the value, and a lone
  // %C3, being incomplete UTF-8, becomes the replacement character.
  const std::map<std::string, std::string> kopf = {
      {"a", "x+y%2By%26z&w=v"}, {"b", "a=b"}, {"c", "%zz%4"}, {"d", "\xc3\xa4"}, {"e", "%C3"}};
  EXPECT_EQ(kv::notfall::anfrage_kopf_lesen(kopf, "a"), "x y+y&z");
  EXPECT_EQ(kv::notfall::anfrage_kopf_lesen(kopf, "b"), "a=b");
  EXPECT_EQ(kv::notfall::anfrage_kopf_lesen(kopf, "c"), "%zz%4");
  EXPECT_EQ(kv::notfall::anfrage_kopf_lesen(kopf, "d"), "");
  EXPECT_EQ(kv::notfall::anfrage_kopf_lesen(kopf, "e"), "\xEF\xBF\xBD");
  EXPECT_EQ(kv::notfall::anfrage_kopf_lesen(kopf, "fehlt"), "");
}

// Two additions at the same time both end up in the list: both calls are
// made while the test holds the vault lock, so they run against the same
// stored list once it is let go, round after round.
TEST(Notfallblatt, ConcurrentAdditionsBothSurvive) {
  using namespace std::chrono_literals;
  TresorUmgebung u;
  u.oeffnen();
  kv::notfall::Blatt b;
  b.person.vorname = "Anna";
  ASSERT_TRUE(kv::notfall::notfall_speichern(u.h, b, {kv::notfall::PinAktion::Art::Entfernen, {}}));
  for (int runde = 0; runde < 5; ++runde) {
    // Counts both workers and the test thread. A latch cannot be reset, so each round needs a new
    // one.
    std::latch bereit(3);
    auto hinzu = [&](char c) {
      const std::string inhalt = "%PDF-" + std::string(1000, c);
      bereit.arrive_and_wait();
      return kv::notfall::notfall_dokument_hinzufuegen(
          u.h, std::span(reinterpret_cast<const std::uint8_t*>(inhalt.data()), inhalt.size()), "t", "n");
    };
    // Declared outside the locked block on purpose: the destructor of a future from std::async
    // waits for its task. Inside, the futures would be destroyed before the lock, and a failure on
    // the way out would wait forever for tasks that need it.
    std::future<std::expected<std::vector<kv::notfall::Dokument>, kv::ApiFehler>> a, c;
    {
      std::unique_lock lock(u.h.mutex);
      a = std::async(std::launch::async, hinzu, 'a');
      c = std::async(std::launch::async, hinzu, 'c');
      bereit.arrive_and_wait();
      // Both reach the vault lock before it is let go; neither can end before.
      std::this_thread::sleep_for(20ms);
      // Still unfinished while the lock is held, so neither call has got past it.
      EXPECT_EQ(a.wait_for(0s), std::future_status::timeout);
      EXPECT_EQ(c.wait_for(0s), std::future_status::timeout);
    }
    for (auto* f : {&a, &c}) {
      ASSERT_EQ(f->wait_for(60s), std::future_status::ready);
      const auto r = f->get();
      EXPECT_TRUE(r) << r.error().text;
    }
    auto liste = kv::notfall::notfall_dokumente_lesen(u.h);
    ASSERT_TRUE(liste);
    // If a call read the list before taking the lock, the later write would replace the earlier
    // one and only one document would be left.
    ASSERT_EQ(liste->size(), 2u) << "round " << runde;
    // Empties the list for the next round, which adds the same contents again and would otherwise
    // be refused as duplicates.
    for (const auto& d : *liste) ASSERT_TRUE(kv::notfall::notfall_dokument_entfernen(u.h, d.id));
  }
}

}  // namespace
}  // namespace kvtest
