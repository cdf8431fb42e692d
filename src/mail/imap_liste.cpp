/*
 * Loads the newest messages of a folder, or the hits of a search, through Graph or IMAP depending
 * on the account. The IMAP path opens a session for each call, selects the folder, works out which
 * messages to ask for and lets koepfe_holen fetch their headers. The list asks by message number
 * and the search by UID, and each puts its rows in order afterwards. The session is logged out
 * once the rows are there; after an error it is simply released.
 */
#include "mail/imap_liste.hpp"

#include <libetpan/libetpan.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "app/app_state.hpp"
#include "mail/imap_abruf.hpp"
#include "mail/imap_roh.hpp"
#include "mail/imap_suche.hpp"
#include "mail/imap_verbindung.hpp"
#include "mail/nachrichten_graph.hpp"
#include "util/leerraum.hpp"

namespace kv::mail {

namespace {

using ListenSitzung = std::unique_ptr<ImapSitzung>;

// Connects and selects the folder; the EXISTS count.
std::expected<std::uint32_t, ApiFehler> liste_oeffnen(ListenSitzung& s, app::AppState& st, std::string_view id,
                                                const tresor::MailKonto& konto, std::string_view ordner) {
  // The session goes to the caller's `s` because the following commands need it open. When
  // connecting fails, `s` stays empty and must not be used.
  auto sitzung = imap_verbinden(st, id, konto);
  if (!sitzung) return std::unexpected(std::move(sitzung).error());
  s = std::move(*sitzung);
  return imap_ordner_waehlen(*s, ordner);
}

// The tag of the header FETCH; libetpan numbers its own tags, so it never
// meets this one.
constexpr std::string_view kKopfTag = "kvliste";

// FETCH or UID FETCH of the header items over libetpan's stream, the answer
// read by our own parser; the rows in arrival order. Bytes that came after
// the tagged answer go back into libetpan's buffer for the next command.
std::expected<std::vector<NachrichtKopf>, ApiFehler> koepfe_holen(ImapSitzung& s, std::string_view menge, bool per_uid) {
  mailstream* m = s.imap()->imap_stream;
  auto lesefehler = [&](int r) { return imap_fehler("Nachrichtenfehler:", "Message error:", s.fehler(r)); };
  std::string befehl(kKopfTag);
  // Gives, for example, "kvliste FETCH 151:200 (UID FLAGS INTERNALDATE ENVELOPE)". `menge` is
  // inserted as it is, so it may hold nothing but digits, colons and commas.
  befehl.append(per_uid ? " UID FETCH " : " FETCH ").append(menge).append(" (UID FLAGS INTERNALDATE ENVELOPE)\r\n");
  if (!imap_roh_schreiben(m, befehl)) return std::unexpected(lesefehler(MAILIMAP_ERROR_STREAM));
  ImapAntwortLeser leser = imap_roh_leser(m);
  std::vector<NachrichtKopf> zeilen;
  for (;;) {
    auto roh = leser.naechste();
    if (!roh)
      return std::unexpected(lesefehler(roh.error().art == ImapLeseFehler::Art::Strom ? MAILIMAP_ERROR_STREAM
                                                                                       : MAILIMAP_ERROR_PARSE));
    auto antwort = imap_antwort_lesen(*roh, kKopfTag);
    if (!antwort) return std::unexpected(lesefehler(MAILIMAP_ERROR_PARSE));
    if (antwort->art == ImapAntwort::Art::Fetch) {
      // The row has to be made before the next naechste, since the parsed texts point into the
      // reader's buffer. A response that yields no row is left out, so there can be fewer rows
      // than messages asked for.
      if (auto k = imap_listeneintrag(antwort->kopf)) zeilen.push_back(std::move(*k));
    } else if (antwort->art == ImapAntwort::Art::Abschluss) {
      // The server's text is copied into the error because the reader and its buffer end with this
      // function.
      if (!antwort->ok)
        return std::unexpected(imap_fehler(
            "Nachrichten konnten nicht geladen werden:", "Messages couldn't be loaded:",
            {antwort->text.empty() ? std::string("command refused by the server") : std::string(antwort->text)}));
      break;
    }
  }
  // Reached only after the tagged OK. The error returns above leave the stream where it stood,
  // possibly in the middle of an answer, so the session shouldn't be used for another command
  // then.
  if (!imap_rest_zurueckgeben(m, leser)) return std::unexpected(lesefehler(MAILIMAP_ERROR_PARSE));
  return zeilen;
}

std::expected<std::vector<NachrichtKopf>, ApiFehler> imap_liste(app::AppState& st, std::string_view id,
                                                                const tresor::MailKonto& konto, std::string_view ordner,
                                                                std::uint32_t anzahl) {
  // Comes first so that a refused folder name costs no connection.
  if (auto p = imap_ordner_pruefen(ordner); !p) return std::unexpected(p.error());
  ListenSitzung s;
  auto exists = liste_oeffnen(s, st, id, konto, ordner);
  if (!exists) return std::unexpected(std::move(exists).error());
  const std::uint32_t e = *exists;
  // An empty folder has no message number to ask for, so it has to be answered before the range is
  // built.
  if (e == 0) {
    s->abmelden_ohne_antwort();
    return std::vector<NachrichtKopf>{};
  }
  // The range includes both ends, hence one less; 0 is caught so that it doesn't wrap, and acts
  // like 1. With 200 messages and anzahl 50, weniger is 49 and the range 151:200. With 30 messages
  // the start would be 0 and is raised to 1, giving 1:30.
  const std::uint32_t weniger = anzahl == 0 ? 0 : anzahl - 1;
  const std::uint32_t start = std::max<std::uint32_t>(e > weniger ? e - weniger : 0, 1);
  auto zeilen = koepfe_holen(*s, std::to_string(start) + ":" + std::to_string(e), false);
  if (!zeilen) return zeilen;
  s->abmelden_ohne_antwort();
  // Message numbers grow with arrival, so an answer in ascending order is turned round to put the
  // newest first.
  std::reverse(zeilen->begin(), zeilen->end());
  return zeilen;
}

std::expected<std::vector<NachrichtKopf>, ApiFehler> imap_suche(app::AppState& st, std::string_view id,
                                                                const tresor::MailKonto& konto, std::string_view ordner,
                                                                std::string_view text, std::uint32_t anzahl) {
  if (auto p = imap_ordner_pruefen(ordner); !p) return std::unexpected(p.error());
  ListenSitzung s;
  auto exists = liste_oeffnen(s, st, id, konto, ordner);
  if (!exists) return std::unexpected(std::move(exists).error());
  auto uids = imap_uids_suchen(*s, imap_suchtext(text));
  if (!uids) return std::unexpected(std::move(uids).error());
  // Only ever shortens the list, and lets at least one hit through even for anzahl 0. It keeps the
  // front, so the order imap_uids_suchen returns decides which hits survive.
  uids->resize(std::min<std::size_t>(uids->size(), std::max<std::uint32_t>(anzahl, 1)));
  // Without this an empty set would go into the command, which IMAP doesn't allow.
  if (uids->empty()) {
    s->abmelden_ohne_antwort();
    return std::vector<NachrichtKopf>{};
  }
  std::string menge;
  // UIDs 12, 9 and 7 become "12,9,7".
  for (auto uid : *uids) menge.append(menge.empty() ? "" : ",").append(std::to_string(uid));
  auto zeilen = koepfe_holen(*s, menge, true);
  if (!zeilen) return zeilen;
  s->abmelden_ohne_antwort();
  // The server need not answer in the order of the set, so the rows are sorted rather than
  // reversed.
  nach_kennung_sortieren(*zeilen);
  return zeilen;
}

}  // namespace

// A line end would cut the command line short. It is removed without a blank in its place: "a", a
// line end and "b" become "ab".
std::string imap_suchtext(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n') out.push_back(c);
  return out;
}

std::expected<std::vector<NachrichtKopf>, ApiFehler> mail_liste_laden(app::AppState& st, std::string_view id,
                                                                      std::string_view ordner, std::uint32_t anzahl) {
  auto konto = tresor::mail_konto_lesen(*st.tresor, id);
  if (!konto) return std::unexpected(std::move(konto).error());
  if (ueber_graph(*konto)) return liste_ueber_graph(st, id, *konto, ordner, anzahl);
  return imap_liste(st, id, *konto, ordner, anzahl);
}

std::expected<std::vector<NachrichtKopf>, ApiFehler> mail_suchen(app::AppState& st, std::string_view id,
                                                                 std::string_view ordner, std::string_view text,
                                                                 std::uint32_t anzahl) {
  const std::string_view getrimmt = leerraum::unicode_trimmen(text);
  // A blank search shows the normal list. This comes before the account is read, because
  // mail_liste_laden reads it itself.
  if (getrimmt.empty()) return mail_liste_laden(st, id, ordner, anzahl);
  auto konto = tresor::mail_konto_lesen(*st.tresor, id);
  if (!konto) return std::unexpected(std::move(konto).error());
  if (ueber_graph(*konto)) return suche_ueber_graph(st, id, *konto, ordner, getrimmt, anzahl);
  return imap_suche(st, id, *konto, ordner, getrimmt, anzahl);
}

}  // namespace kv::mail
