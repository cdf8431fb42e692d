#pragma once
// Mail accounts as entries of the vault group "Mail": the account list for
// the mail client and the calendar, the sign-in data of one account, and
// creating or updating an account. A server setting is stored as the text
// host "|" port "|" "ssl" or "starttls".
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

inline constexpr std::string_view kMailGruppe = "Mail";

enum class MailTls : std::uint8_t { ssl, starttls };
enum class MailAuth : std::uint8_t { password, app_password, oauth2 };

struct ServerCfg {
  std::string host;
  std::uint16_t port = 0;
  MailTls tls = MailTls::ssl;
  bool operator==(const ServerCfg&) const = default;
};

// Nothing without a "|", with an empty host or with a port that is not
// 1 to 65535; blanks around the parts are ignored; a kind other than
// exactly "starttls" is TLS; a part after a third "|" is ignored.
std::optional<ServerCfg> server_text_lesen(std::string_view text);
// The trimmed host, "|", the port, "|", "ssl" or "starttls".
std::string server_text(const ServerCfg& cfg);

// One row of the account list; no secret.
struct MailKontoEintrag {
  std::string id;
  std::string anbieterId;
  std::string anzeigename;
  std::string adresse;
  ServerCfg imap;
  ServerCfg smtp;
  MailAuth auth = MailAuth::password;
  std::string signatur;
  bool hatPasswort = false;
  bool hatOauth = false;
  std::vector<std::string> shared;
};

// The sign-in data of one account.
struct MailKonto {
  std::string adresse;
  std::string anbieterId;
  ServerCfg imap;
  ServerCfg smtp;
  MailAuth auth = MailAuth::password;
  std::optional<kdbx::SecretString> passwort;
  std::optional<kdbx::SecretString> oauthRefresh;
  std::vector<std::string> shared;
};

// Saving an account; a value left out keeps the stored one.
struct MailSpeichern {
  std::optional<std::string> id;  // none: a new account
  std::string anbieterId;
  std::string anzeigename;
  std::string adresse;
  ServerCfg imap;
  ServerCfg smtp;
  MailAuth auth = MailAuth::password;
  std::optional<kdbx::SecretString> passwort;
  std::optional<kdbx::SecretString> oauthRefresh;
  std::string signatur;
  std::optional<std::vector<std::string>> shared;
};

// The accounts with readable server texts, by display name.
std::expected<std::vector<MailKontoEintrag>, ApiFehler> mail_eintraege_auflisten(TresorHalter& halter);
// The account with this id wherever it lies in the vault.
std::expected<MailKonto, ApiFehler> mail_konto_lesen(TresorHalter& halter, std::string_view id);
// The new account's id, or the id as given for an update.
std::expected<std::string, ApiFehler> mail_konto_schreiben(TresorHalter& halter, const MailSpeichern& konto);

}  // namespace kv::tresor
