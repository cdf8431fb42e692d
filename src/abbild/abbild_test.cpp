// The stream checked by a reader of its own: it parses the format as the
// format is laid down (magic line, lengths, headers, data parts, digests),
// rebuilds the disk from it and compares every byte.
#include "abbild/abbild.hpp"
#include "testing/abbild_leser.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>
#include <unistd.h>

#include <openssl/evp.h>

using kv::testing::Gelesen;
using kv::testing::abbild_lesen;

namespace kv::abbild {
namespace {

using json = nlohmann::ordered_json;

// Bytes in memory as a source; reads past `ende` deliver nothing.
class Speicher final : public Quelle {
 public:
  // daten is declared before ende, so the move has already filled it when ende takes its size;
  // swapping the two members would break that.
  explicit Speicher(std::string d) : daten(std::move(d)), ende(daten.size()) {}
  std::expected<std::size_t, std::string> lesen(std::uint64_t off, std::span<char> ziel) override {
    if (off >= ende) return 0;
    // A read that crosses ende comes back short. ganz_lesen then asks again, gets 0 and reports
    // "Ende des Datenträgers", which is how a lowered ende plays a disk that stops early.
    const std::size_t n = std::min<std::uint64_t>(ziel.size(), ende - off);
    std::memcpy(ziel.data(), daten.data() + off, n);
    ++lesungen;
    return n;
  }
  std::string daten;
  std::uint64_t ende;
  int lesungen = 0;
};

// A linear congruential generator wrapping at 32 bits: equal seeds give equal bytes on each run,
// different seeds make disk and copy differ, so a byte taken from the wrong source shows.
std::string muster(std::size_t n, unsigned saat) {
  std::string s(n, '\0');
  std::uint32_t x = saat * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// Runs the writer into a pipe and collects what comes out.
struct Lauf {
  std::string strom;
  std::expected<void, std::string> ergebnis;
  systemsicherung_win::GeteilterStatus status;
};

void schreiben(Lauf& l, const AbbildKopf& kopf, std::uint64_t a, Quellen q, const std::vector<AbbildTeil>& plan,
               const Belegung& b) {
  int fd[2];
  ASSERT_EQ(::pipe(fd), 0);
  // The pipe holds far less than the stream, so it must be drained while the writer runs or the
  // writer would block. The loop ends when abbild_schreiben closes fd[1]; without that close the
  // join would hang.
  std::thread leser([&] {
    char puffer[65536];
    for (ssize_t n; (n = ::read(fd[0], puffer, sizeof puffer)) > 0;) l.strom.append(puffer, static_cast<std::size_t>(n));
    ::close(fd[0]);
  });
  l.ergebnis = abbild_schreiben(fd[1], kopf, l.status, a, q, plan, b);
  leser.join();
}

constexpr std::uint64_t MiB = 1 << 20;

// A disk of 12 MiB: leading area 1 MiB, a raw partition, a "nein" one and the
// system partition with 4 KiB clusters, whose copy differs from the disk.
struct Platte {
  Speicher platte{muster(12 * MiB, 1)};
  Speicher schatten{muster(6 * MiB, 2)};
  AbbildKopf kopf;
  std::vector<AbbildTeil> plan;
  Platte() {
    // Partition 2 must leave no record and stay zero in the rebuilt disk; partition 4 has length 0
    // and still gets a record. Partition 3 ends at 9 MiB + 1000.
    plan = {{1, 1 * MiB, 1 * MiB, "{C12A7328-F81F-11D2-BA4B-00A0C93EC93B}", "{AB}", false, std::nullopt, "roh"},
            {2, 2 * MiB, 1 * MiB, "131", std::nullopt, true, "D", "nein"},
            {3, 3 * MiB, 6 * MiB + 1000, "{0FC63DAF-8483-4772-8E79-3D69D8477DE4}", std::nullopt, false, std::nullopt, "ntfs"},
            {4, 10 * MiB, 0, "7", std::nullopt, false, std::nullopt, "roh"}};
    kopf.erstellt = "2026-12-20T02:00:00+01:00";
    kopf.rechner = "pc";
    kopf.system = "Debian GNU/Linux 12 (bookworm) 6.1.0";
    kopf.datentraeger = {"gpt", 12 * MiB, 512, "{E7EC7F5B-8E83-CA4F-BE6F-D1BD0ACFADF7}", std::nullopt, plan};
  }
  // v is passed as 0, under which abbild_lesen_an would take the whole partition from the disk.
  // erwartet wants the clusters from the copy, so the writer has to choose the source by K x C and
  // not by this 0.
  Quellen quellen() { return {platte, {schatten, platte, 3 * MiB, 0}}; }
};

// The disk as the stream should rebuild it.
std::string erwartet(const Platte& p, std::uint64_t k, std::uint64_t c, const std::vector<std::uint8_t>& bitmap) {
  // Zeros stand for what the stream does not carry: unused clusters, the "nein" partition and the
  // space outside the partitions.
  std::string d(12 * MiB, '\0');
  auto kopiere = [&](const std::string& von, std::uint64_t quelle, std::uint64_t ziel, std::uint64_t n) {
    std::memcpy(d.data() + ziel, von.data() + quelle, n);
  };
  kopiere(p.platte.daten, 0, 0, MiB);
  kopiere(p.platte.daten, MiB, MiB, MiB);
  // Cluster i is bit i % 8 of byte i / 8, so cluster 10 is bit 2 of byte 1. Stopping at k ignores
  // bits set beyond the last cluster.
  for (std::uint64_t i = 0; i < k; ++i)
    if ((bitmap[i / 8] >> (i % 8)) & 1) kopiere(p.schatten.daten, i * c, 3 * MiB + i * c, c);
  // What lies behind the K clusters comes from the disk, not the copy. With K = 1493 and C = 4096
  // they cover 6115328 of 6292456 bytes, leaving a tail of 177128.
  kopiere(p.platte.daten, 3 * MiB + k * c, 3 * MiB + k * c, 6 * MiB + 1000 - k * c);
  return d;
}

TEST(Abbildstrom, EveryByteMatchesTheDiskAndItsCopy) {
  std::signal(SIGPIPE, SIG_IGN);
  struct Fall {
    const char* name;
    std::uint64_t c, k;
    std::vector<std::uint8_t> bitmap;
  };
  // 6 MiB / 4 KiB = 1536 clusters: a first run of 1100 set bits (longer than
  // the 1024 clusters of one piece), gaps, and a last byte with bits above K.
  std::vector<std::uint8_t> lang(192, 0);
  for (int i = 0; i < 1100; ++i) lang[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(1u << (i % 8));
  // Bits 1, 3, 4 and 6 are set: clusters 1201, 1203 with 1204, and 1206 make three short runs.
  lang[150] = 0x5a;
  lang[191] = 0x80;  // cluster 1535, the last one
  std::vector<std::uint8_t> ungerade(187, 0xff);
  ungerade[186] = 0xff;  // K = 1493: bits 5..7 of the last byte mean nothing
  // With 4 MiB clusters, one comes from the copy and a tail of 2 MiB + 1000 bytes from the disk.
  // With 512 bytes, 12000 clusters need 1500 bitmap bytes and get 2000; 0x21 sets bits 0 and 5, so
  // no two used clusters touch.
  const std::vector<Fall> faelle{
      {"long run, run at the end, tail of 1000 bytes", 4096, 1536, lang},
      {"K not a multiple of 8", 4096, 1493, ungerade},
      {"no set bit", 4096, 1536, std::vector<std::uint8_t>(192, 0)},
      {"clusters of 4 MiB", 4 * MiB, 1, {0x01}},
      {"clusters of 512 bytes, bitmap longer than needed", 512, 12000, std::vector<std::uint8_t>(2000, 0x21)},
  };
  for (const auto& f : faelle) {
    Platte p;
    Lauf l;
    schreiben(l, p.kopf, MiB, p.quellen(), p.plan, {f.c, f.k, f.bitmap});
    ASSERT_TRUE(l.ergebnis) << f.name << ": " << l.ergebnis.error();
    const Gelesen g = abbild_lesen(l.strom);
    ASSERT_EQ(g.fehler, "") << f.name;
    EXPECT_EQ(g.kopf.dump(), abbild_kopf_json(p.kopf)) << f.name;
    ASSERT_EQ(g.platte.size(), 12 * MiB);
    EXPECT_TRUE(g.platte == erwartet(p, f.k, f.c, f.bitmap)) << f.name;
    // anfang, partitions 1, 3 and 4 (2 is "nein"), ende.
    ASSERT_EQ(g.saetze.size(), 5u) << f.name;
    EXPECT_EQ(g.saetze[0].dump(), R"({"art":"anfang","nr":null,"start":0,"laenge":1048576,"modus":"roh","cluster":0,"clusterAnzahl":0})");
    // laenge is the whole partition, 6 MiB + 1000, not K x C; the tail's length is laenge minus
    // cluster times clusterAnzahl.
    EXPECT_EQ(g.saetze[2].dump(), "{\"art\":\"partition\",\"nr\":3,\"start\":3145728,\"laenge\":6292456,\"modus\":\"ntfs\",\"cluster\":" +
                                      std::to_string(f.c) + ",\"clusterAnzahl\":" + std::to_string(f.k) + "}");
    EXPECT_EQ(g.saetze[3].dump(), R"({"art":"partition","nr":4,"start":10485760,"laenge":0,"modus":"roh","cluster":0,"clusterAnzahl":0})");
    EXPECT_EQ(g.saetze[4].dump(), R"({"art":"ende","nr":null,"start":0,"laenge":0,"modus":"","cluster":0,"clusterAnzahl":0})");
    EXPECT_EQ(l.status.status.fertig, g.daten_bytes) << f.name;
  }
}

TEST(Abbildstrom, TheExactBytesOfASmallStream) {
  Speicher platte(std::string("ABCDEFGHIJKLMNOP"));
  Speicher schatten(std::string("abcdefgh"));
  AbbildKopf kopf;
  // The partition covers disk bytes 4 to 13, E to N. Two clusters of 4 bytes span E to L, the tail
  // is MN, and OP lies outside the partition.
  kopf.datentraeger = {"mbr", 16, 512, std::nullopt, 7, {{1, 4, 10, "7", std::nullopt, true, std::nullopt, "ntfs"}}};
  Lauf l;
  const std::vector<std::uint8_t> bitmap{0b10};  // K = 2, C = 4: cluster 1 only; tail 2 bytes
  schreiben(l, kopf, 4, {platte, {schatten, platte, 4, 0}}, kopf.datentraeger.partitionen, {4, 2, bitmap});
  ASSERT_TRUE(l.ergebnis);
  const std::string kopf_json =
      R"({"version":1,"erstellt":"","rechner":"","system":"","bitlocker":false,"datentraeger":{"stil":"mbr","groesse":16,"sektor":512,"guid":null,"signatur":7,"partitionen":[{"nr":1,"start":4,"laenge":10,"typ":"7","guid":null,"aktiv":true,"laufwerk":null,"gesichert":"ntfs"}]}})";
  auto le = [](std::size_t n) { return std::string{static_cast<char>(n), static_cast<char>(n >> 8), 0, 0}; };
  auto sha = [](const std::string& s) {
    unsigned char d[32];
    EVP_Digest(s.data(), s.size(), d, nullptr, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char*>(d), 32);
  };
  const std::string anfang = R"({"art":"anfang","nr":null,"start":0,"laenge":4,"modus":"roh","cluster":0,"clusterAnzahl":0})";
  const std::string teil = R"({"art":"partition","nr":1,"start":4,"laenge":10,"modus":"ntfs","cluster":4,"clusterAnzahl":2})";
  const std::string ende = R"({"art":"ende","nr":null,"start":0,"laenge":0,"modus":"","cluster":0,"clusterAnzahl":0})";
  // The literals are split because e and f are hexadecimal digits and would be drawn into the \x
  // escape. The order is bitmap, used clusters, tail: efgh sits at offset 4 of the copy, MN at
  // disk offset 4 + 8 = 12.
  const std::string daten = std::string("\x02") + "efgh" + "MN";
  EXPECT_EQ(l.strom, "KORVANE-SYSTEMABBILD-v1\n" + le(kopf_json.size()) + kopf_json + le(anfang.size()) + anfang + "ABCD" +
                         sha("ABCD") + le(teil.size()) + teil + daten + sha(daten) + le(ende.size()) + ende);
  EXPECT_EQ(l.status.status.fertig, 4u + 4u + 2u);  // the bitmap byte is not counted
}

TEST(Abbildstrom, FailuresStopTheStreamWhereTheyHappen) {
  // Without this, writing to the pipe that has no reader would end the whole test process instead
  // of returning EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  struct Fall {
    const char* name;
    std::uint64_t c, k;
    std::size_t bitmap_bytes;
    std::uint64_t platte_ende;
    std::string fehler;
    std::size_t saetze;  // complete records before the failure
  };
  // 1537 x 4096 is 6295552, past the partition's 6292456, though 193 bitmap bytes would be enough
  // for it; 1536 clusters need 192 bytes and get 191. A disk ending at 1 MiB + 100 gives partition
  // 1 only 100 bytes, one ending at 9 MiB + 10 gives the tail 10 of its 1000.
  const std::vector<Fall> faelle{
      {"C = 0", 0, 10, 2, 12 * MiB, "Ungültige NTFS-Angaben.", 2},
      {"C of 8 MiB", 8 * MiB, 0, 1, 12 * MiB, "Ungültige NTFS-Angaben.", 2},
      {"C not dividing 4 MiB", 3 * 1024, 10, 2, 12 * MiB, "Ungültige NTFS-Angaben.", 2},
      {"K x C past the partition", 4096, 1537, 193, 12 * MiB, "Ungültige NTFS-Angaben.", 2},
      {"bitmap too short", 4096, 1536, 191, 12 * MiB, "Ungültige NTFS-Angaben.", 2},
      {"disk ends inside the raw partition", 4096, 1536, 192, MiB + 100, "Ende des Datenträgers", 1},
      {"disk ends inside the tail", 4096, 1536, 192, 9 * MiB + 10, "Ende des Datenträgers", 2},
  };
  for (const auto& f : faelle) {
    Platte p;
    p.platte.ende = f.platte_ende;
    Lauf l;
    const std::vector<std::uint8_t> bitmap(f.bitmap_bytes, 0x0f);
    schreiben(l, p.kopf, MiB, p.quellen(), p.plan, {f.c, f.k, bitmap});
    ASSERT_FALSE(l.ergebnis) << f.name;
    EXPECT_EQ(l.ergebnis.error(), f.fehler) << f.name;
    const Gelesen g = abbild_lesen(l.strom);
    EXPECT_NE(g.fehler, "") << f.name;
    // The records before the failure are whole; a refused ntfs record has not even its header.
    if (f.fehler == "Ungültige NTFS-Angaben.") {
      EXPECT_EQ(g.fehler, "incomplete") << f.name;
      EXPECT_EQ(g.saetze.size(), f.saetze) << f.name;
    }
  }
  Lauf l;
  Platte p;
  EXPECT_EQ(abbild_schreiben(-1, p.kopf, l.status, MiB, p.quellen(), p.plan, {4096, 0, {}}).error(), "kein stdin");
  // restic gone: the write error passes on.
  int fd[2];
  ASSERT_EQ(::pipe(fd), 0);
  ::close(fd[0]);
  // The expected text is the system's own for EPIPE. The callee has taken over fd[1], so the test
  // must not close it again.
  EXPECT_EQ(abbild_schreiben(fd[1], p.kopf, l.status, MiB, p.quellen(), p.plan, {4096, 0, {}}).error(), "Broken pipe");
}

// Counts its reads where another thread can see them.
class Zaehlend final : public Quelle {
 public:
  explicit Zaehlend(std::string d) : daten(std::move(d)) {}
  std::expected<std::size_t, std::string> lesen(std::uint64_t off, std::span<char> ziel) override {
    if (off >= daten.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(ziel.size(), daten.size() - off);
    std::memcpy(ziel.data(), daten.data() + off, n);
    // Counted after the copy, so a count of 2 means the second piece's bytes are already in the
    // buffer.
    ++lesungen;
    return n;
  }
  std::string daten;
  std::atomic<int> lesungen{0};
};

TEST(Abbildstrom, TheNextPieceIsReadWhileTheLastOneWaitsInThePipe) {
  std::signal(SIGPIPE, SIG_IGN);
  // A leading area of five 4 MiB pieces, each far larger than the pipe.
  Zaehlend platte(muster(20 * MiB, 3));
  Speicher leer{std::string()};
  AbbildKopf kopf;
  kopf.datentraeger = {"gpt", 20 * MiB, 512, std::nullopt, std::nullopt, {}};
  int fd[2];
  ASSERT_EQ(::pipe(fd), 0);
  systemsicherung_win::GeteilterStatus status;
  std::expected<void, std::string> ergebnis;
  std::thread schreiber(
      [&] { ergebnis = abbild_schreiben(fd[1], kopf, status, 20 * MiB, {platte, {leer, platte, 0, 0}}, {}, {}); });
  // Nothing is taken from the pipe until the second piece has been read (at most 20 s).
  for (int i = 0; i < 2000 && platte.lesungen.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // If the second read never comes, the wait runs out with a count below 2, and the check further
  // down fails instead of the test hanging.
  const int beim_ersten = platte.lesungen.load();
  // Gives a third read time to show up; a count still at 2 means reading ahead stops after one
  // piece.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int spaeter = platte.lesungen.load();
  std::string strom;
  char puffer[65536];
  for (ssize_t n; (n = ::read(fd[0], puffer, sizeof puffer)) > 0;) strom.append(puffer, static_cast<std::size_t>(n));
  ::close(fd[0]);
  // Joined before ergebnis is read and before the next ASSERT, since leaving the test with a
  // joinable std::thread calls std::terminate.
  schreiber.join();
  EXPECT_EQ(beim_ersten, 2) << "the second piece was not read while the first one waited";
  EXPECT_EQ(spaeter, 2) << "more pieces read ahead than the read buffers hold";
  ASSERT_TRUE(ergebnis) << ergebnis.error();
  const Gelesen g = abbild_lesen(strom);
  ASSERT_EQ(g.fehler, "");
  EXPECT_TRUE(g.platte == platte.daten);
  EXPECT_EQ(status.status.fertig, 20 * MiB);
}

TEST(Abbildstrom, AHeaderLongerThanTheWriteBufferIsWrittenWhole) {
  Speicher platte(std::string(8, 'x'));
  Speicher schatten{std::string()};
  AbbildKopf kopf;
  // Three times SCHREIBPUFFER, so the header cannot fit into the write buffer at once.
  kopf.system = std::string(3 * MiB, 's');
  kopf.datentraeger = {"gpt", 8, 512, std::nullopt, std::nullopt, {}};
  Lauf l;
  schreiben(l, kopf, 8, {platte, {schatten, platte, 0, 0}}, {}, {});
  ASSERT_TRUE(l.ergebnis);
  const Gelesen g = abbild_lesen(l.strom);
  EXPECT_EQ(g.fehler, "");
  EXPECT_EQ(g.kopf["system"].get<std::string>().size(), 3 * MiB);
  EXPECT_EQ(g.platte, std::string(8, 'x'));
}

}  // namespace
}  // namespace kv::abbild
