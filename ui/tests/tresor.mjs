// The password vault page in Debian's Chromium against a scripted vault
// (tests/geruest.mjs): which view shows, the forms' refusals, the open vault,
// the backups and the key search.
// node tests/tresor.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ausfuehren, bis, fotos, grund, seiteOeffnen, test } from './geruest.mjs';

const WURZEL = 'g-wurzel';
const BANK = 'g-bank';
const KORB = 'g-korb';

/** A vault behind the scripted bridge; `stand` holds what the back end would. */
function tresorFake(anfang = {}) {
  const stand = {
    status: { exists: true, open: false, unklar: false, readonly: false, ort: 'server', path: '/Persoenlich/Passwörter/Korvane.kdbx', lokalFehlt: false, entries: 2, ungespeichert: false, hinweis: null, speicherVoll: false, schluesselIstTresor: false, mitSchluesseldatei: false, ...anfang },
    groups: [
      { id: WURZEL, name: 'Korvane', parent: null, depth: 0 },
      { id: BANK, name: 'Banking', parent: WURZEL, depth: 1 },
      { id: KORB, name: 'Papierkorb', parent: WURZEL, depth: 1 },
    ],
    entries: {
      e1: { id: 'e1', title: 'Post', username: 'anna@post.example', password: 'alt-geheim', url: 'https://post.example', notes: '', group: WURZEL },
      e2: { id: 'e2', title: 'Hausbank', username: 'anna', password: 'pin', url: 'https://bank.example', notes: '', group: BANK },
    },
    papierkorb: KORB,
    master: 'richtig-langes-pw',
  };
  const status = () => ({ ...stand.status, entries: Object.keys(stand.entries).length });
  const bricht = (message) => {
    throw { code: 'other', message };
  };
  return {
    stand,
    tresor_status: status,
    tresor_open: ({ master }) => {
      if (master !== stand.master) bricht('Master-Passwort oder Schlüsseldatei falsch.');
      stand.status.open = true;
      return status();
    },
    tresor_create: ({ master }) => {
      stand.master = master;
      Object.assign(stand.status, { exists: true, open: true });
      stand.entries = {};
      return status();
    },
    tresor_lock: () => void (stand.status.open = false),
    // The back end marks its trash; the page has no rule of its own.
    tresor_tree: () => ({ groups: stand.groups, entries: Object.values(stand.entries).map(({ id, title, username, url, group }) => ({ id, title, username, url, group, modified: null })), papierkorb: stand.papierkorb }),
    tresor_entry: ({ id }) => stand.entries[id] ?? bricht('Eintrag nicht gefunden.'),
    tresor_save_entry: ({ entry }) => {
      const id = entry.id ?? `e${Object.keys(stand.entries).length + 1}`;
      stand.entries[id] = { ...entry, id };
      return id;
    },
    tresor_delete_entry: ({ id }) => {
      if (stand.entries[id].group === stand.papierkorb) delete stand.entries[id];
      else stand.entries[id].group = stand.papierkorb;
    },
    tresor_generate: ({ len, symbols }) => (symbols ? '#' : 'x').repeat(len),
    tresor_schluessel_aendern: ({ alt, neu }) => {
      if (alt !== stand.master) bricht('Das bisherige Master-Passwort stimmt nicht.');
      if (neu) stand.master = neu;
      Object.assign(stand.status, { mitSchluesseldatei: false, schluesselIstTresor: false });
      return status();
    },
    tresor_sicherungen: () => [
      { name: 'Korvane-Tresor-20240301-101500.kdbx', zeit: '01.03.2024 10:15', groesse: 900, anlass: '' },
      { name: 'Korvane-Tresor-20240302-080000-vor-kennwortwechsel.kdbx', zeit: '02.03.2024 08:00', groesse: 900, anlass: 'vor-kennwortwechsel' },
    ],
    tresor_sicherung_einsetzen: ({ master }) => {
      if (master !== null && master !== stand.master) bricht('Master-Passwort oder Schlüsseldatei falsch.');
      stand.status.open = true;
      return status();
    },
    tresor_erneut_speichern: () => {
      stand.status.ungespeichert = false;
      return status();
    },
  };
}

const anlegenKnopf = (page) => page.getByRole('button', { name: 'Tresor anlegen' });
const fehler = (page) => page.locator('.tresor-form .fehler, .dialog .fehler').first();
async function vaultOeffnen(fake, optionen = {}, mehr = {}) {
  const s = await seiteOeffnen(grund({ auto_login: () => 'anna', ...fake, ...mehr }), optionen);
  await s.page.getByRole('tab', { name: /Persönlicher Bereich|Personal area/ }).click();
  await s.page.getByRole('tab', { name: /🔐 (Passwörter|Passwords)/ }).first().click();
  return s;
}
const aufrufeVon = (aufrufe, cmd) => aufrufe.filter((a) => a.cmd === cmd);

test('create form: each refusal shows in place and keeps the input; an empty password with a key file creates', async () => {
  const fake = tresorFake({ exists: false });
  const { page, aufrufe } = await vaultOeffnen(fake, {}, { 'dialog|save': () => '/home/anna/Korvane.keyx', tresor_keyfile_create: () => null });
  await page.getByRole('heading', { name: '🔐 Passwort-Tresor anlegen' }).waitFor();
  const pw = page.getByLabel('Master-Passwort', { exact: true });
  const wdh = page.getByLabel('Wiederholen');
  const haken = page.getByRole('checkbox');
  for (const [master, wiederholung, ankreuzen, text] of [
    ['richtig-langes-pw', 'richtig-langes-pX', true, 'Die Passwörter stimmen nicht überein.'],
    ['neun-zchn', 'neun-zchn', true, 'Das Master-Passwort muss mindestens 10 Zeichen haben.'],
    ['richtig-langes-pw', 'richtig-langes-pw', false, 'Bitte bestätige, dass du das Master-Passwort aufbewahrst.'],
    ['', '', true, 'Bitte ein Master-Passwort eingeben oder eine Schlüsseldatei wählen.'],
  ]) {
    await pw.fill(master);
    await wdh.fill(wiederholung);
    await haken.setChecked(ankreuzen);
    await anlegenKnopf(page).click();
    await page.getByRole('alert').filter({ hasText: text }).waitFor();
    assert.equal(await pw.inputValue(), master);
    assert.equal(await wdh.inputValue(), wiederholung);
  }
  assert.equal(aufrufeVon(aufrufe, 'tresor_create').length, 0);
  await page.getByRole('button', { name: 'Vorhandene KeePass-Datei übernehmen …' }).waitFor();
  await page.screenshot({ path: join(fotos, 'tresor-anlegen.png') });

  // "Neue erzeugen …": the save dialog, then the key file is made there and chosen.
  await page.getByRole('button', { name: 'Neue erzeugen …' }).click();
  await page.getByText('Korvane.keyx').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'tresor_keyfile_create')[0].args, { path: '/home/anna/Korvane.keyx' });
  await page.getByText(' und Schlüsseldatei sind die Daten verloren', { exact: false }).waitFor();
  await anlegenKnopf(page).click();
  await page.getByText('0 Einträge').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'tresor_create')[0].args, { master: '', keyfile: '/home/anna/Korvane.keyx' });
  assert.equal(await page.evaluate(() => localStorage.getItem('kv-tresor-schluesseldatei')), '/home/anna/Korvane.keyx');
});

test('which view: unreachable server, loading, unlock with the stored key file; a vault opened without one forgets it', async () => {
  let erreichbar = false;
  const fake = tresorFake();
  const status = fake.tresor_status;
  const { page, aufrufe } = await vaultOeffnen(
    { ...fake, tresor_status: () => (erreichbar ? status() : { exists: false, open: false, unklar: true }) },
    { speicher: { 'kv-tresor-schluesseldatei': '/media/stick/alt.keyx' } },
  );
  await page.getByText('Der Server ist gerade nicht erreichbar. Sobald die Verbindung steht, kannst du deinen Tresor öffnen.').waitFor();
  erreichbar = true;
  await page.getByRole('button', { name: 'Erneut versuchen' }).click();
  await page.getByRole('heading', { name: '🔐 Passwort-Tresor gesperrt' }).waitFor();
  await page.getByText('Tresor-Ort: /Persoenlich/Passwörter/Korvane.kdbx').waitFor();
  const pw = page.getByLabel('Master-Passwort');
  assert.equal(await pw.getAttribute('placeholder'), 'Master-Passwort (leer, wenn nur Schlüsseldatei)');
  await page.getByText('alt.keyx').waitFor();

  // A wrong password: the text in place, the field keeps it.
  await pw.fill('falsch');
  await pw.press('Enter');
  await page.getByText('Master-Passwort oder Schlüsseldatei falsch.').waitFor();
  assert.equal(await pw.inputValue(), 'falsch');
  assert.deepEqual(aufrufeVon(aufrufe, 'tresor_open')[0].args, { master: 'falsch', keyfile: '/media/stick/alt.keyx' });

  await page.getByRole('button', { name: 'Ohne Schlüsseldatei' }).click();
  assert.equal(await pw.getAttribute('placeholder'), 'Master-Passwort');
  await pw.fill('');
  assert.ok(await page.getByRole('button', { name: 'Entsperren' }).isDisabled());
  await pw.fill('richtig-langes-pw');
  await page.getByRole('button', { name: 'Entsperren' }).click();
  await page.getByText('2 Einträge').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'tresor_open')[1].args, { master: 'richtig-langes-pw', keyfile: null });
  assert.equal(await page.evaluate(() => localStorage.getItem('kv-tresor-schluesseldatei')), null);
});

test('a new local vault file is created there; the import, which goes to the personal area, is not offered', async () => {
  const fake = tresorFake({ exists: false, ort: 'lokal', path: '/media/vc/Neu.kdbx' });
  const { page } = await vaultOeffnen(fake);
  await page.getByRole('heading', { name: '🔐 Passwort-Tresor anlegen' }).waitFor();
  await page.getByText('Tresor-Ort: /media/vc/Neu.kdbx').waitFor();
  await anlegenKnopf(page).waitFor();
  assert.equal(await page.getByRole('button', { name: 'Vorhandene KeePass-Datei übernehmen …' }).count(), 0);
});

test('a local vault file: unreachable drive, no backups, back to the personal area; own files only through the dialog', async () => {
  const fake = tresorFake({ ort: 'lokal', path: '/media/vc/Tresor.kdbx', lokalFehlt: true });
  const { page, aufrufe, rahmen } = await vaultOeffnen(fake, {}, {
    tresor_ort: ({ pfad }) => ({ ...fake.tresor_status(), ort: pfad ? 'lokal' : 'server', path: pfad ?? '/Persoenlich/Passwörter/Korvane.kdbx', lokalFehlt: false }),
    'dialog|open': () => '/media/vc/Anderer.kdbx',
  });
  await page.getByText('Die Datei ist gerade nicht erreichbar – vermutlich ist das Laufwerk (z. B. der VeraCrypt-Container) nicht eingehängt.').waitFor();
  assert.equal(await page.getByRole('button', { name: /Aus Sicherung wiederherstellen/ }).count(), 0);
  await page.getByRole('button', { name: '📂 Eigene KeePass-Datei verwenden …' }).click();
  await page.getByText('Tresor-Ort: /media/vc/Anderer.kdbx').waitFor();
  const d = rahmen.find((a) => a.cmd === 'dialog|open').args;
  assert.equal(d.title, 'KeePass-Datei wählen (bleibt an ihrem Ort, z. B. auf dem VeraCrypt-Laufwerk)');
  assert.deepEqual(aufrufeVon(aufrufe, 'tresor_ort')[0].args, { pfad: '/media/vc/Anderer.kdbx' });

  // Opened, the local vault has no backups button either.
  await page.getByLabel('Master-Passwort').fill('richtig-langes-pw');
  await page.getByRole('button', { name: 'Entsperren' }).click();
  await page.getByText('2 Einträge').waitFor();
  assert.equal(await page.getByRole('button', { name: '🕘 Sicherungen' }).count(), 0);
  await page.getByRole('button', { name: '🔒 Sperren' }).click();
  await page.getByRole('button', { name: '↩ Zurück zur Datei im persönlichen Bereich' }).click();
  await bis(() => aufrufeVon(aufrufe, 'tresor_ort').length === 2, 'back to the server file');
  assert.deepEqual(aufrufeVon(aufrufe, 'tresor_ort')[1].args, { pfad: null });
  await page.getByRole('button', { name: /Aus Sicherung wiederherstellen/ }).waitFor();
});

test('open vault: search over all groups, copy, a new entry with a generated password, edit, trash and lock', async () => {
  const fake = tresorFake({ open: true });
  const { page, aufrufe } = await vaultOeffnen(fake);
  await page.getByText('2 Einträge').waitFor();
  const eintraege = () => page.locator('.eintrag').evaluateAll((z) => z.map((x) => x.dataset.titel));
  assert.deepEqual(await eintraege(), ['Post']);
  assert.equal(await page.locator('.baumzeile[data-gruppe="Banking"]').getAttribute('style'), 'padding-left: 20px;');
  assert.match(await page.locator('.baumzeile[data-gruppe="Papierkorb"]').innerText(), /^🗑/);
  await page.getByRole('tab', { name: '🔢 2FA-Codes' }).waitFor();

  await page.getByLabel('Suchen …').fill('BANK.example');
  assert.deepEqual(await eintraege(), ['Hausbank']);
  await page.getByLabel('Suchen …').fill('anna');
  assert.deepEqual(await eintraege(), ['Post', 'Hausbank']);
  await page.getByLabel('Suchen …').fill('nichts');
  await page.getByText('Keine Einträge.').waitFor();
  await page.getByLabel('Suchen …').fill('');

  await page.locator('.eintrag[data-titel="Post"]').getByTitle('Benutzername kopieren').click();
  await page.getByText('Benutzername kopiert – wird nach 30 s gelöscht.').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'tresor_copy')[0].args, { id: 'e1', field: 'username' });
  assert.equal(aufrufeVon(aufrufe, 'tresor_entry').length, 0, 'copying reads no entry into the page');

  // A new entry in "Banking" with a generated password.
  await page.locator('.baumzeile[data-gruppe="Banking"]').click();
  await page.getByRole('button', { name: '＋ Eintrag' }).click();
  await page.getByRole('heading', { name: 'Neuer Eintrag' }).waitFor();
  await page.getByLabel('Titel').fill('Karte');
  await page.getByLabel('Benutzername').fill('anna.k');
  await page.getByRole('button', { name: 'Passwort erzeugen' }).click();
  await page.getByText('#'.repeat(20)).waitFor();
  await page.getByLabel('Sonderzeichen').uncheck();
  await page.getByText('x'.repeat(20)).waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'tresor_generate').at(-1).args, { len: 20, upper: true, lower: true, digits: true, symbols: false });
  await page.getByRole('button', { name: 'Übernehmen' }).click();
  assert.equal(await page.getByLabel('Passwort', { exact: true }).getAttribute('type'), 'password');
  await page.screenshot({ path: join(fotos, 'tresor-editor.png') });
  await page.getByRole('button', { name: 'Speichern' }).click();
  await page.getByText('3 Einträge').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'tresor_save_entry')[0].args.entry, { title: 'Karte', username: 'anna.k', password: 'x'.repeat(20), url: '', notes: '', group: BANK });

  // Edit: the stored password stays hidden until asked for.
  await page.locator('.eintrag[data-titel="Karte"]').click();
  const pwFeld = page.getByLabel('Passwort', { exact: true });
  await page.getByRole('heading', { name: 'Eintrag', exact: true }).waitFor();
  assert.equal(await pwFeld.getAttribute('type'), 'password');
  await page.getByRole('button', { name: 'anzeigen/verbergen' }).click();
  assert.equal(await pwFeld.getAttribute('type'), 'text');
  await page.getByLabel('Adresse (URL)').fill('https://karte.example');
  await page.getByRole('button', { name: 'Speichern' }).click();
  await page.getByText('https://karte.example').waitFor();
  assert.equal(aufrufeVon(aufrufe, 'tresor_save_entry')[1].args.entry.id, 'e3');

  // Trash, then delete for good inside "Papierkorb".
  await page.locator('.eintrag[data-titel="Karte"]').click();
  await page.getByRole('button', { name: 'In den Papierkorb' }).click();
  await page.getByRole('button', { name: 'Ja' }).click();
  await page.locator('.eintrag[data-titel="Karte"]').waitFor({ state: 'detached' });
  assert.deepEqual(await eintraege(), ['Hausbank']);
  await page.locator('.baumzeile[data-gruppe="Papierkorb"]').click();
  await page.locator('.eintrag[data-titel="Karte"]').click();
  await page.getByRole('button', { name: 'Endgültig löschen' }).click();
  await page.getByRole('button', { name: 'Ja' }).click();
  await page.getByText('2 Einträge').waitFor();
  assert.equal(aufrufeVon(aufrufe, 'tresor_delete_entry').length, 2);
  await page.screenshot({ path: join(fotos, 'tresor-offen.png') });

  await page.getByRole('button', { name: '🔒 Sperren' }).click();
  await page.getByRole('heading', { name: '🔐 Passwort-Tresor gesperrt' }).waitFor();
});

test('the trash is the group the back end marks, whatever its name says', async () => {
  const fake = tresorFake({ open: true });
  const TIEF = 'g-tief';
  // The trash in lower case; a group named "Papierkorb" deeper down is none.
  fake.stand.groups = [
    { id: WURZEL, name: 'Korvane', parent: null, depth: 0 },
    { id: BANK, name: 'Banking', parent: WURZEL, depth: 1 },
    { id: TIEF, name: 'Papierkorb', parent: BANK, depth: 2 },
    { id: KORB, name: 'papierkorb', parent: WURZEL, depth: 1 },
  ];
  fake.stand.entries.e3 = { id: 'e3', title: 'Alt', username: '', password: '', url: '', notes: '', group: KORB };
  fake.stand.entries.e4 = { id: 'e4', title: 'Tief', username: '', password: '', url: '', notes: '', group: TIEF };
  const { page, aufrufe } = await vaultOeffnen(fake);
  await page.getByText('4 Einträge').waitFor();
  assert.match(await page.locator('.baumzeile[data-gruppe="papierkorb"]').innerText(), /^🗑/);
  assert.match(await page.locator('.baumzeile[data-gruppe="Papierkorb"]').innerText(), /^📁/);

  // In the marked trash the delete is for good, and the page says so.
  await page.locator('.baumzeile[data-gruppe="papierkorb"]').click();
  await page.locator('.eintrag[data-titel="Alt"]').click();
  await page.getByRole('button', { name: 'Endgültig löschen' }).waitFor();
  assert.equal(await page.getByRole('button', { name: 'In den Papierkorb' }).count(), 0);
  await page.getByRole('button', { name: 'Endgültig löschen' }).click();
  await page.getByText('Diesen Eintrag endgültig löschen?', { exact: false }).waitFor();
  await page.getByRole('button', { name: 'Ja' }).click();
  await page.getByText('3 Einträge').waitFor();

  // The group merely named "Papierkorb" moves its entry to the trash.
  await page.locator('.baumzeile[data-gruppe="Papierkorb"]').click();
  await page.locator('.eintrag[data-titel="Tief"]').click();
  await page.getByRole('button', { name: 'In den Papierkorb' }).click();
  await page.getByRole('button', { name: 'Ja' }).click();
  await page.locator('.eintrag[data-titel="Tief"]').waitFor({ state: 'detached' });
  assert.equal(fake.stand.entries.e4.group, KORB);
  assert.equal(aufrufeVon(aufrufe, 'tresor_delete_entry').length, 2);
});

test('banners: read-only, unsaved with full storage, a hint, and a key file that is a vault', async () => {
  const fake = tresorFake({ open: true, readonly: true, ungespeichert: true, speicherVoll: true, hinweis: 'Server-Datei wurde abgeglichen.', schluesselIstTresor: true, mitSchluesseldatei: true });
  const { page, aufrufe } = await vaultOeffnen(fake);
  await page.getByText('Offline – nur lesen').waitFor();
  assert.equal(await page.getByRole('button', { name: '＋ Eintrag' }).count(), 0);
  assert.equal(await page.getByRole('button', { name: '🔑 Passwort ändern' }).count(), 0);
  await page.getByText('⚠ Dein Speicher ist voll – die letzte Änderung konnte nicht auf den Server.', { exact: false }).waitFor();
  await page.locator('.speicherbanner').waitFor();
  await page.getByText('Server-Datei wurde abgeglichen.').waitFor();
  await page.locator('.eintrag[data-titel="Post"]').click();
  assert.equal(await page.getByRole('button', { name: 'Speichern', exact: true }).count(), 0);
  assert.ok(await page.getByLabel('Titel').getAttribute('readonly') !== null);
  await page.getByRole('button', { name: 'Schliessen' }).click();

  await page.getByRole('button', { name: 'Erneut speichern' }).click();
  await bis(() => aufrufeVon(aufrufe, 'tresor_erneut_speichern').length === 1, 'saved again');
  await page.getByText('⚠ Dein Speicher ist voll – die letzte Änderung', { exact: false }).waitFor({ state: 'detached' });

  await page.getByRole('button', { name: 'Schlüsseldatei nicht mehr verwenden …' }).click();
  await page.getByRole('heading', { name: '🔑 Schlüssel ändern' }).waitFor();
  assert.ok(await page.getByLabel('Schlüsseldatei nicht mehr verwenden (nur noch Master-Passwort)').isChecked());
  await page.getByLabel('Bisheriges Master-Passwort').fill('richtig-langes-pw');
  await page.getByLabel('Ich habe das neue Master-Passwort aufgeschrieben.').check();
  await page.getByRole('button', { name: 'Ändern', exact: true }).click();
  await page.getByText('Fertig – der Tresor hat den neuen Schlüssel.').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'tresor_schluessel_aendern')[0].args, { alt: 'richtig-langes-pw', neu: '', keyfile: 'entfernen', keyfileNeu: null });
  await page.getByRole('button', { name: 'Schliessen' }).click();
  await page.locator('.banner').filter({ hasText: 'Schlüsseldatei ist selbst' }).waitFor({ state: 'detached' });
});

test('the status is read every 4 s while open: a new count replaces it, a failed read is ignored', async () => {
  const fake = tresorFake({ open: true });
  let faellt = false;
  const { page, aufrufe } = await vaultOeffnen({ ...fake, tresor_status: () => (faellt ? Promise.reject('weg') : fake.tresor_status()) }, { uhr: 'steht' });
  await page.getByText('2 Einträge').waitFor();
  const vorher = aufrufeVon(aufrufe, 'tresor_status').length;
  fake.stand.entries.e9 = { id: 'e9', title: 'Neu vom Handy', username: '', password: '', url: '', notes: '', group: WURZEL };
  await page.clock.runFor(3900);
  assert.equal(aufrufeVon(aufrufe, 'tresor_status').length, vorher);
  await page.clock.runFor(200);
  await page.getByText('3 Einträge').waitFor();
  await page.locator('.eintrag[data-titel="Neu vom Handy"]').waitFor();
  faellt = true;
  await page.clock.runFor(4000);
  await bis(() => aufrufeVon(aufrufe, 'tresor_status').length === vorher + 2, 'the second poll');
  await page.getByText('3 Einträge').waitFor();
  assert.equal(await page.getByRole('heading', { name: /gesperrt/ }).count(), 0);
});

test('key change: the refusals in place, strength, then the printable sheet that fills in nothing secret', async () => {
  const fake = tresorFake({ open: true });
  const { page, aufrufe } = await vaultOeffnen(fake);
  await page.getByRole('button', { name: '🔑 Passwort ändern' }).click();
  await page.getByRole('heading', { name: '🔑 Master-Passwort ändern' }).waitFor();
  await page.getByLabel('Bisheriges Master-Passwort').fill('richtig-langes-pw');
  const neu = page.getByLabel('Neues Master-Passwort (mindestens 10 Zeichen)');
  const wdh = page.getByLabel('Wiederholen');
  for (const [n, w, haken, text] of [
    ['Sommer-Pferd-9', 'Sommer-Pferd-8', true, 'Die Passwörter stimmen nicht überein.'],
    ['Kurz-Pw-9', 'Kurz-Pw-9', true, 'Das Master-Passwort muss mindestens 10 Zeichen haben.'],
    ['Sommer-Pferd-9', 'Sommer-Pferd-9', false, 'Bitte bestätige, dass du das neue Master-Passwort aufgeschrieben hast.'],
  ]) {
    await neu.fill(n);
    await wdh.fill(w);
    await page.getByLabel('Ich habe das neue Master-Passwort aufgeschrieben.').setChecked(haken);
    await page.getByRole('button', { name: 'Ändern', exact: true }).click();
    await page.getByRole('alert').filter({ hasText: text }).waitFor();
    assert.equal(await neu.inputValue(), n);
  }
  await page.getByText('Stärke: etwa 92 Bit (stark)').waitFor();
  assert.equal(aufrufeVon(aufrufe, 'tresor_schluessel_aendern').length, 0);
  await page.getByLabel('Ich habe das neue Master-Passwort aufgeschrieben.').check();
  await page.getByRole('button', { name: 'Ändern', exact: true }).click();
  // The dialog's own button, once the change is done (the view behind it has one too).
  await page.getByText('Fertig – der Tresor hat den neuen Schlüssel.').waitFor();
  await page.getByRole('button', { name: '🖨 Tresor-Notfallblatt' }).last().click();
  const blatt = page.locator('.notfallblatt');
  await page.getByRole('heading', { name: 'Tresor-Notfallblatt – Korvane Passwort-Tresor' }).waitFor();
  const inhalt = await blatt.innerText();
  assert.match(inhalt, /Korvane – https:\/\/korvane\.ch/);
  assert.match(inhalt, /\/Persoenlich\/Passwörter\/Korvane\.kdbx/);
  assert.match(inhalt, /Datei herunterladen und mit KeePassXC \(PC\) oder Keepass2Android\/Strongbox \(Handy\) öffnen\./);
  for (const geheim of ['Sommer-Pferd-9', 'richtig-langes-pw', 'anna']) assert.ok(!inhalt.includes(geheim), `the sheet shows ${geheim}`);
  await page.screenshot({ path: join(fotos, 'tresor-notfallblatt.png') });
  await page.getByRole('button', { name: 'Schliessen' }).click();
});

test('backups: restore while locked needs the master; compare and take back; the check search', async () => {
  const fake = tresorFake();
  let pruefungen = 0;
  // The search's answer waits for its cancel, so a slow machine cannot end
  // it before the progress and its button have been looked at.
  let abgebrochen;
  const abbruch = new Promise((r) => (abgebrochen = r));
  const { page, aufrufe, ereignis } = await vaultOeffnen(fake, {}, {
    tresor_sicherung_vergleichen: () => [{ id: 'x1', titel: 'Alt-Mail', konto: 'a@b.example', gruppe: 'Korvane', nur2fa: false }, { id: 'x2', titel: 'Github', konto: '', gruppe: 'Korvane', nur2fa: true }],
    tresor_eintraege_zurueckholen: ({ ids }) => ids.length,
    tresor_pruefen: async ({ suche }) => {
      pruefungen++;
      if (suche === 'nirgends') return [];
      await abbruch;
      return [
        { quelle: '', quelleZeit: '', id: 'e1', titel: 'Post', gruppe: 'Korvane', otpDa: false, verlaufOtp: 0, geaendert: '' },
        { quelle: 'Korvane-Tresor-20240301-101500.kdbx', quelleZeit: '01.03.2024 10:15', id: 'e1', titel: 'Post', gruppe: 'Korvane', otpDa: true, verlaufOtp: 0, geaendert: '' },
        { quelle: 'Korvane-Tresor-20240302-080000-vor-kennwortwechsel.kdbx', quelleZeit: '02.03.2024 08:00', id: '', titel: '(Sicherung lässt sich nicht öffnen – älteres Master-Passwort?)', gruppe: '', otpDa: false, verlaufOtp: 0, geaendert: '' },
      ];
    },
    tresor_otp_aus_quelle: () => null,
    tresor_suche_abbrechen: () => {
      abgebrochen();
      return null;
    },
  });
  await page.getByRole('button', { name: '🕘 Aus Sicherung wiederherstellen …' }).click();
  await page.getByText('02.03.2024 08:00 · vor Kennwortwechsel').waitFor();
  await page.getByText('01.03.2024 10:15 · täglich').waitFor();
  const erste = page.locator('.sicherung').first();
  await erste.getByRole('button', { name: 'Tresor ersetzen …' }).click();
  await page.getByText('Der Tresor bekommt den Stand vom 01.03.2024 10:15.', { exact: false }).waitFor();
  await page.getByRole('button', { name: 'Ersetzen', exact: true }).click();
  await page.getByText('Zum Wiederherstellen oben zuerst das Master-Passwort eingeben.').waitFor();
  assert.equal(aufrufeVon(aufrufe, 'tresor_sicherung_einsetzen').length, 0);
  await page.getByRole('button', { name: 'Schliessen' }).click();
  await page.getByLabel('Master-Passwort').fill('richtig-langes-pw');
  await page.getByRole('button', { name: '🕘 Aus Sicherung wiederherstellen …' }).click();
  await page.locator('.sicherung').first().getByRole('button', { name: 'Tresor ersetzen …' }).click();
  await page.getByRole('button', { name: 'Ersetzen', exact: true }).click();
  await page.getByText('2 Einträge').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'tresor_sicherung_einsetzen')[0].args, { name: 'Korvane-Tresor-20240301-101500.kdbx', master: 'richtig-langes-pw', keyfile: null });

  // Open: compare and take back, with null for the key.
  await page.getByRole('button', { name: '🕘 Sicherungen' }).click();
  await page.screenshot({ path: join(fotos, 'tresor-sicherungen.png') });
  await page.locator('.sicherung').first().getByRole('button', { name: 'Fehlende Einträge …' }).click();
  await page.getByText('· nur 2FA-Schlüssel').waitFor();
  await page.getByRole('checkbox').first().uncheck();
  await page.getByRole('button', { name: 'Zurückholen' }).click();
  await page.getByText('1 Einträge zurückgeholt.').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'tresor_eintraege_zurueckholen')[0].args, { name: 'Korvane-Tresor-20240301-101500.kdbx', ids: ['x2'] });

  // The check search: one character is refused in place; progress, hits, take-back.
  const suchfeld = page.getByLabel('Suchtext');
  await suchfeld.fill(' p ');
  await page.getByRole('button', { name: 'Suchen', exact: true }).click();
  await page.getByText('Bitte mindestens 2 Zeichen eingeben.').waitFor();
  assert.equal(pruefungen, 0);
  assert.equal(await suchfeld.inputValue(), ' p ');
  await suchfeld.fill('post');
  await page.getByRole('button', { name: 'Suchen', exact: true }).click();
  await bis(() => pruefungen === 1, 'the search');
  await ereignis('tresor-pruefung', { geprueft: 1, gesamt: 8, treffer: [] });
  await page.getByText('1 von 8 Sicherungen geprüft · noch ca. 2 min').waitFor();
  await page.getByRole('button', { name: 'Abbrechen' }).click();
  await bis(() => aufrufeVon(aufrufe, 'tresor_suche_abbrechen').length === 1, 'cancelled');
  await page.getByText('Jetziger Tresor: Post', { exact: false }).waitFor();
  await page.locator('.treffer').filter({ hasText: 'Jetziger Tresor' }).getByText('· 2FA-Schlüssel fehlt', { exact: false }).waitFor();
  await page.getByText('(Sicherung lässt sich nicht öffnen – älteres Master-Passwort?)').waitFor();
  const mitSchluessel = page.locator('.treffer').filter({ hasText: '01.03.2024 10:15' });
  await mitSchluessel.getByText('· 2FA-Schlüssel da', { exact: false }).waitFor();
  assert.equal(await page.getByRole('button', { name: '2FA-Schlüssel hieraus zurückholen' }).count(), 1);
  await mitSchluessel.getByRole('button', { name: '2FA-Schlüssel hieraus zurückholen' }).click();
  await page.getByText('2FA-Schlüssel von „Post“ zurückgeholt – er steht wieder unter 🔢 2FA-Codes. Bitte einmal ausprobieren.').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'tresor_otp_aus_quelle')[0].args, { quelle: 'Korvane-Tresor-20240301-101500.kdbx', id: 'e1' });
  await suchfeld.fill('nirgends');
  await page.getByRole('button', { name: 'Suchen', exact: true }).click();
  await page.getByText('Nirgends gefunden – weder im Tresor noch in einer Sicherung.').waitFor();
});

test('key search: progress, nothing found, a key file found in a backup that is restored only when asked; replacing needs ERSETZEN', async () => {
  const fake = tresorFake();
  let antwort = { gefunden: false, datei: null, herkunft: null, sicherung: null, geprueft: 12, kandidaten: 4 };
  let freigeben;
  const { page, aufrufe, rahmen, ereignis } = await vaultOeffnen(fake, {}, {
    tresor_schluessel_suchen: () =>
      new Promise((r) => {
        freigeben = () => r(antwort);
      }),
    'dialog|open': (a) => (a.directory ? '/home/anna/Schluessel' : ['/home/anna/a.kdbx', '/home/anna/b.keyx']),
    tresor_ersetzen: ({ master }) => {
      fake.stand.status.open = true;
      return { ...fake.tresor_status(), open: master === 'datei-pw' };
    },
  });
  await page.getByLabel('Master-Passwort').fill('richtig-langes-pw');
  await page.getByRole('button', { name: '🔍 Schlüssel suchen …' }).click();
  assert.equal(await page.getByLabel('Master-Passwort', { exact: true }).last().inputValue(), 'richtig-langes-pw');
  await page.getByRole('button', { name: '＋ Dateien wählen …' }).click();
  await page.getByRole('button', { name: '＋ Ganzen Ordner wählen …' }).click();
  await page.getByText('📁 /home/anna/Schluessel').waitFor();
  assert.equal(rahmen.filter((a) => a.cmd === 'dialog|open')[0].args.multiple, true);
  await page.getByRole('button', { name: '🔍 Suchen' }).click();
  await page.getByText('Sammle Dateien vom Server …').waitFor();
  await ereignis('tresor-suche', { geprueft: 3, gesamt: 12 });
  await page.getByText('Prüfe … 3 von 12').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'tresor_schluessel_suchen')[0].args, { master: 'richtig-langes-pw', dateien: ['/home/anna/a.kdbx', '/home/anna/b.keyx'], ordner: ['/home/anna/Schluessel'] });
  freigeben();
  await page.getByText('Nichts gefunden (12 Versuche mit 4 Dateien).', { exact: false }).waitFor();

  antwort = { gefunden: true, datei: 'b.keyx', herkunft: '/home/anna', sicherung: 'Korvane-Tresor-20240301-101500.kdbx', geprueft: 2, kandidaten: 4 };
  await page.getByRole('button', { name: '🔍 Suchen' }).click();
  await bis(() => aufrufeVon(aufrufe, 'tresor_schluessel_suchen').length === 2, 'the second search');
  freigeben();
  // A hit on a backup asks before that backup becomes the vault.
  await page.getByText('Gefunden – in der Sicherung „Korvane-Tresor-20240301-101500.kdbx“.').waitFor();
  await page.getByText('Die Schlüsseldatei war „b.keyx“ (/home/anna).').waitFor();
  await page.getByText('Soll sie wieder der Tresor werden?', { exact: false }).waitFor();
  assert.equal(aufrufeVon(aufrufe, 'tresor_sicherung_einsetzen').length, 0);
  assert.equal(await page.getByRole('button', { name: 'Schlüsseldatei nicht mehr verwenden' }).count(), 0);
  await page.getByRole('button', { name: 'Sicherung einsetzen' }).click();
  await page.getByText('Die Sicherung „Korvane-Tresor-20240301-101500.kdbx“ ist jetzt wieder der Tresor', { exact: false }).waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'tresor_sicherung_einsetzen')[0].args, { name: 'Korvane-Tresor-20240301-101500.kdbx', master: 'richtig-langes-pw', keyfile: null });
  await page.getByText('Gefunden – der Tresor ist offen.').waitFor();
  await page.getByRole('button', { name: 'Schlüsseldatei nicht mehr verwenden' }).click();
  await page.getByText('Fertig – ab jetzt genügt dein Master-Passwort, auch auf deinen anderen Geräten.').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'tresor_schluessel_aendern')[0].args, { alt: 'richtig-langes-pw', neu: '', keyfile: 'entfernen', keyfileNeu: null });
  await page.getByRole('button', { name: 'Schliessen' }).click();
  await page.getByText('2 Einträge').waitFor();

  // Replace: the word in capitals only.
  await page.getByRole('button', { name: '🔒 Sperren' }).click();
  fake.stand.status.open = false;
  await page.getByRole('button', { name: '⇪ Tresor durch eine KeePass-Datei ersetzen …' }).click();
  await page.locator('.dialog').getByRole('button', { name: 'Wählen …' }).first().click();
  await page.getByLabel('Master-Passwort dieser Datei').fill('datei-pw');
  await page.getByLabel('Zur Bestätigung ERSETZEN eintippen').fill('ersetzen');
  await page.getByRole('button', { name: 'Ersetzen', exact: true }).click();
  await page.getByRole('alert').filter({ hasText: 'Zur Bestätigung ERSETZEN eintippen' }).waitFor();
  assert.equal(aufrufeVon(aufrufe, 'tresor_ersetzen').length, 0);
  assert.equal(await page.getByLabel('Master-Passwort dieser Datei').inputValue(), 'datei-pw');
  await page.getByLabel('Zur Bestätigung ERSETZEN eintippen').fill('ERSETZEN');
  await page.getByRole('button', { name: 'Ersetzen', exact: true }).click();
  await page.getByText('2 Einträge').waitFor();
  assert.equal(aufrufeVon(aufrufe, 'tresor_ersetzen')[0].args.master, 'datei-pw');
});

test('in English', async () => {
  const fake = tresorFake({ exists: false });
  const { page } = await vaultOeffnen(fake, { sprache: 'en', speicher: { 'kv-sprache': 'en' } });
  await page.getByRole('heading', { name: '🔐 Create password vault' }).waitFor();
  await page.getByText('I understand: without the master password the data is lost – not even the admin can restore it.').waitFor();
  await page.getByLabel('Master password', { exact: true }).fill('abc');
  await page.getByLabel('Repeat').fill('abd');
  await page.getByText('The passwords do not match.').first().waitFor();
  fake.stand.status.exists = true;
  fake.stand.status.open = true;
  await page.getByLabel('Repeat').fill('abc');
  await page.evaluate(() => window.dispatchEvent(new Event('korvane:tresor-gesperrt')));
  await page.getByText('2 entries').waitFor();
  await page.getByRole('tab', { name: '🔢 2FA codes' }).waitFor();
  await page.getByRole('button', { name: '🕘 Backups' }).waitFor();
});

await ausfuehren();
