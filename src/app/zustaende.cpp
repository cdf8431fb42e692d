#include "app/zustaende.hpp"

#include "app/app_state.hpp"
#include "app/shell_helfer.hpp"
#include "media/player_suche.hpp"

namespace kv::app {

void zustaende_anlegen(framework::App& app, AppState& state) {
  state.uploads = std::make_shared<UploadListe>();
  state.drive = std::make_shared<DriveZustand>();
  state.cloud = std::make_shared<CloudZustand>();
  state.tresor = std::make_shared<TresorHalter>();
  state.container = std::make_shared<ContainerZustand>();
  state.container->geraet = geraetename();
  state.ssh = std::make_shared<SshZustand>();
  if (!app.datenordner().empty()) state.ssh->known_hosts = app.datenordner() / "ssh" / "known_hosts";
  state.iso = std::make_shared<LadeZustand>();
  state.iso->ereignis = "iso-fortschritt";
  state.software = std::make_shared<LadeZustand>();
  state.software->ereignis = "software-fortschritt";
  state.usb = std::make_shared<UsbZustand>();
  state.media = std::make_shared<MediaZustand>();
  state.media->softwareordner = media::software_standardordner();
  state.mail = std::make_shared<MailZustand>();
  state.mail->tresor = state.tresor;
  state.kalender = std::make_shared<KalenderZustand>();
  state.kalender->tresor = state.tresor;
  state.kalender->mail = state.mail;
  state.integ = std::make_shared<integrationen::IntegZustand>();
  state.integ->tresor = state.tresor;
}

}  // namespace kv::app
