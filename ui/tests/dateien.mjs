// The file browser, the download panel, the settings and the update notice in
// Debian's Chromium against a scripted file tree (tests/geruest.mjs).
// node tests/dateien.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ausfuehren, bis, fotos, grund, kontoPfade, seiteOeffnen, test } from './geruest.mjs';

const d = (name, size = 0) => ({ name, size, isDir: true, lastModified: null });
const f = (name, size = 10, lastModified = '2024-05-01 10:00') => ({ name, size, isDir: false, lastModified });
const teile = (p) => [p.slice(0, p.lastIndexOf('/')) || '/', p.slice(p.lastIndexOf('/') + 1)];

/** A file tree behind the scripted bridge: listings and the change commands work on it. */
function baum(anfang) {
  const t = structuredClone(anfang);
  const weg = (p) => {
    const [o, n] = teile(p);
    const e = t[o].find((x) => x.name === n);
    t[o] = t[o].filter((x) => x.name !== n);
    return e;
  };
  const hin = (o, e) => (t[o] = [...(t[o] ?? []), e]);
  const ordnerAnlegen = (p) => {
    if (t[p]) return;
    const [o, n] = teile(p);
    ordnerAnlegen(o);
    hin(o, d(n));
    t[p] = [];
  };
  return {
    t,
    list_dir: ({ path }) => {
      if (!t[path]) throw { code: 'other', message: `Ordner ${path} nicht lesbar.` };
      return t[path];
    },
    perso_rename: ({ path, target }) => {
      const e = weg(path);
      hin(teile(target)[0], { ...e, name: teile(target)[1] });
      if (t[path]) {
        t[target] = t[path];
        delete t[path];
      }
    },
    perso_mkdir: ({ path }) => ordnerAnlegen(path),
    perso_mkdir_all: ({ path }) => ordnerAnlegen(path),
    perso_papierkorb: ({ items }) => {
      for (const i of items) {
        const e = weg(i.path);
        if (!i.path.startsWith('/Persoenlich/_Papierkorb')) {
          ordnerAnlegen('/Persoenlich/_Papierkorb');
          hin('/Persoenlich/_Papierkorb', e);
        }
      }
    },
    perso_wiederherstellen: ({ items }) => {
      for (const i of items) hin('/Persoenlich', weg(i.path));
      return items.length;
    },
    mod_move: ({ items, target }) => {
      for (const i of items) hin(target, weg(i.path));
      return items.length;
    },
    mod_trash: ({ items }) => {
      items.forEach((i) => weg(i.path));
      return items.length;
    },
    mod_mkdir: ({ path }) => ordnerAnlegen(path),
  };
}

const ARCHIV = {
  '/': [d('Filme'), d('Persoenlich'), d('_Papierkorb-Moderation'), d('Upload'), f('liesmich.pdf'), f('paket.zip', 2048)],
  '/Filme': [d('Serie'), f('a.mkv', 700), f('b.jpg', 300), f('c.svg', 200), f('gross.png', 60 * 1024 * 1024), f('d.png', 100)],
  '/Filme/Serie': [d('Staffel 1')],
  '/Filme/Serie/Staffel 1': [],
  '/Upload': [],
  '/Persoenlich': [d('Briefe'), d('Systemsicherung'), f('Notiz.txt', 40), f('Brief.docx', 900), f('<img src=x onerror=alert(1)>', 5)],
  '/Persoenlich/Briefe': [f('brief.DOCX'), f('Alt.txt')],
  '/Persoenlich/Systemsicherung': [f('stand.bin')],
};

const zeile = (page, name) => page.locator(`.zeile[data-name="${name.replace(/"/g, '\\"')}"]`);
const baumzeile = (page, pfad) => page.locator(`.baumzeile[data-pfad="${pfad}"]`);
const namen = (page) => page.locator('.dateiliste .zeile').evaluateAll((z) => z.map((x) => x.dataset.name));
const status = (page) => page.locator('.statusleiste');
async function oeffnen(b, mehr = {}, optionen = {}, konto = {}) {
  const s = await seiteOeffnen(grund({ auto_login: () => 'anna', ...b, ...mehr }, konto), optionen);
  await s.page.locator('.dateiliste').first().waitFor();
  return s;
}
async function persoOeffnen(page) {
  await page.getByRole('tab', { name: /Persönlicher Bereich|Personal area/ }).click();
  await zeile(page, 'Notiz.txt').waitFor();
}

test('archive: the root hides its special folders; opening by type and rights; downloading the selection', async () => {
  const b = baum(ARCHIV);
  const s = await oeffnen(b, { target_dir: () => '/home/anna/Downloads', enqueue: ({ items }) => items.length * 3 }, {}, { 'GET konto/player': { erlaubt: true, archiv: false } });
  const { page, aufrufe } = s;
  await zeile(page, 'Filme').waitFor();
  assert.deepEqual(await namen(page), ['Filme', 'Upload', 'liesmich.pdf', 'paket.zip']);
  assert.equal(await page.locator('.baumzeile').filter({ hasText: 'Persoenlich' }).count(), 0);
  assert.equal(await zeile(page, 'liesmich.pdf').locator('.typ').innerText(), 'PDF');
  await status(page).getByText('4 Einträge').waitFor();

  // Without the archive right a document is downloaded, not opened.
  await zeile(page, 'liesmich.pdf').dblclick();
  await page.getByText('3 Datei(en) zur Warteschlange hinzugefügt → /home/anna/Downloads').waitFor();
  await bis(() => aufrufe.some((a) => a.cmd === 'enqueue'), 'enqueue');
  assert.deepEqual(aufrufe.find((a) => a.cmd === 'enqueue').args, { items: [{ path: '/liesmich.pdf', isDir: false, size: 10 }], target: '/home/anna/Downloads' });
  assert.ok(!aufrufe.some((a) => a.cmd === 'dokument_oeffnen'));

  // A selection of a folder and a file through "⬇ Herunterladen".
  await zeile(page, 'Filme').click();
  await zeile(page, 'paket.zip').click({ modifiers: ['Control'] });
  await page.getByRole('button', { name: '⬇ Herunterladen' }).click();
  await page.getByText('6 Datei(en) zur Warteschlange hinzugefügt → /home/anna/Downloads').waitFor();
  assert.deepEqual(aufrufe.filter((a) => a.cmd === 'enqueue')[1].args.items, [
    { path: '/Filme', isDir: true, size: 0 },
    { path: '/paket.zip', isDir: false, size: 2048 },
  ]);
  // Non-moderators get no change buttons.
  assert.equal(await page.getByRole('button', { name: '✎ Umbenennen' }).count(), 0);
  await zeile(page, 'Filme').dblclick();
  await zeile(page, 'a.mkv').waitFor();
  assert.equal(await baumzeile(page, '/Filme').getAttribute('aria-selected'), 'true');
  await s.kontext.close();

  // With the archive right: documents open the document window, pictures the viewer.
  const z = await oeffnen(baum(ARCHIV), { target_dir: () => null, 'dialog|open': () => null }, {}, { 'GET konto/player': { erlaubt: true, archiv: true } });
  await zeile(z.page, 'liesmich.pdf').dblclick();
  await bis(() => z.aufrufe.some((a) => a.cmd === 'dokument_oeffnen'), 'dokument_oeffnen');
  assert.deepEqual(z.aufrufe.find((a) => a.cmd === 'dokument_oeffnen').args, { bereich: 'archiv', ordner: '/', datei: 'liesmich.pdf', neu: false });
  // The folder dialog cancelled: nothing is queued.
  await zeile(z.page, 'paket.zip').dblclick();
  await bis(() => z.rahmen.some((a) => a.cmd === 'dialog|open'), 'the folder dialog');
  assert.equal(z.rahmen.find((a) => a.cmd === 'dialog|open').args.title, 'Wohin speichern?');
  assert.ok(!z.aufrufe.some((a) => a.cmd === 'enqueue'));
  await z.kontext.close();
});

test('image viewer: too large, cache and preload, keys, SVG only as an image from a blob', async () => {
  const geladen = [];
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
  const svg = Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><script>parent.__svgLief=1</script><rect width="10" height="10"/></svg>');
  const s = await oeffnen(baum(ARCHIV), { bild_laden: ({ path }) => (geladen.push(path), path.endsWith('.svg') ? svg : png) }, {}, { 'GET konto/player': { erlaubt: true, archiv: true } });
  const { page } = s;
  await zeile(page, 'Filme').dblclick();
  await zeile(page, 'b.jpg').dblclick();
  const betrachter = page.locator('.bildbetrachter');
  await betrachter.getByText('b.jpg · 300 B · 1 von 4').waitFor();
  await betrachter.locator('img[src^="blob:"]').waitFor();
  await bis(() => geladen.length === 2, 'the next picture is loaded ahead');
  assert.deepEqual(geladen, ['/Filme/b.jpg', '/Filme/c.svg']);
  await page.keyboard.press('ArrowRight');
  await betrachter.getByText('c.svg · 200 B · 2 von 4').waitFor();
  const src = await betrachter.locator('img').getAttribute('src');
  assert.match(src, /^blob:/);
  // Drawn as a picture only when its blob says image/svg+xml.
  await page.waitForFunction(() => document.querySelector('.bildbetrachter img')?.naturalWidth === 10);
  assert.equal(await page.evaluate(() => window.__svgLief), undefined, 'a script inside the SVG ran');
  assert.deepEqual(geladen, ['/Filme/b.jpg', '/Filme/c.svg', '/Filme/d.png'], 'the loads are shared');
  await page.keyboard.press('ArrowRight');
  await betrachter.getByText('d.png · 100 B · 3 von 4').waitFor();
  await page.keyboard.press('+');
  await betrachter.getByRole('button', { name: /^\d+ %$/ }).waitFor();
  await page.keyboard.press('0');
  await betrachter.getByRole('button', { name: 'Einpassen' }).waitFor();
  await page.keyboard.press('PageDown');
  await betrachter.getByText('Das Bild ist zu gross für die Vorschau (60 MB, höchstens 50 MB) – bitte herunterladen.').waitFor();
  assert.ok(!geladen.includes('/Filme/gross.png'));
  assert.equal(await betrachter.getByRole('button', { name: '🎨 Bearbeiten' }).count(), 0, 'archive pictures are not edited');
  await page.keyboard.press('Escape');
  await betrachter.waitFor({ state: 'detached' });
  assert.equal(page.url().includes('blob'), false);
  await s.kontext.close();
});

test('personal area: rename, names refused in place, move with the target listed first, trash and restore', async () => {
  const b = baum(ARCHIV);
  const s = await oeffnen(b, {}, {}, {});
  const { page, aufrufe } = s;
  await persoOeffnen(page);
  assert.deepEqual(await namen(page), ['Briefe', 'Systemsicherung', '<img src=x onerror=alert(1)>', 'Brief.docx', 'Notiz.txt']);
  assert.equal(await page.locator('img[src="x"]').count(), 0, 'the odd name is shown as text');

  // Rename: the extension is kept beside the field.
  await zeile(page, 'Notiz.txt').click();
  await page.getByRole('button', { name: '✎ Umbenennen' }).click();
  const dialog = page.getByRole('dialog');
  const feld = dialog.getByLabel('Name');
  assert.equal(await feld.inputValue(), 'Notiz');
  assert.equal(await dialog.locator('.endung').innerText(), '.txt');
  const faelle = [
    ['a/b', 'Nicht erlaubt sind: \\ / : * ? " < > |'],
    ['', 'Bitte einen Namen eingeben.'],
    ['x'.repeat(201), 'Name ist zu lang.'],
  ];
  for (const [eingabe, meldung] of faelle) {
    await feld.fill(eingabe);
    await feld.press('Enter');
    await dialog.getByRole('alert').getByText(meldung, { exact: true }).waitFor();
    assert.equal(await feld.inputValue(), eingabe, 'the input is kept');
  }
  assert.ok(!aufrufe.some((a) => a.cmd === 'perso_rename'), 'nothing reached the server');
  await feld.fill('Merkzettel');
  await feld.press('Enter');
  await zeile(page, 'Merkzettel.txt').waitFor();
  assert.deepEqual(aufrufe.find((a) => a.cmd === 'perso_rename').args, { path: '/Persoenlich/Notiz.txt', target: '/Persoenlich/Merkzettel.txt', isDir: false });

  // Move two entries into "Briefe": "Brief.docx" is there as "brief.DOCX" and stays.
  await zeile(page, 'Brief.docx').click();
  await zeile(page, 'Merkzettel.txt').click({ modifiers: ['Control'] });
  await page.getByRole('button', { name: '⇄ Verschieben' }).click();
  const hierher = page.getByRole('button', { name: 'Hierher verschieben' });
  assert.equal(await hierher.isDisabled(), true, 'the own folder is no target');
  aufrufe.length = 0;
  await page.getByRole('dialog').locator('.baumzeile[data-pfad="/Persoenlich/Briefe"]').click();
  await hierher.click();
  await status(page).getByText('1 Eintrag verschoben → Briefe – schon vorhanden, nicht verschoben: „Brief.docx“').waitFor();
  const folge = aufrufe.filter((a) => ['list_dir', 'perso_rename'].includes(a.cmd)).map((a) => `${a.cmd} ${a.args.path}`);
  assert.deepEqual(folge.slice(0, 2), ['list_dir /Persoenlich/Briefe', 'perso_rename /Persoenlich/Merkzettel.txt']);
  assert.ok(!aufrufe.some((a) => a.cmd === 'perso_rename' && a.args.path.endsWith('Brief.docx')));
  await zeile(page, 'Brief.docx').waitFor();
  assert.equal(await zeile(page, 'Merkzettel.txt').count(), 0);

  // A folder cannot go into itself.
  await zeile(page, 'Briefe').click();
  await page.getByRole('button', { name: '⇄ Verschieben' }).click();
  await page.getByRole('dialog').locator('.baumzeile[data-pfad="/Persoenlich/Briefe"]').click();
  await page.getByText('Ein Ordner kann nicht in sich selbst verschoben werden.').waitFor();
  assert.equal(await hierher.isDisabled(), true);
  await page.getByRole('button', { name: 'Abbrechen' }).click();

  // System backups cannot be changed here.
  await zeile(page, 'Systemsicherung').click();
  const loeschen = page.getByRole('button', { name: '🗑 Löschen' });
  assert.equal(await loeschen.isDisabled(), true);
  assert.match(await loeschen.getAttribute('title'), /Computer-Backup/);

  // Delete into the trash, then restore.
  await zeile(page, 'Brief.docx').click();
  await loeschen.click();
  await page.getByRole('dialog').getByText('„Brief.docx“ löschen? Unter „🗑 Papierkorb“ 30 Tage wiederherstellbar, danach automatisch gelöscht. Bis dahin zählt es zum belegten Speicher.').waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'Löschen' }).click();
  await zeile(page, 'Brief.docx').waitFor({ state: 'detached' });
  assert.deepEqual(aufrufe.find((a) => a.cmd === 'perso_papierkorb').args, { items: [{ path: '/Persoenlich/Brief.docx', isDir: false, size: 900 }] });
  await page.getByRole('button', { name: '🗑 Papierkorb' }).click();
  await zeile(page, 'Brief.docx').waitFor();
  await zeile(page, 'Brief.docx').click();
  await page.getByRole('button', { name: '↩ Wiederherstellen' }).click();
  await status(page).getByText('Wiederhergestellt – wieder am alten Ort.').waitFor();
  assert.equal(await page.getByRole('button', { name: '🗑 Endgültig löschen' }).count(), 1);
  await page.getByRole('button', { name: 'Papierkorb leeren' }).click();
  await page.getByRole('dialog').getByText('Alles im Papierkorb wird endgültig gelöscht. Das kann nicht rückgängig gemacht werden.').waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'Papierkorb leeren' }).click();
  await zeile(page, 'Brief.docx').waitFor();
  assert.ok(aufrufe.some((a) => a.cmd === 'perso_papierkorb_leeren'));
  await page.screenshot({ path: join(fotos, 'dateien-perso-de.png') });
  await s.kontext.close();
});

test('new documents get their extension; a name that exists stays in the dialog', async () => {
  const s = await oeffnen(baum(ARCHIV));
  const { page, aufrufe } = s;
  await persoOeffnen(page);
  const faelle = [
    ['＋ Neues Textdokument', 'Bericht', 'Bericht.docx'],
    ['＋ Neue Grafik', 'Foto.JPG', 'Foto.JPG'],
    ['＋ Neue Tabelle', 'Budget', 'Budget.xlsx'],
    ['＋ Neues PDF', 'Antrag.PDF', 'Antrag.PDF'],
  ];
  for (const [knopf, eingabe, datei] of faelle) {
    await page.getByRole('button', { name: knopf }).click();
    await page.getByRole('dialog').getByLabel('Name').fill(eingabe);
    await page.getByRole('dialog').getByRole('button', { name: 'Anlegen' }).click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.deepEqual(aufrufe.filter((a) => a.cmd === 'dokument_oeffnen').at(-1).args, { bereich: 'perso', ordner: '/Persoenlich', datei, neu: true });
  }
  await page.getByRole('button', { name: '＋ Neues Textdokument' }).click();
  assert.equal(await page.getByRole('dialog').getByLabel('Name').inputValue(), 'Neues Textdokument.docx');
  await page.getByRole('dialog').getByLabel('Name').fill('Brief');
  await page.getByRole('dialog').getByRole('button', { name: 'Anlegen' }).click();
  await page.getByRole('dialog').getByText('Diesen Namen gibt es hier schon.').waitFor();
  assert.equal(aufrufe.filter((a) => a.cmd === 'dokument_oeffnen').length, 4);
  await s.kontext.close();
});

test('whole-area search, a picture hit, recent list, status bar with filters, a failing tree row, a finished sync lists again', async () => {
  const b = baum(ARCHIV);
  b.t['/Persoenlich/Briefe'].push(d('.versteckt'), f('Urlaub-a.png', 100), f('Urlaub-b.jpg', 120));
  b.t['/Persoenlich/Briefe/.versteckt'] = [f('brief-alt.txt')];
  const s = await oeffnen(b, {
    list_dir: (a) => {
      if (a.path === '/Filme/Serie') throw { code: 'other', message: 'kaputt' };
      return b.list_dir(a);
    },
    bild_laden: () => Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64'),
  }, {
    speicher: { 'kv-office-verlauf': JSON.stringify([{ bereich: 'perso', ordner: '/Persoenlich/Briefe', datei: 'Alt.txt', zeit: new Date().toISOString(), aktion: 'gespeichert' }, { bereich: 'x', ordner: '/', datei: 'weg', zeit: '', aktion: '' }]) },
  });
  const { page, aufrufe, ereignis } = s;
  // Only the failing row says so.
  await baumzeile(page, '/Filme').locator('.twisty').click();
  await baumzeile(page, '/Filme/Serie').locator('.twisty').click();
  await baumzeile(page, '/Filme/Serie').getByText('Fehler beim Laden').waitFor();
  assert.equal(await page.getByText('Fehler beim Laden').count(), 1);

  await persoOeffnen(page);
  await page.getByLabel('Filtern').fill('NOTIZ');
  await status(page).getByText('1 Einträge, 4 gefiltert').waitFor();
  await page.getByLabel('Filtern').fill('');
  await page.getByLabel('Typ').selectOption('dokumente');
  await status(page).getByText('2 Einträge, 3 gefiltert').waitFor();
  await page.getByLabel('Typ').selectOption('alle');

  const suche = page.getByLabel('Im ganzen Bereich suchen');
  await suche.fill('b');
  await suche.fill('brief');
  await page.getByText('3 Treffer für „brief“').waitFor();
  await status(page).getByText('3 Treffer im persönlichen Bereich').waitFor();
  // The walk listed every personal folder once, the system backups too, and passed over the dot folder.
  const gelistet = aufrufe.filter((a) => a.cmd === 'list_dir' && a.args.path.startsWith('/Persoenlich')).map((a) => a.args.path);
  assert.deepEqual([...new Set(gelistet)].sort(), ['/Persoenlich', '/Persoenlich/Briefe', '/Persoenlich/Systemsicherung']);
  assert.equal(gelistet.length, 3, 'a folder was listed twice');
  await page.locator('.treffer').filter({ hasText: /brief\.DOCX/ }).click();
  await zeile(page, 'brief.DOCX').waitFor();
  assert.equal(await zeile(page, 'brief.DOCX').getAttribute('aria-selected'), 'true');
  assert.equal(await suche.inputValue(), '');

  await page.getByRole('button', { name: '🕘 Zuletzt bearbeitet' }).click();
  const menue = page.getByRole('menu');
  await menue.getByText('Persönlicher Bereich › Briefe').waitFor();
  assert.match(await menue.innerText(), /gespeichert heute \d\d:\d\d/);
  assert.equal(await menue.locator('li').count(), 1);
  await menue.getByRole('button', { name: /Alt\.txt/ }).click();
  await bis(() => aufrufe.some((a) => a.cmd === 'dokument_oeffnen'), 'dokument_oeffnen');
  assert.deepEqual(aufrufe.find((a) => a.cmd === 'dokument_oeffnen').args, { bereich: 'perso', ordner: '/Persoenlich/Briefe', datei: 'Alt.txt', neu: false });
  await page.getByRole('button', { name: '🕘 Zuletzt bearbeitet' }).click();
  await menue.getByRole('button', { name: 'Liste leeren' }).click();
  await menue.getByText('Noch nichts – öffne oder speichere ein PDF, eine Tabelle oder ein Textdokument.').waitFor();
  await menue.getByRole('button', { name: 'Schliessen' }).click();

  // A picture among the hits opens the viewer over the pictures of its folder.
  await baumzeile(page, '/Persoenlich').click();
  await zeile(page, 'Notiz.txt').waitFor();
  await suche.fill('urlaub');
  await page.getByText('2 Treffer für „urlaub“').waitFor();
  await page.locator('.treffer').filter({ hasText: 'Urlaub-b.jpg' }).dblclick();
  const betrachter = page.locator('.bildbetrachter');
  await betrachter.getByText('Urlaub-b.jpg · 120 B · 2 von 2').waitFor();
  await page.keyboard.press('ArrowLeft');
  await betrachter.getByText('Urlaub-a.png · 100 B · 1 von 2').waitFor();
  await betrachter.getByTitle('Schliessen').click();
  await betrachter.waitFor({ state: 'detached' });
  await suche.fill('');

  // A pass of the folder mirror that finished lists the shown folder again; progress within a pass does not.
  const listen = () => aufrufe.filter((a) => a.cmd === 'list_dir' && a.args.path === '/Persoenlich').length;
  const paar = { id: 'p1', state: 'idle', done: 0, total: 0, files: 3, localFiles: 3, lastSync: '2026-12-19 10:00', pendingDeletes: 0, problems: [] };
  b.t['/Persoenlich'].push(f('vom-sync.txt'));
  await ereignis('sync-changed', { paused: false, pairs: [paar], log: [] });
  await zeile(page, 'vom-sync.txt').waitFor();
  const vorher = listen();
  await ereignis('sync-changed', { paused: false, pairs: [{ ...paar, state: 'syncing', done: 1, total: 2 }], log: ['läuft'] });
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(listen(), vorher, 'progress listed the area again');
  b.t['/Persoenlich'].push(f('noch-einer.txt'));
  await ereignis('sync-changed', { paused: false, pairs: [{ ...paar, lastSync: '2026-12-19 10:05', files: 4 }], log: [] });
  await zeile(page, 'noch-einer.txt').waitFor();
  await s.kontext.close();
});

test('20,000 entries build only the visible rows; sorting by a column and back', async () => {
  const viele = Array.from({ length: 20000 }, (_, i) => f(`datei ${i}.bin`, i));
  const s = await oeffnen(baum({ ...ARCHIV, '/Filme': [d('Z'), ...viele] }));
  const { page } = s;
  await zeile(page, 'Filme').dblclick();
  await zeile(page, 'datei 0.bin').waitFor();
  assert.ok((await page.locator('.dateiliste .zeile').count()) < 60);
  await page.locator('.dateiliste-rumpf').evaluate((el) => (el.scrollTop = 26 * 10000));
  await zeile(page, 'datei 9999.bin').waitFor();
  assert.ok((await page.locator('.dateiliste .zeile').count()) < 60);
  await page.getByRole('button', { name: 'Grösse' }).click();
  await page.getByRole('button', { name: 'Grösse ▲' }).click();
  await page.getByRole('button', { name: 'Grösse ▼' }).waitFor();
  assert.deepEqual((await namen(page)).slice(0, 2), ['Z', 'datei 19999.bin']);
  await page.locator('.dateiliste-rumpf').focus();
  await page.keyboard.press('Control+a');
  await page.getByRole('button', { name: '⬇ Herunterladen' }).waitFor();
  assert.equal(await page.getByRole('button', { name: '⬇ Herunterladen' }).isDisabled(), false);
  await status(page).getByText('20001 Einträge').waitFor();
  await s.kontext.close();
});

test('moderators: folder sizes, properties, a superseded pattern search is dropped, hit actions, two panes', async () => {
  const b = baum(ARCHIV);
  let antworten = [];
  const s = await oeffnen(b, {
    is_moderator: () => true,
    target_dir: () => '/ziel',
    enqueue: ({ items }) => items.length,
    mod_ki: ({ path, body }) => {
      if (path === 'groesse')
        return { bytes: 5 * 1024 ** 3, dateien: 12, ordner: 2, kinder: [{ name: 'Serie', bytes: 4 * 1024 ** 3, dateien: 10, ist_ordner: true }, { name: 'a.mkv', bytes: 1024 ** 3, dateien: 1, ist_ordner: false }], unvollstaendig: true, dauer_s: 3 };
      return new Promise((r) => antworten.push({ muster: body.muster, r }));
    },
  });
  const { page, aufrufe } = s;
  await zeile(page, 'Filme').click();
  await page.getByRole('button', { name: '✎ Umbenennen' }).waitFor();
  await zeile(page, 'Filme').dblclick();
  await zeile(page, 'Serie').waitFor();
  await page.getByRole('button', { name: '📊 Ordnergrössen' }).click();
  await page.getByText('5.0 GB in 12 Dateien (nicht vollständig gezählt)').waitFor();
  assert.equal(await zeile(page, 'Serie').locator('.groesse').innerText(), '4.0 GB');
  await page.getByRole('button', { name: 'ℹ Eigenschaften' }).click();
  const dlg = page.getByRole('dialog');
  await dlg.getByText('Nicht alles gezählt (sehr grosser Ordner oder nicht lesbare Unterordner) – die Werte sind Mindestwerte.').waitFor();
  await dlg.getByText('80.0 %').waitFor();
  await dlg.getByText('Gezählt in 3 s.').waitFor();
  await dlg.getByRole('button', { name: 'Schliessen' }).click();

  // Two searches; the first answers last and is dropped.
  const muster = page.getByLabel('Muster ab hier');
  await muster.fill('*.alt');
  await muster.press('Enter');
  await muster.fill('*.mkv');
  await muster.press('Enter');
  await bis(() => antworten.length === 2, 'two searches sent');
  antworten[1].r({ treffer: [{ pfad: '/Filme/a.mkv', name: 'a.mkv', groesse: 700, geaendert: '' }, { pfad: '/Filme/Serie/x.mkv', name: 'x.mkv', groesse: 5, geaendert: '' }], unvollstaendig: true });
  await page.getByText(/^2 Treffer – nicht vollständig/).waitFor();
  antworten[0].r({ treffer: [{ pfad: '/Filme/alt.alt', name: 'alt.alt', groesse: 1, geaendert: '' }], unvollstaendig: false });
  await page.waitForTimeout(200);
  assert.equal(await page.getByText('alt.alt').count(), 0, 'the superseded answer was shown');
  assert.deepEqual(aufrufe.filter((a) => a.cmd === 'mod_ki' && a.args.path === 'suche').map((a) => a.args.body), [
    { pfad: '/Filme', muster: '*.alt' },
    { pfad: '/Filme', muster: '*.mkv' },
  ]);
  await page.locator('.treffer').first().click();
  await page.locator('.treffer').nth(1).click({ modifiers: ['Shift'] });
  await page.getByRole('button', { name: '⇩ Herunterladen' }).click();
  await bis(() => aufrufe.filter((a) => a.cmd === 'enqueue').length === 2, 'one queue request per folder');
  await page.getByRole('button', { name: '🗑 Löschen …' }).click();
  await page.getByRole('dialog').getByText('2 Einträge in den Moderations-Papierkorb verschieben?', { exact: false }).waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'In den Papierkorb' }).click();
  await page.getByText(/^0 Treffer/).waitFor();
  await muster.press('Escape');

  // Two panes: the right one opens at the current folder; moves go between them.
  await page.getByRole('button', { name: '◫ 2 Fenster' }).click();
  assert.equal(await page.evaluate(() => localStorage.getItem('kv-zwei-fenster')), '1');
  await page.getByText('Knöpfe gelten für das linke Fenster.').waitFor();
  await page.getByRole('button', { name: '→' }).click();
  await status(page).getByText('Bitte im linken Fenster etwas auswählen.').waitFor();
  const rechts = page.locator('.fensterhaelfte').nth(1);
  const linksH = page.locator('.fensterhaelfte').nth(0);
  await linksH.locator('.zeile[data-name="b.jpg"]').click();
  await page.getByRole('button', { name: '→' }).click();
  await status(page).getByText('Beide Fenster zeigen denselben Ordner.').waitFor();
  await rechts.locator('.zeile[data-name="Serie"]').dblclick();
  await rechts.locator('.zeile[data-name="Staffel 1"]').waitFor();
  await page.getByText('Knöpfe gelten für das rechte Fenster.').waitFor();
  await linksH.locator('.zeile[data-name="b.jpg"]').click();
  await page.keyboard.press('F6');
  await status(page).getByText('1 Eintrag nach „/Filme/Serie“ verschoben.').waitFor();
  assert.deepEqual(aufrufe.find((a) => a.cmd === 'mod_move').args, { items: [{ path: '/Filme/b.jpg', isDir: false, size: 300 }], target: '/Filme/Serie' });
  await rechts.locator('.zeile[data-name="b.jpg"]').waitFor();
  await rechts.getByRole('button', { name: '⬆' }).click();
  await rechts.getByRole('button', { name: '⬆' }).click();
  await rechts.locator('.zeile[data-name="liesmich.pdf"]').waitFor();
  await linksH.locator('.zeile[data-name="c.svg"]').click();
  await page.getByRole('button', { name: '→' }).click();
  await status(page).getByText('Hauptordner werden nicht verändert – bitte auf beiden Seiten einen Unterordner öffnen.').waitFor();
  await page.screenshot({ path: join(fotos, 'dateien-zwei-fenster-de.png') });
  await s.kontext.close();

  // The stored mode returns once the moderator right is known; non-moderators never get it.
  for (const [mod, panes] of [[true, 1], [false, 0]]) {
    const z = await oeffnen(baum(ARCHIV), { is_moderator: () => mod }, { speicher: { 'kv-zwei-fenster': '1' } });
    if (panes) await z.page.locator('.zwei-fenster').waitFor();
    else await z.page.waitForTimeout(300);
    assert.equal(await z.page.locator('.zwei-fenster').count(), panes);
    await z.kontext.close();
  }
});

test('moderators: answers after their pane moved on, properties at the root, pattern hits: the viewer over their folder, one target question, a mixed deletion', async () => {
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
  const groessen = {
    '/': { bytes: 100, dateien: 3, ordner: 4, kinder: ['Filme', 'Persoenlich', '_Papierkorb-Moderation', 'Upload'].map((name) => ({ name, bytes: 25, dateien: 1, ist_ordner: true })), unvollstaendig: false, dauer_s: 4.2009e-5 },
    '/Filme': { bytes: 5 * 1024 ** 3, dateien: 12, ordner: 2, kinder: [{ name: 'Serie', bytes: 4 * 1024 ** 3, dateien: 10, ist_ordner: true }, { name: 'Staffel 1', bytes: 1024 ** 3, dateien: 2, ist_ordner: true }], unvollstaendig: true, dauer_s: 1.234 },
  };
  let halten = null; // while set, size answers wait here
  const b = baum({ ...ARCHIV, '/': [...ARCHIV['/'], d('Zwischenspeicher-1')], '/Zwischenspeicher-1': [f('teil.rar', 50)] });
  const s = await oeffnen(
    b,
    {
      is_moderator: () => true,
      target_dir: () => null,
      'dialog|open': () => '/home/anna/Ziel',
      enqueue: ({ items }) => items.length,
      bild_laden: () => png,
      mod_ki: ({ path, body }) => {
        if (path === 'groesse') return halten ? new Promise((r) => halten.push(() => r(groessen[body.pfad]))) : groessen[body.pfad];
        return { treffer: [{ pfad: '/Filme/b.jpg', name: 'b.jpg', groesse: 300, geaendert: '' }, { pfad: '/Zwischenspeicher-1/teil.rar', name: 'teil.rar', groesse: 50, geaendert: '' }], unvollstaendig: false };
      },
    },
    {},
    { 'GET konto/player': { erlaubt: true, archiv: true } },
  );
  const { page, aufrufe, rahmen } = s;
  const dlg = page.getByRole('dialog');

  // At the root the properties leave out what the root never lists; a quick count reads as such.
  await page.getByRole('button', { name: 'ℹ Eigenschaften' }).click();
  await dlg.getByText('Gezählt in < 0.01 s.').waitFor();
  assert.deepEqual(await dlg.locator('table.eigenschaften tr td:first-child').allInnerTexts(), ['📁 Filme', '📁 Upload']);
  await dlg.getByRole('button', { name: 'Schliessen' }).click();

  // A count answered after the folder changed lands nowhere, neither the sizes nor the line.
  await zeile(page, 'Filme').dblclick();
  await zeile(page, 'Serie').waitFor();
  halten = [];
  await page.getByRole('button', { name: '📊 Ordnergrössen' }).click();
  await page.getByText('Zähle Dateien … (bei grossen Ordnern bis zu einer Minute)').waitFor();
  await zeile(page, 'Serie').dblclick();
  await zeile(page, 'Staffel 1').waitFor();
  await page.getByText(/^Zähle Dateien/).waitFor({ state: 'detached' });
  await bis(() => halten.length === 1, 'the count asked');
  halten.shift()();
  await page.waitForTimeout(200);
  assert.equal(await page.getByText(/in 12 Dateien/).count(), 0, 'the line of /Filme shown in /Filme/Serie');
  assert.equal(await zeile(page, 'Staffel 1').locator('.groesse').innerText(), '', 'the sizes of /Filme landed in /Filme/Serie');

  // Two panes at /Filme: a count of the left one stays with it, sizes and line, while the right one became active.
  await baumzeile(page, '/Filme').click();
  await zeile(page, 'Serie').waitFor();
  await page.getByRole('button', { name: '◫ 2 Fenster' }).click();
  const linksH = page.locator('.fensterhaelfte').nth(0);
  const rechts = page.locator('.fensterhaelfte').nth(1);
  await rechts.locator('.zeile[data-name="Serie"]').waitFor();
  await page.getByRole('button', { name: '📊 Ordnergrössen' }).click();
  await bis(() => halten.length === 1, 'the count asked');
  await rechts.dispatchEvent('mousedown');
  await page.getByText('Knöpfe gelten für das rechte Fenster.').waitFor();
  halten.shift()();
  await linksH.locator('.zeile[data-name="Serie"] .groesse').getByText('4.0 GB').waitFor();
  assert.equal(await rechts.locator('.zeile[data-name="Serie"] .groesse').innerText(), '');
  await linksH.getByText('5.0 GB in 12 Dateien (nicht vollständig gezählt)').waitFor();
  assert.equal(await page.getByText(/in 12 Dateien/).count(), 1);
  halten = null;
  await page.getByRole('button', { name: '◫ 2 Fenster' }).click();
  await page.locator('.zwei-fenster').waitFor({ state: 'detached' });

  // A picture among the pattern hits: the viewer over its folder; keys typed into a field stay there.
  const muster = page.getByLabel('Muster ab hier');
  await muster.fill('*');
  await muster.press('Enter');
  await page.getByText(/^2 Treffer/).waitFor();
  await page.locator('.treffer').filter({ hasText: 'b.jpg' }).dblclick();
  const betrachter = page.locator('.bildbetrachter');
  await betrachter.getByText('b.jpg · 300 B · 1 von 4').waitFor();
  await page.getByLabel('Filtern').focus();
  await page.keyboard.type(' +0');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.getByLabel('Filtern').inputValue(), ' +0');
  await betrachter.getByText('b.jpg · 300 B · 1 von 4').waitFor();
  await betrachter.getByRole('button', { name: 'Einpassen' }).waitFor();
  await betrachter.getByTitle('Schliessen').click();
  await betrachter.waitFor({ state: 'detached' });
  await page.getByLabel('Filtern').fill('');

  // Hits of two folders: the target is asked once, one queue request per folder.
  await page.locator('.treffer').first().click();
  await page.locator('.treffer').nth(1).click({ modifiers: ['Shift'] });
  await page.getByRole('button', { name: '⇩ Herunterladen' }).click();
  await status(page).getByText('2 Datei(en) zur Warteschlange hinzugefügt → /home/anna/Ziel').waitFor();
  assert.equal(rahmen.filter((a) => a.cmd === 'dialog|open').length, 1, 'asked per folder');
  assert.deepEqual(aufrufe.filter((a) => a.cmd === 'enqueue').map((a) => [a.args.items.map((i) => i.path), a.args.target]), [
    [['/Filme/b.jpg'], '/home/anna/Ziel'],
    [['/Zwischenspeicher-1/teil.rar'], '/home/anna/Ziel'],
  ]);

  // A deletion with a hit of a staging folder says that it is permanent.
  await page.getByRole('button', { name: '🗑 Löschen …' }).click();
  await dlg.getByRole('heading', { name: 'Endgültig löschen?' }).waitFor();
  await dlg.getByText('2 Einträge im Zwischenspeicher endgültig löschen?', { exact: false }).waitFor();
  await dlg.getByRole('button', { name: 'Abbrechen' }).click();
  await s.kontext.close();
});

test('shared links: move into "Shared", password rules, create and list', async () => {
  const b = baum(ARCHIV);
  const links = [];
  const s = await oeffnen(b, {}, {}, {
    'GET konto/shared': () => ({ links, tage: [1, 7] }),
    'POST konto/shared': (body) => {
      links.push({ id: 'k1', name: 'Notiz.txt', pfad: body.pfad, link: 'https://korvane.ch/s/k1', ablauf: '2026-12-24' });
      return { link: 'https://korvane.ch/s/k1', name: 'Notiz.txt', ablauf: '2026-12-24' };
    },
  });
  const { page, aufrufe } = s;
  await persoOeffnen(page);
  // Nothing is shared out of the system backups or the trash: the button is off and says why.
  const sharedKnopf = page.getByRole('button', { name: '🔗 Shared' });
  await zeile(page, 'Systemsicherung').click();
  assert.equal(await sharedKnopf.isDisabled(), true);
  assert.match(await sharedKnopf.getAttribute('title'), /Computer-Backup/);
  await zeile(page, 'Systemsicherung').dblclick();
  await zeile(page, 'stand.bin').click();
  assert.equal(await sharedKnopf.isDisabled(), true);
  assert.match(await sharedKnopf.getAttribute('title'), /Computer-Backup/);
  await page.getByRole('button', { name: '🗑 Papierkorb' }).click();
  await page.getByRole('button', { name: 'Papierkorb leeren' }).waitFor();
  assert.equal(await sharedKnopf.isDisabled(), true);
  assert.match(await sharedKnopf.getAttribute('title'), /Wiederherstellen/);
  await baumzeile(page, '/Persoenlich').click();
  await zeile(page, 'Notiz.txt').click();
  assert.equal(await sharedKnopf.isDisabled(), false);
  await sharedKnopf.click();
  await page.getByText('„Notiz.txt“ wird dafür in den Ordner „Shared“ verschoben.').waitFor();
  await page.getByRole('button', { name: 'Weiter' }).click();
  const feld = page.getByLabel('Kennwort für den Link (6 bis 72 Zeichen)');
  await feld.waitFor();
  assert.deepEqual(aufrufe.find((a) => a.cmd === 'perso_rename').args, { path: '/Persoenlich/Notiz.txt', target: '/Persoenlich/Shared/Notiz.txt', isDir: false });
  for (const [k, meldung] of [['x'.repeat(5), 'Das Kennwort braucht mindestens 6 Zeichen.'], ['x'.repeat(73), 'Das Kennwort darf höchstens 72 Zeichen haben.']]) {
    await feld.fill(k);
    await page.getByRole('button', { name: 'Link erzeugen' }).click();
    await page.getByText(meldung).waitFor();
    assert.equal(await feld.inputValue(), k);
  }
  assert.ok(!kontoPfade(aufrufe).includes('POST konto/shared'));
  await feld.fill('geheim-123');
  await page.getByLabel('Gültig').selectOption('7');
  await page.getByRole('button', { name: 'Link erzeugen' }).click();
  await page.locator('.neuer-link').getByText('https://korvane.ch/s/k1').waitFor();
  assert.deepEqual(aufrufe.find((a) => a.args?.path === 'konto/shared' && a.args.method === 'POST').args.body, { pfad: '/Persoenlich/Shared/Notiz.txt', kennwort: 'geheim-123', tage: 7 });
  await page.locator('ul.links li').getByText('Notiz.txt').waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'Schliessen' }).click();
  await zeile(page, 'Notiz.txt').waitFor();
  await s.kontext.close();
});

test('download panel: summary, rows and buttons per state, height and collapse stored', async () => {
  const s = await oeffnen(baum(ARCHIV), { queue: () => [] });
  const { page, aufrufe, ereignis } = s;
  await page.getByText('Noch keine Downloads').waitFor();
  await ereignis('queue-changed', [
    { id: 1, name: 'a.mkv', localPath: '/d/a.mkv', state: 'running', done: 1024, total: 4096, speed: 1024, error: null },
    { id: 2, name: 'b.mkv', localPath: '/d/b.mkv', state: 'error', done: 0, total: 0, speed: 0, error: 'Verbindung verloren' },
    { id: 3, name: 'c.mkv', localPath: '/d/c.mkv', state: 'skipped', done: 0, total: 0, speed: 0, error: null },
  ]);
  const panel = page.locator('.downloadpanel');
  await panel.getByText('1 aktiv/wartend · 1.0 KB/s').waitFor();
  await panel.getByText('Lädt · 1.0 KB / 4.0 KB · 1.0 KB/s · noch 3 s').waitFor();
  const knoepfe = async (id) => panel.locator(`.job[data-id="${id}"] .jobknoepfe button`).evaluateAll((b) => b.map((x) => x.title));
  assert.deepEqual(await knoepfe(1), ['Pause', 'Abbrechen']);
  assert.deepEqual(await knoepfe(2), ['Fortsetzen', 'Abbrechen']);
  assert.deepEqual(await knoepfe(3), []);
  await panel.locator('.job[data-id="2"]').getByTitle('Fortsetzen').click();
  await panel.getByRole('button', { name: 'Erledigte entfernen' }).click();
  await bis(() => aufrufe.some((a) => a.cmd === 'clear_finished'), 'clear_finished');
  assert.deepEqual(aufrufe.find((a) => a.cmd === 'resume_download').args, { id: 2 });
  const trenner = panel.locator('.trenner');
  const box = await trenner.boundingBox();
  await page.mouse.move(box.x + 50, box.y + 2);
  await page.mouse.down();
  await page.mouse.move(box.x + 50, box.y + 2 - 60);
  await page.mouse.up();
  assert.equal(await page.evaluate(() => localStorage.getItem('kv-queue-hoehe')), '250');
  await panel.getByTitle('Downloads einklappen – mehr Platz für den Bereich darüber').click();
  await panel.getByText('1 aktiv/wartend · 1.0 KB/s · 1 Fehler').waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem('kv-downloads-zu')), '1');
  await s.kontext.close();
});

test('settings: change, save, reopen; a failure stays in the dialog; the language switch', async () => {
  let gespeichert = { targetMode: 'downloads', customDir: '', onConflict: 'rename', parallel: 2, bandwidthKbps: 0 };
  let n = 0;
  const s = await oeffnen(baum(ARCHIV), {
    get_settings: () => gespeichert,
    save_settings: ({ settings }) => {
      if (n++ === 0) throw { code: 'other', message: 'Platte voll.' };
      gespeichert = settings;
    },
    'dialog|open': () => '/home/anna/Eigene',
    'app|version': () => '0.50.69',
  });
  const { page, aufrufe } = s;
  await page.getByTitle('Einstellungen').click();
  const dlg = page.getByRole('dialog', { name: 'Einstellungen' });
  await dlg.getByText('Korvane Download 0.50.69').waitFor();
  await dlg.getByLabel('Eigener Ordner').click();
  await dlg.getByText('/home/anna/Eigene').waitFor();
  await dlg.getByLabel('Überspringen').check();
  await dlg.locator('input[type=range]').fill('4');
  await dlg.getByText('Gleichzeitige Downloads: 4').waitFor();
  await dlg.getByLabel('Bandbreitenlimit').fill('-300');
  assert.equal(await dlg.getByLabel('Bandbreitenlimit').inputValue(), '0');
  await dlg.getByLabel('Bandbreitenlimit').fill('500');
  await dlg.getByRole('button', { name: 'Speichern' }).click();
  await dlg.getByText('Platte voll.').waitFor();
  await dlg.getByRole('button', { name: 'Speichern' }).click();
  await dlg.waitFor({ state: 'detached' });
  assert.deepEqual(gespeichert, { targetMode: 'custom', customDir: '/home/anna/Eigene', onConflict: 'skip', parallel: 4, bandwidthKbps: 500 });
  await page.getByTitle('Einstellungen').click();
  assert.equal(await dlg.getByLabel('Überspringen').isChecked(), true);
  await dlg.getByLabel('English').check();
  await dlg.getByRole('button', { name: 'Speichern' }).click();
  await page.getByRole('tab', { name: '📁 Archive' }).waitFor();
  await bis(() => kontoPfade(aufrufe).includes('POST konto/sprache'), 'the language reached the account');
  assert.equal(await page.evaluate(() => localStorage.getItem('kv-sprache')), 'en');
  await page.getByRole('button', { name: '⬇ Download' }).waitFor();
  await status(page).getByText('4 entries').waitFor();
  await page.screenshot({ path: join(fotos, 'dateien-archiv-en.png') });
  const text = await page.locator('body').innerText();
  for (const deutsch of ['Herunterladen', 'Einträge', 'Noch keine', 'Typen', 'Geändert', 'Grösse']) assert.ok(!text.includes(deutsch), `German left: ${deutsch}`);
  await s.kontext.close();
});

test('update notice: 3 s after start, postponed for a day, newer and mandatory versions, manual check, sign-in size', async () => {
  let angebot = { current: '1.0', available: true, version: '2.0', notes: 'Neu: alles', mandatory: false, canInstall: true, fragtKennwort: true };
  const s = await seiteOeffnen(grund({ update_check: () => angebot }), { uhr: 'steht' });
  const { page, aufrufe, rahmen } = s;
  await page.getByLabel('Benutzer').waitFor();
  // The notice mounted a moment before the form showed; from here time is ours.
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 300);
  await page.clock.runFor(2000);
  assert.ok(!aufrufe.some((a) => a.cmd === 'update_check'), 'checked too early');
  await page.clock.runFor(1000);
  const dlg = page.getByRole('dialog', { name: '🎉 Neue Version verfügbar' });
  await dlg.getByText('Version 2.0 ist da (installiert: 1.0).').waitFor();
  await dlg.getByText('Linux fragt beim Aktualisieren einmal nach deinem Kennwort (Installation des Pakets).').waitFor();
  await bis(() => rahmen.some((a) => a.cmd === 'window|set_size' && a.args.width === 560 && a.args.height === 640), 'the window grew');
  await dlg.getByRole('button', { name: 'Später erinnern' }).click();
  const spaeter = JSON.parse(await page.evaluate(() => localStorage.getItem('kv-update-spaeter')));
  assert.equal(spaeter.version, '2.0');
  assert.equal(spaeter.bis - (await page.evaluate(() => Date.now())), 86_400_000);
  await page.getByRole('button', { name: '🎉 Version 2.0 verfügbar – anzeigen' }).waitFor();
  // Six hours later the same version stays quiet; a newer one opens the dialog.
  await page.clock.runFor(21_600_000);
  await bis(() => aufrufe.filter((a) => a.cmd === 'update_check').length === 2, 'the second check');
  assert.equal(await dlg.count(), 0);
  angebot = { ...angebot, version: '2.1', mandatory: true, canInstall: false, downloadPage: 'https://korvane.ch/' };
  await page.clock.runFor(21_600_000);
  const wichtig = page.getByRole('dialog', { name: '⚠ Wichtiges Update' });
  await wichtig.getByText('Diese Installation kann sich nicht selbst aktualisieren – bitte das neue Paket von der Download-Seite installieren.').waitFor();
  assert.equal(await wichtig.getByRole('button', { name: 'Später erinnern' }).count(), 0);
  await wichtig.getByRole('button', { name: 'Download-Seite öffnen' }).click();
  await bis(() => rahmen.some((a) => a.cmd === 'opener|open_url' && a.args.url === 'https://korvane.ch/'), 'the download page');
  await s.kontext.close();

  // A manual check without an offer, and a failing install.
  let pruefen = () => ({ current: '1.0', available: false });
  const z = await oeffnen(baum(ARCHIV), {
    update_check: () => pruefen(),
    update_install: () => {
      throw { code: 'other', message: 'Signatur falsch.' };
    },
  });
  await z.page.evaluate(() => window.dispatchEvent(new Event('kv-update-check')));
  await z.page.getByRole('dialog', { name: 'Updates' }).getByText('Du hast die neueste Version (1.0).').waitFor();
  await z.page.getByRole('button', { name: 'OK' }).click();
  pruefen = () => ({ current: '1.0', available: true, version: '3.0', canInstall: true });
  await z.page.evaluate(() => localStorage.setItem('kv-update-spaeter', JSON.stringify({ version: '3.0', bis: Date.now() + 1e9 })));
  await z.page.evaluate(() => window.dispatchEvent(new Event('kv-update-check')));
  const dlg2 = z.page.getByRole('dialog', { name: '🎉 Neue Version verfügbar' });
  await dlg2.getByRole('button', { name: 'Jetzt aktualisieren' }).click();
  await dlg2.getByText('Signatur falsch.').waitFor();
  assert.equal(await dlg2.getByRole('button', { name: 'Jetzt aktualisieren' }).isDisabled(), false);
  await z.kontext.close();
});

test('storage-full banner from the figures and the signal; hidden until the next start', async () => {
  const s = await oeffnen(baum(ARCHIV), { perso_quota: () => 10 * 1024 ** 2, perso_usage: () => 6 * 1024 ** 2 });
  const { page } = s;
  const banner = page.locator('.speicherbanner');
  await banner.getByText('⚠ Dein Speicher ist voll (6.0 MB von 10 MB belegt)').waitFor();
  await persoOeffnen(page);
  await page.locator('.speicherbalken').getByText('6.0 MB von 10 MB belegt').waitFor();
  await banner.getByRole('button', { name: 'Ausblenden' }).click();
  await banner.waitFor({ state: 'detached' });
  // Hidden, it stays away for this run: a full signal and figures read again do not bring it back.
  const lesungen = s.aufrufe.filter((a) => a.cmd === 'perso_usage').length;
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('kv-speicher', { detail: { voll: true } })));
  await page.getByRole('tab', { name: '📁 Archiv' }).click();
  await bis(() => s.aufrufe.filter((a) => a.cmd === 'perso_usage').length > lesungen, 'the usage read again');
  await page.waitForTimeout(200);
  assert.equal(await banner.count(), 0);
  await s.kontext.close();
  // The next start shows it again.
  const neu = await oeffnen(baum(ARCHIV), { perso_quota: () => 10 * 1024 ** 2, perso_usage: () => 6 * 1024 ** 2 });
  await neu.page.locator('.speicherbanner').getByText('⚠ Dein Speicher ist voll (6.0 MB von 10 MB belegt)').waitFor();
  await neu.kontext.close();
  const z = await oeffnen(baum(ARCHIV));
  assert.equal(await z.page.locator('.speicherbanner').count(), 0);
  await z.page.evaluate(() => window.dispatchEvent(new CustomEvent('kv-speicher', { detail: { voll: true } })));
  await z.page.locator('.speicherbanner').getByText(/Du kannst gerade nichts speichern/).waitFor();
  await z.kontext.close();
});

// The upload list in every state, as the back end sends it.
const UPLOADS = [
  { id: 1, name: 'Album/01.mp3', area: 'upload', state: 'running', sent: 1024, size: 4096, speed: 2048, message: null },
  { id: 2, name: 'b.mkv', area: 'upload', state: 'queued', sent: 0, size: 10, speed: 0, message: null },
  { id: 3, name: 'c.flac', area: 'upload', state: 'done', sent: 10, size: 10, speed: 0, message: null },
  { id: 4, name: 'setup.exe', area: 'upload', state: 'rejected', sent: 0, size: 10, speed: 0, message: 'Programme und Skripte sind nicht erlaubt.' },
  { id: 5, name: 'd.mp4', area: 'upload', state: 'error', sent: 5, size: 10, speed: 0, message: 'Der Speicher ist voll.' },
  { id: 6, name: 'e.ogg', area: 'upload', state: 'canceled', sent: 0, size: 10, speed: 0, message: 'Abgebrochen' },
  { id: 7, name: 'privat.txt', area: 'perso', state: 'running', sent: 0, size: 10, speed: 0, message: null },
];
const uploadZeile = (page, id) => page.locator(`.uploadliste .job[data-id="${id}"]`);

test('archive inbox: pickers with the media filter, result lines, rows per state, cancel and clear, drops on the window', async () => {
  for (const sprache of ['de', 'en']) {
    const b = baum(ARCHIV);
    let antwort = { accepted: 2, skipped: 1 };
    const s = await oeffnen(b, {
      upload_endungen: () => ['mp3', 'mkv'],
      'dialog|open': () => ['/home/anna/Musik/a.mp3', '/home/anna/Musik/b.mkv', '/home/anna/Musik/cover.jpg'],
      enqueue_uploads: () => {
        if (antwort instanceof Error) throw { code: 'other', message: antwort.message };
        return antwort;
      },
      uploads: () => [],
    }, { sprache });
    const { page, aufrufe, rahmen, ereignis } = s;
    const de = sprache === 'de';
    await zeile(page, 'Upload').dblclick();
    await page.getByText(de ? 'Dateien oder ganze Ordner hierher ziehen' : 'Drag files or whole folders here').waitFor();
    await page.getByText(de ? 'Noch nichts hochgeladen' : 'Nothing uploaded yet').waitFor();
    assert.equal(await page.locator('.dateiliste').count(), 0, 'no listing in the inbox');
    assert.ok(!aufrufe.some((a) => a.cmd === 'list_dir' && a.args.path === '/Upload'));

    await bis(() => aufrufe.some((a) => a.cmd === 'upload_endungen'), 'upload_endungen');
    await page.getByRole('button', { name: de ? 'Dateien auswählen …' : 'Choose files …' }).click();
    const zeileText = page.locator('.eingang-zeile');
    await zeileText.getByText(de ? '2 Datei(en) werden hochgeladen. 1 andere Datei(en) übersprungen (z. B. Cover, Booklets).' : '2 file(s) are being uploaded. 1 other file(s) skipped (e.g. covers, booklets).').waitFor();
    const wahl = rahmen.find((a) => a.cmd === 'dialog|open').args;
    assert.deepEqual([wahl.multiple, wahl.directory, wahl.filters], [true, undefined, [{ name: de ? 'Audio und Video' : 'Audio and video', extensions: ['mp3', 'mkv'] }]]);
    assert.deepEqual(aufrufe.find((a) => a.cmd === 'enqueue_uploads').args, {
      paths: ['/home/anna/Musik/a.mp3', '/home/anna/Musik/b.mkv', '/home/anna/Musik/cover.jpg'],
      persoDir: null,
      free: null,
    });
    // Folders; nothing accepted.
    antwort = { accepted: 0, skipped: 0 };
    await page.getByRole('button', { name: de ? 'Ordner auswählen …' : 'Choose folders …' }).click();
    await zeileText.getByText(de ? 'Keine Audio- oder Videodatei dabei.' : 'No audio or video file among them.', { exact: true }).waitFor();
    assert.equal(rahmen.filter((a) => a.cmd === 'dialog|open')[1].args.directory, true);

    // The rows: label, counts while running, the message (an error unless cancelled), "✕" for open ones.
    await ereignis('uploads-changed', UPLOADS);
    await uploadZeile(page, 6).waitFor();
    const zeilen = await page.locator('.uploadliste .job').evaluateAll((z) =>
      z.map((x) => [x.dataset.id, x.querySelector('.jobzustand').textContent, !!x.querySelector('.jobzustand .fehler'), !!x.querySelector('button'), x.querySelector('progress').value]),
    );
    assert.deepEqual(zeilen, de ? [
      ['1', 'Wird hochgeladen · 1.0 KB / 4.0 KB · 2.0 KB/s', false, true, 25],
      ['2', 'Wartet', false, true, 0],
      ['3', 'Hochgeladen', false, false, 100],
      ['4', 'Abgelehnt Programme und Skripte sind nicht erlaubt.', true, false, 0],
      ['5', 'Fehler Der Speicher ist voll.', true, false, 50],
      ['6', 'Abgebrochen Abgebrochen', false, false, 0],
    ] : [
      ['1', 'Uploading · 1.0 KB / 4.0 KB · 2.0 KB/s', false, true, 25],
      ['2', 'Waiting', false, true, 0],
      ['3', 'Uploaded', false, false, 100],
      ['4', 'Rejected Programme und Skripte sind nicht erlaubt.', true, false, 0],
      ['5', 'Error Der Speicher ist voll.', true, false, 50],
      ['6', 'Cancelled Abgebrochen', false, false, 0],
    ]);
    await page.screenshot({ path: join(fotos, `uploads-eingang-${sprache}.png`) });
    if (!de) {
      await s.kontext.close();
      continue;
    }
    await uploadZeile(page, 2).getByRole('button', { name: '✕' }).click();
    await bis(() => aufrufe.some((a) => a.cmd === 'cancel_upload'), 'cancel_upload');
    assert.deepEqual(aufrufe.find((a) => a.cmd === 'cancel_upload').args, { id: 2 });
    await page.getByRole('button', { name: 'Erledigte entfernen' }).click();
    await bis(() => aufrufe.some((a) => a.cmd === 'clear_uploads'), 'clear_uploads');
    await ereignis('uploads-changed', UPLOADS.filter((u) => u.state === 'running'));
    await uploadZeile(page, 3).waitFor({ state: 'detached' });
    assert.equal(await page.getByRole('button', { name: 'Erledigte entfernen' }).count(), 0, 'only open uploads left');

    // Files dropped anywhere on the window; the zone shows the drag.
    await ereignis('kv:ziehen', { type: 'enter', paths: ['/tmp/x.mp3'] });
    await page.locator('.ablagezone.ueber').waitFor();
    antwort = new Error('Diese Datei wurde weder gewählt noch hineingezogen.');
    await ereignis('kv:ziehen', { type: 'drop', paths: ['/tmp/x.mp3'] });
    await page.locator('.eingang-zeile.fehler').getByText('Diese Datei wurde weder gewählt noch hineingezogen.').waitFor();
    assert.equal(await page.locator('.ablagezone.ueber').count(), 0);
    assert.deepEqual(aufrufe.filter((a) => a.cmd === 'enqueue_uploads').at(-1).args, { paths: ['/tmp/x.mp3'], persoDir: null, free: null });
    // Elsewhere in the archive a drop uploads nothing.
    const vorher = aufrufe.filter((a) => a.cmd === 'enqueue_uploads').length;
    await baumzeile(page, '/Filme').click();
    await zeile(page, 'a.mkv').waitFor();
    await ereignis('kv:ziehen', { type: 'drop', paths: ['/tmp/y.mp3'] });
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(aufrufe.filter((a) => a.cmd === 'enqueue_uploads').length, vorher);
    await s.kontext.close();
  }
});

test('personal uploads: "Ersetzen?" before names that exist, free space, drop hint, status line, a finished upload lists again', async () => {
  const b = baum(ARCHIV);
  let wahl = ['/home/anna/Notiz.txt. ', '/home/anna/Bilder'];
  const s = await oeffnen(b, { 'dialog|open': () => wahl, enqueue_uploads: ({ paths }) => ({ accepted: paths.length, skipped: 1 }), uploads: () => [] });
  const { page, aufrufe, rahmen, ereignis } = s;
  await persoOeffnen(page);
  await page.getByText('Noch nichts hochgeladen').waitFor();
  await page.locator('.speicherbalken .balken').waitFor();
  const einreihen = () => aufrufe.filter((a) => a.cmd === 'enqueue_uploads');

  // A name that exists: asked first; cancelled, nothing is sent.
  await page.getByRole('button', { name: '⇪ Dateien hochladen' }).click();
  const frage = page.getByRole('dialog');
  await frage.getByText('„Notiz.txt“ gibt es hier schon. Gleichnamige Dateien werden durch die neuen ersetzt.').waitFor();
  assert.equal(await frage.getByRole('heading').innerText(), 'Ersetzen?');
  assert.deepEqual(rahmen.find((a) => a.cmd === 'dialog|open').args, { multiple: true, title: 'Dateien hochladen' });
  await frage.getByRole('button', { name: 'Abbrechen' }).click();
  assert.equal(einreihen().length, 0);
  // Two names that exist: the count; confirmed, the upload goes into the shown folder with the free space.
  wahl = ['/home/anna/Notiz.txt', '/home/anna/Briefe/'];
  await page.getByRole('button', { name: '⇪ Ordner hochladen' }).click();
  await frage.getByText('2 Namen gibt es hier schon. Gleichnamige Dateien werden durch die neuen ersetzt.').waitFor();
  assert.deepEqual(rahmen.filter((a) => a.cmd === 'dialog|open')[1].args, { multiple: true, directory: true, title: 'Ordner hochladen' });
  await frage.getByRole('button', { name: 'Ersetzen' }).click();
  await status(page).getByText('2 Datei(en) werden hochgeladen. 1 Systemdatei(en) übersprungen.').waitFor();
  assert.deepEqual(einreihen()[0].args, { paths: wahl, persoDir: '/Persoenlich', free: 10 * 1024 ** 3 - 1024 });

  // While files hover over the window the list says where they go; a drop of new names is sent at once.
  await zeile(page, 'Briefe').dblclick();
  await zeile(page, 'Alt.txt').waitFor();
  await ereignis('kv:ziehen', { type: 'enter', paths: ['/tmp/neu.txt'] });
  await page.locator('.ablage-hinweis').getByText('Loslassen zum Hochladen nach „/Persoenlich/Briefe“').waitFor();
  await page.screenshot({ path: join(fotos, 'uploads-perso-ziehen-de.png') });
  await ereignis('kv:ziehen', { type: 'leave' });
  await page.locator('.ablage-hinweis').waitFor({ state: 'detached' });
  await ereignis('kv:ziehen', { type: 'drop', paths: ['/tmp/neu.txt'] });
  await bis(() => einreihen().length === 2, 'the dropped file');
  assert.deepEqual(einreihen()[1].args, { paths: ['/tmp/neu.txt'], persoDir: '/Persoenlich/Briefe', free: 10 * 1024 ** 3 - 1024 });

  // A personal upload that finishes lists the area again; an inbox upload does not.
  const listen = () => aufrufe.filter((a) => a.cmd === 'list_dir' && a.args.path === '/Persoenlich/Briefe').length;
  const laufend = { id: 7, name: 'neu.txt', area: 'perso', state: 'running', sent: 5, size: 10, speed: 0, message: null };
  await ereignis('uploads-changed', [laufend, { ...UPLOADS[0] }]);
  await uploadZeile(page, 7).getByText('Wird hochgeladen · 5 B / 10 B').waitFor();
  assert.equal(await uploadZeile(page, 1).count(), 0, 'the inbox upload is not listed here');
  const vorher = listen();
  await ereignis('uploads-changed', [laufend, { ...UPLOADS[0], state: 'done' }]);
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(listen(), vorher);
  b.t['/Persoenlich/Briefe'].push(f('neu.txt', 10));
  await ereignis('uploads-changed', [{ ...laufend, state: 'done', sent: 10 }, { ...UPLOADS[0], state: 'done' }]);
  await zeile(page, 'neu.txt').waitFor();
  await uploadZeile(page, 7).getByText('Hochgeladen').waitFor();
  await bis(() => aufrufe.filter((a) => a.cmd === 'perso_usage').length >= 2, 'the usage read again');

  // In the system backups uploads are off, and a drop there only says why.
  await baumzeile(page, '/Persoenlich/Systemsicherung').click();
  await zeile(page, 'stand.bin').waitFor();
  assert.equal(await page.getByRole('button', { name: '⇪ Dateien hochladen' }).isDisabled(), true);
  await ereignis('kv:ziehen', { type: 'enter', paths: ['/tmp/neu.txt'] });
  await ereignis('kv:ziehen', { type: 'drop', paths: ['/tmp/neu.txt'] });
  await status(page).getByText(/Computer-Backup/).waitFor();
  assert.equal(await page.locator('.ablage-hinweis').count(), 0);
  assert.equal(einreihen().length, 2);
  await s.kontext.close();

  // Usage unknown: free is sent as null. In English.
  const z = await oeffnen(baum(ARCHIV), { 'dialog|open': () => ['/home/anna/x.txt'], enqueue_uploads: () => ({ accepted: 1, skipped: 0 }), perso_usage: () => { throw 'busy'; } }, { sprache: 'en' });
  await persoOeffnen(z.page);
  await z.page.getByRole('button', { name: '⇪ Upload files' }).click();
  await status(z.page).getByText('1 file(s) are being uploaded.', { exact: true }).waitFor();
  assert.equal(z.aufrufe.find((a) => a.cmd === 'enqueue_uploads').args.free, null);
  await z.ereignis('uploads-changed', [{ id: 9, name: 'x.txt', area: 'perso', state: 'error', sent: 0, size: 3, speed: 0, message: 'Storage full.' }]);
  await uploadZeile(z.page, 9).getByText('Error Storage full.').waitFor();
  await z.ereignis('kv:ziehen', { type: 'over', position: { x: 40, y: 300 } });
  await z.page.locator('.ablage-hinweis').getByText('Release to upload into “/Persoenlich”').waitFor();
  await z.page.screenshot({ path: join(fotos, 'uploads-perso-ziehen-en.png') });
  await z.kontext.close();
});

await ausfuehren();
