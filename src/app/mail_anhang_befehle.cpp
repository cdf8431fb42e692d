/*
 * Lets the user pick files and turns them into the list the composer shows. The paths come from
 * the dialog helper, are checked one by one, and enter the picker set in the application state as
 * they pass.
 */
#include "app/mail_anhang_befehle.hpp"

#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "mail/anhang_auswahl.hpp"
#include "mail/anhang_dialog.hpp"
#include "util/utf8.hpp"

namespace kv::app {

namespace {

// The open dialog with several files; only local paths count.
std::expected<std::vector<std::string>, ApiFehler> anhaenge_erfragen(framework::App& app) {
  framework::DialogOptionen o;
  o.titel = text_nach_sprache("Anhang wählen", "Choose attachment");
  o.mehrfach = true;
  auto r = mail::anhang_dialog(app, o, false);
  if (!r) return std::unexpected(std::move(r).error());
  std::vector<std::string> pfade;
  // Entries that aren't absolute paths, such as web addresses, are dropped silently; they neither
  // fail the call nor appear in the answer.
  for (auto& p : *r)
    if (p.starts_with('/')) pfade.push_back(std::move(p));
  return pfade;
}

}  // namespace

BefehlErgebnis mail_anhaenge_waehlen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto pfade, anhaenge_erfragen(k.app));
  framework::AntwortJson liste = framework::AntwortJson::array();
  for (const auto& pfad : pfade) {
    KV_TRY_ASSIGN(auto groesse, mail::anhang_pruefen(pfad));
    // Comes after the check, so a refused file never enters the set.
    k.state.mail->gewaehlte_anhaenge.einfuegen(pfad);
    framework::AntwortJson eintrag;
    // JSON text must be UTF-8 while a Linux path may hold other bytes. The set above keeps the
    // path unchanged.
    eintrag["pfad"] = utf8::ersetzen(pfad);
    eintrag["name"] = mail::anhang_label(pfad);
    eintrag["groesse"] = groesse;
    liste.push_back(std::move(eintrag));
  }
  return ok(std::move(liste));
}

}  // namespace kv::app
