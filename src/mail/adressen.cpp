/*
 * Turns free address text into checked mailboxes or bare address strings. Both list readers cut
 * the text with the same splitter, so they agree on where a piece ends. The mailbox route hands a
 * piece to GMime and then applies stricter checks of its own to the part before and after the "@".
 * When that fails, it falls back on the bare-address reader to find an address and tries once more
 * without the display name.
 */
#include "mail/adressen.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include <gmime/gmime.h>

#include "basis/sprache.hpp"
#include "mail/gmime_bereit.hpp"
#include "util/leerraum.hpp"

namespace kv::mail {

namespace {

// Pieces between "," and ";" outside quoted strings (with their backslash
// escapes) and angle brackets, as GMime's list parser reads them, so a
// display name such as "Müller, Hans" stays whole.
std::vector<std::string_view> adress_stuecke(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t anfang = 0;
  bool zitat = false, klammer = false;
  // The index runs one step past the last character, so the text after the final separator becomes
  // a piece too: "a,b" is cut at i = 1 and again at i = 3. An empty text gives one empty piece,
  // which the callers skip.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size()) {
      const char c = text[i];
      if (zitat) {
        if (c == '\\') ++i;
        else if (c == '"') zitat = false;
        continue;
      }
      // A quote inside angle brackets opens no string, and the brackets are not looked at while a
      // string is open, so "x <y" in quotes leaves klammer alone.
      if (c == '"' && !klammer) zitat = true;
      else if (c == '<') klammer = true;
      else if (c == '>') klammer = false;
      if (klammer || (c != ',' && c != ';')) continue;
    }
    out.push_back(leerraum::unicode_trimmen(text.substr(anfang, std::min(i, text.size()) - anfang)));
    anfang = i + 1;
  }
  return out;
}

// Written out as ASCII ranges, so the locale has no say. The dot is in the set, which lets
// lokaler_teil_gueltig test character by character without splitting at dots.
bool adress_atext(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~.").find(c) != std::string_view::npos;
}

// Local part: dot-atom text (non-ASCII letters allowed) or a quoted string.
bool lokaler_teil_gueltig(std::string_view t) {
  if (t.empty()) return false;
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
    // Inside the quotes blanks and "@" may stand; only control characters are refused.
    for (char c : t.substr(1, t.size() - 2))
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
  }
  for (char c : t)
    if (!(adress_atext(c) || static_cast<unsigned char>(c) >= 0x80)) return false;
  return true;
}

// Domain: dot-separated labels of letters, digits and hyphens (non-ASCII
// letters allowed), or an address literal in brackets.
bool domain_gueltig(std::string_view d) {
  if (d.empty()) return false;
  if (d.front() == '[') {
    // The length test refuses "[]". Between the brackets only the characters are checked, not the
    // form of the address.
    if (d.back() != ']' || d.size() < 3) return false;
    for (char c : d.substr(1, d.size() - 2))
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':')) return false;
    return true;
  }
  // Counts the characters since the last dot, so an empty label shows as 0: "a..b" fails at the
  // second dot, "a." at the return. A single label such as "localhost" passes.
  std::size_t label = 0;
  for (char c : d) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || static_cast<unsigned char>(c) >= 0x80)) return false;
    ++label;
  }
  return label > 0;
}

}  // namespace

std::string ohne_zeilenumbruch(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n' && c != '\0') out += c;
  return out;
}

std::expected<Postfach, std::string> postfach_lesen(std::string_view text) {
  gmime_bereit();
  // The parser wants a NUL-terminated string, which a view need not be.
  const std::string eingabe(text);
  // The list owns the address object and its strings. The pointers and views taken below are
  // borrowed from it, so the result must copy them before the function returns.
  std::unique_ptr<InternetAddressList, decltype(&g_object_unref)> liste(
      internet_address_list_parse(nullptr, eingabe.c_str()), g_object_unref);
  if (!liste || internet_address_list_length(liste.get()) == 0) return std::unexpected("no mailbox found");
  if (internet_address_list_length(liste.get()) > 1) return std::unexpected("more than one address");
  InternetAddress* a = internet_address_list_get_address(liste.get(), 0);
  if (!INTERNET_ADDRESS_IS_MAILBOX(a)) return std::unexpected("a group is not a mailbox");
  const char* roh = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
  const std::string_view adresse = roh ? roh : "";
  // The last "@" divides the address, since a quoted local part may hold one itself.
  const auto at = adresse.rfind('@');
  if (at == std::string_view::npos) return std::unexpected("missing domain");
  if (!lokaler_teil_gueltig(adresse.substr(0, at))) return std::unexpected("invalid user");
  if (!domain_gueltig(adresse.substr(at + 1))) return std::unexpected("invalid domain");
  Postfach p{std::nullopt, std::string(adresse)};
  if (const char* name = internet_address_get_name(a); name && *name) {
    // GMime hands the name over decoded, so an encoded word can bring in line breaks that the raw
    // text did not show.
    std::string sauber = ohne_zeilenumbruch(name);
    if (!leerraum::unicode_trimmen(sauber).empty()) p.name = std::move(sauber);
  }
  return p;
}

std::vector<std::string> adressen_herausloesen(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view s : adress_stuecke(text)) {
    const auto auf = s.rfind('<');
    if (auf != std::string_view::npos && s.ends_with('>'))
      s = leerraum::unicode_trimmen(s.substr(auf + 1, s.size() - auf - 2));
    if (!s.empty() && s.find('@') != std::string_view::npos) out.emplace_back(s);
  }
  return out;
}

std::expected<std::vector<Postfach>, ApiFehler> adressliste_lesen(std::string_view text) {
  std::vector<Postfach> out;
  for (std::string_view s : adress_stuecke(text)) {
    if (s.empty()) continue;
    auto p = postfach_lesen(s);
    if (!p) {
      const auto nackt = adressen_herausloesen(s);
      // Second try with the address alone: a line break in the display name can spoil the first
      // read, yet the address in the brackets is still usable. The name is then dropped, not
      // repaired.
      if (!nackt.empty()) {
        p = postfach_lesen(nackt.front());
        if (p) p->name.reset();
      }
    }
    if (!p) return std::unexpected(ApiFehler::other(text_nach_sprache("Adresse ungültig: ", "Address invalid: ") + std::string(s)));
    out.push_back(std::move(*p));
  }
  return out;
}

}  // namespace kv::mail
