#pragma once
// The one shared application state: a handle per subsystem, each carrying its
// own locks, and the quit-confirmed flag. AppState itself is never locked.
#include <atomic>
#include <memory>

#include "api/sitzung.hpp"
#include "app/zustaende.hpp"
#include "downloads/warteschlange.hpp"
#include "integrationen/zustand.hpp"
#include "iso/katalog.hpp"
#include "lader/lader.hpp"
#include "runtime/laufzeit.hpp"
#include "software/zustand.hpp"
#include "sync/engine.hpp"

namespace kv::app {

struct AppState {
  std::shared_ptr<api::ApiSitzung> sitzung;
  std::shared_ptr<downloads::Warteschlange> warteschlange;
  std::shared_ptr<UploadListe> uploads;
  std::shared_ptr<sync::SyncEngine> sync;
  std::shared_ptr<cloud::DriveState> drive;
  std::shared_ptr<cloud::CloudState> cloud;
  std::shared_ptr<TresorHalter> tresor;
  std::shared_ptr<ContainerZustand> container;
  std::shared_ptr<SshZustand> ssh;
  std::shared_ptr<lader::Lader> iso;
  std::shared_ptr<iso::IsoKatalogZustand> iso_katalog;
  std::shared_ptr<lader::Lader> software;
  std::shared_ptr<software::SoftwareZustand> software_zustand;  // shares the registry above
  std::shared_ptr<UsbZustand> usb;
  std::shared_ptr<MediaZustand> media;
  std::shared_ptr<MailZustand> mail;
  std::shared_ptr<KalenderZustand> kalender;
  std::shared_ptr<integrationen::IntegZustand> integ;
  runtime::Aufgabe tresor_auto_sperre;      // the vault's auto-lock task
  runtime::Aufgabe kalender_erinnerungen;  // the calendar's reminder task
  std::atomic<bool> beenden_bestaetigt{false};
  // A held exit asked the page about open containers; cleared when a page takes the question.
  std::atomic<bool> beenden_frage_offen{false};
};

}  // namespace kv::app
