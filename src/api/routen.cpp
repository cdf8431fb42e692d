// The route allow-lists of the two pass-throughs and their segment checks.
#include <array>
#include <functional>
#include <vector>

#include "api/konto.hpp"
#include "util/hex.hpp"
#include "util/pfad_segmente.hpp"

namespace kv::api {

namespace {

// Plain ASCII ranges, so the result does not depend on a locale: a byte of an umlaut is neither
// letter nor digit, and a segment holding one fails the checks built on these.
bool buchstabe(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ziffer(char c) { return c >= '0' && c <= '9'; }
bool hex_ziffer(char c) { return hex::ziffer_wert(c) >= 0; }
// Stricter than hex_ziffer: 'a' passes and 'A' does not. auftrags_id_pruefen relies on this for
// the tail of its ids.
bool klein_hex(char c) { return ziffer(c) || (c >= 'a' && c <= 'f'); }

template <class P>
bool alle(std::string_view s, P p) {
  // An empty text yields true because no character objects. Callers that must refuse an empty
  // segment therefore pair this with a length check.
  for (char c : s)
    if (!p(c)) return false;
  return true;
}

bool laenge(std::string_view s, std::size_t min, std::size_t max) { return s.size() >= min && s.size() <= max; }

using Pruefung = bool (*)(std::string_view);

// Finds the check for a bracketed word of a route pattern; the word is compared whole, brackets
// included. passt calls the returned pointer without testing it, so a new placeholder needs its
// row here before a route list may use it.
Pruefung platzhalter(std::string_view wort) {
  // Built once, on the first call. The lambdas capture nothing, which is what lets them convert to
  // the plain function pointer type. [HEX12] and [HEX8] demand an exact length, while [HEX16]
  // takes 1 to 16 digits. [MONAT] tests its length of 7 before it reads s[4], and it checks the
  // shape only: "2024-13" passes, "202a-01" does not. The array size has to grow with the rows.
  static const std::array<std::pair<std::string_view, Pruefung>, 17> tabelle{{
      {"[NAME]", kennung_pruefen_name},
      {"[HEX16]", kennung_pruefen_hex16},
      {"[KURZ]", kennung_pruefen_kurz},
      {"[TOKEN]", kennung_pruefen_token},
      {"[HEX12]", [](std::string_view s) { return s.size() == 12 && !hat_nicht_hex(s); }},
      {"[HEX8]", [](std::string_view s) { return s.size() == 8 && !hat_nicht_hex(s); }},
      {"[FREIGABE]", [](std::string_view s) { return laenge(s, 16, 32) && !hat_nicht_alnum(s); }},
      {"[MONAT]",
       [](std::string_view s) { return s.size() == 7 && s[4] == '-' && nur_ziffern(s.substr(0, 4)) && nur_ziffern(s.substr(5, 2)); }},
      {"[ZAHL6]", [](std::string_view s) { return laenge(s, 1, 6) && nur_ziffern(s); }},
      {"[ZAHL12]", [](std::string_view s) { return laenge(s, 1, 12) && nur_ziffern(s); }},
      {"[ZAHL19]", [](std::string_view s) { return laenge(s, 1, 19) && nur_ziffern(s); }},
      {"[AUFTRAG]",
       [](std::string_view s) { return laenge(s, 1, 40) && alle(s, [](char c) { return buchstabe(c) || ziffer(c) || c == '-'; }); }},
      {"[HOLEN]", [](std::string_view s) { return laenge(s, 8, 32) && !hat_nicht_alnum_strich(s); }},
      {"[WARTE]", [](std::string_view s) { return laenge(s, 8, 24) && !hat_nicht_alnum_strich(s); }},
      {"[KONTO]", [](std::string_view s) { return laenge(s, 1, 40) && !hat_nicht_alnum_punkt_strich(s); }},
      {"[NZO]", sabnzbd_id_pruefen},
      {"[RAETSEL]", auftrags_id_pruefen},
  }};
  for (const auto& [name, p] : tabelle)
    if (name == wort) return p;
  return nullptr;
}

// A placeholder never takes a segment that would climb out of the route once
// the service decodes it, whatever its own character set allows.
bool passt(std::string_view muster, const std::vector<std::string_view>& teile) {
  auto woerter = pfad::segmente(muster);
  // Equal counts make the shared index below valid for both lists. They also mean that a route
  // admits neither its own parents nor anything beneath it.
  if (woerter.size() != teile.size()) return false;
  for (std::size_t i = 0; i < woerter.size(); ++i) {
    if (woerter[i].starts_with('[')) {
      // The wander check matters where dots are allowed: ".." has two permitted characters and
      // would satisfy [KURZ], which takes 1 to 40. Three dots pass both checks. An empty segment,
      // as in "konto/ct//start", fails here because each placeholder demands at least one
      // character.
      if (pfad::wandert(teile[i]) || !platzhalter(woerter[i])(teile[i])) return false;
    } else if (woerter[i] != teile[i]) {
      return false;
    }
  }
  return true;
}

// The path is split once and then held against one pattern after another until one fits. The order
// of the list affects the number of comparisons, not the answer.
bool erlaubt(std::string_view pfad, std::initializer_list<std::string_view> routen) {
  auto teile = pfad::segmente(pfad);
  for (auto r : routen)
    if (passt(r, teile)) return true;
  return false;
}

}  // namespace

// The hat_nicht_ checks report a character outside the set, so an empty text gives false. The
// placeholder table negates them and adds the length itself.
bool hat_nicht_hex(std::string_view s) { return !alle(s, hex_ziffer); }
bool hat_nicht_alnum(std::string_view s) { return !alle(s, [](char c) { return buchstabe(c) || ziffer(c); }); }
// True for an empty text; the [ZAHL...] rows get their lower bound of one digit from laenge. Only
// digits are counted, no number is parsed, so nineteen nines pass [ZAHL19].
bool nur_ziffern(std::string_view s) { return alle(s, ziffer); }
// The dot is missing from this set, which is why "a.b" can be a [KONTO] but neither a [TOKEN] nor
// a [HOLEN].
bool hat_nicht_alnum_strich(std::string_view s) {
  return !alle(s, [](char c) { return buchstabe(c) || ziffer(c) || c == '-' || c == '_'; });
}
bool hat_nicht_alnum_punkt_strich(std::string_view s) {
  return !alle(s, [](char c) { return buchstabe(c) || ziffer(c) || c == '.' || c == '_' || c == '-'; });
}
// Besides the characters of kennung_pruefen_kurz this one takes '@'. The lower bound of 3 refuses
// "ab", while "x_y.z-1" passes.
bool kennung_pruefen_name(std::string_view s) {
  return laenge(s, 3, 64) && alle(s, [](char c) { return buchstabe(c) || ziffer(c) || c == '.' || c == '_' || c == '@' || c == '-'; });
}
bool kennung_pruefen_hex16(std::string_view s) { return laenge(s, 1, 16) && alle(s, hex_ziffer); }
bool kennung_pruefen_kurz(std::string_view s) {
  return laenge(s, 1, 40) && alle(s, [](char c) { return buchstabe(c) || ziffer(c) || c == '-' || c == '.' || c == '_'; });
}
bool kennung_pruefen_token(std::string_view s) { return laenge(s, 8, 32) && !hat_nicht_alnum_strich(s); }

// Accepts two forms of id: the prefix followed by 1 to 64 letters, digits or underscores (76 minus
// the 12 characters of the prefix), or 36 characters of hex digits grouped 8-4-4-4-12. The prefix
// is case-sensitive, the hex digits are not.
bool sabnzbd_id_pruefen(std::string_view t) {
  constexpr std::string_view praefix = "SABnzbd_nzo_";
  if (t.starts_with(praefix) && t.size() > praefix.size() && t.size() <= 76 &&
      alle(t.substr(praefix.size()), [](char c) { return buchstabe(c) || ziffer(c) || c == '_'; }))
    return true;
  // A text with the prefix that failed above can also arrive here with 36 characters; its leading
  // 'S' is no hex digit, so the loop refuses it.
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    // The groups of 8, 4, 4 and 4 digits put the hyphens at 8, 13, 18 and 23; every other position
    // must hold a hex digit.
    bool strich = i == 8 || i == 13 || i == 18 || i == 23;
    if (strich ? t[i] != '-' : !hex_ziffer(t[i])) return false;
  }
  return true;
}

// Takes the prefix, a word of 2 to 12 lowercase letters, an underscore and 32 lowercase hex
// digits. With "ab" as the word that makes 8 + 2 + 1 + 32 = 43 characters.
bool auftrags_id_pruefen(std::string_view t) {
  constexpr std::string_view praefix = "Quasarr_";
  if (!t.starts_with(praefix)) return false;
  // The search starts behind the prefix because the prefix itself ends in an underscore, which
  // would otherwise be found first.
  auto unterstrich = t.find('_', praefix.size());
  if (unterstrich == std::string_view::npos) return false;
  std::string_view art = t.substr(praefix.size(), unterstrich - praefix.size());
  if (!laenge(art, 2, 12) || !alle(art, [](char c) { return c >= 'a' && c <= 'z'; })) return false;
  // The exact total leaves 32 characters for the tail. A further underscore in it is refused by
  // klein_hex.
  if (t.size() != praefix.size() + art.size() + 1 + 32) return false;
  return alle(t.substr(unterstrich + 1), klein_hex);
}

// Judges the path alone, not the request method. Paths carry no leading or trailing slash, and
// each level needs its own entry: "konto/container/vortag" is listed, so it passes, while
// "konto/container" is refused.
bool konto_route_erlaubt(std::string_view pfad) {
  return erlaubt(pfad, {
      "admin/abos", "admin/backup", "admin/bruecke", "admin/ct", "admin/ct/abos",
      "admin/hilfe", "admin/hilfe/meldung/[HEX16]/erledigt", "admin/hilfe/sitzung/[TOKEN]/ende",
      "admin/integrationen", "admin/ips", "admin/ips/freigeben",
      "admin/ki", "admin/ki/export", "admin/ki/export/[MONAT]", "admin/mail",
      "admin/nutzer", "admin/nutzer/[NAME]/2fa-zuruecksetzen", "admin/nutzer/[NAME]/admin",
      "admin/nutzer/[NAME]/archiv", "admin/nutzer/[NAME]/loeschen", "admin/nutzer/[NAME]/moderator",
      "admin/nutzer/[NAME]/passwort", "admin/nutzer/[NAME]/speicher", "admin/nutzer/[NAME]/sperren",
      "admin/player",
      "admin/protokoll/admin", "admin/protokoll/anmeldung", "admin/protokoll/backup", "admin/protokoll/bruecke",
      "admin/protokoll/ct", "admin/protokoll/hilfe", "admin/protokoll/ki", "admin/protokoll/konten",
      "admin/protokoll/moderation", "admin/protokoll/player", "admin/protokoll/shared", "admin/protokoll/software",
      "admin/protokoll/ssh", "admin/protokoll/stripe", "admin/protokoll/tolvarin", "admin/protokoll/uploads",
      "admin/protokoll/viren", "admin/protokoll/werbung",
      "admin/software", "admin/ssh", "admin/support", "admin/support/[HEX16]/erledigt",
      "admin/tolvarin", "admin/tolvarin/codes", "admin/werbung",
      "konto/2fa", "konto/2fa/aus", "konto/2fa/einrichten", "konto/2fa/geraete/[HEX12]/abmelden",
      "konto/abo", "konto/abo/code", "konto/abo/kaufen", "konto/abo/kuendigen", "konto/abo/portal",
      "konto/backup", "konto/backup/protokoll",
      "konto/bruecke", "konto/bruecke/signal/abbrechen", "konto/bruecke/signal/schritt", "konto/bruecke/signal/start",
      "konto/bruecke/signal/trennen", "konto/bruecke/telegram/abbrechen", "konto/bruecke/telegram/schritt",
      "konto/bruecke/telegram/start", "konto/bruecke/telegram/trennen",
      "konto/container/vortag", "konto/container/vortag/zurueck",
      "konto/ct", "konto/ct/buchen", "konto/ct/kunde", "konto/ct/[KURZ]/pubkey", "konto/ct/[KURZ]/reboot",
      "konto/ct/[KURZ]/start", "konto/ct/[KURZ]/stop",
      "konto/email",
      "konto/hilfe", "konto/hilfe/anfrage", "konto/hilfe/anfrage/[TOKEN]/antwort",
      "konto/hilfe/anfrage/[TOKEN]/zurueckziehen", "konto/hilfe/erreichbar", "konto/hilfe/liste", "konto/hilfe/melden",
      "konto/hilfe/qs/link", "konto/hilfe/qs/link/[HEX8]/zurueck", "konto/hilfe/qs/links",
      "konto/hilfe/sitzung/[TOKEN]/diag", "konto/hilfe/sitzung/[TOKEN]/ende", "konto/hilfe/sitzung/[TOKEN]/signal",
      "konto/hilfe/sitzung/[TOKEN]/steuerung", "konto/hilfe/sitzung/[TOKEN]/turn", "konto/hilfe/sperren",
      "konto/hilfe/turn", "konto/hilfe/warten",
      "konto/ich", "konto/integrationen", "konto/kennwort",
      "konto/ki", "konto/ki/chat", "konto/ki/gedaechtnis", "konto/ki/geraete", "konto/ki/geraete/[HEX12]/entfernen",
      "konto/ki/koppeln", "konto/ki/vergessen",
      "konto/mail", "konto/matrix", "konto/matrix/anlegen", "konto/matrix/passwort",
      "konto/player", "konto/player/format",
      "konto/shared", "konto/shared/[FREIGABE]/loeschen",
      "konto/software", "konto/sprache", "konto/ssh", "konto/werbung",
  });
}

// Entries start below the service's own root, so "suche" passes and "mod/suche" does not. A
// placeholder in last place makes the id mandatory: "hoster/holen" alone is refused.
bool mod_route_erlaubt(std::string_view pfad) {
  return erlaubt(pfad, {
      "auftraege", "auftraege/[AUFTRAG]", "auftraege/[AUFTRAG]/ablehnen", "auftraege/[AUFTRAG]/annehmen",
      "auftraege/[AUFTRAG]/nachfragen", "auftraege/[AUFTRAG]/rueckgaengig", "auftraege/[AUFTRAG]/wiederholen",
      "chat", "chat/[ZAHL12]", "chat/[ZAHL12]/loeschen",
      "groesse",
      "hoster/captcha/[ZAHL19]", "hoster/captcha/[ZAHL19]/loesen", "hoster/captcha/[ZAHL19]/ueberspringen",
      "hoster/captchas", "hoster/dlc", "hoster/entfernen/[ZAHL19]", "hoster/fortsetzen/[ZAHL19]",
      "hoster/holen/[HOLEN]", "hoster/konten", "hoster/links", "hoster/liste", "hoster/passwort/[ZAHL19]",
      "hoster/protokoll", "hoster/pruefen", "hoster/raetsel", "hoster/raetsel/[RAETSEL]",
      "hoster/raetsel/[RAETSEL]/loeschen", "hoster/seiten", "hoster/starten/[ZAHL19]", "hoster/suche",
      "hoster/titel", "hoster/verwerfen/[ZAHL19]",
      "konten", "konten/hoster", "konten/hoster/[ZAHL19]/entfernen", "konten/indexer", "konten/indexer/entfernen",
      "konten/prowlarr", "konten/prowlarr/[ZAHL6]/entfernen", "konten/prowlarr/uebernehmen",
      "konten/prowlarr/vorlagen", "konten/usenet", "konten/usenet/[KONTO]/entfernen",
      "konten/usenet/[KONTO]/schalten",
      "neuheiten", "protokoll", "suche",
      "usenet/abbrechen/[NZO]", "usenet/fortsetzen/[NZO]", "usenet/laden", "usenet/liste", "usenet/nfo",
      "usenet/passwort/[NZO]", "usenet/pausieren/[NZO]", "usenet/protokoll", "usenet/pruefen", "usenet/status",
      "usenet/suche", "usenet/vorschlaege", "usenet/warteliste/[WARTE]/entfernen",
      "zwischenspeicher", "zwischenspeicher/jetzt", "zwischenspeicher/leeren",
  });
}

}  // namespace kv::api
