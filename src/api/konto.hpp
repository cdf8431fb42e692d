#pragma once
// The account-service and download-service pass-throughs: a request is sent
// only when its path is on the route allow-list, and every reply of these
// services is judged by konto_antwort.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "api/sitzung.hpp"
#include "http/http.hpp"

namespace kv::api {

inline constexpr const char* KONTO_DIENST = "Konto-Dienst";
inline constexpr const char* KI_DIENST = "KI-Dienst";

// The reply's JSON value (null for an empty or unreadable body on success; a
// success whose body was over the size limit is Network), or TwoFactor, the service's "fehler" text, "<label> nicht erreichbar." for 502/503,
// Forbidden for 403, Http otherwise.
std::expected<nlohmann::ordered_json, ApiFehler> konto_antwort(const http::Antwort& r, std::string_view label);

// Segment checks.
bool kennung_pruefen_name(std::string_view s);
bool kennung_pruefen_hex16(std::string_view s);
bool kennung_pruefen_kurz(std::string_view s);
bool kennung_pruefen_token(std::string_view s);
bool hat_nicht_hex(std::string_view s);
bool hat_nicht_alnum(std::string_view s);
bool nur_ziffern(std::string_view s);
bool hat_nicht_alnum_strich(std::string_view s);
bool hat_nicht_alnum_punkt_strich(std::string_view s);
bool sabnzbd_id_pruefen(std::string_view s);
bool auftrags_id_pruefen(std::string_view s);

// Whether a path is on the account (konto/, admin/) or download-service (below mod/) list.
bool konto_route_erlaubt(std::string_view pfad);
bool mod_route_erlaubt(std::string_view pfad);

std::expected<nlohmann::ordered_json, ApiFehler> konto_anfrage(ApiSitzung& s, std::string_view methode, std::string_view pfad,
                                                       const std::optional<nlohmann::json>& koerper);
std::expected<nlohmann::ordered_json, ApiFehler> mod_anfrage(ApiSitzung& s, std::string_view methode, std::string_view pfad,
                                                     const std::optional<nlohmann::json>& koerper);
// The same request judged the same way, answering the reply's body text, for
// callers that read it with a stricter reader of their own.
std::expected<std::string, ApiFehler> mod_anfrage_text(ApiSitzung& s, std::string_view methode, std::string_view pfad,
                                                       const std::optional<nlohmann::json>& koerper);

}  // namespace kv::api
