// The ISO downloader and USB boot stick tabs in Debian's Chromium against a
// scripted back end (tests/geruest.mjs): groups, search, progress, the
// Windows dialog, the USB rules, the rescue flow and the polling, in German
// and English. Screenshots of both tabs.
// node tests/boot_medien.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ausfuehren, bis, fotos, grund, seiteOeffnen, test } from './geruest.mjs';

const ORDNER = '/home/anna/Downloads/Korvane-ISO';
const GB = 1024 ** 3;
const aufrufeVon = (aufrufe, cmd) => aufrufe.filter((a) => a.cmd === cmd);

const KATALOG = {
  format: 1,
  erstellt: '2026-12-01T08:00:00Z',
  systeme: [
    { id: 'gparted', name: 'GParted Live', version: '1.6', beschreibung: 'Partitionen bearbeiten', gruppe: '🧰 Werkzeuge', groesse: 500 * 1024 ** 2, signiert: false, microsoft: false, seite: '' },
    { id: 'spiel', name: 'Batocera', version: '40', beschreibung: 'Retro-Spiele', gruppe: '🎮 Spiele', groesse: 3 * GB, signiert: false, microsoft: false, seite: '' },
    { id: 'debian', name: 'Debian', version: '12.8', beschreibung: 'Das universelle Betriebssystem', gruppe: '🐧 Linux', groesse: 600 * 1024 ** 2, signiert: true, microsoft: false, seite: '' },
    { id: 'windows11', name: 'Windows 11', version: '24H2', beschreibung: '', gruppe: '🪟 Windows', groesse: 0, signiert: false, microsoft: true, seite: 'https://www.microsoft.com/software-download/windows11' },
    { id: 'mint-xfce', name: 'Linux Mint Xfce', version: '22', beschreibung: 'Hilfssystem', gruppe: '🐧 Linux', groesse: 3 * GB, signiert: true, microsoft: false, seite: '' },
  ],
};

function bootFake({ lokal = [], sticks = [], status = null, tresor = false, katalog = () => KATALOG } = {}) {
  const stand = { lokal, sticks, status };
  return {
    stand,
    iso_standard_ordner: () => ORDNER,
    iso_lokal: () => stand.lokal,
    iso_katalog: katalog,
    iso_auftraege: () => [],
    iso_loeschen: ({ datei }) => {
      stand.lokal = stand.lokal.filter((l) => l.datei !== datei);
    },
    iso_windows_sprachen: () => [
      { sprache: 'English International', anzeige: 'English International', sku: 'en-int' },
      { sprache: 'German', anzeige: 'Deutsch', sku: 'de-de' },
    ],
    usb_liste: () => stand.sticks,
    usb_status: () => stand.status,
    tresor_status: () => ({ exists: true, open: true, mitSchluesseldatei: tresor }),
  };
}

async function oeffnen(fake, reiter, optionen = {}) {
  const s = await seiteOeffnen(grund({ auto_login: () => 'anna', ...fake }), optionen);
  await s.page.getByRole('tab', { name: /Persönlicher Bereich|Personal area/ }).click();
  await s.page.getByRole('tab', { name: reiter }).click();
  return s;
}

const TEXTE = {
  de: {
    iso: '💿 ISO-Downloader',
    usb: '🔌 USB-Boot-Stick',
    alle: 'Alle',
    suchen: 'Suchen …',
    laden: 'Laden',
    fortsetzen: 'Fortsetzen',
    abbrechen: 'Abbrechen',
    laedt: 'Lädt … 50 % · 300 MB / 600 MB',
    prueft: 'Prüft Prüfsumme … 25 %',
    entpackt: 'Entpackt …',
    fertig: '✓ Fertig und geprüft',
    vorhanden: '✓ vorhanden',
    geprueft: '✓ geprüft',
    eigen: 'eigene Datei',
    signiert: ' · 🔏 signiert',
    ms: 'ca. 6–8 GB',
    windowsTitel: 'Windows 11 laden',
    msHinweis: 'Download direkt von Microsoft (64 Bit). Der Link gilt 24 Stunden.',
    skuVor: 'de-de',
    fuss: ' · Windows wird direkt bei Microsoft angefragt; für die Aktivierung ist eine eigene Lizenz nötig.',
    katalogFehler: 'ISO-Liste nicht ladbar: Netz weg',
    loeschenFrage: 'ISO löschen?',
    loeschenText: '„debian-12.iso“ (600 MB) von diesem PC löschen?',
    loeschen: 'Löschen',
    zumUsb: '🔌 Auf USB-Stick',
    keinStick: 'Kein USB-Stick gefunden – bitte einstecken. Interne Festplatten werden nie angezeigt.',
    keineIso: 'Noch keine ISOs – im Tab „💿 ISO-Downloader“ laden oder eine eigene Datei wählen.',
    schreibenKnopf: '🔌 Auf den Stick schreiben',
    ventoyKnopf: '🔌 Ventoy einrichten und ISOs kopieren',
    dazuKnopf: '🔌 ISOs dazukopieren',
    windowsZwang: 'Windows-ISOs lassen sich nicht 1:1 schreiben – dafür ist Ventoy da.',
    neuEinrichten: 'Ventoy neu einrichten (löscht alles auf dem Stick) – sonst werden die ISOs nur dazukopiert',
    warnung: '⚠ Alle Daten werden gelöscht',
    loeschenSchreiben: 'Löschen und schreiben',
    schreibt: 'Schreibt … 50 % · 32 MB / 64 MB',
    pruefStick: 'Prüft den Stick … 75 %',
    rechte: 'Bitte die Berechtigung bestätigen (Passwort bzw. Windows-Abfrage) …',
    usbFertig: '✓ Fertig – der Stick ist bootfähig und kann abgezogen werden.',
    hilfssystemLaden: '💿 Hilfssystem laden',
    hilfssystemBereit: '✓ Hilfssystem bereit (mint-22.iso 3.0 GB)',
    erstStick: '← erst unten einen Stick wählen',
    schluesselNoetig: '🔑 Dein Passwort-Tresor braucht eine Schlüsseldatei.',
    schluesselMit: 'Schlüsseldatei mit auf den Rettungs-Stick kopieren',
    schluesselFrage: 'Schlüsseldatei mitkopieren?',
    mitkopieren: 'Mitkopieren',
    rettungKnopf: '③ 💻 Windows-Rettungs-Stick erstellen',
    datentraeger: 'Datenträger 2 · 16 GB',
  },
  en: {
    iso: '💿 ISO downloader',
    usb: '🔌 USB boot stick',
    alle: 'All',
    suchen: 'Search …',
    laden: 'Download',
    fortsetzen: 'Resume',
    abbrechen: 'Cancel',
    laedt: 'Downloading … 50 % · 300 MB / 600 MB',
    prueft: 'Verifying checksum … 25 %',
    entpackt: 'Extracting …',
    fertig: '✓ Done and verified',
    vorhanden: '✓ present',
    geprueft: '✓ verified',
    eigen: 'own file',
    signiert: ' · 🔏 signed',
    ms: 'approx. 6–8 GB',
    windowsTitel: 'Download Windows 11',
    msHinweis: 'Download directly from Microsoft (64-bit). The link is valid for 24 hours.',
    skuVor: 'en-int',
    fuss: ' · Windows is requested directly from Microsoft; activation needs a licence of your own.',
    katalogFehler: 'ISO list not loadable: Netz weg',
    loeschenFrage: 'Delete ISO?',
    loeschenText: 'Delete “debian-12.iso” (600 MB) from this PC?',
    loeschen: 'Delete',
    zumUsb: '🔌 To USB stick',
    keinStick: 'No USB stick found – please plug one in. Internal disks are never shown.',
    keineIso: 'No ISOs yet – download one in the “💿 ISO downloader” tab or choose a file of your own.',
    schreibenKnopf: '🔌 Write to the stick',
    ventoyKnopf: '🔌 Set up Ventoy and copy the ISOs',
    dazuKnopf: '🔌 Copy the ISOs onto it',
    windowsZwang: 'Windows ISOs can’t be written 1:1 – that is what Ventoy is for.',
    neuEinrichten: 'Set up Ventoy again (erases everything on the stick) – otherwise the ISOs are only added',
    warnung: '⚠ All data will be erased',
    loeschenSchreiben: 'Erase and write',
    schreibt: 'Writing … 50 % · 32 MB / 64 MB',
    pruefStick: 'Checking the stick … 75 %',
    rechte: 'Please confirm the permission (password or Windows prompt) …',
    usbFertig: '✓ Done – the stick is bootable and can be removed.',
    hilfssystemLaden: '💿 Download helper system',
    hilfssystemBereit: '✓ Helper system ready (mint-22.iso 3.0 GB)',
    erstStick: '← first choose a stick below',
    schluesselNoetig: '🔑 Your password vault needs a key file.',
    schluesselMit: 'Copy the key file onto the rescue stick too',
    schluesselFrage: 'Copy the key file too?',
    mitkopieren: 'Copy it',
    rettungKnopf: '③ 💻 Create Windows rescue stick',
    datentraeger: 'Disk 2 · 16 GB',
  },
};

const LOKAL = [
  { id: 'debian', datei: 'debian-12.iso', groesse: 600 * 1024 ** 2, geprueft: true, hinweis: 'Prüfsumme + Signatur des Herstellers bestätigt' },
  { id: null, datei: 'eigen.iso', groesse: 1024 ** 2, geprueft: false, hinweis: null },
];

for (const sprache of ['de', 'en']) {
  const T = TEXTE[sprache];

  test(`${sprache}: ISO groups in their order, search, progress, resume, the Windows dialog, deletion and the catalogue error`, async () => {
    const fake = bootFake({ lokal: [...LOKAL] });
    const { page, aufrufe, rahmen, ereignis } = await oeffnen(fake, T.iso, { sprache });
    await page.getByText('debian-12.iso').waitFor();
    const gruppen = await page.getByRole('group').getByRole('button').allTextContents();
    assert.deepEqual(gruppen.slice(0, 5), [T.alle, '🐧 Linux', '🪟 Windows', '🧰 Werkzeuge', '🎮 Spiele']);
    assert.equal(await page.getByRole('heading', { level: 3 }).first().textContent(), '🐧 Linux');
    await page.getByText(T.geprueft, { exact: true }).waitFor();
    await page.getByText(T.eigen, { exact: true }).waitFor();
    await page.getByText(T.vorhanden).waitFor();
    await page.getByText(`600 MB${T.signiert}`).waitFor();
    await page.getByText(T.ms).waitFor();
    await page.getByText(`${T.fuss}`, { exact: false }).waitFor();
    await page.screenshot({ path: join(fotos, `iso-${sprache}.png`), fullPage: true });

    // Search by name or description; one group at a time.
    await page.getByPlaceholder(T.suchen).fill('retro');
    await page.getByText('Batocera').waitFor();
    assert.equal(await page.getByText('Debian', { exact: true }).count(), 0);
    await page.getByPlaceholder(T.suchen).fill('');
    await page.getByRole('button', { name: '🧰 Werkzeuge' }).click();
    await page.getByText('GParted Live').waitFor();
    assert.equal(await page.getByText('Batocera').count(), 0);
    await page.getByRole('button', { name: T.alle, exact: true }).click();
    await page.getByTitle(/Liste neu laden|Reload the list/).click();
    await bis(() => aufrufeVon(aufrufe, 'iso_katalog').some((a) => a.args.neu === true), 'the list was not reloaded');

    // Progress from the events, cancel, resume, done.
    const debian = page.locator('li', { hasText: 'Das universelle' });
    await ereignis('iso-fortschritt', { id: 'debian', name: 'Debian 12.8', zustand: 'laden', fertig: 300 * 1024 ** 2, gesamt: 600 * 1024 ** 2, bps: 0, meldung: null, pfad: null });
    await debian.getByText(T.laedt).waitFor();
    await debian.getByRole('button', { name: T.abbrechen }).click();
    await bis(() => aufrufeVon(aufrufe, 'iso_abbrechen').length === 1, 'no cancel');
    assert.deepEqual(aufrufeVon(aufrufe, 'iso_abbrechen')[0].args, { id: 'debian' });
    await ereignis('iso-fortschritt', { id: 'debian', zustand: 'abgebrochen', fertig: 0, gesamt: 0, bps: 0, meldung: 'Abgebrochen.' });
    await debian.getByRole('button', { name: T.fortsetzen }).click();
    await bis(() => aufrufeVon(aufrufe, 'iso_laden').length === 1, 'no resume');
    assert.deepEqual(aufrufeVon(aufrufe, 'iso_laden')[0].args, { id: 'debian', ordner: ORDNER, sku: null });
    for (const [zustand, fertig, gesamt, label] of [
      ['pruefen', 1, 4, T.prueft],
      ['entpacken', 0, 0, T.entpackt],
    ]) {
      await ereignis('iso-fortschritt', { id: 'debian', zustand, fertig, gesamt, bps: 0, meldung: null });
      await debian.getByText(label).waitFor();
    }
    const lokalVorher = aufrufeVon(aufrufe, 'iso_lokal').length;
    await ereignis('iso-fortschritt', { id: 'debian', zustand: 'fertig', fertig: 1, gesamt: 1, bps: 0, meldung: null });
    await debian.getByText(T.fertig).waitFor();
    await bis(() => aufrufeVon(aufrufe, 'iso_lokal').length > lokalVorher, 'the folder was not read again after a finished download');

    // Windows: the language dialog, the right language preselected.
    await page.locator('li', { hasText: 'Windows 11' }).getByRole('button', { name: T.laden }).click();
    const d = page.getByRole('dialog', { name: T.windowsTitel });
    await d.getByText(T.msHinweis).waitFor();
    await d.getByRole('combobox').waitFor();
    assert.equal(await d.getByRole('combobox').inputValue(), T.skuVor);
    await d.getByRole('button', { name: T.laden }).click();
    await bis(() => aufrufeVon(aufrufe, 'iso_laden').length === 2, 'Windows was not asked for');
    assert.deepEqual(aufrufeVon(aufrufe, 'iso_laden')[1].args, { id: 'windows11', ordner: ORDNER, sku: T.skuVor });
    assert.equal(await page.getByTitle(/Microsoft-Seite öffnen|Open the Microsoft page/).count(), 1);

    // Deletion asks first.
    await page.locator('li', { hasText: 'debian-12.iso' }).getByRole('button', { name: T.loeschen }).click();
    const frage = page.getByRole('dialog', { name: T.loeschenFrage });
    await frage.getByText(T.loeschenText).waitFor();
    await frage.getByRole('button', { name: T.loeschen }).click();
    await bis(() => aufrufeVon(aufrufe, 'iso_loeschen').length === 1, 'not deleted');
    assert.deepEqual(aufrufeVon(aufrufe, 'iso_loeschen')[0].args, { ordner: ORDNER, datei: 'debian-12.iso' });
    await bis(async () => (await page.getByText('debian-12.iso').count()) === 0, 'the deleted image is still listed');
    assert.equal(rahmen.filter((r) => r.cmd === 'dialog|open').length, 0);

    // "🔌 Auf USB-Stick" opens the USB tab with that image chosen.
    await page.locator('li', { hasText: 'eigen.iso' }).getByRole('button', { name: T.zumUsb }).click();
    await page.getByRole('checkbox', { name: /eigen\.iso/ }).waitFor();
    assert.equal(await page.getByRole('checkbox', { name: /eigen\.iso/ }).isChecked(), true);
  });

  test(`${sprache}: a catalogue that cannot be loaded says so`, async () => {
    const { page } = await oeffnen(
      bootFake({
        katalog: () => {
          throw { code: 'network', message: 'Netz weg' };
        },
      }),
      T.iso,
      { sprache },
    );
    await page.getByText(T.katalogFehler).waitFor();
  });

  test(`${sprache}: USB rules: Windows forces Ventoy, a Ventoy stick gets copies without erasing, a 1:1 write asks first; progress and cancel`, async () => {
    const sticks = [
      { id: '/dev/sdb', name: 'SanDisk Ultra', groesse: 32 * GB, ventoy: true },
      { id: '/dev/sdc', name: '', groesse: 16 * GB, ventoy: false },
    ];
    const lokal = [
      { id: 'windows11', datei: 'Win11_24H2.iso', groesse: 6 * GB, geprueft: false, hinweis: null },
      { id: 'debian', datei: 'debian-12.iso', groesse: 600 * 1024 ** 2, geprueft: true, hinweis: null },
    ];
    const fake = bootFake({ lokal, sticks });
    const { page, aufrufe } = await oeffnen(fake, T.usb, { sprache });
    await page.getByText(T.datentraeger).waitFor();
    const abbild = page.getByRole('radio', { name: /1:1/ });
    const ventoy = page.getByRole('radio', { name: /^Ventoy/ });

    await page.getByRole('checkbox', { name: /Win11_24H2\.iso/ }).check();
    await page.getByText(T.windowsZwang).waitFor();
    assert.equal(await ventoy.isChecked(), true);
    assert.equal(await abbild.isDisabled(), true);
    await page.getByRole('radio', { name: /SanDisk Ultra/ }).check();
    await page.getByRole('button', { name: T.dazuKnopf }).click();
    await bis(() => aufrufeVon(aufrufe, 'usb_ventoy').length === 1, 'no copy onto the Ventoy stick');
    assert.deepEqual(aufrufeVon(aufrufe, 'usb_ventoy')[0].args, {
      isos: [`${ORDNER}/Win11_24H2.iso`],
      laufwerk: '/dev/sdb',
      installieren: false,
      rettung: false,
      schluesseldatei: null,
    });
    assert.equal(await page.getByRole('dialog').count(), 0);
    await page.getByRole('checkbox', { name: T.neuEinrichten }).check();
    await page.getByRole('button', { name: T.ventoyKnopf }).click();
    await page.getByRole('dialog', { name: T.warnung }).getByRole('button', { name: T.loeschenSchreiben }).click();
    await bis(() => aufrufeVon(aufrufe, 'usb_ventoy').length === 2, 'no re-setup');
    assert.equal(aufrufeVon(aufrufe, 'usb_ventoy')[1].args.installieren, true);

    // A Linux image alone may go 1:1; erasing asks first and names the stick.
    await page.getByRole('checkbox', { name: /Win11_24H2\.iso/ }).uncheck();
    await page.getByRole('checkbox', { name: /debian-12\.iso/ }).check();
    await abbild.check();
    await page.getByRole('radio', { name: /16 GB/ }).check();
    await page.getByRole('button', { name: T.schreibenKnopf }).click();
    const warnung = page.getByRole('dialog', { name: T.warnung });
    await warnung.getByText(/Datenträger 2|Disk 2/).waitFor();
    await warnung.getByRole('button', { name: T.loeschenSchreiben }).click();
    await bis(() => aufrufeVon(aufrufe, 'usb_schreiben').length === 1, 'not written');
    assert.deepEqual(aufrufeVon(aufrufe, 'usb_schreiben')[0].args, { iso: `${ORDNER}/debian-12.iso`, laufwerk: '/dev/sdc' });

    // The writer's states from its event, cancel while it runs.
    const ereignis = (p) => page.evaluate((x) => window.__kvEreignis('usb-fortschritt', x), p);
    await ereignis({ zustand: 'rechte', fertig: 0, gesamt: 64 * 1024 ** 2, bps: 0, meldung: null });
    await page.getByText(T.rechte).waitFor();
    await ereignis({ zustand: 'schreiben', fertig: 32 * 1024 ** 2, gesamt: 64 * 1024 ** 2, bps: 0, meldung: null });
    await page.getByText(T.schreibt).waitFor();
    await ereignis({ zustand: 'pruefen', fertig: 48 * 1024 ** 2, gesamt: 64 * 1024 ** 2, bps: 0, meldung: null });
    await page.getByText(T.pruefStick).waitFor();
    await page.getByRole('region', { name: /Schreibvorgang|Write job/ }).getByRole('button', { name: T.abbrechen }).click();
    await bis(() => aufrufeVon(aufrufe, 'usb_abbrechen').length === 1, 'no cancel');
    await ereignis({ zustand: 'fertig', fertig: 1, gesamt: 1, bps: 0, meldung: null });
    await page.getByText(T.usbFertig).waitFor();
    await page.screenshot({ path: join(fotos, `usb-${sprache}.png`), fullPage: true });
  });

  test(`${sprache}: the rescue stick: load the helper system, a big enough stick, the key file asked about first`, async () => {
    const fake = bootFake({ sticks: [{ id: '/dev/sdd', name: 'Klein', groesse: 4 * 1000 ** 3, ventoy: false }, { id: '/dev/sde', name: 'Gross', groesse: 16 * 1000 ** 3, ventoy: false }], tresor: true });
    const { page, aufrufe } = await oeffnen(fake, T.usb, { sprache, speicher: { 'kv-tresor-schluesseldatei': '/home/anna/tresor.key' } });
    await page.getByText(T.keineIso).waitFor();
    await page.getByRole('button', { name: T.hilfssystemLaden }).click();
    await bis(() => aufrufeVon(aufrufe, 'iso_laden').length === 1, 'the helper system was not loaded');
    assert.deepEqual(aufrufeVon(aufrufe, 'iso_laden')[0].args, { id: 'mint-xfce', ordner: ORDNER, sku: null });
    await page.close();

    fake.stand.lokal = [{ id: 'mint-xfce', datei: 'mint-22.iso', groesse: 3 * 1024 ** 3, geprueft: true, hinweis: null }];
    const b = await oeffnen(fake, T.usb, { sprache, speicher: { 'kv-tresor-schluesseldatei': '/home/anna/tresor.key' } });
    await b.page.getByText(T.hilfssystemBereit).waitFor();
    await b.page.getByText(T.erstStick).waitFor();
    await b.page.getByRole('radio', { name: /Klein/ }).check();
    await b.page.getByText(T.erstStick).waitFor();
    assert.equal(await b.page.getByRole('button', { name: T.rettungKnopf }).isDisabled(), true);
    await b.page.getByRole('radio', { name: /Gross/ }).check();
    await b.page.getByText(T.schluesselNoetig).waitFor();
    // Ticking asks first; only the answer ticks it.
    await b.page.getByRole('checkbox', { name: T.schluesselMit }).click();
    assert.equal(await b.page.getByRole('checkbox', { name: T.schluesselMit }).isChecked(), false);
    const frage = b.page.getByRole('dialog', { name: T.schluesselFrage });
    await frage.getByRole('button', { name: T.mitkopieren }).click();
    assert.equal(await b.page.getByRole('checkbox', { name: T.schluesselMit }).isChecked(), true);
    await b.page.getByRole('button', { name: T.rettungKnopf }).click();
    await b.page.getByRole('dialog', { name: T.warnung }).getByRole('button', { name: T.loeschenSchreiben }).click();
    await bis(() => aufrufeVon(b.aufrufe, 'usb_ventoy').length === 1, 'no rescue stick');
    assert.deepEqual(aufrufeVon(b.aufrufe, 'usb_ventoy')[0].args, {
      isos: [`${ORDNER}/mint-22.iso`],
      laufwerk: '/dev/sde',
      installieren: true,
      rettung: true,
      schluesseldatei: '/home/anna/tresor.key',
    });
  });
}

test('polling: the stick list every 4 s while idle, the status every 5 s; an empty list says where sticks come from', async () => {
  const fake = bootFake();
  const { page, aufrufe } = await oeffnen(fake, TEXTE.de.usb, { uhr: 'steht' });
  await page.getByText(TEXTE.de.keinStick).waitFor();
  await bis(() => aufrufeVon(aufrufe, 'usb_liste').length >= 1 && aufrufeVon(aufrufe, 'usb_status').length >= 1, 'no first read');
  const liste0 = aufrufeVon(aufrufe, 'usb_liste').length;
  const status0 = aufrufeVon(aufrufe, 'usb_status').length;
  await page.clock.runFor(4000);
  await bis(() => aufrufeVon(aufrufe, 'usb_liste').length === liste0 + 1, 'the list was not asked for after 4 s');
  assert.equal(aufrufeVon(aufrufe, 'usb_status').length, status0);
  await page.clock.runFor(1000);
  await bis(() => aufrufeVon(aufrufe, 'usb_status').length === status0 + 1, 'the status was not asked for after 5 s');
  // While a job runs the list is not asked for.
  fake.stand.sticks = [{ id: '/dev/sdb', name: 'Stick', groesse: 8 * GB, ventoy: false }];
  await page.evaluate(() => window.__kvEreignis('usb-fortschritt', { zustand: 'schreiben', fertig: 1, gesamt: 2, bps: 0, meldung: null }));
  await page.getByText(/Schreibt/).waitFor();
  const liste1 = aufrufeVon(aufrufe, 'usb_liste').length;
  await page.clock.runFor(8000);
  await bis(() => aufrufeVon(aufrufe, 'usb_status').length >= status0 + 2, 'the status stopped');
  assert.equal(aufrufeVon(aufrufe, 'usb_liste').length, liste1);
});

await ausfuehren();
