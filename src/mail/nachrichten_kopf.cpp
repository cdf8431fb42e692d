#include "mail/nachrichten_kopf.hpp"

#include <gmime/gmime.h>

#include <algorithm>

#include "mail/gmime_bereit.hpp"
#include "util/dezimal.hpp"
#include "util/utf8.hpp"

namespace kv::mail {

namespace {

std::string umschlag_text(std::optional<std::string_view> s) { return s ? utf8::ersetzen(*s) : std::string(); }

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
  const std::string roh(text);
  char* entfaltet = g_mime_utils_header_unfold(roh.c_str());
  if (!entfaltet) return roh;
  char* dekodiert = g_mime_utils_header_decode_text(nullptr, entfaltet);
  g_free(entfaltet);
  if (!dekodiert) return roh;
  std::string out = utf8::ersetzen(dekodiert);
  g_free(dekodiert);
  return out;
}

bool nach_kennung_absteigend(const NachrichtKopf& a, const NachrichtKopf& b) { return kennung_zahl(b) < kennung_zahl(a); }

void nach_kennung_sortieren(std::vector<NachrichtKopf>& liste) {
  std::stable_sort(liste.begin(), liste.end(), nach_kennung_absteigend);
}

nlohmann::ordered_json nachrichtenliste_json(std::vector<NachrichtKopf> liste) {
  auto out = nlohmann::ordered_json::array();
  for (auto& k : liste)
    out.push_back({{"kennung", std::move(k.kennung)},
                   {"von", std::move(k.von)},
                   {"betreff", std::move(k.betreff)},
                   {"datum", std::move(k.datum)},
                   {"gelesen", k.gelesen}});
  return out;
}

}  // namespace kv::mail
