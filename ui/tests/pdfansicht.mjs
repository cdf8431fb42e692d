// The PDF view of the document window in Debian's Chromium under the program's
// security policy: pages drawn by pdf.js in its own worker, web links opened
// through the back end, script and file links inert, broken files refused.
// node tests/pdfansicht.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { PDFDocument, PDFHexString, PDFName, PDFString, rgb, StandardFonts } from 'pdf-lib';
import { ausfuehren, bis, fotos, seiteOeffnen, test } from './geruest.mjs';

const adresse = (datei) => '#office=' + encodeURIComponent(JSON.stringify({ bereich: 'archiv', ordner: '/Archiv/Handbuch', datei, neu: false }));

// Three link areas across the top of the page, each 150 points wide.
const LINKS = [
  ['https://korvane.ch/hilfe', 60],
  ['javascript:alert(1)', 230],
  ['file:///etc/passwd', 400],
];

async function musterPdf({ verschluesselt = false } = {}) {
  const doc = await PDFDocument.create();
  const seite = doc.addPage([595.28, 841.89]);
  const font = await doc.embedFont(StandardFonts.HelveticaBold);
  seite.drawText('Handbuch', { x: 60, y: 700, size: 48, font, color: rgb(0, 0, 0) });
  for (const [url, x] of LINKS) seite.drawText(url.slice(0, 18), { x, y: 770, size: 12, font, color: rgb(0.02, 0.39, 0.76) });
  const annots = LINKS.map(([url, x]) =>
    doc.context.register(
      doc.context.obj({ Type: 'Annot', Subtype: 'Link', Rect: [x, 760, x + 150, 790], Border: [0, 0, 0], A: { Type: 'Action', S: 'URI', URI: PDFString.of(url) } }),
    ),
  );
  seite.node.set(PDFName.of('Annots'), doc.context.obj(annots));
  doc.addPage([595.28, 841.89]).drawText('Seite zwei', { x: 60, y: 700, size: 24, font });
  if (verschluesselt) {
    // The standard security handler with a user password the page does not know.
    const hex = (n) => PDFHexString.of('ab'.repeat(n));
    doc.context.trailerInfo.Encrypt = doc.context.register(doc.context.obj({ Filter: 'Standard', V: 1, R: 2, O: hex(32), U: hex(32), P: -4 }));
    doc.context.trailerInfo.ID = doc.context.obj([hex(16), hex(16)]);
  }
  return Buffer.from(await doc.save({ useObjectStreams: false }));
}

const dienst = (bytes) => ({ dokument_laden: () => bytes, dokument_stand: () => null });

test('draws every page with pdf.js in its own worker; an https link goes to link_oeffnen, script and file links do nothing', async () => {
  const bytes = await musterPdf();
  for (const sprache of ['de', 'en']) {
    const { page, aufrufe, kontext } = await seiteOeffnen(dienst(bytes), { sprache, speicher: { 'kv-sprache': sprache }, fragment: adresse('Handbuch.pdf') });
    const leinwaende = page.locator('.pdf-seite canvas');
    await leinwaende.nth(1).waitFor();
    assert.equal(await leinwaende.count(), 2);
    assert.deepEqual(await page.locator('.pdf-seitenzahl').allInnerTexts(), sprache === 'de' ? ['Seite 1', 'Seite 2'] : ['Page 1', 'Page 2']);
    // The first page's canvas carries the drawn title: dark pixels where "Handbuch" stands.
    const dunkel = async () =>
      page.evaluate(() => {
        const c = document.querySelector('.pdf-seite canvas');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 200 && d[i] < 60 && d[i + 1] < 60 && d[i + 2] < 60) n++;
        return n;
      });
    for (const ende = Date.now() + 30000; (await dunkel()) < 500; await page.waitForTimeout(50)) if (Date.now() > ende) assert.fail('the page was not drawn');
    // The document was parsed by the worker module of the build, not on the page's thread.
    assert.ok(
      page.workers().some((w) => /\/assets\/pdf\.worker\.min-[\w-]+\.mjs$/.test(w.url())),
      `no pdf.js worker among ${page.workers().map((w) => w.url())}`,
    );
    assert.equal(await page.evaluate(() => typeof globalThis.pdfjsWorker), 'undefined');

    // Only the https link became an area.
    assert.deepEqual(await page.locator('a.pdf-link').evaluateAll((as) => as.map((a) => a.getAttribute('href'))), ['https://korvane.ch/hilfe']);
    const vorher = page.url();
    await page.locator('a.pdf-link').click();
    await bis(() => aufrufe.some((a) => a.cmd === 'link_oeffnen'), 'the https link was not opened');
    // Clicks where the script and the file link lie, and a middle click on the web link, open nothing.
    const flaeche = await page.locator('.pdf-flaeche').first().boundingBox();
    const punkt = (x) => ({ x: flaeche.x + ((x + 75) / 595.28) * flaeche.width, y: flaeche.y + ((841.89 - 775) / 841.89) * flaeche.height });
    for (const [, x] of LINKS.slice(1)) await page.mouse.click(punkt(x).x, punkt(x).y);
    await page.locator('a.pdf-link').click({ button: 'middle' });
    await page.waitForTimeout(300);
    assert.deepEqual(
      aufrufe.filter((a) => a.cmd === 'link_oeffnen').map((a) => a.args),
      [{ url: 'https://korvane.ch/hilfe' }],
    );
    assert.equal(page.url(), vorher);
    await page.screenshot({ path: join(fotos, `pdf-ansicht-${sprache}.png`) });
    await kontext.close();
  }
});

test('a damaged or an encrypted PDF shows why it cannot be shown, in both languages', async () => {
  const faelle = [
    ['damaged', Buffer.from('%PDF-1.7\nnichts als Trümmer\n%%EOF\n')],
    ['cut short', (await musterPdf()).subarray(0, 400)],
    ['encrypted', await musterPdf({ verschluesselt: true })],
  ];
  for (const [fall, bytes] of faelle)
    for (const [sprache, text] of [
      ['de', 'Diese PDF kann nicht angezeigt werden (beschädigt oder verschlüsselt).'],
      ['en', 'This PDF cannot be shown (damaged or encrypted).'],
    ]) {
      const { page, kontext } = await seiteOeffnen(dienst(bytes), { sprache, speicher: { 'kv-sprache': sprache }, fragment: adresse('Kaputt.pdf') });
      await page.getByText(text, { exact: true }).waitFor({ timeout: 30000 }).catch(() => assert.fail(`${fall} (${sprache}): the message did not show`));
      assert.equal(await page.locator('.pdf-seite').count(), 0, fall);
      await kontext.close();
    }
});

test('a long PDF draws only the pages near what is seen; pages scrolled far away give their bitmap back and are drawn again on return', async () => {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.HelveticaBold);
  for (let i = 1; i <= 40; i++) doc.addPage([595.28, 841.89]).drawText(`Blatt ${i}`, { x: 60, y: 400, size: 64, font });
  const bytes = Buffer.from(await doc.save());
  const { page, kontext } = await seiteOeffnen(dienst(bytes), { fragment: adresse('Lang.pdf') });
  const leinwaende = page.locator('.pdf-seite canvas');
  await leinwaende.nth(39).waitFor();
  assert.equal(await leinwaende.count(), 40);
  // Per page: whether its canvas holds a bitmap, and whether that shows the page's ink.
  const stand = () =>
    page.evaluate(() =>
      [...document.querySelectorAll('.pdf-seite canvas')].map((c) => {
        if (!c.width || !c.height) return 'leer';
        const d = c.getContext('2d').getImageData(0, Math.floor(c.height * 0.45), c.width, Math.max(1, Math.floor(c.height * 0.1))).data;
        for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 200 && d[i] < 60) return 'gezeichnet';
        return 'bitmap';
      }),
    );
  const bisStand = async (passt, text) => {
    for (const ende = Date.now() + 30000; ; await page.waitForTimeout(50)) {
      const s = await stand();
      if (passt(s)) return s;
      if (Date.now() > ende) assert.fail(`${text} (${s.join(' ')})`);
    }
  };
  const warten = (seite, text) => bisStand((s) => s[seite - 1] === 'gezeichnet', `${text}: page ${seite} was not drawn`);
  // Every page's frame has its size before it is drawn, so the scroll length is the document's.
  const hoehe = await page.locator('.pdf-ansicht').evaluate((v) => v.scrollHeight);
  assert.ok(hoehe > 40 * 841.89, `scroll height ${hoehe}`);
  const belegt = (s) => s.map((x, i) => (x === 'leer' ? 0 : i + 1)).filter(Boolean);
  const s1 = await warten(1, 'at the top');
  assert.ok(belegt(s1).length <= 8 && belegt(s1).every((n) => n <= 4), `pages holding a bitmap at the top: ${belegt(s1)}`);

  await page.locator('.pdf-ansicht').evaluate((v) => v.scrollTo(0, v.scrollHeight));
  await warten(40, 'at the end');
  const s2 = await bisStand((s) => s[0] === 'leer' && belegt(s).every((n) => n >= 36), 'the first pages still hold their bitmaps after scrolling to the end');
  assert.ok(belegt(s2).length <= 8, `pages holding a bitmap at the end: ${belegt(s2)}`);

  await page.locator('.pdf-ansicht').evaluate((v) => v.scrollTo(0, 0));
  await warten(1, 'back at the top');
  await bisStand((s) => s[39] === 'leer', 'the last page kept its bitmap after scrolling back');
  await kontext.close();
});

test('leaving a PDF ends its worker, and the next PDF starts one of its own', async () => {
  const bytes = await musterPdf();
  const { page, kontext } = await seiteOeffnen(dienst(bytes), { fragment: adresse('Handbuch.pdf') });
  const pdfWorker = () => page.workers().filter((w) => /\/assets\/pdf\.worker\.min-[\w-]+\.mjs$/.test(w.url()));
  for (const [datei, offen] of [['Handbuch.pdf', 1], ['Notiz.txt', 0], ['Zweites.pdf', 1], ['Drittes.pdf', 1], ['Notiz.txt', 0]]) {
    await page.evaluate((f) => (location.hash = f), adresse(datei));
    if (offen) await page.locator('.pdf-seite canvas').nth(1).waitFor();
    else await page.getByRole('document', { name: 'Text' }).waitFor();
    await bis(() => pdfWorker().length === offen, `${datei}: ${pdfWorker().length} pdf.js workers, not ${offen}`);
  }
  await kontext.close();
});

await ausfuehren();
