#pragma once
// What signing in, signing out and changing the password do in the other
// subsystems. The setup hook fills one slot per subsystem that exists; an
// empty slot is skipped. Slots are set once at start and only read afterwards.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "api/fehler.hpp"

namespace kv::api {

struct SitzungsHaken {
  // After a successful sign-in.
  std::function<void()> sync_anmelden;             // folder sync: clear signed-out, full pass, reset delay, wake
  std::function<void()> warteschlange_fortsetzen;  // download queue: start workers for queued jobs
  std::function<void()> medien_anmelden;           // media: a new stream token

  // Sign-out, in this order.
  std::function<void()> downloads_anhalten;     // abort workers; queued/running become paused, speed 0
  std::function<void()> uploads_abbrechen;      // abort tasks; queued/running become canceled
  std::function<void()> sync_abmelden;          // folder sync: signed-out and stop flags
  std::function<void()> laufwerk_stoppen;       // network drive: end the mount
  std::function<void()> integrationen_beenden;  // integration windows: save sessions, close
  std::function<void()> tresor_sperren;         // vault: drop the open state
  std::function<void()> kalender_leeren;        // calendar: reminders, cache, credentials, cache file
  std::function<void()> ssh_beenden;            // SSH: end sessions, drop pending answers
  std::function<void()> medien_stoppen;         // media: a new stream token, running streams end
  std::function<void()> rtc_beenden;            // remote help: every peer connection and the capture end

  // Password change: is a drive mounted, and mount it again with the new password.
  std::function<bool()> laufwerk_gemountet;
  std::function<std::expected<void, ApiFehler>(const std::string& benutzer, const std::string& passwort,
                                               const std::optional<std::string>& geraete_kopf)>
      laufwerk_neu_einhaengen;
};

}  // namespace kv::api
