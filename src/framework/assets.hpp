#pragma once
// The embedded front end: every file of the built page, Brotli-compressed on
// its own, with the script hashes of the security policy. A file is
// decompressed when a window requests it; nothing decompressed is kept.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv::framework {

struct Asset {
  std::string_view pfad;  // "/index.html", "/assets/index-1a2b3c4d.js"
  std::span<const std::uint8_t> komprimiert;
  std::string_view inline_hashes;  // HTML only: hashes of its inline scripts and styles, blank-separated
};

struct AssetTabelle {
  std::span<const Asset> dateien;
  std::span<const std::string_view> skript_hashes;  // "'sha256-...'", sorted
};

// The table compiled into the program (generated at build time; only the
// window program links it).
AssetTabelle eingebettete_assets();

class AssetStore {
 public:
  explicit AssetStore(AssetTabelle tabelle) : tabelle_(tabelle) {}

  // Lookup order: the path; the path + ".html"; the path + "/index.html";
  // finally "/index.html". Nothing only when the table has no entry document.
  const Asset* finden(std::string_view pfad) const;

  std::expected<std::string, std::string> entpacken(const Asset& a) const;

  std::vector<std::string> skript_hashes() const;

 private:
  const Asset* genau(std::string_view pfad) const;
  AssetTabelle tabelle_;
};

// The content type by extension (".js" and ".mjs" as scripts).
std::string_view inhaltstyp(std::string_view pfad);

}  // namespace kv::framework
