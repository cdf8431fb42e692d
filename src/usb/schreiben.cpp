/*
 * Copies an image onto a stick block by block, then reads both from the start again and compares
 * them. naechster_block serves both passes, so a stop request or a shortened image is noticed
 * while checking as well as while writing. auf_geraet stands between the passes, because comparing
 * against cached pages would prove nothing about the device. Failures travel up as Ende, whose
 * state name tells a cancel from an error, and a Melder per phase turns byte counts into throttled
 * status reports.
 */
#include "usb/schreiben.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "basis/sprache.hpp"
#include "util/ergebnis.hpp"

namespace kv::usb {

namespace {

using Uhr = std::chrono::steady_clock;

// Owns one page-aligned block. aligned_alloc wants a size that is a multiple of 4096, which BLOCK
// is (1024 times). p is null when memory runs out, so the caller checks it. Pass p on, not the
// object: a copy would free the same memory twice.
struct Puffer {
  explicit Puffer(std::size_t n) : p(static_cast<char*>(std::aligned_alloc(4096, n))) {}
  ~Puffer() { std::free(p); }
  char* p;
};

// The error number comes in as an argument, so errno is read before building the text can change
// it.
Ende fehler(std::string_view de, std::string_view en, int e) {
  return {"fehler", text_nach_sprache(de, en) + std::strerror(e)};
}

// Reads up to n bytes, fewer only at the end of the file.
ssize_t voll_lesen(int fd, char* p, std::size_t n) {
  std::size_t gelesen = 0;
  while (gelesen < n) {
    const ssize_t r = ::read(fd, p + gelesen, n - gelesen);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    gelesen += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(gelesen);
}

// Writes all n bytes, continuing after short writes and signals. A write of 0 bytes sets no errno,
// so EIO is put there for the caller's message.
bool voll_schreiben(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::write(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = EIO;
      return false;
    }
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// Progress of one phase: a report at its start and then at most every 500 ms.
class Melder {
 public:
  Melder(const Ablauf& a, std::string zustand, std::uint64_t gesamt) : a_(a), zustand_(std::move(zustand)), gesamt_(gesamt) {
    a_.melden(UsbStatus{zustand_, 0, gesamt_, 0, std::nullopt});
    // The clock starts after the first report, so the time that report takes does not lower the
    // measured speed.
    letzte_ = fenster_ = Uhr::now();
  }
  void stand(std::uint64_t fertig) {
    const auto jetzt = Uhr::now();
    if (jetzt - letzte_ < std::chrono::milliseconds(500)) return;
    letzte_ = jetzt;
    // The speed is the average since the window began: 20 MiB after 0.5 s gives 40 MiB/s. Once the
    // window is older than 5 s it restarts here, so the figure follows a stick that slows down.
    const double s = std::chrono::duration<double>(jetzt - fenster_).count();
    const std::uint64_t bps = s > 0 ? static_cast<std::uint64_t>(static_cast<double>(fertig - fenster_bytes_) / s) : 0;
    if (s > 5) {
      fenster_ = jetzt;
      fenster_bytes_ = fertig;
    }
    a_.melden(UsbStatus{zustand_, fertig, gesamt_, bps, std::nullopt});
  }

 private:
  const Ablauf& a_;
  std::string zustand_;
  std::uint64_t gesamt_;
  Uhr::time_point letzte_, fenster_;
  std::uint64_t fenster_bytes_ = 0;
};

// Pushes written data to the device and drops the cached copy, so that the
// read-back comes from the stick.
bool auf_geraet(int stick) {
  // The sync comes first because POSIX_FADV_DONTNEED does not discard dirty pages. Its result
  // alone decides; the two cache drops below are best effort, and BLKFLSBUF applies to block
  // devices only.
  if (::fsync(stick) != 0) return false;
  struct stat st {};
  if (::fstat(stick, &st) == 0 && S_ISBLK(st.st_mode)) (void)::ioctl(stick, BLKFLSBUF, 0);
  (void)::posix_fadvise(stick, 0, 0, POSIX_FADV_DONTNEED);
  return true;
}

Ende abgebrochen() { return {"abgebrochen", text_nach_sprache("Abgebrochen.", "Canceled.")}; }

// The next block of the image into p, unless the run is to stop.
std::expected<std::size_t, Ende> naechster_block(const Ablauf& ablauf, int abbild, char* p, std::uint64_t rest) {
  if (ablauf.anhalten()) return std::unexpected(abgebrochen());
  // The last block may be short: 10 MiB are read as 4, 4 and 2 MiB.
  const std::size_t soll = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, rest));
  const ssize_t n = voll_lesen(abbild, p, soll);
  if (n < 0) return std::unexpected(fehler("ISO nicht lesbar: ", "ISO unreadable: ", errno));
  if (static_cast<std::size_t>(n) != soll)
    return std::unexpected(Ende{"fehler", text_nach_sprache("Die ISO wurde während des Schreibens kürzer.",
                                                            "The ISO became shorter while it was written.")});
  return soll;
}

}  // namespace

std::expected<void, Ende> abbild_schreiben(int abbild, int stick, std::uint64_t groesse, const Ablauf& ablauf) {
  Puffer a(BLOCK), b(BLOCK);
  if (!a.p || !b.p) return std::unexpected(fehler("Kein Speicher: ", "Out of memory: ", ENOMEM));
  if (::lseek(abbild, 0, SEEK_SET) != 0 || ::lseek(stick, 0, SEEK_SET) != 0)
    return std::unexpected(fehler("Stick nicht beschreibbar: ", "Stick not writable: ", errno));
  {
    Melder m(ablauf, "schreiben", groesse);
    std::uint64_t fertig = 0;
    while (fertig < groesse) {
      KV_TRY_ASSIGN(const std::size_t soll, naechster_block(ablauf, abbild, a.p, groesse - fertig));
      if (!voll_schreiben(stick, a.p, soll))
        return std::unexpected(fehler("Schreiben auf den Stick fehlgeschlagen: ", "Writing to the stick failed: ", errno));
      fertig += soll;
      m.stand(fertig);
    }
    if (!auf_geraet(stick))
      return std::unexpected(fehler("Schreiben auf den Stick fehlgeschlagen: ", "Writing to the stick failed: ", errno));
  }
  {
    Melder m(ablauf, "pruefen", groesse);
    // Writing left both offsets behind the data, so both go back to 0 before the comparison.
    if (::lseek(abbild, 0, SEEK_SET) != 0 || ::lseek(stick, 0, SEEK_SET) != 0)
      return std::unexpected(fehler("Stick nicht lesbar: ", "Stick unreadable: ", errno));
    std::uint64_t fertig = 0;
    while (fertig < groesse) {
      KV_TRY_ASSIGN(const std::size_t soll, naechster_block(ablauf, abbild, a.p, groesse - fertig));
      const ssize_t k = voll_lesen(stick, b.p, soll);
      if (k < 0) return std::unexpected(fehler("Stick nicht lesbar: ", "Stick unreadable: ", errno));
      // A short read counts as a mismatch too, and the size test keeps memcmp away from bytes of b
      // that this read did not fill.
      if (static_cast<std::size_t>(k) != soll || std::memcmp(a.p, b.p, soll) != 0)
        return std::unexpected(Ende{"fehler", text_nach_sprache("Der Stick gibt andere Daten zurück, als geschrieben wurden – "
                                                                "bitte einen anderen Stick versuchen.",
                                                                "The stick returns other data than was written – please "
                                                                "try another stick.")});
      fertig += soll;
      m.stand(fertig);
    }
  }
  {
    // The total is 0 because this phase has no byte progress, just its opening report.
    Melder m(ablauf, "auswerfen", 0);
    if (!auf_geraet(stick))
      return std::unexpected(fehler("Puffer nicht geschrieben: ", "Buffers not written: ", errno));
  }
  return {};
}

}  // namespace kv::usb
