#include "kalender/caldav.hpp"

#include <openssl/crypto.h>

#include <algorithm>

#include <pugixml.hpp>

#include "kalender/dav_xml.hpp"

#include "api/dienst_basis.hpp"
#include "basis/sprache.hpp"
#include "http/http.hpp"
#include "kalender/zustand.hpp"
#include "util/ascii.hpp"
#include "util/base64.hpp"
#include "util/leerraum.hpp"
#include "util/test_umgebung.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace kv::kalender {

namespace {

constexpr std::string_view ABGELEHNT_DE =
    "Kalender-Server lehnt die Anmeldung ab – stimmt das Mail-Passwort? GMX, WEB.DE und iCloud brauchen evtl. ein "
    "App-Passwort. Automatischer Abgleich pausiert, bis du „Neu laden“ drückst.";
constexpr std::string_view ABGELEHNT_EN =
    "Calendar server rejects the login – is the mail password correct? GMX, WEB.DE, iCloud may need app passwords. "
    "Automatic sync paused until you press “Reload”.";

struct Anbieter {
  std::string_view id;
  const char* umgebung;
  std::string_view basis;
};
constexpr Anbieter ANBIETER[] = {
    {"gmx", "KORVANE_CALDAV_GMX", "https://caldav.gmx.net"},
    {"webde", "KORVANE_CALDAV_WEBDE", "https://caldav.web.de"},
    {"icloud", "KORVANE_CALDAV_ICLOUD", "https://caldav.icloud.com"},
    {"posteo", "KORVANE_CALDAV_POSTEO", "https://posteo.de:8443"},
    {"mailboxorg", "KORVANE_CALDAV_MAILBOXORG", "https://dav.mailbox.org"},
};

bool methode_gueltig(std::string_view m) {
  if (m.empty()) return false;
  for (char c : m) {
    const bool token = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!token) return false;
  }
  return true;
}

std::string basic(const CaldavZugang& z) {
  std::string roh = z.benutzer + ":" + z.passwort;
  std::string out = "Basic " + base64::kodieren({reinterpret_cast<const std::uint8_t*>(roh.data()), roh.size()});
  OPENSSL_cleanse(roh.data(), roh.size());
  return out;
}

bool weiterleitung(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

ApiFehler zu_gross() { return ApiFehler::other("Kalender-Server: Antwort zu gross.", "Calendar server: response too large."); }

}  // namespace

CaldavZugang::~CaldavZugang() { OPENSSL_cleanse(passwort.data(), passwort.size()); }

std::string_view anmeldung_abgelehnt_text_de() { return ABGELEHNT_DE; }
std::string_view anmeldung_abgelehnt_text_en() { return ABGELEHNT_EN; }
ApiFehler anmeldung_abgelehnt_fehler() { return ApiFehler::other(ABGELEHNT_DE, ABGELEHNT_EN); }

bool kalender_anmeldung_abgelehnt(const ApiFehler& f) {
  const std::string text = api_fehler_text(f);
  return text.find(ABGELEHNT_DE) != std::string::npos || text.find(ABGELEHNT_EN) != std::string::npos;
}

std::optional<std::string> caldav_basis(std::string_view anbieterId) {
  for (const auto& a : ANBIETER) {
    if (a.id != anbieterId) continue;
    if (auto v = test_einstellung(a.umgebung)) {
      std::string s = *v;
      while (s.ends_with('/')) s.pop_back();
      if (ist_https_origin(s)) return s;
    }
    return std::string(a.basis);
  }
  return std::nullopt;
}

std::expected<CaldavZugang, ApiFehler> kalender_zugang_aus(const tresor::MailKonto& konto) {
  auto basis = caldav_basis(konto.anbieterId);
  if (!basis) return std::unexpected(ApiFehler::other("Kalender für diesen Anbieter folgt.", "Calendar for this provider is coming."));
  if (!konto.passwort || leerraum::unicode_trimmen(konto.passwort->str()).empty())
    return std::unexpected(ApiFehler::other("Für den Kalender braucht es das Mail-Passwort im Tresor.",
                                            "The calendar needs the mail password in the vault."));
  CaldavZugang z;
  z.basis = std::move(*basis);
  while (z.basis.ends_with('/')) z.basis.pop_back();
  z.benutzer = konto.adresse;
  z.passwort = konto.passwort->str();
  return z;
}

std::expected<CaldavZugang, ApiFehler> kalender_zugang(KalenderZustand& zustand, std::string_view kontoId) {
  auto konto = tresor::mail_konto_lesen(*zustand.tresor, kontoId);
  if (!konto) return std::unexpected(konto.error());
  auto z = kalender_zugang_aus(*konto);
  if (z) z->zeitlimit = zustand.caldav_zeitlimit;
  return z;
}

std::expected<void, ApiFehler> caldav_weiterleitung_pruefen(std::string_view basis, std::string_view url) {
  if (!url.starts_with("https://")) return std::unexpected(ApiFehler::other("CalDAV nur über HTTPS.", "CalDAV only over HTTPS."));
  auto b = url::parsen(basis);
  auto u = url::parsen(url);
  if (!b || !u || !b->speziell() || b->host.empty() || b->schema != u->schema || b->host != u->host || b->port != u->port)
    return std::unexpected(ApiFehler::other("CalDAV: Weiterleitung auf fremden Server abgelehnt.",
                                            "CalDAV: redirect to a foreign server rejected."));
  return {};
}

std::expected<std::string, ApiFehler> caldav_url_bilden(const CaldavZugang& zugang, std::string_view ziel) {
  std::string url;
  if (ziel.starts_with("https://") || ziel.starts_with("http://"))
    url = std::string(ziel);
  else if (ziel.starts_with('/'))
    url = zugang.basis + std::string(ziel);
  else
    url = zugang.basis + "/" + std::string(ziel);
  if (auto p = caldav_weiterleitung_pruefen(zugang.basis, url); !p) return std::unexpected(p.error());
  return url;
}

std::expected<CaldavAntwort, ApiFehler> caldav_http(const CaldavZugang& zugang, std::string_view methode,
                                                    std::string_view ziel, const CaldavKopf& kopf,
                                                    const std::optional<std::string>& koerper) {
  http::ClientKonfig konfig;
  konfig.max_weiterleitungen = 0;  // redirects are followed here, under our rules
  konfig.lesen = zugang.zeitlimit;
  konfig.ca_datei = test_einstellung("KORVANE_MAIL_CA");
  auto client = http::Client::bauen(konfig);
  if (!client) return std::unexpected(ApiFehler::other(client.error()));
  auto url = caldav_url_bilden(zugang, ziel);
  if (!url) return std::unexpected(url.error());
  if (!methode_gueltig(methode)) return std::unexpected(ApiFehler::other("invalid HTTP method"));

  for (int gesendet = 0;; ++gesendet) {
    if (gesendet == 6)
      return std::unexpected(ApiFehler::other("Zu viele Weiterleitungen beim Kalender-Server.",
                                              "Too many redirects from the calendar server."));
    if (auto p = caldav_weiterleitung_pruefen(zugang.basis, *url); !p) return std::unexpected(p.error());
    http::Anfrage a;
    a.methode = std::string(methode);
    a.url = *url;
    a.kopf.emplace_back("Authorization", basic(zugang));
    for (const auto& k : kopf) a.kopf.push_back(k);
    a.koerper = koerper;
    a.zeitlimit = zugang.gesamtlimit;

    std::optional<std::string> ziel_neu;
    bool zu_viel = false;
    CaldavAntwort antwort;
    std::string puffer;
    http::Strom strom;
    strom.kopf = [&](const http::Kopf& k) {
      antwort.status = static_cast<std::uint16_t>(k.status);
      if (weiterleitung(k.status))
        if (auto ort = k.wert("location"); ort && http::kopfwert_gueltig(*ort)) {
          ziel_neu = *ort;
          return false;
        }
      if (auto e = k.wert("etag")) antwort.etag = http::kopfwert_gueltig(*e) ? std::optional(*e) : std::nullopt;
      if (auto l = k.laenge(); l && *l > CALDAV_MAX_KOERPER) {
        zu_viel = true;
        return false;
      }
      return true;
    };
    strom.stueck = [&](std::span<const char> s) {
      if (puffer.size() + s.size() > CALDAV_MAX_KOERPER) {
        zu_viel = true;
        return false;
      }
      puffer.append(s.data(), s.size());
      return true;
    };
    auto r = client->streamen(a, strom);
    OPENSSL_cleanse(a.kopf.front().second.data(), a.kopf.front().second.size());
    if (zu_viel) return std::unexpected(zu_gross());
    if (!r && antwort.status == 0)
      return std::unexpected(ApiFehler::other("Kalender-Server nicht erreichbar: " + r.error(),
                                              "Calendar server unreachable: " + r.error()));
    // A reply broken off after its status line (silence, a dropped
    // connection) is no answer: read as complete it would empty a calendar
    // or have a save write a truncated object back.
    if (!r)
      return std::unexpected(ApiFehler::other("Kalender-Server: Antwort abgebrochen: " + r.error(),
                                              "Calendar server: answer broken off: " + r.error()));
    if (ziel_neu) {
      if (ziel_neu->starts_with("http")) {
        url = *ziel_neu;
      } else {
        url = caldav_url_bilden(zugang, *ziel_neu);
        if (!url) return std::unexpected(url.error());
      }
      continue;
    }
    antwort.text = utf8::ersetzen(puffer);
    return antwort;
  }
}

std::expected<std::string, ApiFehler> caldav_propfind(const CaldavZugang& zugang, std::string_view ziel,
                                                      std::string_view tiefe, std::string_view koerper) {
  auto r = caldav_http(zugang, "PROPFIND", ziel, {{"Depth", std::string(tiefe)}, {"Content-Type", std::string(XML_KOPF)}},
                       std::string(koerper));
  if (!r) return std::unexpected(r.error());
  if (r->status == 200 || r->status == 207) return std::move(r->text);
  if (r->status == 401 || r->status == 403) return std::unexpected(anmeldung_abgelehnt_fehler());
  return std::unexpected(ApiFehler::other("CalDAV " + std::to_string(r->status) + " (" +
                                          std::string(utf8::kuerzen(r->text, 120)) + ")"));
}

std::optional<std::string> caldav_href_lesen(std::string_view xml, std::string_view name) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata)) return std::nullopt;
  auto element = dav_erstes(doc, name);
  if (!element) return std::nullopt;
  auto href = dav_erstes(element, "href");
  if (!href) return std::nullopt;
  auto text = dav_text(href);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::vector<CaldavKalender> caldav_kalender_lesen(std::string_view xml) {
  std::vector<CaldavKalender> out;
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata)) return out;
  std::vector<pugi::xml_node> antworten;
  for (auto n : doc.select_nodes("//*"))
    if (dav_lokaler_name(n.node()) == "response") antworten.push_back(n.node());
  for (const auto& r : antworten) {
    pugi::xml_node href;
    for (auto k : r.children())
      if (k.type() == pugi::node_element && dav_lokaler_name(k) == "href") {
        href = k;
        break;
      }
    if (!href) continue;
    auto href_text = dav_text(href);
    if (!href_text) continue;
    bool kalender = false;
    std::vector<std::string> komponenten;
    pugi::xml_node name_el, farbe_el, rechte_el;
    for (auto n : r.select_nodes(".//*")) {
      const auto node = n.node();
      const auto ln = dav_lokaler_name(node);
      if (ln == "resourcetype" && !kalender)
        for (auto k : node.children())
          if (k.type() == pugi::node_element && dav_lokaler_name(k) == "calendar") kalender = true;
      if (ln == "comp")
        for (auto attr : node.attributes())
          if (std::string_view(attr.name()) == "name") komponenten.push_back(ascii::gross(attr.value()));
      if (ln == "displayname" && !name_el) name_el = node;
      if (ln == "calendar-color" && !farbe_el) farbe_el = node;
      if (ln == "current-user-privilege-set" && !rechte_el) rechte_el = node;
    }
    if (!kalender) continue;
    if (!komponenten.empty() && std::find(komponenten.begin(), komponenten.end(), "VEVENT") == komponenten.end()) continue;
    CaldavKalender k;
    k.href = *href_text;
    auto name = name_el ? dav_text(name_el) : std::nullopt;
    k.name = name && !name->empty() ? *name : std::string(tr("Kalender", "Calendar"));
    if (farbe_el)
      if (auto f = dav_text(farbe_el)) {
        std::string kurz(utf8::kuerzen(*f, 7));
        if (!kurz.empty() && kurz[0] == '#') k.farbe = kurz;
      }
    if (rechte_el) {
      k.schreibbar = false;
      for (auto n : rechte_el.select_nodes(".//*")) {
        const auto ln = dav_lokaler_name(n.node());
        if (ln == "write" || ln == "write-content" || ln == "all") k.schreibbar = true;
      }
    }
    out.push_back(std::move(k));
  }
  return out;
}

std::string termin_abfrage(std::string_view von, std::string_view bis, bool erweitern) {
  std::string s =
      R"(<?xml version="1.0" encoding="utf-8"?><c:calendar-query xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop><d:getetag/><c:calendar-data>)";
  if (erweitern) s += std::string(R"(<c:expand start=")") + std::string(von) + R"(" end=")" + std::string(bis) + R"("/>)";
  s += R"(</c:calendar-data></d:prop><c:filter><c:comp-filter name="VCALENDAR"><c:comp-filter name="VEVENT"><c:time-range start=")";
  s += std::string(von) + R"(" end=")" + std::string(bis);
  s += R"("/></c:comp-filter></c:comp-filter></c:filter></c:calendar-query>)";
  return s;
}

}  // namespace kv::kalender
