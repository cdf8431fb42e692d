// The PDF editor of the document window in Debian's Chromium under the
// program's security policy, with a scripted bridge: drawings, texts,
// pictures and signatures burnt in where they showed (rendered with pdftoppm),
// page and form operations, undo, keys and refused input.
// node tests/pdfedit.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { degrees, PDFDocument, PDFHexString, PDFName, PDFString, rgb, StandardFonts } from 'pdf-lib';
import { PNG } from 'pngjs';
import { ausfuehren, bis, fotos, seiteOeffnen, test } from './geruest.mjs';

const ORDNER = '/Persoenlich/Akten';
const adresse = (datei, neu = false) => '#office=' + encodeURIComponent(JSON.stringify({ bereich: 'perso', ordner: ORDNER, datei, neu }));
const STAND = { groesse: 1, geaendert: '2026-01-01T10:00:00Z' };
const ZOOM = 1.2;
const arbeit = mkdtempSync(join(tmpdir(), 'pdfedit-'));

/** A back end holding one file; saves are recorded as byte buffers. */
function dienst(bytes, { antwort = () => 'gespeichert' } = {}) {
  const gespeichert = [];
  return {
    gespeichert,
    antworten: {
      dokument_laden: () => bytes,
      dokument_stand: () => STAND,
      dokument_speichern: (a) => {
        const r = antwort(a);
        gespeichert.push({ path: a.path, ueberschreiben: a.ueberschreiben === 'true', bytes: Buffer.from(a.koerper), antwort: r });
        return r;
      },
    },
  };
}

async function pdf(seiten, bauen = () => undefined) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (const s of seiten) {
    const p = doc.addPage(s.groesse ?? [595.28, 841.89]);
    if (s.kiste) p.setCropBox(...s.kiste);
    if (s.drehung) p.setRotation(degrees(s.drehung));
    p.drawText(s.text ?? 'Seite', { x: (s.kiste?.[0] ?? 0) + 20, y: (s.kiste?.[1] ?? 0) + 20, size: 10, font });
  }
  await bauen(doc);
  return Buffer.from(await doc.save());
}

function png(b, h, [r, g, bl]) {
  const p = new PNG({ width: b, height: h });
  for (let i = 0; i < b * h; i++) p.data.set([r, g, bl, 255], i * 4);
  return PNG.sync.write(p);
}

/** The page as pdftoppm renders it at 72 dpi (one pixel per point), crop box and rotation applied. */
function gerendert(bytes, seite) {
  const datei = join(arbeit, `r${Date.now()}${Math.random()}.pdf`);
  writeFileSync(datei, bytes);
  execFileSync('pdftoppm', ['-cropbox', '-r', '72', '-f', String(seite), '-l', String(seite), '-singlefile', '-png', datei, datei]);
  return PNG.sync.read(readFileSync(`${datei}.png`));
}
/** Bounding box (in points) of the pixels matching a test. */
function kasten(bild, passt) {
  let x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
  for (let y = 0; y < bild.height; y++)
    for (let x = 0; x < bild.width; x++) {
      const i = (y * bild.width + x) * 4;
      if (!passt(bild.data[i], bild.data[i + 1], bild.data[i + 2])) continue;
      x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x + 1); y1 = Math.max(y1, y + 1);
    }
  return x1 < 0 ? null : { x: x0, y: y0, b: x1 - x0, h: y1 - y0 };
}
const gelb = (r, g, b) => r > 230 && g > 220 && b < 200;
const nahe = (ist, soll, text) =>
  assert.ok(ist && ['x', 'y', 'b', 'h'].every((k) => Math.abs(ist[k] - soll[k]) <= 2), `${text}: ${JSON.stringify(ist)} is not within 2 points of ${JSON.stringify(soll)}`);
const pdftotext = (bytes) => {
  const datei = join(arbeit, `t${Date.now()}${Math.random()}.pdf`);
  writeFileSync(datei, bytes);
  // poppler's complaints go to standard error: a clean file has none.
  const r = spawnSync('pdftotext', [datei, '-']);
  assert.equal(r.status, 0);
  assert.equal(r.stderr.toString(), '', 'pdftotext found faults in the saved file');
  execFileSync('qpdf', ['--check', datei]);
  return r.stdout.toString();
};

async function editorOeffnen(bytes, mehr = {}) {
  const d = dienst(bytes, mehr);
  const o = await seiteOeffnen(d.antworten, { sprache: mehr.sprache ?? 'de', speicher: { 'kv-sprache': mehr.sprache ?? 'de' }, fragment: adresse(mehr.datei ?? 'Akte.pdf', mehr.neu) });
  await o.page.locator('.pdfedit-ebene').first().waitFor({ timeout: 30000 });
  return { ...o, gespeichert: d.gespeichert };
}
const ebene = (page, n) => page.locator(`.pdfedit-ebene[data-seite="${n}"]`);
/** Screen position of a point of page n (points from the shown top-left corner). */
async function bildschirm(page, n, [x, y]) {
  const e = ebene(page, n);
  await e.scrollIntoViewIfNeeded();
  let k = await e.boundingBox();
  const y0 = k.y + y * ZOOM;
  if (y0 < 120 || y0 > 680) {
    // Bring the point into the middle of the window.
    await page.locator('.pdf-ansicht').evaluate((v, d) => v.scrollBy(0, d), y0 - 400);
    k = await e.boundingBox();
  }
  return [k.x + x * ZOOM, k.y + y * ZOOM];
}
async function ziehen(page, n, von, nach) {
  const a = await bildschirm(page, n, von);
  await page.mouse.move(...a);
  await page.mouse.down();
  const b = await bildschirm(page, n, nach);
  await page.mouse.move((a[0] + b[0]) / 2, (a[1] + b[1]) / 2);
  await page.mouse.move(...b);
  await page.mouse.up();
}
const werkzeug = (page, name) => page.getByRole('button', { name, exact: true }).click();
async function speichernUndWarten(page, gespeichert, text = 'Gespeichert.') {
  const vorher = gespeichert.length;
  await page.getByRole('button', { name: '💾 Speichern' }).click();
  await page.getByText(text, { exact: true }).waitFor();
  assert.equal(gespeichert.length, vorher + 1);
  return gespeichert.at(-1).bytes;
}
const objekte = (page) => page.locator('.pdfedit-ebene [data-id]:not([data-griff])');

test('highlights and texts land in the saved PDF where they showed, at rotations 0, 90, 180 and 270 and a crop box away from the origin', async () => {
  // Crop box 400 × 500 points at (40, 60) on an A4 media box; every page turned differently.
  const kiste = [40, 60, 400, 500];
  const DREHUNGEN = [0, 90, 180, 270];
  const bytes = await pdf(DREHUNGEN.map((drehung) => ({ kiste, drehung, text: `Drehung ${drehung}` })));
  const { page, gespeichert } = await editorOeffnen(bytes);
  // Shown sizes: 400 × 500, rotated pages 500 × 400.
  for (const [i, d] of DREHUNGEN.entries()) {
    const k = await ebene(page, i + 1).boundingBox();
    const [b, h] = d % 180 ? [500, 400] : [400, 500];
    assert.ok(Math.abs(k.width - b * ZOOM) < 1 && Math.abs(k.height - h * ZOOM) < 1, `page ${i + 1}: ${k.width} × ${k.height}`);
  }
  await werkzeug(page, 'Markieren (Leuchtstift)');
  for (const n of [1, 2, 3, 4]) await ziehen(page, n, [50, 60], [200, 140]);
  await werkzeug(page, 'Text schreiben – auf die Seite klicken');
  for (const n of [1, 2, 3, 4]) {
    const p = await bildschirm(page, n, [60, 300]);
    await page.mouse.click(...p);
    await page.getByRole('textbox', { name: 'Text eingeben …' }).pressSequentially(`Vermerk${n}`);
    await page.keyboard.press('Escape');
  }
  assert.equal(await page.locator('.pdfedit-text').count(), 4);
  // A green picture of 100 × 50 pixels centred on (250, 300) of every page.
  for (const n of [1, 2, 3, 4]) {
    await page.getByLabel('Bild wählen', { exact: true }).setInputFiles({ name: 'gruen.png', mimeType: 'image/png', buffer: png(100, 50, [0, 200, 0]) });
    await page.getByText('Jetzt auf die Seite klicken, um das Bild zu platzieren.', { exact: true }).waitFor();
    await page.mouse.click(...(await bildschirm(page, n, [250, 300])));
    await page.locator(`.pdfedit-ebene[data-seite="${n}"] image`).waitFor();
  }
  const saved = await speichernUndWarten(page, gespeichert);
  const gruen = (r, g, b) => g > 150 && r < 80 && b < 80;
  for (const [i, d] of DREHUNGEN.entries()) {
    const bild = gerendert(saved, i + 1);
    nahe(kasten(bild, gelb), { x: 50, y: 60, b: 150, h: 80 }, `highlight at rotation ${d}`);
    nahe(kasten(bild, gruen), { x: 200, y: 275, b: 100, h: 50 }, `picture at rotation ${d}`);
  }
  const text = pdftotext(saved);
  for (const n of [1, 2, 3, 4]) assert.match(text, new RegExp(`Vermerk${n}`));
  // Each text runs left to right from where it was written, on its line: poppler's word boxes in the shown page.
  // poppler gives word boxes in the media box: made the crop box here.
  const beschnitten = await PDFDocument.load(saved);
  for (const p of beschnitten.getPages()) p.setMediaBox(...kiste);
  const datei = join(arbeit, 'woerter.pdf');
  writeFileSync(datei, await beschnitten.save());
  const woerter = execFileSync('pdftotext', ['-bbox', datei, '-']).toString();
  for (const n of [1, 2, 3, 4]) {
    const m = new RegExp(`<word xMin="([\\d.]+)" yMin="([\\d.]+)" xMax="([\\d.]+)" yMax="([\\d.]+)">Vermerk${n}</word>`).exec(woerter);
    assert.ok(m, `no word box for Vermerk${n}`);
    const [x0, y0, x1, y1] = m.slice(1).map(Number);
    assert.ok(Math.abs(x0 - 60) <= 2 && x1 - x0 > 40 && y0 < 300 && y1 > 300 && y1 - y0 < 25, `Vermerk${n} at ${m.slice(1)}`);
  }
  // The saved bytes are the document now: nothing left to save.
  assert.equal(await objekte(page).count(), 0);
  assert.ok(await page.getByRole('button', { name: '💾 Speichern' }).isDisabled());
});

test('at another zoom drawings still land where they showed; characters the font lacks become "?"', async () => {
  const { page, gespeichert } = await editorOeffnen(await pdf([{}]));
  for (const [knopf, anzeige] of [['Vergrössern', '140 %'], ['Vergrössern', '160 %'], ['Verkleinern', '140 %'], ['Vergrössern', '160 %']]) {
    await page.getByRole('button', { name: knopf }).click();
    await page.getByText(anzeige, { exact: true }).waitFor();
  }
  await page.locator('.pdfedit-ebene').first().waitFor();
  const k = await ebene(page, 1).boundingBox();
  assert.ok(Math.abs(k.width - 595.28 * 1.6) < 1, `page shown ${k.width} wide`);
  // Points from the page corner at 1.6 pixels per point.
  const bei = async ([x, y]) => {
    await page.locator('.pdf-ansicht').evaluate((v) => (v.scrollTop = 0));
    const r = await ebene(page, 1).boundingBox();
    return [r.x + x * 1.6, r.y + y * 1.6];
  };
  await werkzeug(page, 'Markieren (Leuchtstift)');
  await page.mouse.move(...(await bei([100, 120])));
  await page.mouse.down();
  await page.mouse.move(...(await bei([180, 160])));
  await page.mouse.move(...(await bei([250, 200])));
  await page.mouse.up();
  await werkzeug(page, 'Text schreiben – auf die Seite klicken');
  await page.mouse.click(...(await bei([100, 300])));
  await page.getByRole('textbox', { name: 'Text eingeben …' }).fill('Zürich 5 € → Ω\n\nEnde');
  await page.keyboard.press('Escape');
  const saved = await speichernUndWarten(page, gespeichert);
  nahe(kasten(gerendert(saved, 1), gelb), { x: 100, y: 120, b: 150, h: 80 }, 'highlight at 160 %');
  const zeilen = pdftotext(saved).split('\n').map((z) => z.trim()).filter(Boolean);
  // The empty line in between is left out but keeps its place: "Ende" stands two lines below.
  assert.deepEqual(zeilen.filter((z) => z !== 'Seite'), ['Zürich 5 € ? ?', 'Ende']);
  const datei = join(arbeit, 'zeilen.pdf');
  writeFileSync(datei, saved);
  const y = (wort) => Number(new RegExp(`yMin="([\\d.]+)" xMax="[\\d.]+" yMax="[\\d.]+">${wort}<`).exec(execFileSync('pdftotext', ['-bbox', datei, '-']).toString())[1]);
  assert.ok(Math.abs(y('Ende') - y('Zürich') - 2 * 1.2 * 14) < 1, `lines at ${y('Zürich')} and ${y('Ende')}`);
});

test('outlines, lines, arrows and white-outs are burnt in where they showed on a turned page', async () => {
  // Page turned by 90: shown 842 × 595; a black bar at shown (300, 400)–(400, 450) to be covered.
  const bytes = await pdf([{ drehung: 90 }], (doc) => doc.getPage(0).drawRectangle({ x: 400, y: 300, width: 50, height: 100, color: rgb(0, 0, 0) }));
  const { page, gespeichert } = await editorOeffnen(bytes);
  const faelle = [
    // [tool, colour, from, to, pixel test, box on the rendered page]
    ['Rechteck', '#ff0000', [50, 50], [150, 100], (r, g, b) => r > 150 && g < 100 && b < 100, { x: 49, y: 49, b: 102, h: 52 }],
    ['Ellipse / Kreis', '#00c000', [50, 150], [150, 250], (r, g, b) => g > 120 && r < 80 && b < 80, { x: 49, y: 149, b: 102, h: 102 }],
    ['Linie', '#0000ff', [250, 50], [400, 50], (r, g, b) => b > 150 && r < 80 && g < 80, { x: 249, y: 49, b: 152, h: 2 }],
    ['Pfeil', '#ff00ff', [250, 150], [400, 150], (r, g, b) => r > 150 && b > 150 && g < 100, { x: 249, y: 150 - 8 * Math.sin(0.85 * Math.PI) - 1, b: 152, h: 16 * Math.sin(0.85 * Math.PI) + 2 }],
  ];
  for (const [name, farbe, von, nach] of faelle) {
    await page.getByLabel('Farbe').fill(farbe);
    await werkzeug(page, name);
    await ziehen(page, 1, von, nach);
  }
  await werkzeug(page, 'Abdecken (weisse Fläche, z. B. um Text zu ersetzen)');
  await ziehen(page, 1, [290, 390], [410, 460]);
  const saved = await speichernUndWarten(page, gespeichert);
  const bild = gerendert(saved, 1);
  assert.equal(bild.width, 842);
  for (const [name, , , , test, soll] of faelle) nahe(kasten(bild, test), soll, name);
  let schwarz = 0;
  for (let y = 395; y < 455; y++) for (let x = 295; x < 405; x++) if (bild.data[(y * bild.width + x) * 4] < 128) schwarz++;
  assert.equal(schwarz, 0, 'the black bar is covered');
});

test('pointer rules: a click without dragging, a pen dot, a blank text, the highlight colour, moving and resizing', async () => {
  const { page, gespeichert } = await editorOeffnen(await pdf([{}]));
  const faelle = [
    // [tool, drag to, objects expected after it]
    ['Rechteck', [100, 100], 0],
    ['Linie', [101, 101], 0],
    ['Freihand zeichnen', [100, 100], 1],
    ['Ellipse / Kreis', [180, 160], 2],
  ];
  for (const [name, nach, soll] of faelle) {
    await werkzeug(page, name);
    await ziehen(page, 1, [100, 100], nach);
    assert.equal(await objekte(page).count(), soll, name);
  }
  // A text of blanks disappears when editing ends.
  await werkzeug(page, 'Text schreiben – auf die Seite klicken');
  await page.mouse.click(...(await bildschirm(page, 1, [300, 400])));
  await page.getByRole('textbox', { name: 'Text eingeben …' }).pressSequentially('   ');
  await page.mouse.click(...(await bildschirm(page, 1, [300, 600])));
  assert.equal(await page.locator('.pdfedit-text').count(), 0);
  assert.equal(await page.locator('textarea').count(), 0);
  // Highlight: yellow while the colour is the start colour, else that colour.
  await werkzeug(page, 'Markieren (Leuchtstift)');
  await ziehen(page, 1, [50, 500], [150, 520]);
  await page.getByLabel('Farbe').fill('#00aa00');
  await werkzeug(page, 'Markieren (Leuchtstift)');
  await ziehen(page, 1, [50, 550], [150, 570]);
  const fuellungen = await page.locator('.pdfedit-ebene rect[fill-opacity]').evaluateAll((rs) => rs.map((r) => r.getAttribute('fill')));
  assert.deepEqual(fuellungen, ['#ffe600', '#00aa00']);
  // Select the first highlight, move it by (100, 50), resize it from its corner.
  await werkzeug(page, 'Auswählen, verschieben, Grösse ändern (Entf löscht)');
  await ziehen(page, 1, [100, 510], [200, 560]);
  await ziehen(page, 1, [250, 570], [300, 600]);
  const erstes = page.locator('.pdfedit-ebene rect[fill-opacity]').first();
  const masse = await erstes.evaluate((r) => ['x', 'y', 'width', 'height'].map((k) => Number(r.getAttribute(k))));
  [150, 550, 150, 50].forEach((soll, i) => assert.ok(Math.abs(masse[i] - soll) <= 1, `moved and resized to ${masse}`));
  // Delete removes the selection; Ctrl+Z brings it back; Escape leaves the tool on "waehlen".
  await page.keyboard.press('Delete');
  assert.equal(await page.locator('.pdfedit-ebene rect[fill-opacity]').count(), 1);
  await page.keyboard.press('Control+z');
  assert.equal(await page.locator('.pdfedit-ebene rect[fill-opacity]').count(), 2);
  await werkzeug(page, 'Rechteck');
  await page.keyboard.press('Escape');
  assert.equal(await page.getByRole('button', { name: 'Auswählen, verschieben, Grösse ändern (Entf löscht)' }).getAttribute('aria-pressed'), 'true');
  // A double click on a text opens it for editing again.
  await werkzeug(page, 'Text schreiben – auf die Seite klicken');
  await page.mouse.click(...(await bildschirm(page, 1, [300, 300])));
  await page.getByRole('textbox', { name: 'Text eingeben …' }).pressSequentially('Hallo');
  await page.keyboard.press('Escape');
  await werkzeug(page, 'Auswählen, verschieben, Grösse ändern (Entf löscht)');
  await page.locator('.pdfedit-text').dblclick();
  assert.equal(await page.getByRole('textbox', { name: 'Text eingeben …' }).inputValue(), 'Hallo');
  await page.keyboard.press('Escape');
  // The pen dot is burnt in as a dot of the line width.
  const saved = await speichernUndWarten(page, gespeichert);
  const punkt = kasten(gerendert(saved, 1), (r, g, b) => r < 90 && g < 90 && b > 50 && b < 150 && Math.abs(r - 19) + Math.abs(g - 35) + Math.abs(b - 91) < 120);
  assert.ok(punkt, 'nothing of the start colour was burnt in');
  const bild = gerendert(saved, 1);
  let treffer = 0;
  for (let y = 97; y < 104; y++) for (let x = 97; x < 104; x++) if (bild.data[(y * bild.width + x) * 4] < 120) treffer++;
  assert.ok(treffer >= 2, `no dot at (100, 100): ${treffer}`);
});

test('undo keeps the last 40 changes; the 41st drops the oldest', async () => {
  const { page } = await editorOeffnen(await pdf([{}]));
  await werkzeug(page, 'Rechteck');
  for (let i = 0; i < 41; i++) await ziehen(page, 1, [20 + (i % 8) * 60, 20 + Math.floor(i / 8) * 60], [60 + (i % 8) * 60, 60 + Math.floor(i / 8) * 60]);
  assert.equal(await objekte(page).count(), 41);
  const knopf = page.getByRole('button', { name: 'Rückgängig (Strg+Z)' });
  for (let i = 0; i < 40; i++) await knopf.click();
  assert.ok(await knopf.isDisabled());
  assert.equal(await objekte(page).count(), 1);
});

test('page buttons: duplicate, rotate, move, delete, insert a PDF and pictures as pages; their disabled states; the last page stays', async () => {
  const bytes = await pdf([{ text: 'Erste' }, { text: 'Zweite' }]);
  const { page, gespeichert } = await editorOeffnen(bytes);
  const knopf = (name) => page.getByRole('button', { name, exact: true });
  const seitenwahl = page.getByLabel('Seite', { exact: true });
  assert.ok(await knopf('▲').isDisabled(), 'the first page cannot move forward');
  assert.ok(await knopf('🗑 Löschen').isEnabled());
  await knopf('⧉ Duplizieren').click();
  await page.locator('.pdf-seite').nth(2).waitFor();
  assert.equal(await seitenwahl.inputValue(), '2');
  // The view shows the copy, the page it went to.
  await page
    .waitForFunction(() => {
      const r = document.querySelector('.pdfedit-ebene[data-seite="2"]')?.getBoundingClientRect();
      return r && r.top >= 0 && r.top < innerHeight / 2;
    }, null, { timeout: 10000 })
    .catch(async () => assert.fail('the copy was not scrolled into view: ' + (await page.evaluate(() => JSON.stringify([document.querySelector('.pdf-ansicht').scrollTop, document.querySelector('.pdfedit-ebene[data-seite="2"]')?.getBoundingClientRect()])))));
  await knopf('↻ Drehen').click();
  await knopf('▼').click();
  await page.waitForFunction(() => document.querySelector('select[aria-label="Seite"]')?.value === '3');
  assert.ok(await knopf('▼').isDisabled(), 'the last page cannot move back');
  // Insert a PDF of two pages after page 3, then a portrait and a small landscape picture.
  const fremd = await pdf([{ text: 'Anhang A' }, { text: 'Anhang B' }]);
  await page.getByLabel('PDF wählen').setInputFiles({ name: 'Anhang.pdf', mimeType: 'application/pdf', buffer: fremd });
  await page.getByText('2 Seite(n) aus „Anhang.pdf“ eingefügt.', { exact: true }).waitFor();
  await page.getByLabel('Bild als Seite wählen').setInputFiles({ name: 'hoch.png', mimeType: 'image/png', buffer: png(600, 1000, [220, 0, 0]) });
  await page.locator('.pdf-seite').nth(5).waitFor();
  await page.getByLabel('Bild als Seite wählen').setInputFiles({ name: 'klein.jpg', mimeType: 'image/jpeg', buffer: png(100, 50, [220, 0, 0]) });
  await page.locator('.pdf-seite').nth(6).waitFor();
  // Not a picture: refused, nothing changes.
  await page.getByLabel('Bild als Seite wählen').setInputFiles({ name: 'notiz.txt', mimeType: 'text/plain', buffer: Buffer.from('kein Bild') });
  await page.getByText('Nur PNG oder JPG.', { exact: true }).waitFor();
  const saved = await speichernUndWarten(page, gespeichert);
  const doc = await PDFDocument.load(saved);
  // Page operations on a document without a form leave it without one.
  assert.equal(doc.catalog.getAcroForm(), undefined, 'the saved file gained a form dictionary');
  const seiten = doc.getPages().map((p) => [Math.round(p.getWidth()), Math.round(p.getHeight()), p.getRotation().angle]);
  // The rotated duplicate moved behind "Zweite"; the PDF after it, the pictures after the current page.
  assert.deepEqual(seiten, [
    [595, 842, 0],
    [595, 842, 0],
    [595, 842, 90],
    [595, 842, 0],
    [842, 595, 0],
    [595, 842, 0],
    [595, 842, 0],
  ]);
  const text = pdftotext(saved).split('\f').map((s) => s.trim());
  assert.deepEqual(text.slice(0, 7), ['Erste', 'Zweite', 'Erste', '', '', 'Anhang A', 'Anhang B']);
  const rot = (r, g, b) => r > 180 && g < 60 && b < 60;
  const hoch = kasten(gerendert(saved, 4), rot);
  const s = Math.min((595.28 - 72) / 600, (841.89 - 72) / 1000);
  nahe(hoch, { x: (595.28 - 600 * s) / 2, y: (841.89 - 1000 * s) / 2, b: 600 * s, h: 1000 * s }, 'portrait picture');
  assert.ok(hoch.x >= 36 && hoch.y >= 36 && hoch.x + hoch.b <= 595.28 - 35 && hoch.y + hoch.h <= 841.89 - 35);
  nahe(kasten(gerendert(saved, 5), rot), { x: (841.89 - 100) / 2, y: (595.28 - 50) / 2, b: 100, h: 50 }, 'small picture, not enlarged');

  // Down to one page: deleting is disabled there.
  for (let n = 7; n > 1; n--) {
    await knopf('🗑 Löschen').click();
    await page.waitForFunction((k) => document.querySelectorAll('select[aria-label="Seite"] option').length === k, n - 1);
  }
  assert.ok(await knopf('🗑 Löschen').isDisabled());
});

test('a blank page after the current one has its size and becomes current', async () => {
  const { page, gespeichert } = await editorOeffnen(await pdf([{ groesse: [400, 300], text: 'Klein' }, { text: 'Gross' }]));
  await page.getByRole('button', { name: '＋ Leere Seite', exact: true }).click();
  await page.locator('.pdf-seite').nth(2).waitFor();
  assert.equal(await page.getByLabel('Seite', { exact: true }).inputValue(), '2');
  const saved = await speichernUndWarten(page, gespeichert);
  const doc = await PDFDocument.load(saved);
  assert.deepEqual(doc.getPages().map((p) => [p.getWidth(), p.getHeight()]), [[400, 300], [400, 300], [595.28, 841.89]]);
  assert.deepEqual(pdftotext(saved).split('\f').map((s) => s.trim()).slice(0, 3), ['Klein', '', 'Gross']);
});

test('an encrypted or a damaged PDF is not inserted; JavaScript in a PDF never runs; a damaged document offers no page change', async () => {
  const verschluesselt = await pdf([{}], (doc) => {
    const hex = (n) => PDFHexString.of('ab'.repeat(n));
    doc.context.trailerInfo.Encrypt = doc.context.register(doc.context.obj({ Filter: 'Standard', V: 1, R: 2, O: hex(32), U: hex(32), P: -4 }));
    doc.context.trailerInfo.ID = doc.context.obj([hex(16), hex(16)]);
  });
  const mitSkript = await pdf([{ text: 'Skript' }], (doc) => {
    const js = doc.context.obj({ Type: 'Action', S: 'JavaScript', JS: PDFString.of('app.alert("lauf"); this.print();') });
    doc.catalog.set(PDFName.of('OpenAction'), doc.context.register(js));
  });
  const { page, gespeichert } = await editorOeffnen(mitSkript);
  const dialoge = [];
  page.on('dialog', (d) => (dialoge.push(d.message()), d.dismiss()));
  for (const [datei, bytes, text] of [
    ['Geheim.pdf', verschluesselt, 'Die Änderung hat nicht geklappt. Die PDF ist verschlüsselt.'],
    ['Kaputt.pdf', Buffer.from('%PDF-1.7\nTrümmer\n%%EOF\n'), 'Die Änderung hat nicht geklappt. Die PDF lässt sich nicht lesen.'],
  ]) {
    await page.getByLabel('PDF wählen').setInputFiles({ name: datei, mimeType: 'application/pdf', buffer: bytes });
    await page.getByText(text, { exact: true }).waitFor();
    assert.equal(await page.locator('select[aria-label="Seite"] option').count(), 1, datei);
  }
  assert.ok(await page.getByRole('button', { name: '💾 Speichern' }).isDisabled());
  await page.waitForTimeout(300);
  assert.deepEqual(dialoge, []);
  assert.equal(gespeichert.length, 0);

  // A damaged document: the view says why; no page change and no save is offered.
  const k = await seiteOeffnen(dienst(Buffer.from('%PDF-1.7\nnichts\n%%EOF\n')).antworten, { fragment: adresse('Kaputt.pdf') });
  await k.page.getByText('Diese PDF kann nicht angezeigt werden (beschädigt oder verschlüsselt).', { exact: true }).waitFor({ timeout: 30000 });
  for (const name of ['↻ Drehen', '⧉ Duplizieren', '🗑 Löschen', '📎 PDF einfügen …', '🖼 Bild als Seite …', '💾 Speichern'])
    assert.ok(await k.page.getByRole('button', { name, exact: true }).isDisabled(), name);
});

/** A form of a text field and a check box; `kaputt` leaves the text field's widget on no page, which flattening cannot handle. */
async function formular({ kaputt = false } = {}) {
  return pdf([{ text: 'Antrag' }], (doc) => {
    const form = doc.getForm();
    const seite = doc.getPage(0);
    const name = form.createTextField('Name');
    name.addToPage(seite, { x: 60, y: 700, width: 240, height: 24 });
    if (kaputt) {
      seite.node.delete(PDFName.of('Annots'));
      for (const w of name.acroField.getWidgets()) w.dict.delete(PDFName.of('P'));
      return;
    }
    form.createCheckBox('Einverstanden').addToPage(seite, { x: 60, y: 650, width: 16, height: 16 });
  });
}

test('a form is filled, taken over and saved fixed: the values are on the page and no field is left', async () => {
  const { page, gespeichert } = await editorOeffnen(await formular());
  await page.getByLabel('Name', { exact: true }).fill('Anna Muster');
  await page.getByLabel('Einverstanden', { exact: true }).check();
  await page.getByRole('button', { name: 'Formular übernehmen' }).click();
  await page.getByText('Formular übernommen.', { exact: true }).waitFor();
  await page.getByLabel('Formular fixieren (nicht mehr änderbar)').check();
  const saved = await speichernUndWarten(page, gespeichert);
  const doc = await PDFDocument.load(saved);
  assert.equal(doc.getForm().getFields().length, 0);
  assert.match(pdftotext(saved), /Anna Muster/);
});

test('when the form cannot be fixed the document is still saved, says so, and its fields stay', async () => {
  for (const [sprache, text] of [
    ['de', 'Gespeichert – das Formular liess sich nicht fixieren, die Felder bleiben änderbar.'],
    ['en', 'Saved – the form could not be fixed; its fields stay editable.'],
  ]) {
    const { page, gespeichert } = await editorOeffnen(await formular({ kaputt: true }), { sprache });
    const de = sprache === 'de';
    await page.getByLabel('Name', { exact: true }).fill('Bert');
    await page.getByRole('button', { name: de ? 'Formular übernehmen' : 'Apply form' }).click();
    await page.getByText(de ? 'Formular übernommen.' : 'Form applied.', { exact: true }).waitFor();
    await page.getByLabel(de ? 'Formular fixieren (nicht mehr änderbar)' : 'Fix the form (no longer editable)').check();
    await page.getByRole('button', { name: de ? '💾 Speichern' : '💾 Save' }).click();
    await page.getByText(text, { exact: true }).waitFor();
    assert.equal(gespeichert.length, 1);
    const doc = await PDFDocument.load(gespeichert[0].bytes);
    assert.equal(doc.getForm().getTextField('Name').getText(), 'Bert');
  }
});

const blau = (r, g, b) => b > r + 30 && b > g + 20 && r < 140;

test('the signature pad: cleared, drawn, taken over and placed where clicked', async () => {
  const { page, gespeichert } = await editorOeffnen(await pdf([{}]));
  await page.getByRole('button', { name: 'Unterschrift zeichnen und platzieren' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByText('Sichtbare Unterschrift – keine kryptografische Signatur (PKCS#7/PAdES). Alles bleibt lokal auf diesem Gerät.').waitFor();
  const pad = await dialog.getByLabel('Unterschriftenfeld').boundingBox();
  const strich = async ([x1, y1], [x2, y2]) => {
    await page.mouse.move(pad.x + x1, pad.y + y1);
    await page.mouse.down();
    for (let i = 1; i <= 10; i++) await page.mouse.move(pad.x + x1 + ((x2 - x1) * i) / 10, pad.y + y1 + ((y2 - y1) * i) / 10);
    await page.mouse.up();
  };
  await strich([10, 10], [300, 110]);
  await dialog.getByRole('button', { name: 'Löschen' }).click();
  await strich([20, 60], [300, 60]);
  await dialog.getByRole('button', { name: 'Übernehmen' }).click();
  await page.getByText('Jetzt auf die Seite klicken, um die Unterschrift zu platzieren.', { exact: true }).waitFor();
  await page.mouse.click(...(await bildschirm(page, 1, [300, 200])));
  assert.equal(await page.locator('.pdfedit-ebene image').count(), 1);
  const saved = await speichernUndWarten(page, gespeichert);
  // 320 × 120 pad shown 200 wide: the stroke from 20 to 300 on line 60 of the pad.
  const f = 200 / 320;
  nahe(kasten(gerendert(saved, 1), blau), { x: 200 + 20 * f - 0.7, y: 200 - 0.7, b: 280 * f + 1.4, h: 1.4 }, 'signature stroke');
});

test('a picture is placed where clicked; other files and unreadable pictures are refused', async () => {
  const { page, gespeichert } = await editorOeffnen(await pdf([{}]));
  const wahl = page.getByLabel('Bild wählen', { exact: true });
  await page.getByRole('button', { name: 'Bild einfügen (PNG/JPG) – danach auf die Seite klicken' }).click();
  for (const [datei, bytes, text] of [
    ['brief.txt', Buffer.from('Hallo'), 'Nur PNG oder JPG.'],
    ['kaputt.png', Buffer.from([137, 80, 78, 71, 1, 2, 3]), 'Das Bild lässt sich nicht lesen.'],
  ]) {
    await wahl.setInputFiles({ name: datei, mimeType: 'application/octet-stream', buffer: bytes });
    await page.getByText(text, { exact: true }).waitFor();
  }
  await wahl.setInputFiles({ name: 'foto', mimeType: 'application/octet-stream', buffer: png(100, 50, [0, 0, 230]) });
  await page.getByText('Jetzt auf die Seite klicken, um das Bild zu platzieren.', { exact: true }).waitFor();
  await page.mouse.click(...(await bildschirm(page, 1, [300, 400])));
  assert.equal(await page.getByRole('button', { name: 'Auswählen, verschieben, Grösse ändern (Entf löscht)' }).getAttribute('aria-pressed'), 'true');
  const saved = await speichernUndWarten(page, gespeichert);
  nahe(kasten(gerendert(saved, 1), blau), { x: 250, y: 375, b: 100, h: 50 }, 'picture');
});

test('a new document is one blank A4 page; "veraltet" offers overwriting, in both languages', async () => {
  for (const sprache of ['de', 'en']) {
    const de = sprache === 'de';
    let erster = true;
    const { page, gespeichert } = await editorOeffnen(null, {
      sprache,
      neu: true,
      datei: 'Neues Dokument.pdf',
      antwort: () => (erster ? ((erster = false), 'veraltet') : 'gespeichert'),
    });
    await werkzeug(page, de ? 'Rechteck' : 'Rectangle');
    await ziehen(page, 1, [100, 100], [200, 200]);
    await page.screenshot({ path: join(fotos, `pdf-editor-${sprache}.png`) });
    await page.getByRole('button', { name: de ? '💾 Speichern' : '💾 Save' }).click();
    await page.getByText(de ? 'Die Datei wurde zwischenzeitlich (an anderer Stelle) geändert.' : 'The file was changed elsewhere in the meantime.').waitFor();
    await page.getByRole('button', { name: de ? 'Trotzdem überschreiben' : 'Overwrite anyway' }).click();
    await page.getByText(de ? 'Gespeichert.' : 'Saved.', { exact: true }).waitFor();
    assert.deepEqual(gespeichert.map((g) => [g.path, g.ueberschreiben, g.antwort]), [
      [`${ORDNER}/Neues Dokument.pdf`, false, 'veraltet'],
      [`${ORDNER}/Neues Dokument.pdf`, true, 'gespeichert'],
    ]);
    const doc = await PDFDocument.load(gespeichert[1].bytes);
    assert.deepEqual(doc.getPages().map((p) => [p.getWidth(), p.getHeight()]), [[595.28, 841.89]]);
  }
});

await ausfuehren();
