#pragma once
// The one shared application state: a handle per subsystem, each carrying its
// own locks, and the quit-confirmed flag. AppState itself is never locked.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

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

// The timers that later empty the clipboard of a copied secret. They reach
// the clipboard through the application, so whoever ends the application
// ends them first (not on its main thread: a running one may need it); none
// starts after that.
class SpaeteresLeeren {
 public:
  void starten(std::chrono::milliseconds nach, std::function<void()> leeren) {
    std::lock_guard lock(mutex_);
    if (beendet_) return;
    std::erase_if(aufgaben_, [](const runtime::Aufgabe& a) { return a.fertig(); });
    aufgaben_.push_back(runtime::Laufzeit::global().nach(nach, std::move(leeren)));
  }
  void beenden() {
    std::vector<runtime::Aufgabe> offen;
    {
      std::lock_guard lock(mutex_);
      beendet_ = true;
      offen.swap(aufgaben_);
    }
    for (auto& a : offen) {
      a.abbrechen();
      a.warten();
    }
  }

 private:
  std::mutex mutex_;
  bool beendet_ = false;
  std::vector<runtime::Aufgabe> aufgaben_;
};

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
  SpaeteresLeeren zwischenablage_leeren;    // of copied vault values and codes
  std::atomic<bool> beenden_bestaetigt{false};
  // A held exit asked the page about open containers; cleared when a page takes the question.
  std::atomic<bool> beenden_frage_offen{false};
};

}  // namespace kv::app
