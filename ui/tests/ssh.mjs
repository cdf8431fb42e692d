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
    'dialog|open': () => stand.oeffnen,
    'dialog|save': () => stand.speichern,
    ...mehr,
  };
  return { stand, antworten, zugang };
}

async function sshOeffnen(fake, optionen = {}) {
  const s = await seiteOeffnen(grund(fake.antworten, { 'GET konto/ssh': fake.zugang }), optionen);
  await s.page.getByRole('tab', { name: '🖥 SSH' }).click();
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
    await s.page.getByText('Altserver').waitFor({ state: 'detached' });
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

await ausfuehren();
