// The CalDAV pieces that need no server: address rules, the multistatus
// readers, the refused-login texts, event references and the sync window.
#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "kalender/abgleich.hpp"
#include "kalender/caldav.hpp"
#include "kalender/holen.hpp"
#include "kalender/termine.hpp"

namespace kv::kalender {
namespace {

using namespace std::chrono;

// The host compares without regard to case but is returned as written. A missing port does not
// match 8443, and a relative target gains the slash it lacks.
TEST(Caldav, AddressesStayOnTheAccountsServer) {
  CaldavZugang z;
  z.basis = "https://dav.example.org:8443";
  struct Fall {
    const char* ziel;
    const char* url;  // empty: refused
    const char* fehler;
  } faelle[] = {
      {"/dav/cal/", "https://dav.example.org:8443/dav/cal/", ""},
      {"cal/", "https://dav.example.org:8443/cal/", ""},
      {"", "https://dav.example.org:8443/", ""},
      {"https://DAV.example.org:8443/x", "https://DAV.example.org:8443/x", ""},
      {"https://other.example.org:8443/x", "", "CalDAV: Weiterleitung auf fremden Server abgelehnt."},
      {"https://dav.example.org/x", "", "CalDAV: Weiterleitung auf fremden Server abgelehnt."},
      {"http://dav.example.org:8443/x", "", "CalDAV nur über HTTPS."},
  };
  // The expected errors below are German texts, so the language must be set first.
  sprache_einstellen("de");
  for (const auto& f : faelle) {
    auto r = caldav_url_bilden(z, f.ziel);
    if (*f.url) {
      EXPECT_EQ(r.value_or("<fehler>"), f.url) << f.ziel;
    } else {
      ASSERT_FALSE(r) << f.ziel;
      EXPECT_EQ(api_fehler_text(r.error()), f.fehler) << f.ziel;
    }
  }
  // Leaving out the port and writing 443 mean the same https origin.
  EXPECT_TRUE(caldav_weiterleitung_pruefen("https://127.0.0.1", "https://127.0.0.1:443/a"));
  // Provider ids are case-sensitive. The posteo value holds as long as no environment variable
  // replaces that origin.
  EXPECT_FALSE(caldav_basis("GMX"));
  EXPECT_FALSE(caldav_basis("m365"));
  EXPECT_EQ(caldav_basis("posteo").value_or(""), "https://posteo.de:8443");
}

TEST(Caldav, MultistatusReaders) {
  sprache_einstellen("de");
  const std::string xml = R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav" xmlns:a="http://apple.com/ns/ical/">
<d:response><d:href>/home/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop></d:propstat></d:response>
<d:response><d:href>/home/a/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/><c:calendar/></d:resourcetype><d:displayname>Arbeit</d:displayname><a:calendar-color>#112233FF</a:calendar-color></d:prop></d:propstat></d:response>
<d:response><d:href>/home/todo/</d:href><d:propstat><d:prop><d:resourcetype><c:calendar/></d:resourcetype><c:supported-calendar-component-set><c:comp name="VTODO"/></c:supported-calendar-component-set></d:prop></d:propstat></d:response>
<d:response><d:href>/home/b/</d:href><d:propstat><d:prop><d:resourcetype><c:calendar/></d:resourcetype><c:supported-calendar-component-set><c:comp name="vevent"/></c:supported-calendar-component-set><d:displayname></d:displayname><a:calendar-color>rot</a:calendar-color><d:current-user-privilege-set></d:current-user-privilege-set></d:prop></d:propstat></d:response>
<d:response><d:href>/home/c/</d:href><d:propstat><d:prop><d:resourcetype><c:calendar/></d:resourcetype><d:current-user-privilege-set><d:privilege><d:write-content/></d:privilege></d:current-user-privilege-set></d:prop></d:propstat></d:response>
</d:multistatus>)";
  auto k = caldav_kalender_lesen(xml);
  ASSERT_EQ(k.size(), 3u);
  EXPECT_EQ(k[0].href, "/home/a/");
  EXPECT_EQ(k[0].name, "Arbeit");
  // The alpha part of #112233FF is cut off, while the colour word "rot" further down gives no
  // colour at all.
  EXPECT_EQ(k[0].farbe, "#112233");
  // No privilege set at all counts as writable; the empty set of /home/b/ does not, and
  // write-content alone is enough for /home/c/.
  EXPECT_TRUE(k[0].schreibbar);
  // An empty display name falls back to this fixed name.
  EXPECT_EQ(k[1].name, "Kalender");
  EXPECT_FALSE(k[1].farbe);
  EXPECT_FALSE(k[1].schreibbar);
  EXPECT_TRUE(k[2].schreibbar);
  // Unlike the event reader below, the calendar reader answers broken XML with an empty list.
  EXPECT_TRUE(caldav_kalender_lesen("<kaputt").empty());
  EXPECT_EQ(caldav_href_lesen(R"(<m><r><current-user-principal><href>/p/anna/</href></current-user-principal></r></m>)",
                              "current-user-principal"),
            "/p/anna/");
  EXPECT_FALSE(caldav_href_lesen("<m><current-user-principal><href/></current-user-principal></m>", "current-user-principal"));
  EXPECT_FALSE(caldav_href_lesen("<m", "current-user-principal"));

  // Three items for three rules: blanks around href and etag are trimmed, an object without a
  // VEVENT is dropped, and a blank etag counts as none.
  const std::string termine = R"(<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">
<d:response><d:href> /c/1.ics </d:href><d:propstat><d:prop><d:getetag> "e1" </d:getetag><c:calendar-data>BEGIN:VCALENDAR
BEGIN:VEVENT
END:VEVENT</c:calendar-data></d:prop></d:propstat></d:response>
<d:response><d:href>/c/2.ics</d:href><d:propstat><d:prop><c:calendar-data>BEGIN:VTODO</c:calendar-data></d:prop></d:propstat></d:response>
<d:response><d:href>/c/3.ics</d:href><d:propstat><d:prop><d:getetag>  </d:getetag><c:calendar-data>BEGIN:VEVENT</c:calendar-data></d:prop></d:propstat></d:response>
</d:multistatus>)";
  auto gelesen = caldav_eintraege_lesen(termine);
  ASSERT_TRUE(gelesen);
  const auto& e = *gelesen;
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].href, "/c/1.ics");
  EXPECT_EQ(e[0].etag, "\"e1\"");
  EXPECT_FALSE(e[1].etag);
  // A cut-off answer is not an empty calendar.
  EXPECT_FALSE(caldav_eintraege_lesen("<d:multistatus"));
  EXPECT_FALSE(caldav_eintraege_lesen(termine.substr(0, termine.size() / 2)));
  // The fallback holds one item, so a failed read would give size 1 and fail the check; only a
  // successful read of an empty answer gives 0.
  EXPECT_EQ(caldav_eintraege_lesen(R"(<d:multistatus xmlns:d="DAV:"/>)").value_or(std::vector<CaldavEintrag>(1)).size(), 0u);
}

TEST(Caldav, TheRefusedLoginIsOnePairFoundInEitherLanguage) {
  // The sizes are bytes, not characters, so an umlaut in UTF-8 counts twice. They pin both texts,
  // because the refusal is recognised by finding them inside an error.
  EXPECT_EQ(anmeldung_abgelehnt_text_de().size(), 190u);
  EXPECT_EQ(anmeldung_abgelehnt_text_en().size(), 163u);
  sprache_einstellen("de");
  // The English text must be found while German is set, and also behind other words.
  EXPECT_TRUE(kalender_anmeldung_abgelehnt(ApiFehler::other("x " + std::string(anmeldung_abgelehnt_text_en()))));
  EXPECT_TRUE(kalender_anmeldung_abgelehnt(anmeldung_abgelehnt_fehler()));
  EXPECT_FALSE(kalender_anmeldung_abgelehnt(ApiFehler::other("CalDAV 404 (nicht da)")));
}

// A reference must begin with exactly one slash, since "//x/a.ics" would name another host. Parent
// steps, fragments, blanks and control characters are refused, including the no-break space C2 A0.
// That literal is split before "b" because b is a hex digit and would otherwise be read as part of
// the escape.
TEST(Caldav, EventReferencesArePlainServerPaths) {
  struct Fall {
    const char* kennung;
    bool gut;
  } faelle[] = {{"/cal/a.ics", true}, {"/", true}, {"", false}, {"cal/a.ics", false}, {"//x/a.ics", false},
                {"/cal/../a.ics", false}, {"/cal/a b.ics", false}, {"/cal/a\tb", false}, {"/cal/a.ics#x", false},
                {"/cal/a\xC2\xA0" "b", false}, {"/cal/a\x7F", false}};
  for (const auto& f : faelle) EXPECT_EQ(termin_kennung_pruefen(f.kennung).has_value(), f.gut) << f.kennung;
}

// The window runs from the first of the previous month to the first of the fourth month ahead,
// five whole months. 14 December 2026 gives 1 November to 1 April 2027, so either end may cross a
// year. The dates on the 31st check that the day of the month does not push a result into a
// neighbouring month.
TEST(Caldav, TheSyncWindowFollowsTheLocalDate) {
  struct Fall {
    year_month_day heute;
    const char* von;
    const char* bis;
  } faelle[] = {
      {2026y / December / 14, "2026-11-01T00:00:00", "2027-04-01T00:00:00"},
      {2026y / January / 31, "2025-12-01T00:00:00", "2026-05-01T00:00:00"},
      {2026y / August / 31, "2026-07-01T00:00:00", "2026-12-01T00:00:00"},
      {2026y / September / 1, "2026-08-01T00:00:00", "2027-01-01T00:00:00"},
  };
  for (const auto& f : faelle) {
    const auto w = abgleich_fenster(f.heute);
    EXPECT_EQ(zeit_text(w.von), f.von);
    EXPECT_EQ(zeit_text(w.bis), f.bis);
  }
  EXPECT_EQ(kontofarbe(0), "#2563eb");
  EXPECT_EQ(kontofarbe(7), "#4b5563");
  // Index 8 gives the colour of index 0 again: the palette wraps after eight entries.
  EXPECT_EQ(kontofarbe(8), "#2563eb");
}

}  // namespace
}  // namespace kv::kalender
