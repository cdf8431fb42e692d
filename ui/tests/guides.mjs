// The guides section in Debian's Chromium against a scripted back end
// (tests/geruest.mjs): the grouped list, the remembered guide, links between
// guides and the language switch. Screenshots in both languages.
// node tests/guides.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ausfuehren, fotos, grund, seiteOeffnen, test } from './geruest.mjs';

const GRUPPEN_DE = ['Grundlagen', 'Deine Daten', 'Schutz', 'Werkzeuge', 'Server & Entwickeln', 'Gemeinsam'];
const GRUPPEN_EN = ['Basics', 'Your data', 'Protection', 'Tools', 'Servers & development', 'Together'];

async function guidesOeffnen(optionen = {}) {
  const s = await seiteOeffnen(grund({ auto_login: () => 'anna', get_settings: () => null }), optionen);
  await s.page.getByRole('tab', { name: '📖 Guides' }).click();
  await s.page.locator('article.guide h2').waitFor();
  return s;
}
const ueberschrift = (page) => page.locator('article.guide h2').innerText();
const gemerkt = (page) => page.evaluate(() => localStorage.getItem('kv-guide'));
/** The list's entry of the shown guide lies inside the list's visible part. */
const eintragSichtbar = (page) =>
  page.waitForFunction(
    () => {
      const eintrag = document.querySelector('nav.guide-liste button[aria-current="page"]').getBoundingClientRect();
      const liste = document.querySelector('nav.guide-liste').getBoundingClientRect();
      return eintrag.top >= liste.top - 1 && eintrag.bottom <= liste.bottom + 1;
    },
  );
const gruppen = (page) => page.locator('nav.guide-liste h3').allTextContents();

test('the list is grouped; the first guide opens by default; a click opens a guide and is remembered', async () => {
  const { page } = await guidesOeffnen();
  assert.deepEqual(await gruppen(page), GRUPPEN_DE);
  assert.equal(await page.locator('nav.guide-liste button').count(), 30);
  assert.equal(await ueberschrift(page), '🚀 Erste Schritte');
  assert.equal(await gemerkt(page), null);
  const guide = page.locator('article.guide');
  await guide.getByRole('heading', { name: 'Das bringt dir das' }).waitFor();
  assert.match(await guide.innerText(), /Für wen: Alle, die Korvane zum ersten Mal öffnen\./);
  assert.match(await guide.innerText(), /Das brauchst du: Dein Korvane-Konto/);
  await page.screenshot({ path: join(fotos, 'guides_de.png') });

  await page.locator('nav.guide-liste').getByRole('button', { name: 'Passwort-Tresor' }).click();
  await page.locator('article.guide h2', { hasText: 'Passwort-Tresor' }).waitFor();
  assert.equal(await gemerkt(page), 'tresor');
  assert.deepEqual(await page.locator('nav.guide-liste button[aria-current="page"]').allTextContents(), ['🔐Passwort-Tresor']);
  // This guide names no audience: the line is left out.
  assert.doesNotMatch(await guide.innerText(), /Für wen:/);
  assert.match(await guide.innerText(), /Das brauchst du: /);
});

test('the stored guide opens, its entry scrolled into view; an unknown or empty stored id shows the first guide', async () => {
  for (const [gespeichert, erwartet] of [
    ['mail', '📧 Mail'],
    ['support', '🛟 Support'],
    ['gibt-es-nicht', '🚀 Erste Schritte'],
    ['', '🚀 Erste Schritte'],
  ]) {
    const { page, kontext } = await guidesOeffnen({ speicher: { 'kv-guide': gespeichert } });
    assert.equal(await ueberschrift(page), erwartet, `stored "${gespeichert}"`);
    await eintragSichtbar(page);
    await kontext.close();
  }
});

test('a link in a guide opens the guide it names and remembers it; markup is drawn', async () => {
  const { page } = await guidesOeffnen();
  const text = page.locator('article.guide .guide-text');
  assert.ok((await text.locator('ol > li').count()) >= 5);
  assert.ok((await text.locator('strong').count()) > 0);
  await text.locator('aside.guide-tipp').first().waitFor();
  assert.equal(await text.locator('p.guide-frage').innerText(), 'Wo geht es weiter?');
  await text.locator('a[href="#zwei-faktor"]').click();
  await page.locator('article.guide h2', { hasText: 'Zwei-Faktor-Anmeldung' }).waitFor();
  assert.equal(await gemerkt(page), 'zwei-faktor');
  // A warning box of that guide, then a link in a "Das brauchst du" line.
  await text.locator('aside.guide-tipp.warnung').first().waitFor();
  await page.locator('nav.guide-liste').getByRole('button', { name: 'Notfallblatt' }).click();
  await page.locator('article.guide p', { hasText: 'Das brauchst du: ' }).locator('a[href="#tresor"]').click();
  await page.locator('article.guide h2', { hasText: 'Passwort-Tresor' }).waitFor();
  assert.equal(await gemerkt(page), 'tresor');
  // The address is never changed by a guide link.
  assert.equal(await page.evaluate(() => location.hash), '');
});

test('switching the language shows the remembered guide and the groups in English', async () => {
  const { page, aufrufe } = await guidesOeffnen({ speicher: { 'kv-guide': 'tresor' } });
  assert.equal(await ueberschrift(page), '🔐 Passwort-Tresor');
  await page.getByRole('tab', { name: '📁 Archiv' }).click();
  await page.getByRole('button', { name: '⚙' }).click();
  await page.getByRole('radio', { name: 'English' }).check();
  await page.getByRole('button', { name: 'Speichern' }).click();
  await page.getByRole('tab', { name: '📁 Archive' }).waitFor();
  assert.ok(aufrufe.some((a) => a.cmd === 'sprache_setzen' && a.args.sprache === 'en'));
  await page.getByRole('tab', { name: '📖 Guides' }).click();
  await page.locator('article.guide h2', { hasText: 'Password vault' }).waitFor();
  assert.equal(await ueberschrift(page), '🔐 Password vault');
  assert.deepEqual(await gruppen(page), GRUPPEN_EN);
  await page.locator('article.guide').getByRole('heading', { name: 'What it does for you' }).waitFor();
  assert.match(await page.locator('article.guide').innerText(), /What you need: /);
  await page.screenshot({ path: join(fotos, 'guides_en.png') });
  await page.locator('article.guide .guide-text a[href="#mail"]').click();
  await page.locator('article.guide h2', { hasText: 'Mail' }).waitFor();
  assert.equal(await gemerkt(page), 'mail');
  // A link to a guide further down the list brings its entry into view.
  await page.locator('article.guide .guide-text a[href="#kalender"]').click();
  await page.locator('article.guide h2', { hasText: 'Calendar' }).waitFor();
  await eintragSichtbar(page);
});

await ausfuehren();
