/*
 * Finds an account in the vault and writes OAuth results back to it. Both writers take the vault
 * mutex once and keep it from the lookup through the comparison to the save, so no other holder of
 * that lock can change the entry between check and write. Their common helper takes no lock of its
 * own and relies on the caller for it.
 */
#include "mail/konto_finden.hpp"

#include <array>
#include <mutex>

#include "app/app_state.hpp"
#include "mail/oauth_anmelden.hpp"
#include "tresor/dienste.hpp"
#include "tresor/kdbx/operations.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"

namespace kv::mail {

namespace {

// Under the vault lock: the vault open for writing and the entry `id`.
std::expected<std::pair<tresor::TresorOffen*, const tresor::kdbx::Entry*>, ApiFehler> mail_eintrag_zum_aendern(
    tresor::TresorHalter& h, std::string_view id) {
  KV_TRY_ASSIGN(tresor::TresorOffen* z,
                tresor::zum_schreiben(h, tresor::kPasswortTresorGesperrt, tresor::kTresorOfflineGeoeffnet));
  const auto uuid = tresor::kdbx::uuid_from_text(id);
  // An id that is not a UUID and a UUID without an entry end in the same not_found.
  const tresor::kdbx::Entry* e = uuid ? tresor::kdbx::find_entry(z->db.root, *uuid) : nullptr;
  if (!e) return std::unexpected(ApiFehler::not_found(std::string(id)));
  // Both pointers lead into the open vault, so they may be used only while the caller still holds
  // the lock.
  return std::pair{z, e};
}

}  // namespace

std::expected<tresor::MailKontoEintrag, ApiFehler> mail_konto_finden(app::AppState& st, std::string_view id) {
  KV_TRY_ASSIGN(auto zeilen, tresor::mail_eintraege_auflisten(*st.tresor));
  for (auto& z : zeilen)
    if (z.id == id) return std::move(z);
  return std::unexpected(ApiFehler::not_found(std::string(id)));
}

std::expected<RefreshGeschrieben, ApiFehler> refresh_token_ersetzen(tresor::TresorHalter& h, std::string_view id,
                                                                   std::string_view alt, std::string_view neu) {
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(auto offen, mail_eintrag_zum_aendern(h, id));
  auto [z, e] = offen;
  const auto gespeichert = tresor::feld(*e, "Mail-OAuth-Refresh");
  // Tested before `alt`, so that repeating a call succeeds: with "B" stored, replacing "A" by "B"
  // answers geschrieben without another save. In the reverse order it would answer ueberholt.
  if (gespeichert.value_or("") == neu) return RefreshGeschrieben::geschrieben;
  if (gespeichert.value_or("") != alt) return RefreshGeschrieben::ueberholt;
  const std::array<tresor::FeldWert, 2> felder{{{"Mail-OAuth-Refresh", neu, true}, {"Mail-Auth", "oauth2"}}};
  KV_TRY(tresor::in_gruppe_schreiben(h, *z, tresor::kMailGruppe, std::string(id), felder));
  return RefreshGeschrieben::geschrieben;
}

std::expected<std::string, ApiFehler> anmeldung_schreiben(tresor::TresorHalter& h, std::string_view id,
                                                         std::string_view email, std::string_view refresh) {
  // Trimmed once, so the address compared is also the one stored and returned.
  const std::string adresse(leerraum::unicode_trimmen(email));
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(auto offen, mail_eintrag_zum_aendern(h, id));
  auto [z, e] = offen;
  // Reads the stored address under the lock, so a change made while the user was signing in is
  // noticed. A missing one is compared as empty text.
  if (!adresse_passt(adresse, tresor::feld(*e, "UserName").value_or("")))
    return std::unexpected(ApiFehler::other(
        "Anmeldung gehört zu einem anderen Postfach – bitte mit der Adresse dieses Kontos anmelden.",
        "This sign-in belongs to a different mailbox – please sign in with this account's address."));
  const std::array<tresor::FeldWert, 3> felder{
      {{"UserName", adresse}, {"Mail-Auth", "oauth2"}, {"Mail-OAuth-Refresh", refresh, true}}};
  KV_TRY(tresor::in_gruppe_schreiben(h, *z, tresor::kMailGruppe, std::string(id), felder));
  return adresse;
}

}  // namespace kv::mail
