#pragma once
// What the mail client's HTTP requests share: the one client for Microsoft
// Graph and the OAuth token endpoints, the error text of a failed request
// (without the request's address), the percent escaping of path parts and
// query values, and the addresses of Graph and the sign-in providers.
//
// Test builds take these settings from the environment:
// - KORVANE_GRAPH_BASIS: an https origin in place of the Graph host (the
//   path "/v1.0" and follow-up addresses then carry that host and port);
// - KORVANE_OAUTH_MICROSOFT, KORVANE_OAUTH_GOOGLE: https origins in place of
//   the providers' sign-in and token hosts (paths and scopes unchanged);
// - KORVANE_MAIL_CA: a PEM file whose certificates are trusted besides the
//   built-in list.
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "http/http.hpp"

namespace kv::mail {

// Created on first use with a limit of 30 seconds per request and the extra
// CA; when that cannot be built, a client with default settings. One per
// extra CA file in force at the call; each lives until the process ends.
const http::Client& mail_http_client();

// The time limit of one request of the mail client.
inline constexpr std::chrono::seconds kMailHttpZeitlimit{30};

// Other with the prefix of the UI language, a blank and the HTTP layer's
// description, every address removed from it.
ApiFehler http_fehler_mit_ursache(std::string_view de, std::string_view en, std::string_view fehler);

// ASCII letters and digits stay; every other byte becomes "%" and two
// upper-case hexadecimal digits.
std::string prozent_kodieren(std::string_view text);

// The extra CA file, when set.
std::optional<std::string> mail_ca_datei();

// "https://graph.microsoft.com" or the origin that replaces it.
std::string graph_origin();

// An https origin from the environment that replaces a built-in one.
std::string origin_oder(const char* variable, std::string_view vorgabe);

}  // namespace kv::mail
