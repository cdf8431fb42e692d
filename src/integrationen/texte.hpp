/*
 * Holds the fixed wording the integration commands show to the user, as compile-time constants.
 * Each DienstText pairs a German text with its English one, and code such as the disconnect
 * command turns it into an error through fehler(). Texts ending in a colon are only beginnings:
 * the cause is added after a blank, so they carry no trailing blank themselves. The plain string
 * views have a single text whatever the UI language.
 */
#pragma once
// The messages of the integration commands, each once, in both languages.
// The locked vault answers with tresor::kPasswortTresorGesperrt.
#include <string_view>

#include "tresor/dienste.hpp"

namespace kv::integrationen::texte {

using tresor::DienstText;

// German comes first and English second in each pair. Both are plain strings, so swapped texts
// would still compile and show the wrong language.
inline constexpr DienstText kFensterNichtOffen{"Das Fenster ist nicht offen.", "The window isn't open."};
inline constexpr DienstText kBasisFehlt{"Bitte zuerst die Adresse der Instanz eintragen.",
                                        "Please enter the instance address first."};
// This text is about an address that is itself unusable; the next one is about a usable address on
// an origin outside the allowed ones.
inline constexpr DienstText kStartadresseUngueltig{"Ungültige Startadresse.", "Invalid start address."};
inline constexpr DienstText kStartadresseNichtErlaubt{"Startadresse liegt nicht auf einem erlaubten Ursprung.",
                                                      "Start address isn't on an allowed origin."};
// Prefixes followed by a blank and the cause (api::fehler_mit_ursache).
inline constexpr DienstText kBrowserFehler{"Browser konnte nicht geöffnet werden:", "Browser couldn't be opened:"};
// With the cause "timeout" the English message reads "Window couldn't be opened: timeout". A blank
// added after the colon here would show up twice.
inline constexpr DienstText kFensterFehler{"Fenster konnte nicht geöffnet werden:", "Window couldn't be opened:"};
inline constexpr DienstText kLadenFehler{"Seite konnte nicht geladen werden:", "Page couldn't be loaded:"};
// Reading and storing a session have separate texts, so the message tells which direction failed.
inline constexpr DienstText kSitzungLesenFehler{"Sitzung konnte nicht gelesen werden:", "Session couldn't be read:"};
inline constexpr DienstText kSitzungSchreibenFehler{"Sitzung nicht speicherbar:", "Session can't be stored:"};
inline constexpr DienstText kAdresseNichtLesbar{"Adresse nicht lesbar:", "Address unreadable:"};
inline constexpr DienstText kFuellenFehler{"Ausfüllen fehlgeschlagen:", "Autofill failed:"};

// German in both languages.
inline constexpr std::string_view kZuVieleCookies = "Zu viele Cookies für den Tresor";
// Like the constant above, a string_view with no fehler() member, so a caller has to build the
// error from the text itself.
inline constexpr std::string_view kSpeicherZuGross = "Seiten-Speicher zu gross für den Tresor";

inline constexpr DienstText kFolgt{"Diese Integration folgt, sobald die Anmeldedaten des Anbieters da sind.",
                                   "This integration follows once the provider's app credentials are available."};
inline constexpr DienstText kFesteAdresse{"Diese Integration hat eine feste Adresse.",
                                          "This integration has a fixed address."};
// The sample address has https, a domain name and no path, the form the origin test tables list as
// accepted. Keep it that way, since users will copy its shape.
inline constexpr DienstText kInstanzAdresseUngueltig{
    "Bitte eine gültige https-Adresse der Instanz angeben, z. B. https://cloud.example.org",
    "Please enter a valid https address of the instance, e.g. https://cloud.example.org"};
inline constexpr DienstText kApikeyEintragen{"Bitte den API-Schlüssel im Feld rechts eintragen.",
                                             "Please enter the API key in the field on the right."};

// This text, the 2FA one below and the autofill one further down share one reason, a sign-in that
// doesn't happen in the window. They differ in naming what was asked for.
inline constexpr DienstText kNurFensterZugang{"Zugangsdaten gibt es nur bei Anmeldung im Fenster.",
                                              "Credentials only apply to in-window sign-in."};
inline constexpr DienstText kNurFensterTotp{"2FA-Codes gibt es nur bei Anmeldung im Fenster.",
                                            "2FA codes only apply to in-window sign-in."};
inline constexpr DienstText kKeinApikey{"Diese Integration nutzt keinen API-Schlüssel.",
                                        "This integration doesn't use an API key."};
// Concerns the key that was entered, while the text above concerns an integration that takes no
// key at all.
inline constexpr DienstText kApikeyUngueltig{"Ungültiger API-Schlüssel.", "Invalid API key."};

inline constexpr DienstText kNurFensterFuellen{"Ausfüllen gibt es nur bei Anmeldung im Fenster.",
                                               "Autofill only applies to in-window sign-in."};
// This text and the next two give different reasons why autofill can't run: no form defined,
// nothing stored, or the wrong page. Merging them would hide from the user what to change.
inline constexpr DienstText kKeinFormular{"Für diese Seite ist kein Formular hinterlegt.",
                                          "No form is defined for this site."};
inline constexpr DienstText kKeineZugangsdaten{"Keine Zugangsdaten gespeichert.", "No credentials stored."};
// The script from autofill_skript returns without an answer on a foreign origin, so this reason
// can't come from the page and has to be given by the calling side.
inline constexpr DienstText kNurAnmeldeseite{"Ausfüllen nur auf der Anmeldeseite des Anbieters.",
                                             "Autofill only on the provider's sign-in page."};
// Concerns the stored key. The false that the script from totp_skript returns is a different case:
// the code wasn't entered into the page.
inline constexpr DienstText kKeinTotp{"Kein 2FA-Schlüssel gespeichert.", "No 2FA key stored."};

// integ_trennen_mit returns this when the entry can't be moved into the trash; it then leaves
// before saving and sends no change event.
inline constexpr DienstText kPapierkorbFehlt{"Papierkorb fehlt.", "Trash is missing."};

// The chat window.
inline constexpr DienstText kChatEmpfaengerUngueltig{"Ungültiger Chat-Empfänger.", "Invalid chat recipient."};
// Here the address is at fault, in the text above the recipient.
inline constexpr DienstText kChatAdresseUngueltig{"Chat-Adresse ungültig.", "Chat address invalid."};
// A prefix followed by a blank and the cause (api::fehler_mit_ursache).
inline constexpr DienstText kChatFensterFehler{"Chat-Fenster konnte nicht geöffnet werden:",
                                               "Chat window couldn't be opened:"};

// The browser sign-in: the pages of the redirect listener, the endpoints.
inline constexpr DienstText kAnmeldungAbgeschlossen{"Anmeldung abgeschlossen. Du kannst dieses Fenster schliessen.",
                                                    "Sign-in complete. You can close this window."};
inline constexpr DienstText kAnmeldungNichtMoeglich{"Anmeldung nicht möglich", "Sign-in not possible"};
// Both languages in one text, whatever the UI language.
inline constexpr std::string_view kFremdeAnmeldung =
    "Diese Anfrage gehört zu keiner laufenden Anmeldung. / This request doesn't belong to a running sign-in.";
// Prefixes followed by a blank and the cause.
inline constexpr DienstText kNetzFehler{"Netz:", "Network:"};
inline constexpr DienstText kAnbieterUnerreichbar{"Anbieter nicht erreichbar:", "Provider unreachable:"};
// An answer came but couldn't be read, whereas the text above is for a provider that couldn't be
// reached.
inline constexpr DienstText kAnbieterUnlesbar{"Antwort des Anbieters unlesbar:", "Provider response unreadable:"};
// The three endpoint texts go from missing to malformed to outside the allowed origins. An
// endpoint can be a valid address and still be refused by the last rule.
inline constexpr DienstText kKeineEndpunkte{"Der Anbieter liefert keine OAuth-Endpunkte.",
                                            "The provider doesn't publish OAuth endpoints."};
inline constexpr DienstText kEndpunktUngueltig{"OAuth-Endpunkt ungültig.", "OAuth endpoint invalid."};
inline constexpr DienstText kEndpunktNichtErlaubt{"OAuth-Endpunkt liegt nicht auf einem erlaubten Ursprung.",
                                                  "OAuth endpoint isn't on an allowed origin."};

// The OAuth sign-in in the browser and its token request.
inline constexpr DienstText kAnmeldungAbgebrochen{"Anmeldung abgebrochen.", "Sign-in aborted."};
// Kept apart from the aborted sign-in above: here nobody cancelled, the redirect back to the local
// address just didn't arrive in time.
inline constexpr DienstText kAnmeldungZeit{
    "Zeitüberschreitung bei der Anmeldung – der Browser hat die Rücksprung-Adresse nicht erreicht.",
    "Sign-in timed out – the browser didn't reach the return address."};
// Followed by a blank, the port number, ": " and the system's text.
inline constexpr DienstText kFesterPortBelegt{
    "Der feste Anmelde-Port ist belegt – bitte andere Programme schliessen und erneut versuchen. Port",
    "The fixed sign-in port is in use – please close other programs and try again. Port"};
inline constexpr DienstText kKeinZugriffstoken{"Kein Zugriffstoken erhalten.", "No access token received."};
// In OpenID Connect the nonce sent with the sign-in request must come back unchanged in the ID
// token. A different value means that the token doesn't belong to this sign-in.
inline constexpr DienstText kNonceFalsch{"Anmeldung abgelehnt (nonce stimmt nicht).",
                                         "Sign-in rejected (nonce mismatch)."};
// Prefixes followed by a blank and the cause or the provider's words.
inline constexpr DienstText kPortNichtFrei{"Lokaler Port nicht verfügbar:", "Local port unavailable:"};
inline constexpr DienstText kPortFehler{"Portfehler:", "Port error:"};
inline constexpr DienstText kAnmeldeFehler{"Anmeldefehler:", "Sign-in error:"};
// The token texts separate the stages that can fail: the request itself, reading the answer and,
// further down, storing the result.
inline constexpr DienstText kTokenAbruf{"Token-Abruf fehlgeschlagen:", "Token request failed:"};
inline constexpr DienstText kTokenUnlesbar{"Token-Antwort unlesbar:", "Token response unreadable:"};
inline constexpr DienstText kAnmeldungAbgelehnt{"Anmeldung abgelehnt:", "Sign-in rejected:"};
inline constexpr DienstText kTokenNichtSpeicherbar{"Token nicht speicherbar:", "Token can't be stored:"};

}  // namespace kv::integrationen::texte
