#pragma once
// The one service session of the process and the recipe every authenticated
// service request follows: bearer token (fetched with name and password,
// reused for 900 s, renewed once after a 401), language header, device
// header, clock measurement from the Date header, and the first judgement of
// the reply (401, 403 with x-kv-2fa).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/fehler.hpp"
#include "api/geheim.hpp"
#include "api/sitzungs_haken.hpp"
#include "http/http.hpp"
#include "util/ergebnis.hpp"

namespace kv::api {

using Uhr = std::chrono::steady_clock;

inline constexpr const char* DIENST_USER_AGENT = "korvane-client/0.50.69";
inline constexpr std::chrono::seconds TOKEN_GUELTIG{900};

// The signed-in state.
struct SitzungsDaten {
  std::string benutzer;
  Geheim passwort;
  Geheim token;
  Uhr::time_point token_zeit;
  bool abgewiesen = false;
};

class ApiSitzung {
 public:
  ApiSitzung(http::Client client, http::Client transfer_client)
      : client(std::move(client)), transfer_client(std::move(transfer_client)) {}
  ApiSitzung(const ApiSitzung&) = delete;
  ApiSitzung& operator=(const ApiSitzung&) = delete;

  http::Client client;           // every JSON call and the token request
  http::Client transfer_client;  // uploads and long transfers (no read time-out)

  mutable std::shared_mutex daten_sperre;
  std::optional<SitzungsDaten> daten;  // absent until the first sign-in

  mutable std::shared_mutex geraete_sperre;
  std::optional<Geheim> geraete_token;

  // The pause before the one repetition of a refused renewal.
  std::chrono::milliseconds erneuerung_pause{3000};

  // What sign-in, sign-out and the password change do in other subsystems.
  SitzungsHaken haken;
};

// Builds the session with its two clients (user agent, 15 s to connect; the
// first with a 60 s read time-out, the second without one and with keep-alive
// after 30 s idle). Both trust the extra service CA when one is configured.
std::expected<std::shared_ptr<ApiSitzung>, std::string> sitzung_bauen();

// The base address, "/api/v2/user/" and the endpoint path.
std::string endpunkt_adresse(std::string_view endpunkt);

// "de" or "en", by the UI language switch now.
std::string sprach_kopf();

// GET "token" with HTTP Basic; the access token, or the error of the token endpoint.
std::expected<Geheim, ApiFehler> token_holen(const http::Client& client, std::string_view benutzer,
                                            std::string_view passwort);

// The cached token, or a fresh one (erzwingen: the renewal after a 401).
std::expected<Geheim, ApiFehler> token_gueltig(ApiSitzung& s, bool erzwingen);

// One authenticated JSON call.
struct DienstAnfrage {
  std::string methode = "GET";
  std::string endpunkt;                                  // below "/api/v2/user/"
  std::vector<std::pair<std::string, std::string>> query;  // encoded here
  http::Kopfzeilen kopf;                                 // after the recipe's own headers
  std::optional<std::string> json_koerper;               // sent as application/json
  std::optional<std::chrono::milliseconds> zeitlimit;
  bool uhr_messen = true;
};

// Sends by the recipe. Every reply except 401 (renewed once) and 403 with a
// usable x-kv-2fa value (TwoFactor) goes back to the caller.
std::expected<http::Antwort, ApiFehler> dienst_senden(ApiSitzung& s, const DienstAnfrage& a);

// The value of x-kv-2fa when it is non-empty visible ASCII (and tab).
std::optional<std::string> zwei_faktor_wert(const http::Kopf& k);

// The authenticated GET of a server path, streamed: 404 gives NotFound with
// the path, 403 Forbidden (or TwoFactor), 401 one renewal. The caller's head
// callback sees every other status; its body callback gets the pieces.
// `lesen` replaces the client's read time-out for this request.
std::expected<http::StromErgebnis, ApiFehler> api_get_pfad(ApiSitzung& s, std::string_view endpunkt,
                                                           std::string_view server_pfad,
                                                           std::optional<std::string> bereich,
                                                           const http::Strom& strom, std::stop_token stop = {},
                                                           std::optional<std::chrono::milliseconds> lesen = {});

// Copies of user name and password; absent when signed out or refused.
std::optional<std::pair<std::string, Geheim>> sitzung_zugangsdaten(const ApiSitzung& s);

// The user name, also after a refused renewal; absent when signed out.
std::optional<std::string> angemeldeter_benutzer(const ApiSitzung& s);

// Server time minus local time, in seconds, from the last usable Date header.
struct UhrAbweichung {
  std::atomic<bool> gemessen{false};
  std::atomic<std::int64_t> sekunden{0};
};
extern UhrAbweichung uhr_abweichung;

void serverzeit_merken(std::optional<std::string_view> datum);

// Seconds since the epoch of an RFC 2822 date-time, when it parses.
std::optional<std::int64_t> rfc2822_lesen(std::string_view text);

}  // namespace kv::api
