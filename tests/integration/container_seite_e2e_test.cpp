// End-to-end run of the real window program with the containers card of the
// personal area's "Werkzeuge", against the fake service and the scripted
// VeraCrypt stand-in, in a private mount namespace (root): a container is
// created, opened as V:, changed by the test, closed with its upload; another
// device's lock asks before "Trotzdem öffnen"; all container drives are
// disconnected; the container is deleted. Photographs of the card.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "app/shell_helfer.hpp"
#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "util/datei.hpp"
#include "veracrypt/modell.hpp"

namespace {

using namespace kve2e;

// Page helpers placed before each step. knopf finds an enabled button by its exact trimmed text
// and gives a falsy value while there is none, so it can also serve as a waiting condition.
// waehlen sets the value through the prototype's setter, past any setter on the element itself,
// and then fires a bubbling change event so that the page notices.
const std::string CONTAINER_HILFEN = EINGABE_HILFEN +
    "const knopf = (text, wo = document) => wo && [...wo.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);"
    "const karte = () => q('section.karte.container');"
    "const zeile = (n) => karte()?.querySelector('li[data-name=\"' + n + '\"]');"
    "const dlg = () => q('.dialog');"
    "const feld = (teil) => [...(dlg()?.querySelectorAll('label') ?? [])].find((l) => l.textContent.includes(teil))?.querySelector('input, select');"
    "const waehlen = (el, v) => {"
    "  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, v);"
    "  el.dispatchEvent(new Event('change', {bubbles: true}));"
    "};";

// Runs one step inside the page. The closing "return true" is reached only if nothing before it
// threw or returned, so any other reply is recorded as a failure with its full text. The returned
// bool lets the caller's ASSERT_TRUE end the test.
bool container_schritt(Treiber& t, const std::string& koerper) {
  auto r = t.skript(seite(CONTAINER_HILFEN + koerper + "\nreturn true;"));
  if (wert(r) == true) return true;
  ADD_FAILURE() << r.dump();
  return false;
}

// A missing file reads as an empty string and therefore differs from any real container.
std::string datei_text(const fs::path& p) { return kv::datei::lesen(p).value_or(""); }

class ContainerSeite : public Fenster {};

TEST_F(ContainerSeite, CreateOpenChangeCloseForceDisconnectAndDeleteInTheRealWindow) {
  // Without root or unshare the test fails and is not skipped, so a machine that cannot run it
  // does not look like a passing one.
  if (::geteuid() != 0) GTEST_FAIL() << "this test mounts file systems: run it as root";
  if (!platform::programm_suchen("unshare")) GTEST_FAIL() << fehlt_hinweis("unshare", "util-linux");
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  // The quota is 1 GiB (1073741824 bytes), which leaves room for the container of 100 MB.
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  const fs::path vc = daten_.pfad() / "vc";
  fs::create_directories(vc / "zustand");
  fs::copy_file(fs::path(KV_SOURCE_DIR) / "tests/integration/veracrypt_attrappe.sh", vc / "veracrypt");
  ::chmod((vc / "veracrypt").c_str(), 0755);

  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  auto umgebung = kvtest::fenster_umgebung(dienst, sitzung);
  umgebung.push_back("KORVANE_VERACRYPT=" + (vc / "veracrypt").string());
  umgebung.push_back("KORVANE_CONTAINER_TAKT_MS=20");
  umgebung.push_back("COMPUTERNAME=LAPTOP");
  // The window program runs in its own mount namespace with private propagation, so its mounts do
  // not show up in the rest of the system.
  Treiber t(daten_.pfad(), {"--automation"}, umgebung, {"unshare", "-m", "--propagation", "private"});
  ASSERT_TRUE(t.offen()) << t.fehler();
  // One script contains a whole step with its waits, so the limit has to cover creating and
  // uploading 100 MB.
  ASSERT_TRUE(t.skript_zeitlimit(600s));
  // The same container in its two places: the local copy that gets mounted and the file on the
  // service. Most of the checks compare these two.
  const fs::path kopie = daten_.pfad() / "data/ch.korvane.download/container/Steuer 2025.hc";
  const std::string server = "/Persoenlich/Container/Steuer 2025.hc";
  // Twenty characters, above the minimum of 10 in the form. json(...).dump() turns it into a
  // quoted literal for the script.
  const std::string passwort = "Steuer-Passwort-2025";

  // Create "Steuer 2025": 100 MB, AES, SHA-512.
  ASSERT_TRUE(container_schritt(t, deutsch_anmelden("anna", "geheim-1") + reiter_oeffnen("Persönlicher Bereich", "Werkzeuge") +
                             warten_auf("karte()?.textContent.includes('Noch keine Container.')") + "knopf('＋ Neuer Container').click();" +
                             warten_auf("dlg() && feld('Name')") + "setzen(feld('Name'), 'Steuer 2025');" +
                             "waehlen(feld('Grösse'), '100'); waehlen(feld('Verschlüsselung'), 'aes'); waehlen(feld('Hash-Funktion'), 'sha512');" +
                             "setzen(feld('Passwort (mindestens 10 Zeichen)'), " + json(passwort).dump() + ");" +
                             "setzen(feld('Passwort wiederholen'), " + json(passwort).dump() + ");" + "feld('Ohne dieses Passwort').click();" +
                             warten_auf("knopf('Erstellen', dlg())") + "knopf('Erstellen', dlg()).click();" +
                             warten_auf("karte().textContent.includes('Container „Steuer 2025“ erstellt und hochgeladen.') && zeile('Steuer 2025')",
                                        "", 300)));
  // The form's "100" counts units of 1048576 bytes, so 104857600 are expected. A missing file
  // counts as size 0 here.
  ASSERT_EQ(dienst.baum().inhalt(server).value_or("").size(), 100u * 1048576u);
  EXPECT_EQ(dienst.baum().inhalt(server), datei_text(kopie));

  // Open as V: (the default letter).
  ASSERT_TRUE(container_schritt(t, "knopf('Öffnen', zeile('Steuer 2025')).click();" + warten_auf("dlg() && feld('Container-Passwort')") +
                             "setzen(feld('Container-Passwort'), " + json(passwort).dump() + ");" + "knopf('Öffnen', dlg()).click();" +
                             warten_auf("karte().textContent.includes('„Steuer 2025“ geöffnet als V:. Zum Hochladen der Änderungen hier „Schliessen“ wählen.') && "
                                        "zeile('Steuer 2025').textContent.includes('geöffnet als V:')",
                                        "", 300) +
                             "karte().scrollIntoView({block: 'start'});"));
  foto(t, "e2e-container-offen-de");
  // The user works in the container: the copy changes.
  {
    // Opened for reading and writing without truncation, so 11 bytes at offset 1 MiB are
    // overwritten and the size stays the same.
    std::fstream f(kopie, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(1 << 20);
    f << "Belege 2025";
  }
  // Read after the block has closed the stream; before that, the change could still sit in its
  // buffer.
  const std::string geaendert = datei_text(kopie);
  ASSERT_TRUE(container_schritt(t, "knopf('Schliessen', zeile('Steuer 2025')).click();" +
                             warten_auf("karte().textContent.includes('„Steuer 2025“ geschlossen und hochgeladen.')", "", 300)));
  // The server must hold the changed copy byte for byte, and the lock must be gone once the upload
  // is done.
  EXPECT_EQ(dienst.baum().inhalt(server), geaendert);
  EXPECT_FALSE(dienst.baum().existiert(server + ".lock"));

  // Another device's lock: the question, then "Trotzdem öffnen".
  dienst.baum().datei(server + ".lock", json({{"geraet", "BUERO"}, {"benutzer", "bert"},
                                              {"zeit", kv::veracrypt::zeit_text(std::chrono::system_clock::now())}}).dump());
  // The lock is dated now and names another device, so it counts as active. The right password
  // leads to the question and not to the drive.
  ASSERT_TRUE(container_schritt(t, "knopf('Öffnen', zeile('Steuer 2025')).click();" + warten_auf("dlg() && feld('Container-Passwort')") +
                             "setzen(feld('Container-Passwort'), " + json(passwort).dump() + ");" + "knopf('Öffnen', dlg()).click();" +
                             warten_auf("knopf('Trotzdem öffnen', dlg()) && dlg().textContent.includes('Der Container ist auf „BUERO“ geöffnet (seit ')", "", 300)));
  foto(t, "e2e-container-gesperrt-de");
  // No password is typed a second time: the confirmation goes on with the one given before.
  ASSERT_TRUE(container_schritt(t, "knopf('Trotzdem öffnen', dlg()).click();" +
                             warten_auf("!dlg() && zeile('Steuer 2025').textContent.includes('geöffnet als V:')", "", 300)));
  // The lock has changed hands and now carries this computer's name from COMPUTERNAME with the
  // system behind it.
  EXPECT_EQ(json::parse(dienst.baum().inhalt(server + ".lock").value_or("{}"))["geraet"], "LAPTOP (linux)");

  // Disconnect all container drives: nothing changed, the lock goes.
  ASSERT_TRUE(container_schritt(t, "knopf('⏏ Alle Container-Laufwerke trennen').click();" + warten_auf("knopf('Trennen', dlg())") +
                             "knopf('Trennen', dlg()).click();" +
                             warten_auf("karte().textContent.includes('Alle Container-Laufwerke getrennt, keine Änderungen hochzuladen.') && "
                                        "knopf('Öffnen', zeile('Steuer 2025'))",
                                        "", 300)));
  // Nothing was written to the container in this round, so there is no upload, but the lock still
  // has to go.
  EXPECT_FALSE(dienst.baum().existiert(server + ".lock"));

  // Delete.
  ASSERT_TRUE(container_schritt(t, "knopf('Löschen', zeile('Steuer 2025')).click();" +
                             warten_auf("dlg()?.textContent.includes('„Steuer 2025“ (100 MB) wird mit allem Inhalt endgültig gelöscht.')") +
                             "knopf('Löschen', dlg()).click();" +
                             warten_auf("karte().textContent.includes('„Steuer 2025“ gelöscht.') && !zeile('Steuer 2025')", "", 300) +
                             "karte().scrollIntoView({block: 'start'});"));
  // Deleting removes both the server's file and the local copy.
  EXPECT_FALSE(dienst.baum().existiert(server));
  EXPECT_FALSE(fs::exists(kopie));
  foto(t, "e2e-container-geloescht-de");
}

}  // namespace
