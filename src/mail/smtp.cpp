/*
 * Collects an account's sign-in data and then runs an SMTP session through libetpan, whose bytes
 * travel over a TlsStrom. Opening connects in the clear, adds TLS at once or after STARTTLS, and
 * signs in before the caller gets the object. The session object and the stream adapter share one
 * StromZustand with the time limit and the last stream fault, from which error texts take the
 * cause. After opening come the sends; beenden has to run before destruction if the server is to
 * get a QUIT.
 */
#include "mail/smtp.hpp"

#include <libetpan/libetpan.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "basis/sprache.hpp"
#include "mail/etpan_strom.hpp"
#include "mail/tls_strom.hpp"
#include "mail/zugriffstoken.hpp"
#include "util/base64.hpp"
#include "util/wischen.hpp"

// Exported by libetpan (its own SASL-free mechanisms use them) but declared
// only in a private header: one command line out, the reply code back (0 when
// the connection failed).
extern "C" {
int mailsmtp_send_command(mailsmtp* f, char* command);
int mailsmtp_send_command_private(mailsmtp* f, char* command);
int mailsmtp_read_response(mailsmtp* session);
}

namespace kv::mail {

namespace {

// Atomic because it is process-wide and may be set while another thread reads it. A transport
// copies the value when it is built, so a change reaches only transports built later.
std::atomic<long long> g_smtp_frist_ms{60000};

// The range 9 to 13 covers tab, line feed, vertical tab, form feed and carriage return. An empty
// text counts as blank too, because all_of is true for an empty range.
bool nur_leer(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); });
}

// A CR or LF inside a value would end the command line early and turn the rest into a command of
// its own; a NUL would cut the value short wherever it is passed as a C string.
bool ohne_steuerzeichen(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::string b64(std::string_view s) {
  return base64::kodieren({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

// 60000 ms reads "60 s", while 1500 ms stays "1500 ms" because it is no whole number of seconds.
std::string dauer_text(std::chrono::milliseconds frist) {
  const auto ms = frist.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

std::chrono::milliseconds smtp_frist() { return std::chrono::milliseconds(g_smtp_frist_ms.load()); }
void smtp_frist_setzen(std::chrono::milliseconds frist) { g_smtp_frist_ms = frist.count(); }

std::expected<SmtpTransport, ApiFehler> smtp_aufbauen(app::AppState& st, std::string_view id,
                                                      const tresor::MailKonto& konto) {
  // Checked first, so an unusable host name fails before an access token is asked for.
  if (!tls_servername_gueltig(konto.smtp.host))
    return std::unexpected(ApiFehler::other(std::string(tr("SMTP-Aufbau fehlgeschlagen:", "SMTP setup failed:")) +
                                            " invalid dns name"));
  SmtpTransport t;
  t.host = konto.smtp.host;
  t.port = konto.smtp.port;
  t.tls = konto.smtp.tls;
  t.frist = smtp_frist();
  t.nutzer = konto.adresse;
  if (konto.auth == tresor::MailAuth::oauth2) {
    auto token = mail_zugriffstoken(st, id, konto);
    if (!token) return std::unexpected(std::move(token).error());
    t.oauth2 = true;
    t.geheim.assign(token->text());
    return t;
  }
  if (!konto.passwort || nur_leer(konto.passwort->view()))
    return std::unexpected(ApiFehler::other("Kein Passwort hinterlegt.", "No password stored."));
  // Taken over as stored: the blank test above trims nothing, so spaces at either end stay part of
  // the password.
  t.geheim = *konto.passwort;
  return t;
}

SmtpVerbindung::SmtpVerbindung(mailsmtp* smtp, std::shared_ptr<StromZustand> strom)
    : smtp_(smtp), strom_(std::move(strom)) {}

SmtpVerbindung::~SmtpVerbindung() {
  if (!smtp_) return;
  // Dropped without QUIT (libetpan would send one on free).
  if (smtp_->stream) {
    mailstream_close(smtp_->stream);
    // The null pointer keeps mailsmtp_free from sending QUIT and from closing the same stream
    // twice.
    smtp_->stream = nullptr;
  }
  mailsmtp_free(smtp_);
}

// Builds the error text from the best source at hand: the recorded stream fault for a stream
// error, else the server's reply, else libetpan's text for r. With "sender refused", code 550 and
// reply "no such user\r\n" the result is "sender refused: 550 no such user".
std::string SmtpVerbindung::fehler(std::string_view was, int r) const {
  std::string out(was);
  if (r == MAILSMTP_ERROR_STREAM) {
    if (strom_->letzter && strom_->letzter->art == StromFehler::Art::Zeitueberschreitung)
      return out + ": no answer from the server within " + dauer_text(strom_->frist);
    if (strom_->letzter) return out + ": " + strom_->letzter->ursache;
    return out + ": connection error";
  }
  std::string antwort = smtp_->response ? smtp_->response : "";
  std::replace(antwort.begin(), antwort.end(), '\r', ' ');
  std::replace(antwort.begin(), antwort.end(), '\n', ' ');
  while (!antwort.empty() && antwort.back() == ' ') antwort.pop_back();
  if (smtp_->response_code > 0) out += ": " + std::to_string(smtp_->response_code);
  if (!antwort.empty()) out += " " + antwort;
  else if (smtp_->response_code <= 0) out += std::string(": ") + mailsmtp_strerror(r);
  return out;
}

std::expected<std::unique_ptr<SmtpVerbindung>, std::string> SmtpVerbindung::oeffnen(const SmtpTransport& t) {
  auto tls = TlsStrom::oeffnen_klar(t.host, t.port, t.frist);
  if (!tls) return std::unexpected(tls.error().ursache);
  // With TLS from the first byte the handshake must be finished before mailsmtp_connect, which
  // already waits for the greeting.
  if (t.tls == MailTls::ssl)
    if (auto h = (*tls)->tls_beginnen(t.frist); !h) return std::unexpected("TLS handshake failed: " + h.error().ursache);

  auto zustand = std::make_shared<StromZustand>();
  zustand->strom = std::move(*tls);
  zustand->frist = t.frist;
  mailstream* strom = etpan_strom_oeffnen(zustand);
  mailsmtp* smtp = strom ? mailsmtp_new(0, nullptr) : nullptr;
  if (!smtp) {
    // No session has taken the stream yet, so it must be closed here.
    if (strom) mailstream_close(strom);
    return std::unexpected(std::string("out of memory"));
  }
  // From here on v owns the session, so the early returns below also free it and close its stream.
  std::unique_ptr<SmtpVerbindung> v(new SmtpVerbindung(smtp, zustand));
  if (int r = mailsmtp_connect(smtp, strom); r != MAILSMTP_NO_ERROR) return std::unexpected(v->fehler("no greeting", r));

  auto hallo = [&]() -> std::expected<void, std::string> {
    int r = mailesmtp_ehlo(smtp);
    // HELO is tried only when EHLO comes back as not implemented; any other failure ends the
    // opening.
    if (r == MAILSMTP_ERROR_NOT_IMPLEMENTED) r = mailsmtp_helo(smtp);
    if (r != MAILSMTP_NO_ERROR) return std::unexpected(v->fehler("EHLO refused", r));
    return {};
  };
  if (auto h = hallo(); !h) return std::unexpected(h.error());
  if (t.tls == MailTls::starttls) {
    // An account set to STARTTLS stops here when the server does not list it, instead of signing
    // in over the plain connection.
    if (!(smtp->esmtp & MAILSMTP_ESMTP_STARTTLS)) return std::unexpected(std::string("the server does not offer STARTTLS"));
    if (int r = mailesmtp_starttls(smtp); r != MAILSMTP_NO_ERROR) return std::unexpected(v->fehler("STARTTLS refused", r));
    // The handshake runs on the TlsStrom underneath the libetpan stream, so the session carries on
    // over the same connection.
    if (auto h = zustand->strom->tls_beginnen(t.frist); !h)
      return std::unexpected("TLS handshake failed: " + h.error().ursache);
    // What the server announced in the clear does not carry over to the TLS session, and many
    // servers list AUTH only there, so EHLO is said again.
    if (auto h = hallo(); !h) return std::unexpected(h.error());
  }
  if (auto a = v->anmelden(t); !a) return std::unexpected(a.error());
  return v;
}

std::expected<void, std::string> SmtpVerbindung::anmelden(const SmtpTransport& t) {
  // Besides line breaks this refuses NUL, which separates the fields of PLAIN and would shift
  // them.
  if (!ohne_steuerzeichen(t.nutzer) || !ohne_steuerzeichen(t.geheim.view()))
    return std::unexpected(std::string("authentication failed: line break in the user name or secret"));
  if (t.oauth2) {
    if (int r = mailsmtp_oauth2_authenticate(smtp_, t.nutzer.c_str(), t.geheim.str().c_str()); r != MAILSMTP_NO_ERROR)
      return std::unexpected(fehler("authentication failed", r));
    return {};
  }
  // One exchange of the sign-in: the line out (never logged), the code back.
  auto zug = [&](std::string zeile) {
    zeile += "\r\n";
    int r = mailsmtp_send_command_private(smtp_, zeile.data());
    text_wischen(zeile);
    // A failed write becomes 0, the same value a failed read gives, so the check at the end needs
    // just one case for a lost connection.
    return r == -1 ? 0 : mailsmtp_read_response(smtp_);
  };
  int code = 0;
  if (smtp_->auth & MAILSMTP_AUTH_PLAIN) {
    // The fields are an empty authorization identity, the user and the secret, with a NUL before
    // each of the last two. User "a" and secret "b" give the bytes 00 61 00 62, in base64
    // "AGEAYg==".
    std::string feld = std::string(1, '\0') + t.nutzer + std::string(1, '\0') + t.geheim.str();
    code = zug("AUTH PLAIN " + b64(feld));
    text_wischen(feld);
  } else if (smtp_->auth & MAILSMTP_AUTH_LOGIN) {
    // Code 334 is the server's prompt for the next value. Any other code skips the remaining
    // steps, so the secret is not sent after a refused user name.
    code = zug("AUTH LOGIN");
    if (code == 334) code = zug(b64(t.nutzer));
    if (code == 334) code = zug(b64(t.geheim.view()));
  } else {
    return std::unexpected(std::string("the server offers neither AUTH PLAIN nor AUTH LOGIN"));
  }
  // 235 is the one code for a completed sign-in. Code 0 is passed on as a stream error so that
  // fehler reports the connection's fault; otherwise the server's reply makes the text.
  if (code != 235) return std::unexpected(fehler("authentication failed", code == 0 ? MAILSMTP_ERROR_STREAM : 0));
  return {};
}

bool SmtpVerbindung::noop() {
  if (!smtp_->stream) return false;
  // The reply code is tested as well as the return value, so a reply such as 421 gives false.
  return mailsmtp_noop(smtp_) == MAILSMTP_NO_ERROR && smtp_->response_code >= 200 && smtp_->response_code < 300;
}

std::expected<void, std::string> SmtpVerbindung::senden(std::string_view absender, std::span<const std::string> empfaenger,
                                                        std::string_view bytes) {
  if (!ohne_steuerzeichen(absender)) return std::unexpected(std::string("invalid sender address"));
  if (int r = mailsmtp_mail(smtp_, std::string(absender).c_str()); r != MAILSMTP_NO_ERROR)
    return std::unexpected(fehler("sender refused", r));
  // One refused or malformed recipient ends the send before DATA, so the message then goes to
  // nobody, not even to recipients already accepted.
  for (const auto& e : empfaenger) {
    if (!ohne_steuerzeichen(e)) return std::unexpected("invalid recipient address " + e);
    if (int r = mailsmtp_rcpt(smtp_, e.c_str()); r != MAILSMTP_NO_ERROR)
      return std::unexpected(fehler("recipient " + e + " refused", r));
  }
  if (int r = mailsmtp_data(smtp_); r != MAILSMTP_NO_ERROR) return std::unexpected(fehler("DATA refused", r));
  // The client ends the data with CRLF "." CRLF itself; the message's own
  // final line break is that CRLF, so the server gets exactly these bytes.
  if (bytes.ends_with("\r\n")) bytes.remove_suffix(2);
  if (int r = mailsmtp_data_message(smtp_, bytes.data(), bytes.size()); r != MAILSMTP_NO_ERROR)
    return std::unexpected(fehler("message refused", r));
  return {};
}

void SmtpVerbindung::beenden() {
  // Leaving should not take the full limit: 60 s is cut to 5 s, while a limit of 2 s stays as it
  // is.
  strom_->frist = std::min(strom_->frist, std::chrono::milliseconds(5000));
  // mailsmtp_quit closes the stream and clears the pointer, so the destructor then only has the
  // session to free.
  if (smtp_->stream) mailsmtp_quit(smtp_);
}

}  // namespace kv::mail
