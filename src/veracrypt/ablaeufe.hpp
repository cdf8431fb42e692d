#pragma once
// The container operations behind the page commands, apart from argument
// unpacking: open, close, close all, rescue, delete, list, tool state,
// create and import.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "veracrypt/ablage.hpp"
#include "veracrypt/werkzeug.hpp"
#include "veracrypt/zustand.hpp"

namespace kv::veracrypt {

struct Oeffnen {
  std::string name;
  std::string target;
  std::optional<std::string> passwort;
  std::optional<std::string> schluesseldatei;
  bool readonly = false;
  bool force = false;
};
// The drive, such as "X:".
std::expected<std::string, ApiFehler> container_oeffnen_kern(const Umgebung& u, ContainerZustand& c, const Oeffnen& o);

// Whether changes were uploaded.
std::expected<bool, ApiFehler> container_schliessen_kern(const Umgebung& u, ContainerZustand& c,
                                                         const std::string& name, bool force);
std::expected<void, ApiFehler> container_alle_schliessen(const Umgebung& u, ContainerZustand& c);

// The summary text.
std::expected<std::string, ApiFehler> container_retten(const Umgebung& u, ContainerZustand& c, bool force);
std::expected<void, ApiFehler> container_loeschen(const Umgebung& u, ContainerZustand& c, const std::string& name);

std::expected<nlohmann::ordered_json, ApiFehler> container_liste(const Umgebung& u, ContainerZustand& c);
WerkzeugStatus container_werkzeug(const framework::App& app, ContainerZustand& c);

struct Anlegen {
  std::string name;
  std::uint64_t groesse_mb = 0;
  std::string passwort;
  std::string verschluesselung;
  std::string hash;
  std::optional<std::string> schluesseldatei;
};
std::expected<void, ApiFehler> container_anlegen(const Umgebung& u, const Anlegen& a);
// The caller has used up the user's pick of `lokal` before.
std::expected<void, ApiFehler> container_uebernehmen(const Umgebung& u, const std::string& lokal,
                                                     const std::string& name);

}  // namespace kv::veracrypt
