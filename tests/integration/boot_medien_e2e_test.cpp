// End-to-end run of the real window program against the fake service and a
// scripted lsblk: an image is loaded in the ISO tab to "✓ Fertig und
// geprüft", handed to the USB tab and written onto a loop device through the
// program's own root helper; the device then holds the image. Photographs of
// both tabs.
#include <random>

#include "dienst_hilfen.hpp"
#include "download_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "loop_geraet.hpp"

namespace {

using namespace kve2e;

// Every lookup takes the first match in document order and gives undefined when there is none.
// knopf wants the exact trimmed label and skips disabled buttons, so waiting for a button also
// waits until it can be pressed. An undefined second argument makes knopf search the whole
// document, which is why the waits test the row before the button inside it.
const std::string BOOT_HILFEN = EINGABE_HILFEN +
    "const knopf = (text, wo = document) => [...wo.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);"
    "const text = () => document.body.innerText;"
    "const zeile = (teil) => [...document.querySelectorAll('li')].find((l) => l.textContent.includes(teil));"
    "const feld = (teil) => [...document.querySelectorAll('label')].find((l) => l.textContent.includes(teil))?.querySelector('input');";

// The helpers are put in front of every step because each step is a script of its own. The closing
// return is reached only when the body ran through, so any other reply counts as a failure and is
// printed.
bool boot_schritt(Treiber& t, const std::string& koerper) {
  auto r = t.skript(seite(BOOT_HILFEN + koerper + "\nreturn true;"));
  if (wert(r) == true) return true;
  ADD_FAILURE() << r.dump();
  return false;
}

class BootMedien : public Fenster {};

TEST_F(BootMedien, AnImageFromTheCatalogueIsWrittenOntoALoopDevice) {
  if (!platform::programm_suchen("losetup")) GTEST_FAIL() << fehlt_hinweis("losetup", "mount");
  // The fixed seed gives the same 8 MiB (8388608 bytes) on each run.
  std::mt19937_64 zufall(17);
  std::string bild(8 << 20, '\0');
  for (auto& c : bild) c = static_cast<char>(zufall());
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  dienst.client_datei("debian-12.iso", bild);
  // Size and checksum are computed from the very bytes served under the url, so the check after
  // loading can succeed.
  const json eintrag = {{"id", "debian"}, {"name", "Debian"}, {"version", "12"}, {"beschreibung", "Das universelle Betriebssystem"},
                        {"gruppe", "🐧 Linux"}, {"groesse", bild.size()}, {"pruefsumme", kvtest::sha256(bild)}, {"algo", "sha256"},
                        {"url", dienst.basis() + "/client/debian-12.iso"}, {"datei", "debian-12.iso"}};
  dienst.client_datei("iso-katalog.json", json{{"format", 1}, {"erstellt", "2026-12-01"}, {"systeme", json::array({eintrag})}}.dump());

  kvtest::Loopgeraet loop(daten_.pfad() / "stick.img", 32 << 20);
  ASSERT_FALSE(loop.geraet().empty());
  const fs::path bin = daten_.pfad() / "bin";
  fs::create_directories(bin);
  // The temporary stream is closed at the end of the statement, so the JSON is complete before the
  // program starts. Vendor and model together form the label "Korvane Teststick" looked for later.
  std::ofstream(bin / "lsblk.json")
      << json{{"blockdevices", json::array({{{"name", "stick"}, {"path", loop.geraet()}, {"size", 32 << 20}, {"type", "disk"},
                                             {"tran", "usb"}, {"rm", true}, {"hotplug", true}, {"vendor", "Korvane"},
                                             {"model", "Teststick"}, {"label", nullptr}, {"mountpoint", nullptr}}})}}
             .dump();
  // $0 is the script's own path, so it prints the lsblk.json beside it whatever arguments it is
  // given.
  std::ofstream(bin / "lsblk") << "#!/bin/sh\nexec cat \"$0.json\"\n";
  fs::permissions(bin / "lsblk", fs::perms::owner_all);

  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  auto umgebung = kvtest::fenster_umgebung(dienst, sitzung);
  // The folder comes first in PATH so that the scripted lsblk is found before the system's.
  umgebung.push_back("PATH=" + bin.string() + ":" + std::getenv("PATH"));
  Treiber t(daten_.pfad(), {"--automation"}, umgebung);
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(600s));

  ASSERT_TRUE(boot_schritt(t, deutsch_anmelden("anna", "geheim-1") + reiter_oeffnen("Persönlicher Bereich", "ISO-Downloader") +
                             warten_auf("zeile('Das universelle') && knopf('Laden', zeile('Das universelle'))") +
                             "knopf('Laden', zeile('Das universelle')).click();" +
                             warten_auf("text().includes('✓ Fertig und geprüft') && zeile('debian-12.iso') && text().includes('✓ geprüft')")));
  foto(t, "e2e-iso");
  // The image must arrive already ticked, while the stick has to be chosen. The dialog must name
  // that stick before the deletion is confirmed.
  ASSERT_TRUE(boot_schritt(t, "knopf('🔌 Auf USB-Stick', zeile('debian-12.iso')).click();" +
                             warten_auf("feld('debian-12.iso') && feld('debian-12.iso').checked && feld('Korvane Teststick')") +
                             "feld('Korvane Teststick').click();" + warten_auf("knopf('🔌 Auf den Stick schreiben')") +
                             "knopf('🔌 Auf den Stick schreiben').click();" +
                             warten_auf("q('.dialog') && q('.dialog').textContent.includes('Korvane Teststick')") +
                             "knopf('Löschen und schreiben', q('.dialog')).click();" +
                             warten_auf("text().includes('✓ Fertig – der Stick ist bootfähig und kann abgezogen werden.')")));
  foto(t, "e2e-usb");

  // A short read leaves zeros at the end of the buffer, so the comparison fails then too.
  std::ifstream in(loop.geraet(), std::ios::binary);
  std::string gelesen(bild.size(), '\0');
  in.read(gelesen.data(), static_cast<std::streamsize>(gelesen.size()));
  EXPECT_TRUE(gelesen == bild) << "the loop device does not hold the image";
}

}  // namespace
