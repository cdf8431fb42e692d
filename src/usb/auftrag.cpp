/*
 * Converts the USB writer's job and status to JSON and back, and carries the status through a file
 * in the shared folder. The writing side fills a randomly named sibling and renames it over
 * status.json, so a reader opens either the old or the new document whole. The reading side checks
 * the file's type and size before parsing and tells a missing file, which is no error, from an
 * unusable one. Job texts are checked for all four fields and for absolute paths before they are
 * returned.
 */
#include "usb/auftrag.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/fd.hpp"
#include "util/ganz_schreiben.hpp"
#include "util/hex.hpp"
#include "util/json_strikt.hpp"

namespace kv::usb {

namespace {

// Checked before the buffer is allocated: 65,536 bytes still pass, 65,537 are refused.
constexpr std::size_t MAX_STATUS = 64 * 1024;

std::string fehlertext(int e) { return std::strerror(e); }

}  // namespace

std::string auftrag_text(const UsbAuftrag& a) {
  // The ordered object keeps the insertion order, so equal jobs give equal text. usb_schreiben
  // hashes this text, so a change of key order or indentation changes the digest too.
  nlohmann::ordered_json j;
  j["sprache"] = a.sprache;
  j["iso"] = a.iso;
  j["laufwerk"] = a.laufwerk;
  j["groesse"] = a.groesse;
  return j.dump(2);
}

std::expected<UsbAuftrag, std::string> auftrag_lesen(std::string_view text) {
  auto j = json::parsen_strikt(text);
  if (!j) return std::unexpected(j.error());
  auto d = json::Datensatz::oeffnen(*j, {"sprache", "iso", "laufwerk", "groesse"});
  if (!d) return std::unexpected(d.error());
  UsbAuftrag a;
  // The reads below carry defaults, so a missing field is caught here and named in the error.
  for (const char* pflicht : {"sprache", "iso", "laufwerk", "groesse"})
    if (!d->feld(pflicht)) return std::unexpected(std::string("missing field `") + pflicht + "`");
  auto sprache = d->lesen_oder<std::uint8_t>("sprache", 0);
  auto iso = d->lesen_oder<std::string>("iso", "");
  auto laufwerk = d->lesen_oder<std::string>("laufwerk", "");
  auto groesse = d->lesen_oder<std::uint64_t>("groesse", 0);
  // All four results must be checked before any is dereferenced.
  if (!sprache) return std::unexpected(sprache.error());
  if (!iso) return std::unexpected(iso.error());
  if (!laufwerk) return std::unexpected(laufwerk.error());
  if (!groesse) return std::unexpected(groesse.error());
  a.sprache = *sprache;
  a.iso = std::move(*iso);
  a.laufwerk = std::move(*laufwerk);
  a.groesse = *groesse;
  // Tests the form of the paths, not whether they exist. A relative path would depend on the
  // working directory of the process that reads the job.
  if (a.iso.empty() || a.iso.front() != '/' || a.laufwerk.empty() || a.laufwerk.front() != '/')
    return std::unexpected("the image and the stick need absolute paths");
  return a;
}

bool laeuft(std::string_view z) {
  // A state not listed here, an empty one included, counts as not running, so a new working state
  // has to be added.
  return z == "vorbereiten" || z == "rechte" || z == "schreiben" || z == "pruefen" || z == "ventoy-laden" ||
         z == "rettung-laden" || z == "ventoy" || z == "kopieren" || z == "auswerfen";
}

nlohmann::ordered_json status_json(const UsbStatus& s) {
  nlohmann::ordered_json j;
  j["zustand"] = s.zustand;
  j["fertig"] = s.fertig;
  j["gesamt"] = s.gesamt;
  j["bps"] = s.bps;
  j["meldung"] = s.meldung ? nlohmann::ordered_json(*s.meldung) : nlohmann::ordered_json(nullptr);
  return j;
}

std::expected<void, std::string> status_schreiben(int ordner, const UsbStatus& s, uid_t nutzer, gid_t gruppe) {
  unsigned char zufall[8];
  if (::getrandom(zufall, sizeof zufall, 0) != static_cast<ssize_t>(sizeof zufall)) return std::unexpected(fehlertext(errno));
  const std::string tmp = std::string(STATUS_DATEI) + "." + hex::kodieren(std::span<const std::uint8_t>(zufall, sizeof zufall));
  // The name is resolved against the open folder, and O_EXCL fails on a name already taken instead
  // of writing into that file.
  Fd fd(::openat(ordner, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.gueltig()) return std::unexpected(fehlertext(errno));
  const std::string text = status_json(s).dump();
  auto entfernen = [&] { ::unlinkat(ordner, tmp.c_str(), 0); };
  if (auto w = datei::ganz_schreiben(fd.get(), text); !w) {
    entfernen();
    return std::unexpected(w.error());
  }
  // Done on the open file before the rename, so the change of owner is tried before the file
  // appears as status.json. A failure doesn't stop the update.
  if (::geteuid() == 0 && nutzer != 0) (void)::fchown(fd.get(), nutzer, gruppe);
  if (::renameat(ordner, tmp.c_str(), ordner, STATUS_DATEI) != 0) {
    // Saved first, since unlinkat may overwrite errno.
    const int e = errno;
    entfernen();
    return std::unexpected(fehlertext(e));
  }
  return {};
}

std::expected<std::optional<UsbStatus>, std::string> status_lesen(const std::filesystem::path& ordner) {
  // O_NONBLOCK keeps a FIFO of this name from holding the open; the type test then refuses it. A
  // link ends in an error, not in "no file".
  Fd fd(::open((ordner / STATUS_DATEI).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.gueltig()) {
    if (errno == ENOENT) return std::optional<UsbStatus>{};
    return std::unexpected(fehlertext(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > MAX_STATUS)
    return std::unexpected("not a status file");
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t gelesen = 0;
  // A read may return less than asked, so it goes on until the size from fstat is reached or the
  // file ends early.
  while (gelesen < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + gelesen, text.size() - gelesen);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    gelesen += static_cast<std::size_t>(n);
  }
  text.resize(gelesen);
  auto j = json::parsen_strikt(text);
  if (!j) return std::unexpected(j.error());
  auto d = json::Datensatz::oeffnen(*j, {"zustand", "fertig", "gesamt", "bps", "meldung"});
  if (!d) return std::unexpected(d.error());
  auto zustand = d->lesen_oder<std::string>("zustand", "");
  auto fertig = d->lesen_oder<std::uint64_t>("fertig", 0);
  auto gesamt = d->lesen_oder<std::uint64_t>("gesamt", 0);
  auto bps = d->lesen_oder<std::uint64_t>("bps", 0);
    // The empty default of zustand is refused here, while 0 is a valid counter.
    if (!zustand || zustand->empty() || !fertig || !gesamt || !bps) return std::unexpected("not a status file");
  UsbStatus s{*zustand, *fertig, *gesamt, *bps, std::nullopt};
  // A missing meldung and a null one both mean no message; any other type than a string spoils the
  // whole status.
  if (const auto* m = d->feld("meldung"); m && !m->is_null()) {
    if (!m->is_string()) return std::unexpected("not a status file");
    s.meldung = m->get<std::string>();
  }
  return std::optional<UsbStatus>(std::move(s));
}

}  // namespace kv::usb
