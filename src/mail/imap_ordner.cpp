/*
 * Lists an account's folders, gives each a short name and, where a rule matches, a role.
 * mail_ordner_laden picks Graph or IMAP by the account; the IMAP way asks for the whole list with
 * one LIST, turns libetpan's parsed attributes back into text, and lets name and attributes decide
 * the role together. That role then sets the folder's place in the sorted result and also serves
 * to find the trash when a message is deleted.
 */
#include "mail/imap_ordner.hpp"

#include <libetpan/libetpan.h>

#include <algorithm>

#include "app/app_state.hpp"
#include "mail/nachrichten_graph.hpp"
#include "mail/imap_utf7.hpp"
#include "mail/imap_verbindung.hpp"
#include "util/utf8.hpp"

namespace kv::mail {

namespace {

// A role outside the table, such as "andere", ranks like no role at all: 5.
int rang(const MailOrdner& o) {
  if (!o.rolle) return 5;
  static constexpr std::string_view ROLLEN[] = {"inbox", "sent", "drafts", "junk", "trash"};
  for (int i = 0; i < 5; ++i)
    if (*o.rolle == ROLLEN[i]) return i;
  return 5;
}

// The lower-case name equals the word or ends with "/" or "." and the word.
bool letzter_teil(std::string_view name, std::string_view wort) {
  if (name == wort) return true;
  if (name.size() <= wort.size() || !name.ends_with(wort)) return false;
  char davor = name[name.size() - wort.size() - 1];
  return davor == '/' || davor == '.';
}

// Rebuilds the words with their backslash, the form imap_ordner_rolle searches. libetpan keeps a
// selectability flag in mbf_sflag and the other attributes in the list mbf_oflags, so both are
// read.
std::vector<std::string> attribute_von(const mailimap_mailbox_list& mb) {
  std::vector<std::string> out;
  const mailimap_mbx_list_flags* f = mb.mb_flag;
  if (!f) return out;
  if (f->mbf_type == MAILIMAP_MBX_LIST_FLAGS_SFLAG) {
    switch (f->mbf_sflag) {
      case MAILIMAP_MBX_LIST_SFLAG_MARKED: out.emplace_back("\\Marked"); break;
      case MAILIMAP_MBX_LIST_SFLAG_NOSELECT: out.emplace_back("\\Noselect"); break;
      case MAILIMAP_MBX_LIST_SFLAG_UNMARKED: out.emplace_back("\\Unmarked"); break;
      default: break;
    }
  }
  if (f->mbf_oflags)
    for (clistiter* it = clist_begin(f->mbf_oflags); it; it = clist_next(it)) {
      auto* o = static_cast<mailimap_mbx_list_oflag*>(clist_content(it));
      if (!o) continue;
      if (o->of_type == MAILIMAP_MBX_LIST_OFLAG_NOINFERIORS)
        out.emplace_back("\\Noinferiors");
      else if (o->of_flag_ext)
        out.push_back(std::string("\\") + o->of_flag_ext);
    }
  return out;
}

std::expected<std::vector<MailOrdner>, ApiFehler> imap_ordner_laden(app::AppState& st, std::string_view id,
                                                                    const tresor::MailKonto& konto) {
  auto sitzung = imap_verbinden(st, id, konto);
  if (!sitzung) return std::unexpected(std::move(sitzung).error());
  clist* liste = nullptr;
  int r = mailimap_list((*sitzung)->imap(), "", "*", &liste);
  if (r != MAILIMAP_NO_ERROR) {
    auto beschreibung = (*sitzung)->fehler(r);
    if (imap_lesefehler(r))
      return std::unexpected(imap_fehler("Ordnerfehler:", "Folder error:", std::move(beschreibung)));
    return std::unexpected(
        imap_fehler("Ordner konnten nicht geladen werden:", "Folders couldn't be loaded:", std::move(beschreibung)));
  }
  std::vector<MailOrdner> ordner;
  for (clistiter* it = clist_begin(liste); it; it = clist_next(it)) {
    auto* mb = static_cast<mailimap_mailbox_list*>(clist_content(it));
    if (!mb || !mb->mb_name) continue;
    // Decodes before cutting: "INBOX.Gel&APY-scht" stays as the path and gets the name "Gelöscht".
    MailOrdner o{mb->mb_name, ordner_kurzname(imap_name_lesbar(mb->mb_name)), std::nullopt};
    o.rolle = imap_ordner_rolle(o.pfad, attribute_von(*mb));
    ordner.push_back(std::move(o));
  }
  // The entries hold their own string copies by now, so libetpan's list can go.
  mailimap_list_result_free(liste);
  (*sitzung)->abmelden();
  // Stable, so folders of equal rank keep the server's order; with two trash folders, deletion
  // uses the one listed first.
  std::stable_sort(ordner.begin(), ordner.end(), ordner_rang_vergleichen);
  return ordner;
}

}  // namespace

bool ordner_rang_vergleichen(const MailOrdner& a, const MailOrdner& b) { return rang(a) < rang(b); }

std::string ordner_kurzname(std::string_view pfad) {
  auto p = pfad.find_last_of("/.");
  return std::string(p == std::string_view::npos ? pfad : pfad.substr(p + 1));
}

// The rules run in the order inbox, sent, drafts, trash, junk, and the first hit wins, whether by
// name or attribute: "Sent" with \Trash is sent. Moving a rule changes the results.
std::optional<std::string> imap_ordner_rolle(std::string_view pfad, const std::vector<std::string>& attribute) {
  // Decoding must come before lower-casing because Base64 is case-sensitive: "GEL&ANY-SCHT"
  // decodes to "GELÖSCHT" and only then becomes "gelöscht".
  const std::string name = utf8::klein(imap_name_lesbar(pfad));
  std::string attr;
  for (const auto& a : attribute) attr += (attr.empty() ? "" : " ") + a;
  attr = utf8::klein(attr);
  auto hat = [&](std::string_view s) { return attr.find(s) != std::string::npos; };
  auto enthaelt = [&](std::string_view s) { return name.find(s) != std::string::npos; };
  if (name == "inbox") return "inbox";
  // "sent" counts only as the last path part, so "Sent Items" needs the attribute, while
  // "gesendet" counts anywhere in the name.
  if (hat("\\sent") || letzter_teil(name, "sent") || letzter_teil(name, "gesendet") || enthaelt("gesendet")) return "sent";
  if (hat("\\drafts") || letzter_teil(name, "drafts") || letzter_teil(name, "entwürfe") || enthaelt("entw")) return "drafts";
  if (hat("\\trash") || hat("\\deleted") || letzter_teil(name, "trash") || letzter_teil(name, "papierkorb") ||
      enthaelt("papierkorb") || enthaelt("gelöscht"))
    return "trash";
  if (hat("\\junk") || letzter_teil(name, "junk") || letzter_teil(name, "spam") || enthaelt("spam")) return "junk";
  return std::nullopt;
}

std::expected<std::vector<MailOrdner>, ApiFehler> mail_ordner_laden(app::AppState& st, std::string_view id) {
  auto konto = tresor::mail_konto_lesen(*st.tresor, id);
  if (!konto) return std::unexpected(std::move(konto).error());
  if (ueber_graph(*konto)) return ordner_ueber_graph(st, id, *konto);
  return imap_ordner_laden(st, id, *konto);
}

nlohmann::ordered_json ordner_json(const std::vector<MailOrdner>& ordner) {
  // Starts as an array, so an empty list gives [] and not null.
  auto out = nlohmann::ordered_json::array();
  for (const auto& o : ordner)
    out.push_back({{"pfad", o.pfad}, {"name", o.name}, {"rolle", o.rolle ? nlohmann::ordered_json(*o.rolle) : nullptr}});
  return out;
}

}  // namespace kv::mail
