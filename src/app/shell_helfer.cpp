#include "app/shell_helfer.hpp"

#include <cstdlib>
#include <openssl/evp.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "app/sprache.hpp"
#include "util/datei.hpp"

namespace kv {

namespace {

bool ist_verboten(char32_t c) {
  switch (c) {
    case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
      return true;
    default:
      return c < 0x20;
  }
}

// Length of the UTF-8 sequence starting with byte b (1 for invalid lead bytes).
std::size_t utf8_laenge(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b >> 5) == 0x6) return 2;
  if ((b >> 4) == 0xE) return 3;
  if ((b >> 3) == 0x1E) return 4;
  return 1;
}

bool gueltiges_utf8(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  std::string zurueck;
  u.toUTF8String(zurueck);
  return zurueck == s;
}

std::optional<std::string> umgebung(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::string dateiname_sicher(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    unsigned char b = static_cast<unsigned char>(name[i]);
    std::size_t n = std::min(utf8_laenge(b), name.size() - i);
    if (n == 1 && ist_verboten(static_cast<char32_t>(b)))
      out.push_back('_');
    else
      out.append(name.substr(i, n));
    i += n;
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string sha256_hex(std::span<const std::uint8_t> daten) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int laenge = 0;
  EVP_Digest(daten.data(), daten.size(), digest, &laenge, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(laenge * 2);
  for (unsigned int i = 0; i < laenge; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 0xF]);
  }
  return out;
}

std::string sha256_hex(std::string_view daten) {
  return sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(daten.data()), daten.size()));
}

std::string geraetename() {
  std::optional<std::string> kandidat;
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"}) {
    auto v = umgebung(name);
    if (v && gueltiges_utf8(*v)) {
      kandidat = *v;
      break;
    }
  }
  if (!kandidat) {
    auto text = datei::lesen("/etc/hostname");
    if (text && gueltiges_utf8(*text)) {
      auto anfang = text->find_first_not_of(" \t\r\n\f\v");
      auto ende = text->find_last_not_of(" \t\r\n\f\v");
      kandidat = anfang == std::string::npos ? std::string() : text->substr(anfang, ende - anfang + 1);
    } else {
      kandidat = "Computer";
    }
  }
  if (kandidat->empty()) kandidat = "Computer";
  return *kandidat + " (linux)";
}

std::optional<std::filesystem::path> datenordner_basis() {
  std::filesystem::path basis;
  // The XDG rule: an empty or relative XDG_DATA_HOME is ignored.
  if (auto v = umgebung("XDG_DATA_HOME"); v && std::filesystem::path(*v).is_absolute())
    basis = *v;
  else if (auto h = umgebung("HOME"))
    basis = std::filesystem::path(*h) / ".local/share";
  else if (auto a = umgebung("APPDATA"))
    basis = *a;
  else
    return std::nullopt;
  return basis / APP_KENNUNG;
}

std::optional<std::filesystem::path> datenordner_datei(std::string_view id) {
  auto ordner = datenordner_basis();
  if (!ordner) return std::nullopt;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), static_cast<int32_t>(id.size())));
  u.toLower(icu::Locale::getRoot());
  std::string klein;
  u.toUTF8String(klein);
  std::string reduziert;
  for (char c : klein) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (ok) reduziert.push_back(c);
  }
  if (reduziert.empty()) return std::nullopt;
  return *ordner / ("geraet-" + reduziert);
}

std::expected<void, ApiFehler> benachrichtigung_senden(framework::App& app, std::string_view titel, std::string_view text) {
  auto r = app.benachrichtigung(titel, text);
  if (!r)
    return std::unexpected(ApiFehler::other(text_nach_sprache("Benachrichtigung fehlgeschlagen: ", "Notification failed: ") +
                                            r.error()));
  return {};
}

}  // namespace kv
