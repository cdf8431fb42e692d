/*
 * Turns an ApiFehler into what the page shows: a stable code for the program and a sentence for
 * the user. Most variants carry only their kind and a detail, and their sentence is built when it
 * is asked for, so it follows the current language. The variant Other holds a finished text, whose
 * language was fixed when the error was made.
 */
#include "api/fehler.hpp"

#include "basis/sprache.hpp"

#include <cstring>

namespace kv {

// The text is copied into the error at once, since a later strerror call may overwrite the buffer
// it points to.
ApiFehler ApiFehler::io_errno(int e) { return io(std::strerror(e)); }

ApiFehler ApiFehler::other(std::string_view de, std::string_view en) { return other(text_nach_sprache(de, en)); }

ApiFehler fehler_mit_ursache(std::string_view de, std::string_view en, std::string_view ursache) {
  return ApiFehler::other(text_nach_sprache(de, en) + " " + std::string(ursache));
}

std::string api_fehler_text(const ApiFehler& f) {
  using A = ApiFehler::Art;
  // There is no default branch, so a compiler can warn when a new variant has no text here. The
  // return after the switch only serves a value outside the enumeration.
  switch (f.art) {
    case A::InvalidCredentials: return text_nach_sprache("Benutzername oder Passwort falsch.", "Wrong username or password.");
    case A::Banned:
      return text_nach_sprache(
          "Zu viele Fehlversuche. Der Zugang ist für bis zu 30 Minuten gesperrt. Bitte später erneut versuchen.",
          "Too many failed attempts. Access is blocked for up to 30 minutes. Please try again later.");
    case A::NotLoggedIn: return text_nach_sprache("Nicht angemeldet.", "Not signed in.");
    case A::Forbidden: return text_nach_sprache("Keine Berechtigung für diese Aktion.", "You are not allowed to do this.");
    case A::NotFound: return std::string(tr("Nicht gefunden: ", "Not found: ")) + f.text;
    case A::Network:
      return std::string(tr("Server nicht erreichbar. Bitte Internetverbindung prüfen. (",
                            "Server not reachable. Please check your internet connection. (")) +
             f.text + ")";
    case A::Http: return std::string(tr("Serverfehler (HTTP ", "Server error (HTTP ")) + std::to_string(f.status) + ").";
    case A::Io: return std::string(tr("Dateifehler: ", "File error: ")) + f.text;
    case A::Keyring: return std::string(tr("Anmeldedaten-Speicher: ", "Credential store: ")) + f.text;
    case A::SpaceFull: return text_nach_sprache("Speicher voll – nicht genug Platz frei.", "Storage full – not enough free space.");
    case A::TwoFactor: return text_nach_sprache("2-Faktor-Anmeldung nötig.", "Two-factor sign-in required.");
    case A::Other: return f.text;
  }
  return f.text;
}

std::string_view api_fehler_code(const ApiFehler& f) {
  using A = ApiFehler::Art;
  switch (f.art) {
    case A::InvalidCredentials: return "invalid_credentials";
    case A::Banned: return "banned";
    case A::NotLoggedIn: return "not_logged_in";
    case A::Forbidden: return "forbidden";
    case A::NotFound: return "not_found";
    case A::Network: return "network";
    case A::Http: return "http";
    case A::Io: return "io";
    case A::Keyring: return "keyring";
    case A::SpaceFull: return "space_full";
    // Only the exact word "einrichten" selects the set-up code. Any other header value, including
    // an empty one, means that a second factor is required.
    case A::TwoFactor: return f.text == "einrichten" ? "2fa_einrichten" : "2fa_erforderlich";
    case A::Other: return "other";
  }
  return "other";
}

nlohmann::json fehler_json(ApiFehler f) {
  // The message is made here, so this call fixes its language, while the code is the same in both.
  return nlohmann::json{{"code", std::string(api_fehler_code(f))}, {"message", api_fehler_text(f)}};
}

}  // namespace kv
