// The SSH section in Debian's Chromium against a scripted back end
// (tests/geruest.mjs): the server list and form, consoles with a scripted
// message channel, the host-key and prompt questions, reconnects on a fake
// clock, paste and copy, announced ports, the file view and the tunnels.
// node tests/ssh.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ausfuehren, bis, fotos, grund, seiteOeffnen, test } from './geruest.mjs';

const WEB = {
  id: '6f9619ff-8b86-d011-b42d-00cf4fc964ff',
  titel: 'Webserver',
  host: 'web.example.ch',
  port: 22,
  benutzer: 'anna',
  hatPasswort: true,
  oeffentlich: 'ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGh7 korvane-anna',
  schluesselDatei: '',
};
const ALT = { id: '1b4e28ba-2fa1-11d2-883f-0016d3cca427', titel: 'Altserver', host: '10.0.0.5', port: 2222, benutzer: 'root', hatPasswort: true, oeffentlich: null, schluesselDatei: '' };
const NEU_SCHLUESSEL = 'ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINeu korvane-anna';

const bricht = (message) => {
  throw { code: 'other', message };
};
const aufrufeVon = (aufrufe, cmd) => aufrufe.filter((a) => a.cmd === cmd);
const letzter = (aufrufe, cmd) => aufrufeVon(aufrufe, cmd).at(-1)?.args;
const warte = (ms) => new Promise((r) => setTimeout(r, ms));

/** An SSH back end behind the scripted bridge; `stand` holds what it would. */
function sshFake({ tresor = { open: true, exists: true }, server = [WEB, ALT], zugang = { erlaubt: true, zwei_faktor_noetig: false }, mehr = {} } = {}) {
  const stand = { tresor, server: [...server], kanal: new Map(), verbindenFehler: [], ablage: '', sftp: {}, tunnel: [], oeffnen: null, speichern: null };
  const antworten = {
    auto_login: () => 'anna',
    tresor_status: () => stand.tresor,
    tresor_open: ({ master }) => {
      if (master !== 'richtig') bricht('Master-Passwort falsch.');
      stand.tresor = { open: true, exists: true };
      return stand.tresor;
    },
    ssh_tresor_liste: () => (stand.tresor.open ? stand.server : bricht('Tresor ist gesperrt – bitte zuerst entsperren.')),
    ssh_tresor_speichern: ({ server: s }) => {
      const id = s.id ?? `00000000-0000-4000-8000-00000000000${stand.server.length}`;
      const alt = stand.server.find((x) => x.id === id);
      const neu = { id, titel: s.titel, host: s.host, port: s.port, benutzer: s.benutzer, hatPasswort: alt?.hatPasswort ?? !!s.passwort, oeffentlich: s.privat === '' ? null : (alt?.oeffentlich ?? null), schluesselDatei: s.schluesselDatei ?? alt?.schluesselDatei ?? '' };
      stand.server = [...stand.server.filter((x) => x.id !== id), neu];
      return id;
    },
    ssh_tresor_schluessel_erzeugen: ({ id }) => {
      stand.server = stand.server.map((x) => (x.id === id ? { ...x, oeffentlich: NEU_SCHLUESSEL } : x));
      return NEU_SCHLUESSEL;
    },
    tresor_delete_entry: ({ id }) => void (stand.server = stand.server.filter((x) => x.id !== id)),
    ssh_verbinden: (a) => {
      stand.kanal.set(a.id, a.kanal.channel);
      const f = stand.verbindenFehler.shift();
      if (f) bricht(f);
      return null;
    },
    ssh_zwischenablage_lesen: () => stand.ablage,
    ssh_sftp_start: () => '/home/anna',
    ssh_sftp_liste: ({ pfad }) => stand.sftp[pfad] ?? bricht(`Dateien: kein Ordner ${pfad}`),
    ssh_tunnel_liste: () => stand.tunnel,
    ssh_sftp_umbenennen: () => void (stand.umbenennenFehler && bricht(stand.umbenennenFehler)),
    'dialog|open': () => stand.oeffnen,
    'dialog|save': () => stand.speichern,
    ...mehr,
  };
  return { stand, antworten, zugang };
}

async function sshOeffnen(fake, optionen = {}) {
  const s = await seiteOeffnen(grund(fake.antworten, { 'GET konto/ssh': fake.zugang }), optionen);
  await s.page.getByRole('tab', { name: '🖥 SSH' }).click();
  // The section's code loads on first use; the runtime shows it after a short timer.
  for (let i = 0; optionen.uhr === 'steht' && i < 100 && !(await s.page.locator('.ssh, .ssh-zugang').count()); i++) await s.page.clock.runFor(100);
  return { ...s, fake };
}

/** The id of the console that connected last. */
const sitzungsId = (s) => letzter(s.aufrufe, 'ssh_verbinden').id;

/** Messages of the back end on a console's channel. */
async function melden(s, id, ...meldungen) {
  const nummer = s.fake.stand.kanal.get(id);
  assert.ok(nummer, `no channel for ${id}`);
  await s.page.evaluate(([n, ms]) => window.__kvKanal(ms.flatMap((m) => [n, JSON.stringify(m)])), [nummer, meldungen]);
}
const daten = (text) => ({ art: 'daten', b64: Buffer.from(text).toString('base64') });

/** The visible terminal's lines. */
const terminal = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.ssh-sitzung:not([hidden]) .xterm-rows > div')].map((d) => d.textContent.replace(/\u00a0/g, ' ').trimEnd()).join('\n'),
  );
/** Waits until the terminal shows the pattern; a stopped clock is moved on meanwhile. */
async function imTerminal(page, muster, { uhr = false } = {}) {
  for (const ende = Date.now() + 15000; ; ) {
    if (uhr) await page.clock.runFor(20);
    const text = await terminal(page);
    if (muster.test(text)) return text;
    if (Date.now() > ende) assert.fail(`the terminal lacks ${muster}:\n${text}`);
    await warte(30);
  }
}

/** Opens a console to a saved server and lets it connect. */
async function verbundenMit(s, titel = 'Webserver') {
  const vorher = aufrufeVon(s.aufrufe, 'ssh_verbinden').length;
  await s.page.getByRole('button', { name: new RegExp(`^${titel}`) }).click();
  await bis(() => aufrufeVon(s.aufrufe, 'ssh_verbinden').length > vorher, 'no connect');
  const id = sitzungsId(s);
  await melden(s, id, { art: 'status', text: 'Verbinde mit web.example.ch:22 …' }, { art: 'verbunden' }, daten('anna@web:~$ '));
  await imTerminal(s.page, /anna@web:~\$/);
  return id;
}

test('access and list: the second factor, vault states and the saved servers in both languages', async () => {
  const faelle = [
    [{ erlaubt: false, zwei_faktor_noetig: true }, 'Für die SSH-Konsole ist die 2-Faktor-Anmeldung Pflicht – bitte oben unter 🔑 Konto einrichten.', 'The SSH console requires two-factor sign-in – please set it up above under 🔑 Account.'],
  ];
  for (const [zugang, de, en] of faelle)
    for (const [sprache, text] of [['de', de], ['en', en]]) {
      const s = await sshOeffnen(sshFake({ zugang }), { sprache });
      await s.page.getByText(text).waitFor();
      assert.equal(aufrufeVon(s.aufrufe, 'ssh_tresor_liste').length, 0);
      await s.kontext.close();
    }

  const ohne = await sshOeffnen(sshFake({ tresor: { open: false, exists: false } }));
  await ohne.page.getByText('Gespeicherte Server liegen im Passwort-Tresor. Lege ihn unter 🏠 Persönlicher Bereich → 🔐 Passwörter an.').waitFor();
  await ohne.page.getByRole('button', { name: '➕ Server hinzufügen' }).click();
  await ohne.page.getByText('Noch kein Passwort-Tresor – bitte zuerst im Persönlichen Bereich → 🔐 Passwörter anlegen.').waitFor();
  await ohne.kontext.close();

  for (const sprache of ['de', 'en']) {
    const s = await sshOeffnen(sshFake({ tresor: { open: false, exists: true } }), { sprache });
    const de = sprache === 'de';
    await s.page.getByText(de ? 'Tresor gesperrt – entsperren, um gespeicherte Server zu sehen.' : 'Vault locked – unlock it to see saved servers.').waitFor();
    await s.page.getByLabel(de ? 'Master-Passwort' : 'Master password').fill('falsch');
    await s.page.getByRole('button', { name: de ? '🔓 Entsperren' : '🔓 Unlock' }).click();
    await s.page.getByText('Master-Passwort falsch.').waitFor();
    await s.page.getByLabel(de ? 'Master-Passwort' : 'Master password').fill('richtig');
    await s.page.getByRole('button', { name: de ? '🔓 Entsperren' : '🔓 Unlock' }).click();
    await s.page.getByText(de ? 'anna@web.example.ch:22 – Klick verbindet' : 'anna@web.example.ch:22 – click connects').waitFor();
    await s.page.getByText(de ? 'root@10.0.0.5:2222 – Klick verbindet' : 'root@10.0.0.5:2222 – click connects').waitFor();
    await s.page.screenshot({ path: join(fotos, `ssh-server-${sprache}.png`) });

    // Removing moves the entry to the vault's bin, after asking.
    await s.page.locator('.ssh-server li', { hasText: 'Altserver' }).getByRole('button', { name: de ? 'Löschen' : 'Delete' }).click();
    await s.page.getByText(de ? '„Altserver“ wird in den Papierkorb des Tresors verschoben (dort endgültig löschbar).' : '“Altserver” is moved to the vault\'s recycle bin (where it can be deleted for good).').waitFor();
    await s.page.getByRole('button', { name: de ? 'Entfernen' : 'Remove' }).click();
    await s.page.getByText('Altserver', { exact: true }).waitFor({ state: 'detached' });
    assert.deepEqual(letzter(s.aufrufe, 'tresor_delete_entry'), { id: ALT.id });
    await s.kontext.close();
  }

  const leer = await sshOeffnen(sshFake({ server: [] }), { sprache: 'en' });
  await leer.page.getByText('No servers yet – add one above with ➕.').waitFor();
  // A locked vault elsewhere reloads the list.
  leer.fake.stand.tresor = { open: false, exists: true };
  await leer.page.evaluate(() => window.dispatchEvent(new Event('korvane:tresor-gesperrt')));
  await leer.page.getByText('Vault locked – unlock it to see saved servers.').waitFor();
});

test('server form: refusals in both languages, a new server with a vault key, editing keeps what was not touched', async () => {
  for (const sprache of ['de', 'en']) {
    const de = sprache === 'de';
    const s = await sshOeffnen(sshFake(), { sprache });
    await s.page.getByRole('button', { name: de ? '➕ Server hinzufügen' : '➕ Add server' }).click();
    const feld = (de_, en_) => s.page.getByLabel(de ? de_ : en_, { exact: true });
    const faelle = [
      [['', 'web', '22', 'anna'], 'Bitte Name, Adresse und Benutzer angeben.', 'Please enter name, address and user.'],
      [['Web', 'web', '22', ''], 'Bitte Name, Adresse und Benutzer angeben.', 'Please enter name, address and user.'],
      [['Web', 'web', '0', 'anna'], 'Bitte einen Port zwischen 1 und 65535 angeben.', 'Please enter a port between 1 and 65535.'],
      [['Web', 'web', '70000', 'anna'], 'Bitte einen Port zwischen 1 und 65535 angeben.', 'Please enter a port between 1 and 65535.'],
    ];
    for (const [[titel, host, port, benutzer], textDe, textEn] of faelle) {
      await feld('Name', 'Name').fill(titel);
      await feld('Adresse (IP oder Name)', 'Address (IP or name)').fill(host);
      await feld('Port', 'Port').fill(port);
      await feld('Benutzer', 'User').fill(benutzer);
      await s.page.getByRole('button', { name: de ? 'Speichern' : 'Save' }).click();
      await s.page.getByRole('alert').getByText(de ? textDe : textEn).waitFor();
    }
    assert.equal(aufrufeVon(s.aufrufe, 'ssh_tresor_speichern').length, 0, 'a refused form reached the vault');
    // The form's hints and the new key's dialog.
    await s.page.getByText(
      de
        ? 'Beim Speichern wird ein neuer ed25519-Schlüssel erzeugt. Für das erste Verbinden braucht es einmal das Passwort – danach wird der Schlüssel auf dem Server hinterlegt.'
        : 'Saving creates a new ed25519 key. The first connection needs the password once – then the key is installed on the server.',
    ).waitFor();
    await s.page.getByText(de ? '– z. B. ~/.ssh/id_ed25519, nur auf diesem Gerät' : '– e.g. ~/.ssh/id_ed25519, on this device only').waitFor();
    await feld('Port', 'Port').fill('22');
    await s.page.screenshot({ path: join(fotos, `ssh-form-${sprache}.png`) });
    await s.page.getByRole('button', { name: de ? 'Speichern' : 'Save' }).click();
    await s.page.getByRole('heading', { name: de ? '🔑 SSH-Schlüssel erzeugt' : '🔑 SSH key created' }).waitFor();
    await s.page.screenshot({ path: join(fotos, `ssh-schluessel-${sprache}.png`) });
    await s.page.getByRole('button', { name: de ? 'Später' : 'Later' }).click();
    await s.page.getByText(de ? 'anna@web:22 – Klick verbindet' : 'anna@web:22 – click connects').waitFor();
    assert.equal(aufrufeVon(s.aufrufe, 'ssh_verbinden').length, 0, '"Later" connected');
    await s.kontext.close();
  }

  // A new server with a vault key: saved, a key made and shown, then connected and installed.
  const s = await sshOeffnen(sshFake());
  await s.page.getByRole('button', { name: '➕ Server hinzufügen' }).click();
  assert.equal(await s.page.getByLabel('Port', { exact: true }).inputValue(), '22');
  assert.ok(await s.page.getByRole('radio', { name: /SSH-Schlüssel im Tresor/ }).isChecked());
  await s.page.getByText('Beim Speichern wird ein neuer ed25519-Schlüssel erzeugt.', { exact: false }).waitFor();
  await s.page.getByLabel('Name', { exact: true }).fill(' Neu ');
  await s.page.getByLabel('Adresse (IP oder Name)').fill('neu.example.ch');
  await s.page.getByLabel('Port', { exact: true }).fill('2200');
  await s.page.getByLabel('Benutzer', { exact: true }).fill('bob');
  await s.page.getByLabel('Passwort', { exact: true }).fill('pw1');
  await s.page.getByRole('button', { name: 'Speichern' }).click();
  await s.page.getByRole('heading', { name: '🔑 SSH-Schlüssel erzeugt' }).waitFor();
  assert.deepEqual(letzter(s.aufrufe, 'ssh_tresor_speichern').server, {
    id: null,
    titel: 'Neu',
    host: 'neu.example.ch',
    port: 2200,
    benutzer: 'bob',
    passwort: 'pw1',
    schluesselDatei: '',
    passphrase: '',
    privat: null,
  });
  const neueId = '00000000-0000-4000-8000-000000000002';
  assert.deepEqual(letzter(s.aufrufe, 'ssh_tresor_schluessel_erzeugen'), { id: neueId });
  await s.page.getByText(NEU_SCHLUESSEL).waitFor();
  await s.page.getByRole('button', { name: '📋 Kopieren' }).click();
  await bis(() => letzter(s.aufrufe, 'ssh_zwischenablage_schreiben')?.text === NEU_SCHLUESSEL, 'the key was not copied');
  await s.page.getByRole('button', { name: 'Jetzt verbinden und hinterlegen' }).click();
  await bis(() => letzter(s.aufrufe, 'ssh_verbinden')?.tresor === neueId, 'no connect to the new server');
  const id = sitzungsId(s);
  assert.equal(aufrufeVon(s.aufrufe, 'ssh_schluessel_hinterlegen').length, 0, 'installed before the connection was up');
  await melden(s, id, { art: 'verbunden' });
  await bis(() => letzter(s.aufrufe, 'ssh_schluessel_hinterlegen'), 'the key was not installed');
  assert.deepEqual(letzter(s.aufrufe, 'ssh_schluessel_hinterlegen'), { id, oeffentlich: NEU_SCHLUESSEL });
  await imTerminal(s.page, /✓ SSH-Schlüssel auf dem Server hinterlegt – ab jetzt genügt ein Klick auf den Server\./);

  // Editing a password-only server: its kind comes from the listed key fields; the password stays.
  await s.page.getByRole('tab', { name: '☰ Server' }).click();
  await s.page.locator('.ssh-server li', { hasText: 'Altserver' }).getByRole('button', { name: 'Bearbeiten' }).click();
  await s.page.getByRole('heading', { name: 'Server bearbeiten' }).waitFor();
  assert.ok(await s.page.getByRole('radio', { name: 'Nur Passwort' }).isChecked());
  assert.equal(await s.page.getByLabel('Passwort', { exact: true }).getAttribute('placeholder'), 'gespeichert – leer lassen = unverändert');
  await s.page.getByLabel('Port', { exact: true }).fill('2223');
  await s.page.getByRole('button', { name: 'Speichern' }).click();
  await s.page.getByRole('heading', { name: 'Server bearbeiten' }).waitFor({ state: 'detached' });
  assert.deepEqual(letzter(s.aufrufe, 'ssh_tresor_speichern').server, {
    id: ALT.id,
    titel: 'Altserver',
    host: '10.0.0.5',
    port: 2223,
    benutzer: 'root',
    passwort: null,
    schluesselDatei: '',
    passphrase: '',
    privat: '',
  });
  assert.equal(aufrufeVon(s.aufrufe, 'ssh_tresor_schluessel_erzeugen').length, 1, 'a password-only server got a key');

  // A server with a key file from this device.
  await s.page.locator('.ssh-server li', { hasText: 'Altserver' }).getByRole('button', { name: 'Bearbeiten' }).click();
  await s.page.getByRole('radio', { name: /Vorhandene Schlüsseldatei/ }).check();
  s.fake.stand.oeffnen = '/home/anna/.ssh/id_ed25519';
  await s.page.getByRole('button', { name: 'Wählen …' }).click();
  await bis(() => letzter(s.rahmen, 'dialog|open'), 'no file dialog');
  await s.page.getByLabel('Passphrase des Schlüssels (falls vorhanden)').fill('pp');
  await s.page.getByLabel('Passwort im Tresor speichern').uncheck();
  await s.page.getByRole('button', { name: 'Speichern' }).click();
  await s.page.getByRole('heading', { name: 'Server bearbeiten' }).waitFor({ state: 'detached' });
  assert.equal(letzter(s.rahmen, 'dialog|open').title, 'Privaten SSH-Schlüssel wählen');
  const satz = letzter(s.aufrufe, 'ssh_tresor_speichern').server;
  assert.deepEqual([satz.schluesselDatei, satz.passphrase, satz.privat, satz.passwort], ['/home/anna/.ssh/id_ed25519', 'pp', '', '']);
});

test('consoles: connect arguments, output and input, tmux numbers per server, the open count', async () => {
  const s = await sshOeffnen(sshFake());
  const { page, aufrufe } = s;
  const erste = await verbundenMit(s);
  const a = letzter(aufrufe, 'ssh_verbinden');
  assert.deepEqual({ ...a, cols: typeof a.cols, rows: typeof a.rows, kanal: typeof a.kanal.channel }, {
    id: erste,
    tresor: WEB.id,
    host: null,
    port: null,
    benutzer: null,
    passwort: null,
    schluesselDatei: null,
    passphrase: null,
    cols: 'number',
    rows: 'number',
    bleibend: 'korvane-1',
    kanal: 'number',
  });
  assert.ok(a.cols > 20 && a.rows > 5, `the terminal was not fitted: ${a.cols}×${a.rows}`);
  await page.getByText('♾ bleibt erhalten').waitFor();
  await imTerminal(page, /Verbinde mit web\.example\.ch:22 …/);
  await melden(s, erste, daten('\x1b[1mHallo\x1b[0m von https://korvane.ch/hilfe\r\n'));
  await imTerminal(page, /Hallo von https:\/\/korvane\.ch\/hilfe/);
  await page.locator('.ssh-sitzung:not([hidden]) .xterm').click();
  await page.keyboard.type('ls');
  await page.keyboard.press('Enter');
  await bis(() => aufrufeVon(aufrufe, 'ssh_eingabe').map((x) => x.args.daten).join('') === 'ls\r', 'typing did not reach the server');
  assert.ok(aufrufeVon(aufrufe, 'ssh_eingabe').every((x) => x.args.id === erste));
  await page.screenshot({ path: join(fotos, 'ssh-terminal-de.png') });

  // A second console to the same server gets the next number; to another server the first.
  await page.getByRole('tab', { name: '☰ Server' }).click();
  const zweite = await verbundenMit(s);
  assert.equal(letzter(aufrufe, 'ssh_verbinden').bleibend, 'korvane-2');
  await page.getByRole('tab', { name: '☰ Server' }).click();
  await page.getByRole('button', { name: /^Altserver/ }).click();
  await bis(() => letzter(aufrufe, 'ssh_verbinden').tresor === ALT.id, 'no connect to the other server');
  assert.equal(letzter(aufrufe, 'ssh_verbinden').bleibend, 'korvane-1');
  assert.equal(await page.evaluate(() => window.__kvSshOffen), 3);
  // Closing the first frees its number.
  await page.getByRole('button', { name: 'Konsole schliessen' }).first().click();
  await bis(() => letzter(aufrufe, 'ssh_trennen')?.id === erste, 'closing did not disconnect');
  assert.equal(await page.evaluate(() => window.__kvSshOffen), 2);
  await page.getByRole('tab', { name: '☰ Server' }).click();
  await page.getByRole('button', { name: /^Webserver/ }).click();
  await bis(() => aufrufeVon(aufrufe, 'ssh_verbinden').length === 4, 'no fourth console');
  assert.equal(letzter(aufrufe, 'ssh_verbinden').bleibend, 'korvane-1');
  assert.notEqual(sitzungsId(s), zweite);

  // Switching sections keeps the consoles.
  await page.getByRole('tab', { name: /Notfallblatt/ }).click();
  await page.getByRole('tab', { name: '🖥 SSH' }).click();
  assert.equal(await page.evaluate(() => window.__kvSshOffen), 3);
  assert.equal(await page.getByRole('tab', { name: 'Webserver' }).count(), 2);

  // Without tmux no name is sent.
  await page.getByRole('tab', { name: '☰ Server' }).click();
  await page.getByLabel('Sitzung auf dem Server erhalten').uncheck();
  await page.getByRole('button', { name: /^Altserver/ }).click();
  await bis(() => aufrufeVon(aufrufe, 'ssh_verbinden').length === 5, 'no fifth console');
  assert.equal(letzter(aufrufe, 'ssh_verbinden').bleibend, null);
  assert.equal(await page.evaluate(() => localStorage.getItem('kv-ssh-tmux')), '0');
});

test('quick connect: address, port, user and password for this once; refusals; saving it as a one-click server', async () => {
  for (const sprache of ['de', 'en']) {
    const de = sprache === 'de';
    const s = await sshOeffnen(sshFake(), { sprache });
    await s.page.getByRole('button', { name: de ? '⚡ Schnell verbinden …' : '⚡ Quick connect …' }).click();
    const faelle = [
      [['', '22', 'bob'], 'Bitte Adresse und Benutzer angeben.', 'Please enter address and user.'],
      [['h', '0', 'bob'], 'Bitte einen Port zwischen 1 und 65535 angeben.', 'Please enter a port between 1 and 65535.'],
      [['h', '70000', 'bob'], 'Bitte einen Port zwischen 1 und 65535 angeben.', 'Please enter a port between 1 and 65535.'],
    ];
    for (const [[host, port, benutzer], textDe, textEn] of faelle) {
      await s.page.getByLabel(de ? 'Adresse (IP oder Name)' : 'Address (IP or name)').fill(host);
      await s.page.getByLabel('Port', { exact: true }).fill(port);
      await s.page.getByLabel(de ? 'Benutzer' : 'User', { exact: true }).fill(benutzer);
      await s.page.getByRole('button', { name: de ? 'Verbinden' : 'Connect', exact: true }).click();
      await s.page.getByRole('alert').getByText(de ? textDe : textEn).waitFor();
    }
    assert.equal(aufrufeVon(s.aufrufe, 'ssh_verbinden').length, 0);
    await s.kontext.close();
  }
  const s = await sshOeffnen(sshFake());
  await s.page.getByRole('button', { name: '⚡ Schnell verbinden …' }).click();
  await s.page.getByLabel('Adresse (IP oder Name)').fill('192.0.2.7');
  await s.page.getByLabel('Port', { exact: true }).fill('2222');
  await s.page.getByLabel('Benutzer', { exact: true }).fill('bob');
  await s.page.getByLabel('Passwort', { exact: true }).fill('geheim');
  await s.page.getByRole('button', { name: 'Verbinden', exact: true }).click();
  await bis(() => letzter(s.aufrufe, 'ssh_verbinden'), 'no connect');
  const a = letzter(s.aufrufe, 'ssh_verbinden');
  assert.deepEqual([a.tresor, a.host, a.port, a.benutzer, a.passwort, a.bleibend], [null, '192.0.2.7', 2222, 'bob', 'geheim', 'korvane-1']);
  const id = a.id;
  await melden(s, id, { art: 'verbunden' });
  await s.page.getByRole('button', { name: '⭐ Als 1-Klick-Server speichern' }).click();
  await imTerminal(s.page, /✓ Als 1-Klick-Server gespeichert \(SSH-Schlüssel hinterlegt\)\./);
  const gespeichert = letzter(s.aufrufe, 'ssh_tresor_speichern').server;
  assert.deepEqual(gespeichert, { id: null, titel: 'bob@192.0.2.7', host: '192.0.2.7', port: 2222, benutzer: 'bob', passwort: null, schluesselDatei: null, passphrase: null, privat: null });
  assert.deepEqual(letzter(s.aufrufe, 'ssh_schluessel_hinterlegen'), { id, oeffentlich: NEU_SCHLUESSEL });
  await s.page.getByRole('button', { name: '⭐ Als 1-Klick-Server speichern' }).waitFor({ state: 'detached' });
});

test('host key and prompts: the questions in both languages and their answers', async () => {
  for (const sprache of ['de', 'en']) {
    const de = sprache === 'de';
    const s = await sshOeffnen(sshFake(), { sprache });
    const { page, aufrufe } = s;
    await page.getByRole('button', { name: /^Webserver/ }).click();
    await bis(() => letzter(aufrufe, 'ssh_verbinden'), 'no connect');
    const id = sitzungsId(s);

    // A question of a console behind another tab waits there, marked on its tab.
    await page.getByRole('tab', { name: de ? '☰ Server' : '☰ Servers' }).click();
    await melden(s, id, { art: 'hostschluessel', fingerabdruck: 'SHA256:abcDEF', algorithmus: 'ssh-ed25519', geaendert: false });
    await page.getByTitle(de ? 'Die Verbindung wartet auf deine Antwort' : 'The connection is waiting for your answer').waitFor();
    assert.equal(await page.getByRole('dialog').count(), 0);
    await page.getByRole('tab', { name: /Webserver/ }).click();
    await page.getByRole('heading', { name: de ? 'Neuer Server' : 'New server' }).waitFor();
    await page.getByText(de ? 'Mit diesem Server warst du noch nicht verbunden. Stimmt der Fingerabdruck?' : 'You have not connected to this server before. Is the fingerprint right?').waitFor();
    await page.getByText('SHA256:abcDEF').waitFor();
    await page.getByText('ssh-keygen -lf /etc/ssh/ssh_host_ed25519_key.pub').waitFor();
    await page.screenshot({ path: join(fotos, `ssh-hostschluessel-${sprache}.png`) });
    await page.getByRole('button', { name: de ? 'Vertrauen und verbinden' : 'Trust and connect' }).click();
    await bis(() => letzter(aufrufe, 'ssh_antwort_hostschluessel'), 'no host-key answer');
    assert.deepEqual(letzter(aufrufe, 'ssh_antwort_hostschluessel'), { id, annehmen: true });

    await melden(s, id, { art: 'hostschluessel', fingerabdruck: 'SHA256:neu', algorithmus: 'ssh-ed25519', geaendert: true });
    await page.getByRole('heading', { name: de ? '⚠ Server-Schlüssel hat sich geändert!' : '⚠ Server key has changed!' }).waitFor();
    await page.getByRole('button', { name: de ? 'Schlüssel ersetzen und verbinden' : 'Replace key and connect' }).waitFor();
    await page.getByRole('button', { name: de ? 'Abbrechen' : 'Cancel' }).click();
    await bis(() => aufrufeVon(aufrufe, 'ssh_antwort_hostschluessel').length === 2, 'no second host-key answer');
    assert.deepEqual(letzter(aufrufe, 'ssh_antwort_hostschluessel'), { id, annehmen: false });

    await melden(s, id, { art: 'abfrage', name: 'PAM', anleitung: 'Zweiter Faktor', fragen: [{ text: 'Password:', echo: false }, { text: 'Code:', echo: true }] });
    await page.getByRole('heading', { name: de ? 'Anmeldung' : 'Sign-in' }).waitFor();
    assert.equal(await page.getByLabel('Password:').getAttribute('type'), 'password');
    assert.equal(await page.getByLabel('Code:').getAttribute('type'), 'text');
    await page.getByLabel('Password:').fill('pw');
    await page.getByLabel('Code:').fill('123456');
    await page.getByRole('button', { name: de ? 'Senden' : 'Send' }).click();
    await bis(() => letzter(aufrufe, 'ssh_antwort_abfrage'), 'no prompt answer');
    assert.deepEqual(letzter(aufrufe, 'ssh_antwort_abfrage'), { id, antworten: ['pw', '123456'] });
    await melden(s, id, { art: 'abfrage', name: '', anleitung: '', fragen: [{ text: 'Password:', echo: false }] });
    await page.getByRole('button', { name: de ? 'Abbrechen' : 'Cancel' }).click();
    await bis(() => aufrufeVon(aufrufe, 'ssh_antwort_abfrage').length === 2, 'no cancel');
    assert.deepEqual(letzter(aufrufe, 'ssh_antwort_abfrage'), { id, antworten: null });

    // "🔒 Mit Passwort …": the password for this console, then the key goes onto the server.
    await page.getByRole('button', { name: de ? '🔒 Mit Passwort …' : '🔒 With password …' }).click();
    await page.getByLabel(de ? 'Passwort für Webserver – das Passwort wird nur für diese Verbindung verwendet' : 'Password for Webserver – the password is used for this connection only').fill('einmal');
    await page.getByRole('button', { name: de ? 'Verbinden' : 'Connect', exact: true }).click();
    await bis(() => letzter(aufrufe, 'ssh_trennen')?.id === id, 'the waiting handshake was not ended first');
    await melden(s, id, { art: 'ende', grund: '' });
    await bis(() => letzter(aufrufe, 'ssh_verbinden').passwort === 'einmal', 'no connect with the password');
    assert.equal(letzter(aufrufe, 'ssh_verbinden').tresor, WEB.id);
    await melden(s, id, { art: 'verbunden' });
    await bis(() => letzter(aufrufe, 'ssh_schluessel_hinterlegen'), 'the key was not installed');
    assert.deepEqual(letzter(aufrufe, 'ssh_schluessel_hinterlegen'), { id, oeffentlich: WEB.oeffentlich });
    await s.kontext.close();
  }
});

test('reconnect: after a drop at attempt × 3 s, six times, then no more; a closing on purpose is not reconnected', async () => {
  const s = await sshOeffnen(sshFake(), { uhr: 'steht' });
  const { page, aufrufe } = s;
  const anzahl = () => aufrufeVon(aufrufe, 'ssh_verbinden').length;
  await page.getByRole('button', { name: /^Webserver/ }).click();
  await bis(() => anzahl() === 1, 'no connect');
  const id = sitzungsId(s);
  await melden(s, id, { art: 'verbunden' });
  await melden(s, id, { art: 'ende', grund: 'Verbindung verloren: Zeitüberschreitung' });
  await imTerminal(page, /Verbindung verloren: Zeitüberschreitung\nVerbindung unterbrochen – verbinde in 3 s neu \(Versuch 1\/6\) …/, { uhr: true });
  s.fake.stand.verbindenFehler.push(...Array(6).fill('Keine Verbindung zum Server.'));
  // Each attempt comes after attempt × 3 s, not earlier; each failure plans the next.
  for (let versuch = 1; versuch <= 6; versuch++) {
    const vorher = anzahl();
    await page.clock.runFor(versuch * 3000 - 400);
    assert.equal(anzahl(), vorher, `attempt ${versuch} came early`);
    await page.clock.runFor(500);
    await bis(() => anzahl() === vorher + 1, `attempt ${versuch} did not come`);
    assert.equal(letzter(aufrufe, 'ssh_verbinden').id, id, 'a reconnect must keep the console id');
    if (versuch < 6) await imTerminal(page, new RegExp(`Keine Verbindung zum Server\\.\\nNeuer Versuch in ${(versuch + 1) * 3} s \\(${versuch + 1}\\/6\\) …`), { uhr: true });
  }
  await imTerminal(page, /Automatisches Neuverbinden aufgegeben/, { uhr: true });
  await page.clock.runFor(120_000);
  assert.equal(anzahl(), 7, 'the seventh failure in a row must end the reconnects');
  await page.screenshot({ path: join(fotos, 'ssh-neuverbinden-de.png') });

  // "⟳ Neu verbinden" starts afresh; a success resets the count; then a closing on purpose.
  await page.getByRole('button', { name: '⟳ Neu verbinden' }).click();
  await bis(() => anzahl() === 8, 'no manual reconnect');
  await melden(s, id, { art: 'verbunden' });
  await melden(s, id, { art: 'ende', grund: 'Netzwerk weg' });
  await imTerminal(page, /Netzwerk weg\nVerbindung unterbrochen – verbinde in 3 s neu \(Versuch 1\/6\) …$/m, { uhr: true });
  await page.clock.runFor(3100);
  await bis(() => anzahl() === 9, 'no reconnect after the reset');
  for (const grund of ['Sitzung beendet (exit 0)', 'Session ended (exit 0)']) {
    await melden(s, id, { art: 'verbunden' });
    await melden(s, id, { art: 'ende', grund });
    await imTerminal(page, new RegExp(grund.replace(/[()]/g, '\\$&')), { uhr: true });
    await page.clock.runFor(60_000);
    assert.equal(anzahl(), 9, `"${grund}" was reconnected`);
  }
  await page.getByRole('button', { name: '⟳ Neu verbinden' }).click();
  await bis(() => anzahl() === 10, 'no manual reconnect');
  await melden(s, id, { art: 'verbunden' });
  await page.getByRole('button', { name: '⏏ Trennen' }).click();
  await bis(() => letzter(aufrufe, 'ssh_trennen')?.id === id, 'no disconnect');
  await melden(s, id, { art: 'ende', grund: 'Getrennt' });
  await page.clock.runFor(60_000);
  assert.equal(anzahl(), 10, 'a disconnect by the user was reconnected');

  // "⟳ Neu verbinden" on an open connection: first its end, then the new connect, and no schedule.
  await page.getByRole('button', { name: '⟳ Neu verbinden' }).click();
  await bis(() => anzahl() === 11, 'no manual reconnect');
  await melden(s, id, { art: 'verbunden' });
  const trennungen = aufrufeVon(aufrufe, 'ssh_trennen').length;
  await page.getByRole('button', { name: '⟳ Neu verbinden' }).click();
  await bis(() => aufrufeVon(aufrufe, 'ssh_trennen').length === trennungen + 1, 'the open connection was not ended first');
  await page.clock.runFor(1000);
  assert.equal(anzahl(), 11, 'connected again before the old connection ended');
  await melden(s, id, { art: 'ende', grund: 'Vom Benutzer getrennt' });
  await bis(() => anzahl() === 12, 'no connect after the old one ended');
  await page.clock.runFor(30_000);
  assert.equal(anzahl(), 12, 'the ended connection was also reconnected by the schedule');
  // An end that never comes holds the restart back for 5 s at most.
  await melden(s, id, { art: 'verbunden' });
  await page.getByRole('button', { name: '⟳ Neu verbinden' }).click();
  await bis(() => aufrufeVon(aufrufe, 'ssh_trennen').length === trennungen + 2, 'the open connection was not ended first');
  await page.clock.runFor(4800);
  assert.equal(anzahl(), 12);
  await page.clock.runFor(300);
  await bis(() => anzahl() === 13, 'the restart waited for ever');
});

test('reconnect texts in English', async () => {
  const s = await sshOeffnen(sshFake(), { uhr: 'steht', sprache: 'en' });
  await s.page.getByRole('button', { name: /^Webserver/ }).click();
  await bis(() => letzter(s.aufrufe, 'ssh_verbinden'), 'no connect');
  const id = sitzungsId(s);
  s.fake.stand.verbindenFehler.push('No connection to the server.');
  await melden(s, id, { art: 'verbunden' }, { art: 'ende', grund: 'Network gone' });
  await imTerminal(s.page, /Connection lost – reconnecting in 3 s \(attempt 1\/6\) …/, { uhr: true });
  await s.page.clock.runFor(3100);
  await imTerminal(s.page, /No connection to the server\.\nNext attempt in 6 s \(2\/6\) …/, { uhr: true });
});

/** A console to a saved server whose terminal shows "bereit". */
async function bereit(fake, optionen = {}) {
  const s = await sshOeffnen(fake, optionen);
  const id = await verbundenMit(s);
  await s.page.locator('.ssh-sitzung:not([hidden]) .xterm').click();
  return { ...s, id };
}
const eingaben = (aufrufe) => aufrufeVon(aufrufe, 'ssh_eingabe').map((a) => a.args.daten);

test('paste and copy: controls dropped, multi-line only bracketed, copy from a selection', async () => {
  const s = await bereit(sshFake());
  const { page, aufrufe, fake } = s;
  const wege = [
    ['Ctrl+V', () => page.keyboard.press('Control+v')],
    ['Shift+Insert', () => page.keyboard.press('Shift+Insert')],
    ['right click', () => page.locator('.ssh-sitzung:not([hidden]) .xterm-screen').click({ button: 'right' })],
  ];
  for (const [weg, ausloesen] of wege) {
    fake.stand.ablage = `echo \x1b[31m${weg}\x1b[0m\x07\r\n`;
    const vorher = eingaben(aufrufe).length;
    await ausloesen();
    await bis(() => eingaben(aufrufe).length === vorher + 1, `${weg} did not paste`);
    assert.equal(eingaben(aufrufe).at(-1), `echo [31m${weg}[0m`, `${weg} let controls through`);
  }
  assert.equal(aufrufeVon(aufrufe, 'ssh_zwischenablage_lesen').length, 3);

  // Without bracketed paste mode several lines would run at once: refused.
  fake.stand.ablage = 'cd /\nrm -rf *';
  const vorher = eingaben(aufrufe).length;
  await page.keyboard.press('Control+v');
  await page.getByText('Mehrzeiliger Text wird nur eingefügt, wenn die Shell ihn nicht sofort ausführt (Bracketed Paste) – bitte zeilenweise einfügen.').waitFor();
  assert.equal(eingaben(aufrufe).length, vorher, 'multi-line text reached the shell');
  // The shell turns bracketed paste on: the lines go in as one paste, ESC inside cannot end it early.
  await melden(s, s.id, daten('\x1b[?2004hbracketed an\r\n'));
  await imTerminal(page, /bracketed an/);
  fake.stand.ablage = 'cd /\r\nrm -rf *\x1b[201~; reboot';
  await page.keyboard.press('Control+v');
  await bis(() => eingaben(aufrufe).length === vorher + 1, 'the bracketed paste did not come');
  assert.equal(eingaben(aufrufe).at(-1), '\x1b[200~cd /\rrm -rf *[201~; reboot\x1b[201~');

  // Copy: a word selected by double click.
  await melden(s, s.id, daten('\r\nKopierbar weiter\r\n'));
  await imTerminal(page, /Kopierbar weiter/);
  // The terminal's screen takes the pointer above its rows.
  const box = await page.locator('.ssh-sitzung:not([hidden]) .xterm-rows > div', { hasText: 'Kopierbar' }).boundingBox();
  const [x, y] = [box.x + 10, box.y + box.height / 2];
  for (const [weg, ausloesen] of [
    ['Ctrl+Shift+C', () => page.keyboard.press('Control+Shift+C')],
    ['Ctrl+C', () => page.keyboard.press('Control+c')],
    ['right click', () => page.mouse.click(x, y, { button: 'right' })],
  ]) {
    const n = aufrufeVon(aufrufe, 'ssh_zwischenablage_schreiben').length;
    await page.mouse.dblclick(x, y);
    await ausloesen();
    await bis(() => aufrufeVon(aufrufe, 'ssh_zwischenablage_schreiben').length === n + 1, `${weg} did not copy`);
    assert.deepEqual(letzter(aufrufe, 'ssh_zwischenablage_schreiben'), { text: 'Kopierbar' });
  }
  assert.ok(!eingaben(aufrufe).includes('\x03'), 'Ctrl+C with a selection reached the shell');
  await page.getByText('Kopiert.').waitFor();
  // Without a selection Ctrl+C interrupts.
  await page.locator('.ssh-sitzung:not([hidden]) .xterm').click();
  await page.keyboard.press('Control+c');
  await bis(() => eingaben(aufrufe).at(-1) === '\x03', 'Ctrl+C without a selection did not reach the shell');
});

test('paste refusal in English', async () => {
  const s = await bereit(sshFake(), { sprache: 'en', speicher: { 'kv-thema': 'dunkel' } });
  s.fake.stand.ablage = 'a\nb';
  await s.page.keyboard.press('Control+v');
  await s.page.getByText('Multi-line text is only pasted when the shell does not run it at once (bracketed paste) – please paste it line by line.').waitFor();
  await s.page.getByText('Paste: Ctrl+V or right click · Copy: select text, then Ctrl+C or right click.').waitFor();
  await s.page.screenshot({ path: join(fotos, 'ssh-terminal-en.png') });
});

/** A tunnel back end: the same local port is busy, any other is given. */
const tunnelOeffnen = ({ zielPort, lokalPort }) =>
  lokalPort !== null ? bricht('Port belegt') : { lokalPort: 40000 + zielPort % 1000, zielPort, url: `http://localhost:${40000 + zielPort % 1000}/`, aufrufe: 0, fehler: 0, letzterFehler: null };

test('announced ports: echo lines ignored, a program line asks once per 120 s, consent per saved server only', async () => {
  const s = await bereit(sshFake({ mehr: { ssh_tunnel_oeffnen: tunnelOeffnen } }));
  const { page, aufrufe } = s;
  const leiste = page.locator('.ssh-sitzung:not([hidden]) .ssh-portleiste');
  await melden(s, s.id, daten('anna@web:~$ echo KORVANE-TUNNEL: 8080\r\n'), daten('KORVANE-TUNNEL: 3000\r\n'));
  await leiste.getByText('🌐 Auf dem Server antwortet Port 3000 – Tunnel öffnen und im Browser zeigen?').waitFor();
  assert.equal(await leiste.count(), 1, 'the typed echo line brought a bar');
  await page.screenshot({ path: join(fotos, 'ssh-portleiste-de.png') });
  await leiste.getByRole('button', { name: 'Öffnen', exact: true }).click();
  await imTerminal(page, /🌐 Tunnel geöffnet: http:\/\/localhost:40000\/ → Port 3000 auf dem Server/);
  assert.deepEqual(aufrufeVon(aufrufe, 'ssh_tunnel_oeffnen').map((a) => a.args.lokalPort), [3000, null]);
  assert.deepEqual(letzter(aufrufe, 'link_oeffnen'), { url: 'http://localhost:40000/' });
  assert.equal(await leiste.count(), 0);
  // The same port again within 120 s: nothing.
  await melden(s, s.id, daten('KORVANE-TUNNEL: 3000\r\nKORVANE-TUNNEL: 5000\r\n'));
  await leiste.getByText(/Port 5000/).waitFor();
  assert.equal(await leiste.count(), 1, 'port 3000 was announced again within 120 s');
  // Consent is stored for this server: its next port opens unasked.
  await leiste.getByRole('button', { name: 'Künftig automatisch öffnen' }).click();
  await imTerminal(page, /Port 5000 auf dem Server/);
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('kv-ssh-tunnel-auto'))), [WEB.id]);
  await melden(s, s.id, daten('KORVANE-TUNNEL: 5001\r\n'));
  await imTerminal(page, /Port 5001 auf dem Server/);
  assert.equal(await leiste.count(), 0, 'the consented server was asked');

  // Another saved server still asks.
  await page.getByRole('tab', { name: '☰ Server' }).click();
  const alt = await verbundenMit(s, 'Altserver');
  await melden(s, alt, daten('KORVANE-TUNNEL: 5001\r\n'));
  await leiste.getByText(/Port 5001/).waitFor();
  // A tunnel that cannot open says why.
  s.fake.stand.tunnelFehler = true;
  await leiste.getByRole('button', { name: 'Ausblenden' }).click();
  assert.equal(await leiste.count(), 0);

  // A quick connection always asks and offers no consent.
  await page.getByRole('button', { name: '⚡ Schnell verbinden …' }).click();
  await page.getByLabel('Adresse (IP oder Name)').fill('192.0.2.7');
  await page.getByLabel('Benutzer', { exact: true }).fill('bob');
  await page.getByRole('button', { name: 'Verbinden', exact: true }).click();
  await bis(() => letzter(aufrufe, 'ssh_verbinden').host === '192.0.2.7', 'no quick connect');
  const schnell = sitzungsId(s);
  await melden(s, schnell, { art: 'verbunden' }, daten('KORVANE-TUNNEL: 5001\r\n'));
  await leiste.getByText(/Port 5001/).waitFor();
  assert.equal(await leiste.getByRole('button', { name: 'Künftig automatisch öffnen' }).count(), 0);

  // The consent shows in the server's form and can be taken back there.
  await page.getByRole('tab', { name: '☰ Server' }).click();
  await page.locator('.ssh-server li', { hasText: 'Webserver' }).getByRole('button', { name: 'Bearbeiten' }).click();
  const haken = page.getByLabel('Vom Server angekündigte Ports ohne Nachfrage als Tunnel öffnen');
  assert.ok(await haken.isChecked());
  await haken.uncheck();
  await page.getByRole('button', { name: 'Speichern' }).click();
  await page.getByRole('heading', { name: 'Server bearbeiten' }).waitFor({ state: 'detached' });
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('kv-ssh-tunnel-auto'))), []);
});

test('announced ports: an old global consent opens nothing unasked; a failed tunnel says why; English bar', async () => {
  const s = await bereit(sshFake({ mehr: { ssh_tunnel_oeffnen: () => bricht('Port-Weiterleitung ist auf dem Server abgeschaltet.') } }), {
    sprache: 'en',
    speicher: { 'kv-ssh-tunnel-auto': '1' },
  });
  const leiste = s.page.locator('.ssh-sitzung:not([hidden]) .ssh-portleiste');
  await melden(s, s.id, daten('KORVANE-TUNNEL: 8000\r\n'));
  await leiste.getByText('🌐 Port 8000 answers on the server – open a tunnel and show it in the browser?').waitFor();
  assert.equal(aufrufeVon(s.aufrufe, 'ssh_tunnel_oeffnen').length, 0, 'a global consent of old opened a tunnel');
  await leiste.getByRole('button', { name: 'Open', exact: true }).click();
  await imTerminal(s.page, /Tunnel to port 8000 not possible: Port-Weiterleitung ist auf dem Server abgeschaltet\./);
});

const ORDNER = {
  '/home/anna': [
    { name: 'projekt', pfad: '/home/anna/projekt', ordner: true, link: false, groesse: 4096, geaendert: 1700000000, rechte: 0o755 },
    { name: 'notiz.txt', pfad: '/home/anna/notiz.txt', ordner: false, link: false, groesse: 2048, geaendert: 1700000000, rechte: 0o644 },
  ],
  '/home/anna/projekt': [],
};

test('file view: listing, download only to a path picked in the save dialog, upload with overwrite, folder, rename, delete', async () => {
  for (const sprache of ['de', 'en']) {
    const de = sprache === 'de';
    const fake = sshFake();
    fake.stand.sftp = ORDNER;
    const s = await bereit(fake, { sprache });
    const { page, aufrufe, id } = s;
    await page.getByRole('button', { name: de ? '📁 Dateien' : '📁 Files' }).click();
    const zeile = (name) => page.locator('.ssh-dateiliste tbody tr', { hasText: name });
    await zeile('notiz.txt').waitFor();
    assert.deepEqual(letzter(aufrufe, 'ssh_sftp_start'), { id });
    assert.deepEqual(letzter(aufrufe, 'ssh_sftp_liste'), { id, pfad: '/home/anna' });
    assert.deepEqual(await page.locator('.ssh-dateiliste th').allTextContents(), de ? ['Name', 'Grösse', 'Geändert', 'Rechte', ''] : ['Name', 'Size', 'Modified', 'Permissions', '']);
    assert.match(await zeile('notiz.txt').textContent(), /notiz\.txt2\.0 KB14[./]11[./]2023.*rw-r--r--/);
    await page.screenshot({ path: join(fotos, `ssh-dateien-${sprache}.png`) });

    // Download: nothing without a path from the save dialog.
    const herunter = de ? 'Herunterladen' : 'Download';
    fake.stand.speichern = null;
    await zeile('notiz.txt').getByRole('button', { name: herunter }).click();
    await bis(() => letzter(s.rahmen, 'dialog|save'), 'no save dialog');
    assert.deepEqual(letzter(s.rahmen, 'dialog|save'), { title: de ? 'Speichern unter' : 'Save as', defaultPath: 'notiz.txt' });
    await warte(200);
    assert.equal(aufrufeVon(aufrufe, 'ssh_sftp_laden').length, 0, 'a download ran without a picked path');
    fake.stand.speichern = '/home/anna/Downloads/notiz.txt';
    await zeile('notiz.txt').getByRole('button', { name: herunter }).click();
    await page.getByText(de ? '„notiz.txt“ gespeichert.' : '“notiz.txt” saved.').waitFor();
    assert.deepEqual(letzter(aufrufe, 'ssh_sftp_laden'), { id, pfad: '/home/anna/notiz.txt', ziel: '/home/anna/Downloads/notiz.txt' });
    // The transfer's progress comes from the channel.
    await melden(s, id, { art: 'uebertragung', pfad: '/home/anna/notiz.txt', fertig: 1024, gesamt: 2048 });
    await page.locator('.ssh-uebertragung progress[value="1024"][max="2048"]').waitFor();

    // Upload: a name that exists asks first.
    fake.stand.oeffnen = ['/tmp/notiz.txt', '/tmp/neu.txt'];
    await page.getByRole('button', { name: de ? '⬆ Hochladen' : '⬆ Upload' }).click();
    await page.getByText(de ? 'Einige Dateien gibt es in diesem Ordner schon. Sollen sie ersetzt werden?' : 'Some files already exist in this folder. Replace them?').waitFor();
    assert.deepEqual(letzter(s.rahmen, 'dialog|open'), { title: de ? 'Dateien hochladen' : 'Upload files', multiple: true });
    await page.getByRole('button', { name: de ? 'Ersetzen' : 'Replace' }).click();
    await page.getByText(de ? '2 Datei(en) hochgeladen.' : '2 file(s) uploaded.').waitFor();
    assert.deepEqual(
      aufrufeVon(aufrufe, 'ssh_sftp_hochladen').map((a) => a.args),
      ['/tmp/notiz.txt', '/tmp/neu.txt'].map((quelle) => ({ id, quelle, ordner: '/home/anna', ueberschreiben: true })),
    );

    await page.getByRole('button', { name: de ? '📁 Neuer Ordner' : '📁 New folder' }).click();
    await page.getByLabel('Name', { exact: true }).fill('neu');
    await page.getByRole('button', { name: 'OK' }).click();
    await bis(() => letzter(aufrufe, 'ssh_sftp_mkdir'), 'no new folder');
    assert.deepEqual(letzter(aufrufe, 'ssh_sftp_mkdir'), { id, ordner: '/home/anna', name: 'neu' });

    await zeile('notiz.txt').getByRole('button', { name: de ? 'Umbenennen' : 'Rename' }).click();
    await page.getByLabel('Name', { exact: true }).fill('n2.txt');
    await page.getByRole('button', { name: 'OK' }).click();
    await bis(() => letzter(aufrufe, 'ssh_sftp_umbenennen'), 'no rename');
    assert.deepEqual(letzter(aufrufe, 'ssh_sftp_umbenennen'), { id, pfad: '/home/anna/notiz.txt', neu: 'n2.txt' });
    // A refused change keeps its text in view after the folder is read again.
    fake.stand.umbenennenFehler = 'Dateien: Zugriff verweigert';
    const gelesen = aufrufeVon(aufrufe, 'ssh_sftp_liste').length;
    await zeile('notiz.txt').getByRole('button', { name: de ? 'Umbenennen' : 'Rename' }).click();
    await page.getByLabel('Name', { exact: true }).fill('n3.txt');
    await page.getByRole('button', { name: 'OK' }).click();
    await bis(() => aufrufeVon(aufrufe, 'ssh_sftp_liste').length > gelesen, 'the folder was not read again');
    await page.getByRole('alert').getByText('Dateien: Zugriff verweigert').waitFor();
    await warte(200);
    assert.equal(await page.getByRole('alert').getByText('Dateien: Zugriff verweigert').count(), 1, 'the error vanished');
    fake.stand.umbenennenFehler = null;

    await zeile('projekt').getByRole('button', { name: de ? 'Löschen' : 'Delete' }).click();
    await page.getByText(
      de
        ? '„projekt“ mit allem Inhalt endgültig auf dem Server löschen? Das lässt sich nicht rückgängig machen.'
        : 'Delete “projekt” with all its contents on the server for good? This cannot be undone.',
    ).waitFor();
    await page.getByRole('dialog').getByRole('button', { name: de ? 'Löschen' : 'Delete' }).click();
    await bis(() => letzter(aufrufe, 'ssh_sftp_loeschen'), 'no delete');
    assert.deepEqual(letzter(aufrufe, 'ssh_sftp_loeschen'), { id, pfad: '/home/anna/projekt', ordner: true });
    await zeile('notiz.txt').getByRole('button', { name: de ? 'Löschen' : 'Delete' }).click();
    await page.getByText(de ? '„notiz.txt“ endgültig auf dem Server löschen?' : 'Delete “notiz.txt” on the server for good?', { exact: false }).waitFor();
    await page.getByRole('dialog').getByRole('button', { name: de ? 'Abbrechen' : 'Cancel' }).click();

    // Into a folder and back.
    await page.getByRole('button', { name: '📁 projekt' }).click();
    await page.getByText(de ? 'Leerer Ordner' : 'Empty folder').waitFor();
    await page.getByRole('button', { name: de ? 'Übergeordneter Ordner' : 'Parent folder' }).click();
    await zeile('notiz.txt').waitFor();
    assert.deepEqual(letzter(aufrufe, 'ssh_sftp_liste'), { id, pfad: '/home/anna' });
    // A failing listing shows its text.
    await page.getByRole('button', { name: '📁 projekt' }).waitFor();
    fake.stand.sftp = {};
    await page.getByRole('button', { name: de ? 'Neu laden' : 'Reload' }).click();
    await page.getByRole('alert').getByText('Dateien: kein Ordner /home/anna').waitFor();
    await s.kontext.close();
  }
});

test('tunnel dialog: port checks, opening, the list read every 2 s, 127.0.0.1 and closing, in both languages', async () => {
  for (const sprache of ['de', 'en']) {
    const de = sprache === 'de';
    const fake = sshFake({ mehr: { ssh_tunnel_oeffnen: tunnelOeffnen } });
    const s = await sshOeffnen(fake, { sprache, uhr: 'steht' });
    const { page, aufrufe } = s;
    await page.getByRole('button', { name: /^Webserver/ }).click();
    await bis(() => letzter(aufrufe, 'ssh_verbinden'), 'no connect');
    const id = sitzungsId(s);
    await melden(s, id, { art: 'verbunden' });
    await page.getByRole('button', { name: '🌐 Tunnel' }).click();
    await page.getByRole('heading', { name: de ? '🌐 Tunnel zu localhost auf dem Server' : '🌐 Tunnel to localhost on the server' }).waitFor();
    await page.getByText(de ? 'Tunnel enden, wenn die Verbindung getrennt wird.' : 'Tunnels end when the connection is closed.').waitFor();
    const feld = page.getByLabel(de ? 'Port auf dem Server' : 'Port on the server');
    const knopf = page.getByRole('button', { name: de ? 'Tunnel öffnen + im Browser zeigen' : 'Open tunnel + show in browser' });
    for (const port of ['0', '70000', 'x']) {
      await feld.fill(port);
      await knopf.click();
      await page.getByRole('alert').getByText(de ? 'Bitte einen Port zwischen 1 und 65535 angeben.' : 'Please enter a port between 1 and 65535.').waitFor();
    }
    assert.equal(aufrufeVon(aufrufe, 'ssh_tunnel_oeffnen').length, 0);
    fake.stand.tunnel = [{ lokalPort: 40080, zielPort: 8080, url: 'http://localhost:40080/', aufrufe: 5, fehler: 2, letzterFehler: 'Verbindung abgelehnt' }];
    await feld.fill('8080');
    await knopf.click();
    await bis(() => letzter(aufrufe, 'link_oeffnen'), 'the tunnel was not shown in the browser');
    assert.deepEqual(letzter(aufrufe, 'ssh_tunnel_oeffnen'), { id, zielPort: 8080, lokalPort: null });
    assert.deepEqual(letzter(aufrufe, 'link_oeffnen'), { url: 'http://localhost:40080/' });
    assert.deepEqual(await page.locator('.ssh-tunnelliste th').allTextContents(), de ? ['Server-Port', 'auf diesem PC', 'Aufrufe', ''] : ['Server port', 'on this PC', 'Requests', '']);
    const reihe = page.locator('.ssh-tunnelliste tbody tr');
    await reihe.getByText(de ? '5 · 2 ohne Antwort' : '5 · 2 without answer').waitFor();
    await page.screenshot({ path: join(fotos, `ssh-tunnel-${sprache}.png`) });
    const gelesen = () => aufrufeVon(aufrufe, 'ssh_tunnel_liste').length;
    const n = gelesen();
    await page.clock.runFor(2000);
    await bis(() => gelesen() === n + 1, 'the list was not read again after 2 s');
    await reihe.getByRole('button', { name: '127.0.0.1' }).click();
    await bis(() => letzter(aufrufe, 'link_oeffnen').url === 'http://127.0.0.1:40080/', 'no page through 127.0.0.1');
    await reihe.getByRole('button', { name: de ? 'Schliessen' : 'Close' }).click();
    await bis(() => letzter(aufrufe, 'ssh_tunnel_schliessen'), 'no close');
    assert.deepEqual(letzter(aufrufe, 'ssh_tunnel_schliessen'), { id, lokalPort: 40080 });
    await page.getByRole('button', { name: de ? 'Fertig' : 'Done' }).click();
    const m = gelesen();
    await page.clock.runFor(6000);
    assert.equal(gelesen(), m, 'the list is read while the dialog is closed');
    await s.kontext.close();
  }
});

test('terminal: input typed during a send goes with the next one, size changes reach the server, links open outside', async () => {
  let freigeben = () => undefined;
  const fake = sshFake({
    mehr: {
      ssh_eingabe: () =>
        new Promise((r) => {
          freigeben = r;
        }),
    },
  });
  const s = await bereit(fake);
  const { page, aufrufe, id } = s;
  await page.keyboard.type('a');
  await bis(() => eingaben(aufrufe).length === 1, 'no first send');
  await page.keyboard.type('bc');
  await warte(150);
  assert.deepEqual(eingaben(aufrufe), ['a'], 'a second send started while the first ran');
  freigeben();
  await bis(() => eingaben(aufrufe).length === 2, 'the collected input was not sent');
  assert.deepEqual(eingaben(aufrufe), ['a', 'bc']);
  freigeben();

  const vorher = letzter(aufrufe, 'ssh_verbinden');
  await page.setViewportSize({ width: 800, height: 600 });
  await bis(() => aufrufeVon(aufrufe, 'ssh_groesse').some((a) => a.args.cols < vorher.cols), 'the smaller size did not reach the server');
  const g = letzter(aufrufe, 'ssh_groesse');
  assert.equal(g.id, id);
  assert.ok(g.rows < vorher.rows, `rows ${g.rows} not below ${vorher.rows}`);

  // A link found in the text, and one the server marks itself (OSC 8).
  await melden(s, id, daten('Siehe https://korvane.ch/hilfe bitte\r\nOder \x1b]8;;https://korvane.ch/osc\x07hier klicken\x1b]8;;\x07\r\n'));
  await imTerminal(page, /Oder hier klicken/);
  for (const [sichtbar, url] of [
    ['korvane.ch/hilfe', 'https://korvane.ch/hilfe'],
    ['klicken', 'https://korvane.ch/osc'],
  ]) {
    const ort = await page.evaluate((suche) => {
      const zeilen = [...document.querySelectorAll('.ssh-sitzung:not([hidden]) .xterm-rows > div')];
      const zeile = zeilen.find((z) => z.textContent.includes(suche));
      if (!zeile) return null;
      // The text may be split over several spans: find the node that holds its first character.
      const ziel = zeile.textContent.indexOf(suche);
      const gang = document.createTreeWalker(zeile, NodeFilter.SHOW_TEXT);
      for (let n = gang.nextNode(), bisher = 0; n; bisher += n.textContent.length, n = gang.nextNode()) {
        if (ziel >= bisher + n.textContent.length) continue;
        const r = document.createRange();
        r.setStart(n, ziel - bisher);
        r.setEnd(n, ziel - bisher + 1);
        const b = r.getBoundingClientRect();
        return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
      }
      return null;
    }, sichtbar);
    assert.ok(ort, `the link text ${sichtbar} was not found in:\n${await terminal(page)}`);
    const vorher = aufrufeVon(aufrufe, 'link_oeffnen').length;
    await page.mouse.move(ort.x, ort.y);
    await page.mouse.move(ort.x + 2, ort.y);
    await page.mouse.click(ort.x + 2, ort.y);
    await bis(() => aufrufeVon(aufrufe, 'link_oeffnen').length === vorher + 1, `the link ${url} did not open`);
    assert.deepEqual(letzter(aufrufe, 'link_oeffnen'), { url });
  }
});

test('a key that cannot be installed after saving says so; the server stays saved', async () => {
  const s = await sshOeffnen(sshFake({ mehr: { ssh_schluessel_hinterlegen: () => bricht('Schlüssel nicht eingetragen: keine Antwort') } }), { sprache: 'en' });
  await s.page.getByRole('button', { name: '⚡ Quick connect …' }).click();
  await s.page.getByLabel('Address (IP or name)').fill('192.0.2.7');
  await s.page.getByLabel('User', { exact: true }).fill('bob');
  await s.page.getByRole('button', { name: 'Connect', exact: true }).click();
  await bis(() => letzter(s.aufrufe, 'ssh_verbinden'), 'no connect');
  await melden(s, sitzungsId(s), { art: 'verbunden' });
  await s.page.getByRole('button', { name: '⭐ Save as one-click server' }).click();
  await imTerminal(s.page, /Server and key are in the vault, but installing the key automatically failed: Schlüssel nicht eingetragen: keine Antwort/);
  await s.page.getByRole('tab', { name: '☰ Servers' }).click();
  await s.page.getByText('bob@192.0.2.7:22 – click connects').waitFor();
});

await ausfuehren();
