#pragma once
// The calendar's records: accounts with their calendars, the events of the
// cached window and the keys of reminders already shown. Their JSON form is
// both the cache file and the event lists the page receives: compact, keys in
// a fixed order, absent optional values as null. Reading is strict (the whole
// text must be one such object; duplicate keys, wrong types, negative or too
// large numbers and unknown source words refuse it) but skips unknown keys.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv::kalender {

using Json = nlohmann::ordered_json;

enum class TerminQuelle : std::uint8_t { graph = 0, caldav = 1, google = 2 };

struct Teilnehmer {
  std::string name;
  std::string adresse;
  std::string status;  // "angenommen", "abgelehnt", "vorlaeufig" or "offen"
  bool pflicht = true;
  bool operator==(const Teilnehmer&) const = default;
};

struct Serie {
  std::string masterId;
  std::string art;  // "master", "instanz" or "ausnahme"
  bool operator==(const Serie&) const = default;
};

struct Termin {
  std::string id;
  std::string kontoId;
  std::string kalenderId;
  std::string titel;
  std::string start;  // local wall-clock time "%Y-%m-%dT%H:%M:%S"
  std::string ende;
  bool ganztaegig = false;
  std::string zeitzone;
  std::string ort;
  std::string beschreibung;
  std::vector<Teilnehmer> teilnehmer;
  std::optional<std::uint32_t> erinnerungMin;
  std::optional<Serie> serie;
  std::string meinStatus = "keiner";
  bool istOrganisator = false;
  bool abgesagt = false;
  std::string aenderung;
  std::string webLink;
  TerminQuelle quelle = TerminQuelle::caldav;
  std::optional<std::string> etag;
  bool operator==(const Termin&) const = default;
};

struct Kalender {
  std::string id;
  std::string kontoId;
  std::string name;
  std::optional<std::string> farbeAnbieter;
  bool schreibbar = true;
  bool standard = false;
  bool operator==(const Kalender&) const = default;
};

struct KalenderKonto {
  std::string kontoId;
  std::string anzeigename;
  std::string adresse;
  std::string anbieterId;
  std::string farbe;
  bool unterstuetzt = false;
  std::vector<Kalender> kalender;
  std::optional<std::string> fehler;
  bool operator==(const KalenderKonto&) const = default;
};

struct Cache {
  std::uint32_t version = 0;
  std::optional<std::string> stand;  // UTC "%Y-%m-%dT%H:%M:%SZ"
  std::string zeitzone;
  std::string fensterVon;
  std::string fensterBis;
  std::vector<KalenderKonto> konten;
  std::vector<Termin> termine;
  std::vector<std::string> gemeldet;
  bool operator==(const Cache&) const = default;
};

// JSON writers (keys in the order above).
Json termin_json(const Termin& t);
Json termine_json(const std::vector<Termin>& termine);
Json konten_json(const std::vector<KalenderKonto>& konten);
Json cache_json(const Cache& c);
// The cache as the file holds it: compact, no final line break.
std::string cache_text(const Cache& c);

// The strict reader of a whole cache text; the error names what broke.
std::expected<Cache, std::string> cache_lesen(std::string_view text);

// Deep copies (the records own everything, so these are plain copies).
std::vector<Kalender> kalender_liste_kopieren(const std::vector<Kalender>& liste);
Termin termin_kopieren(const Termin& t);

// A local date-time to the second, without zone.
using LokaleZeit = std::chrono::local_time<std::chrono::seconds>;

// Reads "%Y-%m-%dT%H:%M:%S", else "%Y-%m-%dT%H:%M", else "%Y-%m-%d" from the
// front of the trimmed text; characters after the taken prefix are ignored.
std::optional<LokaleZeit> termin_zeit_lesen(std::string_view text);
// "%Y-%m-%dT%H:%M:%S".
std::string zeit_text(LokaleZeit t);

// The key of a reminder: id "@" start.
std::string erinnerung_schluessel(const Termin& t);

}  // namespace kv::kalender
