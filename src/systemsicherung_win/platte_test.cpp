// The disk layer on real disk images made by sfdisk, mke2fs, mkswap,
// mkfs.vfat, mkntfs and ntfscp: the layout, the plan and the used-block maps,
// each checked against what the file-system tools themselves report.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "platform/prozess.hpp"
#include "systemsicherung_win/belegung.hpp"
#include "systemsicherung_win/lage.hpp"
#include "systemsicherung_win/plan.hpp"
#include "testing/hilfen.hpp"
#include "testing/systemplatte.hpp"

namespace kv::systemsicherung_win {
namespace {

constexpr std::uint64_t MiB = 1 << 20;

using testing::sh;

// The path sits in single quotes for the shell, so it must not contain one itself.
nlohmann::json sfdisk(const std::filesystem::path& bild) { return nlohmann::json::parse(sh("sfdisk --json '" + bild.string() + "'")); }

// Counts set bits below k only, lowest bit of each byte first, so padding in the last byte cannot
// change the result.
std::size_t bits(const Belegungskarte& k) {
  std::size_t n = 0;
  for (std::uint64_t i = 0; i < k.k; ++i) n += (k.bitmap[i / 8] >> (i % 8)) & 1;
  return n;
}

// A GPT disk of 2.5 GiB (sparse): ESP with FAT, ext4 system partition, a
// small raw partition and a data partition above 2 GiB.
struct GptPlatte {
  // Must stay declared before bild: members are initialised in this order, and bild takes its path
  // from the folder.
  testing::TempOrdner ordner;
  std::filesystem::path bild = ordner.pfad() / "platte.img";
  GptPlatte() {
    const std::string o = ordner.pfad().string();
    testing::gpt_platte_bauen(o, 2560);
  }
};

// Reads the layout back from sfdisk's JSON, then plans it with partition 2 as the system, so that
// all three ways of saving appear in one plan.
TEST(Systemplatte, LayoutAndPlanOfAGptDisk) {
  GptPlatte p;
  auto lage = lage_aus_sfdisk(sfdisk(p.bild), 2560 * MiB);
  ASSERT_TRUE(lage) << lage.error();
  EXPECT_EQ(lage->stil, "GPT");
  EXPECT_EQ(lage->sektor, 512u);
  EXPECT_TRUE(std::regex_match(lage->guid, std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}"))) << lage->guid;
  EXPECT_EQ(lage->signatur, std::nullopt);
  ASSERT_EQ(lage->teile.size(), 4u);
  EXPECT_EQ(lage->teile[0].nr, 1u);
  EXPECT_EQ(lage->teile[0].start, 1 * MiB);
  EXPECT_EQ(lage->teile[0].laenge, 33 * MiB);
  // ist_swap_typ compares type strings literally, so the braces and the upper case are part of
  // what the layout has to deliver.
  EXPECT_EQ(lage->teile[0].gpt, "{C12A7328-F81F-11D2-BA4B-00A0C93EC93B}");
  EXPECT_EQ(lage->teile[0].mbr, "");
  EXPECT_TRUE(std::regex_match(lage->teile[1].guid, std::regex("\\{[0-9A-F-]{36}\\}")));
  EXPECT_EQ(lage->teile[3].start, 99 * MiB);
  EXPECT_GT(lage->teile[3].laenge, ROH_GRENZE);

  // plan_bauen compares this number with each partition's nr; the test sets it by hand before
  // planning.
  lage->system_nr = 2;
  Plan plan = plan_bauen(*lage);
  ASSERT_EQ(plan.teile.size(), 4u);
  std::vector<std::string> wie;
  for (const auto& t : plan.teile) wie.push_back(t.gesichert);
  EXPECT_EQ(wie, (std::vector<std::string>{"roh", "ntfs", "roh", "nein"}));
  EXPECT_EQ(plan.a, 1 * MiB);
  EXPECT_EQ(plan.teile[0].typ, "{C12A7328-F81F-11D2-BA4B-00A0C93EC93B}");
  // An empty drive letter in the layout becomes an absent value in the plan, not an empty string.
  EXPECT_EQ(plan.teile[0].laufwerk, std::nullopt);
  // Leading area, the 5000 used bytes passed in, the 33 MiB ESP and the 1 MiB raw partition; the
  // partition above 2 GiB adds nothing.
  EXPECT_EQ(plan_gesamt(plan, 5000), 1 * MiB + 5000 + 33 * MiB + 1 * MiB);
}

// The same path for a DOS label, where types are numbers instead of GUIDs and the disk has a
// signature instead of a GUID.
TEST(Systemplatte, LayoutAndPlanOfAnMbrDisk) {
  testing::TempOrdner o;
  const auto bild = o.pfad() / "mbr.img";
  sh("truncate -s 40M '" + bild.string() + "' && printf 'label: dos\\nlabel-id: 0x1234abcd\\nstart=4096, size=10M, type=c, bootable\\n"
     "start=24576, size=4M, type=82\\nstart=32768, type=83\\n' | sfdisk -q '" + bild.string() + "'");
  auto lage = lage_aus_sfdisk(sfdisk(bild), 40 * MiB);
  ASSERT_TRUE(lage) << lage.error();
  EXPECT_EQ(lage->stil, "MBR");
  EXPECT_EQ(lage->guid, "");
  EXPECT_EQ(lage->signatur, 0x1234abcdu);
  ASSERT_EQ(lage->teile.size(), 3u);
  // sfdisk takes and reports MBR types in hex, while the layout holds decimal text: c becomes 12,
  // 82 becomes 130 and 83 becomes 131. The swap test in the plan relies on the decimal form.
  EXPECT_EQ(lage->teile[0].mbr, "12");
  EXPECT_EQ(lage->teile[0].gpt, "");
  EXPECT_TRUE(lage->teile[0].aktiv);
  EXPECT_FALSE(lage->teile[2].aktiv);
  EXPECT_EQ(lage->teile[1].mbr, "130");
  EXPECT_EQ(lage->teile[2].mbr, "131");
  lage->system_nr = 3;
  Plan plan = plan_bauen(*lage);
  EXPECT_EQ(plan.teile[0].gesichert, "roh");
  EXPECT_EQ(plan.teile[1].gesichert, "nein");  // swap
  EXPECT_EQ(plan.teile[2].gesichert, "ntfs");
  EXPECT_EQ(plan.teile[0].typ, "12");
  // The first partition starts at sector 4096, and 4096 * 512 bytes is 2 MiB, below the 16 MiB
  // cap.
  EXPECT_EQ(plan.a, 2 * MiB);

  // The image cut short: its partitions reach past the end.
  auto kurz = lage_aus_sfdisk(sfdisk(bild), 20 * MiB);
  // Partitions 1 and 2 end at 12 and 16 MiB and still fit into 20 MiB. Partition 3 starts at 16
  // MiB and fills the rest of the 40 MiB image, so it is the one named.
  ASSERT_FALSE(kurz);
  EXPECT_EQ(kurz.error(), "partition 3 reaches past the end of the disk");
}

// Feeds hand-made layouts and maps to the plan functions to hit the exact limits, without a disk
// image.
TEST(Systemplatte, PlanRulesAtTheirLimits) {
  Lage lage;
  // Matches no partition below, so none becomes "ntfs" and the size rule decides alone.
  lage.system_nr = 9;
  EXPECT_EQ(plan_bauen(lage).a, 1 * MiB);
  // One partition of exactly 2 GiB and one a byte longer; the lower start comes second, so the
  // leading area cannot simply be taken from the first entry.
  lage.teile = {{1, 40 * MiB, ROH_GRENZE, "", "", "", false, ""}, {2, 20 * MiB, ROH_GRENZE + 1, "{X}", "", "{G}", false, ""}};
  const Plan p = plan_bauen(lage);
  EXPECT_EQ(p.a, 16 * MiB);
  EXPECT_EQ(p.teile[0].gesichert, "roh");
  EXPECT_EQ(p.teile[0].typ, "");
  EXPECT_EQ(p.teile[0].guid, std::nullopt);
  EXPECT_EQ(p.teile[1].gesichert, "nein");
  EXPECT_EQ(p.teile[1].guid, "{G}");
  const std::vector<std::uint8_t> karte{0xff, 0xff};
  // The map holds 16 set bits but only 11 belong to the volume. The 100 bytes after the last whole
  // cluster count as used.
  EXPECT_EQ(belegte_bytes_zaehlen(karte, 11, 4096, 11 * 4096 + 100), 11u * 4096 + 100);
  // The partition is one cluster shorter than K * C; the unsigned difference must become 0 and not
  // wrap around.
  EXPECT_EQ(belegte_bytes_zaehlen(karte, 11, 4096, 10 * 4096), 11u * 4096);
}

// Blocks the file system's own tools call free, and the blocks of a file.
std::vector<std::pair<std::uint64_t, std::uint64_t>> freie_bloecke(const std::string& bild) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  // dumpe2fs indents the free list of each block group by two spaces, which keeps the unindented
  // total in the superblock section out of the match.
  std::istringstream in(sh("dumpe2fs '" + bild + "' 2>/dev/null | sed -n 's/^  Free blocks: //p'"));
  for (std::string zeile; std::getline(in, zeile);) {
    std::istringstream teile(zeile);
    for (std::string t; std::getline(teile, t, ',');) {
      // A group with no free block leaves an empty list, on which std::stoull would throw.
      if (t.find_first_of("0123456789") == std::string::npos) continue;
      const auto strich = t.find('-');
      // A lone block is a range of itself: "500-510, 512" gives (500, 510) and (512, 512).
      // std::stoull skips the leading space and stops at the dash.
      const std::uint64_t a = std::stoull(t), b = strich == std::string::npos ? a : std::stoull(t.substr(strich + 1));
      out.emplace_back(a, b);
    }
  }
  return out;
}

// Asks debugfs for the block numbers of one file, given by its path inside the image; numbers are
// in file-system blocks, not clusters.
std::vector<std::uint64_t> datei_bloecke(const std::string& bild, const std::string& datei) {
  std::istringstream in(sh("debugfs -R 'blocks " + datei + "' '" + bild + "' 2>/dev/null"));
  std::vector<std::uint64_t> out;
  for (std::uint64_t b; in >> b;) out.push_back(b);
  return out;
}

// Builds the expected map from the tools' output, starting with everything used and clearing the
// free blocks and those of the real swap file, then compares it bit by bit with the map under
// test.
TEST(Systemplatte, ExtMapsAreTheUsedBlocksLessTheSwapFile) {
  struct Fall {
    const char* name;
    const char* optionen;
    std::uint64_t c;
  };
  for (const Fall f : {Fall{"1 KiB blocks", "-b 1024", 1024}, Fall{"4 KiB blocks", "-b 4096", 4096},
                       Fall{"bigalloc", "-b 1024 -O bigalloc -C 16384", 16384}}) {
    testing::TempOrdner o;
    const std::string d = o.pfad().string(), bild = d + "/ext.img";
    // A swap file with its signature, a file of the same size without one at
    // the other swap name, and a file of data.
    sh("cd '" + d + "' && mkdir w && head -c 2M /dev/urandom > w/swapfile && mkswap w/swapfile >/dev/null 2>&1 && "
       "head -c 2M /dev/urandom > w/swap.img && head -c 500000 /dev/urandom > w/daten && "
       "mke2fs -q -F -t ext4 " + std::string(f.optionen) + " -d w ext.img 48M 2>/dev/null");
    // The partition lies 1 MiB into the file.
    sh("cd '" + d + "' && dd if=ext.img of=platte.img bs=1M seek=1 status=none");
    // Both swap names are offered, but only /swapfile carries a swap signature, so only its blocks
    // may be dropped. The tools read ext.img from its start, while this call has to honour the 1
    // MiB offset.
    auto karte = belegung_lesen(d + "/platte.img", MiB, 48 * MiB, {"/swapfile", "/swap.img"});
    ASSERT_TRUE(karte) << karte.error();
    EXPECT_EQ(karte->typ, "ext4") << f.name;
    EXPECT_EQ(karte->c, f.c) << f.name;
    EXPECT_EQ(karte->k, 48 * MiB / f.c) << f.name;
    // File-system blocks per map bit. With bigalloc it is 16384 / 1024 = 16, so block 33 belongs
    // to bit 2; in the other cases it is 1.
    const std::uint64_t verhaeltnis = f.c / (f.c == 16384 ? 1024 : f.c);
    std::vector<bool> erwartet(karte->k, true);
    for (auto [a, b] : freie_bloecke(bild))
      for (std::uint64_t blk = a; blk <= b; ++blk) erwartet[blk / verhaeltnis] = false;
    const auto swap = datei_bloecke(bild, "/swapfile");
    // Guards against debugfs returning nothing, which would let the loops below pass without
    // testing anything. A 2 MiB file has 2048 blocks of 1 KiB, well over the 1024 asked for.
    ASSERT_GT(swap.size(), MiB / (f.c == 16384 ? 1024 : f.c)) << f.name;
    for (auto blk : swap) erwartet[blk / verhaeltnis] = false;
    // Together with the comparison below, this shows that a file at a swap name without the
    // signature stays in the map.
    for (auto blk : datei_bloecke(bild, "/swap.img")) EXPECT_TRUE(erwartet[blk / verhaeltnis]) << f.name;
    std::size_t abweichend = 0;
    // Differences are summed so that a wrong map gives one failure instead of thousands.
    for (std::uint64_t i = 0; i < karte->k; ++i) abweichend += (((karte->bitmap[i / 8] >> (i % 8)) & 1) != 0) != erwartet[i];
    EXPECT_EQ(abweichend, 0u) << f.name;
    // With 1 KiB blocks the block bitmaps of ext begin at block 1, so block 0 has no bit there and
    // must be kept explicitly.
    if (f.c == 1024) {
      EXPECT_TRUE(karte->bitmap[0] & 1) << "block 0 lies before the first data block";
    }
  }
}

// Compares the map with the cluster counts of ntfsinfo, then damages copies of the image to reach
// each refusal.
TEST(Systemplatte, NtfsMapIsItsBitmapLessPagefile) {
  testing::TempOrdner o;
  const std::string d = o.pfad().string();
  sh("cd '" + d + "' && truncate -s 64M n.img && mkntfs -q -F -Q n.img >/dev/null 2>&1 && head -c 1M /dev/urandom > pf && "
     "ntfscp -f n.img pf pagefile.sys >/dev/null 2>&1 && ntfscp -f n.img pf anderes.sys >/dev/null 2>&1");
  const std::string info = sh("ntfsinfo -m '" + d + "/n.img' 2>/dev/null");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(info, m, std::regex("Volume Size in Clusters: (\\d+)")));
  // Taken out of m at once, because the next search overwrites the match.
  const std::uint64_t k = std::stoull(m[1]);
  ASSERT_TRUE(std::regex_search(info, m, std::regex("Free Clusters: (\\d+)")));
  const std::uint64_t frei = std::stoull(m[1]);
  // No swap names are passed, so leaving out pagefile.sys must not depend on that list.
  auto karte = belegung_lesen(d + "/n.img", 0, 64 * MiB, {});
  ASSERT_TRUE(karte) << karte.error();
  EXPECT_EQ(karte->typ, "ntfs");
  EXPECT_EQ(karte->c, 4096u);
  EXPECT_EQ(karte->k, k);
  // 1 MiB / 4096 is 256 clusters. anderes.sys has the same content, so the name alone makes the
  // difference.
  EXPECT_EQ(bits(*karte), k - frei - 256);  // pagefile.sys's 1 MiB left out, anderes.sys kept

  // Cluster sizes of 0 and of 8 MiB (2^14 sectors of 512 bytes), and a volume larger than its partition.
  for (const auto& [byte13, text] : {std::pair{"\\000", "Unerwartete NTFS-Angaben."}, std::pair{"\\362", "Unerwartete NTFS-Angaben."}}) {
    // Byte 13 of the boot sector gives the sectors per cluster. Octal 362 is 242, or -14 as a
    // signed byte, which NTFS reads as 2^14 sectors.
    sh("cd '" + d + "' && cp n.img x.img && printf '" + byte13 + "' | dd of=x.img bs=1 seek=13 conv=notrunc status=none");
    auto r = belegung_lesen(d + "/x.img", 0, 64 * MiB, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), text);
  }
  // The boot sector claims twice the clusters: the $Bitmap is too short for them.
  sh("cd '" + d + "' && cp n.img lang.img && truncate -s 128M lang.img && python3 -c \"import struct; f=open('lang.img','r+b'); "
     "f.seek(40); v=struct.unpack('<Q', f.read(8))[0]; f.seek(40); f.write(struct.pack('<Q', v * 2))\"");
  // The file and the stated length grow to 128 MiB along with the claim, so the volume still fits
  // its partition and only the short bitmap can be at fault.
  auto kurz = belegung_lesen(d + "/lang.img", 0, 128 * MiB, {});
  ASSERT_FALSE(kurz);
  EXPECT_EQ(kurz.error(), "Belegung von /: unvollständig.");
  // The intact 64 MiB volume in a stated length of 32 MiB.
  auto gross = belegung_lesen(d + "/n.img", 0, 32 * MiB, {});
  ASSERT_FALSE(gross);
  EXPECT_EQ(gross.error(), "Unerwartete Grösse von /.");
}

// Covers the fallback: when no used-block map can be had, each 4096-byte unit of the partition is
// marked as used.
TEST(Systemplatte, FatAndABrokenExtAreSavedWhole) {
  testing::TempOrdner o;
  const std::string d = o.pfad().string();
  // The ext superblock begins at byte 1024 and keeps its block count 4 bytes in, hence seek=1028.
  sh("cd '" + d + "' && truncate -s 33M f.img && mkfs.vfat -F 32 f.img >/dev/null && "
     "mke2fs -q -F -t ext4 e.img 16M && printf '\\000\\000\\000\\000' | dd of=e.img bs=1 seek=1028 conv=notrunc status=none");
  auto fat = belegung_lesen(d + "/f.img", 0, 33 * MiB, {});
  ASSERT_TRUE(fat);
  EXPECT_EQ(fat->typ, "vfat");
  EXPECT_EQ(fat->c, 4096u);
  EXPECT_EQ(fat->k, 33 * MiB / 4096);
  // 33 MiB / 4096 is 8448 units, all set although the new file system is nearly empty.
  EXPECT_EQ(bits(*fat), fat->k);
  // s_blocks_count zeroed: the superblock no longer opens, every block is kept.
  auto kaputt = belegung_lesen(d + "/e.img", 0, 16 * MiB, {});
  ASSERT_TRUE(kaputt);
  EXPECT_EQ(kaputt->c, 4096u);
  EXPECT_EQ(bits(*kaputt), 16 * MiB / 4096);
}

}  // namespace
}  // namespace kv::systemsicherung_win
