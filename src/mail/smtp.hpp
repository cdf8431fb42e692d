#pragma once
// The SMTP transport of a mail account (libetpan's SMTP client over our
// verified TLS stream): TLS from the first byte or STARTTLS as the account
// says, sign-in with PLAIN or LOGIN (XOAUTH2 for OAuth accounts), a time
// limit for connecting and for every exchange. A transport opens nothing by
// itself; every send or test opens its own connection.
#include <chrono>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "tresor/dienste_mail.hpp"

struct mailsmtp;

namespace kv::app { struct AppState; }

namespace kv::mail {

struct StromZustand;

// The time limit of connecting and of each exchange (60 s); settable for
// tests, process-wide.
std::chrono::milliseconds smtp_frist();
void smtp_frist_setzen(std::chrono::milliseconds frist);

struct SmtpTransport {
  std::string host;
  std::uint16_t port = 0;
  MailTls tls = MailTls::ssl;
  std::chrono::milliseconds frist{60000};
  bool oauth2 = false;  // XOAUTH2 only; else PLAIN, or LOGIN when PLAIN is not offered
  std::string nutzer;
  tresor::kdbx::SecretString geheim;  // password or access token
};

// Checks the host for TLS ("SMTP-Aufbau fehlgeschlagen: ..."), then the
// sign-in data: the access token for OAuth accounts (the token's errors
// unchanged), else the stored password ("Kein Passwort hinterlegt." when
// none, empty or only white space).
std::expected<SmtpTransport, ApiFehler> smtp_aufbauen(app::AppState& st, std::string_view id,
                                                      const tresor::MailKonto& konto);

// One signed-in SMTP connection. Errors are the client's English
// description of the fault (no secret).
class SmtpVerbindung {
 public:
  // Connects, reads the greeting, says EHLO, starts TLS when the transport
  // asks for STARTTLS (the server must offer it) and signs in.
  static std::expected<std::unique_ptr<SmtpVerbindung>, std::string> oeffnen(const SmtpTransport& t);
  ~SmtpVerbindung();
  SmtpVerbindung(const SmtpVerbindung&) = delete;
  SmtpVerbindung& operator=(const SmtpVerbindung&) = delete;

  // NOOP; true for a positive (2xx) reply.
  bool noop();
  // MAIL FROM, RCPT TO for every recipient, DATA with the bytes.
  std::expected<void, std::string> senden(std::string_view absender, std::span<const std::string> empfaenger,
                                          std::string_view bytes);
  // QUIT without waiting for the reply, and closing.
  void beenden();

 private:
  SmtpVerbindung(mailsmtp* smtp, std::shared_ptr<StromZustand> strom);
  std::string fehler(std::string_view was, int r) const;
  std::expected<void, std::string> anmelden(const SmtpTransport& t);
  mailsmtp* smtp_;
  std::shared_ptr<StromZustand> strom_;
};

}  // namespace kv::mail
