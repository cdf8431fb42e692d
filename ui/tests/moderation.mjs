// The moderation and download-service views ("🛡 Moderation", "⬇ Download",
// "📦 Hoster") and the shell's captcha notice and Click'n'Load hand-off, in
// Debian's Chromium against a scripted back end (tests/geruest.mjs) on a
// stopped clock. Every download-service path the views send is written to
// moderation-pfade.txt beside the screenshot folder, for the route check.
// node tests/moderation.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ausfuehren, bis, fotos, grund, seiteOeffnen, test } from './geruest.mjs';

const bricht = (message) => {
  throw { code: 'other', message };
};
const alleModPfade = new Set();
// Paths made from ids the service sent outside their forms: the back end refuses them.
const abgelehntePfade = new Set();
// A real pause, so that an answer arrives before the stopped clock moves on.
const ruhe = () => new Promise((r) => setTimeout(r, 150));
/** Moves the stopped clock in steps of a second, each answer given time to arrive. */
async function vorlaufen(page, ms) {
  for (let t = 0; t < ms; t += 1000) {
    await page.clock.runFor(Math.min(1000, ms - t));
    await new Promise((r) => setTimeout(r, 40));
  }
}

/** The download service behind `mod_ki`: answers by "<METHOD> <path>" (a trailing "*" matches a prefix), calls recorded. */
function modDienst(tabelle = {}) {
  const aufrufe = [];
  const fn = async ({ method, path, body }) => {
    aufrufe.push({ method, path, body });
    if (path.includes('/../')) {
      abgelehntePfade.add(path);
      bricht('Ungültige Anfrage.');
    }
    alleModPfade.add(path);
    const schluessel = `${method} ${path}`;
    let f = tabelle[schluessel];
    if (f === undefined)
      for (const [k, v] of Object.entries(tabelle))
        if (k.endsWith('*') && schluessel.startsWith(k.slice(0, -1))) {
          f = v;
          break;
        }
    if (typeof f === 'function') return await f(body, path);
    if (f !== undefined) return f;
    return method === 'GET' ? [] : { meldung: 'OK' };
  };
  const von = (weg) => aufrufe.filter((a) => `${a.method} ${a.path}` === weg);
  return { fn, aufrufe, von, zahl: (weg) => von(weg).length };
}

async function oeffnen(tabelle, { mehr = {}, reiter = null, speicher = {} } = {}) {
  const mod = modDienst(tabelle);
  const s = await seiteOeffnen(grund({ auto_login: () => 'mia', is_moderator: () => true, mod_ki: mod.fn, ...mehr }), { uhr: 'steht', speicher });
  await s.page.getByRole('tab', { name: '📁 Archiv' }).waitFor();
  if (reiter) await s.page.locator('.unterreiter [role=tab]', { hasText: reiter }).first().click();
  return { ...s, mod };
}
const innerReiter = (page, name) => page.locator('.moderation .unterreiter [role=tab]', { hasText: name });
const auftrag = (id, status, mehr = {}) => ({
  id,
  quelle: 'https://wiki.example/s',
  ordner: '/Serien/Kap',
  status,
  erstellt: '2026-12-19T10:00:00Z',
  benutzer: 'mia',
  hinweis: '',
  vorgaenger: null,
  plan: status === 'laeuft' ? null : { umbenennen: [{ alt: 'a.mkv', neu: 'Kap - S01E01.mkv', grund: 'Folge 1' }], unklar: ['info.txt'] },
  ergebnis: [],
  offen: [],
  ...mehr,
});

test('renaming: an http source and the top folders cannot be confirmed; the 3 s poll runs only while a job runs; accept and undo ask first', async () => {
  let status = 'laeuft';
  const { page, mod } = await oeffnen(
    {
      'GET auftraege': () => [auftrag('auftrag-1', status)],
      'GET auftraege/auftrag-1': () => auftrag('auftrag-1', status),
      'POST auftraege': { id: 'auftrag-1', meldung: 'Angelegt' },
      'POST auftraege/auftrag-1/annehmen': () => ((status = 'ausgefuehrt'), { meldung: 'ok' }),
      'POST auftraege/auftrag-1/rueckgaengig': () => ((status = 'rueckgaengig'), { meldung: 'ok' }),
    },
    { reiter: '🛡 Moderation', mehr: { list_dir: (a) => (a.path === '/' ? [{ name: 'Serien', isDir: true, size: 0 }, { name: 'Upload', isDir: true, size: 0 }] : a.path === '/Serien' ? [{ name: 'Kap', isDir: true, size: 0 }] : []) } },
  );
  const bestaetigen = page.getByRole('button', { name: 'Bestätigen' });
  await page.getByLabel('Link zur Episodenliste').fill('http://wiki.example/s');
  await page.getByRole('button', { name: 'Zielordner im Archiv' }).click();
  const wahl = page.getByRole('dialog', { name: 'Zielordner im Archiv' });
  for (const gesperrt of ['/', '/Upload']) {
    if (gesperrt !== '/') await wahl.getByText('📥 Upload').click();
    await wahl.getByText(gesperrt, { exact: true }).waitFor();
    assert.ok(await wahl.getByRole('button', { name: 'Wählen' }).isDisabled(), `${gesperrt} cannot be picked`);
  }
  await wahl.locator('[data-pfad="/Serien"] .twisty').click();
  await wahl.getByText('📁 Kap').click();
  await wahl.getByRole('button', { name: 'Wählen' }).click();
  await page.getByText('Zielordner im Archiv: /Serien/Kap').waitFor();
  for (const [quelle, geht] of [['http://wiki.example/s', false], ['https://', false], ['https://   ', false], ['https://wiki.example/s', true]]) {
    await page.getByLabel('Link zur Episodenliste').fill(quelle);
    assert.equal(await bestaetigen.isEnabled(), geht, quelle);
  }
  await bestaetigen.click();
  await page.locator('.mod-detail').getByText('⏳ KI arbeitet …').waitFor();
  assert.deepEqual(mod.von('POST auftraege').map((a) => a.body), [{ quelle: 'https://wiki.example/s', ordner: '/Serien/Kap' }]);

  const vorher = mod.zahl('GET auftraege');
  await page.clock.runFor(2900);
  assert.equal(mod.zahl('GET auftraege'), vorher, 'no poll before 3 s');
  status = 'plan';
  await page.clock.runFor(100);
  await page.locator('.mod-detail').getByText('📋 Plan bereit – bitte prüfen').waitFor();
  assert.equal(mod.zahl('GET auftraege'), vorher + 1);
  await page.clock.runFor(9000);
  assert.equal(mod.zahl('GET auftraege'), vorher + 1, 'a plan is not followed');
  assert.deepEqual(await page.locator('table.plan tr').allInnerTexts(), ['Alt\tNeu\tBegründung', 'a.mkv\tKap - S01E01.mkv\tFolge 1']);
  await page.getByText('1 Datei(en) unklar – bleiben unverändert').waitFor();

  await page.getByRole('button', { name: '✓ Annehmen' }).click();
  const frage = page.getByRole('dialog', { name: 'Plan annehmen?' });
  await frage.getByText('1 Datei(en) in „/Serien/Kap“ werden wie angezeigt umbenannt.').waitFor();
  assert.equal(mod.zahl('POST auftraege/auftrag-1/annehmen'), 0, 'nothing before the answer');
  await frage.getByRole('button', { name: 'OK' }).click();
  await page.locator('.mod-detail').getByText('✓ Umbenannt').waitFor();
  await page.screenshot({ path: join(fotos, 'moderation-umbenennung.png') });
  await page.getByRole('button', { name: '↩ Rückgängig' }).click();
  await page.getByRole('dialog', { name: 'Rückgängig machen?' }).getByText('Alle Umbenennungen dieses Auftrags werden zurückgesetzt.').waitFor();
  await page.getByRole('button', { name: 'OK' }).click();
  await page.locator('.mod-detail').getByText('↩ Rückgängig gemacht').waitFor();
  assert.equal(mod.zahl('POST auftraege/auftrag-1/rueckgaengig'), 1);
});

test('the job and state labels, the change request from 3 characters on, and a job id outside the form fails in place', async () => {
  const faelle = [
    ['laeuft', '⏳ KI arbeitet …'],
    ['plan', '📋 Plan bereit – bitte prüfen'],
    ['fehler', '⚠ Fehler'],
    ['abgelehnt', '✗ Abgelehnt'],
    ['ausfuehren', '⏳ Wird umbenannt …'],
    ['ausgefuehrt', '✓ Umbenannt'],
    ['rueckgaengig', '↩ Rückgängig gemacht'],
    ['ersetzt', '↪ Ersetzt (Nachfrage an die KI)'],
  ];
  const jobs = faelle.map(([s], i) => auftrag(`auftrag-${i + 1}`, s, { ordner: `/Serien/S${i}` }));
  jobs.push({ id: 'bad/../x', status: 'plan', ordner: '/Falsch' }, { id: 7, status: 42 }, 'kaputt');
  const { page, mod } = await oeffnen(
    {
      'GET auftraege': jobs,
      'GET auftraege/*': (b, p) => jobs.find((j) => `auftraege/${j.id}` === p),
      'POST auftraege/auftrag-2/nachfragen': { id: 'auftrag-9', meldung: 'ok' },
    },
    { reiter: '🛡 Moderation' },
  );
  await page.locator('.mod-liste li').nth(9).waitFor();
  assert.deepEqual(await page.locator('.mod-liste .auftrag-status').allInnerTexts(), [...faelle.map(([, t]) => t), '📋 Plan bereit – bitte prüfen', '42']);
  await page.locator('.mod-liste button', { hasText: '/Falsch' }).click();
  await page.getByRole('alert').getByText('Ungültige Anfrage.').waitFor();
  await page.locator('.mod-liste button', { hasText: '/Serien/S1' }).click();
  await page.locator('.mod-detail').getByText('📋 Plan bereit – bitte prüfen').waitFor();
  const knopf = page.getByRole('button', { name: '🤖 KI erneut fragen' });
  for (const [wunsch, geht] of [['', false], ['  ab  ', false], ['abc', true]]) {
    await page.getByLabel('💬 Änderungswunsch an die KI').fill(wunsch);
    assert.equal(await knopf.isEnabled(), geht, JSON.stringify(wunsch));
  }
  await knopf.click();
  await bis(() => mod.zahl('GET auftraege/auftrag-9') > 0, 'the new job is selected');
  assert.deepEqual(mod.von('POST auftraege/auftrag-2/nachfragen')[0].body, { hinweis: 'abc' });
  assert.equal(await page.getByText('Da ist etwas schiefgelaufen').count(), 0);
});

test('chat: read at once and every 5 s, every twelfth poll whole, 200 kept, the last id stored; Enter sends, own messages deleted; badge on another sub-tab', async () => {
  const viele = Array.from({ length: 10_000 }, (_, i) => ({ id: i + 1, benutzer: i % 2 ? 'jonas' : 'mia', text: `Nachricht ${i + 1}`, time: '2026-12-19T10:00:00Z' }));
  let neu = [];
  const { page, mod, aufrufe } = await oeffnen(
    {
      'GET chat': () => ({ nachrichten: [...viele, ...neu], letzte: 10_000 + neu.length }),
      'GET chat/*': (b, p) => {
        const seit = Number(p.slice(5));
        const l = [...viele, ...neu].filter((n) => n.id > seit);
        return { nachrichten: l, letzte: Math.max(seit, ...l.map((n) => n.id)) };
      },
      'POST chat': (b) => (neu.push({ id: 10_001 + neu.length, benutzer: 'mia', text: b.text, time: '2026-12-19T11:00:00Z' }), { id: 10_000 + neu.length }),
    },
    { reiter: '🛡 Moderation' },
  );
  await innerReiter(page, 'Chat').click();
  await page.locator('.mod-nachrichten li').nth(199).waitFor();
  assert.equal(await page.locator('.mod-nachrichten li').count(), 200);
  assert.equal(await page.evaluate(() => localStorage.getItem('kv-chat-gelesen')), '10000');
  const chatPfade = () => mod.aufrufe.filter((a) => a.path.startsWith('chat')).map((a) => a.path);
  // The shell counts unread messages every 60 s on its own (also "chat/<id>").
  for (let i = 0; i < 12; i++) {
    const n = chatPfade().length;
    await page.clock.runFor(5000);
    await bis(() => chatPfade().length > n, `poll ${i + 1}`);
    await ruhe();
    assert.equal(chatPfade().slice(n).includes('chat'), i === 11, `poll ${i + 1}: ${chatPfade().slice(n)}`);
  }

  const feld = page.getByLabel('Nachricht', { exact: true });
  await feld.fill('Zeile 1');
  await feld.press('Shift+Enter');
  await feld.pressSequentially('Zeile 2');
  assert.equal(await feld.inputValue(), 'Zeile 1\nZeile 2');
  await feld.press('Enter');
  await bis(() => mod.zahl('POST chat') === 1, 'sent');
  assert.deepEqual(mod.von('POST chat')[0].body, { text: 'Zeile 1\nZeile 2' });
  await page.locator('.mod-nachrichten li.eigen', { hasText: 'Zeile 2' }).waitFor();
  await feld.fill('   ');
  await feld.press('Enter');
  assert.equal(mod.zahl('POST chat'), 1, 'blank is not sent');
  const letzte = page.locator('.mod-nachrichten li').last();
  await letzte.getByRole('button', { name: 'Nachricht löschen' }).click();
  await bis(() => mod.zahl('POST chat/10001/loeschen') === 1, 'deleted');
  assert.equal(await page.locator('.mod-nachrichten li', { hasText: 'jonas' }).first().getByRole('button', { name: 'Nachricht löschen' }).count(), 0);

  await innerReiter(page, 'Protokoll').click();
  neu.push({ id: 10_002, benutzer: 'jonas', text: 'Hallo <b>alle</b>', time: '2026-12-19T12:00:00Z' });
  await page.clock.runFor(5000);
  await innerReiter(page, 'Chat').locator('.abzeichen', { hasText: '1' }).waitFor();
  await innerReiter(page, 'Chat').click();
  await page.locator('.mod-nachrichten').getByText('Hallo <b>alle</b>').waitFor();
  assert.equal(await page.locator('.mod-nachrichten b', { hasText: 'alle' }).count(), 0, 'service text is no HTML');
  assert.ok(!aufrufe.some((a) => a.cmd === 'mod_ki' && a.args.path === undefined));
});

test('the polls stop when their view goes, and a slow poll never stacks a second request', async () => {
  let loesen;
  const { page, mod } = await oeffnen(
    {
      'GET usenet/liste': () => new Promise((r) => (loesen = () => r({ laufend: [], fertig: [], geschwindigkeit: 0 }))),
      'GET usenet/status': { eingerichtet: true, quellen: ['A'] },
    },
    { reiter: '⬇ Download' },
  );
  await bis(() => mod.zahl('GET usenet/liste') === 1, 'first read');
  await page.clock.runFor(9000);
  assert.equal(mod.zahl('GET usenet/liste'), 1, 'no second request while the first is open');
  loesen();
  await page.clock.runFor(3000);
  await bis(() => mod.zahl('GET usenet/liste') === 2, 'next poll');
  loesen();
  await page.locator('.unterreiter [role=tab]', { hasText: 'Dateien' }).first().click();
  const n = mod.aufrufe.length;
  await page.clock.runFor(29_000);
  const schale = (p) => p === 'hoster/captchas' || p.startsWith('chat');
  assert.deepEqual(mod.aufrufe.slice(n).map((a) => a.path).filter((p) => !schale(p)), [], 'nothing polls once the view is gone');
});

const ergebnis = (i, mehr = {}) => ({
  id: `r${i}`,
  titel: `Film ${i}`,
  kategorie: 'filme',
  quelle: 'A',
  groesse: 1e9 + i,
  datum: '2025-06-01T00:00:00Z',
  sprache: ['Englisch'],
  pruefung: 'vollstaendig',
  fehlt_prozent: 0,
  betreff: `Betreff ${i}`,
  uploader: 'up@x',
  ...mehr,
});

test('usenet: search rules, more results appended, a superseded answer dropped, the age flag, the check and loading with a password given later', async () => {
  let langsam;
  const { page, mod, aufrufe } = await oeffnen(
    {
      'GET usenet/status': { eingerichtet: true, quellen: ['A', 'B'] },
      'POST usenet/suche': (b) => {
        if (b.q === 'Alt') return new Promise((r) => (langsam = () => r({ ergebnisse: [ergebnis(99, { titel: 'Veraltet' })], mehr: false })));
        const ab = b.offset;
        return { ergebnisse: Array.from({ length: ab ? 5 : 100 }, (_, i) => ergebnis(ab + i, i === 1 ? { datum: '2019-01-01T00:00:00Z' } : i === 2 ? { pruefung: 'fehlt', fehlt_prozent: 12.5 } : i === 3 ? { pruefung: 'unpruefbar', sprache: [] } : {})), mehr: !ab };
      },
      'POST usenet/laden': { meldung: '„Film 0“ wird geladen.', id: 'SABnzbd_nzo_1' },
      'POST usenet/nfo': { nfo: 'Info <b>fett</b> https://nfo.example/x und javascript:alert(1)' },
    },
    { reiter: '⬇ Download' },
  );
  const suchen = page.getByRole('button', { name: 'Suchen', exact: true });
  await page.getByLabel('Quelle').locator('option', { hasText: 'A' }).waitFor({ state: 'attached' });
  assert.equal(await page.getByLabel('Quelle').inputValue(), 'A', 'the first source preselected');
  for (const [q, uploader, neueste, geht] of [['F', '', false, false], ['Fi', '', false, true], ['', 'up@x', false, true], ['', '', true, true], [' ', '', false, false]]) {
    await page.getByLabel('Suche', { exact: true }).fill(q);
    await page.getByLabel('Uploader').fill(uploader);
    await page.getByLabel('Neueste zuerst').setChecked(neueste);
    assert.equal(await suchen.isEnabled(), geht, `${q}|${uploader}|${neueste}`);
  }
  await page.getByLabel('Neueste zuerst').setChecked(false);
  await page.getByLabel('Suche', { exact: true }).fill('Alt');
  await suchen.click();
  await bis(() => !!langsam, 'slow search sent');
  await page.getByLabel('Suche', { exact: true }).fill('Film');
  assert.ok(await suchen.isDisabled(), 'no second search while one runs');
  langsam();
  await page.getByText('Veraltet').waitFor();
  await suchen.click();
  await page.locator('.usenet-treffer').nth(99).waitFor();
  assert.deepEqual(mod.von('POST usenet/suche').at(-1).body, { q: 'Film', kat: '', quelle: 'A', offset: 0, defekte_weg: false, uploader: '', neueste: false });
  // More results continue the search as it was sent, whatever the options say now.
  await page.getByLabel('Quelle').selectOption('B');
  await page.getByRole('button', { name: 'Mehr laden' }).click();
  await page.locator('.usenet-treffer').nth(104).waitFor();
  assert.deepEqual(mod.von('POST usenet/suche').at(-1).body, { q: 'Film', kat: '', quelle: 'A', offset: 100, defekte_weg: false, uploader: '', neueste: false });
  await page.getByLabel('Quelle').selectOption('A');
  const zeile = (i) => page.locator('.usenet-treffer').nth(i);
  assert.equal(await zeile(1).locator('.alt-warnung').count(), 1, 'older than 5 years');
  assert.equal(await zeile(0).locator('.alt-warnung').count(), 0);
  assert.deepEqual(
    await Promise.all([0, 2, 3].map((i) => zeile(i).locator('.pruefung').innerText())),
    [' ✓ vollständig', ' ✕ 12.5 % fehlen', ' ? nicht prüfbar'],
  );
  await page.getByLabel('Nur mit Deutsch').check();
  await page.getByText('Keine Treffer.').waitFor();
  await page.getByLabel('Nur mit Deutsch').uncheck();
  await page.getByLabel('Defekte ausblenden').check();
  assert.equal(await page.evaluate(() => localStorage.getItem('usenet-defekte-weg')), '1');

  await zeile(0).getByText('Details').click();
  await zeile(0).getByRole('button', { name: '📄 NFO anzeigen' }).click();
  const nfo = zeile(0).locator('pre.nfo');
  await nfo.getByText('Info <b>fett</b>', { exact: false }).waitFor();
  assert.equal(await nfo.locator('b').count(), 0);
  assert.deepEqual(await nfo.locator('a').allInnerTexts(), ['https://nfo.example/x']);
  await nfo.locator('a').click();
  await bis(() => aufrufe.some((a) => a.cmd === 'link_oeffnen'), 'the link opens through the program');
  assert.deepEqual(aufrufe.filter((a) => a.cmd === 'link_oeffnen').map((a) => a.args), [{ url: 'https://nfo.example/x' }]);
  await zeile(0).getByRole('button', { name: '⬇ Laden' }).click();
  await page.getByLabel('Archiv-Passwort (leer = später angeben)').fill('geheim-1');
  await page.getByRole('button', { name: 'Abbrechen', exact: true }).click();
  await zeile(0).getByRole('button', { name: '⬇ Laden' }).click();
  assert.equal(await page.getByLabel('Archiv-Passwort (leer = später angeben)').inputValue(), '', 'the field is emptied on close');
  await page.getByRole('button', { name: 'Laden', exact: true }).click();
  await page.getByText('„Film 0“ wird geladen.').waitFor();
  assert.deepEqual(mod.von('POST usenet/laden')[0].body, { id: 'r0', passwort: '' });
  const speicher = await page.evaluate(() => JSON.stringify({ ...localStorage }));
  assert.ok(!speicher.includes('geheim-1'), 'no password in local storage');
});

test('usenet jobs: every state label, only the first running job shows loading, a password given later, finished ones newest first', async () => {
  const zustaende = [
    ['Downloading', '⬇ lädt'], ['Queued', '⏳ wartet'], ['Paused', '⏸ pausiert'], ['Fetching', '📄 holt NZB'], ['Grabbing', '📄 holt NZB'],
    ['Propagating', '⏳ wartet auf Verteilung'], ['Checking', '🔍 prüft'], ['QuickCheck', '🔍 prüft'], ['Verifying', '🔍 prüft'], ['Repairing', '🛠 repariert'],
    ['Extracting', '📦 entpackt'], ['Moving', '📦 entpackt'], ['Running', '📦 entpackt'], ['Completed', '✓ fertig'], ['Failed', '✕ fehlgeschlagen'],
  ];
  const { page, mod, aufrufe } = await oeffnen(
    {
      'GET usenet/status': { eingerichtet: false, quellen: [] },
      'GET usenet/liste': {
        laufend: [
          { id: 'SABnzbd_nzo_a', name: 'Gesperrt', status: 'Downloading', prozent: 5, passwort_noetig: true },
          { id: 'SABnzbd_nzo_b', name: 'Erster', status: 'Downloading', prozent: 41.6, passwort_noetig: false },
          { id: '0123abcd-0000-4def-8abc-000000000002', name: 'Zweiter', status: 'Downloading', prozent: 3, passwort_noetig: false },
        ],
        fertig: zustaende.map(([s], i) => ({ id: `SABnzbd_nzo_f${i}`, name: `F${i}`, status: s, fertig_um: `2026-12-${String(10 + i).padStart(2, '0')}T00:00:00Z`, entpacken: i === 0 ? 'laeuft' : 'fertig', archiv: ['wartet', 'wird_uebertragen', 'im_archiv'][i % 3], ordner: '/Upload/F' })),
        geschwindigkeit: 12_500_000,
        warteliste: [{ id: 'warte-000001', name: 'Wartend' }],
      },
      'POST usenet/passwort/SABnzbd_nzo_a': { meldung: 'Passwort übernommen.' },
    },
    { reiter: '⬇ Download' },
  );
  await page.getByText('Die Suche ist noch nicht eingerichtet (Indexer fehlt) – bitte Admin fragen.').waitFor();
  await page.locator('.usenet-job').nth(2).waitFor();
  assert.deepEqual(await page.locator('.usenet-job .job-status').allInnerTexts(), ['🔒 Passwort nötig', '⬇ 42 % · 12 MB/s', '⏳ wartet']);
  const fertig = await page.locator('.usenet-fertig').allInnerTexts();
  assert.deepEqual(fertig.map((z) => z.split(' ')[0]), zustaende.map((_, i) => `F${zustaende.length - 1 - i}`), 'newest first');
  for (const [i, [, label]] of zustaende.entries()) assert.ok(fertig[zustaende.length - 1 - i].includes(label), `${label} in ${fertig[zustaende.length - 1 - i]}`);
  assert.ok(fertig.at(-1).includes('📦 wird entpackt …') && fertig.at(-1).includes('⏸ wartet auf Übertragung ins Archiv'));
  assert.ok(fertig.at(-2).includes('⇪ wird ins Archiv übertragen …') && fertig.at(-3).includes('✓ im Archiv'));
  await page.getByText('Diese Aufträge starten automatisch, sobald im Zwischenspeicher genug Platz frei ist – du musst nicht warten.').waitFor();
  await page.getByRole('button', { name: '🔑 Passwort eingeben' }).click();
  await page.getByLabel('Archiv-Passwort', { exact: true }).fill('pw-2');
  await page.getByRole('button', { name: 'Senden' }).click();
  await page.getByText('Passwort übernommen.').waitFor();
  assert.deepEqual(mod.von('POST usenet/passwort/SABnzbd_nzo_a')[0].body, { passwort: 'pw-2' });
  await page.screenshot({ path: join(fotos, 'moderation-download.png') });
  const n = mod.zahl('GET usenet/liste');
  await page.clock.runFor(3000);
  await bis(() => mod.zahl('GET usenet/liste') === n + 1, 'job list every 3 s');
  // "📁 Öffnen" shows the job's folder in the archive's file list.
  await page.locator('.usenet-fertig').first().getByRole('button', { name: '📁 Öffnen' }).click();
  await bis(() => aufrufe.some((a) => a.cmd === 'list_dir' && a.args.path === '/Upload/F'), 'the folder is listed');
  assert.equal(await page.locator('.unterreiter [role=tab]', { hasText: 'Dateien' }).first().getAttribute('aria-selected'), 'true');
});

const captcha = (id, rest, mehr = {}) => ({ id, hoster: 'rapidgator.example', datei: `d${id}.mkv`, art: 'bild', rest_s: rest, ...mehr });

test('the captcha notice: the first poll is silent, new captchas are named, several counted, none while the Hoster tab is in view or notices are off', async () => {
  const faelle = [
    { name: 'one new', neu: [captcha('2', 600)], text: 'rapidgator.example · d2.mkv – noch etwa 10 min. Lösen: Archiv → 📦 Hoster.' },
    { name: 'several', neu: [captcha('2', 30), captcha('3', 90)], text: '2 neue Rätsel. rapidgator.example · d2.mkv – noch etwa 1 min. Lösen: Archiv → 📦 Hoster.' },
    { name: 'no file', neu: [captcha('2', 200, { datei: '' })], text: 'rapidgator.example – noch etwa 3 min. Lösen: Archiv → 📦 Hoster.' },
    { name: 'off', neu: [captcha('2', 600)], text: null, speicher: { 'kv-raetsel-meldung': 'aus' } },
    { name: 'hoster tab', neu: [captcha('2', 600)], text: null, reiter: '📦 Hoster' },
  ];
  for (const f of faelle) {
    let liste = [captcha('1', 300)];
    const { page, mod, aufrufe, kontext } = await oeffnen({ 'GET hoster/captchas': () => liste }, { speicher: f.speicher ?? {}, reiter: f.reiter });
    await bis(() => mod.zahl('GET hoster/captchas') >= 1, 'first poll');
    await page.locator('.unterreiter [role=tab]', { hasText: 'Hoster' }).locator('.abzeichen', { hasText: '🔓 1' }).waitFor();
    liste = [captcha('1', 270), ...f.neu];
    const n = mod.zahl('GET hoster/captchas');
    await page.clock.runFor(30_000);
    await bis(() => mod.zahl('GET hoster/captchas') > n, 'next poll');
    await page.locator('.unterreiter [role=tab]', { hasText: 'Hoster' }).locator('.abzeichen', { hasText: `🔓 ${liste.length}` }).waitFor();
    await page.clock.runFor(100);
    const meldungen = aufrufe.filter((a) => a.cmd === 'benachrichtigung_zeigen').map((a) => a.args);
    assert.deepEqual(meldungen, f.text ? [{ titel: '🔓 JDownloader wartet auf ein Rätsel', text: f.text }] : [], f.name);
    await kontext.close();
  }
});

test('captchas: once the Hoster tab was shown they are read every 5 s also while another tab is shown, and its badge follows', async () => {
  let liste = [captcha('1', 300)];
  const { page, mod } = await oeffnen({ 'GET hoster/captchas': () => liste }, { reiter: '📦 Hoster' });
  await page.locator('.captcha').first().waitFor();
  await page.locator('.unterreiter [role=tab]', { hasText: '⬇ Download' }).first().click();
  await page.locator('.mod-download').waitFor();
  const hoster = page.locator('.unterreiter [role=tab]', { hasText: 'Hoster' });
  await hoster.locator('.abzeichen', { hasText: '🔓 1' }).waitFor();
  const n = mod.zahl('GET hoster/captchas');
  liste = [captcha('1', 290), captcha('2', 300), captcha('3', 300)];
  await vorlaufen(page, 10_000);
  assert.equal(mod.zahl('GET hoster/captchas') - n, 2, 'two reads in 10 s with the Hoster tab closed');
  await hoster.locator('.abzeichen', { hasText: '🔓 3' }).waitFor();
  liste = [];
  await vorlaufen(page, 5000);
  await hoster.locator('.abzeichen').waitFor({ state: 'detached' });
});

test('hoster: links and a DLC checked, warnings, a start needs category and name, captchas answered or opened, the countdown and the polls', async () => {
  let geprueft = [];
  const { page, mod, aufrufe, rahmen, ereignis } = await oeffnen(
    {
      'GET hoster/konten': [],
      'POST hoster/dlc': () => ((geprueft = [...geprueft, { id: '7001', name: 'container.dlc', hoster: [{ name: 'rg', online: 0 }], dateien: 1, online: 0, premium: true, programmdateien: false, rohdaten: true }]), { meldung: 'Container gelesen.' }),
      'POST hoster/links': () => ((geprueft = [...geprueft, { id: '7002', name: 'Paket', hoster: [{ name: 'rg', online: 2 }], dateien: 2, online: 2, premium: false, programmdateien: true, rohdaten: false }]), { meldung: '2 Link(s) geprüft.' }),
      'GET hoster/pruefen': () => geprueft,
      'GET hoster/captchas': [captcha('9000000000000000001', 125), captcha('9000000000000000002', 40, { art: 'recaptcha' })],
      'GET hoster/captcha/9000000000000000001': { bild: 'data:image/png;base64,iVBORw0KGgo=', erklaerung: 'Tippe ab: https://hilfe.example/c' },
      'POST hoster/captcha/9000000000000000001/loesen': { meldung: 'Gelöst – der Download geht weiter.' },
    },
    { reiter: '📦 Hoster', mehr: { 'dialog|open': () => '/tmp/paket.dlc', dlc_lesen: () => 'RExDREFUQQ==' } },
  );
  await page.getByText('Noch keine Premium-Konten eingerichtet – bitte Admin fragen.').waitFor();
  await page.getByRole('button', { name: '📄 DLC-Datei …' }).click();
  await page.getByText('paket.dlc').waitFor();
  assert.deepEqual(rahmen.find((r) => r.cmd === 'dialog|open').args.title, 'DLC-Container wählen');
  await page.getByLabel('Links (einer pro Zeile)').fill('https://rg.example/a\n\n https://rg.example/b ');
  await page.getByRole('button', { name: '🔍 Prüfen' }).click();
  await page.getByText('2 Link(s) geprüft.').waitFor();
  await page.getByText('Container gelesen.').waitFor();
  assert.deepEqual(mod.von('POST hoster/dlc')[0].body, { inhalt: 'RExDREFUQQ==', name: 'paket.dlc' });
  assert.deepEqual(mod.von('POST hoster/links')[0].body, { links: ['https://rg.example/a', 'https://rg.example/b'], name: '' });
  const dlc = page.getByLabel('Paket container.dlc'), paket = page.getByLabel('Paket Paket');
  await dlc.getByText('Enthält AVCHD-/Blu-ray-Rohdaten (BDMV, .m2ts) – fürs Archiv nicht verwendbar.').waitFor();
  await paket.getByText('Enthält Programmdateien – Software ist gesperrt.').waitFor();
  await paket.getByText(/Für keinen dieser Hoster ist ein gültiges Premium-Konto da/).waitFor();
  assert.equal(await dlc.getByText(/Für keinen dieser Hoster/).count(), 0);
  const start = paket.getByRole('button', { name: '⬇ Herunterladen' });
  assert.ok(await start.isDisabled(), 'no category');
  await paket.getByLabel('Kategorie').selectOption('filme');
  await paket.getByLabel('Paketname (Pflicht)').fill('  ');
  assert.ok(await start.isDisabled(), 'no name');
  await paket.getByLabel('Paketname (Pflicht)').fill('Mein Paket');
  await dlc.getByLabel('Kategorie').selectOption('filme');
  assert.ok(await dlc.getByRole('button', { name: '⬇ Herunterladen' }).isDisabled(), 'nothing online');
  await start.click();
  await bis(() => mod.zahl('POST hoster/starten/7002') === 1, 'started');
  assert.deepEqual(mod.von('POST hoster/starten/7002')[0].body, { kategorie: 'filme', passwort: '', name: 'Mein Paket' });

  const zeilen = page.locator('.captcha .countdown');
  await zeilen.nth(1).waitFor();
  assert.deepEqual(await zeilen.allInnerTexts(), ['2:05 min', '40 s']);
  await page.clock.runFor(1000);
  await page.locator('.captcha .countdown', { hasText: '2:04 min' }).waitFor();
  await page.locator('.captcha').nth(0).getByRole('button', { name: 'Lösen' }).click();
  await page.getByLabel('Was steht im Bild?').fill('x7k');
  assert.equal(await page.locator('.captcha-bild a').innerText(), 'https://hilfe.example/c');
  await page.locator('.captcha-bild').getByRole('button', { name: 'Senden' }).click();
  await page.getByText('Gelöst – der Download geht weiter.').waitFor();
  assert.deepEqual(mod.von('POST hoster/captcha/9000000000000000001/loesen')[0].body, { antwort: 'x7k' });
  await page.locator('.captcha').nth(1).getByRole('button', { name: 'Lösen' }).click();
  await page.getByText('Rätsel-Fenster geöffnet – nach dem Lösen schliesst es sich von selbst.').waitFor();
  assert.deepEqual(aufrufe.filter((a) => a.cmd === 'jd_raetsel_oeffnen').map((a) => a.args), [{ id: '9000000000000000002' }]);
  await ereignis('jd-raetsel', { id: '9000000000000000002', ok: true, meldung: '' });
  await page.getByText('Gelöst – der Download geht weiter.').waitFor();
  await page.screenshot({ path: join(fotos, 'moderation-hoster.png') });

  const zaehlen = () => ['GET hoster/pruefen', 'GET hoster/liste', 'GET hoster/captchas', 'GET hoster/raetsel'].map((w) => mod.zahl(w));
  const vorher = zaehlen();
  await vorlaufen(page, 24_000);
  await bis(() => zaehlen()[3] - vorher[3] === 3, 'captcha packages every 8 s');
  const d = zaehlen().map((z, i) => z - vorher[i]);
  assert.ok(d[0] === 8 && d[1] === 8, `hoster 3 s: ${d}`);
  assert.ok(d[2] >= 4 && d[2] <= 5, `captchas every 5 s: ${d}`);
});

test('link-site search: candidates, one searched at once, empty answers, and Click\'n\'Load for a waiting package only after "Übernehmen"', async () => {
  const paket = 'Quasarr_ddownload_' + 'a'.repeat(32);
  let raetsel = [{ paket, name: 'Beispiel S01', url: 'https://captcha.example/x', seit: '2026-12-19T10:00:00Z' }];
  const { page, mod, aufrufe, ereignis } = await oeffnen(
    {
      'GET hoster/suche': { eingerichtet: true },
      'GET hoster/seiten': ['Rapidgator-Suche'],
      'POST hoster/titel': (b) => ({ kandidaten: b.q === 'Eins' ? [{ imdb: 'tt1', titel: 'Eins', jahr: 2020 }] : [{ imdb: 'tt1', titel: 'A', jahr: 2020 }, { imdb: 'tt2', titel: 'B', jahr: 2021 }] }),
      'POST hoster/suche': (b) => ({ treffer: b.folge ? [] : [{ id: 'treffer-1-tt1', titel: 'Zeta', sprache: 'Deutsch', groesse: 1e9, seite: 'RG' }, { id: 'treffer-2-tt1', titel: 'Alpha', sprache: 'Englisch', groesse: 2e9, seite: 'DD' }], ausgeblendet: b.folge ? 0 : 2 }),
      'GET hoster/raetsel': () => raetsel,
      [`POST hoster/raetsel/${paket}`]: () => ((raetsel = []), { meldung: '1 Link(s) übernommen – der Download startet.' }),
    },
    { reiter: '📦 Hoster' },
  );
  await page.getByLabel('Titel', { exact: true }).fill('X');
  assert.ok(await page.locator('.mod-linksuche').getByRole('button', { name: 'Suchen' }).isDisabled());
  await page.getByLabel('Titel', { exact: true }).fill('Zwei');
  await page.locator('.mod-linksuche').getByRole('button', { name: 'Suchen' }).click();
  await page.getByText('Meinst du …?').waitFor();
  assert.equal(mod.zahl('POST hoster/suche'), 0);
  await page.getByRole('button', { name: 'B (2021)' }).click();
  await page.locator('.link-treffer').nth(1).waitFor();
  assert.deepEqual(mod.von('POST hoster/suche')[0].body, { imdb: 'tt2', kategorie: '', staffel: null, folge: null });
  await page.getByText('2 Treffer mit Blu-ray-/AVCHD-Rohdaten ausgeblendet.').waitFor();
  await page.getByLabel('Ordnung').selectOption('auf');
  assert.deepEqual((await page.locator('.link-treffer b').allInnerTexts()), ['Alpha', 'Zeta']);
  await page.getByLabel('Art', { exact: true }).selectOption('serien');
  await page.getByLabel('Titel', { exact: true }).fill('Eins');
  await page.getByLabel('Staffel').fill('1');
  await page.getByLabel('Folge').fill('3');
  await page.locator('.mod-linksuche').getByRole('button', { name: 'Suchen' }).click();
  await page.getByText('Keine Treffer für diese Staffel/Folge – ohne Folge oder ohne Staffel versuchen.').waitFor();
  assert.deepEqual(mod.von('POST hoster/suche')[1].body, { imdb: 'tt1', kategorie: 'serien', staffel: 1, folge: 3 });

  await page.getByRole('button', { name: '🔓 Rätsel lösen' }).click();
  await bis(() => aufrufe.some((a) => a.cmd === 'raetsel_oeffnen'), 'captcha page opened');
  assert.deepEqual(aufrufe.find((a) => a.cmd === 'raetsel_oeffnen').args, { url: 'https://captcha.example/x' });
  // The links arrive; nothing is posted before the user agreed.
  await ereignis('cnl-empfang', { quelle: 'http://fremd.example', links: ['https://ddownload.example/f/1'], dlc: null, passwoerter: [] });
  const frage = page.getByRole('dialog', { name: "Click'n'Load" });
  await frage.getByText('http://fremd.example').waitFor();
  await frage.getByText('Beispiel S01').waitFor();
  await page.clock.runFor(100);
  assert.equal(mod.zahl(`POST hoster/raetsel/${paket}`), 0);
  await frage.getByRole('button', { name: 'Verwerfen' }).click();
  assert.equal(mod.zahl(`POST hoster/raetsel/${paket}`), 0, 'discarded links are not posted');
  await ereignis('cnl-empfang', { quelle: 'http://fremd.example', links: ['https://ddownload.example/f/1'], dlc: null, passwoerter: [] });
  await frage.getByRole('button', { name: 'Übernehmen' }).click();
  await page.getByRole('status').getByText('1 Link(s) übernommen – der Download startet.').waitFor();
  assert.deepEqual(mod.von(`POST hoster/raetsel/${paket}`).map((a) => a.body), [{ links: ['https://ddownload.example/f/1'] }]);
  // Without a waiting package the data fills the Hoster tab.
  await ereignis('cnl-empfang', { quelle: 'seite.ch', links: ['https://rg.example/1', 'https://rg.example/2'], dlc: null, passwoerter: ['pw'] });
  await frage.getByText('Übernehmen öffnet den Hoster-Tab – geladen wird erst nach „Prüfen“ und „Herunterladen“.').waitFor();
  await frage.getByRole('button', { name: 'Übernehmen' }).click();
  const feld = page.getByLabel('Links (einer pro Zeile)');
  for (let i = 0; i < 100 && (await feld.inputValue()) === ''; i++) await ruhe();
  assert.equal(await feld.inputValue(), 'https://rg.example/1\nhttps://rg.example/2');
  assert.equal(await page.getByLabel('Archiv-Passwort', { exact: true }).inputValue(), 'pw');
  assert.equal(mod.zahl('POST hoster/links'), 0, 'nothing checked before "Prüfen"');
});

test('moderation trash restores only below the top level; log and news as text; the report is written only to the save dialog\'s answer', async () => {
  let speichernAntwort = null;
  const { page, aufrufe, rahmen } = await oeffnen(
    {
      'GET protokoll': [{ zeit: '2026-12-19T10:00:00Z', benutzer: 'mara', text: 'Ordner <i>X</i> verschoben' }, 'freie Zeile', 5],
      'GET neuheiten': {
        lauf: '2026-12-19T06:10:00Z',
        eintraege: [
          { titel: 'Serie', staffel: 3, status: 'erhaeltlich', datum: '2026-11-02', anime: false },
          { titel: 'Anime', staffel: 2, status: 'angekuendigt', datum: null, anime: true },
          { titel: 'Film', staffel: null, status: 'kino', datum: '2026-12-01', anime: false },
          { titel: 'Später', staffel: null, status: 'angekuendigt', datum: '2027-03-04', anime: false },
        ],
        bericht: 'Bericht-Text',
        inventar: 'Inventar-Text',
      },
    },
    {
      reiter: '🛡 Moderation',
      mehr: {
        list_dir: (a) =>
          a.path === '/' ? [{ name: 'Filme', isDir: true, size: 0 }] : a.path === '/_Papierkorb-Moderation' ? [{ name: '2026-12-01', isDir: true, size: 0 }] : a.path === '/_Papierkorb-Moderation/2026-12-01' ? [{ name: 'Alt.mkv', isDir: false, size: 5 }, { name: 'Ordner', isDir: true, size: 0 }] : [],
        mod_restore: ({ items }) => items.length,
        'dialog|save': () => speichernAntwort,
      },
    },
  );
  await innerReiter(page, 'Papierkorb').click();
  const knopf = page.getByRole('button', { name: '↩ Wiederherstellen' });
  await page.getByRole('button', { name: '📁 2026-12-01' }).waitFor();
  assert.equal(await page.locator('.mod-papierkorb input[type=checkbox]').count(), 0);
  assert.ok(await knopf.isDisabled(), 'not at the top level');
  await page.getByRole('button', { name: '📁 2026-12-01' }).click();
  await page.getByLabel('Alt.mkv').check();
  await page.getByLabel('Ordner').check();
  await knopf.click();
  await page.getByText('2 Einträge wiederhergestellt.').waitFor();
  assert.deepEqual(aufrufe.find((a) => a.cmd === 'mod_restore').args, {
    items: [{ path: '/_Papierkorb-Moderation/2026-12-01/Alt.mkv', isDir: false, size: 5 }, { path: '/_Papierkorb-Moderation/2026-12-01/Ordner', isDir: true, size: 0 }],
  });

  await innerReiter(page, 'Protokoll').click();
  await page.getByText('Letzte Moderator-Aktionen').waitFor();
  await page.locator('.mod-protokoll li').nth(1).waitFor();
  assert.deepEqual(await page.locator('.mod-protokoll li').allInnerTexts(), ['19.12.2026, 10:00 · mara · Ordner <i>X</i> verschoben', 'freie Zeile']);
  await innerReiter(page, 'Neuheiten').click();
  await page.locator('.mod-neuheiten li').nth(3).waitFor();
  assert.deepEqual(await page.locator('.mod-neuheiten li').allInnerTexts(), [
    'Serie – Staffel 3: erhältlich seit 02.11.2026',
    'Anime – Staffel 2: angekündigt (Termin offen) 🔎 Suchen',
    'Film: im Kino seit 01.12.2026',
    'Später: angekündigt für 04.03.2027',
  ]);
  await page.getByRole('button', { name: '💾 Bericht als Textdatei' }).click();
  await bis(() => rahmen.some((r) => r.cmd === 'dialog|save'), 'save dialog');
  await page.clock.runFor(100);
  assert.equal(aufrufe.filter((a) => a.cmd === 'text_speichern').length, 0, 'a cancelled dialog writes nothing');
  speichernAntwort = '/home/mia/bericht.txt';
  await page.getByRole('button', { name: '💾 Inventar als Textdatei' }).click();
  await page.getByText('Gespeichert: /home/mia/bericht.txt').waitFor();
  assert.deepEqual(aufrufe.filter((a) => a.cmd === 'text_speichern').map((a) => a.args), [{ pfad: '/home/mia/bericht.txt', inhalt: 'Inventar-Text' }]);
  assert.equal(rahmen.filter((r) => r.cmd === 'dialog|save')[0].args.title, 'Als Textdatei speichern');
});

test('failures: 503 of an action shows its text, a 401 during a poll is ignored, missing fields and wrong types show what they can', async () => {
  const { page, mod } = await oeffnen(
    {
      'GET auftraege': () => bricht('Nicht angemeldet.'),
      'GET chat': () => bricht('Nicht angemeldet.'),
      'POST chat': () => bricht('KI-Dienst nicht erreichbar.'),
      'GET hoster/liste': [{ id: '7003' }, { name: 'ohne id' }, null],
      'GET hoster/pruefen': { pakete: [{ id: '7004', name: 'Teil', hoster: 'kaputt', online: 'viele' }] },
      'GET hoster/captchas': { captchas: [{ id: '9000000000000000005', rest_s: 'bald' }] },
      'GET zwischenspeicher': { belegt_prozent: 'viel', uebertragung: 7, fertige: 'keine' },
      'GET usenet/liste': { laufend: 'x', fertig: [{ id: 'SABnzbd_nzo_z' }] },
    },
    { reiter: '🛡 Moderation' },
  );
  await page.getByText('Noch keine Aufträge.').waitFor();
  await page.clock.runFor(5000);
  assert.equal(await page.getByRole('alert').count(), 0, 'failed list reads are ignored');
  await innerReiter(page, 'Chat').click();
  await page.getByLabel('Nachricht', { exact: true }).fill('Hallo');
  await page.getByLabel('Nachricht', { exact: true }).press('Enter');
  await page.getByRole('alert').getByText('KI-Dienst nicht erreichbar.').waitFor();
  assert.equal(await page.getByLabel('Nachricht', { exact: true }).inputValue(), 'Hallo', 'the text stays');
  await page.locator('.unterreiter [role=tab]', { hasText: 'Hoster' }).first().click();
  await page.getByLabel('Paket Teil').waitFor();
  await page.locator('.hoster-lauf', { hasText: '7003' }).waitFor();
  await page.locator('.captcha .countdown', { hasText: '0 s' }).waitFor();
  await page.locator('.unterreiter [role=tab]', { hasText: 'Download' }).first().click();
  await page.getByText('0 % belegt').waitFor();
  await page.locator('.usenet-fertig', { hasText: 'SABnzbd_nzo_z' }).waitFor();
  assert.equal(await page.getByText('Da ist etwas schiefgelaufen').count(), 0);
  assert.ok(mod.aufrufe.length > 0);
});

test('every download-service path the views sent is written for the route check', async () => {
  assert.ok(alleModPfade.size >= 25, `only ${alleModPfade.size} paths`);
  assert.ok(abgelehntePfade.size >= 1);
  const zeilen = [...[...alleModPfade].sort().map((p) => `+ ${p}`), ...[...abgelehntePfade].map((p) => `- ${p}`)];
  writeFileSync(join(fotos, '..', 'moderation-pfade.txt'), zeilen.join('\n') + '\n');
});

await ausfuehren();
