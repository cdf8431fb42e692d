/*
 * Turns the host text of a URL into its kind and serialised form. host_parsen picks the path:
 * brackets lead to the IPv6 reader and writer, a non-special scheme to the opaque host, and
 * anything else is percent-decoded, mapped to ASCII, checked for forbidden characters and only
 * then tested for being an IPv4 address. That order matters, since each step works on the output
 * of the one before. A failure at any step gives an empty optional, without a reason. The only
 * state kept between calls is the ICU mapper, opened on first need.
 */
#include "util/url_host.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "util/hex.hpp"

namespace kv::url {

namespace {

// One more digit on a capped value gives at most 2^40 * 16 + 15, far within 64 bits, so a number
// of any length cannot wrap round to a small, valid one.
constexpr std::uint64_t ZAHL_ZU_GROSS = std::uint64_t{1} << 40;  // far beyond any IPv4 part

bool ascii_ziffer(char c) { return c >= '0' && c <= '9'; }

char ascii_klein(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool verbotener_host_punkt(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' || c == '<' ||
         c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}

bool verbotener_domain_punkt(unsigned char c) { return verbotener_host_punkt(c) || c < 0x20 || c == '%' || c == 0x7F; }

std::vector<std::string_view> teile_an_punkten(std::string_view s) {
  std::vector<std::string_view> teile;
  for (std::size_t anfang = 0;;) {
    const std::size_t punkt = s.find('.', anfang);
    teile.push_back(s.substr(anfang, punkt == std::string_view::npos ? std::string_view::npos : punkt - anfang));
    if (punkt == std::string_view::npos) return teile;
    anfang = punkt + 1;
  }
}

// One part of an IPv4 address: "0x" hexadecimal, a leading "0" octal, else
// decimal. Values too large for any address are capped, not wrapped.
std::optional<std::uint64_t> ipv4_zahl(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned basis = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    // A bare "0x" leaves no digits, so the loop does not run and the value is 0: "0x.0x.0" is
    // 0.0.0.0.
    s.remove_prefix(2);
    basis = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    basis = 8;
  }
  std::uint64_t wert = 0;
  for (char c : s) {
    const int z = hex::ziffer_wert(c);
    if (z < 0 || static_cast<unsigned>(z) >= basis || (basis != 16 && !ascii_ziffer(c))) return std::nullopt;
    wert = std::min(wert * basis + static_cast<unsigned>(z), ZAHL_ZU_GROSS);
  }
  return wert;
}

std::vector<std::string_view> ipv4_teile(std::string_view s) {
  auto teile = teile_an_punkten(s);
  // Just one trailing dot is dropped: "1.2.3.4." keeps four parts, while "1.2.3.4.." still ends in
  // an empty part and so stays a domain.
  if (teile.size() > 1 && teile.back().empty()) teile.pop_back();
  return teile;
}

bool endet_mit_zahl(std::string_view s) {
  const auto teile = ipv4_teile(s);
  const std::string_view letzter = teile.back();
  if (letzter.empty()) return false;
  // Digits alone settle it, even where ipv4_zahl would fail: "foo.09" counts as numeric, and
  // ipv4_parsen then refuses it instead of letting it pass as a domain.
  if (std::all_of(letzter.begin(), letzter.end(), ascii_ziffer)) return true;
  return ipv4_zahl(letzter).has_value();
}

std::optional<std::string> ipv4_parsen(std::string_view s) {
  const auto teile = ipv4_teile(s);
  if (teile.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> zahlen;
  for (auto t : teile) {
    auto z = ipv4_zahl(t);
    if (!z) return std::nullopt;
    zahlen.push_back(*z);
  }
  for (std::size_t i = 0; i + 1 < zahlen.size(); ++i)
    if (zahlen[i] > 255) return std::nullopt;
  // The last part covers all bytes that the earlier ones leave: with two parts the limit is 1 <<
  // 24, with four it is 256. The refusal of more than four parts above keeps the shift count in
  // range.
  if (zahlen.back() >= (std::uint64_t{1} << (8 * (5 - zahlen.size())))) return std::nullopt;
  std::uint64_t adresse = zahlen.back();
  // Part i goes into byte 3 - i from the bottom: "127.1" gives 1 + (127 << 24), which is
  // 127.0.0.1.
  for (std::size_t i = 0; i + 1 < zahlen.size(); ++i) adresse += zahlen[i] << (8 * (3 - i));
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((adresse >> (8 * i)) & 0xFF);
    if (i > 0) out.push_back('.');
  }
  return out;
}

// stueck is the next piece to fill; verdichtet remembers the piece index just after "::". The
// pieces are first filled from left to right, and those after the gap move to the end once the
// text is used up.
std::optional<std::array<std::uint16_t, 8>> ipv6_parsen(std::string_view s) {
  std::array<std::uint16_t, 8> adresse{};
  std::size_t stueck = 0, i = 0;
  std::optional<std::size_t> verdichtet;
  if (!s.empty() && s[0] == ':') {
    if (s.size() < 2 || s[1] != ':') return std::nullopt;
    i = 2;
    verdichtet = stueck = 1;
  }
  while (i < s.size()) {
    if (stueck == 8) return std::nullopt;
    if (s[i] == ':') {
      if (verdichtet) return std::nullopt;
      ++i;
      verdichtet = ++stueck;
      continue;
    }
    unsigned wert = 0, laenge = 0;
    while (laenge < 4 && i < s.size() && hex::ziffer_wert(s[i]) >= 0) {
      wert = wert * 16 + static_cast<unsigned>(hex::ziffer_wert(s[i]));
      ++i, ++laenge;
    }
    if (i < s.size() && s[i] == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (laenge == 0 || stueck > 6) return std::nullopt;
      i -= laenge;
      int zahlen = 0;
      while (i < s.size()) {
        std::optional<unsigned> teil;
        if (zahlen > 0) {
          if (s[i] != '.' || zahlen >= 4) return std::nullopt;
          ++i;
        }
        if (i >= s.size() || !ascii_ziffer(s[i])) return std::nullopt;
        while (i < s.size() && ascii_ziffer(s[i])) {
          const unsigned z = static_cast<unsigned>(s[i] - '0');
          if (teil == 0u) return std::nullopt;  // no leading zeros
          teil = teil.value_or(0) * 10 + z;
          if (*teil > 255) return std::nullopt;
          ++i;
        }
        // Two decimal parts share a piece: 192 and 168 give 192 * 256 + 168 = 0xc0a8. The index
        // moves on after the second and the fourth.
        adresse[stueck] = static_cast<std::uint16_t>(adresse[stueck] * 0x100 + *teil);
        if (++zahlen == 2 || zahlen == 4) ++stueck;
      }
      if (zahlen != 4) return std::nullopt;
      break;
    }
    if (i < s.size() && s[i] == ':') {
      ++i;
      // A single colon at the end is refused; for "1::" the second colon is still there, and the
      // loop takes it as the gap.
      if (i >= s.size()) return std::nullopt;
    } else if (i < s.size()) {
      return std::nullopt;
    }
    adresse[stueck++] = static_cast<std::uint16_t>(wert);
  }
  if (verdichtet) {
    // Shifts the pieces after the gap to the end. For "::1" the 1 stands in piece 1, stueck is 2
    // and tauschen 1, so pieces 7 and 1 swap and the rest stay zero.
    std::size_t tauschen = stueck - *verdichtet;
    stueck = 7;
    while (stueck != 0 && tauschen > 0) {
      std::swap(adresse[stueck], adresse[*verdichtet + tauschen - 1]);
      --stueck, --tauschen;
    }
  } else if (stueck != 8) {
    return std::nullopt;
  }
  return adresse;
}

std::string ipv6_schreiben(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of at least two zero pieces becomes "::".
  std::size_t lauf_anfang = 8, lauf_laenge = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > lauf_laenge) lauf_anfang = i, lauf_laenge = j - i;
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == lauf_anfang) {
      out += i == 0 ? "::" : ":";
      i += lauf_laenge - 1;
      continue;
    }
    char puffer[5];
    std::snprintf(puffer, sizeof puffer, "%x", a[i]);
    out += puffer;
    if (i != 7) out.push_back(':');
  }
  return out + "]";
}

// The process's one UTS #46 mapper with the URL Standard's options: joiners
// and bidi rules checked, non-transitional processing, no STD3 rules.
const UIDNA* uts46() {
  // Opened once and kept for the life of the process. If opening fails, the null is kept too, and
  // domains that need ICU then fail while plain ASCII ones still work.
  static const UIDNA* idna = [] {
    UErrorCode fehler = U_ZERO_ERROR;
    UIDNA* u = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &fehler);
    return U_SUCCESS(fehler) ? u : nullptr;
  }();
  return idna;
}

// Plain ASCII domains skip ICU; "xn--" labels need it, since their content has to be checked:
// "xn--a.com" is refused.
bool braucht_idna(std::string_view domain) {
  for (std::size_t i = 0; i < domain.size(); ++i) {
    if (static_cast<unsigned char>(domain[i]) >= 0x80) return true;
    const bool label_anfang = i == 0 || domain[i - 1] == '.';
    if (label_anfang && domain.size() - i >= 4 && ascii_klein(domain[i]) == 'x' && ascii_klein(domain[i + 1]) == 'n' &&
        domain[i + 2] == '-' && domain[i + 3] == '-')
      return true;
  }
  return false;
}

std::optional<std::string> domain_zu_ascii(std::string_view domain) {
  std::string out;
  if (!braucht_idna(domain)) {
    for (char c : domain) out.push_back(ascii_klein(c));
  } else {
    const UIDNA* idna = uts46();
    if (!idna) return std::nullopt;
    // CheckHyphens and VerifyDnsLength are off in the URL Standard; ICU
    // always reports them, so those findings are dropped.
    constexpr std::uint32_t ERLAUBT = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                      UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                      UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    out.resize(domain.size() * 4 + 64);
    for (int versuch = 0; versuch < 2; ++versuch) {
      UErrorCode fehler = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      const int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                               static_cast<int32_t>(out.size()), &info, &fehler);
      if (fehler == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<std::size_t>(n) + 1);
        continue;
      }
      if (U_FAILURE(fehler) || (info.errors & ~ERLAUBT) != 0) return std::nullopt;
      out.resize(static_cast<std::size_t>(n));
      break;
    }
  }
  // Mapping can remove every character, as with a lone soft hyphen, and an empty host is not
  // allowed.
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<Host> opaken_host_parsen(std::string_view s) {
  Host h{HostArt::Opak, {}};
  for (unsigned char c : s) {
    // A "%" is not in this list, so existing escapes stay as they are and are not escaped twice.
    if (verbotener_host_punkt(c)) return std::nullopt;
    if (c < 0x20 || c >= 0x7F)
      hex::prozent_anhaengen(h.text, c);
    else
      h.text.push_back(static_cast<char>(c));
  }
  return h;
}

}  // namespace

std::optional<Host> host_parsen(std::string_view eingabe, bool speziell) {
  if (eingabe.starts_with('[')) {
    if (eingabe.size() < 2 || !eingabe.ends_with(']')) return std::nullopt;
    auto a = ipv6_parsen(eingabe.substr(1, eingabe.size() - 2));
    if (!a) return std::nullopt;
    return Host{HostArt::Ipv6, ipv6_schreiben(*a)};
  }
  if (!speziell) return opaken_host_parsen(eingabe);
  auto ascii = domain_zu_ascii(hex::prozent_dekodieren(eingabe));
  if (!ascii) return std::nullopt;
  // Checked after decoding, so a blank written as "%20" is caught as well, as is any "%" that is
  // left.
  for (unsigned char c : *ascii)
    if (verbotener_domain_punkt(c)) return std::nullopt;
  if (endet_mit_zahl(*ascii)) {
    auto v4 = ipv4_parsen(*ascii);
    if (!v4) return std::nullopt;
    return Host{HostArt::Ipv4, std::move(*v4)};
  }
  return Host{HostArt::Domain, std::move(*ascii)};
}

}  // namespace kv::url
