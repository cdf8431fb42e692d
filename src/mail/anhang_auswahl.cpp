/*
 * Keeps the set of picked paths and opens, checks and reads single files from disk. Paths are
 * stored and looked up in a normalised text form, without asking the file system. Opening a file
 * yields an object that owns the descriptor and remembers the size found at that moment; reading
 * goes through this descriptor and compares against that size. A caller therefore opens first, may
 * look at the size, and reads last.
 */
#include "mail/anhang_auswahl.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "basis/sprache.hpp"
#include "util/utf8.hpp"

namespace kv::mail {

namespace {

// The pieces are views into the argument, which must outlive them. ".." is kept as a component:
// dropping it together with its parent would name another file when the parent is a link.
std::vector<std::string_view> pfad_komponenten(std::string_view pfad) {
  std::vector<std::string_view> out;
  std::size_t anfang = 0;
  for (std::size_t i = 0; i <= pfad.size(); ++i) {
    if (i == pfad.size() || pfad[i] == '/') {
      const auto k = pfad.substr(anfang, i - anfang);
      if (!k.empty() && k != ".") out.push_back(k);
      anfang = i + 1;
    }
  }
  return out;
}

std::string anhang_systemtext(int fehler) { return std::system_category().message(fehler); }

ApiFehler anhang_unlesbar(const std::string& label, const std::string& ursache) {
  return ApiFehler::other(text_nach_sprache("Anhang nicht lesbar: ", "Attachment unreadable: ") + label + ": " + ursache);
}

ApiFehler anhang_keine_datei(const std::string& label) {
  return ApiFehler::other(text_nach_sprache("Anhang ist keine Datei: ", "Attachment is not a file: ") + label);
}

}  // namespace

std::string pfad_schluessel(std::string_view pfad) {
  // The leading slash is kept apart from the components, so "home/u" and "/home/u" differ.
  // "//home///u/./a.txt" becomes "/home/u/a.txt", and "/" stays "/".
  std::string out = pfad.starts_with('/') ? "/" : "";
  bool erste = true;
  for (auto k : pfad_komponenten(pfad)) {
    if (!erste) out += '/';
    out += k;
    erste = false;
  }
  return out;
}

void GewaehlteAnhaenge::einfuegen(std::string_view pfad) {
  std::lock_guard lock(mutex_);
  schluessel_.insert(pfad_schluessel(pfad));
}

bool GewaehlteAnhaenge::enthaelt(std::string_view pfad) const {
  std::lock_guard lock(mutex_);
  return schluessel_.contains(pfad_schluessel(pfad));
}

void GewaehlteAnhaenge::vergessen(std::span<const std::string> pfade) {
  std::lock_guard lock(mutex_);
  for (const auto& p : pfade) schluessel_.erase(pfad_schluessel(p));
}

std::string anhang_label(std::string_view pfad) {
  const auto k = pfad_komponenten(pfad);
  // ".." names a folder above and a broken UTF-8 name can't go into a message, so both get the
  // fixed label.
  if (k.empty() || k.back() == ".." || !utf8::gueltig(k.back())) return "anhang";
  return std::string(k.back());
}

// The source is left with -1, so its destructor closes nothing and the descriptor is closed
// exactly once.
GeoeffneterAnhang::GeoeffneterAnhang(GeoeffneterAnhang&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), groesse_(o.groesse_), label_(std::move(o.label_)) {}

GeoeffneterAnhang::~GeoeffneterAnhang() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::string, ApiFehler> GeoeffneterAnhang::lesen() {
  std::string out;
  out.resize(static_cast<std::size_t>(groesse_) + 1);  // one byte more shows a file that grew
  std::size_t gelesen = 0;
  while (gelesen < out.size()) {
    // pread takes the offset explicitly and leaves the file position alone, so a further call
    // starts again at the first byte. It may return less than asked, hence the loop.
    const ssize_t n = ::pread(fd_, out.data() + gelesen, out.size() - gelesen, static_cast<off_t>(gelesen));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(anhang_unlesbar(label_, anhang_systemtext(errno)));
    }
    if (n == 0) break;
    gelesen += static_cast<std::size_t>(n);
  }
  // With a size of 7 the buffer holds 8 bytes: a file cut to 4 ends the loop with 4, a longer one
  // fills all 8, and neither equals 7.
  if (gelesen != groesse_)
    return std::unexpected(anhang_unlesbar(label_, text_nach_sprache("Die Datei hat sich seit der Prüfung geändert.",
                                                              "The file changed after it was checked.")));
  out.resize(gelesen);
  return out;
}

std::expected<GeoeffneterAnhang, ApiFehler> anhang_oeffnen(const std::string& pfad) {
  std::string label = anhang_label(pfad);
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; O_NOFOLLOW applies to the
  // last path component only.
  const int fd = ::open(pfad.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved first, because lstat may overwrite errno. The lstat below only picks the fitting
    // message; the open has already failed.
    const int fehler = errno;
    struct stat l {};
    if (::lstat(pfad.c_str(), &l) == 0) {
      if (S_ISLNK(l.st_mode))
        return std::unexpected(ApiFehler::other(text_nach_sprache(
            "Anhang ist eine Verknüpfung – bitte die Datei selbst wählen: ",
            "Attachment is a link – please choose the file itself: ") + label));
      if (!S_ISREG(l.st_mode)) return std::unexpected(anhang_keine_datei(label));
    }
    return std::unexpected(anhang_unlesbar(label, anhang_systemtext(fehler)));
  }
  struct stat s {};
  // The struct starts zeroed, so st_mode is still 0 when fstat itself failed. That tells an
  // unreadable entry from one that is readable but no regular file, such as a folder.
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
    const int fehler = errno;
    const bool ist_datei = S_ISREG(s.st_mode);
    ::close(fd);
    if (ist_datei || s.st_mode == 0) return std::unexpected(anhang_unlesbar(label, anhang_systemtext(fehler)));
    return std::unexpected(anhang_keine_datei(label));
  }
  // From here the object owns the descriptor and closes it.
  return GeoeffneterAnhang(fd, static_cast<std::uint64_t>(s.st_size), std::move(label));
}

std::expected<std::uint64_t, ApiFehler> anhang_pruefen(const std::string& pfad) {
  // The descriptor is closed again on return, so the size is only a snapshot; a later send opens
  // and checks the file anew.
  auto d = anhang_oeffnen(pfad);
  if (!d) return std::unexpected(std::move(d).error());
  return d->groesse();
}

}  // namespace kv::mail
