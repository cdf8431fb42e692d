#pragma once
// One Microsoft Graph request of the mail and calendar code, and the mailbox
// of a Graph folder key.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"

namespace kv::mail {

// "https://graph.microsoft.com/v1.0", or the test origin with "/v1.0".
std::string graph_basis();

// Sends one request with the bearer token. A path is appended to the Graph
// base as it stands; a full address must be https on the Graph host and port,
// else nothing is sent. A first 429 is sent again once after its Retry-After
// wait. Answers the reply's JSON, or nothing for 202, 204 and a blank body;
// a body broken off (silence, a dropped connection) or over the cap fails.
std::expected<std::optional<nlohmann::json>, ApiFehler> graph_anfrage(std::string_view token, std::string_view methode,
                                                                      std::string_view adresse,
                                                                      const std::optional<nlohmann::json>& koerper = {},
                                                                      const std::optional<std::string>& prefer = {});

// The wait before the second attempt, in whole seconds: "+"? digits fitting
// 64 bits, else 2; at most 10.
std::chrono::seconds graph_wartezeit(const std::optional<std::string>& retry_after);

// How graph_anfrage waits (a test records instead of sleeping); none: sleep.
void graph_warten_setzen(std::function<void(std::chrono::seconds)> warten);
// The time limit of one request in place of the mail client's (a test's
// silent server); none: the mail client's again.
void graph_zeitlimit_setzen(std::optional<std::chrono::milliseconds> limit);

// (base path, folder id) of a folder key: "/users/<escaped address>" and the
// rest for "address|id" with an "@" before the first "|", else "/me" and the
// whole key.
std::pair<std::string, std::string> graph_postfach_basis(std::string_view ordner);

}  // namespace kv::mail
