/*
 * Turns IMAP envelope data into message list rows, sorts rows by number and writes them as JSON.
 * Header texts pass through umschlag_text to become valid UTF-8 before kopfwert_dekodieren
 * resolves them. The list has two writers, a JSON value and direct text, which have to change
 * together because they stand for the same output.
 */
#include "mail/nachrichten_kopf.hpp"

#include <gmime/gmime.h>

#include <algorithm>

#include "mail/gmime_bereit.hpp"
#include "util/dezimal.hpp"
#include "util/json_text.hpp"
#include "util/utf8.hpp"

namespace kv::mail {

namespace {

// The cast to unsigned char matters: where char is signed, a byte from 0x80 on is negative and
// would pass as ASCII.
std::string umschlag_text(std::optional<std::string_view> s) {
  if (!s) return {};
  // Plain ASCII, as most header texts are, is valid UTF-8 as it stands.
  if (std::all_of(s->begin(), s->end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return std::string(*s);
  return utf8::ersetzen(*s);
}

// Prefers the decoded display name. If that is missing or empty, mailbox and host are joined with
// "@", or the mailbox stands alone without a host; no mailbox gives an empty text.
std::string absender(const std::optional<ImapAdresse>& a) {
  if (!a) return {};
  if (a->name) {
    std::string name = kopfwert_dekodieren(umschlag_text(a->name));
    if (!name.empty()) return name;
  }
  if (!a->postfach) return {};
  std::string adresse = umschlag_text(a->postfach);
  if (a->host) adresse += "@" + umschlag_text(a->host);
  return adresse;
}

// Anything that is no number up to 4294967295 counts as 0 and so sorts behind every positive UID.
std::uint32_t kennung_zahl(const NachrichtKopf& k) {
  return static_cast<std::uint32_t>(dezimal::lesen(k.kennung, 0xFFFFFFFFu).value_or(0));
}

}  // namespace

std::optional<NachrichtKopf> imap_listeneintrag(const ImapKopfAntwort& antwort) {
  if (!antwort.uid) return std::nullopt;
  NachrichtKopf k;
  k.kennung = std::to_string(*antwort.uid);
  k.gelesen = antwort.gesehen;
  if (antwort.betreff) k.betreff = kopfwert_dekodieren(umschlag_text(antwort.betreff));
  k.datum = umschlag_text(antwort.datum);
  k.von = absender(antwort.absender);
  return k;
}

std::string kopfwert_dekodieren(std::string_view text) {
  // Nothing to resolve: no encoded word and no folded line.
  if (text.find("=?") == std::string_view::npos && text.find_first_of("\r\n") == std::string_view::npos)
    return std::string(text);
  gmime_bereit();
  // GMime takes C strings, and a view need not end in a zero byte, hence the copy. It is also what
  // comes back when GMime gives no result.
  const std::string roh(text);
  char* entfaltet = g_mime_utils_header_unfold(roh.c_str());
  if (!entfaltet) return roh;
  char* dekodiert = g_mime_utils_header_decode_text(nullptr, entfaltet);
  g_free(entfaltet);
  if (!dekodiert) return roh;
  // Copied before the buffer is freed; GMime hands both of its strings over to the caller, who
  // releases them with g_free.
  std::string out = utf8::ersetzen(dekodiert);
  g_free(dekodiert);
  return out;
}

// Strictly greater, so equal numbers rank neither way and the stable sort keeps their order.
bool nach_kennung_absteigend(const NachrichtKopf& a, const NachrichtKopf& b) { return kennung_zahl(b) < kennung_zahl(a); }

void nach_kennung_sortieren(std::vector<NachrichtKopf>& liste) {
  std::stable_sort(liste.begin(), liste.end(), nach_kennung_absteigend);
}

nlohmann::ordered_json nachrichtenliste_json(std::vector<NachrichtKopf> liste) {
  // Built in place: an initializer list would build every row as nested
  // arrays first and copy it, which costs more than the rest of the list.
  using Json = nlohmann::ordered_json;
  Json out = Json::array();
  auto& zeilen = out.get_ref<Json::array_t&>();
  zeilen.reserve(liste.size());
  for (auto& k : liste) {
    auto& felder = zeilen.emplace_back(Json::value_t::object).get_ref<Json::object_t&>();
    felder.reserve(5);
    // emplace_back does not look for an existing key, which is fine for five different names, and
    // their order here is the order in the output.
    felder.emplace_back("kennung", std::move(k.kennung));
    felder.emplace_back("von", std::move(k.von));
    felder.emplace_back("betreff", std::move(k.betreff));
    felder.emplace_back("datum", std::move(k.datum));
    felder.emplace_back("gelesen", k.gelesen);
  }
  return out;
}

std::string nachrichtenliste_text(const std::vector<NachrichtKopf>& liste) {
  std::string aus;
  std::size_t laenge = 2;
  // Two bytes for the brackets, then 64 a row: 56 for keys and punctuation with the longer
  // "false", and 8 for the quotes around four texts. Escapes can need more; the string then grows.
  for (const auto& k : liste) laenge += 64 + k.kennung.size() + k.von.size() + k.betreff.size() + k.datum.size();
  aus.reserve(laenge);
  aus += '[';
  for (std::size_t i = 0; i < liste.size(); ++i) {
    const NachrichtKopf& k = liste[i];
    aus += i ? ",{\"kennung\":" : "{\"kennung\":";
    json::zeichenkette_anhaengen(aus, k.kennung);
    aus += ",\"von\":";
    json::zeichenkette_anhaengen(aus, k.von);
    aus += ",\"betreff\":";
    json::zeichenkette_anhaengen(aus, k.betreff);
    aus += ",\"datum\":";
    json::zeichenkette_anhaengen(aus, k.datum);
    aus += k.gelesen ? ",\"gelesen\":true}" : ",\"gelesen\":false}";
  }
  aus += ']';
  return aus;
}

}  // namespace kv::mail
