/*
 * Turns the calendar cache into JSON text and back, and converts local times to and from their
 * text form. Writing builds nested objects from small per-record functions. Reading mirrors them:
 * strict parsing first, then one reader per record on top of CacheFeld, nimm and liste. The first
 * field that does not read ends the whole read with an error text, so a caller gets a complete
 * cache or none. The key names are repeated in writer and reader and must change together.
 */
#include "kalender/datensaetze.hpp"

#include <cstdio>

#include "util/json_strikt.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::kalender {

namespace {

// The position is the enum value: termin_json indexes this table with the source and quelle_lesen
// casts the index back. A new or reordered TerminQuelle needs the same change here.
constexpr std::string_view QUELLEN[] = {"graph", "caldav", "google"};

// An absent value is written as null, so the key itself is present in the output.
Json optional_text(const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); }

// teilnehmer_lesen requires these four keys; leaving one out here would make the written cache
// unreadable.
Json teilnehmer_json(const Teilnehmer& t) {
  Json j = Json::object();
  j["name"] = t.name;
  j["adresse"] = t.adresse;
  j["status"] = t.status;
  j["pflicht"] = t.pflicht;
  return j;
}

Json kalender_json(const Kalender& k) {
  Json j = Json::object();
  j["id"] = k.id;
  j["kontoId"] = k.kontoId;
  j["name"] = k.name;
  j["farbeAnbieter"] = optional_text(k.farbeAnbieter);
  j["schreibbar"] = k.schreibbar;
  j["standard"] = k.standard;
  return j;
}

// The calendars are nested inside their account, although each also carries its kontoId.
Json konto_json(const KalenderKonto& k) {
  Json j = Json::object();
  j["kontoId"] = k.kontoId;
  j["anzeigename"] = k.anzeigename;
  j["adresse"] = k.adresse;
  j["anbieterId"] = k.anbieterId;
  j["farbe"] = k.farbe;
  j["unterstuetzt"] = k.unterstuetzt;
  Json liste = Json::array();
  for (const auto& c : k.kalender) liste.push_back(kalender_json(c));
  j["kalender"] = std::move(liste);
  j["fehler"] = optional_text(k.fehler);
  return j;
}

// Reading: one object's fields, each required unless said otherwise. The
// strict parser has refused duplicate keys already; unknown keys are skipped.
class CacheFeld {
 public:
  // Keeps a reference and a view, not copies: the JSON value and the record name must outlive this
  // object. The readers here pass string literals as names and use the object only while their
  // argument lives.
  CacheFeld(const json::Json& objekt, std::string_view wo) : o_(objekt), wo_(wo) {}
  // The way in for values of unknown type. It checks for an object first, since the lookups below
  // assume one.
  static std::expected<CacheFeld, std::string> oeffnen(const json::Json& v, std::string_view wo) {
    if (!v.is_object()) return std::unexpected(std::string(wo) + ": " + json::falscher_typ(v, "a map"));
    return CacheFeld(v, wo);
  }
  // A missing key and a wrong type are told apart in the error: a Termin without a title gives
  // "Termin: missing field `titel`", while an unreadable one gives "Termin.titel: " followed by
  // the reason.
  template <class T>
  std::expected<T, std::string> pflicht(std::string_view key) const {
    auto it = o_.find(std::string(key));
    if (it == o_.end()) return std::unexpected(std::string(wo_) + ": missing field `" + std::string(key) + "`");
    auto r = json::lesen<T>(*it);
    if (!r) return std::unexpected(std::string(wo_) + "." + std::string(key) + ": " + r.error());
    return std::move(*r);
  }
  // Only a missing key is quietly taken as none. A present value that does not read is still an
  // error, so damage is not mistaken for absence.
  template <class T>
  std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
    auto it = o_.find(std::string(key));
    if (it == o_.end()) return std::optional<T>{};
    auto r = json::optional_lesen<T>(*it);
    if (!r) return std::unexpected(std::string(wo_) + "." + std::string(key) + ": " + r.error());
    return std::move(*r);
  }
  // Null stands for a missing key, not for a JSON null, which comes back as a valid pointer. The
  // pointer leads into the parsed document and must not outlive it.
  const json::Json* roh(std::string_view key) const {
    auto it = o_.find(std::string(key));
    return it == o_.end() ? nullptr : &*it;
  }
  std::string_view wo() const { return wo_; }

 private:
  const json::Json& o_;
  std::string_view wo_;
};

// Moves a read value into its field; the error when it did not read.
template <class T, class R>
std::optional<std::string> nimm(T& ziel, R&& r) {
  // The sense is reversed compared with the readers: a returned value means failure. This is what
  // lets the callers write "if (auto e = nimm(...))" and leave at once. The target keeps its old
  // value on failure.
  if (!r) return std::move(r).error();
  ziel = std::move(*r);
  return std::nullopt;
}

// Reads a required array with the given element reader and keeps its order. An empty array is
// fine, a missing key is not. One bad element refuses the whole list, and its error is passed on
// without the position in the list.
template <class T, class F>
std::expected<std::vector<T>, std::string> liste(const CacheFeld& f, std::string_view key, F element) {
  const json::Json* v = f.roh(key);
  if (!v) return std::unexpected(std::string(f.wo()) + ": missing field `" + std::string(key) + "`");
  if (!v->is_array()) return std::unexpected(std::string(f.wo()) + "." + std::string(key) + ": " + json::falscher_typ(*v, "a sequence"));
  std::vector<T> out;
  out.reserve(v->size());
  for (const auto& e : *v) {
    auto r = element(e);
    if (!r) return std::unexpected(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

std::expected<Teilnehmer, std::string> teilnehmer_lesen(const json::Json& v) {
  auto f = CacheFeld::oeffnen(v, "Teilnehmer");
  if (!f) return std::unexpected(f.error());
  Teilnehmer t;
  if (auto e = nimm(t.name, f->pflicht<std::string>("name"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.adresse, f->pflicht<std::string>("adresse"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.status, f->pflicht<std::string>("status"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.pflicht, f->pflicht<bool>("pflicht"))) return std::unexpected(std::move(*e));
  return t;
}

// Missing and null both mean that the event belongs to no series. An object that is there must be
// complete: a masterId without art is an error, not half a series.
std::expected<std::optional<Serie>, std::string> serie_lesen(const CacheFeld& f) {
  const json::Json* v = f.roh("serie");
  if (!v || v->is_null()) return std::optional<Serie>{};
  auto s = CacheFeld::oeffnen(*v, "Serie");
  if (!s) return std::unexpected(s.error());
  Serie out;
  if (auto e = nimm(out.masterId, s->pflicht<std::string>("masterId"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(out.art, s->pflicht<std::string>("art"))) return std::unexpected(std::move(*e));
  return std::optional<Serie>(std::move(out));
}

// Maps the word back to its position in QUELLEN, so "caldav" at index 1 becomes the enum value 1.
// An unknown word is an error, as there is no neutral source to fall back to.
std::expected<TerminQuelle, std::string> quelle_lesen(const CacheFeld& f) {
  auto wort = f.pflicht<std::string>("quelle");
  if (!wort) return std::unexpected(wort.error());
  for (std::size_t i = 0; i < std::size(QUELLEN); ++i)
    if (*wort == QUELLEN[i]) return static_cast<TerminQuelle>(i);
  return std::unexpected("Termin.quelle: unknown variant `" + *wort + "`");
}

// Fields are read one after another and the first failure leaves the function, so a half-filled
// event is never returned. start and ende are taken as plain texts here; whether they form a time
// shows only when termin_zeit_lesen is applied to them.
std::expected<Termin, std::string> termin_lesen(const json::Json& v) {
  auto f = CacheFeld::oeffnen(v, "Termin");
  if (!f) return std::unexpected(f.error());
  Termin t;
  if (auto e = nimm(t.id, f->pflicht<std::string>("id"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.kontoId, f->pflicht<std::string>("kontoId"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.kalenderId, f->pflicht<std::string>("kalenderId"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.titel, f->pflicht<std::string>("titel"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.start, f->pflicht<std::string>("start"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.ende, f->pflicht<std::string>("ende"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.ganztaegig, f->pflicht<bool>("ganztaegig"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.zeitzone, f->pflicht<std::string>("zeitzone"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.ort, f->pflicht<std::string>("ort"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.beschreibung, f->pflicht<std::string>("beschreibung"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.teilnehmer, liste<Teilnehmer>(*f, "teilnehmer", teilnehmer_lesen))) return std::unexpected(std::move(*e));
  // erinnerungMin, serie and etag are the three fields that may be missing; the rest must be
  // present, even when empty. A new field read with pflicht would make older cache texts
  // unreadable.
  if (auto e = nimm(t.erinnerungMin, f->optional<std::uint32_t>("erinnerungMin"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.serie, serie_lesen(*f))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.meinStatus, f->pflicht<std::string>("meinStatus"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.istOrganisator, f->pflicht<bool>("istOrganisator"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.abgesagt, f->pflicht<bool>("abgesagt"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.aenderung, f->pflicht<std::string>("aenderung"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.webLink, f->pflicht<std::string>("webLink"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.quelle, quelle_lesen(*f))) return std::unexpected(std::move(*e));
  if (auto e = nimm(t.etag, f->optional<std::string>("etag"))) return std::unexpected(std::move(*e));
  return t;
}

std::expected<Kalender, std::string> kalender_lesen(const json::Json& v) {
  auto f = CacheFeld::oeffnen(v, "Kalender");
  if (!f) return std::unexpected(f.error());
  Kalender k;
  if (auto e = nimm(k.id, f->pflicht<std::string>("id"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(k.kontoId, f->pflicht<std::string>("kontoId"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(k.name, f->pflicht<std::string>("name"))) return std::unexpected(std::move(*e));
  // The one field of a calendar that may be missing.
  if (auto e = nimm(k.farbeAnbieter, f->optional<std::string>("farbeAnbieter"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(k.schreibbar, f->pflicht<bool>("schreibbar"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(k.standard, f->pflicht<bool>("standard"))) return std::unexpected(std::move(*e));
  return k;
}

std::expected<KalenderKonto, std::string> konto_lesen(const json::Json& v) {
  auto f = CacheFeld::oeffnen(v, "KalenderKonto");
  if (!f) return std::unexpected(f.error());
  KalenderKonto k;
  if (auto e = nimm(k.kontoId, f->pflicht<std::string>("kontoId"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(k.anzeigename, f->pflicht<std::string>("anzeigename"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(k.adresse, f->pflicht<std::string>("adresse"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(k.anbieterId, f->pflicht<std::string>("anbieterId"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(k.farbe, f->pflicht<std::string>("farbe"))) return std::unexpected(std::move(*e));
  if (auto e = nimm(k.unterstuetzt, f->pflicht<bool>("unterstuetzt"))) return std::unexpected(std::move(*e));
  // An account without calendars needs an empty array here, not a missing key.
  if (auto e = nimm(k.kalender, liste<Kalender>(*f, "kalender", kalender_lesen))) return std::unexpected(std::move(*e));
  if (auto e = nimm(k.fehler, f->optional<std::string>("fehler"))) return std::unexpected(std::move(*e));
  return k;
}

// Gives the strict string reader the shape liste expects of an element reader.
std::expected<std::string, std::string> text_lesen(const json::Json& v) { return json::lesen<std::string>(v); }

// Exactly n decimal digits at text[pos..].
std::optional<int> cache_ziffern(std::string_view text, std::size_t pos, std::size_t n) {
  // Checked before the loop so that no index passes the end of the text.
  if (pos + n > text.size()) return std::nullopt;
  int wert = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    // Signs and blanks are refused too, so "+5" is not a two-digit number. The callers ask for at
    // most four digits, which cannot overflow an int.
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    wert = wert * 10 + (text[i] - '0');
  }
  return wert;
}

// Accepts exactly YYYY-MM-DD. The length is tested first, which keeps the fixed positions 4 and 7
// in range.
std::optional<std::chrono::local_days> cache_datum_lesen(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  auto j = cache_ziffern(t, 0, 4), m = cache_ziffern(t, 5, 2), d = cache_ziffern(t, 8, 2);
  if (!j || !m || !d) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(*j), std::chrono::month(static_cast<unsigned>(*m)),
                                  std::chrono::day(static_cast<unsigned>(*d))};
  // Digits alone do not make a date: 2026-02-30 passes the steps above and is refused here.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::local_days(ymd);
}

// "T%H:%M" with optional ":%S" (mit_sekunden) after a date of ten characters.
std::optional<LokaleZeit> cache_zeit_lesen(std::string_view t, bool mit_sekunden) {
  // Ten characters of date, the T, then eight for HH:MM:SS or five for HH:MM: 19 or 16.
  const std::size_t laenge = mit_sekunden ? 19 : 16;
  // The length test must come first, as the other tests read fixed positions.
  if (t.size() != laenge || t[10] != 'T' || t[13] != ':' || (mit_sekunden && t[16] != ':')) return std::nullopt;
  auto tag = cache_datum_lesen(t.substr(0, 10));
  auto h = cache_ziffern(t, 11, 2), m = cache_ziffern(t, 14, 2);
  auto s = mit_sekunden ? cache_ziffern(t, 17, 2) : std::optional<int>(0);
  // Neither 24:00 nor a leap second of 60 is accepted.
  if (!tag || !h || !m || !s || *h > 23 || *m > 59 || *s > 59) return std::nullopt;
  return LokaleZeit(*tag) + std::chrono::hours(*h) + std::chrono::minutes(*m) + std::chrono::seconds(*s);
}

}  // namespace

// Writes the keys termin_lesen reads. Optional values appear as null, and the source as its word
// from QUELLEN rather than as a number.
Json termin_json(const Termin& t) {
  Json j = Json::object();
  j["id"] = t.id;
  j["kontoId"] = t.kontoId;
  j["kalenderId"] = t.kalenderId;
  j["titel"] = t.titel;
  j["start"] = t.start;
  j["ende"] = t.ende;
  j["ganztaegig"] = t.ganztaegig;
  j["zeitzone"] = t.zeitzone;
  j["ort"] = t.ort;
  j["beschreibung"] = t.beschreibung;
  Json tn = Json::array();
  for (const auto& x : t.teilnehmer) tn.push_back(teilnehmer_json(x));
  j["teilnehmer"] = std::move(tn);
  j["erinnerungMin"] = t.erinnerungMin ? Json(*t.erinnerungMin) : Json(nullptr);
  if (t.serie) {
    Json s = Json::object();
    s["masterId"] = t.serie->masterId;
    s["art"] = t.serie->art;
    j["serie"] = std::move(s);
  } else {
    j["serie"] = nullptr;
  }
  j["meinStatus"] = t.meinStatus;
  j["istOrganisator"] = t.istOrganisator;
  j["abgesagt"] = t.abgesagt;
  j["aenderung"] = t.aenderung;
  j["webLink"] = t.webLink;
  j["quelle"] = QUELLEN[static_cast<std::size_t>(t.quelle)];
  j["etag"] = optional_text(t.etag);
  return j;
}

Json termine_json(const std::vector<Termin>& termine) {
  Json j = Json::array();
  for (const auto& t : termine) j.push_back(termin_json(t));
  return j;
}

Json konten_json(const std::vector<KalenderKonto>& konten) {
  Json j = Json::array();
  for (const auto& k : konten) j.push_back(konto_json(k));
  return j;
}

// Accounts and events sit side by side in the cache; an event refers to its account and calendar
// by kontoId and kalenderId.
Json cache_json(const Cache& c) {
  Json j = Json::object();
  j["version"] = c.version;
  j["stand"] = optional_text(c.stand);
  j["zeitzone"] = c.zeitzone;
  j["fensterVon"] = c.fensterVon;
  j["fensterBis"] = c.fensterBis;
  j["konten"] = konten_json(c.konten);
  j["termine"] = termine_json(c.termine);
  j["gemeldet"] = c.gemeldet;
  return j;
}

// Compact output without line breaks. The replace handler matters: by default nlohmann::json
// throws on invalid UTF-8 in a string, and event texts come from outside. Here such bytes become
// the replacement character, so the text stays valid for the UTF-8 check in cache_lesen.
std::string cache_text(const Cache& c) {
  return cache_json(c).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Refuses unsuitable text before parsing, then reads the fields in a fixed order. The version is
// handed back as read and not compared with anything, so judging it is up to the caller.
std::expected<Cache, std::string> cache_lesen(std::string_view text) {
  // The mark is itself valid UTF-8 and would pass the next check, so it needs its own.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("byte-order mark");
  if (!utf8::gueltig(text)) return std::unexpected("not UTF-8");
  auto wurzel = json::parsen_strikt(text);
  if (!wurzel) return std::unexpected(wurzel.error());
  auto f = CacheFeld::oeffnen(*wurzel, "Cache");
  if (!f) return std::unexpected(f.error());
  Cache c;
  std::optional<std::string> fehler;
  // From here on the first error sticks: once fehler is set, the remaining reads are skipped and
  // that message is the one returned.
  if (!fehler) fehler = nimm(c.version, f->pflicht<std::uint32_t>("version"));
  if (!fehler) fehler = nimm(c.stand, f->optional<std::string>("stand"));
  if (!fehler) fehler = nimm(c.zeitzone, f->pflicht<std::string>("zeitzone"));
  if (!fehler) fehler = nimm(c.fensterVon, f->pflicht<std::string>("fensterVon"));
  if (!fehler) fehler = nimm(c.fensterBis, f->pflicht<std::string>("fensterBis"));
  if (!fehler) fehler = nimm(c.konten, liste<KalenderKonto>(*f, "konten", konto_lesen));
  if (!fehler) fehler = nimm(c.termine, liste<Termin>(*f, "termine", termin_lesen));
  if (!fehler) fehler = nimm(c.gemeldet, liste<std::string>(*f, "gemeldet", text_lesen));
  if (fehler) return std::unexpected(*fehler);
  return c;
}

// Returns an independent copy, so changes to the result do not reach the source list.
std::vector<Kalender> kalender_liste_kopieren(const std::vector<Kalender>& liste) { return liste; }
Termin termin_kopieren(const Termin& t) { return t; }

// Tries the longest form first, and each try sees only the leading characters.
// "2026-03-02T09:30:15.123Z" therefore reads as 09:30:15: fraction and zone mark are ignored and
// nothing is converted. "2026-03-02T09:30" fails the first try by its length and matches the
// second. If only the date part reads, the result is midnight of that day.
std::optional<LokaleZeit> termin_zeit_lesen(std::string_view text) {
  text = leerraum::ascii_trimmen(text);
  if (auto t = cache_zeit_lesen(text.substr(0, 19), true)) return t;
  if (auto t = cache_zeit_lesen(text.substr(0, 16), false)) return t;
  if (auto d = cache_datum_lesen(text.substr(0, 10))) return LokaleZeit(*d);
  return std::nullopt;
}

// Gives texts such as "2026-03-02T09:05:00". For years of four digits the padding makes text order
// equal time order, which comparisons of start and end rely on.
std::string zeit_text(LokaleZeit t) {
  // floor, not a truncating cast: for times before 1970 a cast would round towards the later day
  // and leave a negative time of day.
  const auto tag = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day ymd{tag};
  const std::chrono::hh_mm_ss hms{t - tag};
  char b[40];
  std::snprintf(b, sizeof b, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return b;
}

// The start is part of the key, so an event moved to another time gets a new key even if its id
// stays the same.
std::string erinnerung_schluessel(const Termin& t) { return t.id + "@" + t.start; }

}  // namespace kv::kalender
