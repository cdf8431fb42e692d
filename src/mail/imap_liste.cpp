#include "mail/imap_liste.hpp"

#include <libetpan/libetpan.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "app/app_state.hpp"
#include "mail/imap_abruf.hpp"
#include "mail/imap_verbindung.hpp"
#include "mail/nachrichten_graph.hpp"
#include "util/leerraum.hpp"

namespace kv::mail {

namespace {

using ListenSitzung = std::unique_ptr<ImapSitzung>;

// Connects and selects the folder; the EXISTS count.
std::expected<std::uint32_t, ApiFehler> liste_oeffnen(ListenSitzung& s, app::AppState& st, std::string_view id,
                                                const tresor::MailKonto& konto, std::string_view ordner) {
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
  befehl.append(per_uid ? " UID FETCH " : " FETCH ").append(menge).append(" (UID FLAGS INTERNALDATE ENVELOPE)\r\n");
  if (!m || mailstream_write(m, befehl.data(), befehl.size()) != static_cast<ssize_t>(befehl.size()) ||
      mailstream_flush(m) != 0)
    return std::unexpected(lesefehler(MAILIMAP_ERROR_STREAM));
  ImapAntwortLeser leser([m](std::string& ziel) {
    if (mailstream_feed_read_buffer(m) <= 0) return false;
    ziel.append(m->read_buffer, m->read_buffer_len);
    m->read_buffer_len = 0;
    return true;
  });
  std::vector<NachrichtKopf> zeilen;
  for (;;) {
    auto roh = leser.naechste();
    if (!roh)
      return std::unexpected(lesefehler(roh.error().art == ImapLeseFehler::Art::Strom ? MAILIMAP_ERROR_STREAM
                                                                                       : MAILIMAP_ERROR_PARSE));
    auto antwort = imap_antwort_lesen(*roh, kKopfTag);
    if (!antwort) return std::unexpected(lesefehler(MAILIMAP_ERROR_PARSE));
    if (antwort->art == ImapAntwort::Art::Fetch) {
      if (auto k = imap_listeneintrag(antwort->kopf)) zeilen.push_back(std::move(*k));
    } else if (antwort->art == ImapAntwort::Art::Abschluss) {
      if (!antwort->ok)
        return std::unexpected(imap_fehler(
            "Nachrichten konnten nicht geladen werden:", "Messages couldn't be loaded:",
            {antwort->text.empty() ? std::string("command refused by the server") : std::string(antwort->text)}));
      break;
    }
  }
  const std::string_view rest = leser.uebrig();
  if (rest.size() > m->buffer_max_size) return std::unexpected(lesefehler(MAILIMAP_ERROR_PARSE));
  std::copy(rest.begin(), rest.end(), m->read_buffer);
  m->read_buffer_len = rest.size();
  return zeilen;
}

std::expected<std::vector<NachrichtKopf>, ApiFehler> imap_liste(app::AppState& st, std::string_view id,
                                                                const tresor::MailKonto& konto, std::string_view ordner,
                                                                std::uint32_t anzahl) {
  if (auto p = imap_ordner_pruefen(ordner); !p) return std::unexpected(p.error());
  ListenSitzung s;
  auto exists = liste_oeffnen(s, st, id, konto, ordner);
  if (!exists) return std::unexpected(std::move(exists).error());
  const std::uint32_t e = *exists;
  if (e == 0) {
    s->abmelden_ohne_antwort();
    return std::vector<NachrichtKopf>{};
  }
  const std::uint32_t weniger = anzahl == 0 ? 0 : anzahl - 1;
  const std::uint32_t start = std::max<std::uint32_t>(e > weniger ? e - weniger : 0, 1);
  auto zeilen = koepfe_holen(*s, std::to_string(start) + ":" + std::to_string(e), false);
  if (!zeilen) return zeilen;
  s->abmelden_ohne_antwort();
  std::reverse(zeilen->begin(), zeilen->end());
  return zeilen;
}

// UID SEARCH TEXT; a NO with [BADCHARSET] is tried once more without CHARSET.
std::expected<std::vector<std::uint32_t>, ApiFehler> uids_suchen(ImapSitzung& s, const std::string& text) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const bool literal_plus = mailimap_has_extension(s.imap(), "LITERAL+") != 0;
  auto suchen = [&](const char* zeichensatz, clist** treffer) {
    mailimap_search_key* schluessel = mailimap_search_key_new_text(strdup(text.c_str()));
    int r = literal_plus ? mailimap_uid_search_literalplus(s.imap(), zeichensatz, schluessel, treffer)
                         : mailimap_uid_search(s.imap(), zeichensatz, schluessel, treffer);
    mailimap_search_key_free(schluessel);
    return r;
  };
  clist* treffer = nullptr;
  int r = suchen(ascii ? nullptr : "UTF-8", &treffer);
  const auto* info = s.imap()->imap_response_info;
  if (r != MAILIMAP_NO_ERROR && !imap_lesefehler(r) && !ascii && info && info->rsp_badcharset) r = suchen(nullptr, &treffer);
  if (r != MAILIMAP_NO_ERROR)
    return std::unexpected(imap_fehler("Suche fehlgeschlagen:", "Search failed:", s.fehler(r)));
  std::set<std::uint32_t> menge;
  for (clistiter* it = clist_begin(treffer); it; it = clist_next(it))
    if (auto* uid = static_cast<std::uint32_t*>(clist_content(it))) menge.insert(*uid);
  mailimap_search_result_free(treffer);
  return std::vector<std::uint32_t>(menge.rbegin(), menge.rend());
}

std::expected<std::vector<NachrichtKopf>, ApiFehler> imap_suche(app::AppState& st, std::string_view id,
                                                                const tresor::MailKonto& konto, std::string_view ordner,
                                                                std::string_view text, std::uint32_t anzahl) {
  if (auto p = imap_ordner_pruefen(ordner); !p) return std::unexpected(p.error());
  ListenSitzung s;
  auto exists = liste_oeffnen(s, st, id, konto, ordner);
  if (!exists) return std::unexpected(std::move(exists).error());
  auto uids = uids_suchen(*s, imap_suchtext(text));
  if (!uids) return std::unexpected(std::move(uids).error());
  uids->resize(std::min<std::size_t>(uids->size(), std::max<std::uint32_t>(anzahl, 1)));
  if (uids->empty()) {
    s->abmelden_ohne_antwort();
    return std::vector<NachrichtKopf>{};
  }
  std::string menge;
  for (auto uid : *uids) menge.append(menge.empty() ? "" : ",").append(std::to_string(uid));
  auto zeilen = koepfe_holen(*s, menge, true);
  if (!zeilen) return zeilen;
  s->abmelden_ohne_antwort();
  nach_kennung_sortieren(*zeilen);
  return zeilen;
}

}  // namespace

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
  if (getrimmt.empty()) return mail_liste_laden(st, id, ordner, anzahl);
  auto konto = tresor::mail_konto_lesen(*st.tresor, id);
  if (!konto) return std::unexpected(std::move(konto).error());
  if (ueber_graph(*konto)) return suche_ueber_graph(st, id, *konto, ordner, getrimmt, anzahl);
  return imap_suche(st, id, *konto, ordner, getrimmt, anzahl);
}

}  // namespace kv::mail
