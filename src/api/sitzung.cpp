/*
 * Fetches a bearer token with name and password, keeps it in the session and sends requests with
 * it, plain or streamed. dienst_senden and api_get_pfad both begin with token_gueltig, which hands
 * out the stored token or has token_holen fetch one, then build address and headers with the same
 * helpers and repeat the request once after a 401. The sign-in state is shared between threads
 * under daten_sperre. Replies to dienst_senden can also feed the process-wide clock offset,
 * through serverzeit_merken and rfc2822_lesen.
 */
#include "api/sitzung.hpp"

#include <array>
#include <ctime>
#include <thread>

#include <openssl/evp.h>

#include "api/dienst_basis.hpp"
#include "api/geraet.hpp"
#include "basis/sprache.hpp"
#include "util/json_strikt.hpp"
#include "util/leerraum.hpp"

namespace kv::api {

UhrAbweichung uhr_abweichung;

namespace {

std::string base64(std::string_view daten) {
  // Every started group of 3 bytes becomes 4 characters, and EVP_EncodeBlock adds a terminating
  // NUL. For 5 bytes that is 4 * (7 / 3) + 1 = 9; the returned length 8 then cuts the NUL off.
  std::string out(4 * ((daten.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(daten.data()), static_cast<int>(daten.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<Geheim> token_dekodieren(const std::string& koerper) {
  auto j = json::parsen_strikt(koerper);
  if (!j || !j->is_object()) return std::nullopt;
  auto it = j->find("access_token");
  if (it == j->end() || !it->is_string()) return std::nullopt;
  Geheim g(it->get_ref<const std::string&>());
  // The parsed copy is overwritten once g holds the token; token_holen does the same to the raw
  // body. A plain memset just before destruction could be optimised away.
  OPENSSL_cleanse(it->get_ref<std::string&>().data(), it->get_ref<std::string&>().size());
  return g;
}

std::string adresse_mit_query(const DienstAnfrage& a) {
  std::string url = endpunkt_adresse(a.endpunkt);
  // Changes to & after the first pair: a=1 and b=2 give ?a=1&b=2, while an empty query adds
  // nothing.
  char trenner = '?';
  for (const auto& [k, v] : a.query) {
    url += trenner;
    url += http::url_kodieren(k) + "=" + http::url_kodieren(v);
    trenner = '&';
  }
  return url;
}

// The recipe's headers: bearer token, language, device header.
http::Kopfzeilen recipe_kopf(const ApiSitzung& s, const Geheim& token) {
  http::Kopfzeilen kopf;
  kopf.emplace_back("Authorization", "Bearer " + token.text());
  kopf.emplace_back("Accept-Language", sprach_kopf());
  if (auto g = geraete_kopf_wert(s)) kopf.emplace_back("x-kv-geraet", std::move(*g));
  return kopf;
}

void kopf_wischen(http::Kopfzeilen& kopf) {
  // Overwrites every value in place and keeps its length, so the list must be rebuilt before
  // another request can use it.
  for (auto& [n, w] : kopf) OPENSSL_cleanse(w.data(), w.size());
}

}  // namespace

std::expected<std::shared_ptr<ApiSitzung>, std::string> sitzung_bauen() {
  http::ClientKonfig erst;
  erst.user_agent = DIENST_USER_AGENT;
  erst.verbindung = std::chrono::seconds(15);
  erst.lesen = std::chrono::seconds(60);
  erst.ca_datei = dienst_ca();
  // Copied after the common settings are in place; a setting meant for both clients belongs above
  // this line.
  http::ClientKonfig zweit = erst;
  zweit.lesen = std::nullopt;
  zweit.keepalive_leerlauf = std::chrono::seconds(30);
  auto c1 = http::Client::bauen(erst);
  if (!c1) return std::unexpected(c1.error());
  auto c2 = http::Client::bauen(zweit);
  if (!c2) return std::unexpected(c2.error());
  return std::make_shared<ApiSitzung>(std::move(*c1), std::move(*c2));
}

std::string endpunkt_adresse(std::string_view endpunkt) {
  return dienst_basis() + "/api/v2/user/" + std::string(endpunkt);
}

std::string sprach_kopf() { return ist_englisch() ? "en" : "de"; }

std::expected<Geheim, ApiFehler> token_holen(const http::Client& client, std::string_view benutzer,
                                            std::string_view passwort) {
  Geheim paar(std::string(benutzer) + ":" + std::string(passwort));
  http::Anfrage a;
  a.url = endpunkt_adresse("token");
  a.kopf.emplace_back("Authorization", "Basic " + base64(paar.text()));
  auto r = client.senden(a);
  // Stands before the first return, so that the encoded password is overwritten after a failed
  // request too.
  kopf_wischen(a.kopf);
  if (!r) return std::unexpected(ApiFehler::network(r.error()));
  // token_gueltig relies on this split: only a 401 is tried again, while both 401 and 403 can mark
  // the session as refused.
  if (r->status == 403) return std::unexpected(ApiFehler::banned());
  if (r->status == 401) return std::unexpected(ApiFehler::invalid_credentials());
  if (r->status == 200) {
    if (r->koerper_fehler) return std::unexpected(ApiFehler::network(*r->koerper_fehler));
    auto token = token_dekodieren(r->koerper);
    OPENSSL_cleanse(r->koerper.data(), r->koerper.size());
    if (!token) return std::unexpected(ApiFehler::network("error decoding response body"));
    return std::move(*token);
  }
  return std::unexpected(ApiFehler::http(static_cast<std::uint16_t>(r->status)));
}

std::expected<Geheim, ApiFehler> token_gueltig(ApiSitzung& s, bool erzwingen) {
  auto alter = [](const SitzungsDaten& d) {
    // A token_zeit ahead of now counts as age zero instead of giving a negative age.
    auto jetzt = Uhr::now();
    return d.token_zeit > jetzt ? Uhr::duration::zero() : jetzt - d.token_zeit;
  };
  {
    std::shared_lock lock(s.daten_sperre);
    if (!s.daten || s.daten->abgewiesen) return std::unexpected(ApiFehler::not_logged_in());
    if (!erzwingen && alter(*s.daten) < TOKEN_GUELTIG) return s.daten->token;
  }
  std::unique_lock lock(s.daten_sperre);
  // A shared_mutex cannot be upgraded, so between the two locks another thread may have renewed
  // the token or changed the sign-in; state and age are therefore judged again.
  if (!s.daten || s.daten->abgewiesen) return std::unexpected(ApiFehler::not_logged_in());
  // Even a forced renewal accepts a token younger than 3 s. When two requests get a 401 together,
  // the first fetches a token, and the second, after waiting for the lock, finds it perhaps 1 s
  // old and uses it.
  auto grenze = erzwingen ? Uhr::duration(std::chrono::seconds(3)) : Uhr::duration(TOKEN_GUELTIG);
  if (alter(*s.daten) < grenze) return s.daten->token;
  // The reference holds because the exclusive lock is kept through the requests and the pause.
  // Other users of daten_sperre wait meanwhile, and nothing called from here may lock it again.
  SitzungsDaten& d = *s.daten;
  auto r = token_holen(s.client, d.benutzer, d.passwort.text());
  if (!r && r.error().art == ApiFehler::Art::InvalidCredentials) {
    std::this_thread::sleep_for(s.erneuerung_pause);
    r = token_holen(s.client, d.benutzer, d.passwort.text());
  }
  if (!r) {
    // A refusal is remembered, so later calls stop at the checks above without sending anything.
    // After a network or other HTTP error the flag stays false and the next call tries again.
    d.abgewiesen = r.error().art == ApiFehler::Art::InvalidCredentials || r.error().art == ApiFehler::Art::Banned;
    return std::unexpected(r.error());
  }
  d.token = *r;
  d.token_zeit = Uhr::now();
  return std::move(*r);
}

std::optional<std::string> zwei_faktor_wert(const http::Kopf& k) {
  auto w = k.wert("x-kv-2fa");
  if (!w || w->empty() || !http::kopfwert_gueltig(*w)) return std::nullopt;
  return w;
}

std::expected<http::Antwort, ApiFehler> dienst_senden(ApiSitzung& s, const DienstAnfrage& a) {
  KV_TRY_ASSIGN(Geheim token, token_gueltig(s, false));
  // At most two passes, since a second 401 ends as not_logged_in. The request is built anew each
  // time because the token has changed and the old headers were wiped.
  for (bool erneuert = false;;) {
    http::Anfrage h;
    h.methode = a.methode;
    h.url = adresse_mit_query(a);
    h.kopf = recipe_kopf(s, token);
    for (const auto& k : a.kopf) h.kopf.push_back(k);
    if (a.json_koerper) {
      h.kopf.emplace_back("Content-Type", "application/json");
      h.koerper = a.json_koerper;
    }
    h.zeitlimit = a.zeitlimit;
    auto r = s.client.senden(h);
    kopf_wischen(h.kopf);
    if (!r) return std::unexpected(ApiFehler::network(r.error()));
    // Done before the status is judged, so that 401 and 403 replies are measured too.
    if (a.uhr_messen) serverzeit_merken(r->wert("date"));
    if (r->status == 401) {
      if (erneuert) return std::unexpected(ApiFehler::not_logged_in());
      erneuert = true;
      KV_TRY_ASSIGN(token, token_gueltig(s, true));
      continue;
    }
    // Without a usable value the 403 goes back as an ordinary reply, whereas api_get_pfad turns it
    // into forbidden.
    if (r->status == 403)
      if (auto wert = zwei_faktor_wert(*r)) return std::unexpected(ApiFehler::two_factor(std::move(*wert)));
    return std::move(*r);
  }
}

std::expected<http::StromErgebnis, ApiFehler> api_get_pfad(ApiSitzung& s, std::string_view endpunkt,
                                                           std::string_view server_pfad,
                                                           std::optional<std::string> bereich,
                                                           const http::Strom& strom, std::stop_token stop,
                                                           std::optional<std::chrono::milliseconds> lesen) {
  KV_TRY_ASSIGN(Geheim token, token_gueltig(s, false));
  DienstAnfrage adresse;
  adresse.endpunkt = std::string(endpunkt);
  adresse.query.emplace_back("path", std::string(server_pfad));
  for (bool erneuert = false;;) {
    http::Anfrage h;
    h.url = adresse_mit_query(adresse);
    h.kopf = recipe_kopf(s, token);
    h.bereich = bereich;
    h.lesen = lesen;
    std::optional<ApiFehler> urteil;
    bool nochmal = false;
    // Settles 401, 403 and 404 before the caller's head callback is asked. The callback can only
    // return a bool, so the reason for a false is left in urteil or nochmal.
    http::Strom gefiltert{[&](const http::Kopf& k) {
                            if (k.status == 401) {
                              nochmal = true;
                              return false;
                            }
                            if (k.status == 403) {
                              auto w = zwei_faktor_wert(k);
                              urteil = w ? ApiFehler::two_factor(std::move(*w)) : ApiFehler::forbidden();
                              return false;
                            }
                            if (k.status == 404) {
                              urteil = ApiFehler::not_found(std::string(server_pfad));
                              return false;
                            }
                            return strom.kopf ? strom.kopf(k) : true;
                          },
                          strom.stueck};
    auto r = s.client.streamen(h, gefiltert, stop);
    kopf_wischen(h.kopf);
    // urteil and nochmal are looked at before r, so that the judgement of the head wins over
    // whatever streamen reports for a stream the callback declined.
    if (urteil) return std::unexpected(std::move(*urteil));
    if (nochmal) {
      if (erneuert) return std::unexpected(ApiFehler::not_logged_in());
      erneuert = true;
      KV_TRY_ASSIGN(token, token_gueltig(s, true));
      continue;
    }
    if (!r) return std::unexpected(ApiFehler::network(r.error()));
    return std::move(*r);
  }
}

std::optional<std::pair<std::string, Geheim>> sitzung_zugangsdaten(const ApiSitzung& s) {
  std::shared_lock lock(s.daten_sperre);
  if (!s.daten || s.daten->abgewiesen) return std::nullopt;
  return std::make_pair(s.daten->benutzer, s.daten->passwort);
}

std::optional<std::string> angemeldeter_benutzer(const ApiSitzung& s) {
  std::shared_lock lock(s.daten_sperre);
  if (!s.daten) return std::nullopt;
  return s.daten->benutzer;
}

// Splits at ASCII white space, drops a leading word that ends in a comma without comparing it with
// the date, and then needs exactly five words. Month names must match in case and do not depend on
// the locale.
std::optional<std::int64_t> rfc2822_lesen(std::string_view t) {
  // [day-name ","] day month-name year hh:mm[:ss] zone
  std::vector<std::string_view> woerter;
  std::size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && leerraum::ascii(t[i])) ++i;
    std::size_t a = i;
    while (i < t.size() && !leerraum::ascii(t[i])) ++i;
    if (i > a) woerter.push_back(t.substr(a, i - a));
  }
  if (!woerter.empty() && woerter[0].ends_with(',')) woerter.erase(woerter.begin());
  if (woerter.size() != 5) return std::nullopt;
  // The length limit, at most 4 digits in the calls below, also keeps n from overflowing.
  auto zahl = [](std::string_view s, std::size_t min, std::size_t max) -> std::optional<int> {
    if (s.size() < min || s.size() > max) return std::nullopt;
    int n = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    return n;
  };
  static constexpr std::array<std::string_view, 12> monate{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto tag = zahl(woerter[0], 1, 2);
  int monat = -1;
  for (int m = 0; m < 12; ++m)
    if (woerter[1] == monate[static_cast<std::size_t>(m)]) monat = m;
  auto jahr = zahl(woerter[2], 4, 4);
  std::string_view zeit = woerter[3];
  if (!tag || monat < 0 || !jahr || *tag < 1 || *tag > 31) return std::nullopt;
  // Only se starts at 0, for the form without seconds. A time in neither form leaves h and mi
  // empty and is refused below.
  std::optional<int> h, mi, se = 0;
  if (zeit.size() == 8 && zeit[2] == ':' && zeit[5] == ':') {
    h = zahl(zeit.substr(0, 2), 2, 2), mi = zahl(zeit.substr(3, 2), 2, 2), se = zahl(zeit.substr(6, 2), 2, 2);
  } else if (zeit.size() == 5 && zeit[2] == ':') {
    h = zahl(zeit.substr(0, 2), 2, 2), mi = zahl(zeit.substr(3, 2), 2, 2);
  }
  if (!h || !mi || !se || *h > 23 || *mi > 59 || *se > 60) return std::nullopt;
  std::string_view zone = woerter[4];
  std::int64_t versatz = 0;
  if (zone == "GMT" || zone == "UT" || zone == "UTC" || zone == "Z") {
    versatz = 0;
  } else if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
    auto zh = zahl(zone.substr(1, 2), 2, 2), zm = zahl(zone.substr(3, 2), 2, 2);
    if (!zh || !zm || *zm > 59) return std::nullopt;
    // Subtracted at the end: 09:49:37 +0100 has versatz 3600 and yields 08:49:37 UTC.
    versatz = (zone[0] == '-' ? -1 : 1) * (*zh * 3600 + *zm * 60);
  } else {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = *jahr - 1900;
  tm.tm_mon = monat;
  tm.tm_mday = *tag;
  tm.tm_hour = *h;
  tm.tm_min = *mi;
  tm.tm_sec = *se;
  // timegm reads the fields as UTC and normalises them in place, so the copy shows whether the day
  // exists: 31 Feb 1994 becomes 3 March, and 3 is not 31.
  std::tm pruef = tm;
  std::int64_t sekunden = static_cast<std::int64_t>(timegm(&pruef));
  if (pruef.tm_mday != *tag) return std::nullopt;  // 31 Feb and the like
  return sekunden - versatz;
}

void serverzeit_merken(std::optional<std::string_view> datum) {
  if (!datum || !http::kopfwert_gueltig(*datum)) return;
  auto server = rfc2822_lesen(*datum);
  if (!server) return;
  auto lokal = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (lokal < 0) lokal = 0;
  std::int64_t d = *server - static_cast<std::int64_t>(lokal);
  // The limit is 366 * 86400 - 1 seconds, so a difference of 366 days or more in either direction
  // leaves the previous offset standing.
  if (d > 31'622'399 || d < -31'622'399) return;
  // Stored before the flag, so a reader that sees gemessen set also finds a measured value.
  uhr_abweichung.sekunden.store(d);
  uhr_abweichung.gemessen.store(true);
}

}  // namespace kv::api
