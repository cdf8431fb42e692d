/*
 * Builds the used-cluster bitmap for one partition inside a device or image. belegung_lesen reads
 * the first 2 KiB, picks the file system by its signature and hands over to ntfs_lesen or
 * ext_lesen, or to alles, which marks everything. Both readers take geometry and allocation from
 * the file system, then clear the bits of swap and hibernation files. Where a file system is
 * recognised but cannot be opened, they fall back to alles; contradictory sizes are returned as an
 * error. NTFS access runs through a read-only device table that shifts each read by the
 * partition's offset.
 */
#include "systemsicherung_win/belegung.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <ext2fs/ext2fs.h>
extern "C" {
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/volume.h>
}

#include "util/datei.hpp"

namespace kv::systemsicherung_win {

namespace {

// Cluster sizes must divide this evenly, so that a 4 MiB stretch holds a whole number of clusters;
// both readers check it.
constexpr std::uint64_t VIER_MIB = 4 << 20;

// Cluster i lives in byte i / 8 at bit i % 8: cluster 10 is bit 2 of byte 1. The index is not
// checked here, so callers keep it below k.
void setzen(std::vector<std::uint8_t>& b, std::uint64_t i) { b[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8)); }
void loeschen(std::vector<std::uint8_t>& b, std::uint64_t i) { b[i / 8] &= static_cast<std::uint8_t>(~(1u << (i % 8))); }

// The fallback map in fixed 4096-byte blocks, whatever cluster size the file system has. A laenge
// of 10000 gives k = 2 and a single bitmap byte 0x03; bits past k stay zero.
Belegungskarte alles(std::uint64_t laenge, std::string typ) {
  Belegungskarte k;
  k.c = 4096;
  k.k = laenge / 4096;
  k.bitmap.assign((k.k + 7) / 8, 0);
  for (std::uint64_t i = 0; i < k.k; ++i) setzen(k.bitmap, i);
  k.typ = std::move(typ);
  return k;
}

// Reads n bytes as a little-endian number, starting from the highest byte: 53 EF becomes 0xEF53. n
// may be at most 8.
std::uint64_t le(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// ---- ext2/3/4 ----

bool swap_signatur(ext2_filsys fs, ext2_ino_t ino) {
  // Checks the content because a name alone does not prove a swap file; otherwise ordinary data at
  // /swapfile would drop out of the map. The mark fills the last 10 bytes of a 4096-byte page,
  // hence 4086. A file shorter than a page fails the n check.
  ext2_file_t f = nullptr;
  if (ext2fs_file_open(fs, ino, 0, &f) != 0) return false;
  char seite[4096] = {};
  unsigned int n = 0;
  const bool ok = ext2fs_file_read(f, seite, sizeof seite, &n) == 0 && n == sizeof seite;
  ext2fs_file_close(f);
  return ok && (std::memcmp(seite + 4086, "SWAPSPACE2", 10) == 0 || std::memcmp(seite + 4086, "SWAP-SPACE", 10) == 0);
}

// What block_austragen gets through its priv pointer; karte is borrowed from ext_lesen and must
// outlive the iteration.
struct Austragen {
  Belegungskarte* karte;
  int ratio_bits;
};

// Called by libext2fs for each block of a file. The shift turns a block number into a cluster
// number: with ratio_bits 4, block 35 belongs to cluster 2. Returning 0 continues the walk and
// reports no change to the block.
int block_austragen(ext2_filsys, blk64_t* block, e2_blkcnt_t, blk64_t, int, void* priv) {
  auto* a = static_cast<Austragen*>(priv);
  const std::uint64_t cluster = *block >> a->ratio_bits;
  if (cluster < a->karte->k) loeschen(a->karte->bitmap, cluster);
  return 0;
}

std::expected<Belegungskarte, std::string> ext_lesen(const std::string& pfad, std::uint64_t offset, std::uint64_t laenge,
                                                     const std::vector<std::string>& swaps) {
  ext2_filsys fs = nullptr;
  // Tells unix_io_manager where the file system starts, so pfad can be a whole disk or image.
  // Without EXT2_FLAG_RW the open is read-only.
  const std::string optionen = "offset=" + std::to_string(offset);
  if (ext2fs_open2(pfad.c_str(), optionen.c_str(), EXT2_FLAG_64BITS, 0, 0, unix_io_manager, &fs) != 0)
    return alles(laenge, "");
  // Closes the file system on every return below, including the early ones.
  struct Schliessen {
    ext2_filsys fs;
    ~Schliessen() { ext2fs_close_free(&fs); }
  } zu{fs};
  const std::string typ = ext2fs_has_feature_journal(fs->super) ? (ext2fs_has_feature_extents(fs->super) ? "ext4" : "ext3") : "ext2";
  const int ratio_bits = fs->cluster_ratio_bits;
  Belegungskarte k;
  k.c = static_cast<std::uint64_t>(EXT2_CLUSTER_SIZE(fs->super));
  const std::uint64_t bloecke = ext2fs_blocks_count(fs->super);
  // Rounds up so that a last, partly filled cluster still gets a bit: 33 blocks at 16 per cluster
  // give 3.
  k.k = (bloecke + (1ull << ratio_bits) - 1) >> ratio_bits;
  k.typ = typ;
  if (k.c == 0 || k.c > VIER_MIB || VIER_MIB % k.c != 0) return alles(laenge, typ);
  if (k.k * k.c > laenge) return std::unexpected(std::string("Unerwartete Grösse von /."));
  k.bitmap.assign((k.k + 7) / 8, 0);
  // While the journal still awaits replay, the block bitmap on disk may be out of date. Everything
  // is marked then, swap files included, but with the real cluster size.
  if (ext2fs_has_feature_journal_needs_recovery(fs->super)) {
    for (std::uint64_t i = 0; i < k.k; ++i) setzen(k.bitmap, i);
    return k;
  }
  if (ext2fs_read_block_bitmap(fs) != 0) return alles(laenge, typ);
  const std::uint64_t erster = fs->super->s_first_data_block;
  for (std::uint64_t i = 0; i < k.k; ++i) {
    const blk64_t block = static_cast<blk64_t>(i) << ratio_bits;
    // Blocks before the first data block are not covered by the block bitmap, so asking for them
    // is avoided and they count as used. With 1 KiB blocks that is block 0.
    if (block < erster || ext2fs_test_block_bitmap2(fs->block_map, block)) setzen(k.bitmap, i);
  }
  Austragen a{&k, ratio_bits};
  for (const auto& s : swaps) {
    ext2_ino_t ino = 0;
    // A path that does not exist is simply skipped, since swaps also holds default names.
    if (ext2fs_namei(fs, EXT2_ROOT_INO, EXT2_ROOT_INO, s.c_str(), &ino) != 0) continue;
    struct ext2_inode inode {};
    if (ext2fs_read_inode(fs, ino, &inode) != 0 || !LINUX_S_ISREG(inode.i_mode) || !swap_signatur(fs, ino)) continue;
    ext2fs_block_iterate3(fs, ino, BLOCK_FLAG_DATA_ONLY | BLOCK_FLAG_READ_ONLY, nullptr, block_austragen, &a);
  }
  return k;
}

// ---- NTFS ----

struct Geraet {
  int fd = -1;
  std::uint64_t offset = 0, laenge = 0;
  s64 pos = 0;
};

Geraet& geraet(ntfs_device* d) { return *static_cast<Geraet*>(d->d_private); }

// The operations libntfs-3g uses instead of opening pfad itself. The table is built once and
// shared; per-device state sits in Geraet. Writes fail with EROFS.
ntfs_device_operations& nur_lesen() {
  static ntfs_device_operations ops = [] {
    ntfs_device_operations o{};
    o.open = [](ntfs_device* d, int) -> int {
      NDevSetOpen(d);
      NDevSetReadOnly(d);
      return 0;
    };
    // Leaves the descriptor open, because belegung_lesen owns and closes it.
    o.close = [](ntfs_device* d) -> int {
      NDevClearOpen(d);
      return 0;
    };
    o.seek = [](ntfs_device* d, s64 off, int woher) -> s64 {
      auto& g = geraet(d);
      const s64 basis = woher == SEEK_SET ? 0 : woher == SEEK_CUR ? g.pos : static_cast<s64>(g.laenge);
      if (basis + off < 0) {
        errno = EINVAL;
        return -1;
      }
      return g.pos = basis + off;
    };
    o.pread = [](ntfs_device* d, void* buf, s64 n, s64 off) -> s64 {
      auto& g = geraet(d);
      if (off < 0 || static_cast<std::uint64_t>(off) >= g.laenge) return 0;
      // Clips the read to the partition so it cannot run into what follows: with laenge 1000, 512
      // bytes at 800 become 200.
      n = std::min<s64>(n, static_cast<s64>(g.laenge) - off);
      return ::pread(g.fd, buf, static_cast<std::size_t>(n), static_cast<off_t>(g.offset + static_cast<std::uint64_t>(off)));
    };
    o.read = [](ntfs_device* d, void* buf, s64 n) -> s64 {
      auto& g = geraet(d);
      const s64 r = geraet(d).pos >= 0 ? nur_lesen().pread(d, buf, n, g.pos) : -1;
      if (r > 0) g.pos += r;
      return r;
    };
    o.write = [](ntfs_device*, const void*, s64) -> s64 {
      errno = EROFS;
      return -1;
    };
    o.pwrite = [](ntfs_device*, const void*, s64, s64) -> s64 {
      errno = EROFS;
      return -1;
    };
    o.sync = [](ntfs_device*) -> int { return 0; };
    o.stat = [](ntfs_device* d, struct stat* st) -> int {
      std::memset(st, 0, sizeof *st);
      st->st_mode = S_IFREG | 0400;
      st->st_size = static_cast<off_t>(geraet(d).laenge);
      return 0;
    };
    o.ioctl = [](ntfs_device*, unsigned long, void*) -> int {
      errno = EINVAL;
      return -1;
    };
    return o;
  }();
  return ops;
}

// Clears the clusters of one file in the volume's root. A file that is missing or whose run list
// cannot be mapped leaves the map unchanged, which only keeps more clusters marked.
void datei_austragen(ntfs_volume* vol, const char* name, Belegungskarte& k) {
  ntfs_inode* ni = ntfs_pathname_to_inode(vol, nullptr, name);
  if (!ni) return;
  if (ntfs_attr* na = ntfs_attr_open(ni, AT_DATA, AT_UNNAMED, 0)) {
    if (ntfs_attr_map_whole_runlist(na) == 0 && na->rl) {
      for (runlist_element* rl = na->rl; rl->length; ++rl) {
        // Negative cluster numbers stand for holes and other runs without a place on disk. The
        // list ends at an element of length 0.
        if (rl->lcn < 0 || rl->length <= 0) continue;
        const std::uint64_t von = static_cast<std::uint64_t>(rl->lcn);
        const std::uint64_t bis = std::min<std::uint64_t>(k.k, von + static_cast<std::uint64_t>(rl->length));
        for (std::uint64_t i = von; i < bis; ++i) loeschen(k.bitmap, i);
      }
    }
    ntfs_attr_close(na);
  }
  ntfs_inode_close(ni);
}

std::expected<Belegungskarte, std::string> ntfs_lesen(int fd, const unsigned char* boot, const std::string& pfad,
                                                      std::uint64_t offset, std::uint64_t laenge) {
  const std::uint64_t bps = le(boot + 11, 2);
  const std::uint64_t spc_roh = boot[13];
  // Values up to 128 are the sector count itself; from 244 they encode a power of two: 246 gives
  // 2^10 = 1024 sectors. Values between yield 0 and are refused below through k.c == 0.
  const std::uint64_t spc = spc_roh <= 128 ? spc_roh : (spc_roh >= 244 ? (1ull << (256 - spc_roh)) : 0);
  Belegungskarte k;
  k.typ = "ntfs";
  k.c = bps * spc;
  k.k = k.c ? le(boot + 40, 8) * bps / k.c : 0;
  if (k.c == 0 || k.k == 0 || VIER_MIB % k.c != 0) return std::unexpected(std::string("Unerwartete NTFS-Angaben."));
  if (k.k * k.c > laenge) return std::unexpected(std::string("Unerwartete Grösse von /."));
  Geraet g{fd, offset, laenge, 0};
  ntfs_device* dev = ntfs_device_alloc(pfad.c_str(), 0, &nur_lesen(), &g);
  if (!dev) return alles(laenge, "ntfs");
  ntfs_volume* vol = ntfs_device_mount(dev, NTFS_MNT_RDONLY);
  if (!vol) {
    // After a failed mount the device still has to be freed here; after a successful one
    // ntfs_umount does it.
    ntfs_device_free(dev);
    return alles(laenge, "ntfs");
  }
  const std::uint64_t noetig = (k.k + 7) / 8;
  const s64 groesse = vol->lcnbmp_na ? vol->lcnbmp_na->data_size : 0;
  if (groesse < static_cast<s64>(noetig)) {
    ntfs_umount(vol, FALSE);
    return std::unexpected(std::string("Belegung von /: unvollständig."));
  }
  k.bitmap.assign(noetig, 0);
  // $Bitmap uses the same bit order as Belegungskarte, so its bytes are taken over unchanged. A
  // short read is an error, as the missing part would look free.
  const s64 n = ntfs_attr_pread(vol->lcnbmp_na, 0, static_cast<s64>(noetig), k.bitmap.data());
  if (n != static_cast<s64>(noetig)) {
    ntfs_umount(vol, FALSE);
    return std::unexpected(std::string("Belegung von /: unvollständig."));
  }
  for (const char* name : {"pagefile.sys", "hiberfil.sys", "swapfile.sys"}) datei_austragen(vol, name, k);
  ntfs_umount(vol, FALSE);
  return k;
}

}  // namespace

std::vector<std::string> swapdateien() {
  std::vector<std::string> out{"/swapfile", "/swap.img"};
  if (auto t = datei::lesen("/proc/swaps")) {
    std::size_t pos = t->find('\n');  // header line
    // Takes one line per round. The type is searched after the first blank, so "file" within a
    // path does not count; lines of type "partition" are skipped. Without /proc/swaps only the two
    // default names are returned.
    while (pos != std::string::npos && pos + 1 < t->size()) {
      const auto ende = t->find('\n', pos + 1);
      const std::string zeile = t->substr(pos + 1, ende == std::string::npos ? std::string::npos : ende - pos - 1);
      pos = ende;
      const auto leer = zeile.find_first_of(" \t");
      if (leer == std::string::npos || zeile.find("file", leer) == std::string::npos) continue;
      const std::string name = zeile.substr(0, leer);
      if (name.starts_with('/') && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    }
  }
  return out;
}

std::expected<Belegungskarte, std::string> belegung_lesen(const std::string& pfad, std::uint64_t offset,
                                                          std::uint64_t laenge,
                                                          const std::vector<std::string>& swaps) {
  const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(pfad + " lässt sich nicht lesen: " + std::strerror(errno));
  unsigned char kopf[2048] = {};
  // 2048 bytes are enough to reach the ext superblock at 1024. A smaller partition is not read at
  // all and ends in alles.
  const ssize_t n = laenge >= sizeof kopf ? ::pread(fd, kopf, sizeof kopf, static_cast<off_t>(offset)) : 0;
  std::expected<Belegungskarte, std::string> r;
  if (n == static_cast<ssize_t>(sizeof kopf) && std::memcmp(kopf + 3, "NTFS    ", 8) == 0) {
    r = ntfs_lesen(fd, kopf, pfad, offset, laenge);
  } else if (n == static_cast<ssize_t>(sizeof kopf) && le(kopf + 1024 + 56, 2) == 0xEF53) {
    r = ext_lesen(pfad, offset, laenge, swaps);
  } else {
    // "FAT1" matches both FAT12 and FAT16. FAT is only named here; its allocation table is not
    // evaluated.
    const bool fat = n == static_cast<ssize_t>(sizeof kopf) &&
                     (std::memcmp(kopf + 82, "FAT32   ", 8) == 0 || std::memcmp(kopf + 54, "FAT1", 4) == 0);
    r = alles(laenge, fat ? "vfat" : "");
  }
  ::close(fd);
  return r;
}

}  // namespace kv::systemsicherung_win
