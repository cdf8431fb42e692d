// The document window in Debian's Chromium under the program's security
// policy, with a scripted bridge and a file tree of its own.
// node tests/office.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ausfuehren, bis, fotos, seiteOeffnen, test } from './geruest.mjs';

const adresse = (a) => '#office=' + encodeURIComponent(JSON.stringify(a));
const perso = (datei, ordner = '/Persoenlich/Briefe') => adresse({ bereich: 'perso', ordner, datei, neu: false });
const cp1252 = (s) => [...s].map((c) => ({ '€': 0x80 })[c] ?? c.charCodeAt(0));
const STAND = { groesse: 31, geaendert: '2026-01-01T10:00:00.000000001Z' };

/** Answers of the back end over a map of server paths to byte lists. */
function dienst(dateien, { speichern = () => 'gespeichert' } = {}) {
  return {
    dokument_laden: ({ path }) => {
      if (!(path in dateien)) throw { code: 'not_found', message: `Nicht gefunden: ${path}` };
      return dateien[path];
    },
    dokument_stand: ({ path }) => (path.startsWith('/Persoenlich/') ? STAND : null),
    dokument_speichern: (a) => speichern(gesendet(a)),
  };
}
/** The arguments of a save as the page sent them: headers and the raw body. */
const gesendet = (a) => ({ path: a.path, erwartet: JSON.parse(a.erwartet), ueberschreiben: a.ueberschreiben === 'true', daten: [...a.koerper] });
const emits = (rahmen) => rahmen.filter((a) => a.cmd === 'event|emit').map((a) => a.args);
/** The texts of the document's blocks as the editor shows them. */
const absaetze = (page) => page.evaluate(() => [...document.querySelectorAll('.office-dokument > *')].map((b) => b.textContent));
const verlauf = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('kv-office-verlauf') ?? '[]'));


test('a Windows-1252 text opens right, is saved as UTF-8 with CR LF and the window says so, in both languages', async () => {
  for (const sprache of ['de', 'en']) {
    const dateien = { '/Persoenlich/Briefe/Notizen.txt': cp1252('Grüße aus Zürich\r\nÄ Ö Ü 5 €\r\n') };
    const { page, aufrufe, rahmen, kontext } = await seiteOeffnen(dienst(dateien), { sprache, speicher: { 'kv-sprache': sprache }, fragment: perso('Notizen.txt') });
    const feld = page.getByRole('textbox', { name: 'Text' });
    await feld.waitFor();
    assert.deepEqual(await absaetze(page), ['Grüße aus Zürich', 'Ä Ö Ü 5 €', '']);
    assert.equal(await page.title(), 'Notizen.txt – Korvane');
    const ort = page.locator('.office-ort');
    assert.equal(await ort.getAttribute('title'), '/Persoenlich/Briefe/Notizen.txt');
    const de = sprache === 'de';
    assert.match(await ort.innerText(), de ? /📁 Persönlicher Bereich › Briefe › Notizen\.txt/ : /📁 Personal area › Briefe › Notizen\.txt/);
    await page.getByText(de ? /^Reine Textdatei:/ : /^Plain text file:/).waitFor();
    assert.deepEqual((await verlauf(page)).map((e) => [e.bereich, e.ordner, e.datei, e.aktion]), [['perso', '/Persoenlich/Briefe', 'Notizen.txt', 'geoeffnet']]);

    await feld.click();
    await feld.press('Control+End');
    await feld.pressSequentially('Tschüss');
    await page.getByRole('button', { name: de ? '💾 Speichern' : '💾 Save' }).click();
    await page.getByText(de ? 'Gespeichert.' : 'Saved.', { exact: true }).waitFor();
    const args = gesendet(aufrufe.find((a) => a.cmd === 'dokument_speichern').args);
    assert.equal(args.path, '/Persoenlich/Briefe/Notizen.txt');
    assert.deepEqual(args.erwartet, STAND);
    assert.equal(args.ueberschreiben, false);
    assert.deepEqual(args.daten, [...Buffer.from('Grüße aus Zürich\r\nÄ Ö Ü 5 €\r\nTschüss', 'utf8')]);
    assert.match(await ort.innerText(), de ? /✓ Gespeichert · heute \d\d:\d\d · Persönlicher Bereich › Briefe/ : /✓ Saved · today \d\d:\d\d · Personal area › Briefe/);
    assert.deepEqual(emits(rahmen), [{ event: 'kv-office-gespeichert', payload: { ordner: '/Persoenlich/Briefe', datei: 'Notizen.txt' } }]);
    assert.equal((await verlauf(page))[0].aktion, 'gespeichert');
    await page.screenshot({ path: join(fotos, `dokumentfenster-${sprache}.png`) });
    await kontext.close();
  }
});

test('"veraltet" offers overwriting and a copy; the copy dialog refuses bad and present names in place', async () => {
  const vorhanden = new Set(['/Persoenlich/Briefe/Alt.txt']);
  const antworten = [];
  const { page, aufrufe, rahmen, kontext } = await seiteOeffnen(
    dienst({ '/Persoenlich/Briefe/Brief.txt': [0x61] }, {
      speichern: (a) => {
        const r = a.ueberschreiben || (!a.erwartet && !vorhanden.has(a.path)) ? 'gespeichert' : 'veraltet';
        antworten.push(r);
        return r;
      },
    }),
    { fragment: perso('Brief.txt') },
  );
  await page.getByRole('textbox', { name: 'Text' }).waitFor();
  await page.getByRole('button', { name: '💾 Speichern' }).click();
  await page.getByText('Die Datei wurde zwischenzeitlich (an anderer Stelle) geändert.').waitFor();
  assert.equal(emits(rahmen).length, 0);
  await page.getByRole('button', { name: 'Trotzdem überschreiben' }).click();
  await page.getByText('Gespeichert.', { exact: true }).waitFor();
  assert.equal(gesendet(aufrufe.filter((a) => a.cmd === 'dokument_speichern').at(-1).args).ueberschreiben, true);
  assert.equal(await page.getByText('Die Datei wurde zwischenzeitlich').count(), 0);

  await page.getByRole('button', { name: 'Als Kopie …' }).click();
  const dialog = page.getByRole('dialog', { name: 'Als Kopie speichern' });
  await dialog.getByText('Die Kopie landet im selben Ordner im persönlichen Bereich.').waitFor();
  const name = dialog.getByRole('textbox', { name: 'Dateiname' });
  assert.equal(await name.inputValue(), 'Brief (Kopie).txt');
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Dateiname');
  const vorher = aufrufe.length;
  const verlaufVorher = await verlauf(page);
  for (const [eingabe, text] of [['a/b', 'Ungültiger Dateiname.'], ['.hidden', 'Ungültiger Dateiname.'], ['x'.repeat(201), 'Name ist zu lang.']]) {
    await name.fill(eingabe);
    await name.press('Enter');
    await dialog.getByText(text).waitFor();
    assert.equal(await name.inputValue(), eingabe);
  }
  assert.equal(aufrufe.length, vorher, 'refused names send nothing');
  await name.fill('Alt');
  await dialog.getByRole('button', { name: 'Speichern' }).click();
  await dialog.getByText('Diesen Namen gibt es hier schon.').waitFor();
  const kopie = gesendet(aufrufe.at(-1).args);
  assert.deepEqual(kopie, { ...kopie, path: '/Persoenlich/Briefe/Alt.txt', erwartet: null, ueberschreiben: false });
  assert.deepEqual(await verlauf(page), verlaufVorher, 'a refused copy records nothing');
  assert.equal(emits(rahmen).length, 1, 'and sends no save event');
  await name.fill('Neu');
  await name.press('Enter');
  await dialog.waitFor({ state: 'detached' });
  await page.getByText('Als Kopie gespeichert.').waitFor();
  assert.match(await page.locator('.office-ort').innerText(), /✓ Kopie „Neu\.txt“ gespeichert · heute/);
  assert.deepEqual(emits(rahmen).at(-1).payload, { ordner: '/Persoenlich/Briefe', datei: 'Neu.txt' });
  assert.deepEqual((await verlauf(page))[0], { ...(await verlauf(page))[0], bereich: 'perso', datei: 'Neu.txt', aktion: 'gespeichert' });
  // A click beside the dialog closes it.
  await page.getByRole('button', { name: 'Als Kopie …' }).click();
  await page.mouse.click(5, 690);
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  assert.deepEqual(antworten, ['veraltet', 'gespeichert', 'veraltet', 'gespeichert']);
  await kontext.close();
});

test('addresses: archive view, bad addresses, other classes, errors and hostile names', async () => {
  const dateien = {
    '/Dokumente/Liesmich.txt': [0x48, 0x69],
    '/Persoenlich/<img src=x onerror=alert(1)>.txt': [0x78],
  };
  const faelle = [
    { fragment: adresse({ bereich: 'archiv', ordner: '/Dokumente', datei: 'Liesmich.txt' }), texte: ['nur Ansicht', '📝 Liesmich.txt', 'Archiv – nur Ansicht'], nurLesen: true },
    { fragment: adresse({ bereich: 'privat', ordner: '/', datei: 'a.txt' }), texte: ['Kein Dokument gewählt.'] },
    { fragment: '#office=%7B%22bereich', texte: ['Kein Dokument gewählt.'] },
    { fragment: perso('Notiz'), texte: ['Dieses Format kann der Editor nicht öffnen.'], titel: 'Notiz – Korvane' },
    { fragment: perso('Bericht.DOCX'), texte: ['Nicht gefunden: /Persoenlich/Briefe/Bericht.DOCX'] },
    { fragment: perso('Fehlt.txt'), texte: ['Nicht gefunden: /Persoenlich/Briefe/Fehlt.txt'] },
    { fragment: perso('<img src=x onerror=alert(1)>.txt', '/Persoenlich'), texte: ['<img src=x onerror=alert(1)>.txt'] },
    { fragment: adresse({ bereich: 'perso', ordner: '/Persoenlich', datei: '', neu: true }), texte: ['Dieses Format kann der Editor nicht öffnen.'], titel: 'Neues Dokument – Korvane' },
    { fragment: adresse({ bereich: 'perso', ordner: '/Persoenlich', datei: 'Neu.txt', neu: true }), texte: ['noch nicht gespeichert – landet nach 💾 Speichern hier'], leer: true },
  ];
  for (const f of faelle) {
    const { page, aufrufe, rahmen, kontext } = await seiteOeffnen(dienst(dateien), { fragment: f.fragment });
    for (const text of f.texte) await page.getByText(text, { exact: false }).first().waitFor({ timeout: 30000 });
    if (f.titel) assert.equal(await page.title(), f.titel);
    if (f.nurLesen) {
      assert.equal(await page.getByRole('document', { name: 'Text' }).getAttribute('contenteditable'), 'false');
      assert.equal(await page.getByRole('button', { name: '💾 Speichern' }).count(), 0);
    }
    if (f.leer) {
      assert.deepEqual(await absaetze(page), ['']);
      assert.equal(aufrufe.filter((a) => a.cmd === 'dokument_laden').length, 0);
    }
    assert.equal(await page.locator('img').count(), 0);
    await kontext.close();
  }
});

test('a new address replaces the document without reloading; links never navigate the window', async () => {
  const dateien = { '/Persoenlich/Briefe/A.txt': [0x41], '/Persoenlich/Briefe/B.txt': [0x42] };
  let langsam;
  const antworten = dienst(dateien);
  const { page, aufrufe, rahmen, kontext } = await seiteOeffnen(
    { ...antworten, dokument_laden: async (a) => (a.path.endsWith('A.txt') && langsam ? await langsam : antworten.dokument_laden(a)) },
    { fragment: perso('A.txt') },
  );
  const feld = page.getByRole('textbox', { name: 'Text' });
  await feld.waitFor();
  await page.evaluate(() => (window.__gleicheSeite = true));
  await page.evaluate((f) => (location.hash = f), perso('B.txt'));
  await bis(() => aufrufe.some((a) => a.args?.path === '/Persoenlich/Briefe/B.txt'), 'B was loaded');
  await page.waitForFunction(() => document.querySelector('.office-dokument')?.textContent === 'B');
  assert.equal(await page.title(), 'B.txt – Korvane');
  assert.equal(await page.evaluate(() => window.__gleicheSeite), true);
  // A load still running for an address that was left is dropped.
  let loslassen;
  langsam = new Promise((r) => (loslassen = r));
  await page.evaluate((f) => (location.hash = f), perso('A.txt'));
  await page.evaluate((f) => (location.hash = f), perso('B.txt') + '%20');
  await page.waitForFunction(() => document.querySelector('.office-dokument')?.textContent === 'B');
  loslassen([0x41]);
  await new Promise((r) => setTimeout(r, 200));
  assert.deepEqual(await absaetze(page), ['B']);

  const url = page.url();
  for (const [href, knopf, geoeffnet] of [['https://example.org/x', 'left', true], ['https://example.org/y', 'middle', false], ['javascript:alert(1)', 'left', false], ['ftp://a', 'left', false]]) {
    await page.evaluate((h) => {
      document.querySelector('#testlink')?.remove();
      const a = document.createElement('a');
      a.id = 'testlink';
      a.href = h;
      a.textContent = 'Link';
      document.querySelector('.office-ort').append(a);
    }, href);
    const vorher = aufrufe.filter((a) => a.cmd === 'link_oeffnen').length;
    await page.locator('#testlink').click({ button: knopf });
    await new Promise((r) => setTimeout(r, 100));
    const neu = aufrufe.filter((a) => a.cmd === 'link_oeffnen').slice(vorher);
    assert.deepEqual(neu.map((a) => a.args.url), geoeffnet ? [href] : [], href);
    assert.equal(page.url(), url);
  }
  assert.equal(kontext.pages().length, 1);
  await kontext.close();
});

test('a new text document: size steps, picture limits and links of the tool bar, saved as DOCX, in both languages', async () => {
  for (const sprache of ['de', 'en']) {
    const de = sprache === 'de';
    const ordner = '/Persoenlich/Briefe';
    const { page, aufrufe, kontext } = await seiteOeffnen(dienst({}), {
      sprache,
      speicher: { 'kv-sprache': sprache },
      fragment: adresse({ bereich: 'perso', ordner, datei: 'Neues Textdokument.docx', neu: true }),
    });
    const feld = page.getByRole('textbox', { name: de ? 'Text' : 'Text' });
    await feld.click();
    await feld.pressSequentially('Gross klein');
    await page.keyboard.press('Control+a');
    const groesse = page.getByRole('combobox', { name: de ? 'Grösse' : 'Size' });
    // From no size (11): 12, 14; then back one step to 12 and up again to 14.
    for (const [knopf, erwartet] of [['A+', '12'], ['A+', '14'], [de ? 'Kleiner' : 'Smaller', '12'], [de ? 'Grösser' : 'Larger', '14']]) {
      await page.getByRole('button', { name: knopf === 'A+' ? (de ? 'Grösser' : 'Larger') : knopf, exact: true }).click();
      assert.equal(await groesse.inputValue(), erwartet);
    }
    await page.getByRole('combobox', { name: de ? 'Textfarbe' : 'Text colour' }).selectOption('FF0000');
    await page.getByRole('combobox', { name: de ? 'Hervorhebung' : 'Highlight' }).selectOption('FFFF00');
    await feld.press('End');
    await feld.press('ArrowLeft');
    await page.getByRole('button', { name: 'Link', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: de ? 'Link setzen' : 'Set link' });
    const linkFeld = dialog.getByRole('textbox');
    assert.equal(await linkFeld.inputValue(), 'https://');
    await linkFeld.fill('https://beispiel.de/k');
    await linkFeld.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await page.locator('.office-dokument a').textContent(), 'klein');
    await feld.focus();
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');

    // Pictures: the limit is 10,485,760 bytes, and only four types.
    const wahl = page.locator('input[type=file]');
    const faelle = [
      [{ name: 'gross.png', mimeType: 'image/png', buffer: Buffer.alloc(10_485_761) }, de ? 'Bild zu gross (höchstens 10 MB).' : 'Picture too large (at most 10 MB).'],
      [{ name: 'bild.bmp', mimeType: 'image/bmp', buffer: Buffer.alloc(10) }, de ? 'Nur PNG, JPG, GIF oder WebP.' : 'Only PNG, JPG, GIF or WebP.'],
    ];
    for (const [datei, text] of faelle) {
      await wahl.setInputFiles(datei);
      await page.getByText(text, { exact: true }).waitFor();
      assert.equal(await page.locator('.office-dokument img').count(), 0);
    }
    await wahl.setInputFiles({ name: 'genau.png', mimeType: 'image/png', buffer: Buffer.alloc(10_485_760) });
    await page.locator('.office-dokument img[alt="genau.png"]').waitFor();

    await page.getByRole('button', { name: de ? '💾 Speichern' : '💾 Save' }).click();
    await page.getByText(de ? 'Gespeichert.' : 'Saved.', { exact: true }).waitFor();
    const args = gesendet(aufrufe.find((a) => a.cmd === 'dokument_speichern').args);
    assert.equal(args.path, `${ordner}/Neues Textdokument.docx`);
    assert.equal(args.erwartet, null);
    const { default: JSZip } = await import('jszip');
    const xml = await (await JSZip.loadAsync(Buffer.from(args.daten))).file('word/document.xml').async('string');
    assert.match(xml, /<w:sz w:val="28"\/>/);
    assert.match(xml, /<w:color w:val="FF0000"\/>/);
    assert.match(xml, /<w:highlight w:val="yellow"\/>/);
    assert.match(xml, /<w:hyperlink [^>]*>.*klein/s);
    assert.match(xml, /Gross /);
    await page.screenshot({ path: join(fotos, `texteditor-${sprache}.png`) });
    await kontext.close();
  }
});

/** A small DOCX of paragraphs of WordprocessingML body text. */
async function kleinesDocx(rumpf) {
  const { default: JSZip } = await import('jszip');
  const zip = new JSZip();
  zip.file('[Content_Types].xml', '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>');
  zip.file('_rels/.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>');
  zip.file('word/document.xml', `<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>${rumpf}<w:sectPr/></w:body></w:document>`);
  return [...(await zip.generateAsync({ type: 'uint8array' }))];
}

test('a DOCX with parts the editor drops asks before its first save: cancel, copy, save anyway once; others save at once', async () => {
  const mitVerlust = await kleinesDocx('<w:p><w:r><w:t>Alt</w:t></w:r><w:ins w:id="1" w:author="a"><w:r><w:t>neu</w:t></w:r></w:ins></w:p>');
  const ohne = await kleinesDocx('<w:p><w:r><w:t>Schlicht</w:t></w:r></w:p>');
  const frage = {
    de: ['Diese Datei enthält Teile, die der Editor nicht behält (z. B. Kopfzeilen, Fussnoten, Kommentare). Beim Speichern gehen sie verloren.', 'Als Kopie speichern', 'Trotzdem speichern', 'Abbrechen', '💾 Speichern', 'Brief (Kopie).docx'],
    en: ['This file contains parts the editor does not keep (such as headers, footnotes, comments). Saving loses them.', 'Save as copy', 'Save anyway', 'Cancel', '💾 Save', 'Brief (Copy).docx'],
  };
  for (const sprache of ['de', 'en']) {
    const [text, kopieKnopf, trotzdem, abbrechen, speichernKnopf, kopieName] = frage[sprache];
    const dateien = { '/Persoenlich/Briefe/Brief.docx': mitVerlust, '/Persoenlich/Briefe/Schlicht.docx': ohne };
    const { page, aufrufe, kontext } = await seiteOeffnen(dienst(dateien), { sprache, speicher: { 'kv-sprache': sprache }, fragment: perso('Brief.docx') });
    const speicherungen = () => aufrufe.filter((a) => a.cmd === 'dokument_speichern').map((a) => gesendet(a.args).path);
    await page.getByRole('textbox', { name: 'Text' }).waitFor();
    const speichern = page.getByRole('button', { name: speichernKnopf, exact: true });
    const meldung = page.getByText(text, { exact: true });
    // Cancel: nothing is written.
    await speichern.click();
    await meldung.waitFor();
    await page.getByRole('button', { name: abbrechen, exact: true }).click();
    await meldung.waitFor({ state: 'detached' });
    assert.deepEqual(speicherungen(), []);
    // As a copy: the copy dialog, the original stays.
    await speichern.click();
    await page.getByRole('alert').getByRole('button', { name: kopieKnopf, exact: true }).click();
    const dialog = page.getByRole('dialog', { name: kopieKnopf });
    assert.equal(await dialog.getByRole('textbox').inputValue(), kopieName);
    await dialog.getByRole('textbox').press('Enter');
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(speicherungen(), [`/Persoenlich/Briefe/${kopieName}`]);
    // Still asked; "save anyway" writes the original, and is not asked again for this document.
    await speichern.click();
    await page.getByRole('button', { name: trotzdem, exact: true }).click();
    await bis(() => speicherungen().length === 2, 'saved anyway');
    await speichern.click();
    await bis(() => speicherungen().length === 3, 'saved again without asking');
    assert.equal(await meldung.count(), 0);
    assert.deepEqual(speicherungen(), [`/Persoenlich/Briefe/${kopieName}`, '/Persoenlich/Briefe/Brief.docx', '/Persoenlich/Briefe/Brief.docx']);
    // A DOCX without such parts saves at once.
    await page.evaluate((f) => (location.hash = f), perso('Schlicht.docx'));
    await page.getByText('Schlicht', { exact: true }).waitFor();
    await page.getByRole('button', { name: speichernKnopf, exact: true }).click();
    await bis(() => speicherungen().length === 4, 'saved at once');
    assert.equal(await meldung.count(), 0);
    assert.equal(speicherungen()[3], '/Persoenlich/Briefe/Schlicht.docx');
    await kontext.close();
  }
});

test('RTF is edited as a copy saved as DOCX beside it, "as PDF" goes through the copy dialog; the archive shows a DOCX read-only with working links', async () => {
  const rtf = [...Buffer.from('{\\rtf1\\ansi {\\b Fett} und Text\\par}', 'latin1')];
  const docx = await kleinesDocx('<w:p><w:hyperlink w:anchor="x"><w:r><w:t>Anker</w:t></w:r></w:hyperlink><w:r><w:t> Archivtext</w:t></w:r></w:p>');
  const dateien = { '/Persoenlich/Briefe/Alt.rtf': rtf, '/Dokumente/Bericht.docx': docx };
  const { page, aufrufe, kontext } = await seiteOeffnen(dienst(dateien), { fragment: perso('Alt.rtf') });
  await page.getByText('OpenDocument/RTF: Du bearbeitest eine Kopie – gespeichert wird als .docx neben dem Original.').waitFor();
  assert.equal(await page.getByRole('button', { name: '💾 Speichern' }).count(), 0);
  const gespeichert = () => aufrufe.filter((a) => a.cmd === 'dokument_speichern').map((a) => gesendet(a.args));
  for (const [knopf, kopf, name, anfang, bericht] of [
    ['💾 Als .docx speichern …', 'Als .docx speichern', 'Alt.docx', 'PK', 'Als .docx gespeichert.'],
    ['📄 Als PDF …', 'Als .pdf speichern', 'Alt.pdf', '%PDF', 'Als PDF gespeichert.'],
  ]) {
    await page.getByRole('button', { name: knopf }).click();
    const dialog = page.getByRole('dialog', { name: kopf });
    assert.equal(await dialog.getByRole('textbox').inputValue(), name);
    await dialog.getByRole('button', { name: 'Speichern' }).click();
    await page.getByText(bericht, { exact: true }).waitFor();
    const letzte = gespeichert().at(-1);
    assert.equal(letzte.path, `/Persoenlich/Briefe/${name}`);
    assert.equal(letzte.erwartet, null);
    assert.equal(Buffer.from(letzte.daten.slice(0, anfang.length)).toString('latin1'), anfang);
  }
  assert.ok(gespeichert().every((g) => !g.path.endsWith('.rtf')), 'the RTF file is never written');

  await page.evaluate((f) => (location.hash = f), adresse({ bereich: 'archiv', ordner: '/Dokumente', datei: 'Bericht.docx' }));
  const ansicht = page.getByRole('document', { name: 'Text' });
  await ansicht.getByText('Archivtext').waitFor();
  assert.equal(await ansicht.getAttribute('contenteditable'), 'false');
  assert.equal(await page.getByRole('button', { name: '💾 Speichern' }).count(), 0);
  await page.evaluate(() => {
    const a = document.createElement('a');
    a.href = 'https://beispiel.de/archiv';
    a.textContent = 'Weiter';
    document.querySelector('.office-dokument p')?.append(a);
  });
  await ansicht.getByText('Weiter').click();
  await bis(() => aufrufe.some((a) => a.cmd === 'link_oeffnen' && a.args.url === 'https://beispiel.de/archiv'), 'the link opened');
  await page.screenshot({ path: join(fotos, 'textansicht-de.png') });
  await kontext.close();
});

test('a text document that cannot be read shows why in the editor and in the view, in both languages, and nothing can be saved', async () => {
  const { default: JSZip } = await import('jszip');
  const zip = async (eintraege) => {
    const z = new JSZip();
    for (const [name, inhalt] of Object.entries(eintraege)) z.file(name, inhalt);
    return [...(await z.generateAsync({ type: 'uint8array' }))];
  };
  const gut = await kleinesDocx('<w:p><w:r><w:t>Gut</w:t></w:r></w:p>');
  const mitEntitaet = await (async () => {
    const z = await JSZip.loadAsync(Buffer.from(gut));
    z.file('word/document.xml', '<?xml version="1.0"?><!DOCTYPE w [<!ENTITY a "Eingesetzt">]><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>&a;</w:t></w:r></w:p></w:body></w:document>');
    return [...(await z.generateAsync({ type: 'uint8array' }))];
  })();
  const dateien = {
    'Alt.doc': [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, ...new Array(504).fill(0)],
    'Fremd.docx': await zip({ 'liesmich.txt': 'kein Dokument' }),
    'Abgeschnitten.docx': gut.slice(0, Math.floor(gut.length / 2)),
    'Ohne.odt': await zip({ mimetype: 'application/vnd.oasis.opendocument.text', 'styles.xml': '<x/>' }),
    'Entitaet.docx': mitEntitaet,
  };
  const texte = {
    de: { doc: 'Alte Word-Dateien (.doc) kann der Editor nicht öffnen. Bitte in Word oder LibreOffice als .docx speichern – oder herunterladen.', editor: 'Das Dokument konnte nicht geöffnet werden.', ansicht: 'Das Dokument kann nicht angezeigt werden.' },
    en: { doc: 'The editor cannot open old Word files (.doc). Please save it as .docx in Word or LibreOffice – or download it.', editor: 'The document could not be opened.', ansicht: 'The document cannot be shown.' },
  };
  const pfade = {};
  for (const [name, bytes] of Object.entries(dateien)) pfade[`/Persoenlich/Briefe/${name}`] = pfade[`/Dokumente/${name}`] = bytes;
  for (const sprache of ['de', 'en']) {
    for (const name of Object.keys(dateien)) {
      for (const bereich of ['perso', 'archiv']) {
        const fragment = adresse({ bereich, ordner: bereich === 'perso' ? '/Persoenlich/Briefe' : '/Dokumente', datei: name, neu: false });
        const { page, aufrufe, kontext } = await seiteOeffnen(dienst(pfade), { sprache, speicher: { 'kv-sprache': sprache }, fragment });
        const erwartet = bereich === 'archiv' ? texte[sprache].ansicht : name.endsWith('.doc') ? texte[sprache].doc : texte[sprache].editor;
        const meldung = page.locator('.office-meldung');
        await meldung.waitFor({ timeout: 30000 });
        assert.equal(await meldung.textContent(), erwartet, `${name} in ${bereich}`);
        await page.waitForTimeout(200);
        assert.equal(await page.locator('.office-dokument').count(), 0, `${name} in ${bereich}: no editor or view`);
        assert.equal(await page.getByRole('button').count(), 0, `${name} in ${bereich}: no buttons`);
        assert.equal(await page.getByText('Eingesetzt').count(), 0);
        assert.deepEqual(aufrufe.filter((a) => a.cmd === 'dokument_speichern'), []);
        await kontext.close();
      }
    }
  }
});

test('while a save runs every button waits; a failed save shows its message and keeps the text, in both languages', async () => {
  const docx = await kleinesDocx('<w:p><w:r><w:t>Entwurf</w:t></w:r></w:p>');
  for (const sprache of ['de', 'en']) {
    const de = sprache === 'de';
    let loslassen;
    const antworten = [];
    const speichern = () => new Promise((fertig, scheitern) => (loslassen = () => antworten.shift()(fertig, scheitern)));
    const { page, aufrufe, kontext } = await seiteOeffnen(dienst({ '/Persoenlich/Briefe/Brief.docx': docx }, { speichern }), {
      sprache,
      speicher: { 'kv-sprache': sprache },
      fragment: perso('Brief.docx'),
    });
    const feld = page.getByRole('textbox', { name: 'Text' });
    await feld.getByText('Entwurf').waitFor();
    await feld.click();
    await page.keyboard.press('End');
    await feld.pressSequentially(' mit Zusatz');
    const knoepfe = de ? ['💾 Speichern', 'Als Kopie …', '📄 Als PDF …'] : ['💾 Save', 'Save as copy …', '📄 Save as PDF …'];
    const gesperrt = async () => Promise.all(knoepfe.map((k) => page.getByRole('button', { name: k, exact: true }).isDisabled()));
    antworten.push((_, scheitern) => scheitern({ code: 'io', message: de ? 'Speicher voll.' : 'Storage full.' }));
    antworten.push((fertig) => fertig('gespeichert'));
    for (const [n, erwartet] of [[1, de ? 'Speicher voll.' : 'Storage full.'], [2, de ? 'Gespeichert.' : 'Saved.']]) {
      await page.getByRole('button', { name: knoepfe[0], exact: true }).click();
      await bis(() => aufrufe.filter((a) => a.cmd === 'dokument_speichern').length === n && loslassen, 'the save was sent');
      assert.deepEqual(await gesperrt(), [true, true, true], 'every button waits while the save runs');
      const los = loslassen;
      loslassen = undefined;
      los();
      if (n === 1) await page.getByRole('alert').getByText(erwartet, { exact: true }).waitFor();
      else await page.getByText(erwartet, { exact: true }).waitFor();
      assert.deepEqual(await gesperrt(), [false, false, false]);
      assert.deepEqual(await absaetze(page), ['Entwurf mit Zusatz']);
      assert.equal(await feld.getAttribute('contenteditable'), 'true');
    }
    await kontext.close();
  }
});

await ausfuehren();
