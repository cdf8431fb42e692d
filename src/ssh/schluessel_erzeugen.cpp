#include "ssh/schluessel_erzeugen.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "ssh/draht.hpp"
#include "tresor/kdbx/codec.hpp"

namespace kv::ssh {
namespace {

using tresor::kdbx::SecretString;

constexpr std::string_view PRIVAT_ANFANG = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
constexpr std::string_view PRIVAT_ENDE = "-----END OPENSSH PRIVATE KEY-----\n";
constexpr std::size_t B64_ZEILE = 70;
constexpr std::string_view ED25519_TYP = "ssh-ed25519";

// Bytes straight from the kernel's random generator.
bool systemzufall(unsigned char* ziel, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::getrandom(ziel, n, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    ziel += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// A buffer whose contents are wiped when it goes out of scope.
template <std::size_t N>
struct Geheimpuffer {
  unsigned char b[N] = {};
  ~Geheimpuffer() { OPENSSL_cleanse(b, N); }
  std::string_view sicht(std::size_t n = N) const { return {reinterpret_cast<const char*>(b), n}; }
};

// A wire buffer of a known final size, so that it never moves, wiped at the end.
struct GeheimerDraht {
  DrahtSchreiber w;
  explicit GeheimerDraht(std::size_t groesse) { w.text().reserve(groesse); }
  ~GeheimerDraht() { OPENSSL_cleanse(w.text().data(), w.text().size()); }
};

struct PkeyFrei {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

ApiFehler openssl_fehler(std::string_view schritt) {
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  return ApiFehler::other("Ed25519: " + std::string(schritt) + ": " + text);
}

}  // namespace

SecretString openssh_privat_text(std::string_view algorithmus, std::string_view oeffentlich_blob,
                                 std::string_view schluessel_felder, std::string_view kommentar) {
  Geheimpuffer<4> pruef;
  if (!systemzufall(pruef.b, 4)) pruef.b[0] = 1;  // the check numbers only need to match each other
  GeheimerDraht abschnitt(8 + 4 + algorithmus.size() + schluessel_felder.size() + 4 + kommentar.size() + 8);
  abschnitt.w.roh(pruef.sicht()).roh(pruef.sicht()).feld(algorithmus).roh(schluessel_felder).feld(kommentar);
  for (std::uint8_t i = 1; abschnitt.w.text().size() % 8 != 0; ++i) abschnitt.w.byte(i);
  const std::string_view magie("openssh-key-v1\0", 15);
  GeheimerDraht behaelter(magie.size() + 8 + 8 + 4 + 4 + 4 + oeffentlich_blob.size() + 4 + abschnitt.w.text().size());
  behaelter.w.roh(magie).feld("none").feld("none").feld("").zahl(1).feld(oeffentlich_blob).feld(abschnitt.w.text());
  const SecretString b64(tresor::kdbx::base64_encode(tresor::kdbx::as_bytes(behaelter.w.text())));
  std::string text;
  text.reserve(PRIVAT_ANFANG.size() + b64.size() + (b64.size() + B64_ZEILE - 1) / B64_ZEILE + PRIVAT_ENDE.size());
  text.append(PRIVAT_ANFANG);
  for (std::size_t i = 0; i < b64.size(); i += B64_ZEILE) text.append(b64.view().substr(i, B64_ZEILE)).push_back('\n');
  text.append(PRIVAT_ENDE);
  return SecretString(std::move(text));
}

std::string schluessel_kommentar(std::optional<std::string_view> benutzer) {
  constexpr std::size_t MAX = 64;
  std::string out;
  auto erlaubt = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '@' || c == '-';
  };
  for (char c : "korvane-" + std::string(benutzer.value_or("")))
    if (erlaubt(c) && out.size() < MAX) out.push_back(c);
  return out;
}

std::expected<ErzeugterSchluessel, ApiFehler> ed25519_erzeugen(std::string_view kommentar) {
  // seed followed by the public key: the private field of OpenSSH's Ed25519 section.
  Geheimpuffer<64> paar;
  if (!systemzufall(paar.b, 32))
    return std::unexpected(ApiFehler::other("Zufallsquelle nicht lesbar: " + std::string(std::strerror(errno)),
                                            "Random source not readable: " + std::string(std::strerror(errno))));
  std::unique_ptr<EVP_PKEY, PkeyFrei> k(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, paar.b, 32));
  if (!k) return std::unexpected(openssl_fehler("key"));
  std::size_t laenge = 32;
  if (EVP_PKEY_get_raw_public_key(k.get(), paar.b + 32, &laenge) != 1 || laenge != 32)
    return std::unexpected(openssl_fehler("public key"));
  const std::string_view oeffentlich = paar.sicht(64).substr(32);

  DrahtSchreiber blob;
  blob.feld(ED25519_TYP).feld(oeffentlich);
  GeheimerDraht felder(4 + 32 + 4 + 64);
  felder.w.feld(oeffentlich).feld(paar.sicht(64));
  ErzeugterSchluessel s;
  s.privat = openssh_privat_text(ED25519_TYP, blob.text(), felder.w.text(), kommentar);
  s.oeffentlich = std::string(ED25519_TYP) + " " + tresor::kdbx::base64_encode(tresor::kdbx::as_bytes(blob.text())) + " " +
                  std::string(kommentar);
  return s;
}

}  // namespace kv::ssh
