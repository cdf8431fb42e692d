#pragma once
// The repository password of a device in the vault group "Systemsicherung":
// one entry per device, found by its title, written by the set-up.
#include <expected>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "tresor/zustand.hpp"

namespace kv::systemsicherung {

// "💻 Systemsicherung " + device name.
std::string tresor_titel(std::string_view geraet);

// Sets all five fields of the device's entry (a new one when the group has
// none of that title; the group made when missing) and saves the vault.
// Refused on a locked vault and on one opened offline.
std::expected<void, ApiFehler> systemsicherung_passwort_speichern(tresor::TresorHalter& halter, std::string_view geraet,
                                                                 std::string_view passwort);

}  // namespace kv::systemsicherung
