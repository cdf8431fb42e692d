#pragma once
// The Windows packages of catalogue programs: choosing and checking the
// package, the portable folder, the local files (meta records, deletion, the
// download job), the download, the installation and the update of one program.
#include <atomic>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/fehler.hpp"
#include "lader/lader.hpp"
#include "software/zustand.hpp"

namespace kv::software {

std::expected<std::pair<Programm, WindowsPaket>, ApiFehler> windows_paket_waehlen(SoftwareZustand& z,
                                                                                 const std::string& id);
bool ist_portables_zip(const WindowsPaket& w);
bool ist_installierbar(const WindowsPaket& w);
std::filesystem::path portable_ordner(const std::filesystem::path& ordner, std::string_view id);

// The meta record beside a package file.
struct LokalesPaket {
  std::string datei, pfad;
  std::uint64_t groesse = 0;
  std::optional<std::string> id, name, version, sha256;
  bool geprueft = false;
  std::optional<std::string> hinweis;
};
std::expected<LokalesPaket, std::string> lokales_paket_lesen(std::string_view bytes);
std::expected<void, ApiFehler> paket_datei_loeschen(const std::filesystem::path& ordner, const std::string& datei);

// True while the id's download job runs.
bool auftrag_phase(lader::Lader& l, const std::string& id);
// Registers the program's download job; none while one of that id runs.
std::optional<lader::Abbruch> software_auftrag_anlegen(SoftwareZustand& z, const Programm& p, std::uint64_t groesse);

std::expected<std::filesystem::path, ApiFehler> paket_herunterladen(SoftwareZustand& z, const Programm& p,
                                                                    const WindowsPaket& w,
                                                                    const std::filesystem::path& ordner,
                                                                    const std::atomic<bool>& abbruch);
std::expected<void, ApiFehler> paket_installieren(SoftwareZustand& z, const std::string& id, const std::string& art,
                                                  const std::filesystem::path& ordner, const WindowsPaket& w,
                                                  bool update);
std::expected<void, ApiFehler> programm_aktualisieren(SoftwareZustand& z, const std::string& id,
                                                      const std::filesystem::path& ordner);

}  // namespace kv::software
