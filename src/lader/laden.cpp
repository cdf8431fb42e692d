/*
 * Takes one download job from the HTTP request to the finished file and its meta file. Both entry
 * points run ausfuehren, which transfers into a ".part" file, checks it, renames it, unpacks a
 * zipped ISO and writes the meta file last. Each request has its own Teildateistrom: kopf judges
 * the reply and opens the file, stueck appends the body, ende closes the file and gives the
 * result. A broken or cancelled transfer leaves the part file behind, and its size is where the
 * next run resumes. Progress goes to the registry through auftrag_melden.
 */
#include "lader/laden.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

#include "basis/sprache.hpp"
#include "downloads/inhaltsbereich.hpp"
#include "downloads/namen.hpp"
#include "downloads/tempo.hpp"
#include "util/datei.hpp"
#include "util/ergebnis.hpp"
#include "util/ganz_schreiben.hpp"
#include "util/hex.hpp"

namespace kv::lader {

namespace fs = std::filesystem;

namespace {

using Uhr = std::chrono::steady_clock;
constexpr auto BERICHT = std::chrono::milliseconds(500);
// The speed is an average since the window began; once a report finds the window older than this,
// a new one starts, so the figure follows changes in the connection.
constexpr auto FENSTER = std::chrono::seconds(5);

ApiFehler passte_nicht() {
  return ApiFehler::other("Teil-Download passte nicht – bitte erneut starten.",
                          "Partial download didn't match – please start again.");
}

// One request of a transfer, its body streamed into the part file from its
// end on, with the progress reports.
class Teildateistrom {
 public:
  // Path, cancel flag, registry and id are kept as references and must outlive the object. `start`
  // is the offset asked for; kopf sets it to 0 when the server sends the whole file instead.
  Teildateistrom(const fs::path& teildatei, std::uint64_t start, std::uint64_t erwartet, const std::atomic<bool>& abbruch,
          Lader& l, const std::string& id)
      : teildatei_(teildatei), start_(start), erwartet_(erwartet), abbruch_(abbruch), l_(l), id_(id) {}
  Teildateistrom(const Teildateistrom&) = delete;
  Teildateistrom& operator=(const Teildateistrom&) = delete;
  ~Teildateistrom() {
    if (fd_ >= 0) ::close(fd_);  // only after a failure that is reported already
  }

  // A 206 that does not continue the part file where it ends: its bytes
  // would land in the wrong place, so the part file is dropped.
  bool falscher_bereich() const { return falscher_bereich_; }

  // Before returning false it sets either fehler_, which ende reports, or falscher_bereich_, which
  // makes datei_uebertragen ask again.
  bool kopf(const http::Kopf& k) {
    // The server has nothing from this offset on, for example "bytes=1000-" for a file of 1000
    // bytes. Without the removal each new start would ask for the same offset and fail again.
    if (k.status == 416) {
      std::error_code ec;
      fs::remove(teildatei_, ec);
      fehler_ = passte_nicht();
      return false;
    }
    if (k.status < 200 || k.status > 299) {
      fehler_ = ApiFehler::other(text_nach_sprache("Quelle meldet HTTP ", "Source reports HTTP ") +
                                 std::to_string(k.status) +
                                 text_nach_sprache(" – bitte später erneut versuchen.", " – please try again later."));
      return false;
    }
    // With start_ = 500, "bytes 500-999/1000" fits; "bytes 0-999/1000" or a missing or unreadable
    // Content-Range does not.
    if (k.status == 206) {
      auto cr = k.wert("content-range");
      auto bereich = cr ? downloads::content_range_bereich(*cr) : std::nullopt;
      if (!bereich || bereich->erstes != start_) {
        // Asked from the start, a wrong range cannot be mended by asking again.
        if (start_ == 0)
          fehler_ = passte_nicht();
        else
          falscher_bereich_ = true;
        return false;
      }
    } else {
      // Any other 2xx reply carries the file from its first byte, even if a range was asked for.
      // An offset of 0 makes the open below truncate the old part instead of appending a second
      // copy.
      start_ = 0;
    }
    auto te = k.wert("transfer-encoding");
    ende_belegt_ = k.laenge().has_value() || (te && te->find("chunked") != std::string::npos);
    // The window starts at the resumed offset too, otherwise bytes from an earlier run would count
    // as speed.
    done_ = fenster_bytes_ = start_;
    // The length of a 206 covers only the rest: 400 bytes present and 600 announced give 1000.
    // Without a length the expected size of the job stands in, and 0 there means unknown.
    total_ = k.laenge() ? start_ + *k.laenge() : erwartet_;
    auftrag_melden(l_, id_, [&](LadeStatus& s) {
      s.fertig = start_;
      s.gesamt = total_;
      s.bps = 0;
    });
    letzter_ = fenster_ = Uhr::now();
    // Opened only after the reply was accepted, so an HTTP error page leaves the part file as it
    // was.
    fd_ = ::open(teildatei_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (start_ > 0 ? O_APPEND : O_TRUNC), 0644);
    if (fd_ < 0) {
      fehler_ = ApiFehler::io_errno(errno);
      return false;
    }
    return true;
  }

  bool stueck(std::span<const char> stueck) {
    // The flag is looked at as each piece arrives. The piece in hand is not written, but what was
    // written before stays for a later resume.
    if (abbruch_.load()) {
      fehler_ = ApiFehler::other("Abgebrochen.", "Canceled.");
      return false;
    }
    if (auto r = datei::ganz_schreiben(fd_, stueck); !r) {
      fehler_ = ApiFehler::io(r.error());
      return false;
    }
    done_ += stueck.size();
    const auto jetzt = Uhr::now();
    if (jetzt - letzter_ > BERICHT) {
      letzter_ = jetzt;
      // Measured from the start of the window, not from the last report: 10,000,000 bytes in 2 s
      // give 5,000,000 per second.
      const auto bps = downloads::bytes_pro_sekunde(done_ - fenster_bytes_,
                                                    std::chrono::duration<double>(jetzt - fenster_).count());
      // Moved only after the rate was taken, so this report still covers the whole old window.
      if (jetzt - fenster_ > FENSTER) {
        fenster_ = jetzt;
        fenster_bytes_ = done_;
      }
      auftrag_melden(l_, id_, [&](LadeStatus& s) {
        s.fertig = done_;
        s.gesamt = total_;
        s.bps = bps;
      });
    }
    return true;
  }

  // After the request: flushed and closed however it ended.
  std::expected<Uebertragung, ApiFehler> ende(const std::expected<http::StromErgebnis, std::string>& r) {
    std::optional<ApiFehler> schliessen;
    if (fd_ >= 0) {
      // Flushed to disk here because the file gets its final name later. The first error is kept;
      // a failing close does not replace that of fsync.
      if (::fsync(fd_) != 0) schliessen = ApiFehler::io_errno(errno);
      if (::close(fd_) != 0 && !schliessen) schliessen = ApiFehler::io_errno(errno);
      // Keeps the destructor from closing the descriptor a second time.
      fd_ = -1;
    }
    // A cancel whose flush fails ends with the flush's error.
    if (fehler_ && abbruch_.load() && schliessen) return std::unexpected(*schliessen);
    // Comes before r: when a callback stopped the request, its own reason says more than the HTTP
    // layer's result.
    if (fehler_) return std::unexpected(*fehler_);
    if (!r) return std::unexpected(ApiFehler::network(r.error()));
    if (schliessen) return std::unexpected(*schliessen);
    // With 700 of 1000 bytes the part file stays, and the next run asks for "bytes=700-". A total
    // of 0 is unknown and cannot be compared.
    if (total_ != 0 && done_ < total_)
      return std::unexpected(ApiFehler::other("Verbindung unterbrochen – „Laden“ setzt den Download fort.",
                                              "Connection interrupted – “Download” resumes the download."));
    // A total from the job's expected size is enough as proof of the end, even if the reply stated
    // no length.
    return Uebertragung{total_, total_ != 0 || ende_belegt_};
  }

 private:
  const fs::path& teildatei_;
  std::uint64_t start_;
  std::uint64_t erwartet_;
  const std::atomic<bool>& abbruch_;
  Lader& l_;
  const std::string& id_;
  std::optional<ApiFehler> fehler_;
  bool falscher_bereich_ = false, ende_belegt_ = false;
  int fd_ = -1;
  // done_ counts from the start of the file, resumed bytes included, so it compares directly with
  // total_.
  std::uint64_t done_ = 0, total_ = 0, fenster_bytes_ = 0;
  Uhr::time_point letzter_, fenster_;
};

}  // namespace

// Makes at most two requests: the second follows only a wrong range and starts at 0, where kopf
// reports a wrong range as an error instead of asking for another try.
std::expected<Uebertragung, ApiFehler> datei_uebertragen(const http::Client& client, const std::string& url,
                                                         const fs::path& teildatei, std::uint64_t erwartet,
                                                         const std::atomic<bool>& abbruch, Lader& l,
                                                         const std::string& id) {
  std::error_code ec;
  // What lies in the part file decides the offset; a missing or unreadable one means a download
  // from the beginning.
  std::uint64_t start = fs::file_size(teildatei, ec);
  if (ec) start = 0;
  for (;;) {
    http::Anfrage a;
    a.url = url;
    // A part file of 1048576 bytes gives "bytes=1048576-", that is, everything from the first
    // missing byte.
    if (start > 0) a.bereich = "bytes=" + std::to_string(start) + "-";
    Teildateistrom strom(teildatei, start, erwartet, abbruch, l, id);
    auto r = client.streamen(a, http::Strom{[&](const http::Kopf& k) { return strom.kopf(k); },
                                            [&](std::span<const char> s) { return strom.stueck(s); }});
    if (!strom.falscher_bereich()) return strom.ende(r);
    fs::remove(teildatei, ec);
    // Even if the removal failed, an offset of 0 makes kopf truncate the file when it opens it.
    start = 0;
  }
}

// Reads the file in pieces of 1 MiB, so its size does not matter for memory, and passes the
// running byte total to `fortschritt` after each piece.
std::expected<std::string, ApiFehler> pruefsumme_bilden(const fs::path& pfad, std::string_view algo,
                                                       const std::function<void(std::uint64_t)>& fortschritt) {
  int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ApiFehler::io_errno(errno));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), algo == "sha512" ? EVP_sha512() : EVP_sha256(), nullptr);
  std::vector<char> puffer(1 << 20);
  std::uint64_t gelesen = 0;
  for (;;) {
    ssize_t n = ::read(fd, puffer.data(), puffer.size());
    // A signal interrupted the read before any data came; the file position is unchanged, so the
    // read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      int e = errno;
      ::close(fd);
      return std::unexpected(ApiFehler::io_errno(e));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), puffer.data(), static_cast<std::size_t>(n));
    gelesen += static_cast<std::uint64_t>(n);
    fortschritt(gelesen);
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int laenge = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &laenge);
  // Only the bytes in use are encoded: 32 for SHA-256 give 64 digits, 64 for SHA-512 give 128.
  return hex::kodieren(std::span<const std::uint8_t>(digest, laenge));
}

bool pruefsumme_gleich(std::string_view a, std::string_view b) {
  // Two empty strings do not match, so a job without a checksum fails the check instead of passing
  // it.
  if (a.empty() || a.size() != b.size()) return false;
  auto klein = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (klein(a[i]) != klein(b[i])) return false;
  return true;
}

namespace {

// The check of the finished part file: its checksum against the expected
// one (a mismatch drops the file), or for a download without one, whether
// its end was announced. The note for the meta file, or the error.
std::expected<std::string, ApiFehler> pruefen(Lader& l, const LadeAuftrag& a, const fs::path& teil, bool software,
                                              const Uebertragung& uebertragen) {
  // The microsoft switch counts for ISO jobs only; a software job goes through the checksum
  // whatever the switch says.
  if (!software && a.microsoft) {
    // Without a check nothing else tells a whole file from a cut one.
    if (!uebertragen.ende_belegt)
      return std::unexpected(ApiFehler::other(
          "Länge unbekannt und keine Prüfsumme – ob die Datei vollständig ist, lässt sich nicht prüfen. Bitte erneut laden.",
          "Length unknown and no checksum – whether the file is complete cannot be checked. Please download again."));
    return text_nach_sprache(
        "Direkt von Microsoft (HTTPS); Microsoft veröffentlicht keine Prüfsumme über die Schnittstelle.",
        "Directly from Microsoft (HTTPS); Microsoft publishes no checksum via the interface.");
  }
  // From here `fertig` counts the bytes hashed, starting again at 0, while `gesamt` keeps the size
  // from the transfer.
  auftrag_melden(l, a.job_id, [](LadeStatus& s) {
    s.zustand = "pruefen";
    s.fertig = 0;
    s.bps = 0;
  });
  auto letzter = Uhr::now();
  // Software is hashed with SHA-256 regardless of a.algo, matching the "sha256" key in its meta
  // file.
  auto summe = pruefsumme_bilden(teil, software ? "sha256" : a.algo, [&](std::uint64_t n) {
    if (Uhr::now() - letzter > BERICHT) {
      letzter = Uhr::now();
      auftrag_melden(l, a.job_id, [n](LadeStatus& s) { s.fertig = n; });
    }
  });
  if (!summe) return std::unexpected(summe.error());
  if (!pruefsumme_gleich(*summe, a.pruefsumme)) {
    std::error_code ec;
    // If the file stayed, the next run would resume behind its wrong bytes and fail the check
    // again.
    fs::remove(teil, ec);
    return std::unexpected(ApiFehler::other(
        "Prüfsumme stimmt nicht – Datei verworfen (beschädigt oder verändert). Bitte erneut laden.",
        "Checksum doesn't match – file discarded (damaged or modified). Please download again."));
  }
  if (software)
    return text_nach_sprache("Prüfsumme aus dem Hersteller-Manifest bestätigt", "Checksum from the vendor manifest confirmed");
  return a.signiert ? text_nach_sprache("Prüfsumme + Signatur des Herstellers bestätigt", "Vendor checksum + signature confirmed")
                    : text_nach_sprache("Prüfsumme des Herstellers bestätigt", "Vendor checksum confirmed");
}

// The meta file beside the final file, keys in their fixed order.
std::expected<void, ApiFehler> meta_schreiben(const LadeAuftrag& a, const fs::path& endgueltig, bool software,
                                              bool geprueft, const std::string& hinweis) {
  std::error_code ec;
  // Taken from the final file, so for an unpacked ISO it is the size of the image, not of the
  // archive. If it cannot be read, 0 is written.
  const std::uint64_t groesse = fs::file_size(endgueltig, ec);
  nlohmann::ordered_json meta;
  const std::string name = software ? a.datei : endgueltig.filename().string();
  // A name that is not valid UTF-8 becomes an empty string, while the path below is kept and gets
  // replacement characters on output.
  meta["datei"] = downloads::gueltiges_utf8(name) ? name : std::string();
  meta["pfad"] = endgueltig.string();
  meta["groesse"] = ec ? 0 : groesse;
  meta["id"] = a.identitaet.id;
  meta["name"] = a.identitaet.name;
  meta["version"] = a.identitaet.version;
  if (software) {
    std::string klein = a.pruefsumme;
    for (auto& c : klein)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    meta["sha256"] = klein;
  }
  meta["geprueft"] = geprueft;
  meta["hinweis"] = hinweis;
  fs::path meta_pfad = endgueltig;
  // Appended to the whole name: "debian.iso" becomes "debian.iso.korvane.json".
  meta_pfad += ".korvane.json";
  // A path that is not valid UTF-8 is written with replacement characters instead of failing.
  const std::string text = meta.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (auto r = datei::atomar_schreiben(meta_pfad, text); !r) return std::unexpected(ApiFehler::io(r.error()));
  return {};
}

// Transfer, check, final name, extraction of an ISO in a ZIP, meta file.
std::expected<fs::path, ApiFehler> ausfuehren(Lader& l, const LadeAuftrag& a, const std::atomic<bool>& abbruch,
                                              bool software) {
  const fs::path ziel = a.ordner / a.datei;
  const fs::path teil = a.ordner / (a.datei + ".part");
  // Only the transfer gets the cancel flag; the steps after it do not look at it.
  KV_TRY_ASSIGN(auto uebertragen, datei_uebertragen(l.client, a.url, teil, a.groesse, abbruch, l, a.job_id));
  KV_TRY_ASSIGN(std::string hinweis, pruefen(l, a, teil, software, uebertragen));

  std::error_code ec;
  // Follows the check, so an unchecked file never gets the final name here. Both names lie in the
  // same folder, and rename replaces an older file of that name.
  fs::rename(teil, ziel, ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  fs::path endgueltig = ziel;
  if (!software && a.zip) {
    auftrag_melden(l, a.job_id, [](LadeStatus& s) { s.zustand = "entpacken"; });
    // Calling an empty std::function would throw. The archive already has its final name at this
    // point and stays there.
    if (!a.entpacken)
      return std::unexpected(ApiFehler::other("Entpacken ist nicht verfügbar.", "Extraction is not available."));
    KV_TRY_ASSIGN(endgueltig, a.entpacken(ziel, a.ordner));
  }
  // Only an ISO with the microsoft switch is recorded as not checked. If this write fails the job
  // fails too, although the file is in place.
  KV_TRY(meta_schreiben(a, endgueltig, software, software || !a.microsoft, hinweis));
  return endgueltig;
}

}  // namespace

// Ignores the ISO switches microsoft, signiert and zip.
std::expected<fs::path, ApiFehler> laden_software(Lader& l, const LadeAuftrag& a, const std::atomic<bool>& abbruch) {
  return ausfuehren(l, a, abbruch, true);
}

std::expected<fs::path, ApiFehler> laden_iso(Lader& l, const LadeAuftrag& a, const std::atomic<bool>& abbruch) {
  return ausfuehren(l, a, abbruch, false);
}

}  // namespace kv::lader
