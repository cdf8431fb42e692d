/*
 * Opens what the image is read from, either the partition (or its stretch of the disk) or a
 * read-only LVM snapshot, and takes the snapshot away again. momentaufnahme_anlegen fills a Kopie,
 * whose quelle() then serves the reads and whose belegung() gives the used blocks in partition
 * terms. A snapshot ID passes schatten_kennung_gueltig before lvcreate and again before lvremove.
 * Removal runs by the caller's own call or by the destructor, and a non-empty kennung decides
 * whether there is anything to remove.
 */
#include "systemsicherung_win/schatten.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/prozess.hpp"
#include "systemsicherung_win/ordner.hpp"
#include "systemsicherung_win/windows_skripte.hpp"
#include "util/datei.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"
#include "winproc/powershell.hpp"

namespace kv::systemsicherung_win {

namespace {

fs::path schatten_datei() { return helfer_datenordner() / "schatten.txt"; }

// Group names go on a command line and into a path: a leading '-' would read as an option, and
// "..", "." or a '/' would point to another directory under /dev.
bool vg_name_gueltig(std::string_view vg) {
  if (vg.empty() || vg.size() > 127 || vg.front() == '-') return false;
  for (char c : vg)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' ||
          c == '+'))
      return false;
  return vg != "." && vg != "..";
}

std::string acht_hex() {
  std::random_device zufall;
  char out[9];
  // Zero padding keeps the length at eight, which schatten_kennung_gueltig insists on: 0x1a
  // becomes "0000001a".
  std::snprintf(out, sizeof out, "%08x", static_cast<unsigned>(zufall()));
  return out;
}

std::string keine(std::string_view grund) { return "Keine Momentaufnahme möglich: " + std::string(grund); }

}  // namespace

// The snapshot of the root volume; the bytes of the partition outside every
// extent are read before it is made, so the image holds them as they were.
std::expected<LvmLage, std::string> lvm_anlegen(Kopie& k, const Momentaufnahme& wahl, const Systemort& ort,
                                               std::uint64_t laenge) {
  if (ort.partitionsgeraet.empty()) return std::unexpected(keine("„/“ liegt nicht auf LVM"));
  auto lage = lvm_lage_lesen(wahl.vg, wahl.lv, ort.partitionsgeraet);
  if (!lage) return std::unexpected(keine(lage.error()));
  // The snapshot takes its space for changed blocks from the group's free extents, so it needs at
  // least one.
  if (lage->frei == 0) return std::unexpected(keine("keine freien Extents in der Volume-Gruppe"));
  const int teil_fd = ::open(ort.partitionsgeraet.c_str(), O_RDONLY | O_CLOEXEC);
  if (teil_fd < 0) return std::unexpected(ort.partitionsgeraet + " lässt sich nicht lesen: " + std::strerror(errno));
  std::vector<std::pair<std::uint64_t, std::string>> vorher;
  abbild::FdQuelle teil(teil_fd);
  for (auto [von, bis] : ausserhalb(*lage, laenge)) {
    std::string d(bis - von, '\0');
    auto r = abbild::ganz_lesen(teil, von, d);
    if (!r) {
      ::close(teil_fd);
      return std::unexpected(ort.partitionsgeraet + " lässt sich nicht lesen: " + r.error());
    }
    vorher.emplace_back(von, std::move(d));
  }
  ::close(teil_fd);

  const std::string name = "korvane-" + acht_hex();
  const std::string id = wahl.vg + "/" + name;
  // A name refused here would also be refused by schattenkopie_loeschen, which would then leave
  // the snapshot standing.
  if (!schatten_kennung_gueltig(id)) return std::unexpected(keine("ungültiger Name der Volume-Gruppe"));
  (void)datei::atomar_schreiben(schatten_datei(), id);
  // Set before lvcreate runs, so after a failure further down the Kopie's destructor still has an
  // ID to remove.
  k.kennung = id;
  auto r = platform::prozess_ausfuehren(
      "lvcreate", {"--snapshot", "--permission", "r", "--extents", "100%FREE", "--name", name, wahl.vg + "/" + wahl.lv});
  if (!r) return std::unexpected(keine("lvcreate: " + r.error()));
  if (r->exit_code != 0) return std::unexpected(keine(winproc::erste_zeile(r->fehler_ausgabe)));
  k.pfad = (systemwurzel() / "dev" / wahl.vg / name).string();
  k.beschreibung = k.pfad;
  k.laenge = laenge;
  k.fd_ = ::open(k.pfad.c_str(), O_RDONLY | O_CLOEXEC);
  if (k.fd_ < 0) return std::unexpected(k.pfad + " lässt sich nicht lesen: " + std::strerror(errno));
  k.volumen_ = std::make_unique<VersatzQuelle>(k.fd_, 0);
  k.quelle_ = std::make_unique<LvmQuelle>(*lage, *k.volumen_, std::move(vorher));
  return lage;
}

std::expected<Belegungskarte, std::string> Kopie::belegung(const std::vector<std::string>& swaps) const {
  if (!lvm_) return belegung_lesen(pfad, versatz, laenge, swaps);
  std::uint64_t groesse = 0;
  // The volume is as long as its extents together: two runs of 5 extents at 4 MiB give 40 MiB.
  // lvm_karte then moves its clusters to their places in the partition.
  for (const auto& s : lvm_->wurzel) groesse += s.anzahl * lvm_->extent;
  KV_TRY_ASSIGN(const auto volumen, belegung_lesen(pfad, 0, groesse, swaps));
  return lvm_karte(*lvm_, laenge, volumen);
}

Kopie::~Kopie() {
  momentaufnahme_entfernen(*this);
  // Without a snapshot momentaufnahme_entfernen returns before it closes anything, so the
  // descriptor of a plain partition is closed here.
  if (fd_ >= 0) ::close(fd_);
}

bool schatten_kennung_gueltig(std::string_view id) {
  // The split is at the first slash, so "vg/x/korvane-0123abcd" fails: the rest has 18 characters
  // instead of 8 + 8.
  const auto schraeg = id.find('/');
  if (schraeg == std::string_view::npos || !vg_name_gueltig(id.substr(0, schraeg))) return false;
  const std::string_view name = id.substr(schraeg + 1);
  if (name.size() != 16 || !name.starts_with("korvane-")) return false;
  for (char c : name.substr(8))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void schattenkopie_loeschen(std::string_view id) {
  // Imaging Windows, the copy is a shadow copy that PowerShell removes.
  if constexpr (WINDOWS_WEG) return windows_schattenkopie_loeschen(id);
  if (schatten_kennung_gueltig(id)) (void)platform::prozess_ausfuehren("lvremove", {"-y", std::string(id)});
  std::error_code ec;
  fs::remove(schatten_datei(), ec);
}

void momentaufnahme_aufraeumen() {
  auto text = datei::lesen(schatten_datei());
  if (!text) return;
  schattenkopie_loeschen(leerraum::ascii_trimmen(*text));
}

void momentaufnahme_entfernen(Kopie& k) {
  if (k.kennung.empty()) return;
  // LVM does not remove a volume that is still open, so the descriptor goes first. quelle() must
  // not be read after this.
  if (k.fd_ >= 0) {
    ::close(k.fd_);
    k.fd_ = -1;
  }
  schattenkopie_loeschen(k.kennung);
  k.kennung.clear();
}

std::expected<std::unique_ptr<Kopie>, std::string> momentaufnahme_anlegen(const Momentaufnahme& wahl, const Systemort& ort,
                                                                         const Teil& teil) {
  auto k = std::make_unique<Kopie>();
  k->laenge = teil.laenge;
  if (wahl.art == Momentaufnahme::Art::Lvm) {
    KV_TRY_ASSIGN(auto lage, lvm_anlegen(*k, wahl, ort, teil.laenge));
    k->lvm_ = std::move(lage);
    return k;
  } else {
    k->pfad = ort.partitionsgeraet.empty() ? ort.platte : ort.partitionsgeraet;
    // With a partition device reading starts at its first byte; with only the whole disk each read
    // is shifted by the partition's start.
    k->versatz = ort.partitionsgeraet.empty() ? teil.start : 0;
  }
  k->beschreibung = k->pfad;
  k->fd_ = ::open(k->pfad.c_str(), O_RDONLY | O_CLOEXEC);
  if (k->fd_ < 0) return std::unexpected(k->pfad + " lässt sich nicht lesen: " + std::strerror(errno));
  k->quelle_ = std::make_unique<VersatzQuelle>(k->fd_, k->versatz);
  return k;
}

}  // namespace kv::systemsicherung_win
