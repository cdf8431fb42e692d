/*
 * Decides whether a snapshot of the system partition is possible, and gives the reason in both
 * languages if not. cloud_unterstuetzung finds the partition, collects block devices, writable
 * mounts and the presence of lvcreate, and lets momentaufnahme_moeglich choose the kind of
 * snapshot from them.
 */
#include "systemsicherung/unterstuetzung.hpp"

#include "platform/prozess.hpp"
#include "systemsicherung_win/lage.hpp"
#include "systemsicherung_win/momentaufnahme.hpp"
#include "systemsicherung_win/sichern.hpp"

namespace kv::systemsicherung {

namespace {

using systemsicherung_win::Momentaufnahme;

nlohmann::json blockgeraete_baum() {
  auto r = platform::prozess_ausfuehren("lsblk", {"--json", "--bytes"});
  // A failed lsblk or unreadable output becomes an empty object, so the choice is still made, just
  // without device data.
  if (!r || r->exit_code != 0) return nlohmann::json::object();
  auto j = nlohmann::json::parse(r->ausgabe, nullptr, false);
  return j.is_discarded() ? nlohmann::json::object() : j;
}

}  // namespace

Unterstuetzung cloud_unterstuetzung() {
  auto ort = systemsicherung_win::systemort_finden();
  if (!ort) return {false, "Systempartition nicht gefunden.", "System partition not found."};
  // A disk image (test builds) is read as it is.
  if (ort->partitionsgeraet.empty()) return {true, {}, {}};
  systemsicherung_win::Blockgeraete geraete;
  geraete.lsblk = blockgeraete_baum();
  geraete.schreibbar = systemsicherung_win::schreibbare_einhaengungen();
  geraete.lvm2_vorhanden = platform::programm_suchen("lvcreate").has_value();
  auto wahl = systemsicherung_win::momentaufnahme_moeglich(geraete, ort->partitionsgeraet);
  // A usable volume without the LVM tools gets its own message, as the kind chosen would otherwise
  // count as a yes.
  if (ort->volumen && wahl.art != Momentaufnahme::Art::Keine && !geraete.lvm2_vorhanden)
    return {false, "Keine Momentaufnahme möglich: lvm2 ist nicht installiert", "No snapshot possible: lvm2 is not installed"};
  if (wahl.art == Momentaufnahme::Art::Keine) return {false, wahl.meldung(), wahl.meldung_en()};
  return {true, {}, {}};
}

}  // namespace kv::systemsicherung
