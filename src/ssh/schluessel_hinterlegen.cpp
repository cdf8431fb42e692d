#include "ssh/schluessel_hinterlegen.hpp"

#include <libssh/libssh.h>

#include <algorithm>
#include <array>

#include "basis/sprache.hpp"
#include "ssh/schluessel.hpp"
#include "ssh/sftp_kanal.hpp"
#include "ssh/verbindung.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::ssh {
namespace {

constexpr std::string_view MARKE = "KORVANE-OK";
// What is kept of a command's output; only its start and the marker count.
constexpr std::size_t AUSGABE_MAX = 1u << 20;

constexpr std::array<std::string_view, 8> SCHLUESSELARTEN = {
    "ssh-ed25519",         "ssh-rsa", "ecdsa-sha2-nistp256",        "ecdsa-sha2-nistp384",
    "ecdsa-sha2-nistp521", "ssh-dss", "sk-ssh-ed25519@openssh.com", "sk-ecdsa-sha2-nistp256@openssh.com"};

bool ist_oeffentlicher_schluessel(std::string_view zeile) {
  const auto blank = zeile.find(' ');
  if (blank == std::string_view::npos) return false;
  const std::string art(zeile.substr(0, blank));
  if (std::ranges::find(SCHLUESSELARTEN, art) == SCHLUESSELARTEN.end()) return false;
  std::string_view rest = zeile.substr(blank + 1);
  const std::string daten(rest.substr(0, rest.find(' ')));
  if (daten.empty()) return false;
  const ssh_keytypes_e typ = ssh_key_type_from_name(art.c_str());
  if (typ == SSH_KEYTYPE_UNKNOWN) return false;
  ssh_key roh = nullptr;
  if (ssh_pki_import_pubkey_base64(daten.c_str(), typ, &roh) != SSH_OK) return false;
  const SshSchluessel schluessel(roh);
  return ssh_key_type(schluessel.get()) == typ;
}

bool erlaubt(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view(" +/=._@-").find(c) != std::string_view::npos;
}

ApiFehler nicht_hinterlegt(std::string_view ausgabe) {
  const std::string lesbar = utf8::ersetzen(ausgabe);
  const std::string auszug(utf8::kuerzen(leerraum::unicode_trimmen(lesbar), 200));
  return ApiFehler::other(text_nach_sprache("Schlüssel konnte nicht hinterlegt werden (Windows-Server oder "
                                            "eingeschränkte Shell?). Bitte den öffentlichen Schlüssel von Hand in "
                                            "authorized_keys eintragen. ",
                                            "The key couldn't be stored (Windows server or restricted shell?). "
                                            "Please add the public key to authorized_keys by hand. ") +
                          auszug);
}

// Takes what the channel has received so far, up to the cap.
void mitnehmen(VerbindungsKanal& kanal, std::string& ausgabe) {
  char puffer[16384];
  for (;;) {
    auto n = kanal.lesen(puffer, sizeof puffer, std::chrono::milliseconds(0));
    if (!n || *n == 0) return;
    ausgabe.append(puffer, std::min(*n, AUSGABE_MAX - std::min(AUSGABE_MAX, ausgabe.size())));
  }
}

}  // namespace

std::expected<std::string, ApiFehler> schluessel_zeile_pruefen(std::string_view oeffentlich) {
  const std::string_view zeile = leerraum::unicode_trimmen(oeffentlich);
  if (!ist_oeffentlicher_schluessel(zeile))
    return std::unexpected(ApiFehler::other("Kein gültiger öffentlicher Schlüssel.", "Not a valid public key."));
  if (!std::ranges::all_of(zeile, erlaubt))
    return std::unexpected(ApiFehler::other("Der Kommentar des Schlüssels enthält unzulässige Zeichen.",
                                            "The key comment contains invalid characters."));
  return std::string(zeile);
}

std::string hinterlegen_befehl(std::string_view zeile) {
  const std::string z(zeile);
  return "umask 077; mkdir -p ~/.ssh && touch ~/.ssh/authorized_keys && (grep -qxF '" + z +
         "' ~/.ssh/authorized_keys || echo '" + z + "' >> ~/.ssh/authorized_keys) && echo " + std::string(MARKE);
}

std::expected<void, ApiFehler> schluessel_hinterlegen(SshVerbindung& verbindung, std::string_view zeile,
                                                     std::chrono::milliseconds frist) {
  const std::string befehl = hinterlegen_befehl(zeile);
  auto kanal = verbindung.kanal_oeffnen(
      [&befehl](ssh_session sitzung, ssh_channel k) -> std::expected<void, ApiFehler> {
        if (ssh_channel_open_session(k) != SSH_OK || ssh_channel_request_exec(k, befehl.c_str()) != SSH_OK)
          return std::unexpected(ssh_fehler(ssh_fehler_von(sitzung)));
        return {};
      },
      true);
  if (!kanal) return std::unexpected(kanal.error());
  std::string ausgabe;
  std::uint64_t bekannt = 0;
  for (;;) {
    const VerbindungsKanal::Stand stand = (*kanal)->abwarten(bekannt, frist);
    mitnehmen(**kanal, ausgabe);
    if (stand.meldungen == bekannt || stand.vom_server_geschlossen || stand.abgerissen) break;
    bekannt = stand.meldungen;
  }
  const auto status = (*kanal)->exit_status();
  if (status && *status == 0 && ausgabe.find(MARKE) != std::string::npos) return {};
  return std::unexpected(nicht_hinterlegt(ausgabe));
}

}  // namespace kv::ssh
