#include "uploads/durchlauf.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "app/shell_helfer.hpp"

namespace kv::uploads {

namespace {

// A child of a folder as its listing gives it: its name in the folder's name
// buffer, its type, and its first sixteen bytes as two big-endian numbers
// (zeros past the end), which put most pairs of names in order without
// reading their bytes.
constexpr std::size_t KOPF = 16;
struct Kind {
  std::uint64_t kopf[2] = {};
  std::uint32_t anfang = 0, laenge = 0;
  unsigned char art = DT_UNKNOWN;  // DT_*

  Kind(std::string_view name, std::uint32_t anfang_, unsigned char art_)
      : anfang(anfang_), laenge(static_cast<std::uint32_t>(name.size())), art(art_) {
    unsigned char b[KOPF] = {};
    std::memcpy(b, name.data(), std::min(KOPF, name.size()));
    std::memcpy(kopf, b, KOPF);
    if constexpr (std::endian::native == std::endian::little)
      for (std::uint64_t& k : kopf) k = std::byteswap(k);
  }
};

std::uint64_t groesse_aus(const struct stat& st) { return S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0; }

// A file's size (0 when it cannot be read or is no plain file), with only the
// fields it needs and without asking a network file system to catch up first.
std::uint64_t groesse_lesen(int dfd, const char* name) {
  struct statx sx {};
  if (::statx(dfd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_SIZE, &sx) != 0) return 0;
  return S_ISREG(sx.stx_mode) ? sx.stx_size : 0;
}

// The files of one folder whose sizes are still to be read: the folder's
// handle (owned, closed once read), the names one after another, each ended
// by a zero byte, and for each where its size goes in the walk's output.
struct GroessenAuftrag {
  int dfd = -1;
  std::string namen;
  std::vector<std::uint64_t*> ziele;

  void ausfuehren() {
    const char* n = namen.c_str();
    for (std::uint64_t* g : ziele) {
      *g = groesse_lesen(dfd, n);
      n += std::strlen(n) + 1;
    }
    ::close(dfd);
    dfd = -1;
    namen = {};
  }
};

// Reads the sizes of the walk's files. Each is a look at the disk and a
// system call of its own, the most of a large walk's time, so past the first
// few hundred files they are read on a few threads while the walk goes on.
// A folder's handle stays open until its sizes are read: at most OFFEN_MAX
// folders wait at once.
class GroessenLeser {
 public:
  GroessenLeser() = default;
  GroessenLeser(const GroessenLeser&) = delete;
  GroessenLeser& operator=(const GroessenLeser&) = delete;
  ~GroessenLeser() { abwarten(); }

  void geben(GroessenAuftrag a) {
    gesehen_ += a.ziele.size();
    if (faeden_.empty() && gesehen_ >= FAEDEN_AB) faeden_starten();
    if (faeden_.empty()) {
      a.ausfuehren();
      return;
    }
    std::unique_lock lock(m_);
    fertig_cv_.wait(lock, [&] { return auftraege_.size() - fertig_ < OFFEN_MAX; });
    auftraege_.push_back(std::move(a));
    arbeit_cv_.notify_one();
  }

  // Reads what is still waiting beside the threads, then waits for them:
  // then every size is in its entry. (Helping keeps every core busy to the
  // end; the threads alone may well share one.)
  void abwarten() {
    if (faeden_.empty()) return;
    {
      std::unique_lock lock(m_);
      while (einen_ausfuehren(lock)) {
      }
      ende_ = true;
    }
    arbeit_cv_.notify_all();
    for (auto& f : faeden_) f.join();
    faeden_.clear();
    auftraege_.clear();
  }

 private:
  static constexpr std::size_t FAEDEN_AB = 512;
  static constexpr std::size_t OFFEN_MAX = 128;
  static constexpr unsigned FAEDEN_MAX = 8;

  // One thread per core this process may run on, up to FAEDEN_MAX; none
  // when no thread can be started (the walk then reads the sizes itself).
  void faeden_starten() {
    cpu_set_t menge;
    CPU_ZERO(&menge);
    unsigned anzahl = ::sched_getaffinity(0, sizeof menge, &menge) == 0 ? static_cast<unsigned>(CPU_COUNT(&menge)) : 2u;
    anzahl = std::clamp(anzahl, 2u, FAEDEN_MAX);
    for (unsigned i = 0; i < anzahl; ++i) {
      try {
        faeden_.emplace_back([this] { arbeiten(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  void arbeiten() {
    std::unique_lock lock(m_);
    for (;;) {
      arbeit_cv_.wait(lock, [&] { return ende_ || naechster_ < auftraege_.size(); });
      if (!einen_ausfuehren(lock)) return;
    }
  }

  // Reads the sizes of the next waiting folder, if any, with m_ held by lock
  // before and after.
  bool einen_ausfuehren(std::unique_lock<std::mutex>& lock) {
    if (naechster_ == auftraege_.size()) return false;
    GroessenAuftrag& a = auftraege_[naechster_++];  // a deque keeps its elements in place
    lock.unlock();
    a.ausfuehren();
    lock.lock();
    ++fertig_;
    fertig_cv_.notify_one();
    return true;
  }

  std::size_t gesehen_ = 0;
  std::vector<std::thread> faeden_;
  std::mutex m_;
  std::condition_variable arbeit_cv_, fertig_cv_;
  std::deque<GroessenAuftrag> auftraege_;
  std::size_t naechster_ = 0, fertig_ = 0;
  bool ende_ = false;
};

struct Durchlauf {
  GefundeneDateien& aus;
  GroessenLeser groessen;
  std::vector<char> puffer = std::vector<char>(std::size_t{1} << 18);  // one listing read
};

// Appends the files below the open folder fd (which it closes), whose path is
// lokal and whose name under the target is relativ; both are extended in
// place for the children and restored before returning. The listing's own
// type saves a look at the disk for every child but the files.
void ordner_lesen(int fd, std::string& lokal, std::string& relativ, Durchlauf& lauf) {
  std::string namen;
  std::vector<Kind> kinder;
  for (;;) {
    const auto n = ::getdents64(fd, lauf.puffer.data(), lauf.puffer.size());
    if (n <= 0) break;  // the end, or a folder that cannot be read on: what was read counts
    for (std::size_t pos = 0; pos < static_cast<std::size_t>(n);) {
      const auto* e = reinterpret_cast<const dirent64*>(lauf.puffer.data() + pos);
      pos += e->d_reclen;
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      kinder.emplace_back(name, static_cast<std::uint32_t>(namen.size()), e->d_type);
      namen.append(name.data(), name.size() + 1);
    }
  }
  const auto name_von = [&namen](const Kind& k) { return std::string_view(namen.data() + k.anfang, k.laenge); };
  // Equal heads: both names are at least KOPF bytes long (no name holds a
  // zero byte) or the same name, so what follows the head decides.
  const auto rest = [&](const Kind& k) { return name_von(k).substr(std::min<std::size_t>(KOPF, k.laenge)); };
  std::sort(kinder.begin(), kinder.end(), [&](const Kind& a, const Kind& b) {
    if (a.kopf[0] != b.kopf[0]) return a.kopf[0] < b.kopf[0];
    if (a.kopf[1] != b.kopf[1]) return a.kopf[1] < b.kopf[1];
    return rest(a) < rest(b);
  });

  GroessenAuftrag auftrag;
  const std::size_t lokal_laenge = lokal.size(), relativ_laenge = relativ.size();
  const bool trenner = lokal.empty() || lokal.back() != '/';
  for (Kind& k : kinder) {
    const char* name = namen.data() + k.anfang;
    std::uint64_t groesse = 0;
    bool groesse_offen = k.art == DT_REG;
    if (k.art == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone: left out like a link
      k.art = IFTODT(st.st_mode);
      groesse = groesse_aus(st);
      groesse_offen = false;
    }
    if (k.art != DT_REG && k.art != DT_DIR) continue;  // links, FIFOs, sockets, devices
    if (trenner) lokal.push_back('/');
    lokal.append(name, k.laenge);
    relativ.push_back('/');
    dateiname_sicher_anhaengen(relativ, name_von(k));
    if (k.art == DT_DIR) {
      // A path the system could not open by name is left out, as before.
      if (lokal.size() < PATH_MAX) {
        const int kind_fd = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (kind_fd >= 0) ordner_lesen(kind_fd, lokal, relativ, lauf);
      }
    } else {
      lauf.aus.anhaengen(lokal, relativ, groesse);
      if (groesse_offen) {
        auftrag.ziele.push_back(lauf.aus.groesse_platz(lauf.aus.size() - 1));
        auftrag.namen.append(name, k.laenge + 1);
      }
    }
    lokal.resize(lokal_laenge);
    relativ.resize(relativ_laenge);
  }
  if (auftrag.ziele.empty()) {
    ::close(fd);
    return;
  }
  auftrag.dfd = fd;
  lauf.groessen.geben(std::move(auftrag));
}

}  // namespace

void GefundeneDateien::anhaengen(std::string_view lokal, std::string_view relativ, std::uint64_t groesse) {
  constexpr std::size_t BLOCK = std::size_t{1} << 20;
  const std::size_t n = lokal.size() + relativ.size();
  if (!ende_ || n > frei_) {
    const std::size_t groesse_block = std::max(BLOCK, n);
    bloecke_.push_back(std::make_unique_for_overwrite<char[]>(groesse_block));
    ende_ = bloecke_.back().get();
    frei_ = groesse_block;
  }
  std::memcpy(ende_, lokal.data(), lokal.size());
  std::memcpy(ende_ + lokal.size(), relativ.data(), relativ.size());
  dateien_.push_back({ende_, static_cast<std::uint32_t>(lokal.size()), static_cast<std::uint32_t>(relativ.size()), groesse});
  ende_ += n;
  frei_ -= n;
}

void ordner_durchlaufen(const std::string& pfad, const std::string& relativ, GefundeneDateien& aus,
                        const std::function<void()>& nebenher) {
  struct stat st {};
  if (::lstat(pfad.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) {
      aus.anhaengen(pfad, relativ, groesse_aus(st));
    } else if (const int fd = S_ISDIR(st.st_mode) ? ::open(pfad.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
               fd >= 0) {
      std::string lokal = pfad, name = relativ;
      Durchlauf lauf{aus};
      ordner_lesen(fd, lokal, name, lauf);
      if (nebenher) nebenher();
      lauf.groessen.abwarten();
      return;
    }
  }
  if (nebenher) nebenher();
}

}  // namespace kv::uploads
