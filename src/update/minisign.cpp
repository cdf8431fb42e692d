/*
 * Parses minisign keys and signatures and checks a file against them with OpenSSL. Both parsers
 * run their text through klartext, which accepts it plain or in base64, then split it into lines
 * and cut the decoded bytes at fixed offsets. datei_pruefen takes the two results and needs two
 * valid Ed25519 signatures: one over the file or its hash, one over the first signature plus the
 * trusted comment.
 */
#include "update/minisign.hpp"

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include <openssl/evp.h>

namespace kv::update {

namespace {

// The results are views into text, which must outlive them. Blank lines at the end are dropped but
// inner ones count: "a\r\nb\n\n" gives "a" and "b".
std::vector<std::string_view> zeilen(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto e = text.find('\n');
    std::string_view z = text.substr(0, e);
    if (z.ends_with('\r')) z.remove_suffix(1);
    out.push_back(z);
    if (e == std::string_view::npos) break;
    text.remove_prefix(e + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The text itself when it looks like a minisign file, else its base64 decoding.
std::optional<std::string> klartext(std::string_view text) {
  if (text.starts_with("untrusted comment:")) return std::string(text);
  // Base64 text may be wrapped over several lines, and base64_lesen refuses blanks and line
  // breaks, so they are removed first.
  std::string ohne;
  for (char c : text)
    if (c != '\n' && c != '\r' && c != ' ') ohne.push_back(c);
  auto d = base64_lesen(ohne);
  if (!d || !d->starts_with("untrusted comment:")) return std::nullopt;
  return d;
}

struct PkeyLoeschen {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxLoeschen {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// sig must point to 64 bytes. Ed25519 does its own hashing, so no digest is named and the whole
// message is passed in one call.
bool ed25519_pruefen(const MinisignSchluessel& k, const std::uint8_t* sig, const std::uint8_t* nachricht,
                     std::size_t laenge) {
  std::unique_ptr<EVP_PKEY, PkeyLoeschen> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, k.schluessel.data(), k.schluessel.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxLoeschen> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // A mismatch gives 0 and an error may give a negative value, so only exactly 1 counts as valid.
  return EVP_DigestVerify(ctx.get(), sig, 64, nachricht, laenge) == 1;
}

}  // namespace

std::optional<std::string> base64_lesen(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // EVP_DecodeBlock skips white space at the edges by itself; testing the characters first refuses
  // such text.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
              (c == '=' && i + 2 >= text.size());
    if (!ok) return std::nullopt;
  }
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes: 100 characters ending in "=" decode to 75 bytes,
  // of which 74 are real; 88 ending in "==" give 66, of which 64 are real.
  std::size_t polster = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - polster);
  return out;
}

std::expected<MinisignSchluessel, std::string> schluessel_lesen(std::string_view text) {
  auto klar = klartext(text);
  if (!klar) return std::unexpected("the public key is not a minisign key");
  auto z = zeilen(*klar);
  if (z.size() != 2) return std::unexpected("the public key is not a minisign key");
  auto roh = base64_lesen(z[1]);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key.
  if (!roh || roh->size() != 42 || roh->substr(0, 2) != "Ed") return std::unexpected("the public key is malformed");
  MinisignSchluessel k;
  std::memcpy(k.kennung.data(), roh->data() + 2, 8);
  std::memcpy(k.schluessel.data(), roh->data() + 10, 32);
  return k;
}

std::expected<MinisignSignatur, std::string> signatur_lesen(std::string_view text) {
  auto klar = klartext(text);
  if (!klar) return std::unexpected("the signature is not a minisign signature");
  auto z = zeilen(*klar);
  constexpr std::string_view vertraut = "trusted comment: ";
  if (z.size() != 4 || !z[2].starts_with(vertraut)) return std::unexpected("the signature is malformed");
  auto roh = base64_lesen(z[1]);
  auto global = base64_lesen(z[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature; the second
  // signature is bare.
  if (!roh || roh->size() != 74 || !global || global->size() != 64) return std::unexpected("the signature is malformed");
  MinisignSignatur s;
  if (roh->substr(0, 2) == "ED")
    s.vorgehasht = true;
  else if (roh->substr(0, 2) == "Ed")
    s.vorgehasht = false;
  else
    return std::unexpected("the signature algorithm is not supported");
  std::memcpy(s.kennung.data(), roh->data() + 2, 8);
  std::memcpy(s.signatur.data(), roh->data() + 10, 64);
  // Stored without its prefix, because the second signature covers only the text after it.
  s.vertrauter_kommentar = std::string(z[2].substr(vertraut.size()));
  std::memcpy(s.globale_signatur.data(), global->data(), 64);
  return s;
}

std::expected<void, std::string> datei_pruefen(const std::filesystem::path& datei, const MinisignSignatur& sig,
                                               const MinisignSchluessel& schluessel) {
  // The id gives an early, clearer error for a different key; the signature checks below are what
  // decides.
  if (sig.kennung != schluessel.kennung) return std::unexpected("the package was signed with another key");
  std::ifstream in(datei, std::ios::binary);
  if (!in) return std::unexpected("cannot open the package");
  std::vector<std::uint8_t> nachricht;
  std::vector<char> puffer(1 << 20);
  if (sig.vorgehasht) {
    std::unique_ptr<EVP_MD_CTX, MdCtxLoeschen> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) return std::unexpected("BLAKE2b is not available");
    while (in) {
      in.read(puffer.data(), static_cast<std::streamsize>(puffer.size()));
      // The last read usually comes up short and sets the stream's fail state, yet gcount still
      // holds its bytes: 2.5 MiB arrive as 1, 1 and 0.5.
      if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), puffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    nachricht.resize(64);
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx.get(), nachricht.data(), &n);
  } else {
    // A plain signature covers the file itself, so all of it is held in memory.
    while (in) {
      in.read(puffer.data(), static_cast<std::streamsize>(puffer.size()));
      nachricht.insert(nachricht.end(), puffer.begin(), puffer.begin() + in.gcount());
    }
  }
  if (in.bad()) return std::unexpected("cannot read the package");
  if (!ed25519_pruefen(schluessel, sig.signatur.data(), nachricht.data(), nachricht.size()))
    return std::unexpected("the package signature does not match");
  // Rebuilds what the second signature covers: the 64 signature bytes, then the comment. A 20-byte
  // comment makes 84 bytes. This ties the comment to this one signature.
  std::vector<std::uint8_t> global(sig.signatur.begin(), sig.signatur.end());
  global.insert(global.end(), sig.vertrauter_kommentar.begin(), sig.vertrauter_kommentar.end());
  if (!ed25519_pruefen(schluessel, sig.globale_signatur.data(), global.data(), global.size()))
    return std::unexpected("the trusted comment signature does not match");
  return {};
}

}  // namespace kv::update
