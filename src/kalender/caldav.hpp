#pragma once
// CalDAV below the level of calendars and events: the login of a mail
// account, the fixed server of each supported provider, one HTTP exchange
// with its own redirect rules (same origin, https only, at most six sends),
// silence and total time limits and size cap (a reply broken off after its
// status line fails the request), PROPFIND with its status rules, the two
// multistatus readers and the request bodies.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/fehler.hpp"
#include "tresor/dienste_mail.hpp"

namespace kv::kalender {

struct KalenderZustand;

struct CaldavZugang {
  std::string basis;  // https origin without a trailing slash
  std::string benutzer;
  std::string passwort;
  // The longest silence of the server within one request, and the limit of
  // the whole exchange (a large calendar may take its time, a stalled one not).
  std::chrono::milliseconds zeitlimit{std::chrono::seconds(30)};
  std::chrono::milliseconds gesamtlimit{std::chrono::minutes(10)};
  ~CaldavZugang();
};

struct CaldavAntwort {
  std::string text;
  std::optional<std::string> etag;
  std::uint16_t status = 0;
};

struct CaldavKalender {
  std::string href;
  std::string name;
  std::optional<std::string> farbe;
  bool schreibbar = true;
};

inline constexpr std::size_t CALDAV_MAX_KOERPER = 52'428'800;

// The provider's CalDAV origin ("gmx", "webde", "icloud", "posteo",
// "mailboxorg"); KORVANE_CALDAV_<ID> (an https origin) replaces it.
std::optional<std::string> caldav_basis(std::string_view anbieterId);

// The login of a mail account from the vault.
std::expected<CaldavZugang, ApiFehler> kalender_zugang(KalenderZustand& z, std::string_view kontoId);
std::expected<CaldavZugang, ApiFehler> kalender_zugang_aus(const tresor::MailKonto& konto);

std::expected<std::string, ApiFehler> caldav_url_bilden(const CaldavZugang& zugang, std::string_view ziel);
std::expected<void, ApiFehler> caldav_weiterleitung_pruefen(std::string_view basis, std::string_view url);

using CaldavKopf = std::vector<std::pair<std::string, std::string>>;
std::expected<CaldavAntwort, ApiFehler> caldav_http(const CaldavZugang& zugang, std::string_view methode,
                                                    std::string_view ziel, const CaldavKopf& kopf,
                                                    const std::optional<std::string>& koerper);
std::expected<std::string, ApiFehler> caldav_propfind(const CaldavZugang& zugang, std::string_view ziel,
                                                      std::string_view tiefe, std::string_view koerper);

// The refused-login error (one fixed pair of texts) and its test by substring, in either language.
ApiFehler anmeldung_abgelehnt_fehler();
bool kalender_anmeldung_abgelehnt(const ApiFehler& f);
std::string_view anmeldung_abgelehnt_text_de();
std::string_view anmeldung_abgelehnt_text_en();

std::optional<std::string> caldav_href_lesen(std::string_view xml, std::string_view name);
std::vector<CaldavKalender> caldav_kalender_lesen(std::string_view xml);

inline constexpr std::string_view XML_KOPF = "application/xml; charset=utf-8";
inline constexpr std::string_view PRINCIPAL_ABFRAGE =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:current-user-principal/></d:prop></d:propfind>)";
inline constexpr std::string_view HOMESET_ABFRAGE =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop><c:calendar-home-set/></d:prop></d:propfind>)";
inline constexpr std::string_view KALENDERLISTE_ABFRAGE =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav" xmlns:a="http://apple.com/ns/ical/"><d:prop><d:displayname/><d:resourcetype/><c:supported-calendar-component-set/><a:calendar-color/><d:current-user-privilege-set/></d:prop></d:propfind>)";
// The event query of the window [von, bis) in UTC texts, with or without server expansion.
std::string termin_abfrage(std::string_view von, std::string_view bis, bool erweitern);

}  // namespace kv::kalender
