/*
 * Marks a message read or unread, or deletes it, through Graph or IMAP depending on the account.
 * Both public calls first read the account and, for IMAP, turn the message key into a UID; a Graph
 * account leaves there with the key passed on as text. The IMAP way then checks the folder name,
 * opens a session with that folder selected and runs its command. A UID counts only within its
 * folder, so the selection must come before the STORE, MOVE or EXPUNGE.
 */
#include "mail/imap_nachricht_aendern.hpp"

#include <libetpan/libetpan.h>

#include "app/app_state.hpp"
#include "mail/imap_ordner.hpp"
#include "mail/imap_verbindung.hpp"
#include "mail/nachrichten_graph.hpp"
#include "util/dezimal.hpp"

namespace kv::mail {

namespace {

// uid stays 0 for a Graph account, so it may be used only after the ueber_graph check.
struct AenderungsZiel {
  tresor::MailKonto konto;
  std::uint32_t uid = 0;
};

// The account, and on the IMAP way the UID (not-found error with the key text).
std::expected<AenderungsZiel, ApiFehler> ziel_lesen(app::AppState& st, std::string_view id, std::string_view kennung) {
  auto konto = tresor::mail_konto_lesen(*st.tresor, id);
  if (!konto) return std::unexpected(std::move(konto).error());
  AenderungsZiel z{std::move(*konto), 0};
  if (ueber_graph(z.konto)) return z;
  auto uid = imap_uid_lesen(kennung);
  if (!uid) return std::unexpected(ApiFehler::not_found(std::string(kennung)));
  z.uid = *uid;
  return z;
}

// A new session with the folder selected, owned by the caller; when selecting fails, the session
// is destroyed on return.
std::expected<std::unique_ptr<ImapSitzung>, ApiFehler> gewaehlt(app::AppState& st, std::string_view id,
                                                               const tresor::MailKonto& konto, std::string_view ordner) {
  auto s = imap_verbinden(st, id, konto);
  if (!s) return s;
  if (auto e = imap_ordner_waehlen(**s, ordner); !e) return std::unexpected(std::move(e).error());
  return s;
}

// The first folder with the role trash wins; a folder without a role compares unequal.
std::optional<std::string> papierkorb_von(const std::vector<MailOrdner>& ordner) {
  for (const auto& o : ordner)
    if (o.rolle == "trash") return o.pfad;
  return std::nullopt;
}

ApiFehler loeschen_fehler(ImapClientFehler f) { return imap_fehler("Löschen fehlgeschlagen:", "Delete failed:", std::move(f)); }

}  // namespace

int imap_flag_setzen(ImapSitzung& s, std::uint32_t uid, mailimap_flag* flag, bool hinzu) {
  mailimap_flag_list* liste = mailimap_flag_list_new_empty();
  mailimap_flag_list_add(liste, flag);
  mailimap_store_att_flags* att =
      hinzu ? mailimap_store_att_flags_new_add_flags(liste) : mailimap_store_att_flags_new_remove_flags(liste);
  auto menge = imap_uid_menge(uid);
  int r = mailimap_uid_store(s.imap(), menge.get(), att);
  // Ownership nests: the list took the flag and att took the list, so this one call releases all
  // three, and the caller must not use flag again.
  mailimap_store_att_flags_free(att);
  return r;
}

std::optional<std::uint32_t> imap_uid_lesen(std::string_view kennung) {
  auto n = dezimal::lesen(kennung, 0xFFFFFFFFu);
  if (!n) return std::nullopt;
  // The bound given to lesen keeps this cast lossless.
  return static_cast<std::uint32_t>(*n);
}

std::expected<void, ApiFehler> mail_flag_gelesen(app::AppState& st, std::string_view id, std::string_view ordner,
                                                 std::string_view kennung, bool gelesen) {
  auto ziel = ziel_lesen(st, id, kennung);
  if (!ziel) return std::unexpected(std::move(ziel).error());
  if (ueber_graph(ziel->konto)) return gelesen_ueber_graph(st, id, ziel->konto, ordner, kennung, gelesen);
  if (auto p = imap_ordner_pruefen(ordner); !p) return p;
  auto s = gewaehlt(st, id, ziel->konto, ordner);
  if (!s) return std::unexpected(std::move(s).error());
  int r = imap_flag_setzen(**s, ziel->uid, mailimap_flag_new_seen(), gelesen);
  if (r != MAILIMAP_NO_ERROR)
    return std::unexpected(imap_fehler("Lesestatus konnte nicht gesetzt werden:", "Read status couldn't be set:",
                                       (*s)->fehler(r)));
  (*s)->abmelden();
  return {};
}

std::expected<void, ApiFehler> mail_nachricht_loeschen(app::AppState& st, std::string_view id, std::string_view ordner,
                                                       std::string_view kennung) {
  auto ziel = ziel_lesen(st, id, kennung);
  if (!ziel) return std::unexpected(std::move(ziel).error());
  if (ueber_graph(ziel->konto)) return loeschen_ueber_graph(st, id, ziel->konto, ordner, kennung);
  if (auto p = imap_ordner_pruefen(ordner); !p) return p;
  // On the IMAP way the list uses a session of its own, finished before the one for the deletion
  // opens.
  auto ordner_liste = mail_ordner_laden(st, id);
  if (!ordner_liste) return std::unexpected(std::move(ordner_liste).error());
  const auto papierkorb = papierkorb_von(*ordner_liste);
  auto s = gewaehlt(st, id, ziel->konto, ordner);
  if (!s) return std::unexpected(std::move(s).error());
  auto menge = imap_uid_menge(ziel->uid);
  // Compares the paths exactly as the server lists them. A message already in the trash, or an
  // account without a trash folder, takes the other branch.
  if (papierkorb && *papierkorb != ordner) {
    if (!imap_name_sendbar(*papierkorb))
      return std::unexpected(imap_fehler("Verschieben fehlgeschlagen:", "Move failed:",
                                         {"the trash folder's name contains a line break or NUL"}));
    int r = mailimap_uid_move((*s)->imap(), menge.get(), papierkorb->c_str());
    if (r != MAILIMAP_NO_ERROR)
      return std::unexpected(imap_fehler("Verschieben fehlgeschlagen:", "Move failed:", (*s)->fehler(r)));
  } else {
    // The flag must come first, since EXPUNGE removes only messages marked \Deleted; naming the
    // UID then leaves other marked messages in the folder alone.
    int r = imap_flag_setzen(**s, ziel->uid, mailimap_flag_new_deleted(), true);
    if (r != MAILIMAP_NO_ERROR) return std::unexpected(loeschen_fehler((*s)->fehler(r)));
    r = mailimap_uid_expunge((*s)->imap(), menge.get());
    // The flag is already set on the server at this point, hence the separate error text.
    if (r != MAILIMAP_NO_ERROR)
      return std::unexpected(imap_fehler("Nachricht als gelöscht markiert, aber nicht entfernt:",
                                         "Message marked as deleted but not removed:", (*s)->fehler(r)));
  }
  (*s)->abmelden();
  return {};
}

}  // namespace kv::mail
