/*
 * Makes new message identifiers and builds the reply fields that link a message to the one it
 * answers. One character rule, kennungs_zeichen, underlies both: it decides whether a sender's
 * domain can be used and which identifiers of a received field are kept. As it admits no white
 * space, no line break gets from a received field into a reply's header.
 */
#include "mail/nachrichten_kennung.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "util/hex.hpp"
#include "util/leerraum.hpp"

namespace kv::mail {

namespace {

// Bytes from 0x80 on fail whether char is signed (negative) or unsigned (above 0x7e), so a domain
// with an umlaut is refused.
bool kennungs_zeichen(char c) { return c > 0x20 && c < 0x7f && c != '<' && c != '>' && c != '@'; }

bool teil_gueltig(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return kennungs_zeichen(c) || c == '[' || c == ']'; });
}

}  // namespace

std::string message_id_neu(std::string_view absender) {
  std::array<std::uint8_t, 16> zufall{};
  if (RAND_bytes(zufall.data(), static_cast<int>(zufall.size())) != 1) {
    // Without the generator's bytes the identifier still has to be unique
    // enough: its address and a counter of this process.
    static std::uint64_t zaehler = 0;
    const std::uint64_t z = ++zaehler ^ reinterpret_cast<std::uintptr_t>(&zaehler);
    for (std::size_t i = 0; i < 8; ++i) zufall[i] = static_cast<std::uint8_t>(z >> (8 * i));
  }
  // The last "@" counts, since a quoted local part may contain one itself. Without any, the domain
  // is empty and becomes "localhost".
  const auto at = absender.rfind('@');
  std::string_view domain = at == std::string_view::npos ? std::string_view() : absender.substr(at + 1);
  if (!teil_gueltig(domain)) domain = "localhost";
  return "<" + hex::kodieren(std::span<const std::uint8_t>(zufall)) + "@" + std::string(domain) + ">";
}

bool message_id_gueltig(std::string_view id) {
  // The shortest identifier, "<a@b>", has five characters.
  if (id.size() < 5 || id.front() != '<' || id.back() != '>') return false;
  const std::string_view innen = id.substr(1, id.size() - 2);
  // Splits at the first "@"; a second one lands in the right part and fails there.
  const auto at = innen.find('@');
  if (at == std::string_view::npos) return false;
  return teil_gueltig(innen.substr(0, at)) && teil_gueltig(innen.substr(at + 1));
}

std::vector<std::string> message_ids_lesen(std::string_view feld) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while ((i = feld.find('<', i)) != std::string_view::npos) {
    const auto zu = feld.find('>', i);
    // With no ">" left, no later "<" can be closed either.
    if (zu == std::string_view::npos) break;
    const std::string_view kandidat = feld.substr(i, zu - i + 1);
    if (message_id_gueltig(kandidat)) {
      out.emplace_back(kandidat);
      i = zu + 1;
    } else {
      // Moves on by one character, not past the ">", so that "<y <c@d>" still yields "<c@d>".
      ++i;
    }
  }
  return out;
}

std::optional<Bezug> bezug_bilden(std::string_view message_id, std::string_view referenzen) {
  const std::string_view id = leerraum::ascii_trimmen(message_id);
  if (!message_id_gueltig(id)) return std::nullopt;
  std::vector<std::string> kette = message_ids_lesen(referenzen);
  kette.emplace_back(id);
  Bezug b{std::string(id), ""};
  std::vector<std::string> gesehen;
  for (auto& k : kette) {
    // The first occurrence keeps its place: "<a@x> <b@y> <a@x>" answered with "<p@x>" gives "<a@x>
    // <b@y> <p@x>".
    if (std::find(gesehen.begin(), gesehen.end(), k) != gesehen.end()) continue;
    b.references.append(b.references.empty() ? "" : " ").append(k);
    gesehen.push_back(std::move(k));
  }
  return b;
}

}  // namespace kv::mail
