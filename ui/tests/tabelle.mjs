// The spreadsheet editor of the document window in Debian's Chromium under the
// program's security policy: the component loads in its own bundle, edits and
// is taken down again; saves go back in the file's format.
// node tests/tabelle.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import JSZip from 'jszip';
import * as XLSX from '@e965/xlsx';
import { bis, fotos, seiteOeffnen, test, ausfuehren } from './geruest.mjs';

const adresse = (datei, bereich = 'perso', neu = false) =>
  '#office=' + encodeURIComponent(JSON.stringify({ bereich, ordner: bereich === 'perso' ? '/Persoenlich/Zahlen' : '/Archiv/Zahlen', datei, neu }));

function mappe(zeilen, blatt = 'Daten') {
  const wb = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet(zeilen), blatt);
  return wb;
}
const xlsx = (wb) => Buffer.from(XLSX.write(wb, { type: 'array', bookType: 'xlsx' }));

function dienst(dateien, antwort = () => 'gespeichert') {
  const gespeichert = [];
  const geladen = [];
  return {
    gespeichert,
    geladen,
    antworten: {
      dokument_laden: ({ path }) => {
        geladen.push(path);
        return dateien[path] ?? Promise.reject({ code: 'not_found', message: `Nicht gefunden: ${path}` });
      },
      dokument_stand: () => ({ groesse: 1, geaendert: 1 }),
      dokument_speichern: (args) => {
        gespeichert.push(args);
        return antwort(args, gespeichert.length);
      },
    },
  };
}
const lesen = (args) => XLSX.read(args.koerper, { type: 'buffer', cellFormula: true });

async function bereit(page) {
  await page.locator('.tabelle-flaeche canvas').first().waitFor({ timeout: 60000 });
  await page.locator('.tabelle-editor button:enabled', { hasText: /^💾 (Speichern|Save)$/ }).waitFor({ timeout: 60000 });
}
// A cell of the grid by its row and column from 0, from the column and row headers' places.
async function zelleWaehlen(page, zeile, spalte) {
  const kopf = await page.locator('.tabelle-flaeche canvas').first().boundingBox();
  await page.mouse.click(kopf.x + 46 + 88 * spalte + 40, kopf.y + 20 + 24 * zeile + 12);
}
const univerTeile = (page) => page.evaluate(() => document.querySelectorAll('[class*="univer-"]').length);

test('the component starts in its own bundle, in the UI language, takes typed text and a formula, saves them and is taken down with the document', async () => {
  for (const [sprache, reiter, fremd] of [
    ['de', 'Formeln', 'Formulas'],
    ['en', 'Formulas', 'Formeln'],
  ]) {
    const { gespeichert, antworten } = dienst({ '/Persoenlich/Zahlen/Umsatz.xlsx': xlsx(mappe([['Monat', 'Betrag'], ['Jan', 5]])) });
    const { page, kontext } = await seiteOeffnen(antworten, { sprache, speicher: { 'kv-sprache': sprache }, fragment: adresse('Umsatz.xlsx') });
    await bereit(page);
    const quellen = await page.evaluate(() => performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname));
    assert.ok(quellen.some((p) => /^\/assets\/komponente-[\w-]+\.js$/.test(p)), `the component came from no bundle of its own: ${quellen.join(' ')}`);
    assert.ok(!quellen.some((p) => /\.wasm$/.test(p)));
    assert.equal(await page.getByText(reiter, { exact: true }).count(), 1, `${sprache}: no tab "${reiter}"`);
    assert.equal(await page.getByText(fremd, { exact: true }).count(), 0);
    assert.equal(page.workers().length, 0, 'the component started a worker');

    await zelleWaehlen(page, 1, 2);
    await page.keyboard.type('Hallo');
    await page.keyboard.press('Enter');
    await zelleWaehlen(page, 2, 1);
    await page.keyboard.type('=B2*3');
    await page.keyboard.press('Enter');
    // The formula copied one column on: the copy refers to its own column. The
    // copy goes through the clipboard and may miss while the grid settles, so
    // it is tried again, each time followed by a save.
    const kopiert = () => gespeichert.length && Object.values(lesen(gespeichert.at(-1)).Sheets.Daten).some((z) => z?.f === 'C2*3');
    for (const ende = Date.now() + 30000; !kopiert() && Date.now() < ende; ) {
      await zelleWaehlen(page, 2, 1);
      await page.keyboard.press('Control+c');
      await zelleWaehlen(page, 2, 2);
      await page.keyboard.press('Control+v');
      await page.waitForTimeout(300);
      const vorher = gespeichert.length;
      await page.locator('.tabelle-editor > .office-werkzeuge button', { hasText: /^💾 (Speichern|Save)$/ }).click();
      await bis(() => gespeichert.length > vorher, 'the save did not go out');
      await page.getByText(sprache === 'de' ? 'Gespeichert.' : 'Saved.', { exact: true }).waitFor();
    }
    assert.ok(gespeichert.every((a) => a.path === '/Persoenlich/Zahlen/Umsatz.xlsx'));
    const ws = lesen(gespeichert.at(-1)).Sheets.Daten;
    // The typed cells, wherever the clicks put them; the formula was computed by the component.
    const zellen = Object.entries(ws).filter(([a]) => a[0] !== '!');
    assert.ok(zellen.some(([, z]) => z.v === 'Hallo' && z.t === 's'), JSON.stringify(ws));
    assert.ok(zellen.some(([, z]) => z.f === 'B2*3' && z.v === 15), JSON.stringify(ws));
    assert.ok(zellen.some(([, z]) => z.f === 'C2*3'), `the copied formula was lost: ${JSON.stringify(ws)}`);
    assert.equal(ws.A1?.v, 'Monat');
    await page.screenshot({ path: join(fotos, `tabelle-${sprache}.png`) });

    // Another address replaces the editor: nothing of the component stays in the page.
    assert.ok((await univerTeile(page)) > 0);
    await page.evaluate(() => (location.hash = '#office=' + encodeURIComponent(JSON.stringify({ bereich: 'perso', ordner: '/Persoenlich', datei: 'Notiz', neu: false }))));
    await page.getByText(sprache === 'de' ? 'Dieses Format kann der Editor nicht öffnen.' : 'The editor cannot open this format.').waitFor();
    for (const ende = Date.now() + 10000; (await univerTeile(page)) > 0; await page.waitForTimeout(50))
      if (Date.now() > ende) assert.fail(`${await univerTeile(page)} parts of the component stayed after the editor closed`);
    await kontext.close();
  }
});

const knopf = (page, de, en, sprache = 'de') => page.locator('.tabelle-editor > .office-werkzeuge button', { hasText: new RegExp(`^${(sprache === 'de' ? de : en).replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) });
const speichernKnopf = (page, sprache = 'de') => knopf(page, '💾 Speichern', '💾 Save', sprache);

test('a Windows-1252 CSV with ";" is saved back as UTF-8 with a byte-order mark, first sheet only, without a question', async () => {
  const csv = Buffer.from([0x4d, 0xfc, 0x6c, 0x6c, 0x65, 0x72, 0x3b, 0x31, 0x0a, 0x5a, 0xfc, 0x72, 0x69, 0x63, 0x68, 0x3b, 0x32, 0x0a]);
  const { gespeichert, antworten } = dienst({ '/Persoenlich/Zahlen/Liste.csv': csv });
  const { page } = await seiteOeffnen(antworten, { fragment: adresse('Liste.csv') });
  await bereit(page);
  await speichernKnopf(page).click();
  await page.getByText('Gespeichert.', { exact: true }).waitFor();
  assert.equal(await page.getByRole('alert').count(), 0);
  const body = gespeichert[0].koerper;
  assert.deepEqual([...body.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  assert.equal(new TextDecoder('utf-8', { fatal: true }).decode(body.subarray(3)), 'Müller,1\nZürich,2');
  assert.equal(gespeichert[0].path, '/Persoenlich/Zahlen/Liste.csv');
  assert.deepEqual(JSON.parse(gespeichert[0].erwartet), { groesse: 1, geaendert: 1 });
});

async function mitKommentar() {
  const zip = await JSZip.loadAsync(xlsx(mappe([['a', 1]])));
  zip.file('xl/comments1.xml', '<comments xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>');
  return Buffer.from(await zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' }));
}
const xls = () => Buffer.from(XLSX.write(mappe([['a', 1]]), { type: 'array', bookType: 'biff8' }));
const ods = () => Buffer.from(XLSX.write(mappe([['a', 1]]), { type: 'array', bookType: 'ods' }));

test('before the first overwrite of a file holding what the editor drops it asks; "Trotzdem speichern" holds for the opened file', async () => {
  const faelle = [
    ['xlsx with a comment', 'Zahlen.xlsx', await mitKommentar(), true],
    ['xls', 'Zahlen.xls', xls(), true],
    ['ods', 'Zahlen.ods', ods(), true],
    ['plain xlsx', 'Zahlen.xlsx', xlsx(mappe([['a', 1]])), false],
  ];
  const texte = {
    de: ['Diese Tabelle enthält Formatierungen oder Inhalte, die der Editor nicht behält (z. B. Schriften, Farben, Rahmen, Kommentare, Diagramme). Beim Speichern gehen sie verloren.', 'Als Kopie …', 'Trotzdem speichern', 'Abbrechen', 'Gespeichert.'],
    en: ['This spreadsheet contains formatting or content the editor does not keep (such as fonts, colours, borders, comments, charts). Saving loses them.', 'Save as copy …', 'Save anyway', 'Cancel', 'Saved.'],
  };
  for (const [fall, datei, bytes, fragt] of faelle)
    for (const sprache of fragt ? ['de', 'en'] : ['de']) {
      const [frage, kopie, trotzdem, abbrechen, fertig] = texte[sprache];
      const { gespeichert, antworten } = dienst({ [`/Persoenlich/Zahlen/${datei}`]: bytes });
      const { page, kontext } = await seiteOeffnen(antworten, { sprache, speicher: { 'kv-sprache': sprache }, fragment: adresse(datei) });
      await bereit(page);
      await speichernKnopf(page, sprache).click();
      if (!fragt) {
        await page.getByText(fertig, { exact: true }).waitFor();
        assert.equal(await page.getByText(texte.de[0]).count(), 0, fall);
        assert.equal(gespeichert.length, 1, fall);
        await kontext.close();
        continue;
      }
      const hinweis = page.getByRole('alert').filter({ hasText: frage });
      await hinweis.waitFor();
      // Cancel saves nothing and asks again next time.
      await hinweis.getByRole('button', { name: abbrechen, exact: true }).click();
      await hinweis.waitFor({ state: 'detached' });
      await speichernKnopf(page, sprache).click();
      // As a copy: the copy dialog in the file's own format; the file itself stays.
      await hinweis.getByRole('button', { name: kopie, exact: true }).click();
      const dialog = page.getByRole('dialog');
      await dialog.waitFor();
      assert.equal(await dialog.getByRole('textbox').inputValue(), datei.replace(/\.(\w+)$/, sprache === 'de' ? ' (Kopie).$1' : ' (Copy).$1'), fall);
      await dialog.getByRole('button', { name: sprache === 'de' ? 'Abbrechen' : 'Cancel' }).click();
      assert.equal(gespeichert.length, 0, fall);
      await speichernKnopf(page, sprache).click();
      await hinweis.getByRole('button', { name: trotzdem, exact: true }).click();
      await page.getByText(fertig, { exact: true }).waitFor();
      assert.equal(gespeichert.length, 1, fall);
      assert.equal(gespeichert[0].path, `/Persoenlich/Zahlen/${datei}`);
      // Once answered, the opened file is saved without asking again.
      await speichernKnopf(page, sprache).click();
      await bis(() => gespeichert.length === 2, `${fall}: the second save did not go out`);
      assert.equal(await hinweis.count(), 0, fall);
      const zurueck = XLSX.read(gespeichert[1].koerper, { type: 'buffer' });
      assert.equal(zurueck.Sheets.Daten.A1.v, 'a', fall);
      await kontext.close();
    }
});

test('"veraltet" offers overwriting and a copy', async () => {
  const { gespeichert, antworten } = dienst({ '/Persoenlich/Zahlen/Umsatz.xlsx': xlsx(mappe([[1]])) }, (a) => (a.ueberschreiben === 'true' ? 'gespeichert' : 'veraltet'));
  const { page } = await seiteOeffnen(antworten, { fragment: adresse('Umsatz.xlsx') });
  await bereit(page);
  await speichernKnopf(page).click();
  const konflikt = page.getByRole('alert').filter({ hasText: 'Die Datei wurde zwischenzeitlich (an anderer Stelle) geändert.' });
  await konflikt.waitFor();
  assert.equal(await page.getByText('Gespeichert.', { exact: true }).count(), 0);
  await konflikt.getByRole('button', { name: 'Trotzdem überschreiben' }).click();
  await page.getByText('Gespeichert.', { exact: true }).waitFor();
  assert.deepEqual(gespeichert.map((a) => a.ueberschreiben), ['false', 'true']);
  assert.match(await page.locator('.office-ort').innerText(), /✓ Gespeichert · heute/);
});

test('"📄 Als PDF …" offers the PDF of all sheets through the copy dialog', async () => {
  const wb = mappe([['Monat', 'Betrag'], ['Jan', 5]]);
  XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([['Zweites Blatt']]), 'Notizen');
  const { gespeichert, antworten } = dienst({ '/Persoenlich/Zahlen/Umsatz.xlsx': xlsx(wb) });
  for (const sprache of ['de', 'en']) {
    gespeichert.length = 0;
    const { page, kontext } = await seiteOeffnen(antworten, { sprache, speicher: { 'kv-sprache': sprache }, fragment: adresse('Umsatz.xlsx') });
    await bereit(page);
    const pdf = knopf(page, '📄 Als PDF …', '📄 Save as PDF …', sprache);
    assert.equal(await pdf.getAttribute('title'), sprache === 'de' ? 'Alle Blätter als PDF in denselben Ordner speichern' : 'Save all sheets as a PDF in the same folder');
    await pdf.click();
    const dialog = page.getByRole('dialog', { name: sprache === 'de' ? 'Als .pdf speichern' : 'Save as .pdf' });
    await dialog.waitFor();
    assert.equal(await dialog.getByRole('textbox').inputValue(), 'Umsatz.pdf');
    await dialog.getByRole('button', { name: sprache === 'de' ? 'Speichern' : 'Save', exact: true }).click();
    await page.getByText(sprache === 'de' ? 'Als PDF gespeichert.' : 'Saved as PDF.', { exact: true }).waitFor();
    assert.equal(gespeichert.length, 1);
    assert.equal(gespeichert[0].path, '/Persoenlich/Zahlen/Umsatz.pdf');
    assert.equal(JSON.parse(gespeichert[0].erwartet), null);
    const text = execFileSync('pdftotext', ['-layout', '-', '-'], { input: gespeichert[0].koerper }).toString();
    for (const wort of ['Daten', 'Betrag', 'Jan', '5', 'Notizen', 'Zweites Blatt']) assert.ok(text.includes(wort), `${wort} is missing from the PDF:\n${text}`);
    await kontext.close();
  }
});

test('in the archive the sheet shows without save buttons', async () => {
  for (const sprache of ['de', 'en']) {
    const { gespeichert, antworten } = dienst({ '/Archiv/Zahlen/Umsatz.xlsx': xlsx(mappe([['Monat', 'Betrag']])) });
    const { page, kontext } = await seiteOeffnen(antworten, { sprache, speicher: { 'kv-sprache': sprache }, fragment: adresse('Umsatz.xlsx', 'archiv') });
    await page.locator('.tabelle-flaeche canvas').first().waitFor({ timeout: 60000 });
    await page.getByText(sprache === 'de' ? 'Formeln' : 'Formulas', { exact: true }).waitFor();
    assert.equal(await page.locator('.tabelle-editor > .office-werkzeuge button').count(), 0);
    assert.equal(await page.getByText(sprache === 'de' ? 'Archiv – nur Ansicht' : 'Archive – view only', { exact: true }).count(), 1);
    assert.equal(await page.locator('.tabelle-titel').innerText(), '📊 Umsatz.xlsx');
    assert.match(await page.locator('.office-ort').innerText(), sprache === 'de' ? /nur Ansicht/ : /view only/);
    await page.screenshot({ path: join(fotos, `tabelle-archiv-${sprache}.png`) });
    assert.equal(gespeichert.length, 0);
    await kontext.close();
  }
});

test('a new spreadsheet starts empty without loading and is saved as a workbook with one sheet', async () => {
  const { gespeichert, geladen, antworten } = dienst({});
  const { page } = await seiteOeffnen(antworten, { fragment: adresse('Neue Tabelle.xlsx', 'perso', true) });
  await bereit(page);
  assert.match(await page.locator('.office-ort').innerText(), /noch nicht gespeichert – landet nach 💾 Speichern hier/);
  await speichernKnopf(page).click();
  await page.getByText('Gespeichert.', { exact: true }).waitFor();
  assert.deepEqual(geladen, []);
  assert.equal(gespeichert[0].path, '/Persoenlich/Zahlen/Neue Tabelle.xlsx');
  assert.equal(JSON.parse(gespeichert[0].erwartet), null);
  assert.deepEqual(XLSX.read(gespeichert[0].koerper, { type: 'buffer' }).SheetNames, ['Blatt1']);
});

test('a file that is no spreadsheet shows why and offers nothing to save', async () => {
  const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  const viele = XLSX.utils.book_new();
  for (let i = 0; i < 300; i++) XLSX.utils.book_append_sheet(viele, XLSX.utils.aoa_to_sheet([[i]]), `B${i}`);
  for (const [datei, bytes, de, en] of [
    ['Bild.xlsx', png, 'Die Tabelle konnte nicht geöffnet werden. Die Datei ist keine Tabelle.', 'The spreadsheet could not be opened. The file is not a spreadsheet.'],
    ['Viele.xlsx', xlsx(viele), 'Die Tabelle konnte nicht geöffnet werden. Die Tabelle hat 300 Blätter; der Editor öffnet höchstens 256.', 'The spreadsheet could not be opened. The spreadsheet has 300 sheets; the editor opens at most 256.'],
  ])
    for (const sprache of ['de', 'en']) {
      const { gespeichert, antworten } = dienst({ [`/Persoenlich/Zahlen/${datei}`]: bytes });
      const { page, kontext } = await seiteOeffnen(antworten, { sprache, speicher: { 'kv-sprache': sprache }, fragment: adresse(datei) });
      await page.getByText(sprache === 'de' ? de : en, { exact: true }).waitFor({ timeout: 30000 });
      assert.equal(await speichernKnopf(page, sprache).isDisabled(), true);
      assert.equal(await page.locator('.tabelle-flaeche canvas').count(), 0);
      assert.equal(gespeichert.length, 0);
      await kontext.close();
    }
});

await ausfuehren();
