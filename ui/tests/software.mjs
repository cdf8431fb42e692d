// The software tab in Debian's Chromium against a scripted back end
// (tests/geruest.mjs): the Windows variant (folder, downloads, local files,
// install and update buttons, queue lines, polling, the player's store
// signal) and the Flatpak variant, in both languages, with screenshots.
// node tests/software.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ausfuehren, bis, fotos, grund, seiteOeffnen, test } from './geruest.mjs';

const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120 Safari/537.36';
const aufrufeVon = (aufrufe, cmd) => aufrufe.filter((a) => a.cmd === cmd).map((a) => a.args);

const KATALOG = {
  format: 1,
  erstellt: '2026-12-01T08:00:00Z',
  hinweis: '',
  kategorien: [
    { id: 'werkzeuge', name: 'Werkzeuge', icon: '🧰' },
    { id: 'medien', name: 'Medien', icon: '🎬' },
  ],
  programme: [
    { id: 'keepass', name: 'KeePass', kategorie: 'werkzeuge', hersteller: 'Dominik Reichl', lizenz: 'GPL', version: '2.58', geprueft: true, seite: 'https://keepass.info', beschreibung: 'Passwörter', windows: { datei: 'keepass.msi', groesse: 5000000, art: 'msi', scope: '' }, linux: null },
    { id: 'sieben', name: '7-Zip', kategorie: 'werkzeuge', hersteller: 'Igor Pavlov', lizenz: 'LGPL', version: '24.08', geprueft: true, beschreibung: 'Packer', windows: { datei: '7z.exe', groesse: 1500000, art: 'nullsoft', scope: '' }, linux: null },
    { id: 'vlc', name: 'VLC', kategorie: 'medien', hersteller: 'VideoLAN', version: '3.0.21', geprueft: true, beschreibung: 'Spieler', windows: { datei: 'vlc.zip', groesse: 40000000, art: 'portable', scope: 'user' }, linux: { flatpak: 'org.videolan.VLC', version: '3.0.21', groesse: 1 } },
    { id: 'alt', name: 'Alt', kategorie: 'werkzeuge', version: '1', geprueft: false, windows: { datei: 'a.exe', groesse: 1, art: 'exe', scope: '' }, linux: null },
    { id: 'gimp', name: 'GIMP', kategorie: 'medien', version: '2.10', geprueft: true, windows: null, linux: { flatpak: 'org.gimp.GIMP', version: '2.10.38', groesse: 1 } },
  ],
  fehler: [],
};

function softwareFake({ status = [], lokal = [], favoriten = [], aktionen = [] } = {}) {
  return {
    auto_login: () => 'anna',
    software_katalog: () => KATALOG,
    software_status: () => status,
    software_lokal: () => lokal,
    software_auftraege: () => [],
    software_aktionen: () => aktionen,
    software_warteschlange: () => null,
    software_standard_ordner: () => 'C:\\Users\\anna\\Downloads\\Korvane-Software',
    software_favoriten_lesen: () => favoriten,
    software_flatpak_status: () => ({ vorhanden: true, version: 'Flatpak 1.14.10', flathub: true }),
  };
}

async function softwareOeffnen(fake, { sprache = 'de', windows = true } = {}) {
  const s = await seiteOeffnen(grund(fake, { 'GET konto/software': { erlaubt: true } }), { sprache, agent: windows ? WINDOWS : undefined });
  await s.page.getByRole('tab', { name: /Persönlicher Bereich|Personal area/ }).click();
  await s.page.getByRole('tab', { name: '📦 Software' }).click();
  await s.page.getByText(/Liste vom|List of/).waitFor();
  return s;
}
const karte = (page, name) => page.locator('.sw-karte', { has: page.getByText(name, { exact: true }) });

test('Windows: cards show kind, state and the buttons that fit the local file, in both languages', async () => {
  const faelle = {
    de: {
      update: '⬆ Update 2.58 · installiert 2.57', aktualisieren: '⬆ Aktualisieren', laden: 'Laden', fortsetzen: 'Fortsetzen',
      titel: 'Startet keepass.msi (geprüft)', nicht: ' · 2 Programm(e) heute nicht verfügbar (Hersteller-Adresse antwortet nicht)',
      art: 'PORTABEL (ZIP)', ordner: 'Speicherort auf diesem PC:', loeschen: 'Geladene Datei löschen (keepass.msi, 4.8 MB)',
    },
    en: {
      update: '⬆ Update 2.58 · installed 2.57', aktualisieren: '⬆ Update', laden: 'Download', fortsetzen: 'Resume',
      titel: 'Starts keepass.msi (verified)', nicht: " · 2 program(s) not available today (the maker's address does not respond)",
      art: 'PORTABLE (ZIP)', ordner: 'Location on this PC:', loeschen: 'Delete downloaded file (keepass.msi, 4.8 MB)',
    },
  };
  for (const [sprache, f] of Object.entries(faelle)) {
    const { page, aufrufe } = await softwareOeffnen(
      softwareFake({
        status: [{ id: 'keepass', version: '2.57', anzeigeName: 'KeePass', update: '2.58' }],
        lokal: [
          { datei: 'keepass.msi', groesse: 5000000, id: 'keepass', geprueft: true, unfertig: false },
          { datei: '7z.exe', groesse: 100, id: null, geprueft: false, unfertig: true },
        ],
      }),
      { sprache },
    );
    await page.getByText(f.ordner).waitFor();
    const kp = karte(page, 'KeePass');
    await kp.getByText(f.update).waitFor();
    assert.equal(await kp.getByRole('button', { name: f.aktualisieren }).getAttribute('title'), f.titel);
    await kp.getByRole('button', { name: f.loeschen }).waitFor();
    await karte(page, '7-Zip').getByRole('button', { name: f.fortsetzen, exact: true }).waitFor();
    await karte(page, 'VLC').getByText(f.art, { exact: false }).waitFor();
    await karte(page, 'VLC').getByRole('button', { name: f.laden, exact: true }).waitFor();
    await page.getByText(f.nicht, { exact: false }).waitFor();
    assert.equal(await karte(page, 'GIMP').count(), 0, 'no Windows package: not offered');
    assert.equal(await karte(page, 'Alt').count(), 0, 'not checked today: not offered');
    await page.screenshot({ path: join(fotos, `software-windows-${sprache}.png`) });
    await karte(page, 'VLC').getByRole('button', { name: f.laden, exact: true }).click();
    await bis(() => aufrufeVon(aufrufe, 'software_laden').length === 1, 'the download is asked for');
    assert.deepEqual(aufrufeVon(aufrufe, 'software_laden')[0], { id: 'vlc', ordner: 'C:\\Users\\anna\\Downloads\\Korvane-Software' });
    await kp.getByRole('button', { name: f.aktualisieren }).click();
    await bis(() => aufrufeVon(aufrufe, 'software_installieren').length === 1, 'the checked file is installed');
    await page.context().close();
  }
});

test('Windows: progress, queue lines and their buttons follow the events; running work is polled', async () => {
  const { page, aufrufe, ereignis } = await softwareOeffnen(softwareFake({ status: [{ id: 'keepass', version: '2.57', anzeigeName: 'KeePass', update: '2.58' }] }));
  await ereignis('software-fortschritt', { id: 'vlc', name: 'VLC 3.0.21', zustand: 'laden', fertig: 20000000, gesamt: 40000000, bps: 1048576, meldung: null, pfad: null });
  const vlc = karte(page, 'VLC');
  await vlc.getByText('Lädt … 50 % · 19 MB / 38 MB 1.0 MB/s').waitFor();
  await vlc.getByRole('button', { name: 'Abbrechen' }).click();
  await bis(() => aufrufeVon(aufrufe, 'software_abbrechen').length === 1, 'the download is cancelled');
  assert.deepEqual(aufrufeVon(aufrufe, 'software_abbrechen')[0], { id: 'vlc' });
  await ereignis('software-fortschritt', { id: 'vlc', name: 'VLC', zustand: 'pruefen', fertig: 4, gesamt: 40, bps: 0, meldung: null, pfad: null });
  await vlc.getByText('Prüft Prüfsumme … 10 %').waitFor();
  // The polling while something runs: the lists are read again after a while.
  const vorher = aufrufeVon(aufrufe, 'software_auftraege').length;
  await bis(() => aufrufeVon(aufrufe, 'software_auftraege').length > vorher, 'running work is polled', 10000);

  await page.getByRole('tab', { name: /⬆ Updates/ }).click();
  await page.getByText('installiert 2.57 → 2.58').waitFor();
  await page.getByRole('button', { name: '⬆ Alle aktualisieren (1)' }).click();
  await bis(() => aufrufeVon(aufrufe, 'software_aktualisieren').length === 1, 'the queue is started');
  assert.deepEqual(aufrufeVon(aufrufe, 'software_aktualisieren')[0], { ids: ['keepass'], ordner: 'C:\\Users\\anna\\Downloads\\Korvane-Software' });
  await ereignis('software-warteschlange', { ids: ['keepass', 'vlc'], aktuell: 'keepass', fertig: [], fehler: [], laeuft: true, abbruch: false });
  await page.getByText('0 / 2 erledigt · gerade: KeePass').waitFor();
  await page.locator('.sw-schlange').getByRole('button', { name: 'Abbrechen' }).click();
  await bis(() => aufrufeVon(aufrufe, 'software_aktualisieren_abbrechen').length === 1, 'the queue is asked to stop');
  await ereignis('software-warteschlange', { ids: ['keepass', 'vlc'], aktuell: 'keepass', fertig: [], fehler: [], laeuft: true, abbruch: true });
  await page.getByText('0 / 2 erledigt · gerade: KeePass · hält nach dem aktuellen Programm an …').waitFor();
  await ereignis('software-warteschlange', { ids: ['keepass', 'vlc'], aktuell: null, fertig: ['keepass'], fehler: [{ id: 'vlc', meldung: 'Läuft bereits.' }], laeuft: false, abbruch: true });
  await page.getByText('1 aktualisiert, 1 fehlgeschlagen: VLC (Läuft bereits.)').waitFor();
  await page.getByRole('button', { name: 'Ausblenden' }).click();
  await bis(() => aufrufeVon(aufrufe, 'software_aufraeumen').length === 1, 'the finished queue is hidden');
  await page.screenshot({ path: join(fotos, 'software-updates-de.png') });
});

test('favourites are toggled and saved at once, listed with their state, and a failure says so', async () => {
  let sperre = false;
  const fake = {
    ...softwareFake({ favoriten: ['keepass', 'weg'], status: [{ id: 'keepass', version: '2.57', anzeigeName: 'KeePass', update: '2.58' }] }),
    software_favoriten_speichern: () => {
      if (sperre) throw { code: 'other', message: 'Höchstens 500 Favoriten.' };
      return null;
    },
  };
  const { page, aufrufe } = await softwareOeffnen(fake);
  await karte(page, 'VLC').getByRole('button', { name: 'VLC zu den Favoriten' }).click();
  await bis(() => aufrufeVon(aufrufe, 'software_favoriten_speichern').length === 1, 'saved at once');
  assert.deepEqual(aufrufeVon(aufrufe, 'software_favoriten_speichern')[0], { ids: ['keepass', 'weg', 'vlc'] });
  await page.getByRole('tab', { name: /⭐ Favoriten/ }).click();
  await page.getByText(' · ⬆ Update (installiert 2.57)', { exact: false }).waitFor();
  await page.getByText(' · heute nicht verfügbar', { exact: false }).waitFor();
  await page.getByText(' · nicht installiert', { exact: false }).waitFor();
  await page.getByRole('button', { name: '⬇ Alle installieren (2)' }).click();
  await bis(() => aufrufeVon(aufrufe, 'software_aktualisieren').length === 1, 'missing favourites are queued');
  assert.deepEqual(aufrufeVon(aufrufe, 'software_aktualisieren')[0].ids, ['keepass', 'vlc']);
  sperre = true;
  await page.getByRole('tab', { name: /📋 Katalog/ }).click();
  await karte(page, '7-Zip').getByRole('button', { name: '7-Zip zu den Favoriten' }).click();
  await page.getByText('Favoriten konnten nicht gespeichert werden: Höchstens 500 Favoriten.').waitFor();
});

test("the player's store signal opens the tab on the media category with the program's name", async () => {
  const { page, ereignis } = await softwareOeffnen(softwareFake());
  await page.getByRole('tab', { name: /Dateien|Files/ }).first().click();
  await ereignis('kv-player-store', { name: 'VLC' });
  await page.getByRole('searchbox').waitFor();
  assert.equal(await page.getByRole('searchbox').inputValue(), 'VLC');
  await karte(page, 'VLC').waitFor();
  assert.equal(await karte(page, 'KeePass').count(), 0);
});

test('Linux: the Flatpak programs only, acting through Flatpak, without folder or downloads, in both languages', async () => {
  for (const [sprache, f] of Object.entries({
    de: { kopf: 'Die Programme kommen über Flatpak von Flathub (Flatpak 1.14.10, Flathub eingerichtet).', installieren: 'Installieren', status: '✓ installiert 2.10.38', deinst: 'Deinstallieren', frage: 'GIMP deinstallieren?' },
    en: { kopf: 'The programs come through Flatpak from Flathub (Flatpak 1.14.10, Flathub set up).', installieren: 'Install', status: '✓ installed 2.10.38', deinst: 'Uninstall', frage: 'Uninstall GIMP?' },
  })) {
    const { page, aufrufe } = await softwareOeffnen(softwareFake({ status: [{ id: 'gimp', version: '2.10.38', anzeigeName: 'GIMP', update: null }] }), { sprache, windows: false });
    await page.getByText(f.kopf).waitFor();
    assert.equal(await page.locator('.sw-karte').count(), 2, 'VLC and GIMP have Flatpak packages');
    assert.equal(await page.getByText(/Speicherort|Location on this PC/).count(), 0);
    assert.equal(aufrufeVon(aufrufe, 'software_lokal').length, 0, 'no local files on Linux');
    await karte(page, 'GIMP').getByText(f.status).waitFor();
    await karte(page, 'VLC').getByRole('button', { name: f.installieren, exact: true }).click();
    await bis(() => aufrufeVon(aufrufe, 'software_installieren').length === 1, 'installed through Flatpak');
    assert.equal(aufrufeVon(aufrufe, 'software_installieren')[0].id, 'vlc');
    await karte(page, 'GIMP').getByRole('button', { name: f.deinst }).click();
    await page.getByRole('dialog', { name: f.frage }).getByRole('button', { name: f.deinst }).click();
    await bis(() => aufrufeVon(aufrufe, 'software_deinstallieren').length === 1, 'removed through Flatpak');
    await page.screenshot({ path: join(fotos, `software-linux-${sprache}.png`) });
    await page.context().close();
  }
});

await ausfuehren();
