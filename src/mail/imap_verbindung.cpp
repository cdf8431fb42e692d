/*
 * Opens an IMAP connection over TLS, signs in and hands it out as a session object that owns the
 * libetpan handle. imap_verbinden builds the layers from the bottom up: TLS stream, shared stream
 * state, mailstream, mailimap, then greeting and sign-in. The stream state is the link between the
 * layers: the session sets waiting and read limits there and finds the transport's last error
 * there, which is why error texts are made from it before libetpan's result code is named. Folder
 * names are checked before they reach a SELECT on the finished session.
 */
#include "mail/imap_verbindung.hpp"

#include <libetpan/libetpan.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>

#include "basis/sprache.hpp"
#include "mail/etpan_strom.hpp"
#include "mail/tls_strom.hpp"
#include "mail/zugriffstoken.hpp"

namespace kv::mail {

namespace {

// Atomic, so that setting the limits while another thread opens a connection is no data race. The
// two are stored one after the other, so a reader may see one new and one old value.
std::atomic<long long> g_begruessung_ms{20000};
std::atomic<long long> g_befehl_ms{60000};

std::string_view etpan_fehlername(int r) {
  switch (r) {
    case MAILIMAP_ERROR_BAD_STATE: return "command not allowed in this state";
    case MAILIMAP_ERROR_STREAM: return "connection error";
    case MAILIMAP_ERROR_PARSE: return "unreadable server response";
    case MAILIMAP_ERROR_CONNECTION_REFUSED: return "connection refused";
    case MAILIMAP_ERROR_MEMORY: return "out of memory";
    case MAILIMAP_ERROR_FATAL: return "fatal server response";
    case MAILIMAP_ERROR_PROTOCOL: return "protocol error";
    case MAILIMAP_ERROR_DONT_ACCEPT_CONNECTION: return "server refuses the connection";
    case MAILIMAP_ERROR_EXTENSION: return "extension error";
    case MAILIMAP_ERROR_INVAL: return "invalid argument";
    default: return "command refused by the server";
  }
}

// The server's own refusal is tested first, then the transport's recorded error. A stream error
// with nothing recorded, like the remaining codes, ends at the last line with libetpan's code put
// into words.
ApiFehler begruessung_fehler(int r, const StromZustand& z) {
  if (r == MAILIMAP_ERROR_DONT_ACCEPT_CONNECTION)
    return ApiFehler::other(
        "Der Mailserver lehnt die Verbindung ab (BYE) – evtl. vorübergehend gesperrt. Bitte später erneut versuchen.",
        "The mail server refuses the connection (BYE) – possibly blocked for now. Please try again later.");
  if (r == MAILIMAP_ERROR_STREAM && z.letzter) {
    if (z.letzter->art == StromFehler::Art::Zeitueberschreitung)
      return ApiFehler::other("Der Mailserver antwortet nicht (keine Begrüssung innerhalb von 20 s).",
                              "The mail server doesn't answer (no greeting within 20 s).");
    // Counts as "no greeting" only when not one byte was read. If the connection closes after part
    // of a greeting, the transport's own cause is given instead.
    if (z.letzter->art == StromFehler::Art::Geschlossen && z.gelesen == 0)
      return ApiFehler::other(
          "Der Mailserver hat die Verbindung ohne Begrüssung beendet – evtl. ist deine Adresse dort vorübergehend "
          "gesperrt.",
          "The mail server closed the connection without a greeting – your address may be blocked there for now.");
    return fehler_mit_ursache("Verbindung zum Mailserver abgebrochen:", "Connection to the mail server dropped:",
                              z.letzter->ursache);
  }
  return fehler_mit_ursache("Verbindung zum Mailserver abgebrochen:", "Connection to the mail server dropped:",
                            etpan_fehlername(r));
}

// The explicit length 3 is needed: built from the literal alone, the view would stop before the
// NUL, and a name with a NUL in it would pass.
bool ohne_zeilenbruch(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

}  // namespace

ApiFehler imap_fehler(std::string_view de, std::string_view en, ImapClientFehler fehler) {
  return fehler_mit_ursache(de, en, fehler.beschreibung);
}

void imap_fristen_setzen(ImapFristen f) {
  g_begruessung_ms = f.begruessung.count();
  g_befehl_ms = f.befehl.count();
}

ImapFristen imap_fristen() {
  return {std::chrono::milliseconds(g_begruessung_ms.load()), std::chrono::milliseconds(g_befehl_ms.load())};
}

bool imap_name_sendbar(std::string_view name) { return ohne_zeilenbruch(name); }

bool imap_lesefehler(int r) {
  return r == MAILIMAP_ERROR_STREAM || r == MAILIMAP_ERROR_PARSE || r == MAILIMAP_ERROR_MEMORY;
}

void ImapMengeFrei::operator()(mailimap_set* menge) const { mailimap_set_free(menge); }

ImapMenge imap_uid_menge(std::uint32_t uid) { return ImapMenge(mailimap_set_new_single(uid)); }

std::expected<void, ApiFehler> imap_ordner_pruefen(std::string_view ordner) {
  if (imap_name_sendbar(ordner)) return {};
  return std::unexpected(imap_fehler("Ordner konnte nicht geöffnet werden:", "Folder couldn't be opened:",
                                     {"the folder name contains a line break or NUL"}));
}

std::expected<std::uint32_t, ApiFehler> imap_ordner_waehlen(ImapSitzung& s, std::string_view ordner) {
  if (auto p = imap_ordner_pruefen(ordner); !p) return std::unexpected(p.error());
  // libetpan wants a C string and a view need not end in a NUL, so a temporary copy supplies one
  // and lives until the call returns. A NUL inside the name would cut it short here, which the
  // check above rules out.
  int r = mailimap_select(s.imap(), std::string(ordner).c_str());
  if (r != MAILIMAP_NO_ERROR)
    return std::unexpected(imap_fehler("Ordner konnte nicht geöffnet werden:", "Folder couldn't be opened:", s.fehler(r)));
  // Without selection info from libetpan the folder counts as having 0 messages.
  return s.imap()->imap_selection_info ? s.imap()->imap_selection_info->sel_exists : 0u;
}

// Takes over the libetpan handle, which the destructor frees, but only shares the stream state.
ImapSitzung::ImapSitzung(mailimap* imap, std::shared_ptr<StromZustand> strom) : imap_(imap), strom_(std::move(strom)) {}

ImapSitzung::~ImapSitzung() {
  if (!imap_) return;
  // Dropped without LOGOUT (libetpan would send one on free).
  strom_schliessen();
  mailimap_free(imap_);
}

// Clearing the pointer makes a second call harmless and leaves mailimap_free no stream to log out
// on or to close again. imap_ is not tested here, so callers have to do that first.
void ImapSitzung::strom_schliessen() {
  if (!imap_->imap_stream) return;
  mailstream_close(imap_->imap_stream);
  imap_->imap_stream = nullptr;
}

// Works from what the last command left behind, so it has to be called before the next command on
// this session.
ImapClientFehler ImapSitzung::fehler(int r) const {
  if (r == MAILIMAP_ERROR_STREAM && strom_->letzter) {
    if (strom_->letzter->art == StromFehler::Art::Zeitueberschreitung)
    {
      // Whole seconds are shown in s, other values in ms: 60000 gives "60 s", 1500 gives "1500
      // ms". The limit is read now, not when the wait failed, so strom_->frist must not be changed
      // in between.
      const auto ms = strom_->frist.count();
      return {"no answer from the server within " +
              (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms")};
    }
    return {strom_->letzter->ursache};
  }
  // These codes don't stand for a refusal by the server, so imap_response is not consulted and the
  // code itself is put into words.
  if (r == MAILIMAP_ERROR_STREAM || r == MAILIMAP_ERROR_PARSE || r == MAILIMAP_ERROR_MEMORY || r == MAILIMAP_ERROR_INVAL)
    return {std::string(etpan_fehlername(r))};
  std::string text = imap_ && imap_->imap_response ? imap_->imap_response : "";
  // A reply without text falls back to the words for the code, so the description is never empty.
  return {text.empty() ? std::string(etpan_fehlername(r)) : text};
}

void ImapSitzung::antwort_begrenzen(std::size_t bytes, std::string ursache) {
  // The limit is an absolute position in the stream, not a length: with 5000 bytes read so far and
  // `bytes` at 1000 it becomes 6000. It is not lifted when a command ends, so it covers later
  // commands too until the next call replaces it.
  strom_->lese_grenze = strom_->gelesen + bytes;
  strom_->grenze_text = std::move(ursache);
}

void ImapSitzung::abmelden() {
  // The outcome does not count, so a silent server is not waited for long.
  strom_->frist = std::min(strom_->frist, std::chrono::milliseconds(5000));
  if (imap_ && imap_->imap_stream) mailimap_logout(imap_);
}

void ImapSitzung::abmelden_ohne_antwort() {
  if (!imap_ || !imap_->imap_stream) return;
  // Under a tag of our own, since no answer is read for libetpan to match.
  constexpr std::string_view befehl = "kvende LOGOUT\r\n";
  strom_->frist = std::min(strom_->frist, std::chrono::milliseconds(5000));
  // The write may only fill the stream's buffer, so the flush is what sends the command before the
  // connection closes. After a short or failed write the flush is skipped, and the connection is
  // closed all the same.
  if (mailstream_write(imap_->imap_stream, befehl.data(), befehl.size()) == static_cast<ssize_t>(befehl.size()))
    mailstream_flush(imap_->imap_stream);
  // No further command can run on the session after this; the destructor then has only the handle
  // left to free.
  strom_schliessen();
}

std::expected<std::unique_ptr<ImapSitzung>, ApiFehler> imap_verbinden(app::AppState& st, std::string_view id,
                                                                      const tresor::MailKonto& konto) {
  if (konto.imap.tls != tresor::MailTls::ssl)
    return std::unexpected(
        ApiFehler::other("IMAP über STARTTLS folgt – dieser Anbieter braucht bis dahin Port 993 (SSL).",
                         "IMAP via STARTTLS is coming – until then this provider needs port 993 (SSL)."));
  auto tls = TlsStrom::oeffnen(konto.imap.host, konto.imap.port, imap_fristen().befehl);
  if (!tls) {
    using S = TlsOeffnenFehler::Schritt;
    const auto& f = tls.error();
    // Each step of the opening has its own prefix, so the user sees how far it got. There is no
    // default, so a new step needs a case here: without one, control would reach the code below,
    // which takes the stream out of `tls` although it holds an error.
    switch (f.schritt) {
      case S::Konfiguration:
        return std::unexpected(
            fehler_mit_ursache("TLS-Konfiguration fehlgeschlagen:", "TLS config failed:", f.ursache));
      case S::Verbindung:
        return std::unexpected(fehler_mit_ursache("Server nicht erreichbar:", "Server not reachable:", f.ursache));
      case S::Host:
        return std::unexpected(fehler_mit_ursache("Ungültiger IMAP-Host:", "Invalid IMAP host:", f.ursache));
      case S::Handshake: return std::unexpected(fehler_mit_ursache("TLS-Fehler:", "TLS error:", f.ursache));
    }
  }

  auto zustand = std::make_shared<StromZustand>();
  zustand->strom = std::move(*tls);
  // The greeting has a limit of its own, which has to be set before mailimap_connect reads it.
  zustand->frist = imap_fristen().begruessung;
  mailstream* strom = etpan_strom_oeffnen(zustand);
  mailimap* imap = strom ? mailimap_new(0, nullptr) : nullptr;
  if (!imap) {
    // No session owns the stream yet, so it is closed by hand when only mailimap_new failed.
    if (strom) mailstream_close(strom);
    return std::unexpected(fehler_mit_ursache("Verbindung zum Mailserver abgebrochen:",
                                              "Connection to the mail server dropped:", "out of memory"));
  }
  // From here the session owns the handle, so the early returns below need no cleanup: its
  // destructor closes the stream and frees the handle.
  auto sitzung = std::make_unique<ImapSitzung>(imap, zustand);
  int r = mailimap_connect(imap, strom);
  // Success has two codes here and MAILIMAP_NO_ERROR is neither of them: libetpan tells a session
  // that is signed in already from one that still has to sign in.
  if (r != MAILIMAP_NO_ERROR_AUTHENTICATED && r != MAILIMAP_NO_ERROR_NON_AUTHENTICATED)
    return std::unexpected(begruessung_fehler(r, *zustand));
  zustand->frist = imap_fristen().befehl;
  // After a PREAUTH greeting the session is signed in already; a LOGIN
  // there is refused by the server (RFC 3501 allows it only before).
  if (r == MAILIMAP_NO_ERROR_AUTHENTICATED) return sitzung;

  if (konto.auth == tresor::MailAuth::oauth2) {
    auto token = mail_zugriffstoken(st, id, konto);
    if (!token) return std::unexpected(std::move(token).error());
    r = mailimap_oauth2_authenticate(imap, konto.adresse.c_str(), token->text().c_str());
    if (r != MAILIMAP_NO_ERROR)
      return std::unexpected(
          imap_fehler("OAuth-Anmeldung (IMAP) fehlgeschlagen:", "OAuth login (IMAP) failed:", sitzung->fehler(r)));
    return sitzung;
  }
  if (!konto.passwort)
    return std::unexpected(ApiFehler::other("Kein Passwort hinterlegt. Für diesen Anbieter ist eventuell ein App-Passwort nötig.",
                                            "No password stored. This provider may require an app password."));
  // Both values are passed on as C strings for one command: a CR or LF could end the command line
  // early, and a NUL would cut the value short. The error names the problem without repeating the
  // values.
  if (!ohne_zeilenbruch(konto.adresse) || !ohne_zeilenbruch(konto.passwort->view()))
    return std::unexpected(imap_fehler("Anmeldung fehlgeschlagen:", "Login failed:",
                                       {"line break in the user name or password"}));
  r = mailimap_login(imap, konto.adresse.c_str(), konto.passwort->str().c_str());
  if (r != MAILIMAP_NO_ERROR)
    return std::unexpected(imap_fehler("Anmeldung fehlgeschlagen:", "Login failed:", sitzung->fehler(r)));
  return sitzung;
}

}  // namespace kv::mail
