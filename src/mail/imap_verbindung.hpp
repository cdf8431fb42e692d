#pragma once
// One signed-in IMAP session of one mail account over a verified TLS stream
// (libetpan on our own OpenSSL connection), and the error builder of the
// IMAP operations. Sessions are never pooled: each operation opens its own.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "tresor/dienste_mail.hpp"

struct mailimap;
struct mailimap_set;

namespace kv::app { struct AppState; }

namespace kv::mail {

// The IMAP client's description of a failed command (English, no secret).
struct ImapClientFehler {
  std::string beschreibung;
};

// The prefix of the UI language, one space, the description.
ApiFehler imap_fehler(std::string_view de, std::string_view en, ImapClientFehler fehler);

// Waiting limits: the greeting after the handshake (20 s) and every later
// read or write of a command (60 s). Settable for tests; process-wide.
struct ImapFristen {
  std::chrono::milliseconds begruessung{20000};
  std::chrono::milliseconds befehl{60000};
};
void imap_fristen_setzen(ImapFristen fristen);
ImapFristen imap_fristen();

struct StromZustand;

class ImapSitzung {
 public:
  ImapSitzung(mailimap* imap, std::shared_ptr<StromZustand> strom);
  ~ImapSitzung();
  ImapSitzung(const ImapSitzung&) = delete;
  ImapSitzung& operator=(const ImapSitzung&) = delete;

  mailimap* imap() { return imap_; }
  // The description of libetpan's result code r of the last command: the
  // transport's cause for a stream error, else the server's reply text.
  ImapClientFehler fehler(int r) const;
  // The following answers may bring at most `bytes` more; beyond that the
  // reading fails with `ursache` as the transport's cause.
  void antwort_begrenzen(std::size_t bytes, std::string ursache);
  // Sends LOGOUT and ignores its outcome.
  void abmelden();
  // Sends LOGOUT and closes the connection without reading the answer, for
  // reads whose result nothing the server still says can change.
  void abmelden_ohne_antwort();

 private:
  void strom_schliessen();
  mailimap* imap_;
  std::shared_ptr<StromZustand> strom_;
};

// Opens the TLS connection to the account's IMAP server, reads the greeting
// and signs in (LOGIN, or AUTHENTICATE XOAUTH2 with the access token); after
// a PREAUTH greeting the session is ready without signing in.
std::expected<std::unique_ptr<ImapSitzung>, ApiFehler> imap_verbinden(app::AppState& st, std::string_view id,
                                                                      const tresor::MailKonto& konto);

// True for libetpan results that mean the transport or the server's
// answer could not be read (not a NO or BAD reply).
bool imap_lesefehler(int r);

// A mailbox name that can be sent: no CR, LF or NUL.
bool imap_name_sendbar(std::string_view name);

// A libetpan message set, freed with it.
struct ImapMengeFrei {
  void operator()(mailimap_set* menge) const;
};
using ImapMenge = std::unique_ptr<mailimap_set, ImapMengeFrei>;
// The set of one UID.
ImapMenge imap_uid_menge(std::uint32_t uid);

// Refuses a folder name with CR, LF or NUL before anything is sent, with
// the folder-open text.
std::expected<void, ApiFehler> imap_ordner_pruefen(std::string_view ordner);
// SELECT of the folder; its EXISTS count.
std::expected<std::uint32_t, ApiFehler> imap_ordner_waehlen(ImapSitzung& s, std::string_view ordner);

}  // namespace kv::mail
