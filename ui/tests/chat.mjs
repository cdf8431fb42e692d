// The chat section (chat account, chat window, phone app, the bridges to
// Signal and Telegram with their linking steps) in Debian's Chromium against
// a scripted back end (tests/geruest.mjs), on a stopped clock.
// node tests/chat.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import jsQR from 'jsqr';
import { PNG } from 'pngjs';
import { ausfuehren, bis, fotos, grund, grundKonto, seiteOeffnen, test } from './geruest.mjs';

const bricht = (message) => {
  throw { code: 'other', message };
};
const KONTO = { vorhanden: true, gesperrt: false, name: 'anna', name_gueltig: true, matrix_id: '@anna:chat.localhost' };
const OHNE_KONTO = { vorhanden: false, gesperrt: false, name: 'anna', name_gueltig: true, matrix_id: null };
/** GET "konto/bruecke" with the two messengers in the given states. */
const bruecken = (signal = 'getrennt', telegram = 'getrennt', zweiFaktor = true) => ({
  zwei_faktor: zweiFaktor,
  dienste: [
    { dienst: 'signal', status: signal, wege: ['qr'], vorgang: signal === 'verbindet' ? 's9' : null },
    { dienst: 'telegram', status: telegram, wege: ['qr', 'telefon'], vorgang: telegram === 'verbindet' ? 't9' : null },
  ],
});
const BRUECKEN = bruecken();

/**
 * The account service's chat paths, with state: `matrix` and `bruecken` are
 * the GET answers, `schritte` the answers of the step calls in turn (a
 * function is called with the body), `start` the start call's answer.
 */
function dienst({ matrix = KONTO, bruecken: b = BRUECKEN, start = { id: 'v1', art: 'warten' }, schritte = [] } = {}) {
  const stand = { matrix, bruecken: b, schritte: [...schritte], anfragen: [] };
  const antworten = {
    'GET konto/matrix': () => stand.matrix,
    'POST konto/matrix/anlegen': () => {
      stand.matrix = { ...KONTO };
      return stand.matrix;
    },
    'POST konto/matrix/passwort': () => ({ ok: true }),
    'GET konto/bruecke': () => stand.bruecken,
  };
  stand.konto = (args) => {
    const schluessel = `${args.method} ${args.path}`;
    stand.anfragen.push({ weg: schluessel, body: args.body });
    if (antworten[schluessel]) return antworten[schluessel](args.body);
    const b = /^POST konto\/bruecke\/(signal|telegram)\/(start|schritt|abbrechen|trennen)$/.exec(schluessel);
    if (b?.[2] === 'start') return typeof start === 'function' ? start(args.body) : start;
    if (b?.[2] === 'schritt') {
      const a = stand.schritte.shift();
      return typeof a === 'function' ? a(args.body) : { id: args.body.id, ...(a ?? { art: 'warten' }) };
    }
    if (b) return { ok: true };
    return grundKonto[schluessel] ?? null;
  };
  stand.von = (weg) => stand.anfragen.filter((a) => a.weg === weg);
  return stand;
}

async function chatOeffnen(d, { benutzer = 'anna', sprache = 'de', mehr = {} } = {}) {
  const s = await seiteOeffnen(grund({ auto_login: () => benutzer, konto: d.konto, ...mehr }), { sprache, uhr: 'steht' });
  s.fragen = [];
  s.antwortAufFrage = true;
  s.page.on('dialog', (f) => {
    s.fragen.push(f.message());
    void (s.antwortAufFrage ? f.accept() : f.dismiss());
  });
  await s.page.getByRole('tab', { name: '💬 Chat' }).click();
  return s;
}

const zeile = (page, dienstId) => page.locator(`.chat-dienste li[data-dienst="${dienstId}"]`);

/** The QR code on the page's canvas, read back: its text, bitmap size, drawn size and the white border in pixels. */
async function qrLesen(page) {
  const { url, breite } = await page.locator('canvas.chat-qr').evaluate((c) => ({ url: c.toDataURL('image/png'), breite: c.getBoundingClientRect().width }));
  const png = PNG.sync.read(Buffer.from(url.split(',')[1], 'base64'));
  const code = jsQR(new Uint8ClampedArray(png.data), png.width, png.height);
  let rand = 0;
  while (rand < png.width && png.data[(rand * png.width + rand) * 4] > 128) rand++;
  return { text: code?.data ?? null, module: code ? 17 + 4 * code.version : 0, pixel: png.width, hoehe: png.height, breite, rand };
}

test('the chat account states: none offers creating it, a name the chat refuses and a locked account say so, an account offers the chat', async () => {
  const faelle = [
    { name: 'no account', matrix: OHNE_KONTO, sieht: 'Dein Chat-Name wird anna.', anlegen: true },
    {
      name: 'a user name the chat refuses',
      benutzer: 'Jörg M',
      matrix: { vorhanden: false, gesperrt: false, name: 'Jörg M', name_gueltig: false, matrix_id: null },
      sieht: 'Dein Kontoname „Jörg M“ ist als Chat-Name nicht möglich (erlaubt sind nur a–z, 0–9 und . _ -). Bitte einen Admin fragen.',
    },
    {
      name: 'locked',
      matrix: { ...KONTO, gesperrt: true },
      sieht: 'Dein Chat-Konto anna ist gesperrt. Bitte einen Admin fragen.',
    },
    { name: 'an account', matrix: KONTO, sieht: '@anna:chat.localhost', oeffnen: true },
  ];
  for (const f of faelle) {
    const d = dienst({ matrix: f.matrix });
    const { page } = await chatOeffnen(d, { benutzer: f.benutzer });
    await page.getByText(f.sieht).waitFor();
    assert.equal(await page.getByLabel('Chat-Passwort wählen').count(), f.anlegen ? 1 : 0, f.name);
    assert.equal(await page.getByRole('button', { name: '💬 Chat öffnen' }).count(), f.oeffnen ? 1 : 0, f.name);
    assert.equal(await page.getByRole('heading', { name: '🔗 Konten verknüpfen' }).count(), f.oeffnen ? 1 : 0, f.name);
    if (f.name === 'no account') await page.screenshot({ path: join(fotos, 'chat-anlegen-de.png') });
    await page.context().close();
  }
});

test('creating the chat account: the password rules and the repetition hold the button back, a good password is posted once', async () => {
  const d = dienst({ matrix: OHNE_KONTO });
  const { page } = await chatOeffnen(d);
  const knopf = page.getByRole('button', { name: 'Chat-Konto anlegen' });
  const faelle = [
    ['kurz-123', 'kurz-123', 'Mindestens 10 Zeichen.'],
    ['x1'.repeat(64) + 'y', 'x1'.repeat(64) + 'y', 'Höchstens 128 Zeichen.'],
    ['meinANNAkonto-7', 'meinANNAkonto-7', 'Der Benutzername darf nicht im Passwort stehen.'],
    ['abcdabcdab', 'abcdabcdab', 'Zu einfach – bitte verschiedene Zeichen verwenden.'],
    ['gutes-Passwort-7', 'gutes-Passwort-8', 'Die beiden neuen Passwörter stimmen nicht überein.'],
  ];
  for (const [pw, wdh, meldung] of faelle) {
    await page.getByLabel('Chat-Passwort wählen').fill(pw);
    await page.getByLabel('Chat-Passwort wiederholen').fill(wdh);
    await page.getByRole('alert').filter({ hasText: meldung }).waitFor();
    assert.equal(await knopf.isDisabled(), true, meldung);
    await page.getByLabel('Chat-Passwort wiederholen').press('Enter');
  }
  assert.equal(d.von('POST konto/matrix/anlegen').length, 0, 'nothing is sent while a rule is broken');
  await page.getByLabel('Chat-Passwort wiederholen').fill('gutes-Passwort-7');
  await knopf.click();
  await page.getByRole('button', { name: '💬 Chat öffnen' }).waitFor();
  assert.deepEqual(d.von('POST konto/matrix/anlegen').map((a) => a.body), [{ passwort: 'gutes-Passwort-7' }]);
});

test('"💬 Chat öffnen" asks for the chat window without a conversation; the password change posts the new chat password; the phone names the app', async () => {
  const d = dienst();
  const { page, aufrufe } = await chatOeffnen(d);
  await page.getByRole('button', { name: '💬 Chat öffnen' }).click();
  await page.getByText('Der Chat ist in seinem eigenen Fenster offen.').waitFor();
  assert.deepEqual(aufrufe.filter((a) => a.cmd === 'open_chat').map((a) => a.args), [{ ziel: null }]);

  await page.getByRole('button', { name: '📱 Auf dem Handy' }).click();
  await page.getByText('Installiere die App „Element“').waitFor();

  await page.getByRole('button', { name: 'Chat-Passwort vergessen / ändern' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel('Chat-Passwort wählen').fill('neuANNAwort-1');
  await dialog.getByLabel('Chat-Passwort wiederholen').fill('neuANNAwort-1');
  await dialog.getByText('Der Benutzername darf nicht im Passwort stehen.').waitFor();
  await dialog.getByLabel('Chat-Passwort wählen').fill('neues-Wort-42');
  await dialog.getByLabel('Chat-Passwort wiederholen').fill('neues-Wort-42');
  await dialog.getByRole('button', { name: 'Speichern' }).click();
  await dialog.getByText('Chat-Passwort gespeichert.').waitFor();
  await dialog.getByText('Im Chat-Fenster ggf. ab- und neu anmelden.').waitFor();
  assert.deepEqual(d.von('POST konto/matrix/passwort').map((a) => a.body), [{ passwort: 'neues-Wort-42' }]);

  const fehler = dienst({ matrix: KONTO });
  const f = await chatOeffnen(fehler, { mehr: { open_chat: () => bricht('Chat-Fenster konnte nicht geöffnet werden: kaputt') } });
  await f.page.getByRole('button', { name: '💬 Chat öffnen' }).click();
  await f.page.getByText('Chat-Fenster konnte nicht geöffnet werden: kaputt').waitFor();
});

test('the bridges show their states; linking waits for the second factor and for the question of the way', async () => {
  const faelle = [
    { zustand: 'verknuepft', text: '✓ verknüpft', knopf: 'Trennen' },
    { zustand: 'verbindet', text: '(Verbindung wird aufgebaut …)', knopf: 'Abbrechen', sendet: ['POST konto/bruecke/signal/abbrechen', { id: 's9' }] },
    { zustand: 'getrennt', text: 'nicht verknüpft', knopf: 'Verknüpfen' },
    { zustand: 'nicht_verfuegbar', text: 'nicht verfügbar', knopf: null },
    { zustand: 'etwas-neues', text: 'nicht verknüpft', knopf: 'Verknüpfen' },
  ];
  for (const f of faelle) {
    const d = dienst({ bruecken: bruecken(f.zustand) });
    const { page } = await chatOeffnen(d);
    await zeile(page, 'signal').getByText(f.text, { exact: true }).waitFor();
    assert.deepEqual(await zeile(page, 'signal').getByRole('button').allTextContents(), f.knopf ? [f.knopf] : [], f.zustand);
    if (f.sendet) {
      await zeile(page, 'signal').getByRole('button').click();
      await bis(() => d.von(f.sendet[0]).length === 1, `${f.zustand}: ${f.sendet[0]}`);
      assert.deepEqual(d.von(f.sendet[0])[0].body, f.sendet[1]);
    }
    await page.context().close();
  }
  const ohneTelegram = dienst({ bruecken: { zwei_faktor: true, dienste: [BRUECKEN.dienste[0]] } });
  const t = await chatOeffnen(ohneTelegram);
  await zeile(t.page, 'telegram').getByText('nicht verfügbar', { exact: true }).waitFor();
  await t.page.context().close();

  const ohne = dienst({ bruecken: bruecken('getrennt', 'getrennt', false) });
  const o = await chatOeffnen(ohne);
  await o.page.getByText('Zum Verknüpfen ist die 2-Faktor-Anmeldung nötig – bitte unter „Konto“ einrichten.').waitFor();
  assert.equal(await zeile(o.page, 'telegram').getByRole('button', { name: 'Verknüpfen' }).isDisabled(), true);
  await o.page.context().close();

  const d = dienst();
  const { page } = await chatOeffnen(d);
  await zeile(page, 'telegram').getByRole('button', { name: 'Verknüpfen' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByText('Wie möchtest du dich bei Telegram anmelden?').waitFor();
  assert.deepEqual(await dialog.getByRole('button').allTextContents(), ['📷 QR-Code scannen', '📞 Mit Telefonnummer', 'Abbrechen']);
  await dialog.getByRole('button', { name: 'Abbrechen' }).click();
  await dialog.waitFor({ state: 'detached' });
  await zeile(page, 'signal').getByRole('button', { name: 'Verknüpfen' }).click();
  assert.deepEqual(await dialog.getByRole('button').allTextContents(), ['📷 QR-Code scannen', 'Abbrechen']);
  assert.equal(d.von('POST konto/bruecke/telegram/start').length + d.von('POST konto/bruecke/signal/start').length, 0, 'no start before a way is chosen');
});

test('linking by QR code: the next step every 2 s, the code drawn with margin 1 at 260 px and renewed, a waiting step, the password step, the end', async () => {
  const d = dienst({
    schritte: [
      { art: 'qr', qr: 'tg://login?token=ERSTER-code' },
      { art: 'qr', qr: 'tg://login?token=ZWEITER-code-der-laenger-ist-als-der-erste' },
      { art: 'warten' },
      { art: 'passwort' },
      { art: 'fertig' },
    ],
  });
  const { page } = await chatOeffnen(d);
  const schritte = () => d.von('POST konto/bruecke/telegram/schritt');
  await zeile(page, 'telegram').getByRole('button', { name: 'Verknüpfen' }).click();
  await page.getByRole('button', { name: '📷 QR-Code scannen' }).click();
  await page.getByText('Verbindung wird aufgebaut …').waitFor();
  assert.deepEqual(d.von('POST konto/bruecke/telegram/start').map((a) => a.body), [{ weg: 'qr' }]);

  await page.clock.runFor(1990);
  assert.equal(schritte().length, 0, 'no step is asked for before 2 s');
  await page.clock.runFor(10);
  await bis(() => schritte().length === 1, 'the first step is asked for at 2 s');
  assert.deepEqual(schritte()[0].body, { id: 'v1' });
  await page.locator('canvas.chat-qr').waitFor();
  await page.getByText('Der Code erneuert sich von selbst. Dieses Fenster schliesst sich nicht, bis du fertig bist.').waitFor();
  await page.getByText('Telegram auf dem Handy: Einstellungen → Geräte').waitFor();
  const erster = await qrLesen(page);
  assert.equal(erster.text, 'tg://login?token=ERSTER-code');
  assert.ok(Math.abs(erster.pixel - 260) <= 1 && erster.pixel === erster.hoehe && erster.breite === erster.pixel, `drawn at 260 px: ${JSON.stringify(erster)}`);
  assert.equal(erster.rand, Math.ceil(260 / (erster.module + 2)), `a margin of one module: ${JSON.stringify(erster)}`);
  await page.screenshot({ path: join(fotos, 'chat-qr-de.png') });

  await page.clock.runFor(2000);
  await bis(() => schritte().length === 2, 'the second step at 4 s');
  for (let i = 0; i < 100 && (await qrLesen(page)).text !== 'tg://login?token=ZWEITER-code-der-laenger-ist-als-der-erste'; i++) await new Promise((r) => setTimeout(r, 20));
  const zweiter = await qrLesen(page);
  assert.equal(zweiter.text, 'tg://login?token=ZWEITER-code-der-laenger-ist-als-der-erste', 'the renewed code is drawn');
  assert.equal(zweiter.rand, Math.ceil(260 / (zweiter.module + 2)));

  await page.clock.runFor(2000);
  await bis(() => schritte().length === 3, 'the third step at 6 s');
  await page.clock.runFor(2000);
  await bis(() => schritte().length === 4, 'a waiting step is followed by the next poll');
  const feld = page.getByLabel('Das Passwort deiner zweistufigen Bestätigung bei Telegram');
  await feld.waitFor();
  await page.clock.runFor(10_000);
  assert.equal(schritte().length, 4, 'an input step waits for the user');
  await feld.fill(' geheim mit Leerzeichen ');
  await page.getByRole('button', { name: 'Weiter' }).click();
  await page.getByText('✓ Telegram ist verknüpft. Deine Chats erscheinen in den nächsten Minuten im Chat-Fenster (💬 Chat öffnen).').waitFor();
  assert.deepEqual(schritte()[4].body, { id: 'v1', eingaben: { passwort: ' geheim mit Leerzeichen ' } });
  await page.clock.runFor(10_000);
  assert.equal(schritte().length, 5, 'nothing is asked for after the end');
  assert.equal(d.von('POST konto/bruecke/telegram/abbrechen').length, 0);
  const vorher = d.von('GET konto/bruecke').length;
  await page.getByRole('button', { name: 'Schliessen' }).click();
  await bis(() => d.von('GET konto/bruecke').length === vorher + 1, 'the states are read anew');
});

test('linking by phone: the number and the code are sent as inputs, a waiting step is polled again', async () => {
  const d = dienst({ start: { id: 'v2', art: 'telefon' }, schritte: [{ art: 'warten' }, { art: 'code' }, { art: 'fertig' }] });
  const { page } = await chatOeffnen(d);
  const schritte = () => d.von('POST konto/bruecke/telegram/schritt');
  await zeile(page, 'telegram').getByRole('button', { name: 'Verknüpfen' }).click();
  await page.getByRole('button', { name: '📞 Mit Telefonnummer' }).click();
  const nummer = page.getByLabel('Deine Telefonnummer bei Telegram (mit Landesvorwahl, z. B. +41 79 123 45 67)');
  await nummer.waitFor();
  assert.deepEqual(d.von('POST konto/bruecke/telegram/start').map((a) => a.body), [{ weg: 'telefon' }]);
  await page.clock.runFor(6000);
  assert.equal(schritte().length, 0, 'the phone step from the start waits for the number');
  assert.equal(await page.getByRole('button', { name: 'Weiter' }).isDisabled(), true);
  await nummer.fill('  +41 79 123 45 67 ');
  await nummer.press('Enter');
  await bis(() => schritte().length === 1, 'the number is sent');
  assert.deepEqual(schritte()[0].body, { id: 'v2', eingaben: { telefon: '+41 79 123 45 67' } });
  await page.getByText('Verbindung wird aufgebaut …').waitFor();
  await page.clock.runFor(2000);
  await bis(() => schritte().length === 2, 'a waiting step is followed by the next poll 2 s later');
  assert.deepEqual(schritte()[1].body, { id: 'v2' });
  const code = page.getByLabel('Der Code aus der Telegram-App oder per SMS');
  await code.fill('12345');
  await page.getByRole('button', { name: 'Weiter' }).click();
  await page.getByText('✓ Telegram ist verknüpft.', { exact: false }).waitFor();
  assert.deepEqual(schritte()[2].body, { id: 'v2', eingaben: { code: '12345' } });
});

test('cancelling a linking tells the service and stops asking; a failed step ends the dialog with its error', async () => {
  const d = dienst({ schritte: [{ art: 'qr', qr: 'sgnl://linkdevice?uuid=abc' }] });
  const { page } = await chatOeffnen(d);
  await zeile(page, 'signal').getByRole('button', { name: 'Verknüpfen' }).click();
  await page.getByRole('button', { name: '📷 QR-Code scannen' }).click();
  await page.clock.runFor(2000);
  await page.locator('canvas.chat-qr').waitFor();
  await page.getByText('Signal auf dem Handy: Einstellungen → Gekoppelte Geräte').waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'Abbrechen' }).click();
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  await bis(() => d.von('POST konto/bruecke/signal/abbrechen').length === 1, 'the cancel is sent');
  assert.deepEqual(d.von('POST konto/bruecke/signal/abbrechen')[0].body, { id: 'v1' });
  await page.clock.runFor(10_000);
  assert.equal(d.von('POST konto/bruecke/signal/schritt').length, 1, 'no step after the cancel');
  await page.context().close();

  const faelle = [
    { name: 'a step of kind error', schritt: { art: 'fehler', fehler: 'Der Code ist falsch.' }, text: 'Der Code ist falsch.' },
    { name: 'a failing step call', schritt: () => bricht('Unbekannter Vorgang.'), text: 'Unbekannter Vorgang.' },
    { name: 'a step of an unknown kind', schritt: { art: 'rauchzeichen' }, text: 'Der Dienst hat einen unbekannten Schritt geschickt.' },
    { name: 'a QR step without a code', schritt: { art: 'qr' }, text: 'Der Dienst hat einen unbekannten Schritt geschickt.' },
  ];
  for (const f of faelle) {
    const e = dienst({ schritte: [{ art: 'qr', qr: 'tg://login?token=x' }, f.schritt] });
    const s = await chatOeffnen(e);
    await zeile(s.page, 'telegram').getByRole('button', { name: 'Verknüpfen' }).click();
    await s.page.getByRole('button', { name: '📷 QR-Code scannen' }).click();
    await s.page.clock.runFor(2000);
    await s.page.locator('canvas.chat-qr').waitFor();
    await s.page.clock.runFor(2000);
    await s.page.getByRole('dialog').waitFor({ state: 'detached' });
    await s.page.locator('.chat-bruecken').getByRole('alert').filter({ hasText: f.text }).waitFor();
    await s.page.clock.runFor(10_000);
    assert.equal(e.von('POST konto/bruecke/telegram/schritt').length, 2, `${f.name}: no step after the failure`);
    await s.page.context().close();
  }

  const start = dienst({ start: () => bricht('Telegram ist gerade nicht verfügbar.') });
  const s = await chatOeffnen(start);
  await zeile(s.page, 'telegram').getByRole('button', { name: 'Verknüpfen' }).click();
  await s.page.getByRole('button', { name: '📷 QR-Code scannen' }).click();
  await s.page.locator('.chat-bruecken').getByRole('alert').filter({ hasText: 'Telegram ist gerade nicht verfügbar.' }).waitFor();
  assert.equal(await s.page.getByRole('dialog').count(), 0);
});

test('disconnecting asks "<dienst> trennen?" and posts only when confirmed', async () => {
  const d = dienst({ bruecken: bruecken('verknuepft') });
  const s = await chatOeffnen(d);
  s.antwortAufFrage = false;
  await zeile(s.page, 'signal').getByRole('button', { name: 'Trennen' }).click();
  assert.deepEqual(s.fragen, ['Signal trennen?']);
  assert.equal(d.von('POST konto/bruecke/signal/trennen').length, 0, 'a refused question sends nothing');
  s.antwortAufFrage = true;
  const vorher = d.von('GET konto/bruecke').length;
  await zeile(s.page, 'signal').getByRole('button', { name: 'Trennen' }).click();
  await bis(() => d.von('POST konto/bruecke/signal/trennen').length === 1, 'the disconnect is sent');
  assert.equal(d.von('POST konto/bruecke/signal/trennen')[0].body, null);
  await bis(() => d.von('GET konto/bruecke').length === vorher + 1, 'the states are read anew');
});

test('in English: the account, the bridges and the linking question', async () => {
  const d = dienst({ bruecken: bruecken('verknuepft') });
  const { page } = await chatOeffnen(d, { sprache: 'en' });
  await page.getByRole('button', { name: '💬 Open chat' }).waitFor();
  await zeile(page, 'signal').getByText('✓ linked').waitFor();
  await zeile(page, 'telegram').getByText('not linked').waitFor();
  await page.screenshot({ path: join(fotos, 'chat-en.png') });
  await zeile(page, 'telegram').getByRole('button', { name: 'Link' }).click();
  await page.getByText('How do you want to sign in to Telegram?').waitFor();

  const ohne = dienst({ matrix: OHNE_KONTO });
  const o = await chatOeffnen(ohne, { sprache: 'en' });
  await o.page.getByLabel('Choose a chat password').fill('short');
  await o.page.getByText('At least 10 characters.').waitFor();
  await o.page.screenshot({ path: join(fotos, 'chat-anlegen-en.png') });
});

await ausfuehren();
