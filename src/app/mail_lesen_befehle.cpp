/*
 * Opens a message, saves one attachment and removes a mail account. The first two fetch from the
 * mail side and shape the answer. Removal works in steps that depend on each other: the vault
 * entry moves to the trash under the lock, the vault is saved, and only then are the account's
 * cached access and calendar data dropped.
 */
#include "app/mail_lesen_befehle.hpp"

#include <array>
#include <mutex>

#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "kalender/konto_entfernen.hpp"
#include "mail/anhang_speichern.hpp"
#include "mail/nachricht_holen.hpp"
#include "mail/zugangs_cache.hpp"
#include "tresor/dienste.hpp"
#include "tresor/dienste_mail.hpp"
#include "tresor/eintraege.hpp"
#include "tresor/feste_gruppen.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/speichern.hpp"

namespace kv::app {

namespace {

namespace kdbx = tresor::kdbx;

// Under the vault lock: the entry must lie directly in the group "Mail"; it
// moves into "Papierkorb". The vault is not saved here.
std::expected<void, ApiFehler> mail_eintrag_in_papierkorb(tresor::TresorHalter& h, const std::string& id) {
  // Released on return, before `mail_loeschen` hands the holder to `tresor_speichern`.
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(tresor::TresorOffen * z,
                tresor::zum_schreiben(h, tresor::kPasswortTresorGesperrt, tresor::kTresorOfflineGeoeffnet));
  KV_TRY_ASSIGN(const kdbx::Uuid uuid, tresor::kennung_lesen(id));
  const kdbx::Group* mail = tresor::feste_gruppe(z->db.root, tresor::kMailGruppe);
  const kdbx::Group* eltern = kdbx::parent_of_entry(z->db.root, uuid);
  // An entry in another group, in a subgroup of "Mail" or nowhere gets the same "not found", so
  // this command can't move other vault entries.
  if (!mail || !eltern || eltern->uuid != mail->uuid) return std::unexpected(ApiFehler::not_found(id));
  // A new root child can move the groups in memory, so `mail` and `eltern` must not be used after
  // this line. `uuid` and `korb` are values and stay good.
  const kdbx::Uuid korb = tresor::in_papierkorb_verschieben(z->db);  // may add a root child: look the entry up again
  if (!kdbx::find_entry(z->db.root, uuid)) return std::unexpected(ApiFehler::not_found(id));
  if (!kdbx::move_entry(z->db.root, uuid, korb, kdbx::now_utc()))
    return std::unexpected(ApiFehler::other("Papierkorb fehlt.", "Trash is missing."));
  return {};
}

}  // namespace

// Answers the message and adds `rahmen` only when it has a non-empty HTML body and a frame could
// be registered for the calling window; a plain text message goes out without that key.
BefehlErgebnis mail_nachricht(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto ordner, k.arg<std::string>("ordner"));
  KV_TRY_ASSIGN(auto kennung, k.arg<std::string>("kennung"));
  KV_TRY_ASSIGN(auto nachricht, mail::mail_nachricht_laden(k.state, id, ordner, kennung));
  auto j = mail::nachricht_json(nachricht);
  // The window shows an HTML body in a frame of its own origin under this id.
  if (nachricht.html && !nachricht.html->empty())
    if (std::string rahmen = k.app.nachrichtenrahmen_anmelden(k.aufruf.fenster); !rahmen.empty()) j["rahmen"] = rahmen;
  return ok(std::move(j));
}

BefehlErgebnis mail_anhang_speichern(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto ordner, k.arg<std::string>("ordner"));
  KV_TRY_ASSIGN(auto kennung, k.arg<std::string>("kennung"));
  KV_TRY_ASSIGN(auto index, k.arg<std::uint64_t>("index"));
  KV_TRY_ASSIGN(auto ziel, k.arg<std::string>("ziel"));
  // `anhang_laden` takes a list of indexes, so the single one is wrapped; its result is then
  // either empty or has the wanted attachment in front.
  const std::array<std::uint64_t, 1> nummern{index};
  KV_TRY_ASSIGN(auto anhaenge, mail::anhang_laden(k.state, id, ordner, kennung, nummern));
  if (anhaenge.empty())
    return std::unexpected(ApiFehler::not_found(text_nach_sprache("Anhang nicht gefunden.", "Attachment not found.")));
  // The attachment is already loaded when a dialog opens, so a missing one is reported without
  // asking for a target.
  KV_TRY_ASSIGN(auto pfad, mail::anhang_ablegen(k.app, anhaenge.front(), ziel));
  // An empty path isn't an error but the cancelled dialog, and is answered with null.
  if (!pfad) return ok();
  return ok(std::move(*pfad));
}

// Each step runs only if the one before succeeded. When the save fails, the command ends with that
// error and leaves cached access and calendar data untouched.
BefehlErgebnis mail_loeschen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY(mail_eintrag_in_papierkorb(*k.state.tresor, id));
  KV_TRY(tresor::tresor_speichern(*k.state.tresor));
  mail::zugangs_konto_vergessen(k.state.mail->zugang, id);
  // The calendar part of the state may be absent, so it is checked before use.
  if (k.state.kalender) kalender::kalender_konto_entfernen(*k.state.kalender, id);
  return ok();
}

}  // namespace kv::app
