/*
 * Lists remote folders for display and downloads single files. sftp_liste turns the client's raw
 * entries into list entries, looks up what links point to, and sorts the result. sftp_laden copies
 * through kopieren into a ".part" file beside the target and renames it at the end, so the
 * target's name never shows a partial download.
 */
#include "ssh/sftp_laden.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <span>

#include "ssh/sftp_pfad.hpp"
#include "ssh/ssh_fehler.hpp"
#include "util/ergebnis.hpp"
#include "util/fd.hpp"
#include "util/ganz_schreiben.hpp"
#include "util/utf8.hpp"

namespace kv::ssh {
namespace {

constexpr std::size_t LADE_LESEN_MAX = 262144;
constexpr auto MELDE_ABSTAND = std::chrono::milliseconds(200);
constexpr std::uint32_t ORDNER_BIT = 0040000, TYP_MASKE = 0170000, TYP_LINK = 0120000;

// `eigen` describes the entry itself and `a` what it leads to, which differ for a resolved link. A
// link with mode 0120777 to a folder with 0040755 is thus marked as both link and folder, with
// rechte 0755.
SftpListeneintrag eintrag_bauen(std::string name, std::string pfad, const SftpAttribute& eigen,
                                const SftpAttribute& a) {
  SftpListeneintrag e;
  e.name = std::move(name);
  e.pfad = std::move(pfad);
  e.ordner = a.rechte && (*a.rechte & ORDNER_BIT) != 0;
  e.link = (eigen.rechte.value_or(0) & TYP_MASKE) == TYP_LINK;
  e.groesse = a.groesse.value_or(0);
  e.geaendert = a.geaendert;
  if (a.rechte) e.rechte = *a.rechte & 07777;
  return e;
}

// The copy into the open part file, up to 256 KiB a read, written straight
// from the client's reply; the part file is the caller's to remove.
std::expected<std::uint64_t, ApiFehler> kopieren(SftpClient::Datei& quelle, int fd, std::uint64_t gesamt,
                                                 const Hochladefortschritt& fortschritt, const Hochladeuhr& uhr) {
  std::uint64_t fertig = 0;
  auto zuletzt = uhr();
  for (;;) {
    auto stueck = quelle.lesen(LADE_LESEN_MAX);
    if (!stueck) return std::unexpected(ApiFehler::io(sftp_fehler_text(stueck.error())));
    if (stueck->empty()) break;
    if (auto w = datei::ganz_schreiben(fd, *stueck); !w) return std::unexpected(ApiFehler::io(w.error()));
    fertig += stueck->size();
    const auto jetzt = uhr();
    if (jetzt - zuletzt > MELDE_ABSTAND) {
      zuletzt = jetzt;
      if (fortschritt) fortschritt(fertig, gesamt);
    }
  }
  // Forces the data to disk before the caller renames the file, and brings out write errors the
  // system had held back.
  if (::fsync(fd) != 0) return std::unexpected(ApiFehler::io_errno(errno));
  return fertig;
}

}  // namespace

std::expected<std::string, ApiFehler> sftp_startordner(SftpClient& client) {
  // The server resolves "." to the folder the session starts in, as an absolute path.
  auto r = client.realpath(".");
  if (!r) return std::unexpected(sftp_fehler(r.error()));
  return std::move(*r);
}

std::expected<std::vector<SftpListeneintrag>, ApiFehler> sftp_liste(SftpClient& client, std::string_view ordner) {
  auto gelesen = client.ordner_lesen(ordner);
  if (!gelesen) return std::unexpected(sftp_fehler(gelesen.error()));
  std::vector<SftpListeneintrag> eintraege;
  eintraege.reserve(gelesen->size());
  for (auto& roh : *gelesen) {
    // These stand for the folder itself and its parent, not for its contents.
    if (roh.name == "." || roh.name == "..") continue;
    std::string pfad = sftp_pfad_verbinden(ordner, roh.name);
    SftpAttribute a = roh.attribute;
    // A broken link, or one without access, keeps its own attributes.
    if ((roh.attribute.rechte.value_or(0) & TYP_MASKE) == TYP_LINK)
      if (auto ziel = client.stat(pfad)) a = *ziel;
    eintraege.push_back(eintrag_bauen(std::move(roh.name), std::move(pfad), roh.attribute, a));
  }
  // Lowercased names are computed once per entry instead of in every comparison; the index leads
  // back to the entry.
  std::vector<std::pair<std::string, std::size_t>> schluessel;
  schluessel.reserve(eintraege.size());
  for (std::size_t i = 0; i < eintraege.size(); ++i) schluessel.emplace_back(utf8::klein(eintraege[i].name), i);
  // Folders come first, then names without regard to case. Stability keeps the server's order for
  // equal keys: files "A" and "a" stay as they arrived.
  std::ranges::stable_sort(schluessel, [&](const auto& x, const auto& y) {
    const bool ox = eintraege[x.second].ordner, oy = eintraege[y.second].ordner;
    if (ox != oy) return ox;
    return x.first < y.first;  // std::string compares its bytes as unsigned char
  });
  std::vector<SftpListeneintrag> sortiert;
  sortiert.reserve(eintraege.size());
  // Moving empties the source entries, so it has to wait until the comparator no longer reads
  // them.
  for (const auto& [_, i] : schluessel) sortiert.push_back(std::move(eintraege[i]));
  return sortiert;
}

std::expected<void, ApiFehler> sftp_laden(SftpClient& client, std::string_view pfad, const std::string& ziel,
                                         const Hochladefortschritt& fortschritt, const Hochladeuhr& uhr) {
  auto attr = client.stat(pfad);
  if (!attr) return std::unexpected(sftp_fehler(attr.error()));
  // The size serves progress reports only; copying runs until a read comes back empty, so a
  // missing size does no harm.
  const std::uint64_t gesamt = attr->groesse.value_or(0);
  auto quelle = client.oeffnen(pfad, SFTP_LESEN);
  if (!quelle) return std::unexpected(sftp_fehler(quelle.error()));

  // Staying in the target's folder keeps the rename within one file system.
  const std::string teil = ziel + ".part";
  Fd fd(::open(teil.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.gueltig()) return std::unexpected(ApiFehler::io_errno(errno));
  auto fertig = kopieren(*quelle, fd.get(), gesamt, fortschritt, uhr);
  // close can still report a failed write, so its result decides whether the download counts. The
  // descriptor is taken out of `fd` first, leaving this as its one close.
  if (fertig && ::close(fd.freigeben()) != 0) fertig = std::unexpected(ApiFehler::io_errno(errno));
  (void)quelle->schliessen();
  if (!fertig) {
    fd = Fd();
    (void)::unlink(teil.c_str());
    return std::unexpected(fertig.error());
  }
  // Replaces an existing target in one step.
  if (::rename(teil.c_str(), ziel.c_str()) != 0) return std::unexpected(ApiFehler::io_errno(errno));
  // Passing the copied count twice ends the progress at full, even if the file changed size:
  // announced as 1000 bytes but read as 1200, it reports 1200 of 1200.
  if (fortschritt) fortschritt(*fertig, *fertig);
  return {};
}

}  // namespace kv::ssh
