// The screenshot selection page in Debian's Chromium under the program's
// security policy, with a scripted bridge: a picture twice the size of the
// window, its window list; a click takes the marked window's frame, a drag
// the area in picture pixels, Enter the whole screen (once), the all-screens
// button with several screens, Escape and errors cancel.
// node tests/bildschirmfoto.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { PNG } from 'pngjs';
import { ausfuehren, befehle, bis, fotos, seiteOeffnen, test } from './geruest.mjs';

// 2200 x 1440 pixels shown in the 1100 x 720 window: two picture pixels per page pixel.
const bild = new PNG({ width: 2200, height: 1440 });
for (let i = 0; i < bild.data.length; i += 4) bild.data.set([90, 120, 160, 255], i);
const PNG_BYTES = PNG.sync.write(bild);
const ID = '00ff12ab34cd56ef';
const FENSTER = [
  { titel: 'Editor', x: 200, y: 300, b: 800, h: 600 },
  { titel: '', x: 1400, y: 200, b: 600, h: 400 },
  { titel: 'Hintergrund', x: 0, y: 0, b: 2200, h: 1440 },
];
function dienst({ bildschirme = 1, fertig = () => null, info } = {}) {
  return {
    bildschirmfoto_info: info ?? (({ id }) => {
      if (id !== ID) throw { code: 'other', message: 'Bildschirmfoto nicht mehr vorhanden.' };
      return { breite: 2200, hoehe: 1440, fenster: FENSTER, bildschirme };
    }),
    bildschirmfoto_bild: () => PNG_BYTES,
    bildschirmfoto_fertig: fertig,
  };
}
const oeffnen = (antworten, sprache = 'de') => seiteOeffnen(antworten, { fragment: `#bildschirmfoto=XY-${ID.slice(0, 8)}.Z${ID.slice(8)}`, sprache });
const bereit = (page) => page.waitForFunction(() => document.querySelector('.kv-auswahl-bild')?.naturalWidth === 2200);
const masse = (page, text) => page.waitForFunction((t) => document.querySelector('.kv-auswahl-masse')?.textContent === t, text);
const gesendet = (aufrufe) => aufrufe.filter((a) => a.cmd === 'bildschirmfoto_fertig').map((a) => a.args);

test('a click takes the frontmost window under the pointer with its frame; the picture and outlines are shown', async () => {
  const { page, aufrufe } = await oeffnen(dienst());
  await bereit(page);
  assert.deepEqual(aufrufe.filter((a) => a.cmd === 'bildschirmfoto_info').map((a) => a.args), [{ id: ID }]);
  assert.equal(await page.locator('.kv-auswahl-umriss').count(), 3);
  assert.equal(await page.locator('.kv-auswahl-leiste').textContent(), '📸 Fenster anklicken oder Bereich mit der Maus aufziehen🖥 Ganzer BildschirmAbbrechen (Esc)');
  await page.mouse.move(300, 250); // picture (600, 500): inside "Editor", in front of the background
  await page.locator('.kv-auswahl-masse').waitFor();
  assert.equal(await page.locator('.kv-auswahl-masse').textContent(), 'Editor · 800 × 600');
  await page.mouse.move(800, 200); // picture (1600, 400): the untitled window
  await masse(page, 'Fenster · 600 × 400');
  await page.screenshot({ path: join(fotos, 'bildschirmfoto_auswahl.png') });
  await page.mouse.move(300, 250);
  await page.mouse.down();
  await page.mouse.move(301, 251); // one page pixel is two picture pixels: still a click
  await page.mouse.up();
  await bis(() => gesendet(aufrufe).length === 1, 'choice sent');
  assert.deepEqual(gesendet(aufrufe), [{ id: ID, rahmen: { x: 200, y: 300, b: 800, h: 600 }, alle: false }]);
});

test('a drag chooses its rectangle in picture pixels, from the smaller corner', async () => {
  const { page, aufrufe } = await oeffnen(dienst());
  await bereit(page);
  await page.mouse.move(150, 400);
  await page.mouse.down();
  await page.mouse.move(100, 380);
  await page.mouse.move(50, 350);
  await masse(page, '200 × 100');
  await page.mouse.up();
  await bis(() => gesendet(aufrufe).length === 1, 'choice sent');
  assert.deepEqual(gesendet(aufrufe), [{ id: ID, rahmen: { x: 100, y: 700, b: 200, h: 100 }, alle: false }]);
});

test('Enter sends the whole screen once while it runs; Escape and the button cancel', async () => {
  let loslassen;
  const { page, aufrufe } = await oeffnen(dienst({ fertig: () => new Promise((r) => (loslassen = r)) }));
  await bereit(page);
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await page.getByRole('button', { name: '🖥 Ganzer Bildschirm' }).click();
  await bis(() => gesendet(aufrufe).length === 1, 'choice sent');
  await page.waitForTimeout(200);
  assert.deepEqual(gesendet(aufrufe), [{ id: ID, rahmen: null, alle: false }]);
  loslassen(null);
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Abbrechen (Esc)' }).click();
  await bis(() => befehle(aufrufe).filter((b) => b === 'bildschirmfoto_abbrechen').length === 2, 'cancelled twice');
  assert.equal(gesendet(aufrufe).length, 1);
});

test('with several screens all of them are offered; a failed choice is shown, may be chosen again, and closing cancels', async () => {
  let mal = 0;
  const { page, aufrufe } = await oeffnen(dienst({
    bildschirme: 2,
    fertig: () => {
      if (++mal === 1) throw { code: 'other', message: 'Der gewählte Bereich ist zu klein.' };
      return null;
    },
  }));
  await bereit(page);
  const alle = page.getByRole('button', { name: '🖥🖥 Alle 2 Bildschirme' });
  assert.equal(await alle.getAttribute('title'), 'Alle Bildschirme zusammen in einem Bild');
  await alle.click();
  await page.getByText('Der gewählte Bereich ist zu klein.').waitFor();
  await page.keyboard.press('Enter');
  await bis(() => gesendet(aufrufe).length === 2, 'chosen again after the failure');
  assert.deepEqual(gesendet(aufrufe), [{ id: ID, rahmen: null, alle: true }, { id: ID, rahmen: null, alle: false }]);

  const weg = await oeffnen(dienst({ info: () => { throw { code: 'other', message: 'Bildschirmfoto nicht mehr vorhanden.' }; } }));
  await weg.page.getByText('Bildschirmfoto nicht mehr vorhanden.').waitFor();
  await weg.page.getByRole('button', { name: 'Schliessen' }).click();
  await bis(() => befehle(weg.aufrufe).includes('bildschirmfoto_abbrechen'), 'closing cancels');
});

test('the English texts', async () => {
  const { page, aufrufe } = await oeffnen(dienst({ bildschirme: 3 }), 'en');
  await bereit(page);
  assert.equal(await page.locator('.kv-auswahl-leiste').textContent(), '📸 Click a window or drag an area with the mouse🖥 Whole screen🖥🖥 All 3 screensCancel (Esc)');
  assert.equal(await page.getByRole('button', { name: '🖥🖥 All 3 screens' }).getAttribute('title'), 'All screens together in one picture');
  await page.mouse.move(800, 200);
  await masse(page, 'Window · 600 × 400');
  await page.mouse.down();
  await page.mouse.up();
  await bis(() => gesendet(aufrufe).length === 1, 'choice sent');
  assert.deepEqual(gesendet(aufrufe)[0].rahmen, { x: 1400, y: 200, b: 600, h: 400 });
});

await ausfuehren();
