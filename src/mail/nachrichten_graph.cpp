/*
 * Serves folder list, message list, search, read flag and deletion through Microsoft Graph. Each
 * account call first gets an access token, then sends its requests through graph_anfrage. List and
 * search share the path from postfach_ort to postfach_zeilen_holen and differ only in the query,
 * while read flag and deletion both address one message through postfach_nachricht_pfad. Replies
 * are read leniently: a member that is missing or of another type gives an empty value, not an
 * error. Nothing is kept here between calls, so the token is asked for anew each time.
 */
#include "mail/nachrichten_graph.hpp"

#include <algorithm>
#include <iterator>

#include "app/app_state.hpp"
#include "mail/graph.hpp"
#include "mail/http_client.hpp"
#include "mail/konto.hpp"
#include "mail/zugriffstoken.hpp"

namespace kv::mail {

namespace {

using PostfachJson = nlohmann::json;

// Compares the whole display name, case included: "Posteingang" gives "inbox", "posteingang" gives
// nothing. A folder whose name is not in the table simply has no role.
std::optional<std::string> postfach_ordner_rolle(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> ROLLEN[] = {
      {"Inbox", "inbox"},         {"Posteingang", "inbox"},        {"Sent Items", "sent"},
      {"Gesendete Elemente", "sent"}, {"Drafts", "drafts"},        {"Entwürfe", "drafts"},
      {"Deleted Items", "trash"}, {"Gelöschte Elemente", "trash"}, {"Junk Email", "junk"},
      {"Junk-E-Mail", "junk"}};
  for (const auto& [anzeige, rolle] : ROLLEN)
    if (name == anzeige) return std::string(rolle);
  return std::nullopt;
}

// A text member, or the empty text when it is missing or of another type.
std::string postfach_text(const PostfachJson& o, const char* name) {
  // The type is checked before get, which throws on a value that is not a string.
  auto it = o.find(name);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The "value" array of a reply, when there is one.
const PostfachJson* postfach_werte(const std::optional<PostfachJson>& antwort) {
  // The result points into the reply and is valid only while that lives, so callers hold the reply
  // in a local while they read from it.
  if (!antwort || !antwort->is_object()) return nullptr;
  auto it = antwort->find("value");
  return it != antwort->end() && it->is_array() ? &*it : nullptr;
}

ApiFehler postfach_unerreichbar() {
  return ApiFehler::other("Dieses Postfach ist nicht erreichbar (Zugriff fehlt oder Adresse falsch).",
                          "This mailbox isn't reachable (missing access or wrong address).");
}

// The token, the mailbox base and the encoded folder id of a list or search.
struct PostfachOrt {
  Geheim token;
  std::string basis;
  std::string ordner_id;
};

// The token comes first, so a failed token is reported even when the folder is unusable too.
std::expected<PostfachOrt, ApiFehler> postfach_ort(app::AppState& st, std::string_view id, const tresor::MailKonto& konto,
                                            std::string_view ordner) {
  auto token = mail_zugriffstoken(st, id, konto);
  if (!token) return std::unexpected(std::move(token).error());
  auto [basis, ordner_id] = graph_postfach_basis(ordner);
  // An empty id would give the path ".../mailFolders//messages", so the call ends here before a
  // list or search is sent.
  if (ordner_id.empty()) return std::unexpected(postfach_unerreichbar());
  // The id is escaped here, once; callers put it into the path as it is.
  return PostfachOrt{std::move(*token), std::move(basis), prozent_kodieren(ordner_id)};
}

// Only a failed request is an error. A reply without a "value" array gives an empty list.
std::expected<std::vector<NachrichtKopf>, ApiFehler> postfach_zeilen_holen(const PostfachOrt& ort, const std::string& pfad) {
  auto antwort = graph_anfrage(ort.token.text(), "GET", pfad);
  if (!antwort) return std::unexpected(std::move(antwort).error());
  return graph_nachrichten_lesen(postfach_werte(*antwort));
}

// Token and mailbox base of a message; the folder id plays no part.
std::expected<std::pair<Geheim, std::string>, ApiFehler> postfach_nachricht_pfad(app::AppState& st, std::string_view id,
                                                                                  const tresor::MailKonto& konto,
                                                                                  std::string_view ordner,
                                                                                  std::string_view kennung) {
  auto token = mail_zugriffstoken(st, id, konto);
  if (!token) return std::unexpected(std::move(token).error());
  // Of the folder only the mailbox base is used: it decides in whose mailbox the message is looked
  // up, and the path names no folder.
  return std::pair{std::move(*token), graph_postfach_basis(ordner).first + "/messages/" + prozent_kodieren(kennung)};
}

}  // namespace

bool ueber_graph(const tresor::MailKonto& konto) { return nutzt_graph(konto.anbieterId); }

std::expected<std::vector<MailOrdner>, ApiFehler> graph_ordner_laden(std::string_view token, std::string_view basis,
                                                                     std::string_view praefix) {
  auto antwort = graph_anfrage(token, "GET", std::string(basis) + "/mailFolders?$top=100");
  if (!antwort) return std::unexpected(std::move(antwort).error());
  std::vector<MailOrdner> ordner;
  if (const PostfachJson* werte = postfach_werte(*antwort))
    for (const auto& e : *werte) {
      if (!e.is_object()) continue;
      const std::string ordner_id = postfach_text(e, "id");
      // Without an id the path would be the bare prefix, which names no folder, so the entry is
      // left out.
      if (ordner_id.empty()) continue;
      std::string name = postfach_text(e, "displayName");
      // Has to be worked out before the next line moves the name away.
      auto rolle = postfach_ordner_rolle(name);
      ordner.push_back({std::string(praefix) + ordner_id, std::move(name), std::move(rolle)});
    }
  // Stable, so folders that rank equal keep the order in which Graph sent them.
  std::stable_sort(ordner.begin(), ordner.end(), ordner_rang_vergleichen);
  return ordner;
}

std::vector<NachrichtKopf> graph_nachrichten_lesen(const nlohmann::json* werte) {
  std::vector<NachrichtKopf> zeilen;
  if (!werte || !werte->is_array()) return zeilen;
  zeilen.reserve(werte->size());
  for (const auto& e : *werte) {
    // Starts empty and is appended whatever the element holds, so row n belongs to element n of
    // the array.
    NachrichtKopf k;
    if (e.is_object()) {
      k.kennung = postfach_text(e, "id");
      if (auto from = e.find("from"); from != e.end() && from->is_object())
        if (auto adr = from->find("emailAddress"); adr != from->end() && adr->is_object()) {
          k.von = postfach_text(*adr, "name");
          // A sender without a display name is shown by address; with both missing the field stays
          // empty.
          if (k.von.empty()) k.von = postfach_text(*adr, "address");
        }
      k.betreff = postfach_text(e, "subject");
      k.datum = postfach_text(e, "receivedDateTime");
      auto gelesen = e.find("isRead");
      // A missing or non-boolean flag counts as unread. The type test has to come before
      // get<bool>, which throws on other types.
      k.gelesen = gelesen != e.end() && gelesen->is_boolean() && gelesen->get<bool>();
    }
    zeilen.push_back(std::move(k));
  }
  return zeilen;
}

// suche_ueber_graph sets the result between two %22, the quotes around the search phrase. A quote
// inside would end the phrase early, so a "b" c is searched as a b c. The characters are dropped
// before escaping, because afterwards they would no longer stand there as themselves.
std::string graph_suchtext(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n' && c != '"') out.push_back(c);
  return prozent_kodieren(out);
}

// The account's own mailbox has to answer, or the whole call fails; each shared one may fail by
// itself. One token serves them all. Own folders come first, then the shared mailboxes in the
// order of konto.shared, each block sorted by itself and not merged with the others.
std::expected<std::vector<MailOrdner>, ApiFehler> ordner_ueber_graph(app::AppState& st, std::string_view id,
                                                                     const tresor::MailKonto& konto) {
  auto token = mail_zugriffstoken(st, id, konto);
  if (!token) return std::unexpected(std::move(token).error());
  auto ordner = graph_ordner_laden(token->text(), "/me", "");
  if (!ordner) return ordner;
  for (const auto& adresse : konto.shared) {
    // A shared folder's path is the address, a bar and the folder id. The address stands here as
    // configured and is escaped only for the request path below.
    const std::string praefix = adresse + "|";
    auto geteilt = graph_ordner_laden(token->text(), "/users/" + prozent_kodieren(adresse), praefix);
    // A failure costs only this mailbox: it gets a single row with the bare prefix as path, the
    // error text as name and no role, and the loop goes on.
    if (geteilt)
      std::move(geteilt->begin(), geteilt->end(), std::back_inserter(*ordner));
    else
      ordner->push_back({praefix, "⚠ " + geteilt.error().text, std::nullopt});
  }
  return ordner;
}

// Graph sorts by date before it cuts, so the rows are the newest ones, newest first. The query is
// a finished literal that is not escaped again, hence the %20 before desc.
std::expected<std::vector<NachrichtKopf>, ApiFehler> liste_ueber_graph(app::AppState& st, std::string_view id,
                                                                       const tresor::MailKonto& konto,
                                                                       std::string_view ordner, std::uint32_t anzahl) {
  auto ort = postfach_ort(st, id, konto, ordner);
  if (!ort) return std::unexpected(std::move(ort).error());
  return postfach_zeilen_holen(*ort, ort->basis + "/mailFolders/" + ort->ordner_id + "/messages?$top=" +
                                      std::to_string(anzahl) +
                                      "&$select=id,subject,from,receivedDateTime,isRead"
                                      "&$orderby=receivedDateTime%20desc");
}

// Unlike liste_ueber_graph this sends no $orderby, so the rows stay in the order Graph returns
// them.
std::expected<std::vector<NachrichtKopf>, ApiFehler> suche_ueber_graph(app::AppState& st, std::string_view id,
                                                                       const tresor::MailKonto& konto,
                                                                       std::string_view ordner, std::string_view text,
                                                                       std::uint32_t anzahl) {
  auto ort = postfach_ort(st, id, konto, ordner);
  if (!ort) return std::unexpected(std::move(ort).error());
  return postfach_zeilen_holen(*ort, ort->basis + "/mailFolders/" + ort->ordner_id + "/messages?$search=%22" +
                                      graph_suchtext(text) + "%22&$top=" + std::to_string(anzahl) +
                                      "&$select=id,subject,from,receivedDateTime,isRead");
}

// Works in both directions: true marks the message read, false unread. The body of the reply is
// dropped; only a failed request matters.
std::expected<void, ApiFehler> gelesen_ueber_graph(app::AppState& st, std::string_view id, const tresor::MailKonto& konto,
                                                   std::string_view ordner, std::string_view kennung, bool gelesen) {
  auto ziel = postfach_nachricht_pfad(st, id, konto, ordner, kennung);
  if (!ziel) return std::unexpected(std::move(ziel).error());
  auto r = graph_anfrage(ziel->first.text(), "PATCH", ziel->second, PostfachJson{{"isRead", gelesen}});
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

// Moves the message to the deleted items instead of erasing it. "deleteditems" is Graph's fixed
// name for that folder, so it holds in every mailbox language and needs no lookup of an id.
std::expected<void, ApiFehler> loeschen_ueber_graph(app::AppState& st, std::string_view id,
                                                    const tresor::MailKonto& konto, std::string_view ordner,
                                                    std::string_view kennung) {
  auto ziel = postfach_nachricht_pfad(st, id, konto, ordner, kennung);
  if (!ziel) return std::unexpected(std::move(ziel).error());
  auto r = graph_anfrage(ziel->first.text(), "POST", ziel->second + "/move", PostfachJson{{"destinationId", "deleteditems"}});
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

}  // namespace kv::mail
