#include "integrationen/trennen.hpp"

#include "integrationen/befehle.hpp"
#include "integrationen/fenster.hpp"
#include "integrationen/katalog.hpp"
#include "integrationen/sitzung.hpp"
#include "integrationen/texte.hpp"
#include "tresor/dienste_integ.hpp"
#include "tresor/eintraege.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/speichern.hpp"

namespace kv::integrationen {

namespace kdbx = tresor::kdbx;

std::expected<void, ApiFehler> integ_trennen_mit(framework::App& app, app::AppState& state, const Manifest& m,
                                                 std::stop_token stop) {
  tresor::TresorHalter& halter = *state.tresor;
  // Best effort: a failed read (a locked vault) counts as no entry.
  std::optional<std::string> basis;
  if (auto gelesen = tresor::integ_eintrag_lesen(halter, m.id); gelesen && *gelesen) basis = (*gelesen)->basis;

  const std::string label = integ_label(m.id);
  if (app.fenster_existiert(label)) {
    const auto erlaubt = erlaubte_urspruenge(m.origins, basis);
    integ_sitzung_verwerfen(app, label, erlaubt, stop);
  }
  integ_fenster_schliessen(app, *state.integ, label);

  {
    std::lock_guard lock(halter.mutex);
    auto z = tresor::zum_schreiben(halter, tresor::kPasswortTresorGesperrt, tresor::kTresorOfflineGeoeffnet);
    if (!z) return std::unexpected(std::move(z).error());
    kdbx::Database& db = (*z)->db;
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
