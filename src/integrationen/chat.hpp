#pragma once
// The chat window: the service's chat web client in a window of its own
// (label "chat"), with a persistent web context of its own, no scheme and no
// bridge. A start script sends a client that is not signed in to a marker
// address; the window's rule refuses that address and signs the client in
// with a one-time login token from the account service.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "api/sitzung.hpp"
#include "framework/app.hpp"
#include "util/url.hpp"

namespace kv::integrationen {

inline constexpr std::string_view CHAT_LABEL = "chat";
inline constexpr std::string_view CHAT_TITEL = "Korvane Chat";
// The name of the chat window's own web context (its storage lives below the
// data folder under this name).
inline constexpr std::string_view CHAT_KONTEXT = "chat";

// Where the chat web client lives: "https://<host>[:port]/", its host as the
// parsed URL has it (without the port), the host as the page reports
// location.host (with a port that is not the default), and the origin.
struct ChatOrt {
  std::string adresse;
  std::string host;
  std::string seiten_host;
  std::string ursprung;
};

// The build's chat origin, or in test builds KORVANE_CHAT_BASIS when it is an
// https origin (a port allowed).
const ChatOrt& chat_ort();
// The place of an https origin; none for anything else.
std::optional<ChatOrt> chat_ort_aus(std::string_view ursprung);

// "@local:server": local part 1-64 of a-z 0-9 . _ = -, server part at most
// 100 of a-z 0-9 - . with at least one dot; split at the first ":".
bool matrix_id_pruefen(std::string_view id);
// The fragment when it is "/user/" followed by a valid Matrix id, else none.
std::optional<std::string> chat_fragment_pruefen(const std::optional<std::string>& fragment);
// 1-200 bytes of ASCII letters, digits, "_", "-" and ".".
bool login_token_pruefen(std::string_view token);

// The window's start script for that place.
std::string chat_startskript(const ChatOrt& ort);

// What the window's rule makes of an address.
struct ChatEntscheidung {
  bool erlauben = false;
  bool extern_oeffnen = false;          // hand the address to the system's opener
  std::optional<std::string> anmelden;  // start the sign-in, keeping this fragment ("" or "#...")
};
ChatEntscheidung chat_entscheiden(const ChatOrt& ort, std::string_view adresse);

// http, https and mailto go to the system's default handler; anything else
// is dropped. Failures are ignored.
void chat_extern_oeffnen(framework::App& app, const url::Url& adresse);

// The sign-in task: asks the account service for a login token and sends
// the open chat window to the client with it. Silent in every failure.
void chat_anmelden(framework::App& app, std::shared_ptr<api::ApiSitzung> sitzung, const ChatOrt& ort,
                   const std::string& fragment);

// The command's body: opens or brings forward the chat window, on the
// conversation with `ziel` when given.
std::expected<void, ApiFehler> chat_oeffnen(framework::App& app, std::shared_ptr<api::ApiSitzung> sitzung,
                                            const ChatOrt& ort, const std::optional<std::string>& ziel);

}  // namespace kv::integrationen
