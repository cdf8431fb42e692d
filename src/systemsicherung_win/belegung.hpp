#pragma once
// The used-block map of the system partition's copy: one bit per cluster
// (least significant first), set where the cluster is in use. ext2/3/4 are
// read with libext2fs, NTFS by its $Bitmap with libntfs-3g; any other file
// system, or one that cannot be read, has every 4 KiB block marked.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace kv::systemsicherung_win {

struct Belegungskarte {
  std::uint64_t c = 0;  // bytes per cluster
  std::uint64_t k = 0;  // clusters
  std::vector<std::uint8_t> bitmap;
  std::string typ;  // "ext4", "ntfs", "vfat", "" (unknown)
};

// The partition is `laenge` bytes at `offset` of `pfad`. Swap files among
// `swapdateien` (absolute paths inside the file system, with a swap
// signature) are left out of an ext map; pagefile.sys, hiberfil.sys and
// swapfile.sys out of an NTFS one.
std::expected<Belegungskarte, std::string> belegung_lesen(const std::string& pfad, std::uint64_t offset,
                                                          std::uint64_t laenge,
                                                          const std::vector<std::string>& swapdateien);

// The swap files to leave out: /swapfile, /swap.img and the files /proc/swaps names.
std::vector<std::string> swapdateien();

}  // namespace kv::systemsicherung_win
