/*
 * Checks the parts of a backup run that need neither restic nor a real volume. The restic reader
 * is fed through a pipe, while the retention arguments, the time format and the snapshot IDs are
 * checked directly. The LVM tests share three made-up reports describing one small disk, and their
 * numbers carry through from the parsed extents to the finished partition map.
 */
#include "systemsicherung_win/sichern.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <unistd.h>

#include "systemsicherung_win/lvm.hpp"
#include "systemsicherung_win/schatten.hpp"

namespace kv::systemsicherung_win {
namespace {

// Zusammenfassung holds a mutex and cannot be copied, so the two results are carried out in this
// plain pair.
struct Gelesen {
  std::optional<std::uint64_t> neu;
  std::optional<std::string> stand;
};

Gelesen lesen(const std::string& ausgabe) {
  int fd[2];
  EXPECT_EQ(::pipe(fd), 0);
  // Writing in a thread of its own keeps an output larger than the pipe from blocking the test.
  // Closing the write end gives the reader its end of stream; the read end is closed by
  // restic_json_lesen.
  std::thread schreiber([&] {
    (void)::write(fd[1], ausgabe.data(), ausgabe.size());
    ::close(fd[1]);
  });
  Zusammenfassung z;
  restic_json_lesen(fd[0], z);
  schreiber.join();
  return {z.daten_neu, z.stand};
}

TEST(HelferSichern, SummaryOfResticsOutput) {
  struct Fall {
    std::string ausgabe;
    std::optional<std::uint64_t> neu;
    std::optional<std::string> stand;
  };
  // The cases cover a status line whose data_added must not count, junk before a summary that ends
  // in CRLF, and two summaries of which the last, without a line feed, wins with 9. The remaining
  // ones hold numbers that are not unsigned, or none.
  const std::vector<Fall> faelle{
      {"{\"message_type\":\"status\",\"data_added\":5}\n", std::nullopt, std::nullopt},
      {"kaputt\n{\"message_type\":\"summary\",\"data_added\":7,\"snapshot_id\":\"ab12\"}\r\n", 7, "ab12"},
      {"{\"message_type\":\"summary\",\"data_added\":7}\n{\"message_type\":\"summary\",\"data_added\":9}", 9, std::nullopt},
      {"{\"message_type\":\"summary\",\"data_added\":-1}\n", std::nullopt, std::nullopt},
      {"{\"message_type\":\"summary\",\"data_added\":1.5}\n", std::nullopt, std::nullopt},
      {"{\"message_type\":\"summary\"}\n", std::nullopt, std::nullopt},
      // A line that is not UTF-8 ends the reader: the summary after it is not seen.
      {"\xff\n{\"message_type\":\"summary\",\"data_added\":3}\n", std::nullopt, std::nullopt},
  };
  for (const auto& f : faelle) {
    auto z = lesen(f.ausgabe);
    EXPECT_EQ(z.neu, f.neu) << f.ausgabe;
    EXPECT_EQ(z.stand, f.stand) << f.ausgabe;
  }
}

TEST(HelferSichern, RetentionArgumentsAndCreationTime) {
  using V = std::vector<std::string>;
  EXPECT_EQ(aufraeum_argumente({0, 0, 0}), (V{"forget", "--keep-daily", "1", "--keep-weekly", "0", "--keep-monthly", "0", "--prune"}));
  EXPECT_EQ(aufraeum_argumente({100, 100, 100}),
            (V{"forget", "--keep-daily", "60", "--keep-weekly", "52", "--keep-monthly", "36", "--prune"}));
  // Index 2 is the daily count, after "forget" and "--keep-daily"; 7 lies below the cap and stays
  // as it is.
  EXPECT_EQ(aufraeum_argumente({7, 4, 12})[2], "7");
  const std::string t = erstellt_jetzt();
  // The clock is real, so only the form can be checked: no fraction, or one of 3, 6 or 9 digits.
  EXPECT_TRUE(std::regex_match(t, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?[+-]\d\d:\d\d)"))) << t;
}

TEST(HelferSchatten, OnlyIdsOfOurFormAreSnapshots) {
  for (std::string gut : {"vg/korvane-0123abcd", "deb-vg_1.x/korvane-ffffffff"}) EXPECT_TRUE(schatten_kennung_gueltig(gut)) << gut;
  // In turn these have another name, upper-case digits, 7 and 9 digits, an empty group, a leading
  // '-', a second slash, no slash, ".." as the group, and a braced ID without a slash.
  for (std::string schlecht : {"vg/root", "vg/korvane-0123ABCD", "vg/korvane-0123abc", "vg/korvane-0123abcd0", "/korvane-0123abcd",
                               "-y/korvane-0123abcd", "vg/x/korvane-0123abcd", "vg korvane-0123abcd", "../korvane-0123abcd",
                               "{12345678-1234-1234-1234-123456789012}"})
    EXPECT_FALSE(schatten_kennung_gueltig(schlecht)) << schlecht;
}

// The data area starts at 1 MiB and has 15 extents.
const char* PVS = R"({"report":[{"pv":[{"pe_start":"1048576","pv_pe_count":"15"}]}]})";
// Extents are 4 MiB, and 3 are free: 15 less the 5 + 5 + 2 that the segments below use.
const char* VGS = R"({"report":[{"vg":[{"vg_extent_size":"4194304","vg_free_count":"3","pv_count":"1"}]}]})";
// root lies in two pieces, extents 0-4 and 7-11, with swap between them at 5-6, so a mapping that
// assumes one run is caught.
const char* LVS = R"({"report":[{"seg":[
  {"lv_name":"root","segtype":"linear","seg_start_pe":"0","seg_size_pe":"5","seg_pe_ranges":"/dev/loop0:0-4"},
  {"lv_name":"root","segtype":"linear","seg_start_pe":"5","seg_size_pe":"5","seg_pe_ranges":"/dev/loop0:7-11"},
  {"lv_name":"swap","segtype":"linear","seg_start_pe":"0","seg_size_pe":"2","seg_pe_ranges":"/dev/loop0:5-6"}]}]})";

TEST(HelferLvm, VolumePlacesFromTheReports) {
  auto l = lvm_lage_aus_berichten(PVS, VGS, LVS, "root");
  ASSERT_TRUE(l) << l.error();
  EXPECT_EQ(l->pe_start, 1u << 20);
  EXPECT_EQ(l->extent, 4u << 20);
  EXPECT_EQ(l->frei, 3u);
  ASSERT_EQ(l->wurzel.size(), 2u);
  EXPECT_EQ(l->wurzel[1].le, 5u);
  EXPECT_EQ(l->wurzel[1].pe, 7u);
  EXPECT_EQ(l->wurzel[1].anzahl, 5u);
  const std::string mehrplatten = R"({"report":[{"vg":[{"vg_extent_size":"4194304","vg_free_count":"3","pv_count":"2"}]}]})";
  // The pattern fits only root's first segment: the second starts at 5, and swap has size 2.
  const std::string duenn = std::regex_replace(std::string(LVS), std::regex("\"linear\",\"seg_start_pe\":\"0\",\"seg_size_pe\":\"5\""),
                                               "\"thin\",\"seg_start_pe\":\"0\",\"seg_size_pe\":\"5\"");
  const std::string gestreift = std::regex_replace(std::string(LVS), std::regex("/dev/loop0:0-4"), "/dev/loop0:0-2 /dev/loop1:0-2");
  // Each case changes one report and leaves the other two as they were, so the refusal can be
  // traced to several disks, a thin segment or two ranges in one segment.
  for (const auto& [pvs, vgs, lvs] : {std::tuple{std::string(PVS), mehrplatten, std::string(LVS)},
                                      std::tuple{std::string(PVS), std::string(VGS), duenn},
                                      std::tuple{std::string(PVS), std::string(VGS), gestreift}}) {
    auto r = lvm_lage_aus_berichten(pvs, vgs, lvs, "root");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "„/“ liegt auf einem Thin-, RAID- oder Mehrplatten-Volume");
  }
  EXPECT_FALSE(lvm_lage_aus_berichten(PVS, VGS, LVS, "fehlt"));
}

TEST(HelferLvm, PartitionMapPlacesTheVolumesClustersInItsExtents) {
  auto l = lvm_lage_aus_berichten(PVS, VGS, LVS, "root").value();
  // A volume of 40 MiB in 1 MiB clusters: clusters 0, 19, 20 and 39 used.
  const std::uint64_t MiB = 1 << 20;
  Belegungskarte v{MiB, 40, std::vector<std::uint8_t>(5, 0), "ext4"};
  // The lowest bit of a byte is its first cluster: cluster 19 is bit 3 of byte 2.
  for (int i : {0, 19, 20, 39}) v.bitmap[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(1u << (i % 8));
  // The partition: 64 MiB (pe_start 1 MiB, 15 extents, 3 MiB past the last one).
  auto k = lvm_karte(l, 64 * MiB, v);
  ASSERT_TRUE(k) << k.error();
  EXPECT_EQ(k->k, 64u);
  // Volume cluster 20 opens logical extent 5, which lies in physical extent 7, so it lands at 1 +
  // 7 * 4 = 29. The places of swap (21..28) and of the free extents (49..60) stay unset.
  std::vector<int> gesetzt;
  for (int i = 0; i < 64; ++i)
    if ((k->bitmap[static_cast<std::size_t>(i / 8)] >> (i % 8)) & 1) gesetzt.push_back(i);
  // Before the first extent (0), volume clusters 0 and 19 in extents 0..4 (1..20), 20 and 39 in extents 7..11 (29..48), after the last extent (61..63).
  EXPECT_EQ(gesetzt, (std::vector<int>{0, 1, 20, 29, 48, 61, 62, 63}));
  // The ranges are in bytes with the end excluded; the second starts at 1 + 15 * 4 = 61 MiB.
  // lvm_anlegen reads such ranges before it makes the snapshot.
  EXPECT_EQ(ausserhalb(l, 64 * MiB), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, MiB}, {61 * MiB, 64 * MiB}}));
  // Clusters of 3 MiB fit neither the 1 MiB start nor the 4 MiB extents, so no partition map can
  // be made from them.
  Belegungskarte krumm{3 * MiB, 1, {1}, ""};
  EXPECT_FALSE(lvm_karte(l, 64 * MiB, krumm));
}

}  // namespace
}  // namespace kv::systemsicherung_win
