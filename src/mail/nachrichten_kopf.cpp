#include "mail/nachrichten_kopf.hpp"

#include <gmime/gmime.h>
#include <libetpan/libetpan.h>

#include <algorithm>

#include "mail/gmime_bereit.hpp"
#include "util/dezimal.hpp"
#include "util/utf8.hpp"

namespace kv::mail {

namespace {

std::string umschlag_text(const char* s) { return s ? utf8::ersetzen(s) : std::string(); }

bool hat_gesehen(const mailimap_msg_att_dynamic* dyn) {
  if (!dyn || !dyn->att_list) return false;
  for (clistiter* it = clist_begin(dyn->att_list); it; it = clist_next(it)) {
    auto* f = static_cast<mailimap_flag_fetch*>(clist_content(it));
    if (f && f->fl_type == MAILIMAP_FLAG_FETCH_OTHER && f->fl_flag && f->fl_flag->fl_type == MAILIMAP_FLAG_SEEN)
      return true;
  }
  return false;
}

std::string absender(const mailimap_env_from* von) {
  if (!von || !von->frm_list || clist_isempty(von->frm_list)) return {};
  auto* a = static_cast<mailimap_address*>(clist_content(clist_begin(von->frm_list)));
  if (!a) return {};
  if (a->ad_personal_name) {
    std::string name = kopfwert_dekodieren(umschlag_text(a->ad_personal_name));
    if (!name.empty()) return name;
  }
  if (!a->ad_mailbox_name) return {};
  std::string adresse = umschlag_text(a->ad_mailbox_name);
  if (a->ad_host_name) adresse += "@" + umschlag_text(a->ad_host_name);
  return adresse;
}

std::uint32_t kennung_zahl(const NachrichtKopf& k) {
  return static_cast<std::uint32_t>(dezimal::lesen(k.kennung, 0xFFFFFFFFu).value_or(0));
}

}  // namespace

std::optional<NachrichtKopf> imap_listeneintrag(const mailimap_msg_att& antwort) {
  std::optional<std::uint32_t> uid;
  const mailimap_envelope* umschlag = nullptr;
  bool gelesen = false;
  for (clistiter* it = clist_begin(antwort.att_list); it; it = clist_next(it)) {
    auto* item = static_cast<mailimap_msg_att_item*>(clist_content(it));
    if (!item) continue;
    if (item->att_type == MAILIMAP_MSG_ATT_ITEM_DYNAMIC) {
      gelesen = gelesen || hat_gesehen(item->att_data.att_dyn);
    } else if (item->att_type == MAILIMAP_MSG_ATT_ITEM_STATIC && item->att_data.att_static) {
      const auto* s = item->att_data.att_static;
      if (s->att_type == MAILIMAP_MSG_ATT_UID && !uid) uid = s->att_data.att_uid;
      if (s->att_type == MAILIMAP_MSG_ATT_ENVELOPE && !umschlag) umschlag = s->att_data.att_env;
    }
  }
  if (!uid) return std::nullopt;
  NachrichtKopf k;
  k.kennung = std::to_string(*uid);
  k.gelesen = gelesen;
  if (umschlag) {
    if (umschlag->env_subject) k.betreff = kopfwert_dekodieren(umschlag_text(umschlag->env_subject));
    k.datum = umschlag_text(umschlag->env_date);
    k.von = absender(umschlag->env_from);
  }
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
