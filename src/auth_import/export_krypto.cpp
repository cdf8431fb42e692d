// The two JSON exports that may come encrypted: Aegis (a vault under a
// master key that password slots hold, scrypt and AES-256-GCM) and 2FAS
// (PBKDF2-HMAC-SHA256 and AES-256-GCM).
#include <memory>

#include <openssl/evp.h>

#include "auth_import/export_hilfen.hpp"
#include "util/wischen.hpp"

namespace kv::auth_import::detail {
namespace {

constexpr std::string_view AEGIS = "Aegis";
constexpr std::string_view ZWEIFAS = "2FAS";
// The most memory one scrypt derivation may take (128 · r · N bytes).
constexpr std::uint64_t SCRYPT_SPEICHER_GRENZE = 256ull * 1024 * 1024;

using Text = std::string_view;

Text als_text(std::optional<std::string_view> p) { return p.value_or(""); }

// AES-256-GCM with a 16-byte tag at the end of `daten`, no associated data.
std::optional<SecureBytes> gcm_oeffnen(const SecureBytes& schluessel, const SecureBytes& iv, const SecureBytes& daten) {
  // The key must have the AES-256 length and the data must at least hold the tag. Exactly 16 bytes
  // is allowed and means an empty plaintext.
  if (schluessel.size() != 32 || daten.size() < 16 || iv.empty()) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  const std::size_t laenge = daten.size() - 16;
  // The extra 16 bytes keep the buffer non-empty even when the input is only a tag; the resize
  // below cuts it to the real length.
  SecureBytes klar(laenge + 16);
  int n = 0, rest = 0;
  // The order matters: the IV length must be set before key and IV are loaded, and the tag before
  // the final call. That final call verifies the tag, so plaintext from the update step must not
  // leave this function unless it succeeds.
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, schluessel.data(), iv.data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), klar.data(), &n, daten.data(), static_cast<int>(laenge)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, const_cast<std::uint8_t*>(daten.data() + laenge)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), klar.data() + n, &rest) != 1)
    return std::nullopt;
  klar.resize(static_cast<std::size_t>(n + rest));
  return klar;
}

// Appends a separately stored tag to its ciphertext, the layout gcm_oeffnen expects.
SecureBytes verbinden(SecureBytes a, const SecureBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Broken and oversized JSON both come back empty. On success the caller owns a decrypted tree and
// has to wipe it.
std::optional<Json> json_aus(const SecureBytes& klar) {
  std::optional<Json> j;
  (void)json_lesen({reinterpret_cast<const char*>(klar.data()), klar.size()}, j);
  return j;
}

// scrypt requires N to be a power of two above 1. For example 16 & 15 is 0 and passes, while 24 &
// 23 is 16 and fails.
bool zweierpotenz(std::uint64_t n) { return n >= 2 && (n & (n - 1)) == 0; }

// The master key from the first password slot that opens.
std::optional<SecureBytes> aegis_hauptschluessel(const Json& slots, Text passwort) {
  if (!slots.is_array()) return std::nullopt;
  // A slot that is malformed, too costly or does not open is passed over, so one bad slot does not
  // block a later one. An empty result means that no slot opened.
  for (const auto& slot : slots) {
    const auto typ = zahl(slot, "type");
    const auto salz = hex_lesen(text(slot, "salt"));
    const auto n = zahl(slot, "n"), r = zahl(slot, "r"), p = zahl(slot, "p");
    if (typ != 1u || !salz || !n || !r || !p) continue;
    // These bounds also keep the products below from overflowing: 128 * 64 * 2^22 is 2^35, well
    // within 64 bits.
    if (*p < 1 || *p > 16 || *r < 1 || *r > 64 || !zweierpotenz(*n) || *n > (1u << 22)) continue;
    // With r = 8, N = 2^18 needs exactly 256 MiB and is still tried; N = 2^19 is skipped.
    if (128 * *r * *n > SCRYPT_SPEICHER_GRENZE) continue;
    const Json& params = glied(slot, "key_params");
    const auto verschluesselt = hex_lesen(text(slot, "key"));
    const auto nonce = hex_lesen(text(params, "nonce"));
    const auto tag = hex_lesen(text(params, "tag"));
    if (!verschluesselt || !nonce || !tag) continue;
    SecureBytes abgeleitet(32);
    // OpenSSL refuses a derivation that needs more than the limit passed in, and its default is 32
    // MiB. N = 32768, r = 8, p = 1 already needs 128 * 8 * 32771 = 33557504 bytes, slightly more,
    // so the limit is computed from the parameters with 1 MiB to spare.
    const std::uint64_t speicher = 128 * *r * (*n + *p + 2) + (1u << 20);
    if (EVP_PBE_scrypt(passwort.data(), passwort.size(), salz->data(), salz->size(), *n, *r, *p, speicher,
                       abgeleitet.data(), abgeleitet.size()) != 1)
      continue;
    // The tag check doubles as the password check: a wrong password derives a wrong key, the tag
    // fails and the next slot gets its turn.
    if (auto haupt = gcm_oeffnen(abgeleitet, *nonce, verbinden(*verschluesselt, *tag))) return haupt;
  }
  return std::nullopt;
}

// Shared by the plain and the decrypted path. Callers check beforehand that "entries" is an array,
// because this loop does not.
void aegis_eintraege(const Json& tresor, ImportErgebnis& e) {
  for (const auto& eintrag : glied(tresor, "entries")) {
    const Text titel = text(eintrag, "issuer"), konto = text(eintrag, "name");
    // Skip texts name the issuer, or the account when the issuer is blank.
    const Text label = leer(titel) ? konto : titel;
    if (auto grund = typ_pruefen(text(eintrag, "type"))) {
      ueberspringen(e, label, *grund);
      continue;
    }
    const Json& info = glied(eintrag, "info");
    aufnehmen(e,
              schluessel_bauen({titel, konto, text(info, "secret"), zahl(info, "digits"), zahl(info, "period"),
                                text(info, "algo")}),
              label);
  }
}

void zweifas_dienste(const Json& dienste, ImportErgebnis& e) {
  // An absent or wrongly typed list adds nothing and raises no error, so a plain export without
  // services reads as an empty import.
  if (!dienste.is_array()) return;
  for (const auto& d : dienste) {
    const Json& otp = glied(d, "otp");
    Text titel = text(d, "name");
    // Blank names fall back to the issuer and blank accounts to the label. If both title sources
    // are blank, the skip text shows "?".
    if (leer(titel)) titel = text(otp, "issuer");
    Text konto = text(otp, "account");
    if (leer(konto)) konto = text(otp, "label");
    if (auto grund = typ_pruefen(text(otp, "tokenType"))) {
      ueberspringen(e, titel, *grund);
      continue;
    }
    aufnehmen(e,
              schluessel_bauen({titel, konto, text(d, "secret"), zahl(otp, "digits"), zahl(otp, "period"),
                                text(otp, "algorithm")}),
              titel);
  }
}

}  // namespace

std::expected<Ausgang, ApiFehler> aegis_lesen(Json& wurzel, std::optional<std::string_view> passwort,
                                              ImportErgebnis& e) {
  const Json& db = glied(wurzel, "db");
  // The type of "db" tells the two forms apart: an object is the plain vault, a string is the
  // Base64 of an encrypted one. A password given with a plain vault is ignored.
  if (db.is_object()) {
    if (!glied(db, "entries").is_array()) return std::unexpected(beschaedigt(AEGIS));
    aegis_eintraege(db, e);
    return Ausgang::gelesen;
  }
  if (!db.is_string()) return std::unexpected(beschaedigt(AEGIS));
  if (!passwort) return Ausgang::passwort_noetig;
  const Json& header = glied(wurzel, "header");
  const Json& params = glied(header, "params");
  const auto inhalt = base64_nachsichtig(db.get_ref<const std::string&>());
  const auto nonce = hex_lesen(text(params, "nonce"));
  const auto tag = hex_lesen(text(params, "tag"));
  // Checked before the slots are tried, so a damaged file is reported without paying for scrypt.
  if (!inhalt || !nonce || !tag) return std::unexpected(beschaedigt(AEGIS));
  const auto haupt = aegis_hauptschluessel(glied(header, "slots"), als_text(passwort));
  if (!haupt) return std::unexpected(passwort_falsch());
  const auto klar = gcm_oeffnen(*haupt, *nonce, verbinden(*inhalt, *tag));
  // A slot has opened by now, which proves the password right, so a failure from here on is
  // reported as damage.
  if (!klar) return std::unexpected(beschaedigt(AEGIS));
  auto tresor = json_aus(*klar);
  if (!tresor) return std::unexpected(beschaedigt(AEGIS));
  // The answer is kept in a variable because the tree must be wiped on both outcomes before
  // returning.
  const bool gut = glied(*tresor, "entries").is_array();
  if (gut) aegis_eintraege(*tresor, e);
  json_wischen(*tresor);
  if (!gut) return std::unexpected(beschaedigt(AEGIS));
  return Ausgang::gelesen;
}

std::expected<Ausgang, ApiFehler> zweifas_lesen(Json& wurzel, std::optional<std::string_view> passwort,
                                                ImportErgebnis& e) {
  const Text verschluesselt = text(wurzel, "servicesEncrypted");
  if (verschluesselt.empty()) {
    zweifas_dienste(glied(wurzel, "services"), e);
    return Ausgang::gelesen;
  }
  if (!passwort) return Ausgang::passwort_noetig;
  std::vector<Text> teile;
  // Splits at each colon and keeps empty pieces, so "a:b:c" gives three parts, while "a:b:c:"
  // gives four and is rejected.
  for (std::size_t start = 0;;) {
    const auto doppel = verschluesselt.find(':', start);
    teile.push_back(verschluesselt.substr(start, doppel == Text::npos ? Text::npos : doppel - start));
    if (doppel == Text::npos) break;
    start = doppel + 1;
  }
  if (teile.size() != 3) return std::unexpected(beschaedigt(ZWEIFAS));
  // The parts are ciphertext, salt and IV in that order. The tag already ends the first part, so
  // nothing has to be joined as for Aegis.
  const auto daten = base64_nachsichtig(teile[0]);
  const auto salz = base64_nachsichtig(teile[1]);
  const auto iv = base64_nachsichtig(teile[2]);
  if (!daten || !salz || !iv) return std::unexpected(beschaedigt(ZWEIFAS));
  SecureBytes schluessel(32);
  const Text pw = als_text(passwort);
  if (PKCS5_PBKDF2_HMAC(pw.data(), static_cast<int>(pw.size()), salz->data(), static_cast<int>(salz->size()), 10000,
                        EVP_sha256(), static_cast<int>(schluessel.size()), schluessel.data()) != 1)
    return std::unexpected(passwort_falsch());
  if (iv->size() != 12) return std::unexpected(passwort_falsch());
  const auto klar = gcm_oeffnen(schluessel, *iv, *daten);
  // There is no separate key check here, so a failed tag cannot tell a wrong password from altered
  // data; it is reported as a wrong password.
  if (!klar) return std::unexpected(passwort_falsch());
  auto dienste = json_aus(*klar);
  // The decrypted text must be the service array itself, not an object around it. A tree of
  // another shape is still wiped, since it came from decrypted data.
  if (!dienste || !dienste->is_array()) {
    if (dienste) json_wischen(*dienste);
    return std::unexpected(beschaedigt(ZWEIFAS));
  }
  zweifas_dienste(*dienste, e);
  json_wischen(*dienste);
  return Ausgang::gelesen;
}

}  // namespace kv::auth_import::detail
