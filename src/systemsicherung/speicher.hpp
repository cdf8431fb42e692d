#pragma once
// The account's storage as rclone's built-in remote sees it, for the cloud
// backup: the access gathered once per command, and the random texts that
// make the local server's credentials and new repository passwords.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "api/fehler.hpp"
#include "api/geheim.hpp"
#include "api/sitzung.hpp"

namespace kv::systemsicherung {

// The folder below the remote root that holds one repository per device.
inline constexpr const char* SICHERUNGS_ORDNER = "/Persoenlich/Systemsicherung";

struct SpeicherZugang {
  std::string benutzer;
  Geheim verschleiert;  // the session password in rclone's obscured form
  std::optional<std::string> geraete_kopf;
};

// n characters from the 57 letters and digits without 0, O, 1, l and I,
// drawn evenly from the system's random source.
std::string zufallspasswort(std::size_t n);

// The obscuring step: rclone's error when it cannot obscure the password.
std::expected<SpeicherZugang, ApiFehler> passwort_verschleiern_sicherung(std::string benutzer, const Geheim& passwort,
                                                                         std::optional<std::string> geraete_kopf);

// From the session: NotLoggedIn when it holds no sign-in data.
std::expected<SpeicherZugang, ApiFehler> speicher_zugang(api::ApiSitzung& sitzung);

}  // namespace kv::systemsicherung
