/*
 * Writes a disk image as one stream into a pipe: magic bytes, a JSON header, a record for the
 * start of the disk, a record for each partition saved raw or as NTFS, and a closing record.
 * abbild_schreiben drives a Schreiber, which reads and hashes on the caller's thread and passes
 * the parts to Ausgabe; that writes them in order through Rohr. Each data record is a header, its
 * data and a digest, so the order of calls is the format itself. When reading runs ahead, the
 * caller waits until a read buffer is free again.
 */
#include "abbild/abbild.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "systemsicherung_win/json_kompakt.hpp"
#include "systemsicherung_win/ordner.hpp"

namespace kv::abbild {

namespace {

using systemsicherung_win::OJson;
using systemsicherung_win::kompakt;
using systemsicherung_win::oder_null;

// Bytes needed for k bits: 0 gives 0, 8 gives 1 and 9 gives 2. Adding 7 before dividing could
// overflow for a huge k, this form cannot.
std::uint64_t aufrunden8(std::uint64_t k) { return k / 8 + (k % 8 != 0); }

// The pipe behind a 1 MiB buffer; the first failure sticks.
class Rohr {
 public:
  // The descriptor belongs to this object from here on, and schliessen closes it.
  explicit Rohr(int fd) : fd_(fd) { puffer_.reserve(SCHREIBPUFFER); }
  ~Rohr() { schliessen(); }

  std::expected<void, std::string> schreiben(std::span<const char> daten) {
    // Whole pieces go out as they are, after what was gathered before them;
    // only small parts are gathered.
    if (daten.size() >= SCHREIBPUFFER) {
      // The gathered bytes are older than these, so they must leave first or the stream would be
      // out of order.
      if (auto r = leeren(); !r) return r;
      return alles_schreiben(daten);
    }
    while (!daten.empty()) {
      // With 10 bytes free and 30 arriving, 10 fill the buffer, it is written, and the other 20
      // start the next one. A full buffer is emptied at once, so frei is above 0 in each round.
      const std::size_t frei = SCHREIBPUFFER - puffer_.size();
      const std::size_t n = std::min(frei, daten.size());
      puffer_.insert(puffer_.end(), daten.begin(), daten.begin() + static_cast<std::ptrdiff_t>(n));
      daten = daten.subspan(n);
      if (puffer_.size() == SCHREIBPUFFER)
        if (auto r = leeren(); !r) return r;
    }
    return {};
  }

  std::expected<void, std::string> leeren() {
    auto r = alles_schreiben(puffer_);
    // The buffer is cleared after a failure too, so schliessen does not send the same bytes a
    // second time.
    puffer_.clear();
    return r;
  }

  std::expected<void, std::string> alles_schreiben(std::span<const char> daten) {
    // A pipe may take only part of the data, so the loop goes on with the rest; a call interrupted
    // by a signal is repeated.
    while (!daten.empty()) {
      const ssize_t n = ::write(fd_, daten.data(), daten.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(std::string(std::strerror(errno)));
      daten = daten.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }

  // What is still buffered goes out before the pipe closes.
  void schliessen() {
    // A second call finds fd_ at -1 and does nothing, which lets the destructor follow an explicit
    // close.
    if (fd_ < 0) return;
    (void)leeren();
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  std::vector<char> puffer_;
};

// A running SHA-256 over one record. ende finishes the context, so it may be called once, after
// the last dazu.
struct Pruefsumme {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  Pruefsumme() { EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr); }
  void dazu(std::span<const char> d) { EVP_DigestUpdate(ctx.get(), d.data(), d.size()); }
  std::array<char, 32> ende() {
    std::array<char, 32> out{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n);
    return out;
  }
};

// The pipe's side of the writer: a thread that writes the parts in the order
// they were handed over and counts the progress, so that the next piece is
// read and hashed while restic takes the last one. The pieces come from a
// fixed pool of read buffers, so memory stays bounded. When no thread can be
// started, every part is written at once by the caller.
class Ausgabe {
 public:
  static constexpr std::size_t PUFFER = 2;

  Ausgabe(int fd, systemsicherung_win::GeteilterStatus& status) : rohr_(fd), status_(status) {
    for (auto& p : puffer_) p.assign(LESEPUFFER, 0);
    try {
      faden_ = std::thread([this] { laufen(); });
    } catch (const std::system_error&) {
      synchron_ = true;
    }
  }
  // The thread must be joined before the members it uses go away, and destroying a joinable
  // std::thread would terminate the program.
  ~Ausgabe() { (void)beenden(); }

  // The first write error so far.
  std::optional<std::string> fehler() {
    std::lock_guard lock(m_);
    return fehler_;
  }

  // A copy of small bytes (lengths, headers, digests).
  std::expected<void, std::string> kopie(std::span<const char> d) { return abgeben({std::string(d.begin(), d.end()), {}, -1, 0}); }

  // Bytes that stay valid until the writer has ended (the bitmap).
  std::expected<void, std::string> fremd(std::span<const char> d) { return abgeben({{}, d, -1, 0}); }

  // A read buffer no part in the queue uses any more.
  std::span<char> freier_puffer() {
    std::unique_lock lock(m_);
    // In synchronous operation the counts stay at 0, so this returns without waiting. Until stueck
    // is called, repeated calls give the same buffer.
    cv_.wait(lock, [&] { return belegt_[naechster_] == 0; });
    return puffer_[naechster_];
  }

  // The first n bytes of the buffer from freier_puffer; `fertig` is the data
  // byte count once they are written.
  std::expected<void, std::string> stueck(std::size_t n, std::uint64_t fertig) {
    // The index moves on before the part is queued, so the buffers take turns: 0, 1, 0. The next
    // freier_puffer then waits for the other buffer, not for this one.
    const std::size_t i = naechster_;
    naechster_ = (naechster_ + 1) % PUFFER;
    return abgeben({{}, std::span<const char>(puffer_[i].data(), n), static_cast<int>(i), fertig});
  }

  // Writes what is still queued, closes the pipe and ends the thread; the
  // first write error, if any.
  std::expected<void, std::string> beenden() {
    // False without a thread and on a second call, so the destructor can run after an explicit
    // beenden.
    if (faden_.joinable()) {
      {
        std::lock_guard lock(m_);
        // Set under the lock, so the writer cannot check the condition, miss the change and then
        // sleep through the notification.
        ende_ = true;
      }
      cv_.notify_all();
      faden_.join();
    }
    // The thread also uses rohr_, so the pipe may close only after the join.
    rohr_.schliessen();
    if (auto f = fehler()) return std::unexpected(*f);
    return {};
  }

 private:
  // One queued part. Its bytes are in eigen if that is not empty, otherwise daten points to memory
  // owned elsewhere. puffer is the index of a read buffer or -1, and fertig counts only with such
  // a buffer.
  struct Posten {
    std::string eigen;
    std::span<const char> daten;
    int puffer = -1;
    std::uint64_t fertig = 0;
  };

  std::expected<void, std::string> abgeben(Posten p) {
    if (synchron_) {
      schreiben(p);
      if (auto f = fehler()) return std::unexpected(*f);
      return {};
    }
    {
      std::lock_guard lock(m_);
      // Writing happens later, so a failure is reported to the caller by a following call, not by
      // the one that queued the failing part.
      if (fehler_) return std::unexpected(*fehler_);
      // Counted under the same lock as the push, so the writer cannot release the buffer before it
      // was marked as used.
      if (p.puffer >= 0) ++belegt_[static_cast<std::size_t>(p.puffer)];
      schlange_.push_back(std::move(p));
    }
    cv_.notify_all();
    return {};
  }

  void schreiben(Posten& p) {
    // The span is formed only now because the Posten was moved through the queue; a short string
    // keeps its characters inside the object, and an earlier span would point to the old place.
    const std::span<const char> d = p.eigen.empty() ? p.daten : std::span<const char>(p.eigen);
    // After an error the remaining parts are dropped unwritten, but laufen still releases their
    // buffers, so freier_puffer does not wait forever. fehler takes m_, so the caller must not
    // hold it here.
    if (fehler()) return;
    if (auto r = rohr_.schreiben(d); !r) {
      std::lock_guard lock(m_);
      if (!fehler_) fehler_ = r.error();
      return;
    }
    if (p.puffer >= 0) {
      std::lock_guard lock(status_.sperre);
      status_.status.fertig = p.fertig;
      status_.status.zeit = systemsicherung_win::jetzt_zeit();
    }
  }

  void laufen() {
    std::unique_lock lock(m_);
    while (true) {
      cv_.wait(lock, [&] { return !schlange_.empty() || ende_; });
      // Tested after the wait for an empty queue, not for ende_, so everything queued before the
      // end is still handled.
      if (schlange_.empty()) return;
      Posten p = std::move(schlange_.front());
      schlange_.pop_front();
      // The lock is released during the write, so the caller can queue more parts or take the
      // other buffer meanwhile.
      lock.unlock();
      schreiben(p);
      lock.lock();
      // Only now may the buffer be refilled: Rohr has written or copied its bytes. Lowering the
      // count earlier would let new data overwrite a piece still being sent.
      if (p.puffer >= 0) --belegt_[static_cast<std::size_t>(p.puffer)];
      cv_.notify_all();
    }
  }

  Rohr rohr_;
  systemsicherung_win::GeteilterStatus& status_;
  std::array<std::vector<char>, PUFFER> puffer_;
  std::array<int, PUFFER> belegt_{};
  std::size_t naechster_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Posten> schlange_;
  std::optional<std::string> fehler_;
  bool ende_ = false;
  bool synchron_ = false;
  std::thread faden_;
};

class Schreiber {
 public:
  Schreiber(int fd, systemsicherung_win::GeteilterStatus& status) : aus_(fd, status) {}

  std::expected<void, std::string> roh(std::span<const char> d) { return aus_.kopie(d); }

  std::expected<void, std::string> laenge_und_json(const std::string& json) {
    // The length goes out as four bytes, lowest first: 300 is 0x012C and becomes 2C 01 00 00.
    const auto n = static_cast<std::uint32_t>(json.size());
    std::string teil = {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff), static_cast<char>((n >> 16) & 0xff),
                        static_cast<char>((n >> 24) & 0xff)};
    teil += json;
    return aus_.kopie(teil);
  }

  std::expected<void, std::string> abbild_kopf_schreiben(const SatzKopf& s) { return laenge_und_json(satz_kopf_json(s)); }

  // One piece of a data part, read into the buffer from freier_puffer:
  // digest, stream, counter; the progress follows once it is written.
  std::expected<void, std::string> abbild_daten_schreiben(Pruefsumme& summe, std::span<const char> stueck) {
    // The piece must start at the beginning of the current read buffer, because stueck sends by
    // buffer index and length, not by this span.
    summe.dazu(stueck);
    zaehler_ += stueck.size();
    return aus_.stueck(stueck.size(), zaehler_);
  }

  std::expected<void, std::string> abbild_pruefsumme_schreiben(Pruefsumme& summe) {
    const auto d = summe.ende();
    return aus_.kopie(d);
  }

  // A read failure after parts still queued: those are written first, and a
  // write error among them came earlier in the stream than the read.
  std::expected<void, std::string> lesefehler(std::string fehler) {
    if (auto r = aus_.beenden(); !r) return r;
    return std::unexpected(std::move(fehler));
  }

  // start goes into the header, while quell_offset is where reading begins in quelle. A laenge of
  // two and a half LESEPUFFER gives three pieces, the last one half full; a laenge of 0 gives a
  // header and the digest of no data.
  std::expected<void, std::string> abbild_datensatz(std::string art, std::optional<std::uint32_t> nr, std::uint64_t start,
                                                    std::uint64_t laenge, Quelle& quelle, std::uint64_t quell_offset) {
    if (auto r = abbild_kopf_schreiben({std::move(art), nr, start, laenge, "roh", 0, 0}); !r) return r;
    Pruefsumme summe;
    for (std::uint64_t o = 0; o < laenge;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(laenge - o, LESEPUFFER));
      const std::span<char> stueck = aus_.freier_puffer().first(n);
      if (auto r = ganz_lesen(quelle, quell_offset + o, stueck); !r) return lesefehler(r.error());
      if (auto r = abbild_daten_schreiben(summe, stueck); !r) return r;
      o += n;
    }
    return abbild_pruefsumme_schreiben(summe);
  }

  std::expected<void, std::string> ntfs_satz(const AbbildTeil& t, VolumenSicht sicht, const Belegung& b) {
    std::uint64_t v = 0;
    // The clusters must fit into the partition without overflow, and the bitmap needs a bit for
    // each. LESEPUFFER must be a multiple of the cluster size so that a buffer holds whole
    // clusters, at least one.
    const bool ok = b.c != 0 && !__builtin_mul_overflow(b.k, b.c, &v) && v <= t.laenge && b.bitmap.size() >= aufrunden8(b.k) &&
                    b.c <= LESEPUFFER && LESEPUFFER % b.c == 0;
    if (!ok) return lesefehler("Ungültige NTFS-Angaben.");
    if (auto r = abbild_kopf_schreiben({"partition", t.nr, t.start, t.laenge, "ntfs", b.c, b.k}); !r) return r;
    Pruefsumme summe;
    const auto bitmap_bytes = static_cast<std::size_t>(aufrunden8(b.k));
    const std::span<const char> bitmap(reinterpret_cast<const char*>(b.bitmap.data()), bitmap_bytes);
    // The digest covers the bitmap first and then the data, in stream order. The bitmap is queued
    // without a copy, so b must outlive the writer.
    summe.dazu(bitmap);
    if (auto r = aus_.fremd(bitmap); !r) return r;
    sicht.v = v;
    const std::uint64_t p = LESEPUFFER / b.c;
    // The lowest bit comes first: cluster 10 is bit 2 of byte 1.
    auto gesetzt = [&](std::uint64_t i) { return (b.bitmap[i / 8] >> (i % 8)) & 1; };
    for (std::uint64_t i = 0; i < b.k;) {
      // Skips eight free clusters at once. This may step past the end, from 8 to 16 when k is 10,
      // and the loop condition then ends the search.
      if (i % 8 == 0 && b.bitmap[i / 8] == 0) {
        i += 8;
        continue;
      }
      if (!gesetzt(i)) {
        ++i;
        continue;
      }
      std::uint64_t ende = i + 1;
      while (ende < b.k && gesetzt(ende)) ++ende;
      // A run of used clusters, such as 3 to 7 with ende 8, is read in pieces of at most p
      // clusters. Free clusters leave no gap in the stream, so only the bitmap tells where the
      // data belongs.
      for (std::uint64_t a = i; a < ende; a += p) {
        const std::uint64_t n = std::min(ende - a, p);
        const std::span<char> stueck = aus_.freier_puffer().first(static_cast<std::size_t>(n * b.c));
        if (auto r = abbild_lesen_an(sicht, a * b.c, stueck); !r) return lesefehler(r.error());
        if (auto r = abbild_daten_schreiben(summe, stueck); !r) return r;
      }
      i = ende;
    }
    // Bytes behind the last whole cluster have no bit in the bitmap and are stored in full. With
    // 100 clusters of 4096 bytes, v is 409600; a partition of 413696 bytes adds 4096 more.
    for (std::uint64_t o = v; o < t.laenge;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(t.laenge - o, LESEPUFFER));
      const std::span<char> stueck = aus_.freier_puffer().first(n);
      if (auto r = abbild_lesen_an(sicht, o, stueck); !r) return lesefehler(r.error());
      if (auto r = abbild_daten_schreiben(summe, stueck); !r) return r;
      o += n;
    }
    return abbild_pruefsumme_schreiben(summe);
  }

  std::expected<void, std::string> beenden() {
    // The closing record has neither data nor digest. An error returned earlier skips this call,
    // so that stream ends without the record.
    if (auto r = abbild_kopf_schreiben({"ende", std::nullopt, 0, 0, "", 0, 0}); !r) return r;
    return aus_.beenden();
  }

 private:
  Ausgabe aus_;
  // Runs on across all records and counts disk data only, without headers, bitmap and digests.
  std::uint64_t zaehler_ = 0;
};

}  // namespace

std::string abbild_kopf_json(const AbbildKopf& k) {
  OJson teile = OJson::array();
  // Every partition is listed, including those without a record of their own; gesichert tells how
  // each was treated.
  for (const auto& t : k.datentraeger.partitionen) {
    OJson j;
    j["nr"] = t.nr;
    j["start"] = t.start;
    j["laenge"] = t.laenge;
    j["typ"] = t.typ;
    j["guid"] = oder_null(t.guid);
    j["aktiv"] = t.aktiv;
    j["laufwerk"] = oder_null(t.laufwerk);
    j["gesichert"] = t.gesichert;
    teile.push_back(std::move(j));
  }
  OJson d;
  d["stil"] = k.datentraeger.stil;
  d["groesse"] = k.datentraeger.groesse;
  d["sektor"] = k.datentraeger.sektor;
  d["guid"] = oder_null(k.datentraeger.guid);
  d["signatur"] = oder_null(k.datentraeger.signatur);
  d["partitionen"] = std::move(teile);
  OJson j;
  j["version"] = k.version;
  j["erstellt"] = k.erstellt;
  j["rechner"] = k.rechner;
  j["system"] = k.system;
  j["bitlocker"] = k.bitlocker;
  j["datentraeger"] = std::move(d);
  return kompakt(j);
}

std::string satz_kopf_json(const SatzKopf& s) {
  OJson j;
  j["art"] = s.art;
  j["nr"] = oder_null(s.nr);
  j["start"] = s.start;
  j["laenge"] = s.laenge;
  j["modus"] = s.modus;
  j["cluster"] = s.cluster;
  j["clusterAnzahl"] = s.cluster_anzahl;
  return kompakt(j);
}

std::expected<void, std::string> abbild_schreiben(int stdin_fd, const AbbildKopf& kopf,
                                                  systemsicherung_win::GeteilterStatus& status, std::uint64_t a,
                                                  Quellen quellen, const std::vector<AbbildTeil>& plan,
                                                  const Belegung& belegung) {
  if (stdin_fd < 0) return std::unexpected(std::string("kein stdin"));
  // From here on the descriptor is closed on every path: an early return destroys s, which drains
  // the queue, joins the thread and closes the pipe.
  Schreiber s(stdin_fd, status);
  if (auto r = s.roh(MAGIE); !r) return r;
  if (auto r = s.laenge_und_json(abbild_kopf_json(kopf)); !r) return r;
  if (auto r = s.abbild_datensatz("anfang", std::nullopt, 0, a, quellen.platte, 0); !r) return r;
  // Entries with another value in gesichert add no record. NTFS entries all use the same sicht and
  // belegung.
  for (const auto& t : plan) {
    if (t.gesichert == "roh") {
      if (auto r = s.abbild_datensatz("partition", t.nr, t.start, t.laenge, quellen.platte, t.start); !r) return r;
    } else if (t.gesichert == "ntfs") {
      if (auto r = s.ntfs_satz(t, quellen.sicht, belegung); !r) return r;
    }
  }
  return s.beenden();
}

}  // namespace kv::abbild
