/*
 * Checks the reading and writing of the sheet and of the document list, without a vault. The first
 * test runs stored texts through ablage_lesen and expects a sheet, no sheet or an error that
 * mentions a given part. The second fixes the exact JSON of a nearly default sheet and what
 * blatt_fuer_seite derives from names and phones. The third compares dokumente_schreiben with
 * nlohmann's own output and reads the text back.
 */
#include "notfall/blatt.hpp"

#include <gtest/gtest.h>

namespace kv::notfall {
namespace {

// Stored texts: what loads as a sheet, as none, and what is unreadable.
TEST(NotfallAblage, StoredTextsReadWholeOrNotAtAll) {
  struct Fall {
    std::string text;
    enum { Keins, Blatt_, Fehler } erwartet;
    // An empty part matches any error, since find("") gives 0 and not npos; such a row only asks
    // that reading fails.
    std::string teil;  // of the sheet's "vorname", or of the error
  } faelle[] = {
      {"{}", Fall::Keins, ""},
      {"[]", Fall::Keins, ""},
      {R"({"schema":1,"blaetter":[]})", Fall::Keins, ""},
      {R"({"schema":4294967295,"blaetter":[{}]})", Fall::Blatt_, ""},
      {R"([1,[{"person":["Eva","Muster"]}]])", Fall::Blatt_, "Eva"},
      {R"({"blaetter":[{"person":{"vorname":"A"},"pinGesetzt":true,"x":[1]}],"y":null} )", Fall::Blatt_, "A"},
      {R"({"blaetter":[{"pin":null}]})", Fall::Blatt_, ""},
      {R"({"schema":-1})", Fall::Fehler, "u32"},
      {R"({"schema":4294967296})", Fall::Fehler, "u32"},
      {R"({"schema":1.5})", Fall::Fehler, "u32"},
      {R"({"schema":"1"})", Fall::Fehler, "u32"},
      {"null", Fall::Fehler, "struct Ablage"},
      {R"({"blaetter":[],"blaetter":[]})", Fall::Fehler, "blaetter"},
      {R"({"blaetter":[]} x)", Fall::Fehler, ""},
      {R"([1,[],3])", Fall::Fehler, "struct Ablage with 2 elements"},
      {R"({"blaetter":[{},{"kontakte":null}]})", Fall::Fehler, "kontakte"},
      {R"({"blaetter":[{"pin":{"salz":"a","wert":"b"}}]})", Fall::Fehler, "runden"},
      {R"({"blaetter":[{"pin":["a","b"]}]})", Fall::Fehler, "struct PinWert with 3 elements"},
      {R"({"blaetter":[{"person":{"gewicht":70}}]})", Fall::Fehler, "gewicht"},
  };
  // The schema rows mark the edge of a 32-bit unsigned value: 4294967295 loads, 4294967296 does
  // not.
  for (const auto& f : faelle) {
    auto r = ablage_lesen(f.text);
    switch (f.erwartet) {
      case Fall::Keins:
        ASSERT_TRUE(r) << f.text << ": " << r.error();
        EXPECT_FALSE(*r) << f.text;
        break;
      case Fall::Blatt_:
        // Two layers are tested: r says the text was readable, *r that it held a sheet.
        ASSERT_TRUE(r && *r) << f.text;
        EXPECT_EQ((*r)->person.vorname, f.teil) << f.text;
        // One row sends "pinGesetzt":true and must still come back false, because the field is
        // written but never read.
        EXPECT_FALSE((*r)->pinGesetzt || (*r)->pin) << f.text;
        break;
      case Fall::Fehler:
        // Has to be an ASSERT: calling error() on a result that holds a value is undefined, so the
        // test must stop here.
        ASSERT_FALSE(r) << f.text;
        EXPECT_NE(r.error().find(f.teil), std::string::npos) << f.text << ": " << r.error();
        break;
    }
  }
}

TEST(NotfallBlatt, DefaultsWriterOrderAndPageFlags) {
  auto b = blatt_lesen(nlohmann::json::parse(R"({"frei":{"aerzte":true}})"));
  ASSERT_TRUE(b);
  // Only frei.aerzte was given, so it alone departs from the defaults; without a PIN there is no
  // "pin" key at all.
  EXPECT_EQ(blatt_json_schreiben(*b),
            R"({"schema":0,"stand":"","sprache":"","person":{"vorname":"","nachname":"","geburtsdatum":"",)"
            R"("blutgruppe":"","gewicht":"","groesse":"","sprachen":"","foto":""},"kontakte":[],"allergien":[],)"
            R"("diagnosen":[],"medikamente":[],"implantate":[],"warnhinweise":"","aerzte":[],)"
            R"("versicherung":{"krankenkasse":"","nummer":"","unfall":""},)"
            R"("verfuegungen":{"patientenverfuegung":false,"ort":"","organspende":"","vertretung":""},)"
            R"("sonstiges":"","frei":{"kontakte":true,"allergien":true,"diagnosen":true,"medikamente":true,)"
            R"("implantate":true,"warnhinweise":true,"aerzte":true,"versicherung":false,"verfuegungen":false,)"
            R"("sonstiges":false,"foto":true,"dokumente":false},"pinGesetzt":false,"vollstaendig":false})");
  b->pin = PinWert{"aa", "bb", 120000};
  const std::string mit = blatt_json_schreiben(*b);
  EXPECT_NE(mit.find(R"("dokumente":false},"pin":{"salz":"aa","wert":"bb","runden":120000},"pinGesetzt")"),
            std::string::npos)
      << mit;

  // The rows count a sheet as complete when either name is non-empty and some contact has a phone.
  // The phone may sit in the second contact, and a name of one space is enough because nothing is
  // trimmed here.
  struct Fall {
    std::string vorname, nachname;
    std::vector<std::string> telefone;
    bool vollstaendig;
  } faelle[] = {
      {"A", "", {""}, false}, {"", "", {"1"}, false}, {"", "B", {"", "1"}, true}, {"A", "", {}, false}, {" ", "", {"1"}, true},
  };
  for (const auto& f : faelle) {
    Blatt s;
    s.person.vorname = f.vorname;
    s.person.nachname = f.nachname;
    for (const auto& t : f.telefone) s.kontakte.push_back({.telefon = t});
    // Even a PinWert with empty fields counts as set: presence decides, not content.
    s.pin = PinWert{};
    const Blatt seite = blatt_fuer_seite(s);
    EXPECT_EQ(seite.vollstaendig, f.vollstaendig) << f.vorname << "|" << f.nachname;
    EXPECT_TRUE(seite.pinGesetzt);
    EXPECT_FALSE(seite.pin);
  }
}

// The documents' text is the compact JSON of the list, whatever the texts
// hold, and reads back as the same list.
TEST(NotfallDokumente, TheWrittenTextIsTheJsonOfTheList) {
  const std::string base64(400000, 'Q');
  const std::vector<std::vector<Dokument>> faelle = {
      {},
      {{.id = "a1", .titel = "Vorsorge", .name = "v.pdf", .typ = "pdf", .daten = base64}},
      {{.id = "b", .titel = "\"Zitat\" \\ ä", .name = "x\ny", .typ = "png", .daten = ""},
       {.id = "c", .titel = "", .name = "", .typ = "jpeg", .daten = "ab\"c\\d\u00e4\x01\xff/+="}},
  };
  for (const auto& liste : faelle) {
    // ordered_json keeps the insertion order; the plain json type would sort the keys and the
    // texts would differ.
    nlohmann::ordered_json erwartet = nlohmann::ordered_json::array();
    for (const auto& d : liste)
      erwartet.push_back({{"id", d.id}, {"titel", d.titel}, {"name", d.name}, {"typ", d.typ}, {"daten", d.daten}});
    const std::string text = dokumente_schreiben(liste);
    // The byte \xff is not valid UTF-8. With the replace handler dump writes U+FFFD for it, where
    // the default handler would throw.
    EXPECT_EQ(text, erwartet.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    auto zurueck = dokumente_lesen(text);
    ASSERT_TRUE(zurueck) << zurueck.error();
    ASSERT_EQ(zurueck->size(), liste.size());
    for (std::size_t i = 0; i < liste.size(); ++i) {
      // Data holding \xff was written as U+FFFD and cannot come back unchanged, so its comparison
      // is left out.
      if (liste[i].daten.find('\xff') == std::string::npos) {
        EXPECT_EQ((*zurueck)[i].daten, liste[i].daten);
      }
    }
  }
}

}  // namespace
}  // namespace kv::notfall
