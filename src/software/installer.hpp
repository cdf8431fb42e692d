#pragma once
// Installers started without questions: the command line by installer kind,
// the start through the launcher program with or without elevation, the wait
// with its limit, and the exit code as success or a message.
//
// The launcher (setting KORVANE_INSTALLER_STARTER) gets four arguments: the
// verb "runas" or "open", the program, its parameter text, and "1" (show the
// window) or "0". It prints the line "gestartet" once the program runs and,
// when it has ended, the line "code N" with its exit code as an unsigned
// 32-bit number. A launcher that ends without "gestartet" refused the start.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "api/fehler.hpp"
#include "software/katalog.hpp"
#include "software/zustand.hpp"

namespace kv::software {

struct InstallerAufruf {
  std::filesystem::path programm;
  std::string parameter;
  bool erhoeht = false;
  bool sichtbar = false;
  bool operator==(const InstallerAufruf&) const = default;
};

InstallerAufruf installer_schalter(const std::filesystem::path& paket, const WindowsPaket& w, bool update);

// The exit code, or the refusal and waiting texts.
std::expected<std::uint32_t, ApiFehler> installer_starten(const SoftwareZustand& z, const InstallerAufruf& a);

// Success, or the message of the exit code.
std::expected<void, ApiFehler> exit_code_deuten(std::uint32_t code);

// Runs the start on the blocking pool, waits for it and judges the exit code.
std::expected<void, ApiFehler> installer_ausfuehren(const SoftwareZustand& z, const InstallerAufruf& a);

// The removal command of an installed program's registry entry.
std::expected<InstallerAufruf, ApiFehler> deinstallation_aufruf(const SoftwareStatus& s);

}  // namespace kv::software
