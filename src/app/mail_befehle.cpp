/*
 * Connects the page's folder, list, search, read flag and delete commands to the IMAP functions.
 * Each command reads its arguments, passes them on with the application state and turns the result
 * or error into an answer. It keeps nothing between calls.
 */
#include "app/mail_befehle.hpp"

#include "app/app_state.hpp"
#include "mail/imap_liste.hpp"
#include "mail/imap_nachricht_aendern.hpp"
#include "mail/imap_ordner.hpp"

namespace kv::app {

namespace {

// Shared by the list and the search, so both answer rows in the same form. The rows are already
// written as JSON text and travel as `JsonText` instead of being built up as a JSON value.
template <class T>
BefehlErgebnis zeilen_antwort(std::expected<T, ApiFehler> r) {
  if (!r) return std::unexpected(BefehlFehler(std::move(r).error()));
  return framework::Antwortwert(framework::JsonText{mail::nachrichtenliste_text(*r)});
}

// For commands that have nothing to report: success becomes null, and an error is passed on.
BefehlErgebnis null_antwort(std::expected<void, ApiFehler> r) {
  if (!r) return std::unexpected(BefehlFehler(std::move(r).error()));
  return ok();
}

}  // namespace

BefehlErgebnis mail_ordner(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  auto r = mail::mail_ordner_laden(k.state, id);
  if (!r) return std::unexpected(BefehlFehler(std::move(r).error()));
  return ok(mail::ordner_json(*r));
}

// The first argument that can't be read ends the command before any mail function runs, so the
// order of these lines decides which error the page sees when several are wrong.
BefehlErgebnis mail_nachrichten(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto ordner, k.arg<std::string>("ordner"));
  KV_TRY_ASSIGN(auto anzahl, k.arg<std::uint32_t>("anzahl"));
  return zeilen_antwort(mail::mail_liste_laden(k.state, id, ordner, anzahl));
}

// Differs from `mail_nachrichten` only by `text`; `anzahl` goes to the search in the same way.
BefehlErgebnis mail_suchen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto ordner, k.arg<std::string>("ordner"));
  KV_TRY_ASSIGN(auto text, k.arg<std::string>("text"));
  KV_TRY_ASSIGN(auto anzahl, k.arg<std::uint32_t>("anzahl"));
  return zeilen_antwort(mail::mail_suchen(k.state, id, ordner, text, anzahl));
}

BefehlErgebnis mail_flag_gelesen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto ordner, k.arg<std::string>("ordner"));
  KV_TRY_ASSIGN(auto kennung, k.arg<std::string>("kennung"));
  KV_TRY_ASSIGN(auto gelesen, k.arg<bool>("gelesen"));
  return null_antwort(mail::mail_flag_gelesen(k.state, id, ordner, kennung, gelesen));
}

// `kennung` is read as text and passed on unchanged together with its folder, as in
// `mail_flag_gelesen`.
BefehlErgebnis mail_nachricht_loeschen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto ordner, k.arg<std::string>("ordner"));
  KV_TRY_ASSIGN(auto kennung, k.arg<std::string>("kennung"));
  return null_antwort(mail::mail_nachricht_loeschen(k.state, id, ordner, kennung));
}

}  // namespace kv::app
