#pragma once
// Mail accounts as entries of the vault group "Mail": the account list for
// the mail client and the calendar, the sign-in data of one account, and
// creating or updating an account.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "mail/konto.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

inline constexpr std::string_view kMailGruppe = "Mail";

// The account and server records live with the mail client.
using mail::MailAuth;
using mail::MailKonto;
using mail::MailTls;
using mail::ServerCfg;
using mail::server_text;
using mail::server_text_lesen;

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
