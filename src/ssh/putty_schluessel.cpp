#include "ssh/putty_schluessel.hpp"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <map>
#include <string>

#include "basis/sprache.hpp"
#include "ssh/draht.hpp"
#include "ssh/schluessel_erzeugen.hpp"
#include "ssh/zeilen.hpp"
#include "tresor/kdbx/codec.hpp"
#include "util/hex.hpp"

namespace kv::ssh {
namespace {

using tresor::kdbx::SecretString;
using tresor::kdbx::SecureBytes;

// Limits on a file's Argon2 cost, far above what puttygen writes.
constexpr unsigned long ARGON2_SPEICHER_MAX = 1u << 20;  // KiB
constexpr unsigned long ARGON2_DURCHGAENGE_MAX = 1000;
constexpr unsigned long ARGON2_PARALLEL_MAX = 64;

SchluesselFehler kaputt(std::string_view de, std::string_view en) { return {false, text_nach_sprache(de, en)}; }
SchluesselFehler beschaedigt() { return kaputt("PuTTY-Schlüsseldatei beschädigt", "damaged PuTTY key file"); }

std::string_view sicht(const SecureBytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

struct PuttyDatei {
  int version = 0;
  std::string algorithmus, verschluesselung, kommentar, mac;
  std::string ableitung, salz;
  unsigned long speicher = 0, durchgaenge = 0, parallel = 0;
  SecureBytes oeffentlich, privat;
};

std::optional<unsigned long> zahl_lesen(std::string_view t) {
  if (t.empty() || t.size() > 9) return std::nullopt;
  unsigned long v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  return v;
}

// "Key: value" lines; the "Public-Lines"/"Private-Lines" counts take that
// many base64 lines after them.
std::optional<PuttyDatei> datei_lesen(std::string_view text) {
  const std::vector<std::string_view> zeilen = textzeilen(text);
  PuttyDatei d;
  std::map<std::string, std::string, std::less<>> felder;
  for (std::size_t i = 0; i < zeilen.size(); ++i) {
    const auto trenner = zeilen[i].find(": ");
    if (trenner == std::string_view::npos) {
      if (zeilen[i].empty()) continue;
      return std::nullopt;
    }
    const std::string_view name = zeilen[i].substr(0, trenner), wert = zeilen[i].substr(trenner + 2);
    if (name == "Public-Lines" || name == "Private-Lines") {
      auto n = zahl_lesen(wert);
      if (!n || *n > zeilen.size() - i - 1) return std::nullopt;
      std::string b64;
      for (unsigned long j = 0; j < *n; ++j) b64 += zeilen[++i];
      auto bytes = tresor::kdbx::base64_decode(b64);
      if (!bytes) return std::nullopt;
      (name == "Public-Lines" ? d.oeffentlich : d.privat) = std::move(*bytes);
      continue;
    }
    felder.emplace(std::string(name), std::string(wert));
  }
  auto feld = [&](std::string_view n) -> std::string {
    auto it = felder.find(n);
    return it == felder.end() ? std::string() : it->second;
  };
  if (auto a = feld("PuTTY-User-Key-File-3"); !a.empty()) {
    d.version = 3;
    d.algorithmus = a;
  } else if (auto b = feld("PuTTY-User-Key-File-2"); !b.empty()) {
    d.version = 2;
    d.algorithmus = b;
  } else {
    return std::nullopt;
  }
  d.verschluesselung = feld("Encryption");
  d.kommentar = feld("Comment");
  d.mac = feld("Private-MAC");
  d.ableitung = feld("Key-Derivation");
  d.salz = feld("Argon2-Salt");
  d.speicher = zahl_lesen(feld("Argon2-Memory")).value_or(0);
  d.durchgaenge = zahl_lesen(feld("Argon2-Passes")).value_or(0);
  d.parallel = zahl_lesen(feld("Argon2-Parallelism")).value_or(0);
  return d;
}

struct Schluesselstoff {
  SecureBytes chiffre, iv, mac;
};

SecureBytes sha1(std::string_view daten) {
  SecureBytes out(SHA_DIGEST_LENGTH);
  SHA1(reinterpret_cast<const unsigned char*>(daten.data()), daten.size(), out.data());
  return out;
}

std::expected<Schluesselstoff, SchluesselFehler> v2_stoff(const SecretString& pass, bool verschluesselt) {
  Schluesselstoff s;
  const SecretString mac_eingabe(std::string("putty-private-key-file-mac-key") + pass.str());
  s.mac = sha1(mac_eingabe.view());
  if (verschluesselt) {
    for (char zaehler : {'\0', '\1'}) {
      const SecretString eingabe(std::string("\0\0\0", 3) + zaehler + pass.str());
      const SecureBytes h = sha1(eingabe.view());
      s.chiffre.insert(s.chiffre.end(), h.begin(), h.end());
    }
    s.chiffre.resize(32);
    s.iv.assign(16, 0);
  }
  return s;
}

std::expected<Schluesselstoff, SchluesselFehler> v3_stoff(const PuttyDatei& d, const SecretString& pass) {
  argon2_type art;
  if (d.ableitung == "Argon2id") art = Argon2_id;
  else if (d.ableitung == "Argon2i") art = Argon2_i;
  else if (d.ableitung == "Argon2d") art = Argon2_d;
  else return std::unexpected(kaputt("unbekannte Schlüsselableitung", "unknown key derivation"));
  auto salz = tresor::kdbx::hex_decode(d.salz);
  if (!salz || d.speicher == 0 || d.speicher > ARGON2_SPEICHER_MAX || d.durchgaenge == 0 ||
      d.durchgaenge > ARGON2_DURCHGAENGE_MAX || d.parallel == 0 || d.parallel > ARGON2_PARALLEL_MAX)
    return std::unexpected(beschaedigt());
  SecureBytes stoff(80);
  if (argon2_hash(static_cast<std::uint32_t>(d.durchgaenge), static_cast<std::uint32_t>(d.speicher),
                  static_cast<std::uint32_t>(d.parallel), pass.str().data(), pass.size(), salz->data(), salz->size(),
                  stoff.data(), stoff.size(), nullptr, 0, art, ARGON2_VERSION_13) != ARGON2_OK)
    return std::unexpected(kaputt("Argon2 fehlgeschlagen", "Argon2 failed"));
  return Schluesselstoff{SecureBytes(stoff.begin(), stoff.begin() + 32), SecureBytes(stoff.begin() + 32, stoff.begin() + 48),
                         SecureBytes(stoff.begin() + 48, stoff.end())};
}

std::optional<SecureBytes> entschluesseln(const SecureBytes& daten, const Schluesselstoff& s) {
  if (daten.size() % 16 != 0) return std::nullopt;
  SecureBytes out(daten.size() + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0, m = 0;
  const bool gut = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, s.chiffre.data(), s.iv.data()) == 1 &&
                   EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                   EVP_DecryptUpdate(ctx, out.data(), &n, daten.data(), static_cast<int>(daten.size())) == 1 &&
                   EVP_DecryptFinal_ex(ctx, out.data() + n, &m) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!gut) return std::nullopt;
  out.resize(static_cast<std::size_t>(n + m));
  return out;
}

bool mac_stimmt(const PuttyDatei& d, const SecureBytes& privat, const Schluesselstoff& s) {
  DrahtSchreiber w;
  w.feld(d.algorithmus).feld(d.verschluesselung).feld(d.kommentar).feld(sicht(d.oeffentlich)).feld(sicht(privat));
  const SecretString daten(w.text());
  OPENSSL_cleanse(w.text().data(), w.text().size());
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int laenge = 0;
  static constexpr unsigned char leer = 0;
  HMAC(d.version == 2 ? EVP_sha1() : EVP_sha256(), s.mac.empty() ? &leer : s.mac.data(), static_cast<int>(s.mac.size()),
       reinterpret_cast<const unsigned char*>(daten.str().data()), daten.size(), mac, &laenge);
  const std::string erwartet = hex::kodieren(std::span<const std::uint8_t>(mac, laenge));
  return erwartet.size() == d.mac.size() && CRYPTO_memcmp(erwartet.data(), d.mac.data(), erwartet.size()) == 0;
}

// The key fields of OpenSSH's private section, from PuTTY's public and
// private blobs.
std::optional<std::string> openssh_felder(std::string_view algorithmus, std::string_view pub, std::string_view priv) {
  DrahtLeser p(pub), q(priv);
  if (p.feld() != algorithmus) return std::nullopt;
  DrahtSchreiber w;
  if (algorithmus == "ssh-ed25519") {
    auto a = p.feld();
    auto s = q.feld();
    if (!a || !s || a->size() != 32 || s->size() != 32) return std::nullopt;
    w.feld(*a).feld(std::string(*s) + std::string(*a));
  } else if (algorithmus == "ssh-rsa") {
    auto e = p.feld(), n = p.feld();
    auto dd = q.feld(), pp = q.feld(), qq = q.feld(), iqmp = q.feld();
    if (!e || !n || !dd || !pp || !qq || !iqmp) return std::nullopt;
    w.feld(*n).feld(*e).feld(*dd).feld(*iqmp).feld(*pp).feld(*qq);
  } else if (algorithmus.starts_with("ecdsa-sha2-")) {
    auto kurve = p.feld(), punkt = p.feld();
    auto dd = q.feld();
    if (!kurve || !punkt || !dd) return std::nullopt;
    w.feld(*kurve).feld(*punkt).feld(*dd);
  } else {
    return std::nullopt;
  }
  return std::move(w.text());
}

}  // namespace

bool ist_putty_schluessel(std::string_view text) { return text.starts_with("PuTTY-User-Key-File-"); }

std::expected<SecretString, SchluesselFehler> putty_als_openssh(std::string_view text,
                                                               std::optional<std::string_view> passphrase) {
  auto d = datei_lesen(text);
  if (!d) return std::unexpected(beschaedigt());
  const bool verschluesselt = d->verschluesselung == "aes256-cbc";
  if (!verschluesselt && d->verschluesselung != "none")
    return std::unexpected(kaputt("unbekannte Verschlüsselung", "unknown encryption"));
  const SecretString pass(verschluesselt ? passphrase.value_or("") : "");
  if (verschluesselt && pass.empty()) return std::unexpected(SchluesselFehler{true, {}});
  Schluesselstoff stoff;
  if (d->version == 2) {
    auto s = v2_stoff(pass, verschluesselt);
    if (!s) return std::unexpected(s.error());
    stoff = std::move(*s);
  } else if (verschluesselt) {
    auto s = v3_stoff(*d, pass);
    if (!s) return std::unexpected(s.error());
    stoff = std::move(*s);
  }
  SecureBytes privat = d->privat;
  if (verschluesselt) {
    auto klar = entschluesseln(d->privat, stoff);
    if (!klar) return std::unexpected(beschaedigt());
    privat = std::move(*klar);
  }
  if (!mac_stimmt(*d, privat, stoff))
    return std::unexpected(kaputt("PuTTY-Schlüssel: Prüfsumme falsch", "PuTTY key: MAC mismatch"));
  auto felder = openssh_felder(d->algorithmus, sicht(d->oeffentlich), sicht(privat));
  if (!felder)
    return std::unexpected(kaputt("PuTTY-Schlüsseltyp nicht unterstützt", "PuTTY key type not supported"));
  SecretString out = openssh_privat_text(d->algorithmus, sicht(d->oeffentlich), *felder, d->kommentar);
  OPENSSL_cleanse(felder->data(), felder->size());
  return out;
}

}  // namespace kv::ssh
