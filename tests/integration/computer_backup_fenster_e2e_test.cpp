// End-to-end run of the real window program against the fake service behind
// its WebDAV face: the personal area's sub-tab "💻 Computer-Backup". The
// cloud set-up refused with a locked vault, declined at the elevation prompt,
// then done; a backup on demand of a disk image through the installed helper
// (started by a stand-in systemctl) with its progress line to the end; the
// schedule saved and read back; the snapshots of all devices, one made with
// plain restic, each deleted; restore points listed, created and restored
// through a scripted PowerShell after the second-factor refusal and the typed
// word; the tab in English. Photographs of the steps.
#include <sys/stat.h>

#include "fenster_e2e_hilfen.hpp"
#include "programm_lauf.hpp"
#include "punkte_powershell.hpp"
#include "rclone_peers.hpp"
#include "testing/systemplatte.hpp"
#include "util/datei.hpp"

namespace {

using namespace kve2e;

// Prepended to the script of each step. The finders are functions, not stored elements, so they
// search the page again on each call and still work after it has been redrawn. `knopf` wants the
// exact trimmed text and skips disabled buttons, so waiting for a button also waits until it can
// be clicked. `cloud` and `punkte` depend on the order of the cards: a card put in front of them
// shifts both. `waehlen` uses the prototype's setter because a page framework may shadow `value`
// on the element itself.
const std::string BACKUP_HILFEN = EINGABE_HILFEN +
    "const knopf = (text, wo = document) => wo && [...wo.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);"
    "const text = () => document.body.innerText;"
    "const status = () => q('.backup-status')?.innerText ?? '';"
    "const karten = () => document.querySelectorAll('.backup-seite > section.karte');"
    "const cloud = () => karten()[1];"
    "const punkte = () => karten()[2];"
    "const dialog = () => q('.dialog');"
    "const fehler = (wo) => wo?.querySelector('[role=alert]')?.textContent ?? '';"
    "const waehlen = (el, v) => {"
    "  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, String(v));"
    "  el.dispatchEvent(new Event('change', {bubbles: true}));"
    "};"
    "const haken = (teil) => [...document.querySelectorAll('.backup-plan label.haken')].find((l) => l.textContent.includes(teil))?.querySelector('input');"
    "const staende = (geraet) => [...document.querySelectorAll('.backup-geraet')].find((g) => g.querySelector('h4').textContent.startsWith(geraet));";

// The page creates and unlocks the vault with this password, and keepassxc-cli gets the same one
// on its standard input, so both sides have to use this constant.
const std::string MASTER = "Master Passwort 1";
// The name typed for the set-up that succeeds. It differs from the COMPUTERNAME given to the
// program, so finding it in the texts and folders shows that the typed name counts and not the
// suggested one.
const std::string GERAET = "mein-pc";
// First the name of the set-up declined at the prompt. The repository and the vault entry which
// that attempt leaves behind then serve as the second device of the snapshot list.
const std::string ANDERES = "alt-pc";

// Runs the helpers and the body as one script. The appended `return true` is reached only if
// nothing before it threw, so a failed check in the page gives another result and is reported with
// the whole reply. Callers wrap it in ASSERT_TRUE, because the later steps build on the state this
// one leaves. What has to outlive a step goes on `window`, as `__zeilen` does.
bool schritt(Treiber& t, const std::string& koerper) {
  auto r = t.skript(seite(BACKUP_HILFEN + koerper + "\nreturn true;"));
  if (wert(r) == true) return true;
  ADD_FAILURE() << r.dump();
  return false;
}

// Writes a shell script, replacing one already there. The test uses this to change how pkexec
// behaves halfway through: the path handed to the program stays the same and only the content
// changes.
void ausfuehrbar(const fs::path& p, const std::string& rumpf) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary and is closed at the end of this statement. The script is therefore
  // complete, and no longer open for writing, before it becomes executable and is started.
  std::ofstream(p, std::ios::trunc) << "#!/bin/sh\n" << rumpf << "\n";
  ::chmod(p.c_str(), 0755);
}

// A GPT disk whose second partition is an ext4 system with enough data that
// the upload reports its bytes a few times before it ends.
void platte_bauen(const fs::path& ordner) {
  // The offsets for dd follow from the partition table: sfdisk starts the first partition at 1
  // MiB, and with its 33 MiB the second starts at 1 + 33 = 34 MiB and ends at 234, which leaves
  // room in the 260 MiB for the second GPT at the end. `conv=notrunc` keeps dd from cutting the
  // image off behind the copied part. The data is random so that compression and deduplication
  // cannot shrink the upload. A changed size in the table needs a changed `seek`.
  kv::testing::sh("cd '" + ordner.string() + "' && truncate -s 260M platte.img && printf 'label: gpt\\n"
                  "size=33M, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\\n"
                  "size=200M, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\\n' | sfdisk -q platte.img\n"
                  "truncate -s 33M esp.img && mkfs.vfat -F 32 esp.img >/dev/null && "
                  "dd if=esp.img of=platte.img bs=1M seek=1 conv=notrunc status=none\n"
                  "mkdir -p sys/etc && head -c 120000000 /dev/urandom > sys/daten.bin\n"
                  "mke2fs -q -F -t ext4 -d sys sys.img 200M && dd if=sys.img of=platte.img bs=1M seek=34 conv=notrunc status=none\n"
                  "rm -rf sys sys.img esp.img");
}

// Page script: the head tab, then the sub-tab `weg` and back to `unter`, so
// that the view is built anew and reads its records again.
std::string neu_oeffnen(const std::string& kopf, const std::string& weg, const std::string& unter) {
  // The heading alone is not enough to wait for: the status text shows that the view has also
  // filled itself, so that the caller's next statements do not read a half-built card.
  return reiter_oeffnen(kopf, weg) + reiter_oeffnen(kopf, unter) +
         warten_auf("cloud() && cloud().querySelector('h2') && status() !== ''");
}

// The photograph with the element `wo` (a JS expression) in the middle of the view.
void foto_von(Treiber& t, const std::string& wo, const std::string& name) {
  // ASSERT_TRUE leaves only this helper, not the test that called it: after a failed scroll the
  // photograph is missing and the test is marked as failed, but it runs on.
  ASSERT_TRUE(schritt(t, wo + ".scrollIntoView({block: 'center'});"));
  foto(t, name);
}

// Adds nothing to the base fixture; it gives the test a suite name of its own.
class ComputerBackupFenster : public Fenster {};

// One long run against one program, one vault and one service, so the order of the steps matters.
// The declined set-up supplies the second device, the backup supplies this computer's snapshot,
// the schedule is looked for again in English, and the service's log at the end lists the reports
// of the whole run.
TEST_F(ComputerBackupFenster, SetUpBackUpScheduleSnapshotsOfAllDevicesAndRestorePointsInBothLanguages) {
  // A missing tool fails the test with a hint on how to install it, instead of skipping it, so
  // that a machine without the tool does not look like a pass. GTEST_FAIL also returns here,
  // before anything has been set up.
  if (!platform::programm_suchen("restic")) GTEST_FAIL() << fehlt_hinweis("restic", "restic");
  if (!platform::programm_suchen("keepassxc-cli")) GTEST_FAIL() << fehlt_hinweis("keepassxc-cli", "keepassxc");
  kvtest::CloudUmfeld c;
  // Built on `c` and declared after it, so it is destroyed first and does not outlive what it
  // refers to.
  kvtest::DienstMitDav dienst(c, "anna", "geheim-1");
  // The personal area's listings, which nginx answers, empty.
  dienst.nginx.liste("/", json::array());
  dienst.nginx.liste("/Persoenlich", json::array());
  // The account is changed before the program starts, so the sign-in already finds the right to
  // back up.
  c.u.dienst.nutzer_aendern("anna", [](kvfake::Nutzer& n) {
    n.backup_recht = true;
    n.beschreibung = "perso_quota=1073741824";
  });
  const fs::path o = c.u.ordner.pfad();
  const fs::path wurzel = o / "wurzel";
  // Created ahead because TMPDIR points here, and programs expect that folder to exist.
  fs::create_directories(o / "tmp");
  platte_bauen(o);
  // The script below ends with 126, the status pkexec itself uses when the user dismisses the
  // prompt; the page has to turn it into the message about missing administrator rights.
  const fs::path pkexec = o / "bin" / "pkexec";
  // The prompt declines first.
  ausfuehrbar(pkexec, "exit 126");
  const fs::path sbin = kv::testing::systemctl_stellvertreter(o / "sbin").parent_path();
  // The page shows the second of these two points first. Its id 4 is therefore the one that the
  // restore at the end has to hand over.
  ausfuehrbar(o / "bin" / "powershell",
              kvtest::punkte_powershell(o,
                                        R"([{"id":3,"zeit":"2026-11-02T10:00:00","beschreibung":"Windows Update"},)"
                                        R"({"id":4,"zeit":"2026-12-18T09:30:00","beschreibung":"Korvane: vor Treiber-Update"}])",
                                        R"({"ok":true})"));

  // restic as the helper runs it, except that the image's upload stops after
  // its first 16 MiB until the test has seen it running and creates
  // `weiter` (or the test's folder is gone, or ten minutes have passed): the
  // running upload is seen however fast the machine is.
  const fs::path weiter = o / "weiter";
  // Only a call whose first argument is `backup` is held; other calls go straight to restic.
  // `iflag=fullblock` is needed because a read from a pipe may return less than a block, and 16
  // short reads would not make 16 MiB. The first part has to get through, since the test waits for
  // a byte count other than 0. 6000 rounds of 0.1 s are the ten minutes. restic sees the end of
  // its input only when the final `cat` has passed on the rest.
  ausfuehrbar(o / "bin" / "restic-angehalten",
              "[ \"$1\" = backup ] || exec restic \"$@\"\n"
              "{ dd bs=1M count=16 iflag=fullblock status=none\n"
              "  i=0; while [ ! -e '" + weiter.string() + "' ] && [ -d '" + o.string() + "' ] && [ $i -lt 6000 ]; do sleep 0.1; i=$((i+1)); done\n"
              "  exec cat; } | restic \"$@\"");

  auto umgebung = kvtest::fenster_umgebung(c.u.dienst, c.u.sitzung);
  // These values belong together with the set-up above: partition 2 is the ext4 system that
  // `platte_bauen` puts in second place, the system root is a folder of the test so that the
  // helper is not installed into the real system, and `Rechner-Eins` has to appear in lower case
  // as the suggested device name.
  umgebung.insert(umgebung.end(), {"KORVANE_DIENST_BASIS=" + dienst.nginx.basis(),
                                   "KORVANE_RCLONE=" + c.aufnahme.programm().string(),
                                   "KORVANE_PKEXEC=" + pkexec.string(),
                                   "KORVANE_RESTIC=" + (o / "bin" / "restic-angehalten").string(),
                                   "KORVANE_POWERSHELL=" + (o / "bin" / "powershell").string(),
                                   "KORVANE_SYSTEMWURZEL=" + wurzel.string(),
                                   "KORVANE_SYSTEMPLATTE=" + (o / "platte.img").string(),
                                   "KORVANE_SYSTEMPARTITION=2",
                                   "COMPUTERNAME=Rechner-Eins",
                                   "TMPDIR=" + (o / "tmp").string(),
                                   "PATH=" + sbin.string() + ":" + std::getenv("PATH")});
  // Declared after the services and their folder, so it is destroyed before them, also when an
  // ASSERT ends the test early.
  Treiber t(daten_.pfad(), {"--automation"}, umgebung);
  ASSERT_TRUE(t.offen()) << t.fehler();
  // The steps wait inside the page script, so the driver has to allow a script that much time. The
  // longest wait below, for the end of the backup, is given 600; raising it means raising this
  // limit too.
  ASSERT_TRUE(t.skript_zeitlimit(600s));
  // Kept as a path because keepassxc-cli later opens the same file from outside the program to
  // fetch the repository keys.
  const std::string tresor = (daten_.pfad() / "tresor.kdbx").string();

  // Signed in; a locked vault; the tab offers the set-up under the computer's name.
  ASSERT_TRUE(schritt(t, deutsch_anmelden("anna", "geheim-1") + warten_auf("[...document.querySelectorAll('nav.kopf button')].length") +
                             "await b.invoke('tresor_ort', {pfad: " + json(tresor).dump() + "});"
                             "await b.invoke('tresor_create', {master: " + json(MASTER).dump() + ", keyfile: null});"
                             "await b.invoke('tresor_lock', {});" +
                             reiter_oeffnen("Persönlicher Bereich", "Computer-Backup") +
                             warten_auf("knopf('☁ Cloud-Sicherung einrichten') && q('.backup-einrichten input').value === 'rechner-eins'") +
                             "if (!text().includes('Einmalig: Korvane legt im persönlichen Bereich den Ordner „Systemsicherung“ an'))"
                             "  throw new Error('no set-up explanation');"));
  foto_von(t, "q('.backup-einrichten')", "e2e-backup-einrichten");

  // The locked vault refuses the set-up in the cloud part.
  ASSERT_TRUE(schritt(t, "knopf('☁ Cloud-Sicherung einrichten').click();" +
                             warten_auf("fehler(cloud()) === 'Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren.'"
                                        " && knopf('☁ Cloud-Sicherung einrichten')")));
  // Centres on the message itself, as the card may be taller than the window.
  foto_von(t, "cloud().querySelector('[role=alert]')", "e2e-backup-gesperrt");

  // Unlocked in the vault's tab; a set-up of another name declined at the prompt.
  ASSERT_TRUE(schritt(t, reiter_oeffnen("Persönlicher Bereich", "Passwörter") + warten_auf("q('input[aria-label=\"Master-Passwort\"]')") +
                             "setzen(q('input[aria-label=\"Master-Passwort\"]'), " + json(MASTER).dump() + ");" +
                             warten_auf("knopf('Entsperren')") + "knopf('Entsperren').click();" + warten_auf("knopf('🔒 Sperren')") +
                             reiter_oeffnen("Persönlicher Bereich", "Computer-Backup") + warten_auf("q('.backup-einrichten input')") +
                             "setzen(q('.backup-einrichten input'), " + json(ANDERES).dump() + ");" +
                             warten_auf("knopf('☁ Cloud-Sicherung einrichten')") + "knopf('☁ Cloud-Sicherung einrichten').click();" +
                             warten_auf("fehler(cloud()) === 'Keine Administratorrechte – die Abfrage wurde abgelehnt.'"
                                        " && knopf('☁ Cloud-Sicherung einrichten')")));

  // Confirmed: set up under the typed name, the helper installed. The set-up
  // installs only programs from protected folders, so it gets the real
  // restic; the helper then runs the test's.
  ausfuehrbar(pkexec, "exec env -u KORVANE_RESTIC \"$@\"");
  // The name is typed with a space on either side, while the texts and the folder checked
  // afterwards have none, so this also covers the trimming. The message of the declined attempt
  // has to be gone once the set-up succeeds.
  ASSERT_TRUE(schritt(t, "setzen(q('.backup-einrichten input'), ' " + GERAET + " ');" + warten_auf("knopf('☁ Cloud-Sicherung einrichten')") +
                             "knopf('☁ Cloud-Sicherung einrichten').click();" +
                             warten_auf("status().includes('✓ Eingerichtet. Lege unten den Zeitplan fest oder starte die erste Sicherung mit „Jetzt sichern“.')"
                                        " && knopf('☁ Jetzt sichern')", "", 300) +
                             "const c = cloud().innerText;"
                             "for (const s of ['Noch keine Sicherung in der Cloud.', 'Gerät „mein-pc“ · kein Zeitplan eingeschaltet', 'Zeitplan'])"
                             "  if (!c.includes(s)) throw new Error('missing ' + s + ' in ' + c);"
                             "if (fehler(cloud()) !== '') throw new Error('error left: ' + fehler(cloud()));"));
  foto(t, "e2e-backup-eingerichtet");
  // Looked for under the test's own system root, which takes the place of `/`.
  EXPECT_TRUE(fs::exists(wurzel / "opt" / "korvane-systemsicherung" / "korvane-sicherung"));
  // restic writes `config` when it initialises a repository, so the file shows that a repository
  // exists and not merely its folder.
  EXPECT_TRUE(fs::exists(dienst.baum / "Persoenlich" / "Systemsicherung" / GERAET / "config"));
  // The declined set-up had already created its repository before the prompt came. The later steps
  // rely on this: they put a snapshot into it and open it with the key from the vault.
  EXPECT_TRUE(fs::exists(dienst.baum / "Persoenlich" / "Systemsicherung" / ANDERES / "config"));

  // A backup on demand: the running text with the bytes uploaded so far, held
  // there until seen, then the finished text. The start's own answer is
  // awaited too, so that it cannot come after the finished text.
  ASSERT_TRUE(schritt(t, "window.__zeilen = [];"
                         "window.__sammler = setInterval(() => window.__zeilen.push(status()), 100);"
                         "knopf('☁ Jetzt sichern').click();" +
                             warten_auf("status().includes('Systemsicherung in die Cloud läuft …') && "
                                        "/läuft seit \\d\\d:\\d\\d · [\\d.,’']+ [KMG]?B von [\\d.,’']+ [KMG]?B/.test(status()) && "
                                        "!/ · 0 B von /.test(status()) && status().includes('Sicherung gestartet – der Fortschritt steht oben.') && "
                                        "status().includes('Du kannst Korvane derweil weiter benutzen und den Reiter wechseln')", "", 300) +
                             "if (q('.backup-status progress') === null) throw new Error('no progress bar');"
                             "if ([...cloud().querySelectorAll('button')].find((k) => k.textContent.trim() === '☁ Jetzt sichern')?.disabled !== true)"
                             "  throw new Error('backing up is offered while it runs');"));
  // Has to come before `weiter` is created: until then the upload is held, so the picture shows a
  // running backup on a fast machine as well.
  foto(t, "e2e-backup-lauf");
  // Opening the file creates it, and that is enough: the held script tests only whether it exists,
  // not what is in it.
  std::ofstream(weiter).flush();
  // The text of the upload step may be gone before a single look finds it. That is why the page
  // has recorded the status every 100 ms since before the click, and the check searches this
  // record. If it fails, the set reduces the record to its distinct texts. The timer is stopped
  // first so that it does not run on through the rest of the test.
  ASSERT_TRUE(schritt(t, warten_auf("status().includes('✓ Systemsicherung in die Cloud abgeschlossen.')", "", 600) +
                             "clearInterval(window.__sammler);" +
                             warten_auf("/✓ Letzte Sicherung: \\d\\d\\.\\d\\d\\.\\d{4},? \\d\\d:\\d\\d · [\\d.,’']+ [KMG]?B neu hochgeladen/.test(cloud().innerText)") +
                             "if (!window.__zeilen.some((z) => z.includes('Abbild wird verschlüsselt hochgeladen')))"
                             "  throw new Error('the upload step was never shown: ' + [...new Set(window.__zeilen)].join(' | '));"
                             "if (cloud().innerText.includes('⚠ Letzter Versuch')) throw new Error(cloud().innerText);"));
  foto(t, "e2e-backup-fertig");

  // The schedule: monthly on the 15th at 03:30 also on battery, keeping 10/2/3.
  ASSERT_TRUE(schritt(t, "haken('Automatisch sichern').click();" + warten_auf("haken('Automatisch sichern').checked") +
                             "waehlen(q('select[aria-label=\"Häufigkeit\"]'), 'monatlich');" +
                             warten_auf("q('select[aria-label=\"Tag im Monat\"]')") +
                             "waehlen(q('select[aria-label=\"Tag im Monat\"]'), 15);"
                             "setzen(q('input[aria-label=\"Uhrzeit\"]'), '03:30');"
                             "haken('nur am Netzteil').click();" + warten_auf("!haken('nur am Netzteil').checked") +
                             "const zahlen = document.querySelectorAll('.backup-plan input[type=number]');"
                             "setzen(zahlen[0], '10'); setzen(zahlen[1], '2'); setzen(zahlen[2], '3');" +
                             warten_auf("q('input[aria-label=\"Uhrzeit\"]').value === '03:30' && zahlen[2].value === '3'") +
                             "knopf('Zeitplan speichern').click();" +
                             warten_auf("q('.backup-plan').innerText.includes('✓ Zeitplan gespeichert.') && "
                                        "/Gerät „mein-pc“ · nächste geplante Sicherung: 15\\.\\d\\d\\.\\d{4},? 03:30/.test(cloud().innerText)")));
  foto_von(t, "q('.backup-plan')", "e2e-backup-zeitplan");
  // Stays empty if no file holds the settings, which the assertion below can then tell apart from
  // settings with wrong values.
  std::optional<json> gespeichert;
  // Searches the whole data folder, so the test does not depend on the subfolder in which the
  // program keeps its settings.
  for (const auto& e : fs::recursive_directory_iterator(daten_.pfad()))
    if (e.path().filename() == "settings.json") {
      // With exceptions turned off, unreadable text gives a discarded value. That is not an
      // object, so the file is passed over instead of ending the test with an exception.
      auto j = json::parse(kv::datei::lesen(e.path()).value_or(""), nullptr, false);
      if (j.is_object() && j.contains("systemsicherung")) gespeichert = j["systemsicherung"];
    }
  // Has to be an ASSERT, since the next statement dereferences the optional.
  ASSERT_TRUE(gespeichert) << "no stored settings";
  // Compares the whole object, so an additional or missing key fails too. The step typed the
  // counts as text, yet they have to be stored as numbers. It never touched `wochentag`; the 7 is
  // stored along with the monthly plan all the same.
  EXPECT_EQ(*gespeichert, json::parse(R"({"aktiv":true,"haeufigkeit":"monatlich","wochentag":7,"monatstag":15,"uhrzeit":"03:30",
    "nurNetzteil":false,"behaltenTaeglich":10,"behaltenWoechentlich":2,"behaltenMonatlich":3,"geraet":"mein-pc"})"));
  // Read back when the tab is built anew.
  ASSERT_TRUE(schritt(t, neu_oeffnen("Persönlicher Bereich", "Passwörter", "Computer-Backup") + warten_auf("q('.backup-plan')") +
                             "const zahlen = [...document.querySelectorAll('.backup-plan input[type=number]')].map((z) => z.value).join('/');"
                             "const gelesen = [haken('Automatisch sichern').checked, q('select[aria-label=\"Häufigkeit\"]').value,"
                             "  q('select[aria-label=\"Tag im Monat\"]').value, q('input[aria-label=\"Uhrzeit\"]').value,"
                             "  haken('nur am Netzteil').checked, zahlen].join(' ');"
                             "if (gelesen !== 'true monatlich 15 03:30 false 10/2/3') throw new Error('read back: ' + gelesen);"));

  // Another device's repository with a snapshot made by plain restic, with the key the declined set-up left in the vault.
  auto schluessel = kv::testing::run({"keepassxc-cli", "show", "-q", "-s", "-a", "Password", tresor,
                                      "Systemsicherung/💻 Systemsicherung " + ANDERES},
                                     MASTER + "\n", o);
  // Without the key the restic calls below cannot open the repository, so the test ends here and
  // shows what keepassxc-cli said.
  ASSERT_EQ(schluessel.status, 0) << schluessel.err;
  // The tool ends its output with a newline, which must not become part of the password: restic
  // would take it as a different key.
  std::string passwort = schluessel.out;
  while (!passwort.empty() && passwort.back() == '\n') passwort.pop_back();
  // The folder in which the service keeps its files, so restic works on the repository directly
  // and not through WebDAV.
  const std::string anderes_repo = (dienst.baum / "Persoenlich" / "Systemsicherung" / ANDERES).string();
  // Passes the password without putting it on the command line, and gives restic a cache inside
  // the test's folder instead of the user's own.
  const kvtest::Umgebung restic_umgebung = {{"RESTIC_PASSWORD", passwort}, {"RESTIC_CACHE_DIR", (o / "cache").string()}};
  std::ofstream(o / "abbild.kvsys") << "abbild";
  // The snapshot carries the host `alt`, but the page has to list it under `alt-pc`, the name of
  // the repository's folder. The size in the tag, 549755813888, is 512 times 1024 cubed and has to
  // appear as "512 GB".
  kv::testing::sh("restic -q -r '" + anderes_repo + "' backup '" + (o / "abbild.kvsys").string() +
                      "' --host alt --tag windows --tag abbild --tag platte=549755813888",
                  restic_umgebung);
  const std::string eigenes_repo = (dienst.baum / "Persoenlich" / "Systemsicherung" / GERAET).string();

  // Both devices listed, this one through its helper; the other's snapshot deleted.
  ASSERT_TRUE(schritt(t, "knopf('Anzeigen', cloud()).click();" +
                             warten_auf("staende('alt-pc')?.querySelector('.backup-stand') && staende('mein-pc')?.querySelector('.backup-stand')", "",
                                        300) +
                             "const eigen = staende('mein-pc');"
                             "if (!eigen.querySelector('h4').textContent.endsWith(' (dieser Rechner)')) throw new Error(eigen.innerText);"
                             "const anders = staende('alt-pc').querySelector('.backup-stand').innerText;"
                             "if (!anders.includes('Abbild · Platte 512 GB')) throw new Error(anders);"
                             "if (!eigen.querySelector('.backup-stand').innerText.includes('Abbild')) throw new Error(eigen.innerText);"
                             "if (!text().includes('Ein Abbild wird mit dem Rettungs-Stick zurückgespielt')) throw new Error('no rescue-stick text');"));
  foto_von(t, "staende('alt-pc')", "e2e-backup-staende");
  // Waits for the device to be listed without a snapshot, not for the device to vanish: its
  // repository still exists, so it stays in the list with the text for an empty one.
  ASSERT_TRUE(schritt(t, "staende('alt-pc').querySelector('.backup-stand button').click();" +
                             warten_auf("dialog() && dialog().innerText.includes('🗑 Stand löschen?') && dialog().innerText.includes('alt-pc')") +
                             "knopf('Endgültig löschen', dialog()).click();" +
                             warten_auf("!dialog() && status().includes('✓ Stand gelöscht.') && staende('alt-pc') && "
                                        "!staende('alt-pc').querySelector('.backup-stand')", "", 300) +
                             "if (!staende('alt-pc').innerText.includes('Keine Stände.')) throw new Error(staende('alt-pc').innerText);"));
  // Asks restic itself, so the check does not rest on what the page shows. `--no-lock` lets it
  // read without writing a lock into the repository.
  EXPECT_EQ(json::parse(kv::testing::sh("restic -q -r '" + anderes_repo + "' snapshots --json --no-lock", restic_umgebung)),
            json::array());
  // This computer's own snapshot goes through its helper.
  ASSERT_TRUE(schritt(t, warten_auf("knopf('🗑', staende('mein-pc'))") + "knopf('🗑', staende('mein-pc')).click();" +
                             warten_auf("dialog() && dialog().innerText.includes('mein-pc')") + "knopf('Endgültig löschen', dialog()).click();" +
                             warten_auf("!dialog() && !staende('mein-pc')?.querySelector('.backup-stand')", "", 300) +
                             "if (fehler(cloud()) !== '') throw new Error(fehler(cloud()));"));
  // A lambda called on the spot, so that the key can be const.
  const std::string passwort_eigen = [&] {
    auto r = kv::testing::run({"keepassxc-cli", "show", "-q", "-s", "-a", "Password", tresor, "Systemsicherung/💻 Systemsicherung " + GERAET},
                              MASTER + "\n", o);
    // EXPECT and not ASSERT, because ASSERT contains a plain `return`, which does not compile in a
    // function that returns a value.
    EXPECT_EQ(r.status, 0) << r.err;
    // Keeps the first line. Without a newline `find` gives npos, and `substr` then returns the
    // whole output.
    return r.out.substr(0, r.out.find('\n'));
  }();
  // Each of the two devices has its own key in the vault, so this query needs this computer's and
  // not the one read earlier.
  EXPECT_EQ(json::parse(kv::testing::sh("restic -q -r '" + eigenes_repo + "' snapshots --json --no-lock",
                                        {{"RESTIC_PASSWORD", passwort_eigen}, {"RESTIC_CACHE_DIR", (o / "cache").string()}})),
            json::array());

  // Restore points: listed, one created; the restore refused without a second factor.
  ASSERT_TRUE(schritt(t, warten_auf("punkte().innerText.includes('✓ Windows · Windows-Wiederherstellungspunkte')") +
                             "knopf('Anzeigen', punkte()).click();" +
                             warten_auf("punkte().querySelectorAll('.backup-stand').length === 2 && status().includes('✓ Sicherungspunkte gelesen.')", "",
                                        300) +
                             "setzen(q('input[aria-label=\"Beschreibung\"]'), 'vor Treiber-Update');" +
                             warten_auf("knopf('＋ Sicherungspunkt erstellen')") + "knopf('＋ Sicherungspunkt erstellen').click();" +
                             warten_auf("status().includes('✓ Sicherungspunkt erstellt.') && knopf('⟳ Aktualisieren', punkte())", "", 300) +
                             "const erste = punkte().querySelector('.backup-stand');"
                             "if (!erste.innerText.includes('Korvane: vor Treiber-Update')) throw new Error(erste.innerText);"
                             "knopf('↩ Zurückspielen', erste).click();" +
                             warten_auf("dialog() && dialog().innerText.includes('↩ Zurückspielen?')") +
                             "const d = dialog().innerText;"
                             "for (const s of ['Programme und Treiber, die danach installiert wurden, sind wieder weg. Deine Dateien bleiben.',"
                             "  'Der Rechner startet danach sofort neu – vorher alles speichern und andere Programme schliessen.',"
                             "  'Zum Zurückspielen ist die 2-Faktor-Anmeldung nötig – bitte zuerst unter 🔑 einrichten.'])"
                             "  if (!d.includes(s)) throw new Error('missing ' + s + ' in ' + d);"
                             "if (dialog().querySelector('input') || knopf('Jetzt zurückspielen', dialog())) throw new Error('restore offered: ' + d);"));
  // The dialog is still open here; the next step closes it with "Abbrechen".
  foto(t, "e2e-backup-zwei-faktor");
  // The description was typed without "Korvane: ", so the program has to put it in front. A
  // missing file is read as `null`, which fails the comparison instead of throwing.
  EXPECT_EQ(json::parse(kv::datei::lesen(o / "erstellt.json").value_or("null")), json({{"beschreibung", "Korvane: vor Treiber-Update"}}));

  // With a second factor: only the upper-case word starts the restore.
  // The service answers the right as for an account with a second factor.
  kvfake::Stoerung zweiter_faktor;
  zweiter_faktor.koerper = R"({"erlaubt":true,"zwei_faktor_noetig":false})";
  zweiter_faktor.anzahl = -1;
  // Has to be in place before the next step, which builds the tab anew: only then does the view
  // ask for the right again and learn that no second factor is needed any more.
  c.u.dienst.stoerung("/api/v2/user/konto/backup", zweiter_faktor);
  // There is no event to wait for when a button must not appear, so the script gives the page 200
  // ms to react to the lower-case word before it looks. `knopf` skips disabled buttons, so both a
  // missing and a disabled one pass. The upper-case word then has to enable the same button, which
  // shows that the field was being read.
  ASSERT_TRUE(schritt(t, "knopf('Abbrechen', dialog()).click();" + warten_auf("!dialog()") +
                             neu_oeffnen("Persönlicher Bereich", "Passwörter", "Computer-Backup") +
                             warten_auf("knopf('Anzeigen', punkte())") + "knopf('Anzeigen', punkte()).click();" +
                             warten_auf("knopf('↩ Zurückspielen', punkte())", "", 300) +
                             "knopf('↩ Zurückspielen', punkte().querySelector('.backup-stand')).click();" +
                             warten_auf("dialog() && dialog().querySelector('input')") +
                             "setzen(dialog().querySelector('input'), 'wiederherstellen');" +
                             warten_auf("dialog().querySelector('input').value === 'wiederherstellen'") +
                             "await new Promise((r) => setTimeout(r, 200));"
                             "if (knopf('Jetzt zurückspielen', dialog())) throw new Error('the lower-case word enabled the restore');"
                             "setzen(dialog().querySelector('input'), 'WIEDERHERSTELLEN');" +
                             warten_auf("knopf('Jetzt zurückspielen', dialog())")));
  foto(t, "e2e-backup-zurueckspielen");
  // The dialog has to close as well: the status text alone would not show that the page has
  // finished with the request.
  ASSERT_TRUE(schritt(t, "knopf('Jetzt zurückspielen', dialog()).click();" +
                             warten_auf("!dialog() && status().includes('Zurückspielen gestartet – der Rechner startet gleich neu.')", "", 300)));
  // The restore was started from the first entry shown, so it has to carry that entry's id and not
  // that of the older "Windows Update" with id 3.
  EXPECT_EQ(json::parse(kv::datei::lesen(o / "zurueck.json").value_or("null")), json({{"id", 4}}));

  // What the service was told, in order.
  std::vector<std::string> eintraege;
  for (const auto& [wer, koerper] : c.u.dienst.backup_protokoll()) {
    const json e = json::parse(koerper);
    // Reduced to the action and the tool, which do not change from run to run and can be compared
    // as plain text.
    eintraege.push_back(e["aktion"].get<std::string>() + " " + e["werkzeug"].get<std::string>());
  }
  // The two errors are the locked vault and the declined prompt; then follow the set-up, the
  // backup, the new restore point and the restore. As the whole list is compared, it also shows
  // that saving the schedule, deleting snapshots and the restore withheld for want of a second
  // factor report nothing.
  EXPECT_EQ(eintraege, (std::vector<std::string>{"fehler cloud", "fehler cloud", "eingerichtet cloud", "erstellt cloud",
                                                 "erstellt windows-wiederherstellung", "wiederherstellen windows-wiederherstellung"}));

  // In English: the set-up device with its last backup and schedule, and the snapshots.
  ASSERT_TRUE(schritt(t, "q('.werkzeuge button[title=\"Einstellungen\"]').click();" +
                             warten_auf("q('.dialog') && q('.dialog').querySelectorAll('input[name=sprache]').length === 2") +
                             "q('.dialog').querySelectorAll('input[name=sprache]')[1].click();" + "knopf('Speichern', q('.dialog')).click();" +
                             warten_auf("document.documentElement.lang === 'en' && !q('.dialog')") +
                             reiter_oeffnen("Personal area", "Computer backup") +
                             warten_auf("/✓ Last backup: .* · [\\d.,’']+ [KMG]?B newly uploaded/.test(cloud()?.innerText ?? '') && "
                                        "/Device “mein-pc” · next scheduled backup: /.test(cloud().innerText) && knopf('☁ Back up now')") +
                             "knopf('Show', cloud()).click();" +
                             warten_auf("staende('mein-pc')?.innerText.includes('mein-pc (this computer)') && staende('alt-pc')?.innerText.includes('No backups.')",
                                        "", 300)));
  // Taken with the list of snapshots open, after both devices have appeared with their English
  // texts.
  foto(t, "e2e-backup-en");
}

}  // namespace
