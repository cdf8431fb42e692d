/*
 * Reads a multistatus answer in two steps: the XML becomes raw items of href, calendar text and
 * etag, and each item's calendar object then becomes events in local time. A single event or an
 * override passes straight through the window test. A master with a rule is first filled in
 * completely as a template, then copied once for each start that survives its exclusions. Times
 * are compared as fixed-width texts, so the window test rests on the format of zeit_text.
 */
#include "kalender/caldav_termine.hpp"

#include <algorithm>
#include <map>

#include <pugixml.hpp>

#include "kalender/dav_xml.hpp"
#include "kalender/ical_lesen.hpp"
#include "kalender/objekt_zonen.hpp"
#include "kalender/serie.hpp"
#include "util/utf8.hpp"

namespace kv::kalender {

namespace {

using namespace std::chrono;

constexpr std::size_t BESCHREIBUNG_MAX = 2000;

// The early return for blank text matters: substr at npos would throw. " /c/1.ics " gives a = 1
// and b = 8, so eight characters remain.
std::string getrimmt(std::string_view s) {
  const auto a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string_view::npos) return {};
  const auto b = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(a, b - a + 1));
}

std::string antwortwort(std::string_view partstat) {
  if (partstat == "ACCEPTED") return "angenommen";
  if (partstat == "DECLINED") return "abgelehnt";
  if (partstat == "TENTATIVE") return "vorlaeufig";
  return "offen";
}

// Overlap with the half-open window: an event ending exactly at von or starting exactly at bis is
// out. Text order equals time order because zeit_text pads its fields.
bool im_fenster(const Termin& t, const TerminKontext& k) {
  return t.start < zeit_text(k.bis) && t.ende > zeit_text(k.von);
}

}  // namespace

std::optional<std::vector<CaldavEintrag>> caldav_eintraege_lesen(std::string_view xml) {
  std::vector<CaldavEintrag> out;
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata)) return std::nullopt;
  std::vector<pugi::xml_node> antworten;
  // Elements are matched by local name, so the server's choice of namespace prefix does not
  // matter.
  for (auto n : doc.select_nodes("//*"))
    if (dav_lokaler_name(n.node()) == "response") antworten.push_back(n.node());
  for (const auto& r : antworten) {
    auto href_el = dav_erstes(r, "href");
    auto href = href_el ? dav_text(href_el) : std::nullopt;
    if (!href) continue;
    auto daten_el = dav_erstes(r, "calendar-data");
    auto daten = daten_el ? dav_text(daten_el) : std::nullopt;
    if (!daten || daten->find("BEGIN:VEVENT") == std::string::npos) continue;
    CaldavEintrag e{getrimmt(*href), std::move(*daten), std::nullopt};
    if (auto etag_el = dav_erstes(r, "getetag"))
      if (auto t = dav_text(etag_el); t && !getrimmt(*t).empty()) e.etag = getrimmt(*t);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<Termin> caldav_termine_lesen(const TerminKontext& k, const CaldavEintrag& eintrag) {
  const IcalObjekt objekt = ical_objekt_lesen(eintrag.daten);
  // The address matches below are exact and only this side is lower-cased here, so they need the
  // object's addresses in lower case already.
  const std::string eigene = utf8::klein(k.adresse);
  ObjektZonen zonen(objekt.zeitzonen, k.lokal);  // each zone of the object built once
  auto lokal = [&](const IcalZeit& z) { return zonen.lokal(z); };
  std::vector<Termin> out;
  for (const auto& it : objekt.termine) {
    if (!it.beginn) continue;
    const LokaleZeit start = lokal(*it.beginn);
    Termin t;
    t.start = zeit_text(start);
    LokaleZeit ende;
    if (it.ende)
      ende = lokal(*it.ende);
    else if (it.dauerMin)
      ende = start + minutes(*it.dauerMin);
    else
      ende = it.beginn->ganztag() ? start + days(1) : start + minutes(30);
    t.ende = zeit_text(ende);
    for (const auto& tn : it.teilnehmer)
      t.teilnehmer.push_back({tn.name, tn.adresse, antwortwort(tn.partstat), tn.rolle != "OPT-PARTICIPANT"});
    // The empty check keeps an account without an address from becoming organiser of an event that
    // names none.
    if (!it.organisator.empty() && it.organisator == eigene) {
      t.meinStatus = "organisator";
      t.istOrganisator = true;
    } else {
      t.meinStatus = "keiner";
      for (const auto& tn : t.teilnehmer)
        if (tn.adresse == eigene) {
          t.meinStatus = tn.status;
          break;
        }
    }
    if (it.istAusnahme) {
      // The override's own start goes into the id, not the time it replaces.
      t.id = eintrag.href + "#" + t.start;
      t.serie = Serie{eintrag.href, "instanz"};
    } else if (it.hatRegel) {
      t.id = eintrag.href;
      t.serie = Serie{eintrag.href, "master"};
    } else {
      t.id = eintrag.href;
    }
    t.kontoId = k.kontoId;
    t.kalenderId = k.kalenderId;
    t.titel = it.titel;
    t.ort = it.ort;
    t.beschreibung = std::string(utf8::kuerzen(it.beschreibung, BESCHREIBUNG_MAX));
    t.zeitzone = k.zeitzone;
    t.erinnerungMin = it.erinnerungMin;
    t.ganztaegig = it.beginn->ganztag();
    t.abgesagt = it.abgesagt;
    t.aenderung = it.geaendert;
    t.webLink = it.url;
    t.quelle = TerminQuelle::caldav;
    t.etag = eintrag.etag;

    if (!it.hatRegel || it.istAusnahme) {
      if (im_fenster(t, k)) out.push_back(std::move(t));
      continue;
    }
    // A master the server left unexpanded: its occurrences in the window
    // replace it; occurrences that an override in the object moved are left
    // to that override.
    const IcalZeit& b = *it.beginn;
    auto zeiten = serie_starts(it, b, zonen, k.lokal, k.bis);
    if (!zeiten) {
      out.push_back(std::move(t));  // a rule that does not read: the master as it is
      continue;
    }
    // Each start with its length: the event's, or a period's own.
    const auto dauer = ende - start;
    // Keyed by start, so a time given by both the rule and an extra date yields one occurrence;
    // insert_or_assign lets the extra date's length win.
    std::map<LokaleZeit, LokaleZeit::duration> starts;
    for (const auto& w : *zeiten) starts.emplace(w, dauer);
    for (const auto& r : it.rdaten) {
      const LokaleZeit s = lokal(r.beginn);
      starts.insert_or_assign(s, r.ende ? lokal(*r.ende) - s : r.dauerMin ? minutes(*r.dauerMin) : dauer);
    }
    // Exclusions come after the extra dates and so remove those too.
    for (const auto& x : it.exdaten) starts.erase(lokal(x));
    // If the 09:00 occurrence was moved to 11:00, 09:00 is erased here and the override adds 11:00
    // in its own pass; without this both would appear.
    for (const auto& anderes : objekt.termine)
      if (anderes.istAusnahme && anderes.uid == it.uid && anderes.rekurrenzId) starts.erase(lokal(*anderes.rekurrenzId));
    for (const auto& [s, laenge] : starts) {
      Termin vorkommen = t;
      vorkommen.start = zeit_text(s);
      // A period ending before it starts is given length zero instead of a negative one.
      vorkommen.ende = zeit_text(s + std::max(laenge, LokaleZeit::duration::zero()));
      vorkommen.id = eintrag.href + "#" + vorkommen.start;
      vorkommen.serie = Serie{eintrag.href, "instanz"};
      if (im_fenster(vorkommen, k)) out.push_back(std::move(vorkommen));
    }
  }
  return out;
}

}  // namespace kv::kalender
