/*
 * Signs an open SSH session in with a key, a password or the server's own questions. ssh_anmelden
 * tries the key first if there is one; mit_passwort and interaktiv then serve as the next step or
 * as a second factor. A step that fails with the connection gone is reported as interrupted, other
 * failures as refused. Questions that the stored password doesn't answer go to the caller through
 * fragen.
 */
#include "ssh/anmelden.hpp"

#include "ssh/schluessel.hpp"
#include "ssh/sftp_kanal.hpp"
#include "ssh/ssh_fehler.hpp"
#include "tresor/kdbx/bytes.hpp"
#include "util/datei.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::ssh {
namespace {

ApiFehler abgelehnt() {
  return ApiFehler::other("Anmeldung am Server abgelehnt – Benutzer, Passwort oder Schlüssel falsch.",
                          "Sign-in to the server refused – user, password or key wrong.");
}
ApiFehler abgebrochen() { return ApiFehler::other("Anmeldung abgebrochen.", "Sign-in canceled."); }
ApiFehler unterbrochen() { return ssh_fehler({SshFehler::Art::Unterbrochen, {}, {}}); }

// A text of nothing but white space counts as not given.
bool genutzt(const std::optional<std::string>& t) { return t && !leerraum::unicode_trimmen(*t).empty(); }

// Asks for the methods the server named in its last reply, so it is used after an attempt has been
// made.
bool weiter_mit(ssh_session s, int methode) { return (ssh_userauth_list(s, nullptr) & methode) != 0; }

// The key of the key text, else of the key file; none when neither is given.
std::expected<std::optional<SshSchluessel>, ApiFehler> schluessel_holen(const AnmeldeDaten& d) {
  tresor::kdbx::SecretString text;
  // Key text wins over a key file; when both are given, the file isn't read.
  if (genutzt(d.schluessel)) {
    text.assign(*d.schluessel);
  } else if (genutzt(d.schluessel_datei)) {
    auto gelesen = datei::lesen(std::string(leerraum::unicode_trimmen(*d.schluessel_datei)));
    if (!gelesen) return std::unexpected(schluessel_fehler_text({false, gelesen.error()}));
    text.assign(*gelesen);
    // The read buffer is overwritten once its content has been handed on, so the private key
    // doesn't linger there.
    OPENSSL_cleanse(gelesen->data(), gelesen->size());
    if (!utf8::gueltig(text.view()))
      return std::unexpected(schluessel_fehler_text({false, "not UTF-8 text"}));
  } else {
    return std::optional<SshSchluessel>{};
  }
  auto k = privater_schluessel_lesen(text.view(), d.passphrase);
  if (!k) return std::unexpected(schluessel_fehler_text(k.error()));
  return std::optional<SshSchluessel>(std::move(*k));
}

// Recognizes a plain password question: a single prompt with hidden input whose text contains
// "passw", which covers "Password:" and "Passwort:". A prompt such as "Verification code:" goes to
// the user.
bool passwort_abfrage(ssh_session s, std::string_view passwort) {
  if (passwort.empty() || ssh_userauth_kbdint_getnprompts(s) != 1) return false;
  char echo = 0;
  const char* text = ssh_userauth_kbdint_getprompt(s, 0, &echo);
  return text && !echo && utf8::klein(text).find("passw") != std::string::npos;
}

std::expected<void, ApiFehler> interaktiv(ssh_session s, const AnmeldeDaten& d, const AbfrageStellen& fragen) {
  // The stored password is used once at most. If the server asks again because it was wrong, the
  // user gets the question instead of an endless loop.
  bool automatisch_beantwortet = false;
  const std::string passwort = d.passwort.value_or("");
  int rc = ssh_userauth_kbdint(s, nullptr, nullptr);
  while (rc == SSH_AUTH_INFO) {
    // The server may send a round without prompts; nothing is set then, and the call at the end of
    // the loop just carries on.
    const int n = ssh_userauth_kbdint_getnprompts(s);
    if (n > 0 && !automatisch_beantwortet && passwort_abfrage(s, passwort)) {
      automatisch_beantwortet = true;
      ssh_userauth_kbdint_setanswer(s, 0, passwort.c_str());
    } else if (n > 0) {
      meldung::Abfrage abfrage{ssh_userauth_kbdint_getname(s), ssh_userauth_kbdint_getinstruction(s), {}};
      for (int i = 0; i < n; ++i) {
        char echo = 0;
        const char* t = ssh_userauth_kbdint_getprompt(s, static_cast<unsigned>(i), &echo);
        abfrage.fragen.push_back({t ? t : "", echo != 0});
      }
      auto antworten = fragen(abfrage);
      // No answers, or a number that doesn't match the prompts, counts as a cancel.
      if (!antworten || antworten->size() != static_cast<std::size_t>(n)) return std::unexpected(abgebrochen());
      for (int i = 0; i < n; ++i) ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(i), (*antworten)[i].c_str());
    }
    rc = ssh_userauth_kbdint(s, nullptr, nullptr);
  }
  if (rc == SSH_AUTH_SUCCESS) return {};
  if (rc == SSH_AUTH_ERROR && !ssh_is_connected(s)) return std::unexpected(unterbrochen());
  return std::unexpected(abgelehnt());
}

std::expected<void, ApiFehler> mit_passwort(ssh_session s, const AnmeldeDaten& d, bool versucht,
                                            const AbfrageStellen& fragen) {
  // Without a password the questions are the first attempt, but after a key has been tried
  // (versucht) this ends as refused.
  if (!d.passwort || d.passwort->empty()) {
    if (versucht) return std::unexpected(abgelehnt());
    return interaktiv(s, d, fragen);
  }
  const int rc = ssh_userauth_password(s, nullptr, d.passwort->c_str());
  if (rc == SSH_AUTH_SUCCESS) return {};
  if (rc == SSH_AUTH_ERROR && !ssh_is_connected(s)) return std::unexpected(unterbrochen());
  // Some servers take passwords through questions only, so a refused password gets a second chance
  // there, where interaktiv can fill it in by itself.
  if (rc != SSH_AUTH_ERROR && weiter_mit(s, SSH_AUTH_METHOD_INTERACTIVE)) return interaktiv(s, d, fragen);
  return std::unexpected(abgelehnt());
}

}  // namespace

std::expected<void, ApiFehler> ssh_anmelden(ssh_session s, const AnmeldeDaten& d, const AbfrageStellen& fragen) {
  // The key is read before anything is sent, so an unreadable one ends the sign-in without an
  // attempt at the server.
  auto schluessel = schluessel_holen(d);
  if (!schluessel) return std::unexpected(schluessel.error());
  if (!*schluessel) return mit_passwort(s, d, false, fragen);
  // libssh picks the RSA signature from the server's "server-sig-algs",
  // which the server sends right after its first NEWKEYS. The handshake may
  // end before it arrives; the service's acceptance comes after it.
  if (ssh_service_request(s, "ssh-userauth") != SSH_OK && !ssh_is_connected(s)) return std::unexpected(unterbrochen());
  // Without that extension it signs as plain "ssh-rsa", which its defaults
  // no longer accept.
  if (ssh_key_type((*schluessel)->get()) == SSH_KEYTYPE_RSA)
    ssh_options_set(s, SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, "rsa-sha2-512,rsa-sha2-256,ssh-rsa");
  const int rc = ssh_userauth_publickey(s, nullptr, (*schluessel)->get());
  if (rc == SSH_AUTH_SUCCESS) return {};
  // The key was accepted but the server wants another step. Questions come before the password, as
  // they can also ask for a one-time code.
  if (rc == SSH_AUTH_PARTIAL) {
    if (weiter_mit(s, SSH_AUTH_METHOD_INTERACTIVE)) return interaktiv(s, d, fragen);
    if (weiter_mit(s, SSH_AUTH_METHOD_PASSWORD)) return mit_passwort(s, d, true, fragen);
    return std::unexpected(abgelehnt());
  }
  if (rc == SSH_AUTH_ERROR && !ssh_is_connected(s)) return std::unexpected(unterbrochen());
  // The key was refused while the connection still stands, so a given password is tried.
  return mit_passwort(s, d, true, fragen);
}

}  // namespace kv::ssh
