#include "systemsicherung_win/schatten.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/prozess.hpp"
#include "systemsicherung_win/ordner.hpp"
#include "util/datei.hpp"
#include "util/leerraum.hpp"
#include "winproc/powershell.hpp"

namespace kv::systemsicherung_win {

namespace {

fs::path schatten_datei() { return helfer_datenordner() / "schatten.txt"; }

bool vg_name_gueltig(std::string_view vg) {
  if (vg.empty() || vg.size() > 127 || vg.front() == '-') return false;
  for (char c : vg)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' ||
          c == '+'))
      return false;
  return vg != "." && vg != "..";
}

}  // namespace

Kopie::~Kopie() {
  momentaufnahme_entfernen(*this);
  if (fd_ >= 0) ::close(fd_);
}

bool schatten_kennung_gueltig(std::string_view id) {
  const auto schraeg = id.find('/');
  if (schraeg == std::string_view::npos || !vg_name_gueltig(id.substr(0, schraeg))) return false;
  const std::string_view name = id.substr(schraeg + 1);
  if (name.size() != 16 || !name.starts_with("korvane-")) return false;
  for (char c : name.substr(8))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void schattenkopie_loeschen(std::string_view id) {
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
    // The volume's extents are not yet placed back into the partition's
    // layout: an image of it would not rebuild the disk.
    return std::unexpected(std::string("Keine Momentaufnahme möglich: Abbilder von LVM-Volumes werden noch nicht unterstützt"));
  } else {
    k->pfad = ort.partitionsgeraet.empty() ? ort.platte : ort.partitionsgeraet;
    k->versatz = ort.partitionsgeraet.empty() ? teil.start : 0;
  }
  k->beschreibung = k->pfad;
  k->fd_ = ::open(k->pfad.c_str(), O_RDONLY | O_CLOEXEC);
  if (k->fd_ < 0) return std::unexpected(k->pfad + " lässt sich nicht lesen: " + std::strerror(errno));
  k->quelle_ = std::make_unique<VersatzQuelle>(k->fd_, k->versatz);
  return k;
}

}  // namespace kv::systemsicherung_win
