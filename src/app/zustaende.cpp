#include "app/zustaende.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/app_state.hpp"
#include "app/shell_helfer.hpp"
#include "cloud/laufwerk.hpp"
#include "cloud/laufwerk_befehle.hpp"
#include "integrationen/fenster.hpp"
#include "kalender/cache_datei.hpp"
#include "lader/befehle.hpp"
#include "media/player_suche.hpp"
#include "software/ordner.hpp"
#include "software/zustand.hpp"
#include "ssh/gateway.hpp"
#include "ssh/verbinden.hpp"
#include "tresor/ort.hpp"
#include "tresor/tresor_dienst_sitzung.hpp"

namespace kv::app {

void zustaende_anlegen(framework::App& app, AppState& state) {
  state.uploads = std::make_shared<UploadListe>();
  state.uploads->app = &app;
  state.uploads->sitzung = state.sitzung;
  // Signing out cancels every unfinished upload and starts none.
  if (state.sitzung)
    state.sitzung->haken.uploads_abbrechen = [schwach = std::weak_ptr(state.uploads)] {
      if (auto l = schwach.lock()) uploads::uploads_abmelden(*l);
    };
  state.drive = std::make_shared<cloud::DriveState>(app);
  cloud::alte_einhaengung_loesen(*state.drive);
  if (state.sitzung) cloud::laufwerk_haken_setzen(state.sitzung->haken, state.drive);
  state.cloud = std::make_shared<cloud::CloudState>(app, state.sitzung);
  state.tresor = std::make_shared<TresorHalter>();
  state.tresor->app = &app;
  state.tresor->datenordner = app.datenordner();
  state.tresor->dienst = std::make_shared<tresor::SitzungsTresorDienst>(state.sitzung);
  state.tresor->ort = tresor::ort_lesen(app.datenordner());
  // Signing out locks the vault and forgets a key the key-file search found.
  // (Weak: the vault reaches the session through its service.)
  state.sitzung->haken.tresor_sperren = [schwach = std::weak_ptr(state.tresor)] {
    auto t = schwach.lock();
    if (t) t->sperren();
  };
  state.container = std::make_shared<ContainerZustand>();
  state.container->geraet = geraetename();
  state.ssh = std::make_shared<SshZustand>();
  if (!app.datenordner().empty()) state.ssh->known_hosts_pfad = app.datenordner() / "ssh" / "known_hosts";
  state.ssh->gateway_oeffnen = ssh::gateway_transport;
  // Signing out locks the vault, so connection parameters read from it go too.
  state.sitzung->haken.tresor_sperren = [sperren = std::move(state.sitzung->haken.tresor_sperren),
                                         schwach = std::weak_ptr(state.ssh)] {
    sperren();
    if (auto s = schwach.lock()) ssh::tresor_verbindungsdaten_vergessen(*s);
  };
  // The two single-download registries with their own HTTP clients; a client
  // that cannot be set up stops the start.
  for (auto [ziel, ereignis] : {std::pair{&state.iso, "iso-fortschritt"}, std::pair{&state.software, "software-fortschritt"}}) {
    auto lader = lader::lader_bauen(app, ereignis);
    if (!lader) {
      std::fprintf(stderr, "HTTP-Client: %s\n", lader.error().c_str());
      std::exit(1);
    }
    *ziel = std::move(*lader);
  }
  auto iso_katalog = iso::katalog_zustand_bauen();
  if (!iso_katalog) {
    std::fprintf(stderr, "HTTP-Client: %s\n", iso_katalog.error().c_str());
    std::exit(1);
  }
  state.iso_katalog = std::move(*iso_katalog);
  state.software_zustand = software::software_zustand_bauen(&app, state.software);
  state.usb = std::make_shared<UsbZustand>();
  state.usb->app = &app;
  if (!app.datenordner().empty()) state.usb->ordner = app.datenordner() / "usb";
  state.media = std::make_shared<MediaZustand>();
  state.media->softwareordner = software::software_standardordner();
  if (state.sitzung) {
    // Stream addresses handed out before a sign-in or sign-out stop working.
    auto neue_marke = [marke = state.media->server.marke] { marke->erneuern(); };
    state.sitzung->haken.medien_anmelden = neue_marke;
    state.sitzung->haken.medien_stoppen = neue_marke;
  }
  state.mail = std::make_shared<MailZustand>();
  state.mail->tresor = state.tresor;
  state.kalender = std::make_shared<KalenderZustand>();
  state.kalender->tresor = state.tresor;
  state.kalender->mail = state.mail;
  state.kalender->app = &app;
  state.kalender->daten = kalender::kalender_cache_laden(app.datenordner());
  state.integ = std::make_shared<integrationen::IntegZustand>();
  state.integ->tresor = state.tresor;
  // Sign-out captures and closes the integration windows while the vault is still open.
  if (state.sitzung)
    state.sitzung->haken.integrationen_beenden = [&app, schwach = std::weak_ptr(state.integ)] {
      if (auto integ = schwach.lock()) integrationen::integ_sitzungen_beenden(integ, app);
    };
}

}  // namespace kv::app
