// The image editor of the document window in Debian's Chromium under the
// program's security policy, with a scripted bridge: the component with our
// German labels, saving in the file's format, the PNG way for other formats,
// clipboard and local save, and background removal with a scripted mask.
// node tests/bildeditor.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PNG } from 'pngjs';
import { ausfuehren, befehle, bis, fotos, seiteOeffnen, test } from './geruest.mjs';

// Fixtures made by ffmpeg: a red disc on white as JPEG, GIF and PNG.
const ordner = mkdtempSync(join(tmpdir(), 'kv-bild-'));
const machen = (name) => {
  const ziel = join(ordner, name);
  try {
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=white:size=200x120',
      '-vf', "geq=r='255':g='if(lt(hypot(X-100,Y-60),40),0,255)':b='if(lt(hypot(X-100,Y-60),40),0,255)'", '-frames:v', '1', ziel]);
  } catch (e) {
    throw new Error(`ffmpeg could not make ${name} (install the Debian package ffmpeg): ${e}`);
  }
  return [...readFileSync(ziel)];
};
const BILDER = { jpg: machen('a.jpg'), gif: machen('a.gif'), png: machen('a.png') };
rmSync(ordner, { recursive: true, force: true });

const adresse = (datei) => '#office=' + encodeURIComponent(JSON.stringify({ bereich: 'perso', ordner: '/Persoenlich/Bilder', datei, neu: false }));
function dienst(mehr = {}) {
  return {
    dokument_laden: ({ path }) => BILDER[path.split('.').pop()],
    dokument_stand: () => ({ groesse: 1, geaendert: 'x' }),
    dokument_speichern: () => 'gespeichert',
    ...mehr,
  };
}
const roh = (aufrufe, cmd) => aufrufe.filter((a) => a.cmd === cmd).map((a) => a.args);
const beginntMit = (bytes, kopf) => kopf.every((b, i) => bytes[i] === b);
const PNG_KOPF = [0x89, 0x50, 0x4e, 0x47];
const JPEG_KOPF = [0xff, 0xd8, 0xff];

async function editor(datei, antworten = dienst(), sprache = 'de', mehr = {}) {
  const s = await seiteOeffnen(antworten, { fragment: adresse(datei), sprache, speicher: { 'kv-sprache': sprache }, ...mehr });
  await s.page.locator('.bildeditor canvas').first().waitFor({ timeout: 30000 });
  return s;
}

test('a JPEG opens on the crop tab with our labels, is saved as JPEG; clipboard and computer get the PNG export', async () => {
  const { page, aufrufe } = await editor('Foto.jpg', dienst({ bild_lokal_speichern: () => '/home/anna/Foto.webp' }));
  for (const tab of ['Zuschneiden', 'Korrektur', 'Filter', 'Zeichnen & Text', 'Wasserzeichen', 'Grösse'])
    await page.getByText(tab, { exact: true }).first().waitFor();
  await page.screenshot({ path: join(fotos, 'bildeditor.png') });
  await page.getByRole('button', { name: '💾 Speichern' }).click();
  await page.getByText('Gespeichert.', { exact: true }).waitFor();
  const gespeichert = roh(aufrufe, 'dokument_speichern')[0];
  assert.equal(gespeichert.path, '/Persoenlich/Bilder/Foto.jpg');
  assert.ok(beginntMit([...gespeichert.koerper], JPEG_KOPF), 'saved as JPEG');

  await page.getByRole('button', { name: '📋 In Zwischenablage' }).click();
  await page.getByText('In der Zwischenablage – mit Strg+V einfügen.').waitFor();
  assert.ok(beginntMit([...roh(aufrufe, 'bild_zwischenablage')[0].koerper], PNG_KOPF));
  await page.getByRole('button', { name: '💻 Auf dem Computer …' }).click();
  await page.getByText('Gespeichert: /home/anna/Foto.webp').waitFor();
  const lokal = roh(aufrufe, 'bild_lokal_speichern')[0];
  assert.equal(lokal.name, 'Foto.jpg');
  assert.ok(beginntMit([...lokal.koerper], PNG_KOPF));
});

test('a GIF goes through "Als PNG speichern" to the copy dialog with a .png name; the GIF is not written', async () => {
  const { page, aufrufe } = await editor('Animation.gif');
  await page.getByRole('button', { name: '💾 Als PNG speichern …' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.waitFor();
  assert.equal(await dialog.getByRole('textbox').inputValue(), 'Animation.png');
  await dialog.getByRole('button', { name: 'Speichern' }).click();
  await bis(() => roh(aufrufe, 'dokument_speichern').length === 1, 'the copy was not saved');
  const kopie = roh(aufrufe, 'dokument_speichern')[0];
  assert.equal(kopie.path, '/Persoenlich/Bilder/Animation.png');
  assert.ok(beginntMit([...kopie.koerper], PNG_KOPF));
});

test('background removal: not possible here, or a mask that makes the white transparent; a JPEG then saves as PNG', async () => {
  {
    const { page, aufrufe } = await editor('Foto.jpg', dienst({ freistellen_status: () => ({ moeglich: false, bereit: false, mb: 0 }) }));
    await page.getByRole('button', { name: '✂ Hintergrund entfernen' }).click();
    await page.getByText('Hintergrund entfernen gibt es auf diesem Gerät nicht.').waitFor();
    assert.ok(!befehle(aufrufe).includes('freistellen_maske'));
  }
  const maske = ({ koerper }) => {
    const f = new Float32Array(koerper.buffer.slice(koerper.byteOffset, koerper.byteOffset + koerper.byteLength));
    assert.equal(f.length, 3 * 1024 * 1024);
    const n = 1024 * 1024;
    const m = Buffer.alloc(n);
    for (let i = 0; i < n; i++) m[i] = (f[i] + f[n + i] + f[2 * n + i]) / 3 < 0.9 ? 255 : 0;
    return m;
  };
  let fortschritt;
  const { page, aufrufe, ereignis } = await editor('Foto.png', dienst({
    freistellen_status: () => ({ moeglich: true, bereit: false, mb: 42 }),
    freistellen_vorbereiten: () => new Promise((fertig) => { fortschritt = fertig; }),
    freistellen_maske: maske,
  }));
  // Saved first, so the removal must take back the saved marker.
  const marke = page.locator('.office-stand');
  await page.getByRole('button', { name: '💾 Speichern' }).click();
  await page.getByText('Gespeichert.', { exact: true }).waitFor();
  await marke.waitFor();
  await page.getByRole('button', { name: '✂ Hintergrund entfernen' }).click();
  await page.getByText('Einmalig werden die Freistell-Dateien geladen (ca. 42 MB) …').waitFor();
  await bis(() => fortschritt, 'the preparation was not called');
  await ereignis('freistellen-fortschritt', { geladen: 1, gesamt: 4 });
  await page.getByText('Freistell-Dateien werden geladen … 25 %').waitFor();
  fortschritt(null);
  await page.getByText('Hintergrund entfernt.', { exact: true }).waitFor({ timeout: 30000 });
  await marke.waitFor({ state: 'detached' });
  await page.locator('.bildeditor canvas').first().waitFor();
  await page.getByRole('button', { name: '💾 Speichern' }).click();
  await page.getByText('Gespeichert.', { exact: true }).waitFor();
  assert.equal(roh(aufrufe, 'dokument_speichern').length, 2);
  const png = PNG.sync.read(Buffer.from(roh(aufrufe, 'dokument_speichern')[1].koerper));
  const alpha = (x, y) => png.data[(y * png.width + x) * 4 + 3];
  assert.equal(png.width, 200);
  assert.equal(alpha(2, 2), 0, 'corner transparent');
  assert.equal(alpha(100, 60), 255, 'disc opaque');
});

test('a mask of the wrong length fails; English labels come from the component itself', async () => {
  const { page } = await editor('Foto.png', dienst({
    freistellen_status: () => ({ moeglich: true, bereit: true, mb: 0 }),
    freistellen_maske: () => Buffer.alloc(1048575),
  }));
  await page.getByRole('button', { name: '✂ Hintergrund entfernen' }).click();
  await page.getByText('Freistellen fehlgeschlagen.').waitFor();
  const en = await editor('Foto.png', dienst(), 'en');
  await en.page.getByRole('button', { name: '💾 Save', exact: true }).waitFor();
  await en.page.getByText('Adjust', { exact: true }).first().waitFor();
});

// The crop shapes of the menu, by language: ours in German, the component's own in English.
const ZUSCHNITTE = {
  de: ['Original', 'Frei', 'Quadrat', 'Querformat', 'Hochformat', 'Ellipse', 'Klassisch 4:3', 'Kino 21:9'],
  en: ['Original', 'Custom', 'Square', 'Landscape', 'Portrait', 'Ellipse', 'Classic TV', 'Cinemascope'],
};
const menuNamen = (page) => page.locator('.FIE_crop-presets-menu').evaluate((m) =>
  [...m.querySelectorAll('*')].filter((e) => e.children.length === 0 && e.textContent.trim()).map((e) => e.textContent.trim()));
async function formWaehlen(page, name) {
  await page.locator('.FIE_crop-tool').click();
  await page.locator('.FIE_crop-presets-menu').getByText(name, { exact: true }).click();
}

test('the crop menu offers all eight shapes in German and English; each new one cuts the picture to its ratio', async () => {
  for (const sprache of ['de', 'en']) {
    const { page } = await editor('Foto.png', dienst(), sprache);
    await page.locator('.FIE_crop-tool').click();
    await page.locator('.FIE_crop-presets-menu').waitFor();
    await page.screenshot({ path: join(fotos, `bildeditor_zuschnitt_${sprache}.png`) });
    const namen = await menuNamen(page);
    for (const name of ZUSCHNITTE[sprache]) assert.ok(namen.includes(name), `${sprache}: "${name}" missing in ${namen}`);
  }
  for (const [name, breite, hoehe] of [['Quadrat', 120, 120], ['Klassisch 4:3', 160, 120], ['Kino 21:9', 200, 86]]) {
    const { page, aufrufe } = await editor('Foto.png');
    await formWaehlen(page, name);
    await page.getByText(`${breite} × ${hoehe} px`).waitFor();
    await page.getByRole('button', { name: '💾 Speichern' }).click();
    await page.getByText('Gespeichert.', { exact: true }).waitFor();
    const png = PNG.sync.read(Buffer.from(roh(aufrufe, 'dokument_speichern')[0].koerper));
    assert.deepEqual([png.width, png.height], [breite, hoehe], name);
  }
});

// The component's English labels that our German ones do not share.
const englischeBeschriftung = async () => {
  const quelle = readFileSync('node_modules/react-filerobot-image-editor/lib/context/defaultTranslations.js', 'utf8');
  const eigene = (await import('data:text/javascript,' + encodeURIComponent(quelle))).default;
  const deutsch = new Set([...readFileSync('src/office/bild/beschriftung.ts', 'utf8').matchAll(/\w+: '([^']*)'/g)].map((m) => m[1]));
  return new Set(Object.values(eigene).filter((v) => !deutsch.has(v)));
};
// Every text, tooltip and accessible name shown by the component.
const komponentenTexte = (page) => page.locator('.bildeditor-flaeche').evaluate((f) => [...f.querySelectorAll('*')]
  .filter((e) => e.checkVisibility())
  .flatMap((e) => [
    ...[...e.childNodes].filter((k) => k.nodeType === Node.TEXT_NODE).map((k) => k.textContent.trim()),
    e.getAttribute('title'), e.getAttribute('aria-label'), e.getAttribute('placeholder'),
  ])
  .filter(Boolean));

test('in German no English label of the component shows in the crop and rotate tools, also after a flip', async () => {
  const englisch = await englischeBeschriftung();
  assert.ok(['Rotate', 'Flip X', 'Un-Flip X', 'Custom', 'Square'].every((v) => englisch.has(v)));
  const { page } = await editor('Foto.png');
  const pruefen = async (stand) => {
    const reste = (await komponentenTexte(page)).filter((v) => englisch.has(v));
    assert.deepEqual(reste, [], `${stand}: English labels ${reste}`);
  };
  await page.locator('.FIE_rotate-tool-button').waitFor();
  await pruefen('crop tool');
  await page.locator('.FIE_crop-tool').click();
  await page.locator('.FIE_crop-presets-menu').getByText('Quadrat', { exact: true }).waitFor();
  await pruefen('crop menu');
  await page.locator('.SfxPopper-Overlay').click();
  await page.locator('.FIE_rotate-tool-button').click();
  await pruefen('rotate tool');
  for (const [knopf, text] of [['x', 'Spiegelung X aufheben'], ['y', 'Spiegelung Y aufheben']]) {
    await page.locator(`.FIE_flip-${knopf}-tool-button`).click();
    await page.getByText(text, { exact: true }).waitFor();
  }
  await pruefen('flipped');
});

test('a crop, a rotation or a flip takes back the saved marker; looking around the tools does not', async () => {
  const aenderungen = [
    ['crop', (page) => formWaehlen(page, 'Quadrat')],
    ['rotate', async (page) => {
      await page.locator('.FIE_rotate-tool-button').click();
      await page.locator('.FIE_rotate-slider').locator('xpath=..').locator('button').first().click();
    }],
    ['flip', (page) => page.locator('.FIE_flip-x-tool-button').click()],
  ];
  for (const [name, aendern] of aenderungen) {
    const { page } = await editor('Foto.png');
    const marke = page.locator('.office-stand');
    await page.getByRole('button', { name: '💾 Speichern' }).click();
    await page.getByText('Gespeichert.', { exact: true }).waitFor();
    assert.match(await marke.textContent(), /^✓ Gespeichert · /, name);
    // Tabs, tools and the crop menu closed again change nothing.
    await page.getByText('Korrektur', { exact: true }).click();
    await page.getByText('Zuschneiden', { exact: true }).first().click();
    await page.locator('.FIE_crop-tool').click();
    await page.locator('.SfxPopper-Overlay').click();
    await page.locator('.FIE_rotate-tool-button').click();
    await page.locator('.FIE_crop-tool').click();
    await page.locator('.SfxPopper-Overlay').click();
    await page.getByRole('button', { name: '📋 In Zwischenablage' }).click();
    await page.getByText('In der Zwischenablage – mit Strg+V einfügen.').waitFor();
    assert.equal(await marke.count(), 1, `${name}: the marker went without a change`);
    await aendern(page);
    await marke.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: '💾 Speichern' }).click();
    await marke.waitFor();
  }
});

// A 200 × 120 picture, its left quarter blue, white elsewhere.
function viertelBild() {
  const png = new PNG({ width: 200, height: 120 });
  for (let i = 0; i < 200 * 120; i++) png.data.set(i % 200 < 50 ? [0, 0, 255, 255] : [255, 255, 255, 255], i * 4);
  return PNG.sync.write(png);
}
// Resizes the page and waits until the editor shows the new size: a
// restarted component (`neu`) or the same one drawn again.
async function groesseAendern(page, breite, hoehe, neu) {
  const vorher = await page.locator('.bildeditor-flaeche canvas').first().evaluate((c) => {
    c.dataset.alt = '1';
    return c.getBoundingClientRect().width;
  });
  await page.setViewportSize({ width: breite, height: hoehe });
  await page.waitForFunction(([v, n]) => {
    const c = document.querySelector('.bildeditor-flaeche canvas');
    return c && c.getBoundingClientRect().width !== v && !c.dataset.alt === n && document.querySelector('.bildeditor-flaeche').style.visibility !== 'hidden';
  }, [vorher, neu]);
}

test('after the editor\'s area changes size a crop shape still fits the whole picture; changes made before are kept', async () => {
  for (const [breite, hoehe] of [[760, 560], [1500, 1000]]) {
    const { page, aufrufe } = await editor('Viertel.png', dienst({ dokument_laden: () => viertelBild() }));
    await groesseAendern(page, breite, hoehe, true);
    await formWaehlen(page, 'Hochformat');
    await page.getByText(/^\d+ × \d+ px$/).filter({ hasNotText: '200 × 120 px' }).waitFor();
    await page.getByRole('button', { name: '💾 Speichern' }).click();
    await page.getByText('Gespeichert.', { exact: true }).waitFor();
    const png = PNG.sync.read(Buffer.from(roh(aufrufe, 'dokument_speichern')[0].koerper));
    assert.deepEqual([png.width, png.height], [68, 120], `${breite} × ${hoehe}`);
  }
  // A flip made before the resize is still in the export after it, also
  // once every timer of the page has run.
  const { page, aufrufe } = await editor('Viertel.png', dienst({ dokument_laden: () => viertelBild() }), 'de', { uhr: true });
  await page.locator('.FIE_flip-x-tool-button').click();
  await groesseAendern(page, 760, 560, false);
  await page.clock.runFor(2000);
  await page.locator('.bildeditor-flaeche canvas').first().waitFor();
  await page.locator('.bildeditor-flaeche:not([style*="hidden"])').waitFor();
  await page.getByRole('button', { name: '💾 Speichern' }).click();
  await page.getByText('Gespeichert.', { exact: true }).waitFor();
  const png = PNG.sync.read(Buffer.from(roh(aufrufe, 'dokument_speichern')[0].koerper));
  const blau = (x) => png.data[(60 * png.width + x) * 4 + 2] === 255 && png.data[(60 * png.width + x) * 4] === 0;
  assert.deepEqual([png.width, blau(10), blau(190)], [200, false, true], 'flipped');
});

// A picture of fine detail: a frame of one-pixel red and white squares, a
// one-pixel blue line, green elsewhere. Any blend of neighbours shows.
function feinBild(breite, hoehe) {
  const png = new PNG({ width: breite, height: hoehe });
  for (let y = 0; y < hoehe; y++)
    for (let x = 0; x < breite; x++) {
      const rand = x < 3 || y < 3 || x >= breite - 3 || y >= hoehe - 3;
      const farbe = rand ? ((x + y) % 2 ? [255, 0, 0] : [255, 255, 255]) : x === breite >> 1 ? [0, 0, 255] : [0, 200, 0];
      png.data.set([...farbe, 255], (y * breite + x) * 4);
    }
  return png;
}
const abweichungen = (a, b) => {
  const orte = [];
  for (let i = 0; i < a.data.length; i += 4)
    if ([0, 1, 2, 3].some((k) => a.data[i + k] !== b.data[i + k])) orte.push(`${(i / 4) % a.width},${Math.floor(i / 4 / a.width)}`);
  return orte;
};

test('the export has the picture\'s own pixels, whatever size the editor shows it at', async () => {
  // Sizes shown smaller and larger than they are, and ones whose shown size
  // is a fraction of a pixel off a whole one.
  for (const [b, h] of [[200, 120], [31, 17], [1601, 999], [1000, 999]]) {
    const bild = feinBild(b, h);
    const { page, aufrufe } = await editor('Fein.png', dienst({ dokument_laden: () => PNG.sync.write(bild) }));
    await page.getByRole('button', { name: '💾 Speichern' }).click();
    await page.getByText('Gespeichert.', { exact: true }).waitFor();
    const aus = PNG.sync.read(Buffer.from(roh(aufrufe, 'dokument_speichern')[0].koerper));
    assert.deepEqual([aus.width, aus.height], [b, h]);
    const orte = abweichungen(aus, bild);
    assert.equal(orte.length, 0, `${b} × ${h}: ${orte.length} pixels differ, first ${orte.slice(0, 5)}`);
  }
});

test('an export before the editor has its picture waits for it; a hint never shows an engine text', async () => {
  // The picture is handed over once the page watches for the toolbar; the
  // watcher clicks the moment the button is there, before the component has
  // even begun to load the picture.
  let freigeben;
  const freigabe = new Promise((r) => { freigeben = r; });
  const { page, aufrufe } = await seiteOeffnen(dienst({ dokument_laden: () => freigabe.then(() => BILDER.png) }), {
    fragment: adresse('Foto.png'), speicher: { 'kv-sprache': 'de' },
  });
  await page.evaluate(() => {
    window.__hinweise = [];
    new MutationObserver(() => {
      window.__hinweise.push(document.querySelector('.office-hinweis')?.textContent ?? '');
      const k = [...document.querySelectorAll('button')].find((b) => b.textContent === '📋 In Zwischenablage');
      if (k && window.__geklickt === undefined) {
        window.__geklickt = { gezeichnet: !!document.querySelector('.bildeditor canvas') };
        k.click();
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  freigeben();
  await page.getByText('In der Zwischenablage – mit Strg+V einfügen.').waitFor({ timeout: 30000 });
  assert.deepEqual(await page.evaluate(() => window.__geklickt), { gezeichnet: false }, 'clicked before the picture was drawn');
  const png = PNG.sync.read(Buffer.from(roh(aufrufe, 'bild_zwischenablage')[0].koerper));
  assert.deepEqual(abweichungen(png, PNG.sync.read(Buffer.from(BILDER.png))), [], 'the whole picture');
  const hinweise = new Set(await page.evaluate(() => window.__hinweise));
  for (const h of hinweise)
    assert.ok(['', 'Beim Speichern fallen Fotodaten wie Aufnahmeort und Kamera weg.', 'In der Zwischenablage – mit Strg+V einfügen.'].includes(h), h);
});

test('a picture the editor never gets ends the export with "not ready", in German and English', async () => {
  for (const [sprache, text] of [['de', 'Der Editor ist noch nicht bereit.'], ['en', 'The editor is not ready yet.']]) {
    const { page, aufrufe } = await seiteOeffnen(dienst({ dokument_laden: () => Buffer.from('kein Bild') }), {
      fragment: adresse('Kaputt.png'), uhr: true, sprache, speicher: { 'kv-sprache': sprache },
    });
    const knopf = page.getByRole('button', { name: sprache === 'de' ? '📋 In Zwischenablage' : '📋 To clipboard' });
    await knopf.waitFor({ timeout: 30000 });
    await knopf.click();
    await page.clock.fastForward(20000);
    await page.getByText(text, { exact: true }).waitFor();
    assert.ok(!befehle(aufrufe).includes('bild_zwischenablage'));
  }
});

await ausfuehren();
