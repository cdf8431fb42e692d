/*
 * Loads one message, or numbered attachments of it, and turns a loaded message into JSON. The
 * account record decides the way: Graph accounts go to their own functions, the others through
 * IMAP, where the key is read as a UID, the raw message is fetched and parsed as MIME, and the
 * tree is then read or searched for attachments. Both ways fill the same structures, so the JSON
 * side need not know where a message came from. The size limit is shared by the IMAP fetches and
 * can be changed at run time.
 */
#include "mail/nachricht_holen.hpp"

#include <libetpan/libetpan.h>

#include <atomic>

#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "mail/imap_nachricht_aendern.hpp"
#include "mail/imap_verbindung.hpp"
#include "mail/nachricht_graph.hpp"
#include "mail/nachrichten_kopf.hpp"
#include "util/ergebnis.hpp"

namespace kv::mail {

namespace {

// Atomic, so it can be set while another thread is loading. A fetch reads it once, which keeps its
// limit and the size named in its error the same.
std::atomic<std::size_t> g_nachricht_grenze{kMailNachrichtGrenze};

// Whole multiples of 2^20 are shown in MiB, 26214400 as "25 MiB"; others keep the exact count,
// 1000 as "1000 bytes".
std::string groesse_text(std::size_t bytes) {
  return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

struct NachrichtBytes {
  std::optional<std::string> ganz;   // RFC822 or BODY[]
  std::optional<std::string> textteil;  // RFC822.TEXT or BODY[TEXT]
};

// Copies by length, so zero bytes survive and the result doesn't depend on the response list,
// which is freed later.
std::string etpan_bytes(const char* daten, std::size_t laenge) {
  return daten ? std::string(daten, laenge) : std::string();
}

// The message bytes one FETCH response carries, if any.
NachrichtBytes fetch_antwort_bytes(const mailimap_msg_att& att) {
  NachrichtBytes out;
  for (clistiter* it = clist_begin(att.att_list); it; it = clist_next(it)) {
    auto* item = static_cast<mailimap_msg_att_item*>(clist_content(it));
    if (!item || item->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC || !item->att_data.att_static) continue;
    const mailimap_msg_att_static& s = *item->att_data.att_static;
    switch (s.att_type) {
      case MAILIMAP_MSG_ATT_RFC822:
        out.ganz = etpan_bytes(s.att_data.att_rfc822.att_content, s.att_data.att_rfc822.att_length);
        break;
      case MAILIMAP_MSG_ATT_RFC822_TEXT:
        out.textteil = etpan_bytes(s.att_data.att_rfc822_text.att_content, s.att_data.att_rfc822_text.att_length);
        break;
      case MAILIMAP_MSG_ATT_BODY_SECTION: {
        const mailimap_msg_att_body_section* b = s.att_data.att_body_section;
        if (!b) break;
        const mailimap_section_spec* abschnitt = b->sec_section ? b->sec_section->sec_spec : nullptr;
        // BODY[] names no section and means the whole message. Of the named sections only TEXT is
        // taken; a header or a numbered part would otherwise pass for the message.
        if (!abschnitt) {
          out.ganz = etpan_bytes(b->sec_body_part, b->sec_length);
        } else if (abschnitt->sec_type == MAILIMAP_SECTION_SPEC_SECTION_MSGTEXT && abschnitt->sec_data.sec_msgtext &&
                   abschnitt->sec_data.sec_msgtext->sec_type == MAILIMAP_SECTION_MSGTEXT_TEXT) {
          out.textteil = etpan_bytes(b->sec_body_part, b->sec_length);
        }
        break;
      }
      default:
        break;
    }
  }
  return out;
}

// SELECT, UID FETCH (UID RFC822) and, when asked, UID STORE +FLAGS (\Seen),
// then LOGOUT. The bytes of the last response that carried any (empty when
// none did). Failures drop the connection without LOGOUT.
std::expected<std::string, ApiFehler> imap_nachricht_holen(app::AppState& st, std::string_view id,
                                                           const tresor::MailKonto& konto, std::string_view ordner,
                                                           std::uint32_t uid, bool gesehen_setzen) {
  if (auto p = imap_ordner_pruefen(ordner); !p) return std::unexpected(p.error());
  auto s = imap_verbinden(st, id, konto);
  if (!s) return std::unexpected(std::move(s).error());
  if (auto e = imap_ordner_waehlen(**s, ordner); !e) return std::unexpected(std::move(e).error());
  mailimap_fetch_type* typ = mailimap_fetch_type_new_fetch_att_list_empty();
  mailimap_fetch_type_new_fetch_att_list_add(typ, mailimap_fetch_att_new_uid());
  mailimap_fetch_type_new_fetch_att_list_add(typ, mailimap_fetch_att_new_rfc822());
  auto menge = imap_uid_menge(uid);
  clist* antworten = nullptr;
  // A message beyond the limit is not taken into memory (room for the
  // response's own lines beside it).
  const std::size_t grenze = g_nachricht_grenze.load();
  (*s)->antwort_begrenzen(grenze + 4096, "message larger than " + groesse_text(grenze));
  int r = mailimap_uid_fetch((*s)->imap(), menge.get(), typ, &antworten);
  // The request isn't needed any more whatever r says, so it is freed ahead of the error returns.
  mailimap_fetch_type_free(typ);
  if (r != MAILIMAP_NO_ERROR) {
    if (imap_lesefehler(r)) return std::unexpected(imap_fehler("Nachrichtenfehler:", "Message error:", (*s)->fehler(r)));
    return std::unexpected(
        imap_fehler("Nachricht konnte nicht geladen werden:", "Message couldn't be loaded:", (*s)->fehler(r)));
  }
  // Stays empty if the UID no longer exists: the server then answers OK without a FETCH response
  // for it.
  std::string bytes;
  for (clistiter* it = clist_begin(antworten); it; it = clist_next(it)) {
    auto* att = static_cast<mailimap_msg_att*>(clist_content(it));
    if (!att) continue;
    NachrichtBytes b = fetch_antwort_bytes(*att);
    // The whole message wins over the bare text. A response with neither, such as a flag change of
    // another message, leaves the bytes found so far.
    if (b.ganz)
      bytes = std::move(*b.ganz);
    else if (b.textteil)
      bytes = std::move(*b.textteil);
  }
  mailimap_fetch_list_free(antworten);
  // Reached only after a successful fetch; its own outcome doesn't change the result.
  if (gesehen_setzen) imap_flag_setzen(**s, uid, mailimap_flag_new_seen(), true);
  (*s)->abmelden();
  return bytes;
}

// A key that is no UID can't name a message, so it gives NotFound with the key as its text. Both
// callers ask this before they connect.
std::expected<std::uint32_t, ApiFehler> uid_oder_nicht_gefunden(std::string_view kennung) {
  auto uid = imap_uid_lesen(kennung);
  if (!uid) return std::unexpected(ApiFehler::not_found(std::string(kennung)));
  return *uid;
}

std::expected<Nachricht, ApiFehler> nachricht_ueber_imap(app::AppState& st, std::string_view id,
                                                         const tresor::MailKonto& konto, std::string_view ordner,
                                                         std::string_view kennung) {
  KV_TRY_ASSIGN(const std::uint32_t uid, uid_oder_nicht_gefunden(kennung));
  KV_TRY_ASSIGN(std::string bytes, imap_nachricht_holen(st, id, konto, ordner, uid, true));
  // Needed because the parser accepts empty bytes and would give a blank message without an error.
  if (bytes.empty())
    return std::unexpected(ApiFehler::other("Nachricht ist leer oder nicht mehr vorhanden.",
                                            "Message is empty or no longer present."));
  KV_TRY_ASSIGN(const MimeNachricht m, mime_parsen(std::move(bytes)));
  MimeInhalt inhalt = mime_inhalt_lesen(m);
  // The invitation stays unset on this way, so the JSON has null there.
  Nachricht n;
  n.kennung = std::string(kennung);
  n.von = kopfwert_dekodieren(inhalt.von);
  n.an = kopfwert_dekodieren(inhalt.an);
  n.cc = kopfwert_dekodieren(inhalt.cc);
  n.betreff = kopfwert_dekodieren(inhalt.betreff);
  n.datum = std::move(inhalt.datum);
  n.text = std::move(inhalt.text);
  n.html = std::move(inhalt.html);
  n.anhaenge = std::move(inhalt.anhaenge);
  n.messageId = std::move(inhalt.message_id);
  n.referenzen = std::move(inhalt.referenzen);
  return n;
}

std::expected<std::vector<GeladenerAnhang>, ApiFehler> anhaenge_ueber_imap(app::AppState& st, std::string_view id,
                                                                          const tresor::MailKonto& konto,
                                                                          std::string_view ordner,
                                                                          std::string_view kennung,
                                                                          std::span<const std::uint64_t> nummern) {
  KV_TRY_ASSIGN(const std::uint32_t uid, uid_oder_nicht_gefunden(kennung));
  // One download serves all the numbers. Empty bytes aren't caught here: they parse to a message
  // without attachments, and a requested number then fails as not found.
  KV_TRY_ASSIGN(std::string bytes, imap_nachricht_holen(st, id, konto, ordner, uid, false));
  KV_TRY_ASSIGN(const MimeNachricht m, mime_parsen(std::move(bytes)));
  return anhaenge_entnehmen(m, nummern);
}

}  // namespace

// Counts for fetches that read the limit afterwards; one that has already read it keeps its value.
void mail_nachricht_grenze_setzen(std::size_t bytes) { g_nachricht_grenze = bytes; }

std::expected<Nachricht, ApiFehler> mail_nachricht_laden(app::AppState& st, std::string_view id,
                                                         std::string_view ordner, std::string_view kennung) {
  // The record is read first because its provider decides the way, and with it the meaning of the
  // key: a Graph message id or an IMAP UID.
  KV_TRY_ASSIGN(const auto konto, tresor::mail_konto_lesen(*st.tresor, id));
  if (nutzt_graph(konto.anbieterId)) return nachricht_ueber_graph(st, id, konto, ordner, kennung);
  return nachricht_ueber_imap(st, id, konto, ordner, kennung);
}

std::expected<std::vector<GeladenerAnhang>, ApiFehler> anhang_laden(app::AppState& st, std::string_view id,
                                                                   std::string_view ordner, std::string_view kennung,
                                                                   std::span<const std::uint64_t> nummern) {
  KV_TRY_ASSIGN(const auto konto, tresor::mail_konto_lesen(*st.tresor, id));
  // The numbers have to come from a message read the same way: Graph counts the entries of its
  // attachment listing, IMAP the attachment parts of the MIME tree.
  if (nutzt_graph(konto.anbieterId)) return anhaenge_ueber_graph(st, id, konto, ordner, kennung, nummern);
  return anhaenge_ueber_imap(st, id, konto, ordner, kennung, nummern);
}

// The member is written in both cases, so a reader tells "no invitation" by null and not by a
// missing key.
void einladung_json(nlohmann::ordered_json& ziel, const std::optional<Einladung>& e) {
  if (!e) {
    ziel["einladung"] = nullptr;
    return;
  }
  nlohmann::ordered_json j;
  j["eventId"] = e->eventId;
  j["art"] = e->art;
  j["start"] = e->start;
  j["ende"] = e->ende;
  j["ort"] = e->ort;
  j["ganztaegig"] = e->ganztaegig;
  j["meinStatus"] = e->meinStatus;
  ziel["einladung"] = std::move(j);
}

// ordered_json keeps the members in the order of the assignments here, with the invitation between
// the attachments and messageId. The texts have to be valid UTF-8 by now, since nlohmann's dump
// throws on other bytes by default.
nlohmann::ordered_json nachricht_json(const Nachricht& n) {
  nlohmann::ordered_json j;
  j["kennung"] = n.kennung;
  j["von"] = n.von;
  j["an"] = n.an;
  j["cc"] = n.cc;
  j["betreff"] = n.betreff;
  j["datum"] = n.datum;
  j["text"] = n.text;
  // null means that there was no HTML body, an empty string that it was empty.
  j["html"] = n.html ? nlohmann::ordered_json(*n.html) : nlohmann::ordered_json(nullptr);
  auto anhaenge = nlohmann::ordered_json::array();
  for (const auto& a : n.anhaenge) {
    nlohmann::ordered_json e;
    e["name"] = a.name;
    e["groesse"] = a.groesse;
    e["typ"] = a.typ;
    anhaenge.push_back(std::move(e));
  }
  j["anhaenge"] = std::move(anhaenge);
  einladung_json(j, n.einladung);
  j["messageId"] = n.messageId;
  j["referenzen"] = n.referenzen;
  return j;
}

}  // namespace kv::mail
