// The cache file: strict loading, the exact written form, the replacement
// through cache.tmp, and the one reader of date-time texts.
#include "kalender/cache_datei.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::kalender {
namespace {

namespace fs = std::filesystem;

Cache beispiel_cache() {
  Cache c;
  c.version = 1;
  c.stand = "2026-12-14T08:00:00Z";
  c.zeitzone = "Europe/Zurich";
  c.fensterVon = "2026-11-01T00:00:00";
  c.fensterBis = "2027-04-01T00:00:00";
  KalenderKonto k{"k1", "Anna", "anna@gmx.de", "gmx", "#2563eb", true, {}, std::nullopt};
  k.kalender.push_back({"/anna/privat/", "k1", "Privat \"A\"", "#ff0000", true, true});
  k.kalender.push_back({"/anna/lesen/", "k1", "Lesen", std::nullopt, false, false});
  c.konten.push_back(k);
  c.konten.push_back({"k2", "Bob", "bob@x", "gmail", "#16a34a", false, {}, "Fehler ü"});
  Termin t;
  t.id = "/anna/privat/a.ics";
  t.kontoId = "k1";
  t.kalenderId = "/anna/privat/";
  t.titel = "Team\nmeeting";
  t.start = "2026-12-14T09:00:00";
  t.ende = "2026-12-14T10:00:00";
  t.zeitzone = "Europe/Zurich";
  t.teilnehmer = {{"Bob", "bob@x", "angenommen", true}, {"", "c@x", "offen", false}};
  t.erinnerungMin = 15;
  t.serie = Serie{"/anna/privat/a.ics", "master"};
  t.meinStatus = "organisator";
  t.istOrganisator = true;
  t.etag = "\"e1\"";
  c.termine.push_back(t);
  t.id = "g1";
  t.quelle = TerminQuelle::google;
  t.serie.reset();
  t.erinnerungMin.reset();
  t.etag.reset();
  c.termine.push_back(t);
  c.gemeldet = {"/anna/privat/a.ics@2026-12-14T09:00:00"};
  return c;
}

std::string schreiben_und_lesen(const fs::path& daten, const Cache& c) {
  kalender_cache_schreiben(daten, c);
  return datei::lesen(daten / "kalender" / "cache.json").value_or("<fehlt>");
}

TEST(KalenderCache, WriteLoadWriteIsByteIdenticalAndReplacesALeftOverTmp) {
  testing::TempOrdner o;
  EXPECT_EQ(kalender_cache_laden(o.pfad()), Cache{});  // no file: empty, version 0
  fs::create_directories(o.pfad() / "kalender");
  std::ofstream(o.pfad() / "kalender" / "cache.tmp") << "alt";
  const std::string erst = schreiben_und_lesen(o.pfad(), beispiel_cache());
  EXPECT_FALSE(fs::exists(o.pfad() / "kalender" / "cache.tmp"));
  Cache geladen = kalender_cache_laden(o.pfad());
  EXPECT_EQ(geladen, beispiel_cache());
  EXPECT_EQ(schreiben_und_lesen(o.pfad(), geladen), erst);
  // Compact, keys in their order, null for absent values, no final line break.
  EXPECT_TRUE(erst.starts_with(R"({"version":1,"stand":"2026-12-14T08:00:00Z","zeitzone":"Europe/Zurich",)"
                               R"("fensterVon":"2026-11-01T00:00:00","fensterBis":"2027-04-01T00:00:00","konten":[)"
                               R"({"kontoId":"k1","anzeigename":"Anna","adresse":"anna@gmx.de","anbieterId":"gmx",)"
                               R"("farbe":"#2563eb","unterstuetzt":true,"kalender":[{"id":"/anna/privat/","kontoId":"k1",)"
                               R"("name":"Privat \"A\"","farbeAnbieter":"#ff0000","schreibbar":true,"standard":true},)"))
      << erst;
  EXPECT_NE(erst.find(R"("titel":"Team\nmeeting")"), std::string::npos);
  EXPECT_NE(erst.find(R"("erinnerungMin":null,"serie":null,)"), std::string::npos);
  EXPECT_NE(erst.find(R"("quelle":"google","etag":null})"), std::string::npos);
  EXPECT_TRUE(erst.ends_with(R"("gemeldet":["/anna/privat/a.ics@2026-12-14T09:00:00"]})"));
}

TEST(KalenderCache, AnyFaultDiscardsTheWholeFileSilently) {
  const std::string gut = cache_text(beispiel_cache());
  auto ersetzt = [&](std::string_view alt, std::string_view neu) {
    std::string s = gut;
    auto pos = s.find(alt);
    EXPECT_NE(pos, std::string::npos) << alt;
    if (pos != std::string::npos) s.replace(pos, alt.size(), neu);
    return s;
  };
  struct Fall {
    const char* name;
    std::string text;
    bool laedt;
  } faelle[] = {
      {"as written", gut, true},
      {"byte-order mark", "\xEF\xBB\xBF" + gut, false},
      {"version 2", ersetzt(R"("version":1)", R"("version":2)"), false},
      {"version 0", ersetzt(R"("version":1)", R"("version":0)"), false},
      {"duplicate key", ersetzt(R"("zeitzone":"Europe/Zurich")", R"("zeitzone":"a","zeitzone":"b")"), false},
      {"duplicate key deep", ersetzt(R"("pflicht":false)", R"("pflicht":false,"pflicht":false)"), false},
      {"unknown quelle", ersetzt(R"("quelle":"google")", R"("quelle":"gmx")"), false},
      {"missing webLink", ersetzt(R"("webLink":"","quelle":"google")", R"("quelle":"google")"), false},
      {"trailing text", gut + " x", false},
      {"trailing blanks", gut + " \n", true},
      {"negative reminder", ersetzt(R"("erinnerungMin":15)", R"("erinnerungMin":-5)"), false},
      {"fraction reminder", ersetzt(R"("erinnerungMin":15)", R"("erinnerungMin":1.5)"), false},
      {"too large reminder", ersetzt(R"("erinnerungMin":15)", R"("erinnerungMin":4294967296)"), false},
      {"missing reminder", ersetzt(R"("erinnerungMin":15,)", ""), true},
      {"missing stand", ersetzt(R"("stand":"2026-12-14T08:00:00Z",)", ""), true},
      {"wrong type", ersetzt(R"("ganztaegig":false)", R"("ganztaegig":0)"), false},
      {"unknown keys", ersetzt(R"("farbe":"#2563eb")", R"("farbe":"#2563eb","neu":{"a":[1]})"), true},
      {"not UTF-8", ersetzt("Fehler \xC3\xBC", "Fehler \xC3"), false},
  };
  for (const auto& f : faelle) {
    testing::TempOrdner o;
    fs::create_directories(o.pfad() / "kalender");
    std::ofstream(o.pfad() / "kalender" / "cache.json", std::ios::binary) << f.text;
    const Cache c = kalender_cache_laden(o.pfad());
    EXPECT_EQ(c.version, f.laedt ? 1u : 0u) << f.name;
    if (f.laedt) {
      EXPECT_EQ(c.termine.size(), 2u) << f.name;
    }
    EXPECT_EQ(datei::lesen(o.pfad() / "kalender" / "cache.json").value_or(""), f.text) << f.name;  // left as it is
  }
  // Unknown keys are dropped by the next write.
  testing::TempOrdner o;
  fs::create_directories(o.pfad() / "kalender");
  std::ofstream(o.pfad() / "kalender" / "cache.json") << ersetzt(R"("farbe":"#2563eb")", R"("farbe":"#2563eb","neu":1)");
  EXPECT_EQ(schreiben_und_lesen(o.pfad(), kalender_cache_laden(o.pfad())), gut);
}

TEST(KalenderCache, DateTimeTextsReadByTheirPrefix) {
  using namespace std::chrono;
  const LokaleZeit morgen = local_days(2025y / March / 1) + 9h + 30min;
  struct Fall {
    const char* text;
    std::optional<LokaleZeit> wert;
  } faelle[] = {
      {"2025-03-01", local_days(2025y / March / 1)},
      {" 2025-03-01T09:30 ", morgen},
      {"2025-03-01T09:30:00", morgen},
      {"2025-03-01T09:30:00.0000000", morgen},
      {"2025-03-01T09:30:00Z", morgen},
      {"2025-03-01T09:30:00+01:00", morgen},
      {"2025-03-01T09:30:07", morgen + 7s},
      {"2025-02-29", std::nullopt},
      {"2025-03-01T24:00:00", local_days(2025y / March / 1)},  // falls back to the date
      {"", std::nullopt},
      {"01.03.2025", std::nullopt},
  };
  for (const auto& f : faelle) EXPECT_EQ(termin_zeit_lesen(f.text), f.wert) << f.text;
  EXPECT_EQ(zeit_text(morgen + 7s), "2025-03-01T09:30:07");
}

}  // namespace
}  // namespace kv::kalender
