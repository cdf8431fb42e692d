// The spreadsheet editor of the document window in Debian's Chromium under the
// program's security policy: the component loads in its own bundle, edits and
// is taken down again; saves go back in the file's format.
// node tests/tabelle.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { join } from 'node:path';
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

function dienst(dateien) {
  const gespeichert = [];
  return {
    gespeichert,
    antworten: {
      dokument_laden: ({ path }) => dateien[path] ?? Promise.reject({ code: 'not_found', message: `Nicht gefunden: ${path}` }),
      dokument_stand: () => ({ groesse: 1, geaendert: 1 }),
      dokument_speichern: (args) => {
        gespeichert.push(args);
        return 'gespeichert';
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
    await page.locator('.tabelle-editor button', { hasText: /^💾 (Speichern|Save)$/ }).click();
    await page.getByText(sprache === 'de' ? 'Gespeichert.' : 'Saved.', { exact: true }).waitFor();
    assert.equal(gespeichert.length, 1);
    assert.equal(gespeichert[0].path, '/Persoenlich/Zahlen/Umsatz.xlsx');
    const ws = lesen(gespeichert[0]).Sheets.Daten;
    // The typed cells, wherever the clicks put them; the formula was computed by the component.
    const zellen = Object.entries(ws).filter(([a]) => a[0] !== '!');
    assert.ok(zellen.some(([, z]) => z.v === 'Hallo' && z.t === 's'), JSON.stringify(ws));
    assert.ok(zellen.some(([, z]) => z.f === 'B2*3' && z.v === 15), JSON.stringify(ws));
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

await ausfuehren();
