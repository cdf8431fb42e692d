/*
 * Runs one stick-writing job: it reads the job, finds the named stick in a fresh listing, opens
 * the image as the job's user, unmounts the stick, opens the device and hands both descriptors to
 * abbild_schreiben. Status goes into the job's directory, where a stop marker is also looked for
 * between blocks. The stick and size checks come before unmounting, so a job they refuse leaves
 * the stick untouched. Errors found before a job object exists go to stderr and the exit code.
 */
#include "usb/helfer.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "basis/sprache.hpp"
#include "platform/helferauftrag.hpp"
#include "usb/auftrag.hpp"
#include "usb/schreiben.hpp"
#include "usb/sticks.hpp"

namespace kv::usb {

namespace {

// Opens the image with the file-system identity of the user the job is for,
// so that root reads only what that user may read.
Fd als_nutzer_oeffnen(const std::string& pfad, uid_t nutzer, gid_t gruppe) {
  if (::geteuid() != 0 || nutzer == 0) return Fd(::open(pfad.c_str(), O_RDONLY | O_CLOEXEC));
  std::vector<gid_t> alt(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
  if (::getgroups(static_cast<int>(alt.size()), alt.data()) < 0) alt.clear();
  // The primary group alone is the fallback when the user id has no passwd entry.
  std::vector<gid_t> neu{gruppe};
  if (const passwd* pw = ::getpwuid(nutzer)) {
    int n = 64;
    neu.resize(static_cast<std::size_t>(n));
    // getgrouplist returns -1 when the buffer is too small and puts the needed count in n: for a
    // user in 70 groups the 64 slots fail, n becomes 70 and the second call fits.
    if (::getgrouplist(pw->pw_name, gruppe, neu.data(), &n) < 0) {
      neu.resize(static_cast<std::size_t>(n));
      ::getgrouplist(pw->pw_name, gruppe, neu.data(), &n);
    }
    neu.resize(static_cast<std::size_t>(std::max(n, 0)));
  }
  // Nothing is opened if this fails, since the open would still carry root's supplementary groups.
  if (::setgroups(neu.size(), neu.data()) != 0) return Fd();
  ::setfsgid(gruppe);
  ::setfsuid(nutzer);
  Fd fd(::open(pfad.c_str(), O_RDONLY | O_CLOEXEC));
  // Restoring root may overwrite errno, which ausfuehren needs for its message. Permissions were
  // checked at open, so fd stays readable afterwards.
  const int e = errno;
  ::setfsuid(0);
  ::setfsgid(0);
  (void)::setgroups(alt.size(), alt.data());
  errno = e;
  return fd;
}

// Borrows the job object, which therefore has to outlive the run.
class Schreiblauf {
 public:
  explicit Schreiblauf(platform::Helferauftrag& a) : a_(a) {}

  void melden(const UsbStatus& s) {
    // A status that cannot be written is logged and the run goes on, so it does not break off a
    // write half way.
    if (auto r = status_schreiben(a_.ordner.get(), s, a_.nutzer, a_.gruppe); !r)
      std::fprintf(stderr, "status: %s\n", r.error().c_str());
  }
  // The marker's existence is the signal, not its content; because links are not followed, even a
  // dangling one counts.
  bool anhalten() const {
    struct stat st {};
    return ::fstatat(a_.ordner.get(), STOPP_MARKE, &st, AT_SYMLINK_NOFOLLOW) == 0;
  }
  int ende(std::string zustand, std::string meldung) {
    melden(UsbStatus{std::move(zustand), 0, 0, 0, std::move(meldung)});
    return 1;
  }

  int ausfuehren(const UsbAuftrag& auftrag) {
    melden(UsbStatus{"vorbereiten", 0, 0, 0, std::nullopt});
    auto sticks = sticks_auflisten();
    if (!sticks) return ende("fehler", api_fehler_text(sticks.error()));
    const Stick* stick = nullptr;
    for (const auto& s : *sticks)
      if (s.id == auftrag.laufwerk) stick = &s;
    if (!stick)
      return ende("fehler", text_nach_sprache("Der USB-Stick ist nicht mehr da.", "The USB stick is no longer there."));
    Fd abbild = als_nutzer_oeffnen(auftrag.iso, a_.nutzer, a_.gruppe);
    struct stat st {};
    if (!abbild.gueltig() || ::fstat(abbild.get(), &st) != 0 || !S_ISREG(st.st_mode))
      return ende("fehler", text_nach_sprache("ISO nicht lesbar: ", "ISO unreadable: ") + std::strerror(errno ? errno : EINVAL));
    const auto groesse = static_cast<std::uint64_t>(st.st_size);
    if (groesse != auftrag.groesse)
      return ende("fehler", text_nach_sprache("Die ISO hat sich seit dem Auftrag geändert.", "The ISO changed since the job was made."));
    if (groesse > stick->groesse)
      return ende("fehler", text_nach_sprache("Die ISO (" + groesse_text(groesse) + ") ist größer als der Stick (" +
                                                  groesse_text(stick->groesse) + ").",
                                              "The ISO (" + groesse_text(groesse) + ") is larger than the stick (" +
                                                  groesse_text(stick->groesse) + ")."));
    // Unmounting has to come before the open below: on a block device O_EXCL fails with EBUSY
    // while the device is mounted.
    for (const auto& m : stick->einhaengepunkte) {
      auto r = mit_frist("umount", {m}, std::chrono::seconds(60));
      if (!r || r->code != 0)
        return ende("fehler", text_nach_sprache("Der Stick lässt sich nicht aushängen: ", "The stick cannot be unmounted: ") +
                                  (r ? r->fehler_ausgabe : r.error()));
    }
    Fd ziel(::open(stick->id.c_str(), O_RDWR | O_EXCL | O_NOFOLLOW | O_CLOEXEC));
    if (!ziel.gueltig())
      return ende("fehler", text_nach_sprache("Der Stick ist belegt oder nicht beschreibbar: ",
                                              "The stick is busy or not writable: ") + std::strerror(errno));
    Ablauf ablauf{[this](const UsbStatus& s) { melden(s); }, [this] { return anhalten(); }};
    if (auto r = abbild_schreiben(abbild.get(), ziel.get(), groesse, ablauf); !r) return ende(r.error().zustand, r.error().meldung);
    melden(UsbStatus{"fertig", groesse, groesse, 0, std::nullopt});
    return 0;
  }

 private:
  platform::Helferauftrag& a_;
};

}  // namespace

int usb_helfer(const std::string& auftrag_pfad, const std::string& sha256) {
  auto auftrag = platform::helferauftrag_lesen(auftrag_pfad, sha256, AUFTRAG_DATEI);
  if (!auftrag) {
    std::fprintf(stderr, "%s\n", auftrag.error().text().c_str());
    switch (auftrag.error().art) {
      case platform::HelferauftragFehler::Art::Fehlt: return 2;
      case platform::HelferauftragFehler::Art::Name: return 3;
      case platform::HelferauftragFehler::Art::Abgelehnt: return 1;
    }
  }
  // Built before the job text is parsed, so that a parse error also reaches the status file.
  Schreiblauf lauf(*auftrag);
  auto job = auftrag_lesen(auftrag->inhalt);
  if (!job) return lauf.ende("fehler", text_nach_sprache("Auftrag ungültig: ", "Job invalid: ") + job.error());
  // Set before the run, because its messages pick their language from this; any nonzero value
  // means English.
  SPRACHE_ENGLISCH.store(job->sprache != 0 ? 1 : 0);
  return lauf.ausfuehren(*job);
}

}  // namespace kv::usb
