#include "ssh/schluessel.hpp"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <memory>

#include "basis/sprache.hpp"
#include "ssh/draht.hpp"
#include "ssh/putty_schluessel.hpp"
#include "tresor/kdbx/codec.hpp"

namespace kv::ssh {
namespace {

using tresor::kdbx::SecretString;
using tresor::kdbx::SecureBytes;

using Schluessel = SshSchluessel;

// libssh reports why it refused a key only through its log. The log settings
// are per thread, so a call catches the texts of its own thread and puts the
// caller's settings back.
class LogFang {
 public:
  LogFang()
      : stufe_(ssh_get_log_level()), rueckruf_(ssh_get_log_callback()), daten_(ssh_get_log_userdata()) {
    ssh_set_log_level(SSH_LOG_WARN);
    ssh_set_log_callback(&LogFang::fangen);
    ssh_set_log_userdata(this);
  }
  ~LogFang() {
    ssh_set_log_callback(rueckruf_);
    ssh_set_log_userdata(daten_);
    ssh_set_log_level(stufe_);
  }
  LogFang(const LogFang&) = delete;
  LogFang& operator=(const LogFang&) = delete;

  // The last text, or the fallback when libssh said nothing.
  std::string text() const {
    return letzter_.empty() ? text_nach_sprache("unbekanntes Schlüsselformat", "unknown key format") : letzter_;
  }

 private:
  static void fangen(int, const char* funktion, const char* text, void* daten) {
    std::string_view t = text ? text : "";
    const std::string_view f = funktion ? funktion : "";
    if (!f.empty() && t.starts_with(f) && t.substr(f.size()).starts_with(": ")) t.remove_prefix(f.size() + 2);
    static_cast<LogFang*>(daten)->letzter_ = t;
  }

  int stufe_;
  ssh_logging_callback rueckruf_;
  void* daten_;
  std::string letzter_;
};

// libssh asks for a passphrase only when the key is protected and none was
// given; the answer is refused, and the question noted.
int passphrase_frage(const char*, char*, std::size_t, int, int, void* gefragt) {
  *static_cast<bool*>(gefragt) = true;
  return -1;
}

std::expected<Schluessel, SchluesselFehler> libssh_lesen(std::string_view text,
                                                        std::optional<std::string_view> passphrase) {
  const SecretString schluessel(text);  // NUL-terminated, wiped when dropped
  const SecretString pass(passphrase.value_or(""));
  LogFang fang;
  bool gefragt = false;
  ssh_key k = nullptr;
  const int rc = ssh_pki_import_privkey_base64(schluessel.str().c_str(), pass.empty() ? nullptr : pass.str().c_str(),
                                               &passphrase_frage, &gefragt, &k);
  Schluessel gelesen(k);
  if (rc == SSH_OK && gelesen) return gelesen;
  if (gefragt) return std::unexpected(SchluesselFehler{true, {}});
  return std::unexpected(SchluesselFehler{false, fang.text()});
}

// After the last field of an unencrypted private section only the padding
// 1, 2, 3, … follows, shorter than the cipher block of 8 bytes.
bool nur_auffuellung(std::string_view rest) {
  if (rest.size() >= 8) return false;
  for (std::size_t i = 0; i < rest.size(); ++i)
    if (static_cast<std::uint8_t>(rest[i]) != i + 1) return false;
  return true;
}

// The comment of a single unprotected key in the OpenSSH form: the last field
// of its private section, whatever fields the key type has before it.
std::string openssh_kommentar(std::string_view text) {
  constexpr std::string_view anfang = "-----BEGIN OPENSSH PRIVATE KEY-----";
  constexpr std::string_view ende = "-----END OPENSSH PRIVATE KEY-----";
  const auto a = text.find(anfang);
  const auto e = text.find(ende);
  if (a == std::string_view::npos || e == std::string_view::npos || e < a) return {};
  const std::string_view b64 = text.substr(a + anfang.size(), e - a - anfang.size());
  std::optional<SecureBytes> bytes = tresor::kdbx::base64_decode(b64);
  if (!bytes) return {};
  DrahtLeser l({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
  constexpr std::string_view magie{"openssh-key-v1\0", 15};
  if (!l.rest().starts_with(magie)) return {};
  l = DrahtLeser(l.rest().substr(magie.size()));
  auto chiffre = l.feld();
  if (!chiffre || *chiffre != "none" || !l.feld() || !l.feld()) return {};
  auto anzahl = l.zahl();
  if (!anzahl || *anzahl != 1 || !l.feld()) return {};
  auto privat = l.feld();
  if (!privat) return {};
  DrahtLeser p(*privat);
  if (!p.zahl() || !p.zahl() || !p.feld()) return {};  // check numbers, key type
  while (auto f = p.feld())
    if (nur_auffuellung(p.rest())) return std::string(*f);
  return {};
}

std::expected<std::string, ApiFehler> oeffentlich_schreiben(ssh_key privat) {
  LogFang fang;
  ssh_key pub = nullptr;
  char* b64 = nullptr;
  if (ssh_pki_export_privkey_to_pubkey(privat, &pub) != SSH_OK) return std::unexpected(ApiFehler::other(fang.text()));
  Schluessel oeffentlich(pub);
  if (ssh_pki_export_pubkey_base64(pub, &b64) != SSH_OK || !b64) return std::unexpected(ApiFehler::other(fang.text()));
  std::string out = std::string(ssh_key_type_to_char(ssh_key_type(pub))) + " " + b64;
  ssh_string_free_char(b64);
  return out;
}

// A PuTTY key file becomes the OpenSSH container first, which then reads
// like any other key; other texts pass unchanged.
struct Lesbar {
  SecretString umgewandelt;
  std::string_view text;
  std::optional<std::string_view> passphrase;
};
std::expected<Lesbar, SchluesselFehler> lesbar_machen(std::string_view text, std::optional<std::string_view> passphrase) {
  if (!ist_putty_schluessel(text)) return Lesbar{{}, text, passphrase};
  auto o = putty_als_openssh(text, passphrase);
  if (!o) return std::unexpected(o.error());
  return Lesbar{std::move(*o), {}, std::nullopt};
}

}  // namespace

std::expected<SshSchluessel, SchluesselFehler> privater_schluessel_lesen(std::string_view text,
                                                                       std::optional<std::string_view> passphrase) {
  auto l = lesbar_machen(text, passphrase);
  if (!l) return std::unexpected(l.error());
  return libssh_lesen(l->umgewandelt.empty() ? l->text : l->umgewandelt.view(), l->passphrase);
}

ApiFehler schluessel_fehler_text(const SchluesselFehler& f) {
  if (f.passphrase_fehlt)
    return ApiFehler::other("Der Schlüssel ist mit einer Passphrase geschützt – bitte Passphrase angeben.",
                            "The key is protected by a passphrase – please enter the passphrase.");
  return ApiFehler::other("Schlüssel nicht lesbar (falsche Passphrase?): " + f.ursache,
                          "Key not readable (wrong passphrase?): " + f.ursache);
}

std::expected<std::string, ApiFehler> oeffentlicher_schluessel_text(std::string_view privat,
                                                                    std::optional<std::string_view> passphrase) {
  auto l = lesbar_machen(privat, passphrase);
  if (!l) return std::unexpected(schluessel_fehler_text(l.error()));
  const std::string_view lesbar = l->umgewandelt.empty() ? l->text : l->umgewandelt.view();
  auto k = libssh_lesen(lesbar, l->passphrase);
  if (!k) return std::unexpected(schluessel_fehler_text(k.error()));
  auto text = oeffentlich_schreiben(k->get());
  if (!text) return text;
  if (std::string kommentar = openssh_kommentar(lesbar); !kommentar.empty()) *text += " " + kommentar;
  return text;
}

}  // namespace kv::ssh
