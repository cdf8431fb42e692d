/*
 * Disconnects an integration in a fixed order: read its vault entry, discard the window's session,
 * close the window, revoke the tokens, then move the entry to the trash and save. The secret is
 * read first because revocation needs it, and the session is discarded while the window still
 * exists. The steps before the vault change don't stop the run when they fail; a vault that can't
 * be written does, and then no change event is sent.
 */
#include "integrationen/trennen.hpp"

#include "integrationen/befehle.hpp"
#include "integrationen/endpunkte.hpp"
#include "integrationen/fenster.hpp"
#include "integrationen/geheimnis.hpp"
#include "integrationen/katalog.hpp"
#include "integrationen/oauth_anfrage.hpp"
#include "integrationen/sitzung.hpp"
#include "integrationen/texte.hpp"
#include "tresor/dienste_integ.hpp"
#include "tresor/eintraege.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/speichern.hpp"
#include "util/wischen.hpp"

namespace kv::integrationen {

namespace kdbx = tresor::kdbx;

namespace {

// Best effort: the stored tokens of an oauth2 integration revoked at its
// provider; nothing is reported.
void tokens_des_eintrags_widerrufen(IntegZustand& integ, const Manifest& m, const std::optional<std::string>& basis,
                                    std::string_view geheimnis) {
  const auto* o = std::get_if<OauthKonfig>(&m.auth);
  if (!o) return;
  // A secret that doesn't parse as OAuth data leaves nothing to revoke.
  auto g = oauth_geheimnis_lesen(geheimnis);
  if (!g) return;
  if (auto e = oauth_endpunkte_finden(integ, m, basis); e && e->revoke)
    tokens_widerrufen(*e->revoke, o->client_id, g->refresh, g->access);
  // Runs whether or not a revocation endpoint was found. The loop goes over pointers so that the
  // original strings are wiped, not copies; an absent token is skipped.
  for (auto* t : {&g->refresh, &g->access})
    if (*t) text_wischen(**t);
  for (auto& c : g->cookies) text_wischen(c.value);
}

}  // namespace

std::expected<void, ApiFehler> integ_trennen_mit(framework::App& app, app::AppState& state, const Manifest& m,
                                                 std::stop_token stop) {
  tresor::TresorHalter& halter = *state.tresor;
  // Best effort: a failed read (a locked vault) counts as no entry.
  std::optional<std::string> basis;
  std::optional<std::string> geheimnis;
  if (auto gelesen = tresor::integ_eintrag_lesen(halter, m.id); gelesen && *gelesen) {
    basis = (*gelesen)->basis;
    // Copied because the entry that was read goes out of scope with this if. The copy is wiped by
    // hand below, so a return added in between would have to wipe it too.
    if ((*gelesen)->geheimnis) geheimnis = std::string((*gelesen)->geheimnis->view());
  }

  const std::string label = integ_label(m.id);
  if (app.fenster_existiert(label)) {
    const auto erlaubt = erlaubte_urspruenge(m.origins, basis);
    integ_sitzung_verwerfen(app, label, erlaubt, stop);
  }
  integ_fenster_schliessen(app, *state.integ, label);
  // Done before the vault mutex is locked here, so that lock isn't held while the provider is
  // contacted.
  if (geheimnis) {
    tokens_des_eintrags_widerrufen(*state.integ, m, basis, *geheimnis);
    text_wischen(*geheimnis);
  }

  {
    // One lock spans lookup, move and save, so other holders of this mutex don't see a half-done
    // change.
    std::lock_guard lock(halter.mutex);
    auto z = tresor::zum_schreiben(halter, tresor::kPasswortTresorGesperrt, tresor::kTresorOfflineGeoeffnet);
    if (!z) return std::unexpected(std::move(z).error());
    kdbx::Database& db = (*z)->db;
    // Without an entry nothing is moved or saved, yet the call still succeeds and sends the event.
    if (auto eintrag = tresor::integ_gruppe_finden(db, m.id)) {
      const kdbx::Uuid korb = tresor::in_papierkorb_verschieben(db);  // may add a root child: look the entry up after it
      if (!kdbx::find_entry(std::as_const(db.root), *eintrag)) return std::unexpected(ApiFehler::not_found(m.id));
      // The entry keeps every field (password, session, one-time key) in the trash.
      if (!kdbx::move_entry(db.root, *eintrag, korb, kdbx::now_utc()))
        return std::unexpected(texte::kPapierkorbFehlt.fehler());
      auto gespeichert = tresor::tresor_speichern_kern(halter, **z);
      if (!gespeichert) return std::unexpected(std::move(gespeichert).error());
    }
  }
  // The lock's block has ended, so a listener may take the vault mutex itself.
  app.emit("integ-geaendert", nullptr);
  return {};
}

app::BefehlErgebnis integ_trennen(app::Befehlskontext& k) {
  auto id = k.arg<std::string>("id");
  if (!id) return std::unexpected(std::move(id).error());
  auto m = manifest_finden(*id);
  if (!m) return std::unexpected(std::move(m).error());
  auto r = integ_trennen_mit(k.app, k.state, **m, k.stop);
  if (!r) return std::unexpected(std::move(r).error());
  return app::ok();
}

}  // namespace kv::integrationen
