// The system backup of a disk with an ext4 full of random files: the
// helper's "sichern" into a fresh repository against `restic backup --stdin`
// of the whole image, both through one `rclone serve restic` on loopback
// (time, CPU of the helper with its restic, peak memory); then rebuilding
// the disk from `restic dump` of the stream against `restic restore` of the
// image. Run by hand: build/release/bench/systemabbild_vergleich [MiB]
// (default 2048). The program also is its own rebuild tool:
// systemabbild_vergleich --aufbauen <disk file> reads a stream on stdin.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <span>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "platform/prozess.hpp"
#include "systemsicherung_win/datensaetze.hpp"
#include "util/datei.hpp"
#include "vergleich_messung.hpp"

namespace fs = std::filesystem;

namespace {

// Standard input taken in 4 MiB blocks by a thread of its own, up to 16
// blocks ahead, so that restic dump goes on writing while a block is hashed
// and written out.
class Zulauf {
 public:
  static constexpr std::size_t BLOCK = 4 << 20, VORAUS = 16;
  Zulauf() {
    (void)::fcntl(0, F_SETPIPE_SZ, 1 << 20);
    std::thread([this] { laufen(); }).detach();  // may still wait on a pipe when the rebuild gives up
  }

  // Up to n bytes of the input; empty at its end.
  std::span<const char> stueck(std::size_t n) {
    if (pos_ == aktuell_.size()) {
      std::unique_lock lock(m_);
      if (!aktuell_.empty()) frei_.push_back(std::move(aktuell_));
      cv_.notify_all();
      cv_.wait(lock, [&] { return !voll_.empty() || ende_; });
      if (voll_.empty()) return {};
      aktuell_ = std::move(voll_.front());
      voll_.pop_front();
      pos_ = 0;
    }
    const std::size_t k = std::min(n, aktuell_.size() - pos_);
    pos_ += k;
    return {aktuell_.data() + pos_ - k, k};
  }

  bool genau_lesen(void* ziel, std::size_t n) {
    auto* z = static_cast<char*>(ziel);
    while (n > 0) {
      const auto s = stueck(n);
      if (s.empty()) return false;
      std::memcpy(z, s.data(), s.size());
      z += s.size();
      n -= s.size();
    }
    return true;
  }

 private:
  void laufen() {
    while (true) {
      std::vector<char> b;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return voll_.size() < VORAUS; });
        if (!frei_.empty()) {
          b = std::move(frei_.back());
          frei_.pop_back();
        }
      }
      b.resize(BLOCK);
      std::size_t n = 0;
      while (n < BLOCK) {
        const ssize_t r = ::read(0, b.data() + n, BLOCK - n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        n += static_cast<std::size_t>(r);
      }
      b.resize(n);
      std::lock_guard lock(m_);
      if (n > 0) voll_.push_back(std::move(b));
      if (n < BLOCK) {
        ende_ = true;
        cv_.notify_all();
        return;
      }
      cv_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::vector<char>> voll_, frei_;
  bool ende_ = false;
  std::vector<char> aktuell_;
  std::size_t pos_ = 0;
};

std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }

std::optional<nlohmann::ordered_json> json_lesen(Zulauf& ein) {
  unsigned char l[4];
  if (!ein.genau_lesen(l, 4)) return std::nullopt;
  std::string t(le32(l), '\0');
  if (!ein.genau_lesen(t.data(), t.size())) return std::nullopt;
  auto j = nlohmann::ordered_json::parse(t, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// Rebuilds the disk from a stream on stdin, checking every digest.
int aufbauen(const char* ziel) {
  Zulauf ein;
  char magie[24];
  if (!ein.genau_lesen(magie, 24) || std::string_view(magie, 24) != "KORVANE-SYSTEMABBILD-v1\n") return 2;
  auto kopf = json_lesen(ein);
  if (!kopf) return 2;
  const int fd = ::open(ziel, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>((*kopf)["datentraeger"]["groesse"].get<std::uint64_t>())) != 0) return 2;
  while (auto satz = json_lesen(ein)) {
    if ((*satz)["art"] == "ende") return ::close(fd) == 0 ? 0 : 2;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    auto kopieren = [&](std::uint64_t ziel_off, std::uint64_t n) {
      while (n > 0) {
        const auto stueck = ein.stueck(static_cast<std::size_t>(std::min<std::uint64_t>(n, Zulauf::BLOCK)));
        if (stueck.empty()) return false;
        EVP_DigestUpdate(ctx.get(), stueck.data(), stueck.size());
        if (::pwrite(fd, stueck.data(), stueck.size(), static_cast<off_t>(ziel_off)) != static_cast<ssize_t>(stueck.size()))
          return false;
        ziel_off += stueck.size();
        n -= stueck.size();
      }
      return true;
    };
    const auto start = (*satz)["start"].get<std::uint64_t>(), laenge = (*satz)["laenge"].get<std::uint64_t>();
    if ((*satz)["modus"] == "roh") {
      if (!kopieren(start, laenge)) return 2;
    } else {
      const auto c = (*satz)["cluster"].get<std::uint64_t>(), k = (*satz)["clusterAnzahl"].get<std::uint64_t>();
      std::vector<unsigned char> bitmap((k + 7) / 8);
      if (!ein.genau_lesen(bitmap.data(), bitmap.size())) return 2;
      EVP_DigestUpdate(ctx.get(), bitmap.data(), bitmap.size());
      for (std::uint64_t i = 0; i < k;) {
        if (!((bitmap[i / 8] >> (i % 8)) & 1)) {
          ++i;
          continue;
        }
        std::uint64_t ende = i;
        while (ende < k && ((bitmap[ende / 8] >> (ende % 8)) & 1)) ++ende;
        if (!kopieren(start + i * c, (ende - i) * c)) return 2;
        i = ende;
      }
      if (!kopieren(start + k * c, laenge - k * c)) return 2;
    }
    unsigned char soll[32], ist[32];
    EVP_DigestFinal_ex(ctx.get(), soll, nullptr);
    if (!ein.genau_lesen(ist, 32) || std::memcmp(soll, ist, 32) != 0) return 3;
  }
  return 2;
}

int freier_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t l = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
  ::close(s);
  return ntohs(a.sin_port);
}

void sh(const std::string& befehl) {
  if (std::system(befehl.c_str()) != 0) {
    std::cerr << "failed: " << befehl << "\n";
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--aufbauen") return aufbauen(argv[2]);
  const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 2048;
  char muster[] = "/tmp/kv-abbild-XXXXXX";
  const fs::path o = ::mkdtemp(muster);
  const fs::path wurzel = o / "wurzel", daten = wurzel / "opt/korvane-systemsicherung/daten";
  for (const auto& d : {daten / "auftrag", daten / "ausgabe", daten / "cache", o / "speicher", o / "sys"}) fs::create_directories(d);
  const std::string geraet = "bank-pc", passwort = "bank-kennwort";
  kv::datei::atomar_schreiben(daten / "konfig.json", kv::systemsicherung_win::geheim_json({geraet, passwort, "S"})).value();

  // The disk: an ESP and an ext4 filled to about 90 % with random files.
  const std::uint64_t root_mib = mib - 40;
  for (std::uint64_t i = 0, n = root_mib * 9 / 10 / 64; i < n; ++i)
    kvbench::zufallsdatei_schreiben((o / "sys" / ("f" + std::to_string(i))).string(), 64ull << 20, i + 1);
  sh("cd '" + o.string() + "' && truncate -s " + std::to_string(mib) + "M platte.img && printf 'label: gpt\\nsize=33M, "
     "type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\\ntype=0FC63DAF-8483-4772-8E79-3D69D8477DE4\\n' | sfdisk -q platte.img && "
     "truncate -s 33M esp.img && mkfs.vfat -F 32 esp.img >/dev/null && dd if=esp.img of=platte.img bs=1M seek=1 conv=notrunc status=none && "
     "mke2fs -q -F -t ext4 -d sys sys.img " + std::to_string(root_mib) + "M && "
     "dd if=sys.img of=platte.img bs=1M seek=34 conv=notrunc,sparse status=none && rm -rf sys sys.img esp.img && sync");
  // (The image is on disk before either side reads it: a flush that the
  // disk layer's reader asks for would otherwise write it out on one side.)

  const int port = freier_port();
  const std::string basis = "/Persoenlich/Systemsicherung";
  const pid_t rclone = kv::platform::prozess_starten(
                           "rclone", {"serve", "restic", (o / "speicher").string(), "--addr", "127.0.0.1:" + std::to_string(port), "--baseurl", basis},
                           {{"RCLONE_USER", "nutzer"}, {"RCLONE_PASS", "zugang1"}, {"RCLONE_CONFIG", "/dev/null"}})
                           .value();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  auto repo = [&](const std::string& name) {
    return "rest:http://nutzer:zugang1@127.0.0.1:" + std::to_string(port) + basis + "/" + name + "/";
  };
  auto restic_env = [&](const std::string& name) {
    return "RESTIC_REPOSITORY='" + repo(name) + "' RESTIC_PASSWORD='" + passwort + "' RESTIC_CACHE_DIR='" + (o / "rc").string() + "'";
  };
  sh(restic_env(geraet) + " restic init -q && " + restic_env("vergleich") + " restic init -q");
  kv::datei::atomar_schreiben(daten / "auftrag/auftrag.json",
                              kv::systemsicherung_win::auftrag_json({"id", "sichern", repo(geraet), {7, 4, 12}, std::nullopt}))
      .value();

  std::cout << "disk " << mib << " MiB, ext4 " << root_mib << " MiB about 90 % full, load " << kvbench::last_jetzt() << "\n";
  const auto helfer = kvbench::programm({"env", "KORVANE_SYSTEMWURZEL=" + wurzel.string(), "KORVANE_SYSTEMPLATTE=" + (o / "platte.img").string(),
                                         "KORVANE_SYSTEMPARTITION=2", KV_PROGRAM_BIN, "--kv-systemsicherung"});
  kvbench::zeile("helper sichern", helfer);
  const auto einfach = kvbench::programm(
      {"sh", "-c", restic_env("vergleich") + " exec restic backup -q --stdin --stdin-filename platte.img < '" + (o / "platte.img").string() + "'"});
  kvbench::zeile("restic --stdin", einfach);
  std::printf("ratio time %.2f, cpu %.2f, peak %.2f\n", helfer.sekunden / einfach.sekunden, helfer.cpu / einfach.cpu,
              static_cast<double>(helfer.spitze_kib) / static_cast<double>(einfach.spitze_kib));

  const auto nur_dump =
      kvbench::programm({"sh", "-c", restic_env(geraet) + " exec restic dump -q latest /windows-systemabbild.kvsys > /dev/null"});
  kvbench::zeile("restic dump alone", nur_dump);
  const auto dump = kvbench::programm({"sh", "-c", restic_env(geraet) + " restic dump -q latest /windows-systemabbild.kvsys | '" +
                                                      std::string(argv[0]) + "' --aufbauen '" + (o / "neu.img").string() + "'"});
  kvbench::zeile("rebuild from dump", dump);
  const auto restore = kvbench::programm(
      {"sh", "-c", restic_env("vergleich") + " exec restic restore -q latest --target '" + (o / "wieder").string() + "'"});
  kvbench::zeile("restic restore", restore);
  std::printf("ratio rebuild time %.2f (restic dump alone %.2f)\n", dump.sekunden / restore.sekunden,
              nur_dump.sekunden / restore.sekunden);
  ::kill(rclone, SIGTERM);
  fs::remove_all(o);
  return 0;
}
