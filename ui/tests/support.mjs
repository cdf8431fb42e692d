// The support section (mail, chat, ticket and the information block) in
// Debian's Chromium against a scripted back end (tests/geruest.mjs).
// node tests/support.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ausfuehren, bis, fotos, grund, seiteOeffnen, test } from './geruest.mjs';

const bricht = (message) => {
  throw { code: 'other', message };
};
const KONTO = { vorhanden: true, gesperrt: false, name: 'anna', name_gueltig: true, matrix_id: '@anna:chat.localhost' };
const OHNE_KONTO = { vorhanden: false, gesperrt: false, name: 'anna', name_gueltig: true, matrix_id: null };
const aufrufeVon = (aufrufe, cmd) => aufrufe.filter((a) => a.cmd === cmd).map((a) => a.args);

async function supportOeffnen({ matrix = KONTO, sprache = 'de', mehr = {} } = {}) {
  const s = await seiteOeffnen(
    grund(
      { auto_login: () => 'anna', 'app|version': () => '0.50.69', ...mehr },
      { 'GET konto/matrix': () => matrix, 'GET konto/bruecke': { zwei_faktor: true, dienste: [] } },
    ),
    { sprache },
  );
  // What the page puts on the clipboard.
  await s.page.evaluate(() => {
    window.__kopiert = [];
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (t) => void window.__kopiert.push(t) }, configurable: true });
  });
  s.kopiert = () => s.page.evaluate(() => window.__kopiert);
  await s.page.getByRole('tab', { name: '🛟 Support' }).click();
  return s;
}
const system = (page) => page.evaluate(() => /\(([^)]+)\)/.exec(navigator.userAgent)[1].trim());

test('"E-Mail schreiben" opens a mailto to the support with a subject, a greeting, a line to fill in and the information block after "---"', async () => {
  const faelle = [
    {
      sprache: 'de',
      knopf: 'E-Mail schreiben',
      betreff: 'Support-Anfrage von anna',
      zeilen: (sys) => ['Hallo Support-Team,', '', '[Beschreibe hier kurz, was passiert ist und was du erwartet hast.]', '', '---', 'Benutzer: anna', 'Programm: Korvane 0.50.69', `System: ${sys}`],
    },
    {
      sprache: 'en',
      knopf: 'Write an e-mail',
      betreff: 'Support request from anna',
      zeilen: (sys) => ['Hello support team,', '', '[Describe briefly here what happened and what you expected.]', '', '---', 'User: anna', 'Program: Korvane 0.50.69', `System: ${sys}`],
    },
  ];
  for (const f of faelle) {
    const { page, aufrufe } = await supportOeffnen({ sprache: f.sprache });
    await page.screenshot({ path: join(fotos, `support-${f.sprache}.png`) });
    await page.getByRole('button', { name: f.knopf }).click();
    await bis(() => aufrufeVon(aufrufe, 'link_oeffnen').length === 1, 'the mail address is opened');
    const url = aufrufeVon(aufrufe, 'link_oeffnen')[0].url;
    const [vorn, abfrage] = url.split('?');
    assert.equal(vorn, 'mailto:support@korvane.ch');
    assert.match(abfrage, /^subject=[^&]*&body=[^&]*$/, 'subject and body, encoded');
    const werte = new URLSearchParams(abfrage);
    assert.equal(werte.get('subject'), f.betreff);
    assert.deepEqual(werte.get('body').split('\r\n'), f.zeilen(await system(page)));
    assert.equal(await page.getByText('support@korvane.ch').count(), 0, 'with a mail program the address is not shown');
    await page.context().close();
  }
});

test('without a mail program the address is shown with "Adresse kopieren"', async () => {
  const { page, kopiert } = await supportOeffnen({ mehr: { link_oeffnen: ({ url }) => (url.startsWith('mailto:') ? bricht('xdg-open fehlt') : null) } });
  await page.getByRole('button', { name: 'E-Mail schreiben' }).click();
  await page.getByText('Kein Mail-Programm gefunden. Schreib uns an:').waitFor();
  await page.getByText('support@korvane.ch', { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Adresse kopieren' }).click();
  await page.getByText('Adresse kopiert.').waitFor();
  assert.deepEqual(await kopiert(), ['support@korvane.ch']);
});

test('the support chat: with a chat account it opens the support user, without one it leads to the chat section, a locked one says so', async () => {
  const mit = await supportOeffnen();
  await mit.page.getByRole('button', { name: 'Chat mit dem Support öffnen' }).click();
  await bis(() => aufrufeVon(mit.aufrufe, 'open_chat').length === 1, 'the chat is opened');
  assert.deepEqual(aufrufeVon(mit.aufrufe, 'open_chat'), [{ ziel: '@support:korvane.ch' }]);
  await mit.page.context().close();

  const fehler = await supportOeffnen({ mehr: { open_chat: () => bricht('Ungültiger Chat-Empfänger.') } });
  await fehler.page.getByRole('button', { name: 'Chat mit dem Support öffnen' }).click();
  await fehler.page.getByRole('status').filter({ hasText: 'Ungültiger Chat-Empfänger.' }).waitFor();
  await fehler.page.context().close();

  const ohne = await supportOeffnen({ matrix: OHNE_KONTO });
  await ohne.page.getByRole('button', { name: 'Chat-Konto anlegen' }).click();
  await ohne.page.getByLabel('Chat-Passwort wählen').waitFor();
  assert.equal(await ohne.page.getByRole('tab', { name: '💬 Chat' }).getAttribute('aria-selected'), 'true');
  assert.equal(aufrufeVon(ohne.aufrufe, 'open_chat').length, 0);
  await ohne.page.context().close();

  const gesperrt = await supportOeffnen({ matrix: { ...KONTO, gesperrt: true } });
  await gesperrt.page.getByText('Dein Chat-Konto anna ist gesperrt. Bitte einen Admin fragen.').waitFor();
  assert.equal(await gesperrt.page.getByRole('button', { name: 'Chat mit dem Support öffnen' }).count(), 0);
});

test('the ticket opens the customer portal; the information block is copied as shown', async () => {
  const { page, aufrufe, kopiert } = await supportOeffnen();
  await page.getByRole('button', { name: 'Kundenportal öffnen' }).click();
  await bis(() => aufrufeVon(aufrufe, 'link_oeffnen').length === 1, 'the portal is opened');
  assert.deepEqual(aufrufeVon(aufrufe, 'link_oeffnen'), [{ url: 'https://kunden.korvane.ch/' }]);
  await page.getByText('Diese Angaben helfen uns beim Helfen').waitFor();
  const zeilen = ['Benutzer: anna', 'Programm: Korvane 0.50.69', `System: ${await system(page)}`];
  assert.equal(await page.locator('.support-angaben').innerText(), zeilen.join('\n'));
  await page.getByRole('button', { name: 'Angaben kopieren' }).click();
  await page.getByText('Angaben kopiert.').waitFor();
  assert.deepEqual(await kopiert(), [zeilen.join('\n')]);
});

await ausfuehren();
