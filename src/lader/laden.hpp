#pragma once
// The run of one registry job: the transfer with resume into the part file,
// the checksum of the finished file, the optional extraction of an image from
// its archive, the final name and the meta file beside it.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "lader/lader.hpp"

namespace kv::lader {

struct Uebertragung {
  std::uint64_t gesamt = 0;  // 0: unknown
  // The end of the body is known to be the file's end: a stated length (the
  // server's or the catalogue's) or a chunked body's closing chunk. Otherwise
  // a connection cut early looks like a whole body.
  bool ende_belegt = false;
};

// Downloads the address into the part file, continuing what lies there;
// reports progress through the registry at most every 500 ms. A 206 whose
// range starts elsewhere than the part file ends drops the part file and
// starts over from the beginning.
std::expected<Uebertragung, ApiFehler> datei_uebertragen(const http::Client& client, const std::string& url,
                                                         const std::filesystem::path& teildatei,
                                                         std::uint64_t erwartet, const std::atomic<bool>& abbruch,
                                                         Lader& l, const std::string& id);

// The lower-case hex digest: SHA-512 for exactly "sha512", else SHA-256.
std::expected<std::string, ApiFehler> pruefsumme_bilden(const std::filesystem::path& pfad, std::string_view algo,
                                                       const std::function<void(std::uint64_t)>& fortschritt);

// Equal length and equal after folding ASCII letters to lower case.
bool pruefsumme_gleich(std::string_view a, std::string_view b);

struct Identitaet {
  std::string id, name, version;
};

struct LadeAuftrag {
  std::string job_id;
  std::string url;
  std::string datei;  // checked with dateiname_pruefen by the caller
  std::filesystem::path ordner;
  std::uint64_t groesse = 0;
  std::string pruefsumme;
  std::string algo = "sha256";
  Identitaet identitaet;
  // ISO switches.
  bool microsoft = false;
  bool signiert = false;
  bool zip = false;
  // Unpacks the image from the archive into the folder and returns its path.
  std::function<std::expected<std::filesystem::path, ApiFehler>(const std::filesystem::path& archiv,
                                                                const std::filesystem::path& ordner)>
      entpacken;
};

std::expected<std::filesystem::path, ApiFehler> laden_software(Lader& l, const LadeAuftrag& a,
                                                              const std::atomic<bool>& abbruch);
std::expected<std::filesystem::path, ApiFehler> laden_iso(Lader& l, const LadeAuftrag& a,
                                                         const std::atomic<bool>& abbruch);

}  // namespace kv::lader
