// The folder-sync page and the tools page (drive card, cloud connections with
// the two-sided transfer view) in Debian's Chromium against a scripted back
// end (tests/geruest.mjs). Screenshots of the three cards in both languages.
// node tests/sync.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ausfuehren, bis, fotos, grund, seiteOeffnen, test } from './geruest.mjs';

const bricht = (message) => {
  throw { code: 'other', message };
};
const aufrufeVon = (aufrufe, cmd) => aufrufe.filter((a) => a.cmd === cmd);

/** Folder sync behind the scripted bridge: ids are issued as the back end would; `sperre` makes the next save fail. */
function syncFake({ gespeichert = true, config = { enabled: false, autostart: true, pairs: [] }, status = null } = {}) {
  const stand = { config, gespeichert, naechsteId: 1, sperre: null };
  const fake = {
    stand,
    has_saved_login: () => stand.gespeichert,
    sync_config: () => stand.config,
    sync_status: () => status ?? { enabled: stand.config.enabled, paused: false, pairs: [], log: [] },
    sync_save: ({ config: c }) => {
      if (stand.sperre) {
        const m = stand.sperre;
        stand.sperre = null;
        bricht(m);
      }
      if (c.enabled && !stand.gespeichert) bricht('Die Synchronisation braucht eine gespeicherte Anmeldung.');
      stand.config = { ...c, pairs: c.pairs.map((p) => ({ ...p, id: p.id || `p${stand.naechsteId++}` })) };
      return stand.config;
    },
  };
  return fake;
}

async function syncOeffnen(fake, optionen = {}, mehr = {}) {
  const s = await seiteOeffnen(grund({ auto_login: () => 'anna', ...fake, ...mehr }), optionen);
  await s.page.getByRole('tab', { name: /Persönlicher Bereich|Personal area/ }).click();
  await s.page.getByRole('tab', { name: /⇄ Synchronisation/ }).click();
  return s;
}

const PAAR = { id: 'p7', localDir: '/home/anna/Fotos', remoteDir: '/Persoenlich/Fotos', mirrorDeletes: false, skipHidden: true, paused: false, exclude: [] };
const aktivierenHaken = (page) => page.getByRole('checkbox', { name: /Synchronisation aktivieren|Turn on synchronisation/ });

test('adding folders: without a saved sign-in the first leaves sync off; with one it switches on; a trailing point is dropped from the remote name', async () => {
  const ohne = syncFake({ gespeichert: false });
  const a = await syncOeffnen(ohne, {}, { 'dialog|open': () => '/home/anna/Fotos' });
  await a.page.getByText('Dafür muss die Anmeldung gespeichert sein: abmelden und mit „Angemeldet bleiben“ neu anmelden.').first().waitFor();
  assert.ok(await aktivierenHaken(a.page).isDisabled());
  await a.page.getByRole('button', { name: '＋ Ordner hinzufügen' }).click();
  await a.page.getByText('💻 /home/anna/Fotos').waitFor();
  assert.deepEqual(aufrufeVon(a.aufrufe, 'sync_save')[0].args.config, { enabled: false, autostart: true, pairs: [{ ...PAAR, id: '' }] });
  assert.equal(await aktivierenHaken(a.page).isChecked(), false);
  await a.page.getByText('Synchronisation ist ausgeschaltet – aus diesem Ordner wird nichts hochgeladen.').waitFor();
  assert.equal(a.rahmen.find((r) => r.cmd === 'dialog|open').args.title, 'Ordner zum Synchronisieren wählen');
  await a.kontext.close();

  const mit = syncFake();
  const b = await syncOeffnen(mit, {}, { 'dialog|open': () => '/home/anna/Berichte.' });
  await b.page.getByText('Zuerst unten einen Ordner hinzufügen.').waitFor();
  await b.page.getByRole('button', { name: '＋ Ordner hinzufügen' }).click();
  await b.page.getByText('→ 🏠 Persönlicher Bereich/Berichte', { exact: true }).waitFor();
  const gesandt = aufrufeVon(b.aufrufe, 'sync_save')[0].args.config;
  assert.equal(gesandt.enabled, true);
  assert.equal(gesandt.pairs[0].remoteDir, '/Persoenlich/Berichte');
  assert.equal(await aktivierenHaken(b.page).isChecked(), true);
  await b.page.getByText(' Beim Schliessen des Fensters läuft das Programm im Infobereich (Tray) weiter.', { exact: false }).waitFor();
  await b.kontext.close();
});

test('two option clicks within one slow save: the second is made to the answer of the first, so both stay', async () => {
  const fake = syncFake({ config: { enabled: true, autostart: true, pairs: [PAAR] } });
  let loslassen = [];
  const speichern = fake.sync_save;
  fake.sync_save = (args) => new Promise((r) => loslassen.push(() => r(speichern(args))));
  const { page, aufrufe, kontext } = await syncOeffnen(fake);
  const loeschungen = page.getByRole('checkbox', { name: 'Löschungen übernehmen (in den Papierkorb)' });
  const versteckte = page.getByRole('checkbox', { name: 'Versteckte Dateien überspringen' });
  await versteckte.waitFor();
  await loeschungen.click();
  await versteckte.click();
  await bis(() => loslassen.length === 1, 'the first save');
  loslassen.shift()();
  await bis(() => loslassen.length === 1, 'the second save');
  loslassen.shift()();
  await bis(() => aufrufeVon(aufrufe, 'sync_save').length === 2, 'both saves');
  const [erste, zweite] = aufrufeVon(aufrufe, 'sync_save').map((a) => a.args.config.pairs[0]);
  assert.deepEqual([erste.mirrorDeletes, erste.skipHidden], [true, true]);
  assert.deepEqual([zweite.mirrorDeletes, zweite.skipHidden], [true, false]);
  await page.waitForFunction(() => {
    const [l, v] = [...document.querySelectorAll('.paar input[type=checkbox]')];
    return l.checked && !v.checked;
  });
  assert.deepEqual(fake.stand.config.pairs[0].mirrorDeletes, true);
  assert.deepEqual(fake.stand.config.pairs[0].skipHidden, false);
  await kontext.close();
});

test('a failed save keeps the shown record and shows the text; removing the last folder switches sync off', async () => {
  const fake = syncFake({ config: { enabled: true, autostart: true, pairs: [PAAR] } });
  const { page, aufrufe, kontext } = await syncOeffnen(fake);
  const versteckte = page.getByRole('checkbox', { name: 'Versteckte Dateien überspringen' });
  await versteckte.waitFor();
  fake.stand.sperre = 'Einstellungen konnten nicht gespeichert werden.';
  await versteckte.click();
  await page.getByRole('alert').filter({ hasText: 'Einstellungen konnten nicht gespeichert werden.' }).waitFor();
  assert.equal(await versteckte.isChecked(), true);
  assert.equal(aufrufeVon(aufrufe, 'sync_save')[0].args.config.pairs[0].skipHidden, false);

  await page.getByRole('button', { name: 'Entfernen' }).click();
  await page.getByText('„/home/anna/Fotos“ wird nicht mehr synchronisiert. Die Dateien bleiben auf dem Computer und im persönlichen Bereich erhalten.').waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'Entfernen' }).click();
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  assert.deepEqual(aufrufeVon(aufrufe, 'sync_save').at(-1).args.config, { enabled: false, autostart: true, pairs: [] });
  await kontext.close();
});

test('a pair: exclusions inside only, states from sync-changed, pending deletions, problems with retry, the log', async () => {
  const fake = syncFake({ config: { enabled: true, autostart: false, pairs: [PAAR] } });
  let wahl = '/home/anna/Musik';
  const { page, aufrufe, rahmen, ereignis, kontext } = await syncOeffnen(fake, {}, { 'dialog|open': () => wahl });
  const ausschliessen = page.getByRole('button', { name: '🚫 Unterordner ausschliessen …' });
  await ausschliessen.click();
  await page.getByText('Bitte einen Unterordner innerhalb des synchronisierten Ordners wählen.').waitFor();
  assert.equal(aufrufeVon(aufrufe, 'sync_save').length, 0);
  assert.equal(rahmen.find((r) => r.cmd === 'dialog|open').args.defaultPath, '/home/anna/Fotos');
  wahl = '/home/anna/Fotos/Roh/';
  await ausschliessen.click();
  await page.getByText('Nicht synchronisiert:').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'sync_save')[0].args.config.pairs[0].exclude, ['Roh']);
  await page.getByRole('button', { name: 'Wieder synchronisieren' }).click();
  await page.getByText('Nicht synchronisiert:').waitFor({ state: 'detached' });
  assert.deepEqual(aufrufeVon(aufrufe, 'sync_save')[1].args.config.pairs[0].exclude, []);

  const paar = (mehr) => ({ id: 'p7', state: 'idle', message: null, current: null, done: 0, total: 0, files: 0, localFiles: 0, lastSync: null, pendingDeletes: 0, problems: [], ...mehr });
  const zustand = page.locator('.paar-zustand');
  await ereignis('sync-changed', { enabled: true, paused: false, pairs: [paar({ state: 'syncing', done: 4, total: 10, files: 20, localFiles: 30 })], log: [] });
  await page.getByText('Synchronisiere … 4 von 10 · 30 im Ordner · 20 in der Cloud').waitFor();
  await ereignis('sync-changed', {
    enabled: true,
    paused: false,
    pairs: [
      paar({
        files: 29,
        localFiles: 30,
        lastSync: '18.12.2026 02:10',
        pendingDeletes: 12,
        problems: [
          { path: 'gross/film.mkv', reason: 'Datei zu gross für den Speicher', retry: true },
          { path: 'a/b.txt', reason: 'Nicht lesbar', retry: false },
        ],
      }),
    ],
    log: ['18.12. 02:10 Hochgeladen: a.jpg', '18.12. 02:09 Synchronisation eingeschaltet'],
  });
  assert.equal(await zustand.innerText(), '⚠ Nicht alles in der Cloud · 30 im Ordner · 29 in der Cloud · zuletzt 18.12.2026 02:10');
  await page.getByText('12 Dateien wurden auf dem Computer gelöscht. Auch im persönlichen Bereich löschen? Sie kommen dort in den Ordner „_Papierkorb“ (30 Tage).').waitFor();
  await page.getByRole('button', { name: 'In den Papierkorb' }).click();
  await page.getByRole('button', { name: 'Auf dem Server behalten' }).click();
  await bis(() => aufrufeVon(aufrufe, 'sync_resolve_deletes').length === 2, 'both answers sent');
  assert.deepEqual(aufrufeVon(aufrufe, 'sync_resolve_deletes').map((a) => a.args), [{ id: 'p7', confirm: true }, { id: 'p7', confirm: false }]);

  await page.getByText('⚠ 2 Datei(en) nicht in der Cloud').waitFor();
  await page.getByText('Datei zu gross für den Speicher', { exact: false }).waitFor();
  const knoepfe = page.getByRole('button', { name: '⟳ Erneut hochladen' });
  assert.equal(await knoepfe.count(), 1);
  await knoepfe.click();
  await bis(() => aufrufeVon(aufrufe, 'sync_retry').length === 1, 'retry sent');
  assert.deepEqual(aufrufeVon(aufrufe, 'sync_retry')[0].args, { id: 'p7', path: 'gross/film.mkv' });
  await page.getByText('Letzte Ereignisse').click();
  await page.getByText('18.12. 02:10 Hochgeladen: a.jpg').waitFor();

  // A pair folder that cannot be read: the error with its text, never "in sync", and its problem under the folder's path.
  const unlesbar = 'Ordner nicht lesbar: Permission denied';
  await ereignis('sync-changed', {
    enabled: true,
    paused: false,
    pairs: [paar({ state: 'error', message: unlesbar, files: 29, lastSync: '18.12.2026 02:10', problems: [{ path: '', reason: unlesbar, retry: false }] })],
    log: [],
  });
  await page.getByText(`⚠ Fehler: ${unlesbar}`, { exact: false }).waitFor();
  assert.equal(await zustand.innerText(), `⚠ Fehler: ${unlesbar} · 29 in der Cloud · zuletzt 18.12.2026 02:10`);
  await page.locator('.probleme li').filter({ hasText: `/home/anna/Fotos – ${unlesbar}` }).waitFor();

  // Paused: "Jetzt abgleichen" is disabled, the button resumes.
  await ereignis('sync-changed', { enabled: true, paused: true, pairs: [paar({ state: 'paused' })], log: [] });
  await page.getByRole('button', { name: '▶ Fortsetzen' }).first().waitFor();
  assert.ok(await page.getByRole('button', { name: '⟳ Jetzt abgleichen' }).isDisabled());
  assert.match(await zustand.innerText(), /^⏸ Pausiert/);
  await page.getByRole('button', { name: '▶ Fortsetzen' }).first().click();
  await bis(() => aufrufeVon(aufrufe, 'sync_pause').length === 1, 'resume sent');
  assert.deepEqual(aufrufeVon(aufrufe, 'sync_pause')[0].args, { paused: false });
  await page.screenshot({ path: join(fotos, 'sync-de.png') });
  await kontext.close();
});

test('the target picker refuses the trash and saves a new target', async () => {
  const fake = syncFake({ config: { enabled: true, autostart: true, pairs: [PAAR] } });
  const ordner = { '/Persoenlich': [{ name: 'Fotos', isDir: true, size: 0 }, { name: '_Papierkorb', isDir: true, size: 0 }, { name: 'Neu', isDir: true, size: 0 }] };
  const { page, aufrufe, kontext } = await syncOeffnen(fake, {}, { list_dir: ({ path }) => ordner[path] ?? [] });
  await page.getByRole('button', { name: 'Ziel ändern' }).click();
  const dlg = page.getByRole('dialog');
  await dlg.getByText('Bisheriges Ziel: /Persoenlich/Fotos. Ein neues Ziel beginnt den Abgleich von vorn; bereits gleiche Dateien werden nicht erneut hochgeladen.').waitFor();
  await dlg.locator('.baumzeile[data-pfad="/Persoenlich/_Papierkorb"]').click();
  await dlg.getByText('Der Papierkorb kann kein Ziel sein.').waitFor();
  assert.ok(await dlg.getByRole('button', { name: 'Als Ziel wählen' }).isDisabled());
  await dlg.locator('.baumzeile[data-pfad="/Persoenlich/Neu"]').click();
  await dlg.getByRole('button', { name: 'Als Ziel wählen' }).click();
  await page.getByText('→ 🏠 Persönlicher Bereich/Neu', { exact: true }).waitFor();
  assert.equal(aufrufeVon(aufrufe, 'sync_save')[0].args.config.pairs[0].remoteDir, '/Persoenlich/Neu');
  await kontext.close();
});

/** The drive behind the scripted bridge. */
function laufwerkFake(anfang = {}) {
  const stand = { driverOk: true, driverHint: null, mounted: false, target: null, scope: null, message: null, config: { target: '/home/anna/Korvane', scope: 'perso', auto: false }, ...anfang };
  return {
    stand,
    drive_status: () => ({ ...stand }),
    drive_mount: ({ config }) => {
      Object.assign(stand, { mounted: true, target: config.target, scope: config.scope });
      return { ...stand };
    },
    drive_unmount: () => {
      Object.assign(stand, { mounted: false, target: null, scope: null });
      return { ...stand };
    },
    drive_set_auto: ({ auto }) => void (stand.config = { ...stand.config, auto }),
  };
}
const cloudLeer = { cloud_remotes: () => [], cloud_job: () => null };

async function werkzeugeOeffnen(fake, optionen = {}) {
  const s = await seiteOeffnen(grund({ auto_login: () => 'anna', ...cloudLeer, ...fake }), optionen);
  await s.page.getByRole('tab', { name: /Persönlicher Bereich|Personal area/ }).click();
  await s.page.getByRole('tab', { name: /🧰 (Werkzeuge|Tools)/ }).click();
  return s;
}

test('drive card: without the driver a hint and a new check; every 10 s a status read on a stopped clock; mount, auto and disconnect', async () => {
  const fake = laufwerkFake({ driverOk: false, driverHint: 'Für Laufwerke braucht Linux einmalig FUSE 3.' });
  const { page, aufrufe, kontext } = await werkzeugeOeffnen({ ...fake, 'dialog|open': () => '/home/anna/Laufwerk' }, { uhr: 'steht' });
  await page.getByText('Für Laufwerke braucht Linux einmalig FUSE 3.').waitFor();
  const gelesen = () => aufrufeVon(aufrufe, 'drive_status').length;
  const vorher = gelesen();
  fake.stand.driverOk = true;
  await page.getByRole('button', { name: 'Erneut prüfen' }).click();
  await page.getByText('Ordner: /home/anna/Korvane').waitFor();
  assert.equal(gelesen(), vorher + 1);
  await page.clock.runFor(10_000);
  await bis(() => gelesen() === vorher + 2, 'one more status read after 10 s');

  await page.getByRole('button', { name: 'Leeren Ordner für das Laufwerk wählen' }).click();
  await page.getByText('Ordner: /home/anna/Laufwerk').waitFor();
  await page.getByLabel('Inhalt').selectOption('alles');
  await page.getByRole('checkbox', { name: 'Nach dem Anmelden automatisch einbinden' }).check();
  await bis(() => aufrufeVon(aufrufe, 'drive_set_auto').length === 1, 'auto sent at once');
  assert.deepEqual(aufrufeVon(aufrufe, 'drive_set_auto')[0].args, { auto: true });
  await page.getByRole('button', { name: 'Einbinden' }).click();
  await page.getByText('persönlicher Bereich', { exact: false }).or(page.getByText('ganzes Konto', { exact: false })).first().waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'drive_mount')[0].args, { config: { target: '/home/anna/Laufwerk', scope: 'alles', auto: true } });
  await page.getByText('ganzes Konto', { exact: false }).waitFor();
  fake.stand.message = 'Laufwerk wurde getrennt (rclone beendet, exit code: 1).';
  Object.assign(fake.stand, { mounted: false, target: null, scope: null });
  await page.clock.runFor(10_000);
  await page.getByText('Laufwerk wurde getrennt (rclone beendet, exit code: 1).').waitFor();
  await kontext.close();
});

/** Cloud connections and one transfer job behind the scripted bridge. */
function cloudFake() {
  const stand = {
    remotes: [{ name: 'Nextcloud', kind: 'webdav' }, { name: 'Firma', kind: 'onedrive' }],
    cloud: { '': [{ name: 'Projekte', size: -1, isDir: true, modTime: null }, { name: 'notiz.txt', size: 12, isDir: false, modTime: null }], Projekte: [{ name: 'plan.pdf', size: 2048, isDir: false, modTime: null }] },
    job: null,
  };
  return {
    stand,
    cloud_remotes: () => stand.remotes,
    cloud_job: () => stand.job,
    cloud_list: ({ path }) => stand.cloud[path] ?? bricht('rclone: directory not found'),
    cloud_add_nextcloud: ({ name, url }) => {
      if (!url.startsWith('https://')) bricht('Bitte eine https-Adresse angeben.');
      stand.remotes.push({ name, kind: 'webdav' });
    },
    cloud_remove: ({ name }) => void (stand.remotes = stand.remotes.filter((r) => r.name !== name)),
    cloud_onedrive_laufwerke: () => [
      { id: 'me', name: 'OneDrive', typ: 'business', besitzer: '', eigenes: true, aktiv: false },
      { id: 's1', name: 'Team', typ: 'documentLibrary', besitzer: 'Team', eigenes: false, aktiv: true },
    ],
    cloud_add_oauth: () => stand.oauth,
    cloud_transfer: () => null,
    list_dir: ({ path }) => (path === '/Persoenlich' ? [{ name: 'Ablage', isDir: true, size: 0 }, { name: 'brief.txt', isDir: false, size: 5 }] : []),
  };
}

test('cloud connections: an http Nextcloud cannot be connected, an https one is added, OneDrive drives, removal asks', async () => {
  const fake = cloudFake();
  const { page, aufrufe, kontext } = await werkzeugeOeffnen({ ...laufwerkFake(), ...fake });
  await page.locator('li[data-name="Nextcloud"]').waitFor();
  await page.getByRole('button', { name: '＋ Verbindung hinzufügen' }).click();
  const dlg = page.getByRole('dialog', { name: 'Cloud verbinden' });
  await dlg.getByLabel('Adresse').fill('http://cloud.example');
  await dlg.getByLabel('Benutzername').fill('anna');
  await dlg.getByLabel('App-Passwort (Nextcloud → Einstellungen → Sicherheit → „Neues App-Passwort“)').fill('app-pw');
  await dlg.getByText('Die Adresse muss mit „https://“ beginnen.').waitFor();
  assert.ok(await dlg.getByRole('button', { name: 'Verbinden' }).isDisabled());
  await dlg.getByLabel('Adresse').fill('https://cloud.example');
  await dlg.getByLabel('Name (frei wählbar)').fill('Privat');
  await dlg.getByRole('button', { name: 'Verbinden' }).click();
  await page.locator('li[data-name="Privat"]').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'cloud_add_nextcloud')[0].args, { name: 'Privat', url: 'https://cloud.example', user: 'anna', password: 'app-pw' });

  // Dropbox: the default name, the browser wait.
  await page.getByRole('button', { name: '＋ Verbindung hinzufügen' }).click();
  let weiter;
  fake.stand.oauth = new Promise((r) => (weiter = r));
  await dlg.getByLabel('Dienst').selectOption('dropbox');
  await dlg.getByRole('button', { name: 'Verbinden' }).click();
  await dlg.getByText('⏳ Warte auf die Anmeldung im Browser … (höchstens 5 Minuten)').waitFor();
  weiter(null);
  await dlg.waitFor({ state: 'detached' });

  await page.locator('li[data-name="Firma"]').getByRole('button', { name: '💽 Laufwerk wählen' }).click();
  await page.getByText('⭐ OneDrive').waitFor();
  await page.getByText('✓ verbunden').waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'Verbinden' }).click();
  await bis(() => aufrufeVon(aufrufe, 'cloud_onedrive_laufwerk_setzen').length === 1, 'drive chosen');
  assert.deepEqual(aufrufeVon(aufrufe, 'cloud_onedrive_laufwerk_setzen')[0].args, { name: 'Firma', id: 'me' });
  await page.getByRole('button', { name: 'Schliessen' }).click();

  await page.locator('li[data-name="Privat"]').getByRole('button', { name: 'Entfernen' }).click();
  await page.getByText('„Privat“ wird von diesem Computer entfernt. Die Dateien in der Cloud bleiben unverändert.').waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'Entfernen' }).click();
  await page.locator('li[data-name="Privat"]').waitFor({ state: 'detached' });
  await kontext.close();
});

test('transfer view: folders open by double-click, "nach Korvane" and "in die Cloud" send the open folders; job progress; its end lists again', async () => {
  const fake = cloudFake();
  const { page, aufrufe, ereignis, kontext } = await werkzeugeOeffnen({ ...laufwerkFake(), ...fake }, { uhr: 'steht' });
  await page.locator('li[data-name="Nextcloud"]').getByRole('button', { name: 'Dateien übertragen' }).click();
  await page.getByText('☁ Nextcloud ⇄ Persönlicher Bereich').waitFor();
  const links = page.locator('[data-seite="cloud"]');
  const rechts = page.locator('[data-seite="perso"]');
  await links.locator('[data-name="Projekte"]').dblclick();
  await links.locator('[data-name="plan.pdf"]').click();
  await rechts.locator('[data-name="Ablage"]').dblclick();
  await rechts.getByText('/Persoenlich/Ablage').waitFor();
  await page.getByRole('checkbox', { name: 'verschieben statt kopieren' }).check();
  await page.getByRole('button', { name: 'nach Korvane' }).click();
  await bis(() => aufrufeVon(aufrufe, 'cloud_transfer').length === 1, 'transfer sent');
  assert.deepEqual(aufrufeVon(aufrufe, 'cloud_transfer')[0].args, {
    name: 'Nextcloud', toKorvane: true, items: [{ name: 'plan.pdf', isDir: false }], srcDir: 'Projekte', dstDir: '/Persoenlich/Ablage', mv: true,
  });

  await ereignis('cloud-changed', { state: 'running', label: 'Nextcloud → Korvane', bytes: 1024, totalBytes: 2048, files: 0, totalFiles: 1, message: null });
  await page.getByText('Nextcloud → Korvane – 1.0 KB von 2.0 KB, 0 von 1 Datei(en)').waitFor();
  assert.equal(await page.locator('.cloud-job progress').getAttribute('value'), '1024');
  assert.ok(await page.getByRole('button', { name: 'nach Korvane' }).isDisabled());
  await page.getByRole('button', { name: 'Abbrechen' }).click();
  await bis(() => aufrufeVon(aufrufe, 'cloud_cancel').length === 1, 'cancel sent');

  const listen = (cmd) => aufrufeVon(aufrufe, cmd).length;
  const [cloudVorher, persoVorher] = [listen('cloud_list'), listen('list_dir')];
  await ereignis('cloud-changed', { state: 'done', label: 'Nextcloud → Korvane', bytes: 2048, totalBytes: 2048, files: 1, totalFiles: 1, message: 'Fertig.' });
  await page.getByText('Fertig.', { exact: true }).waitFor();
  await bis(() => listen('cloud_list') === cloudVorher + 1, 'the cloud side is listed again at once');
  assert.equal(listen('list_dir'), persoVorher);
  await page.clock.runFor(300);
  await bis(() => listen('list_dir') === persoVorher + 1, 'the personal side is listed again 300 ms later');
  assert.equal(aufrufeVon(aufrufe, 'list_dir').at(-1).args.path, '/Persoenlich/Ablage');

  // The other way: the personal selection into the open cloud folder.
  await rechts.locator('.seite-zeile[data-hoch]').dblclick();
  await rechts.getByText('/Persoenlich', { exact: true }).waitFor();
  await rechts.locator('[data-name="brief.txt"]').click();
  await page.getByRole('checkbox', { name: 'verschieben statt kopieren' }).uncheck();
  await page.getByRole('button', { name: 'in die Cloud' }).click();
  await bis(() => aufrufeVon(aufrufe, 'cloud_transfer').length === 2, 'second transfer sent');
  assert.deepEqual(aufrufeVon(aufrufe, 'cloud_transfer')[1].args, {
    name: 'Nextcloud', toKorvane: false, items: [{ name: 'brief.txt', isDir: false }], srcDir: '/Persoenlich', dstDir: 'Projekte', mv: false,
  });
  await kontext.close();
});

test('transfer view: names taken in the target folder (up to ASCII case) ask before a replace; a refusal lists the target again', async () => {
  const fake = cloudFake();
  fake.stand.cloud[''].push({ name: 'BRIEF.txt', size: 3, isDir: false, modTime: null });
  let verweigern = null;
  fake.cloud_transfer = () => {
    if (verweigern) bricht(verweigern);
    return null;
  };
  const { page, aufrufe, kontext } = await werkzeugeOeffnen({ ...laufwerkFake(), ...fake });
  await page.locator('li[data-name="Nextcloud"]').getByRole('button', { name: 'Dateien übertragen' }).click();
  const links = page.locator('[data-seite="cloud"]');
  const rechts = page.locator('[data-seite="perso"]');
  await rechts.locator('[data-name="brief.txt"]').waitFor();
  await links.locator('[data-name="BRIEF.txt"]').click();
  await links.locator('[data-name="notiz.txt"]').click();
  await page.getByRole('button', { name: 'nach Korvane' }).click();
  const frage = page.getByRole('dialog', { name: 'Ersetzen?' });
  await frage.getByText('Am Ziel gibt es schon „BRIEF.txt“. Beim Ersetzen bleibt das Vorhandene daneben erhalten, mit „(alt)“ im Namen.').waitFor();
  await frage.getByRole('button', { name: 'Abbrechen' }).click();
  await frage.waitFor({ state: 'detached' });
  assert.equal(aufrufeVon(aufrufe, 'cloud_transfer').length, 0);

  await page.getByRole('button', { name: 'nach Korvane' }).click();
  await frage.getByRole('button', { name: 'Ersetzen' }).click();
  await frage.waitFor({ state: 'detached' });
  assert.deepEqual(aufrufeVon(aufrufe, 'cloud_transfer')[0].args, {
    name: 'Nextcloud', toKorvane: true, items: [{ name: 'notiz.txt', isDir: false }, { name: 'BRIEF.txt', isDir: false }], srcDir: '', dstDir: '/Persoenlich', mv: false, replace: true,
  });

  // The back end finds a name the shown listing did not hold: its text, and the target listed again.
  await links.locator('[data-name="BRIEF.txt"]').click();
  verweigern = 'Am Ziel gibt es schon „notiz.txt“. Nichts wurde übertragen.';
  const persoVorher = aufrufeVon(aufrufe, 'list_dir').length;
  await page.getByRole('button', { name: 'nach Korvane' }).click();
  await page.getByRole('alert').getByText(verweigern).waitFor();
  await bis(() => aufrufeVon(aufrufe, 'list_dir').length === persoVorher + 1, 'the target folder is listed again');
  assert.deepEqual(aufrufeVon(aufrufe, 'cloud_transfer')[1].args, {
    name: 'Nextcloud', toKorvane: true, items: [{ name: 'notiz.txt', isDir: false }], srcDir: '', dstDir: '/Persoenlich', mv: false,
  });
  await kontext.close();
});

test('screenshots: the three cards in German and English', async () => {
  for (const sprache of ['de', 'en']) {
    const syncStatus = {
      enabled: true, paused: false, log: ['18.12. 02:10 Synchronisation eingeschaltet'],
      pairs: [{ id: 'p7', state: 'idle', message: null, current: null, done: 0, total: 0, files: 128, localFiles: 128, lastSync: '18.12.2026 02:10', pendingDeletes: 0, problems: [] }],
    };
    const fake = { ...syncFake({ config: { enabled: true, autostart: true, pairs: [PAAR] }, status: syncStatus }), ...laufwerkFake(), ...cloudFake() };
    const { page, kontext } = await werkzeugeOeffnen(fake, { sprache, speicher: { 'kv-sprache': sprache } });
    await page.locator('li[data-name="Nextcloud"]').waitFor();
    await page.locator('.karte.laufwerk').screenshot({ path: join(fotos, `laufwerk-karte-${sprache}.png`) });
    await page.locator('.karte.cloud').screenshot({ path: join(fotos, `cloud-karte-${sprache}.png`) });
    await page.getByRole('tab', { name: /⇄ Synchronisation/ }).click();
    await page.getByText(sprache === 'de' ? '✓ Synchron' : '✓ In sync', { exact: false }).waitFor();
    await page.locator('.karte.sync').screenshot({ path: join(fotos, `sync-karte-${sprache}.png`) });
    await kontext.close();
  }
});

await ausfuehren();
