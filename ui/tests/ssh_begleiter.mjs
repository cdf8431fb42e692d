// The SSH section's companions in Debian's Chromium against a scripted back
// end (tests/geruest.mjs) and a scripted console control: the assistant
// (sending, secrets removed, answers pasted or refused, memory and pairing),
// the container card with its states and the road to a console, and the
// notes in the personal area and in the vault with a text changed elsewhere.
// The page is a small mount page of its own (tests/begleiter/), built here.
// node tests/ssh_begleiter.mjs <build folder for the mount page> <screenshot folder>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { build } from 'vite';

const [ziel] = process.argv.slice(2);
if (!ziel) throw new Error('usage: node tests/ssh_begleiter.mjs <build folder for the mount page> <screenshot folder>');
await build({
  root: fileURLToPath(new URL('./begleiter/', import.meta.url)),
  configFile: false,
  logLevel: 'warn',
  plugins: [react()],
  base: '/',
  build: { outDir: ziel, emptyOutDir: true, target: 'es2022', modulePreload: { polyfill: false } },
});
const { ausfuehren, bis, fotos, kontoAntwort, kontoPfade, seiteOeffnen, test } = await import('./geruest.mjs');

const SPRACHEN = ['de', 'en'];
const waehler = (sprache) => (de, en) => (sprache === 'en' ? en : de);
const SITZUNG = [{ id: 's1', titel: 'web01' }];
const steuerung = (page) => page.evaluate(() => window.__kvSteuerung);
const ESC = '\u001b';

// ---------------------------------------------------------------- assistant

const MODELLE = [
  { id: 'a', name: 'Alpha', name_en: 'Alpha' },
  { id: 'b', name: 'Beta', name_en: 'Beta' },
  { id: 'c', name: 'Gamma', name_en: 'Gamma' },
];
const kiStatus = (mehr = {}) => ({
  erlaubt: true,
  ki_name: 'Kira',
  modelle: MODELLE,
  modell_standard: 'a',
  auslastung: [{ id: 'a', stufe: 'frei' }, { id: 'b', stufe: 'frei' }, { id: 'c', stufe: 'frei' }],
  verbrauch: { nachrichten: 3, tokens: 1200, anfragen: 1, cache_lesen: 0, monat: { monat: '2026-12', tokens: 9000, nachrichten: 40, anfragen: 2 } },
  limit_nachrichten: 50,
  limit_tokens: 100000,
  warnstufe: 6,
  notizen: 1,
  ...mehr,
});
const ANTWORT = 'Schau mit **df** nach:\n```bash\ndf -h /var\n```\nOder mehrere Zeilen:\n```sh\ncd /tmp\nls\n```\n';

/** The assistant's service: each chat gets the canned answer, or the function's. */
function kiDienst({ status = kiStatus(), chat = () => ({ antwort: ANTWORT, verbrauch: { nachrichten: 4 }, warnstufe: 8, notizen: 1, auslastung: status.auslastung }) } = {}) {
  const stand = { gedaechtnis: { notizen: ['web01 hat Debian 13'], regeln: 'Antworte knapp.' }, geraete: [{ id: 'a1b2c3d4e5f6', name: 'laptop', zuletzt: '2026-12-01T10:00:00Z' }] };
  return {
    stand,
    konto: kontoAntwort({
      'GET konto/ki': () => status,
      'POST konto/ki/chat': (body) => chat(body),
      'GET konto/ki/gedaechtnis': () => stand.gedaechtnis,
      'POST konto/ki/vergessen': () => (stand.gedaechtnis = { notizen: [], regeln: stand.gedaechtnis.regeln }),
      'POST konto/ki/koppeln': () => ({
        code: 'K7Q2-9XPA',
        linux: `curl -fsSL https://korvane.ch/agent.sh | sh -s -- K7Q2-9XPA${ESC}[201~`,
        windows: '$c = "K7Q2-9XPA"\nirm https://korvane.ch/agent.ps1 | iex',
      }),
      'GET konto/ki/geraete': () => ({ geraete: stand.geraete }),
      'POST konto/ki/geraete/a1b2c3d4e5f6/entfernen': () => ((stand.geraete = []), { ok: true }),
    }),
    ssh_zwischenablage_schreiben: () => null,
  };
}
const chatKoerper = (aufrufe) => aufrufe.filter((a) => a.cmd === 'konto' && a.args.path === 'konto/ki/chat').map((a) => a.args.body);
const eingabe = (page, T) => page.getByLabel(T('Nachricht an den Assistenten', 'Message to the assistant'));

for (const sprache of SPRACHEN) {
  const T = waehler(sprache);
  test(`assistant (${sprache}): a message goes out cleaned, its command is pasted unrun, multi-line is refused, the conversation outlives the panel`, async () => {
    const dienst = kiDienst();
    const { page, aufrufe } = await seiteOeffnen(dienst, { sprache, fragment: '#assistent', speicher: { 'test-sitzungen': JSON.stringify(SITZUNG), 'test-auswahl': 'Filesystem Size\n/dev/sda1 20G' } });
    await page.getByRole('button', { name: '3 / 50' }).waitFor();
    await page.getByText(T('Gesendet wird nur, was du hier schreibst oder anhängst', 'Only what you write or attach here is sent')).waitFor();

    // Attaching the console selection, then sending with Enter.
    await page.getByTitle(T('Im Terminal markierten Text anhängen', 'Attach the text selected in the terminal')).click();
    await page.getByText(T('📎 Terminal-Auswahl (2 Zeilen)', '📎 Terminal selection (2 lines)')).waitFor();
    await eingabe(page, T).fill('Platte voll? mysql password=Hunter2! und Bearer abcdefghijklmnopqrstuvwxyz');
    await eingabe(page, T).press('Enter');
    await page.getByText('df -h /var').waitFor();
    const [erster] = chatKoerper(aufrufe);
    assert.deepEqual(Object.keys(erster), ['verlauf']); // no model chosen: none sent
    assert.equal(erster.verlauf.length, 1);
    assert.equal(erster.verlauf[0].rolle, 'nutzer');
    assert.equal(
      erster.verlauf[0].text,
      T('Platte voll? mysql password=[entfernt] und Bearer [entfernt]', 'Platte voll? mysql password=[removed] und Bearer [removed]') +
        `\n\n${T('Terminal-Ausgabe', 'Terminal output')} (web01):\n\`\`\`\nFilesystem Size\n/dev/sda1 20G\n\`\`\``,
    );
    assert.ok(!JSON.stringify(aufrufe).includes('Hunter2'), 'the password never reaches a call');
    // Bold text and code boxes with their language.
    assert.equal(await page.locator('.ki-nachricht.ki strong').first().textContent(), 'df');
    assert.equal(await page.locator('.codekasten').count(), 2);
    await page.locator('.codekasten', { hasText: 'bash' }).waitFor();

    // "⌨ Einfügen" puts the one-line command on the prompt through the console's rules.
    const einfuegen = page.getByRole('button', { name: T('⌨ Einfügen', '⌨ Paste') });
    await einfuegen.first().click();
    await page.getByText(T('Eingefügt in „web01“ – mit Enter ausführen, wenn alles stimmt.', 'Pasted into “web01” – press Enter to run it if everything is right.')).waitFor();
    await einfuegen.nth(1).click();
    await page.getByText(T('Mehrzeilige Befehle werden nur eingefügt', 'Multi-line commands are pasted only')).waitFor();
    assert.deepEqual(await steuerung(page), [
      { art: 'eingefuegt', text: 'df -h /var', sitzungId: 's1' },
      { art: 'abgelehnt', text: 'cd /tmp\nls' },
    ]);
    await page.locator('.codekasten').first().getByRole('button', { name: '📋' }).click();
    await page.getByText(T('Kopiert.', 'Copied.')).waitFor();
    assert.deepEqual(aufrufe.filter((a) => a.cmd === 'ssh_zwischenablage_schreiben').map((a) => a.args), [{ text: 'df -h /var' }]);
    await page.screenshot({ path: join(fotos, `ssh-assistent-${sprache}.png`) });

    // Closing and opening the panel again keeps the conversation.
    await page.getByTitle(T('Schliessen', 'Close')).click();
    await page.getByRole('button', { name: T('Wieder öffnen', 'Open again') }).click();
    await page.getByText('df -h /var').waitFor();

    // Without a console the paste says how to go on.
    await page.evaluate(() => localStorage.setItem('test-sitzungen', '[]'));
    await einfuegen.first().click();
    await page.getByText(T('Keine offene SSH-Sitzung – bitte zuerst verbinden oder „📋 Kopieren“ nutzen.', 'No open SSH session – please connect first or use “📋 Copy”.')).waitFor();

    // Only the last 20 messages are sent.
    for (let i = 0; i < 10; i++) {
      await eingabe(page, T).fill(`Frage ${i}`);
      await eingabe(page, T).press('Enter');
      await bis(() => chatKoerper(aufrufe).length === i + 2, 'the chat was not sent');
      await page.locator('.ki-nachricht.ki').nth(i + 1).waitFor();
    }
    const letzter = chatKoerper(aufrufe).at(-1).verlauf;
    assert.equal(letzter.length, 20);
    assert.equal(letzter.at(-1).text, 'Frage 9');
    // A reload of the page ends the conversation; "🗒" starts afresh.
    await page.reload();
    await page.getByRole('button', { name: '3 / 50' }).waitFor();
    assert.equal(await page.locator('.ki-nachricht').count(), 0);
    await eingabe(page, T).fill('Neu');
    await eingabe(page, T).press('Enter');
    await page.locator('.ki-nachricht.ki').waitFor();
    await page.getByTitle(T('Neues Gespräch', 'New conversation')).click();
    assert.equal(await page.locator('.ki-nachricht').count(), 0);
  });
}

test('assistant: a failed call keeps the message without an answer; a refused account sees the refusal', async () => {
  const dienst = kiDienst({ chat: () => { throw { code: 'other', message: 'Tageslimit erreicht.' }; } });
  const { page, aufrufe } = await seiteOeffnen(dienst, { fragment: '#assistent', uhr: 'steht' });
  // The status is read at once and every 300 s.
  const gelesen = () => kontoPfade(aufrufe).filter((p) => p === 'GET konto/ki').length;
  await bis(() => gelesen() === 1, 'no status read');
  await page.clock.runFor(299_999);
  assert.equal(gelesen(), 1);
  await page.clock.runFor(1);
  await bis(() => gelesen() === 2, 'the status is not read again after 300 s');
  await eingabe(page, waehler('de')).fill('Hallo');
  await eingabe(page, waehler('de')).press('Enter');
  await page.getByText('Tageslimit erreicht.').waitFor();
  assert.equal(await page.locator('.ki-nachricht.nutzer').count(), 1);
  assert.equal(await page.locator('.ki-nachricht.ki').count(), 0);

  for (const [sprache, text] of [['de', 'Der KI-Assistent ist für dein Konto nicht freigeschaltet.'], ['en', 'The AI assistant is not enabled for your account.']]) {
    const { page: p } = await seiteOeffnen(kiDienst({ status: { erlaubt: false } }), { sprache, fragment: '#assistent' });
    await p.getByText(text).waitFor();
    assert.equal(await p.getByLabel(/Nachricht an|Message to/).count(), 0);
  }
});

for (const sprache of SPRACHEN) {
  const T = waehler(sprache);
  test(`assistant (${sprache}): a busy chosen model gets a switch offer, the chosen model is sent, usage turns red near the limit`, async () => {
    const status = kiStatus({ auslastung: [{ id: 'b', stufe: 'hoch' }], warnstufe: 96 });
    // After the answer Beta is free again.
    const chat = () => ({ antwort: 'ok', verbrauch: { nachrichten: 4 }, warnstufe: 96, auslastung: [{ id: 'b', stufe: 'frei' }] });
    const { page, aufrufe } = await seiteOeffnen(kiDienst({ status, chat }), { sprache, fragment: '#assistent', speicher: { 'kv-ki-modell': 'b' } });
    await page.getByText(T('Beta ist gerade stark ausgelastet – zu Gamma wechseln?', 'Beta is busy right now – switch to Gamma?')).waitFor();
    assert.match((await page.getByRole('button', { name: '3 / 50' }).getAttribute('class')) ?? '', /fehler/);
    await page.getByRole('button', { name: '3 / 50' }).click();
    await page.getByText(T('Tokens heute: 1', 'Tokens today: 1')).waitFor();
    await page.getByRole('button', { name: T('Wechseln', 'Switch') }).click();
    assert.equal(await page.getByLabel(T('KI-Modell', 'AI model')).inputValue(), 'c');
    assert.equal(await page.evaluate(() => localStorage.getItem('kv-ki-modell')), 'c');
    await eingabe(page, T).fill('x');
    await eingabe(page, T).press('Enter');
    await bis(() => chatKoerper(aufrufe).length === 1, 'no chat');
    assert.equal(chatKoerper(aufrufe)[0].modell, 'c');
    // Beta is free again after the answer: back to it, or "no thanks" hides it.
    await page.getByText(T('Beta ist wieder frei – zurück zu Beta?', 'Beta is free again – back to Beta?')).waitFor();
    await page.getByRole('button', { name: T('Nein danke', 'No thanks') }).click();
    assert.equal(await page.locator('.vorschlag').count(), 0);
  });

  test(`assistant (${sprache}): memory dialog forgets, pairing commands paste through the console's rules, a device is unpaired`, async () => {
    const dienst = kiDienst();
    const { page, aufrufe } = await seiteOeffnen(dienst, { sprache, fragment: '#assistent', speicher: { 'test-sitzungen': JSON.stringify(SITZUNG) } });
    await page.getByTitle(T('Was ich über dich weiss', 'What I know about you')).click();
    await page.getByRole('dialog', { name: T('🧠 Was Kira über dich weiss', '🧠 What Kira knows about you') }).waitFor();
    await page.getByText('web01 hat Debian 13').waitFor();
    await page.getByText('Antworte knapp.').waitFor();
    await page.getByRole('button', { name: T('Alles vergessen', 'Forget everything') }).click();
    await page.getByText(T('Kira hat alles Gemerkte vergessen.', 'Kira has forgotten everything it remembered.')).waitFor();
    await page.getByText(T('Noch nichts gemerkt.', 'Nothing remembered yet.')).waitFor();
    assert.ok(kontoPfade(aufrufe).includes('POST konto/ki/vergessen'));
    await page.getByRole('button', { name: T('Schliessen', 'Close') }).last().click();

    await page.getByTitle(T('KI als Agent auf deinem PC/Server einrichten', 'Set up the AI as an agent on your PC/server')).click();
    await page.getByText('laptop').waitFor();
    await page.getByRole('button', { name: T('Kopplungs-Code erstellen (10 Minuten gültig)', 'Create a pairing code (valid for 10 minutes)') }).click();
    await page.getByText('K7Q2-9XPA', { exact: true }).waitFor();
    await page.screenshot({ path: join(fotos, `ssh-assistent-koppeln-${sprache}.png`) });
    const einfuegen = page.getByRole('button', { name: T('⌨ In „web01“ einfügen', '⌨ Paste into “web01”') });
    await einfuegen.first().click();
    await page.getByText(T('Eingefügt in „web01“', 'Pasted into “web01”')).waitFor();
    await einfuegen.nth(1).click();
    await page.getByText(T('Mehrzeilige Befehle werden nur eingefügt', 'Multi-line commands are pasted only')).waitFor();
    // The console got the Linux command with its escape sequence dropped; the Windows one not at all.
    assert.deepEqual(await steuerung(page), [
      { art: 'eingefuegt', text: 'curl -fsSL https://korvane.ch/agent.sh | sh -s -- K7Q2-9XPA[201~', sitzungId: 's1' },
      { art: 'abgelehnt', text: '$c = "K7Q2-9XPA"\nirm https://korvane.ch/agent.ps1 | iex', sitzungId: 's1' },
    ]);
    await page.getByRole('button', { name: T('📋 Kopieren', '📋 Copy') }).first().click();
    await page.getByText(T('Kopiert.', 'Copied.')).waitFor();
    await page.getByRole('button', { name: T('Entkoppeln', 'Unpair') }).click();
    await page.getByText(T('Noch keine Geräte gekoppelt.', 'No devices paired yet.')).waitFor();
    assert.ok(kontoPfade(aufrufe).includes('POST konto/ki/geraete/a1b2c3d4e5f6/entfernen'));
  });
}

// ---------------------------------------------------------------- container

const CT = { ct_id: 'box1', hostname: 'dev-anna', paket: 'S', os: 'Debian 13', status: 'laeuft', erreichbar: true, benutzer: 'anna', pubkey_hinterlegt: false, loeschen_am: null };
const PUB = 'ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKorvaneTestKey korvane-anna';

/** The container service and the vault's SSH side. */
function ctDienst({ container = [CT], server = [], tresor = { exists: true, open: true }, mehr = {} } = {}) {
  const stand = { container: container.map((c) => ({ ...c })), server: server.map((s) => ({ ...s })), tresor };
  return {
    stand,
    konto: (args) => {
      if (args.path === 'konto/ct') return { erlaubt: true, zwei_faktor_noetig: false, container: stand.container, fehler: null, ...mehr };
      const m = /^konto\/ct\/([^/]+)\/(start|reboot|pubkey)$/.exec(args.path);
      const c = m && stand.container.find((x) => x.ct_id === m[1]);
      if (!c || args.method !== 'POST') throw { code: 'other', message: 'Ungültige Anfrage.' };
      if (m[2] === 'pubkey') c.pubkey_hinterlegt = true;
      else c.status = 'laeuft';
      return { ok: true };
    },
    tresor_status: () => stand.tresor,
    ssh_tresor_liste: () => stand.server,
    ssh_tresor_speichern: ({ server }) => {
      const id = '0a1b2c3d-0000-4000-8000-00000000c0de';
      stand.server.push({ id, titel: server.titel, host: server.host, port: server.port, benutzer: server.benutzer, hatPasswort: false, oeffentlich: null, schluesselDatei: '' });
      return id;
    },
    ssh_tresor_schluessel_erzeugen: ({ id }) => {
      stand.server.find((s) => s.id === id).oeffentlich = PUB;
      return PUB;
    },
  };
}

for (const sprache of SPRACHEN) {
  const T = waehler(sprache);
  test(`container card (${sprache}): states, restart by its route, the list read again 2 s later`, async () => {
    const dienst = ctDienst({
      container: [
        CT,
        { ...CT, ct_id: 'box2', hostname: '', erreichbar: false },
        { ...CT, ct_id: 'box3', hostname: 'alt', status: 'gestoppt', loeschen_am: '2027-01-31T12:00:00Z' },
      ],
    });
    const { page, aufrufe } = await seiteOeffnen(dienst, { sprache, fragment: '#container', uhr: 'steht' });
    const zeile = (name) => page.locator('.ct-zeile', { hasText: name });
    await zeile('dev-anna').getByText(T('● läuft', '● running'), { exact: true }).waitFor();
    await zeile('box2').getByText(T('● läuft · nicht erreichbar · startet vielleicht noch – sonst „⟳ Neustart“ versuchen', '● running · not reachable · may still be starting – otherwise try “⟳ Restart”')).waitFor();
    await zeile('alt').getByText(T('○ gestoppt · wird gelöscht am 31.01.2027', '○ stopped · will be deleted on 31/01/2027')).waitFor();
    await zeile('dev-anna').getByText('S · Debian 13').waitFor();
    assert.equal(await zeile('alt').getByRole('button', { name: '⌨ Terminal' }).count(), 0, 'no console on a stopped container');
    await page.screenshot({ path: join(fotos, `ssh-container-${sprache}.png`) });

    await zeile('dev-anna').getByRole('button', { name: T('⟳ Neustart', '⟳ Restart') }).click();
    await bis(() => kontoPfade(aufrufe).includes('POST konto/ct/box1/reboot'), 'no reboot posted');
    await zeile('alt').getByRole('button', { name: T('▶ Starten', '▶ Start') }).click();
    await bis(() => kontoPfade(aufrufe).includes('POST konto/ct/box3/start'), 'no start posted');
    const gelesen = () => kontoPfade(aufrufe).filter((p) => p === 'GET konto/ct').length;
    const vorher = gelesen();
    await page.clock.runFor(1900);
    assert.equal(gelesen(), vorher);
    await page.clock.runFor(100);
    await bis(() => gelesen() === vorher + 1, 'the list was not read again 2 s after the action');
    await zeile('alt').getByText(T('● läuft', '● running')).waitFor();
    await page.clock.runFor(60_000);
    await bis(() => gelesen() === vorher + 2, 'the list is read every 60 s');
  });

}

test('container card: "⌨ Terminal" stores the server, makes and posts its key, then opens the console', async () => {
    const dienst = ctDienst();
    const { page, aufrufe } = await seiteOeffnen(dienst, { fragment: '#container' });
    await page.getByRole('button', { name: '⌨ Terminal' }).click();
    await bis(() => dienst.stand.container[0].pubkey_hinterlegt, 'the key was not posted');
    await page.waitForFunction(() => window.__kvSteuerung.length > 0);
    const id = '0a1b2c3d-0000-4000-8000-00000000c0de';
    assert.deepEqual(aufrufe.find((a) => a.cmd === 'ssh_tresor_speichern').args, { server: { titel: '☁ Mein Container', host: 'ct:box1', port: 22, benutzer: 'anna' } });
    assert.deepEqual(aufrufe.find((a) => a.cmd === 'ssh_tresor_schluessel_erzeugen').args, { id });
    assert.deepEqual(aufrufe.find((a) => a.cmd === 'konto' && a.args.path === 'konto/ct/box1/pubkey').args.body, { ssh_pubkey: PUB });
    assert.deepEqual(await steuerung(page), [{ art: 'serverOeffnen', serverId: id }]);
    const reihe = aufrufe.map((a) => (a.cmd === 'konto' ? a.args.path : a.cmd)).filter((c) => c !== 'konto/ct');
    assert.deepEqual(reihe, ['tresor_status', 'ssh_tresor_liste', 'ssh_tresor_speichern', 'ssh_tresor_schluessel_erzeugen', 'konto/ct/box1/pubkey']);
    await bis(() => kontoPfade(aufrufe).filter((p) => p === 'GET konto/ct').length >= 2, 'the card is not read again');
});

test('container card: a saved server with its key is reused; the key is posted only when the container lacks it; user "dev" by default', async () => {
  const gespeichert = { id: '11111111-2222-4333-8444-555555555555', titel: '☁ Mein Container', host: 'ct:box1', port: 22, benutzer: 'anna', hatPasswort: false, oeffentlich: PUB, schluesselDatei: '' };
  for (const [hinterlegt, postet] of [[true, false], [false, true]]) {
    const dienst = ctDienst({ container: [{ ...CT, pubkey_hinterlegt: hinterlegt }], server: [{ ...gespeichert, id: 'andere', host: 'web01' }, gespeichert] });
    const { page, aufrufe } = await seiteOeffnen(dienst, { fragment: '#container' });
    await page.getByRole('button', { name: '⌨ Terminal' }).click();
    await page.waitForFunction(() => window.__kvSteuerung.length > 0);
    assert.deepEqual(await steuerung(page), [{ art: 'serverOeffnen', serverId: gespeichert.id }]);
    assert.ok(!aufrufe.some((a) => a.cmd === 'ssh_tresor_speichern' || a.cmd === 'ssh_tresor_schluessel_erzeugen'));
    assert.equal(kontoPfade(aufrufe).includes('POST konto/ct/box1/pubkey'), postet, `pubkey_hinterlegt ${hinterlegt}`);
  }
  const dienst = ctDienst({ container: [{ ...CT, benutzer: '' }] });
  const { page, aufrufe } = await seiteOeffnen(dienst, { fragment: '#container' });
  await page.getByRole('button', { name: '⌨ Terminal' }).click();
  await page.waitForFunction(() => window.__kvSteuerung.length > 0);
  assert.equal(aufrufe.find((a) => a.cmd === 'ssh_tresor_speichern').args.server.benutzer, 'dev');
});

test('container card: the vault must be open, second factor first, nothing without the right', async () => {
  const faelle = [
    ['de', { exists: true, open: false }, 'Bitte zuerst den Tresor entsperren (Master-Passwort hier unten) – dort liegt der Schlüssel für deinen Server.'],
    ['en', { exists: true, open: false }, 'Please unlock the vault first (master password below) – it holds the key for your server.'],
    ['de', { exists: false, open: false }, 'Bitte zuerst den Passwort-Tresor anlegen: 🏠 Persönlicher Bereich → 🔐 Passwörter. Dort liegt dann der Schlüssel für deinen Server.'],
    ['en', { exists: false, open: false }, 'Please create the password vault first: 🏠 Personal area → 🔐 Passwords. It will then hold the key for your server.'],
  ];
  for (const [sprache, tresor, text] of faelle) {
    const { page, aufrufe } = await seiteOeffnen(ctDienst({ tresor }), { sprache, fragment: '#container' });
    await page.getByRole('button', { name: '⌨ Terminal' }).click();
    await page.getByText(text).waitFor();
    assert.ok(!aufrufe.some((a) => a.cmd.startsWith('ssh_')), 'nothing of SSH runs before the vault is open');
  }
  for (const [sprache, text] of [['de', 'Für Container ist die 2-Faktor-Anmeldung nötig (Konto → 2-Faktor).'], ['en', 'Containers need the two-factor sign-in (Account → Two-factor).']]) {
    const { page } = await seiteOeffnen(ctDienst({ mehr: { erlaubt: false, zwei_faktor_noetig: true } }), { sprache, fragment: '#container' });
    await page.getByText(text).waitFor();
    assert.equal(await page.getByRole('button', { name: '⌨ Terminal' }).count(), 0);
  }
  const { page, aufrufe } = await seiteOeffnen(ctDienst({ mehr: { erlaubt: false } }), { fragment: '#container' });
  await bis(() => kontoPfade(aufrufe).includes('GET konto/ct'), 'no status read');
  await page.waitForTimeout(200);
  assert.equal(await page.locator('.ct-karte').count(), 0);
});

// ---------------------------------------------------------------- notes

const MARKER = '🔐 Diese Notizen liegen im Passwort-Tresor (Eintrag „📝 Notizen (Korvane)“).';
const TITEL = '📝 Notizen (Korvane)';
const TRENNER = '\n\n----------\n\n';

/** The notes file and a vault with a root group, a trash and maybe the notes entry. */
function notizDienst({ text = 'erste Zeile', tresor = { exists: true, open: true }, eintrag = null } = {}) {
  const stand = { text, tresor, eintraege: eintrag ? { n1: { id: 'n1', group: 'g-wurzel', title: TITEL, username: '', password: '', url: '', notes: eintrag } } : {} };
  return {
    stand,
    notiz_lesen: () => stand.text,
    notiz_speichern: ({ text: neu }) => void (stand.text = neu),
    tresor_status: () => stand.tresor,
    tresor_tree: () => ({
      groups: [
        { id: 'g-wurzel', name: 'Korvane', parent: null, depth: 0 },
        { id: 'g-korb', name: 'Papierkorb', parent: 'g-wurzel', depth: 1 },
      ],
      entries: Object.values(stand.eintraege).map(({ id, group, title }) => ({ id, group, title, username: '', url: '', modified: null })),
      papierkorb: 'g-korb',
    }),
    tresor_entry: ({ id }) => stand.eintraege[id],
    tresor_save_entry: ({ entry }) => {
      const id = entry.id ?? 'n2';
      stand.eintraege[id] = { ...entry, id };
      return id;
    },
    tresor_delete_entry: ({ id }) => void (stand.eintraege[id].group = 'g-korb'),
  };
}
const feld = (page, T) => page.getByLabel(T('Notizen', 'Notes'), { exact: true });
const gespeichert = (aufrufe, cmd) => aufrufe.filter((a) => a.cmd === cmd);
async function tippen(page, T, zeichen) {
  await feld(page, T).focus();
  for (const z of zeichen) {
    await page.keyboard.type(z);
    await page.clock.runFor(100);
  }
}

for (const sprache of SPRACHEN) {
  const T = waehler(sprache);
  test(`notes (${sprache}): typed quickly, saved once 1200 ms after the last key`, async () => {
    const dienst = notizDienst();
    const { page, aufrufe } = await seiteOeffnen(dienst, { sprache, fragment: '#notizen', uhr: 'steht' });
    await page.getByText(T('Liegt unverschlüsselt im persönlichen Bereich (Ordner „Notizen“) – auf allen deinen Geräten gleich.', 'Kept unencrypted in the personal area (folder “Notizen”) – the same on all your devices.')).waitFor();
    assert.equal(await feld(page, T).inputValue(), 'erste Zeile');
    assert.equal(await feld(page, T).getAttribute('placeholder'), T('Notizen, Befehle, Adressen … (wird automatisch gespeichert)', 'Notes, commands, addresses … (saved automatically)'));
    await feld(page, T).press('End');
    await tippen(page, T, ' und mehr');
    await page.clock.runFor(1200 - 100 - 1);
    assert.equal(gespeichert(aufrufe, 'notiz_speichern').length, 0, 'saved before 1200 ms of quiet');
    await page.clock.runFor(1);
    await page.getByText(T('✓ gespeichert', '✓ saved')).waitFor();
    await page.clock.runFor(5000);
    assert.deepEqual(gespeichert(aufrufe, 'notiz_speichern').map((a) => a.args), [{ text: 'erste Zeile und mehr' }]);
    // The stored text is read before each save.
    assert.equal(gespeichert(aufrufe, 'notiz_lesen').length, 2);
    await page.screenshot({ path: join(fotos, `ssh-notizen-${sprache}.png`) });
  });

  test(`notes (${sprache}): a text changed elsewhere is not overwritten; the other text loads or both are kept`, async () => {
    const dienst = notizDienst();
    const { page, aufrufe } = await seiteOeffnen(dienst, { sprache, fragment: '#notizen', uhr: 'steht' });
    await feld(page, T).waitFor();
    dienst.stand.text = 'vom Laptop';
    await feld(page, T).press('End');
    await tippen(page, T, '!');
    await page.clock.runFor(1200);
    const dialog = page.getByRole('dialog', { name: T('Notizen anderswo geändert', 'Notes changed elsewhere') });
    await dialog.waitFor();
    await dialog.getByText('vom Laptop').waitFor();
    assert.equal(gespeichert(aufrufe, 'notiz_speichern').length, 0);
    assert.equal(dienst.stand.text, 'vom Laptop');
    // Typing on while the question is open writes nothing either.
    await tippen(page, T, '?');
    await page.clock.runFor(1200);
    assert.equal(gespeichert(aufrufe, 'notiz_speichern').length, 0);
    await page.screenshot({ path: join(fotos, `ssh-notizen-konflikt-${sprache}.png`) });
    await dialog.getByRole('button', { name: T('Beide behalten', 'Keep both') }).click();
    await bis(() => gespeichert(aufrufe, 'notiz_speichern').length === 1, 'both were not saved');
    assert.equal(dienst.stand.text, 'vom Laptop' + TRENNER + 'erste Zeile!?');
    assert.equal(await feld(page, T).inputValue(), 'vom Laptop' + TRENNER + 'erste Zeile!?');

    // Once more, now taking the other text.
    dienst.stand.text = 'vom Telefon';
    await tippen(page, T, 'x');
    await page.clock.runFor(1200);
    await dialog.getByRole('button', { name: T('Anderen Text laden', 'Load the other text') }).click();
    assert.equal(await feld(page, T).inputValue(), 'vom Telefon');
    assert.equal(gespeichert(aufrufe, 'notiz_speichern').length, 1);
    await tippen(page, T, '.');
    await page.clock.runFor(1200);
    await bis(() => dienst.stand.text === 'vom Telefon.', 'the loaded text is the new base');
  });

  test(`notes (${sprache}): in the vault — locked, reloaded, saved to the entry, changed there, moved out and in again`, async () => {
    const dienst = notizDienst({ text: MARKER, tresor: { exists: true, open: false }, eintrag: 'geheime Notiz' });
    const { page, aufrufe } = await seiteOeffnen(dienst, { sprache, fragment: '#notizen', uhr: 'steht' });
    await page.getByText(T('Deine Notizen liegen im Passwort-Tresor. Bitte zuerst den Tresor entsperren', 'Your notes are in the password vault. Please unlock the vault first')).waitFor();
    dienst.stand.tresor = { exists: true, open: true };
    await page.getByRole('button', { name: T('Neu laden', 'Reload') }).click();
    await feld(page, T).waitFor();
    assert.equal(await feld(page, T).inputValue(), 'geheime Notiz');
    await page.getByText(T('Verschlüsselt im Passwort-Tresor – nur lesbar, wenn der Tresor entsperrt ist.', 'Encrypted in the password vault – readable only while the vault is unlocked.')).waitFor();
    await feld(page, T).press('End');
    await tippen(page, T, '1');
    await page.clock.runFor(1200);
    await bis(() => dienst.stand.eintraege.n1.notes === 'geheime Notiz1', 'not saved to the vault entry');
    assert.equal(dienst.stand.text, MARKER, 'the notes file keeps the marker');
    assert.deepEqual(gespeichert(aufrufe, 'tresor_save_entry').at(-1).args.entry, { id: 'n1', group: 'g-wurzel', title: TITEL, username: '', password: '', url: '', notes: 'geheime Notiz1' });
    // Changed in the vault elsewhere: nothing overwritten.
    dienst.stand.eintraege.n1.notes = 'anderswo';
    await tippen(page, T, '2');
    await page.clock.runFor(1200);
    await page.getByRole('dialog', { name: T('Notizen anderswo geändert', 'Notes changed elsewhere') }).waitFor();
    assert.equal(dienst.stand.eintraege.n1.notes, 'anderswo');
    await page.getByRole('button', { name: T('Anderen Text laden', 'Load the other text') }).click();

    // Out of the vault after the question: the file gets the text, the entry goes to the trash.
    await page.getByLabel(T('Kritische Notizen verschlüsselt im Passwort-Tresor ablegen', 'Keep sensitive notes encrypted in the password vault')).click();
    await page.getByText(T('Notizen wieder unverschlüsselt im persönlichen Bereich speichern?', 'Save the notes unencrypted in the personal area again?')).waitFor();
    await page.getByRole('button', { name: T('Unverschlüsselt speichern', 'Save unencrypted') }).click();
    await bis(() => dienst.stand.text === 'anderswo', 'the file did not get the text');
    await bis(() => dienst.stand.eintraege.n1.group === 'g-korb', 'the entry was not removed');
    await page.getByText(T('Liegt unverschlüsselt im persönlichen Bereich', 'Kept unencrypted in the personal area')).waitFor();

    // And into the vault again: a new entry in the root group, the marker in the file.
    await page.getByLabel(T('Kritische Notizen verschlüsselt im Passwort-Tresor ablegen', 'Keep sensitive notes encrypted in the password vault')).click();
    await bis(() => dienst.stand.text === MARKER, 'the marker was not written');
    assert.deepEqual(dienst.stand.eintraege.n2, { id: 'n2', group: 'g-wurzel', title: TITEL, username: '', password: '', url: '', notes: 'anderswo' });
    await page.getByText(T('Verschlüsselt im Passwort-Tresor – nur lesbar', 'Encrypted in the password vault – readable only')).waitFor();
  });
}

test('notes: moving into the vault needs one, and an open one', async () => {
  for (const [sprache, tresor, text] of [
    ['de', { exists: false, open: false }, 'Es gibt noch keinen Passwort-Tresor – unter 🏠 Persönlicher Bereich → 🔐 Passwörter anlegen.'],
    ['en', { exists: false, open: false }, 'There is no password vault yet – create one under 🏠 Personal area → 🔐 Passwords.'],
    ['de', { exists: true, open: false }, 'Bitte zuerst den Tresor entsperren (🏠 Persönlicher Bereich → 🔐 Passwörter).'],
    ['en', { exists: true, open: false }, 'Please unlock the vault first (🏠 Personal area → 🔐 Passwords).'],
  ]) {
    const dienst = notizDienst({ tresor });
    const { page, aufrufe } = await seiteOeffnen(dienst, { sprache, fragment: '#notizen' });
    await page.getByLabel(/Kritische Notizen|Keep sensitive notes/).click();
    await page.getByText(text).waitFor();
    assert.equal(dienst.stand.text, 'erste Zeile');
    assert.ok(!aufrufe.some((a) => a.cmd === 'tresor_save_entry' || a.cmd === 'notiz_speichern'));
  }
});

await ausfuehren();
