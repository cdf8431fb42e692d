// The containers card of the tools page in Debian's Chromium against a
// scripted back end (tests/geruest.mjs): tool state, list, the two coded
// errors, create with its checks, both take-overs, delete, earlier versions
// and the progress labels; screenshots in both languages.
// node tests/container.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ausfuehren, bis, fotos, grund, kontoAntwort, grundKonto, seiteOeffnen, test } from './geruest.mjs';

const bricht = (message, code = 'other') => {
  throw { code, message };
};
const aufrufeVon = (aufrufe, cmd) => aufrufe.filter((a) => a.cmd === cmd);
const kontoVon = (aufrufe, pfad) => aufrufe.filter((a) => a.cmd === 'konto' && a.args.path === pfad);

const TOOL = { installed: true, windows: true, adminPrompt: false, hint: null, haengend: [] };
const zeile = (name, mehr = {}) => ({ name, size: 1024 ** 3, modified: 'Sat, 19 Dec 2026 10:00:00 GMT', lock: null, lockOwn: false, mounted: null, readonly: false, ...mehr });

/** The containers behind the scripted bridge, with the rules the back end keeps. */
function containerFake({ tool = TOOL, zeilen = [zeile('Steuer 2025')], vortag = [] } = {}) {
  const stand = { tool, zeilen, vortag, oeffnen: [], schliessen: [], retten: [], persoDateien: { '/Persoenlich': [{ name: 'Archiv', isDir: true, size: 0 }, { name: 'Akte.tc', isDir: false, size: 300000 }], '/Persoenlich/Archiv': [] } };
  return {
    stand,
    container_tool: () => stand.tool,
    container_list: () => stand.zeilen,
    container_open: (a) => {
      const f = stand.oeffnen.shift();
      if (f) f(a);
      const z = stand.zeilen.find((x) => x.name === a.name);
      Object.assign(z, { mounted: `${a.target}:`, readonly: a.readonly, lock: a.readonly ? z.lock : { geraet: 'LAPTOP (linux)', benutzer: 'anna', zeit: '2026-12-20T01:00:00+00:00' }, lockOwn: !a.readonly || z.lockOwn });
      return `${a.target}:`;
    },
    container_close: (a) => {
      const f = stand.schliessen.shift();
      if (f) return f(a);
      const z = stand.zeilen.find((x) => x.name === a.name);
      Object.assign(z, { mounted: null, lock: null, lockOwn: false });
      return true;
    },
    container_rescue: (a) => {
      const f = stand.retten.shift();
      if (f) return f(a);
      stand.tool = { ...stand.tool, haengend: [] };
      for (const z of stand.zeilen) Object.assign(z, { mounted: null });
      return 'Alle Container-Laufwerke getrennt, keine Änderungen hochzuladen.';
    },
    container_create: (a) => {
      stand.zeilen.push(zeile(a.name, { size: a.sizeMb * 1024 ** 2 }));
      return null;
    },
    container_import: (a) => {
      stand.zeilen.push(zeile(a.name, { size: 300000 }));
      return null;
    },
    container_delete: (a) => {
      stand.zeilen = stand.zeilen.filter((z) => z.name !== a.name);
      return null;
    },
    list_dir: ({ path }) => stand.persoDateien[path] ?? bricht(`Nicht gefunden: ${path}`, 'not_found'),
    perso_mkdir_all: ({ path }) => void (stand.persoDateien[path] = []),
    perso_rename: ({ path, target }) => {
      const name = target.split('/').pop();
      stand.persoDateien['/Persoenlich/Container'].push({ name, isDir: false, size: 300000 });
      stand.persoDateien['/Persoenlich'] = stand.persoDateien['/Persoenlich'].filter((e) => `/Persoenlich/${e.name}` !== path);
      stand.zeilen.push(zeile(name.replace(/\.hc$/, ''), { size: 300000 }));
      return null;
    },
    konto: kontoAntwort({
      ...grundKonto,
      'GET konto/container/vortag': () => stand.vortag,
      'POST konto/container/vortag/zurueck': () => ({ meldung: 'Fassung vom 19.12.2026 10:00 zurückgeholt.' }),
    }),
  };
}

async function karteOeffnen(fake, optionen = {}, mehr = {}) {
  const s = await seiteOeffnen(grund({ auto_login: () => 'anna', cloud_remotes: () => [], cloud_job: () => null, drive_status: () => null, ...fake, ...mehr }), optionen);
  await s.page.getByRole('tab', { name: /Persönlicher Bereich|Personal area/ }).click();
  await s.page.getByRole('tab', { name: /🧰 (Werkzeuge|Tools)/ }).click();
  const karte = s.page.locator('.karte.container');
  await karte.waitFor();
  return { ...s, karte };
}

test('without VeraCrypt: the hint, the download page and a new check; every action is off', async () => {
  const fake = containerFake({ tool: { ...TOOL, installed: false, hint: 'VeraCrypt ist nicht installiert (kostenlos, einmalig mit Admin-Rechten).' } });
  const { page, karte, aufrufe, rahmen, kontext } = await karteOeffnen(fake);
  await karte.getByText('VeraCrypt ist nicht installiert (kostenlos, einmalig mit Admin-Rechten).').waitFor();
  for (const knopf of ['＋ Neuer Container', 'Öffnen', 'Nur lesen', 'Löschen', '⏏ Alle Container-Laufwerke trennen'])
    assert.ok(await karte.getByRole('button', { name: knopf, exact: true }).isDisabled(), knopf);
  await karte.getByRole('button', { name: 'VeraCrypt herunterladen' }).click();
  await bis(() => rahmen.some((r) => r.cmd === 'opener|open_url'), 'the download page opens');
  assert.equal(rahmen.find((r) => r.cmd === 'opener|open_url').args.url, 'https://www.veracrypt.fr/en/Downloads.html');
  const vorher = aufrufeVon(aufrufe, 'container_tool').length;
  fake.stand.tool = TOOL;
  await karte.getByRole('button', { name: 'Erneut prüfen' }).click();
  await bis(() => aufrufeVon(aufrufe, 'container_tool').length === vorher + 1, 'the tool is asked again');
  await page.waitForFunction(() => !document.querySelector('.karte.container button.haupt').disabled);
  await kontext.close();
});

test('open: letter and password, a lock of another device asks before forcing; close reports the upload; a drive that stays asks to retry or force', async () => {
  const fake = containerFake({ zeilen: [zeile('Steuer 2025', { lock: { geraet: 'BUERO', benutzer: 'bert', zeit: '2026-12-20T00:30:00+00:00' } })] });
  fake.stand.oeffnen.push(() => bricht('GESPERRT: Der Container ist auf „BUERO“ geöffnet (seit 2026-12-20 00:30).'));
  const { page, karte, aufrufe, kontext } = await karteOeffnen(fake);
  await karte.getByText('· offen auf „BUERO“').waitFor();
  await karte.getByRole('button', { name: 'Öffnen', exact: true }).click();
  const d = page.getByRole('dialog');
  await d.getByRole('heading', { name: '„Steuer 2025“ öffnen' }).waitFor();
  await d.getByLabel('Laufwerksbuchstabe').selectOption('X');
  await d.getByLabel('Container-Passwort').fill('korrekt-pferd-1');
  await d.getByText('Der Container wird geladen (falls nötig) und für andere Geräte gesperrt, bis du ihn hier schliesst.').waitFor();
  await d.getByRole('button', { name: 'Öffnen', exact: true }).click();
  await d.getByText('Der Container ist auf „BUERO“ geöffnet (seit 2026-12-20 00:30).', { exact: true }).waitFor();
  await d.getByText('Trotzdem öffnen? Änderungen des anderen Geräts können dann verloren gehen.').waitFor();
  await d.getByRole('button', { name: 'Trotzdem öffnen' }).click();
  await karte.getByText('„Steuer 2025“ geöffnet als X:. Zum Hochladen der Änderungen hier „Schliessen“ wählen.').waitFor();
  const [erst, dann] = aufrufeVon(aufrufe, 'container_open').map((a) => a.args);
  assert.deepEqual(erst, { name: 'Steuer 2025', target: 'X', password: 'korrekt-pferd-1', keyfile: null, readonly: false, force: false });
  assert.deepEqual(dann, { ...erst, force: true });
  await karte.getByText('· geöffnet als X:').waitFor();

  // Progress of the close from container-changed.
  let loslassen;
  fake.stand.schliessen.push(() => bricht('NOCH_EINGEHAENGT: X: lässt sich nicht trennen – vermutlich sind darin noch Dateien, Ordner (Explorer-Fenster) oder Programme geöffnet.'));
  fake.stand.schliessen.push(() => bricht('NOCH_EINGEHAENGT: X: lässt sich nicht trennen – vermutlich sind darin noch Dateien, Ordner (Explorer-Fenster) oder Programme geöffnet.'));
  await karte.getByRole('button', { name: 'Schliessen' }).click();
  await d.getByText('X: lässt sich nicht trennen – vermutlich sind darin noch Dateien, Ordner (Explorer-Fenster) oder Programme geöffnet.', { exact: true }).waitFor();
  await d.getByRole('button', { name: 'Erneut versuchen' }).click();
  await bis(() => aufrufeVon(aufrufe, 'container_close').length === 2, 'the same close again');
  fake.stand.schliessen.push(
    (a) =>
      new Promise((r) => {
        loslassen = () => {
          Object.assign(fake.stand.zeilen[0], { mounted: null, lock: null, lockOwn: false });
          r(true);
        };
      }),
  );
  await d.getByRole('button', { name: 'Erzwingen' }).click();
  await bis(() => aufrufeVon(aufrufe, 'container_close').length === 3, 'the forced close');
  assert.deepEqual(aufrufeVon(aufrufe, 'container_close').map((a) => a.args.force), [false, false, true]);
  const { ereignis } = { ereignis: (n, p) => page.evaluate(([a, b]) => window.__kvEreignis(a, b), [n, p]) };
  await ereignis('container-changed', { name: 'Steuer 2025', phase: 'hochladen', done: 512, total: 1024 });
  await karte.getByText('Wird hochgeladen … 512 von 1024').waitFor();
  loslassen();
  await karte.getByText('„Steuer 2025“ geschlossen und hochgeladen.').waitFor();
  await bis(() => aufrufeVon(aufrufe, 'container_list').length >= 5, 'the list is read after each action');
  await kontext.close();
});

test('create: the name rule, sizes and algorithms, the password with or without key file, the acknowledgement', async () => {
  const fake = containerFake({ zeilen: [] });
  const { page, karte, aufrufe, kontext } = await karteOeffnen(fake, {}, { 'dialog|open': () => '/home/anna/schluessel.bin' });
  await karte.getByText('Noch keine Container.').waitFor();
  await karte.getByRole('button', { name: '＋ Neuer Container' }).click();
  const d = page.getByRole('dialog');
  const erstellen = d.getByRole('button', { name: 'Erstellen' });
  for (const schlecht of ['Steuer ', 'a'.repeat(41), 'St.euer']) {
    await d.getByLabel('Name').fill(schlecht);
    await d.getByText('Name: 1–40 Zeichen, nur Buchstaben, Ziffern, Leerzeichen, - und _.').waitFor();
  }
  await d.getByLabel('Name').fill('Steuer 2025');
  assert.deepEqual(await d.getByLabel('Grösse').locator('option').allTextContents(), ['100 MB', '500 MB', '1 GB', '2 GB', '5 GB', '10 GB']);
  assert.equal(await d.getByLabel('Grösse').inputValue(), '1024');
  assert.equal((await d.getByLabel('Verschlüsselung').locator('option').allTextContents()).length, 9);
  await d.getByLabel('Verschlüsselung').selectOption('serpent-aes');
  await d.getByLabel('Hash-Funktion').selectOption('blake2s');
  await d.getByLabel('Grösse').selectOption('100');
  await d.getByLabel('Passwort (mindestens 10 Zeichen)', { exact: true }).fill('123456789');
  await d.getByLabel('Passwort wiederholen').fill('123456789');
  await d.getByRole('checkbox').check();
  assert.ok(await erstellen.isDisabled(), 'nine characters are too few');
  // With a key file an empty password is allowed, a short one still not.
  await d.getByRole('button', { name: 'Wählen …' }).click();
  await d.getByText('/home/anna/schluessel.bin').waitFor();
  const feld = d.getByLabel('Passwort (mindestens 10 Zeichen – mit Schlüsseldatei optional)');
  assert.ok(await erstellen.isDisabled());
  await feld.fill('');
  await d.getByLabel('Passwort wiederholen').fill('');
  assert.ok(await erstellen.isEnabled());
  await feld.fill('Sehr-Langes-Passwort-2025');
  await d.getByText(/^Stärke ~\d+ Bit$/).waitFor();
  await d.getByLabel('Passwort wiederholen').fill('Sehr-Langes-Passwort-2025');
  await erstellen.click();
  await karte.getByText('Container „Steuer 2025“ erstellt und hochgeladen.').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'container_create')[0].args, {
    name: 'Steuer 2025', sizeMb: 100, password: 'Sehr-Langes-Passwort-2025', encryption: 'serpent-aes', hash: 'blake2s', keyfile: '/home/anna/schluessel.bin',
  });
  await karte.locator('li[data-name="Steuer 2025"]').waitFor();
  await kontext.close();
});

test('take over: a file of this computer (".tc" becomes the name), one of the personal area moved into the folder, never over a taken name', async () => {
  const fake = containerFake({ zeilen: [] });
  const { page, karte, aufrufe, rahmen, kontext } = await karteOeffnen(fake, {}, { 'dialog|open': () => '/home/anna/Alt.tc' });
  await karte.getByRole('button', { name: 'Vorhandenen Container übernehmen …' }).click();
  const d = page.getByRole('dialog');
  assert.equal(await d.getByLabel('Name in Korvane').inputValue(), 'Alt');
  assert.equal(rahmen.find((r) => r.cmd === 'dialog|open').args.title, 'Vorhandenen VeraCrypt-Container wählen');
  await d.getByRole('button', { name: 'Übernehmen' }).click();
  await karte.getByText('„Alt“ übernommen – jetzt mit „Öffnen“ nutzbar.').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'container_import')[0].args, { local: '/home/anna/Alt.tc', name: 'Alt' });

  // From the personal area: the folder is made when missing, the file moved in as ".hc".
  await karte.getByRole('button', { name: 'Aus dem persönlichen Bereich übernehmen …' }).click();
  await d.getByRole('button', { name: '📁 Archiv' }).click();
  await d.getByText('leer').waitFor();
  await d.getByRole('button', { name: '↑ übergeordneter Ordner' }).click();
  await d.getByRole('button', { name: /📄 Akte\.tc/ }).click();
  await karte.getByText('„Akte“ übernommen – jetzt mit „Öffnen“ nutzbar.').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'perso_mkdir_all')[0].args, { path: '/Persoenlich/Container' });
  assert.deepEqual(aufrufeVon(aufrufe, 'perso_rename')[0].args, { path: '/Persoenlich/Akte.tc', target: '/Persoenlich/Container/Akte.hc', isDir: false });

  // A taken name is refused before anything moves.
  fake.stand.persoDateien['/Persoenlich'].push({ name: 'akte.hc', isDir: false, size: 5 });
  await karte.getByRole('button', { name: 'Aus dem persönlichen Bereich übernehmen …' }).click();
  await d.getByRole('button', { name: /📄 akte\.hc/ }).click();
  await d.getByText('Einen Container mit diesem Namen gibt es schon.').waitFor();
  assert.equal(aufrufeVon(aufrufe, 'perso_rename').length, 1);
  const gelistet = aufrufeVon(aufrufe, 'list_dir').map((a) => a.args.path);
  assert.equal(gelistet.at(-1), '/Persoenlich/Container');
  await kontext.close();
});

test('stuck drives, disconnect all with its question and force, delete, an earlier version', async () => {
  const fake = containerFake({ tool: { ...TOOL, haengend: ['E:', 'Z:'] }, zeilen: [zeile('Steuer 2025'), zeile('Akte', { size: 300000 })], vortag: [{ name: 'Akte', ts: '2026-12-19T10:00:00Z', size: 300000 }] });
  fake.stand.retten.push(() => bricht('NOCH_EINGEHAENGT: Z: lässt/lassen sich nicht trennen – bitte darin geöffnete Dateien, Ordner (Explorer-Fenster) und Programme schliessen.'));
  const { page, karte, aufrufe, kontext } = await karteOeffnen(fake);
  await karte.getByText('VeraCrypt-Laufwerk E:, Z: ist eingehängt, aber Korvane führt es nicht als offen (z. B. nach einem Fehler). Bitte trennen, damit Änderungen hochgeladen werden.').waitFor();
  await karte.getByRole('button', { name: 'Jetzt trennen' }).click();
  const d = page.getByRole('dialog');
  await d.getByText('Z: lässt/lassen sich nicht trennen – bitte darin geöffnete Dateien, Ordner (Explorer-Fenster) und Programme schliessen.', { exact: true }).waitFor();
  await d.getByRole('button', { name: 'Erzwingen' }).click();
  await karte.getByText('Alle Container-Laufwerke getrennt, keine Änderungen hochzuladen.').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'container_rescue').map((a) => a.args), [{ force: false }, { force: true }]);
  await karte.getByText(/VeraCrypt-Laufwerk E:/).waitFor({ state: 'detached' });

  await karte.getByRole('button', { name: '⏏ Alle Container-Laufwerke trennen' }).click();
  await d.getByRole('heading', { name: 'Alle Container-Laufwerke trennen?' }).waitFor();
  await d.getByRole('button', { name: 'Trennen' }).click();
  await bis(() => aufrufeVon(aufrufe, 'container_rescue').length === 3, 'disconnect all');

  // Only the container with versions offers one.
  assert.equal(await karte.locator('li[data-name="Steuer 2025"]').getByRole('button', { name: '↩ Vorherige Fassung' }).count(), 0);
  await karte.locator('li[data-name="Akte"]').getByRole('button', { name: '↩ Vorherige Fassung' }).click();
  await d.getByRole('heading', { name: '↩ Vorherige Fassung von „Akte“' }).waitFor();
  const zurueck = d.getByRole('button', { name: 'Zurückholen' });
  assert.ok(await zurueck.isDisabled());
  await d.getByRole('checkbox', { name: 'Der Container ist auf allen Geräten geschlossen, und ich möchte diese Fassung zurückholen.' }).check();
  await zurueck.click();
  await karte.getByText('Fassung vom 19.12.2026 10:00 zurückgeholt. Beim nächsten „Öffnen“ wird diese Fassung neu geladen.').waitFor();
  assert.deepEqual(kontoVon(aufrufe, 'konto/container/vortag/zurueck')[0].args.body, { name: 'Akte', ts: '2026-12-19T10:00:00Z' });

  await karte.locator('li[data-name="Akte"]').getByRole('button', { name: 'Löschen' }).click();
  await d.getByText('„Akte“ (293 KB) wird mit allem Inhalt endgültig gelöscht.').waitFor();
  await d.getByRole('button', { name: 'Löschen' }).click();
  await karte.getByText('„Akte“ gelöscht.').waitFor();
  await karte.locator('li[data-name="Akte"]').waitFor({ state: 'detached' });
  assert.ok(kontoVon(aufrufe, 'konto/container/vortag').length >= 5, 'the versions are read again after each action');
  await kontext.close();
});

test('English texts and screenshots of the card in both languages', async () => {
  for (const sprache of ['de', 'en']) {
    const fake = containerFake({
      tool: { ...TOOL, haengend: ['E:'] },
      zeilen: [zeile('Steuer 2025', { mounted: 'V:', lock: { geraet: 'LAPTOP (linux)', benutzer: 'anna', zeit: '2026-12-20T01:00:00+00:00' }, lockOwn: true }), zeile('Akte', { size: 300000, lock: { geraet: 'BUERO', benutzer: 'bert', zeit: '2026-12-20T00:30:00+00:00' } }), zeile('Fotos', { mounted: 'W:', readonly: true })],
      vortag: [{ name: 'Akte', ts: '2026-12-19T10:00:00Z' }],
    });
    const { page, karte, kontext } = await karteOeffnen(fake, { sprache, speicher: { 'kv-sprache': sprache } });
    if (sprache === 'en') {
      await karte.getByRole('heading', { name: '🔒 Encrypted containers (VeraCrypt)' }).waitFor();
      await karte.getByText('· open as V:').waitFor();
      await karte.getByText('(read-only)').waitFor();
      await karte.getByText('· open on “BUERO”').waitFor();
      await karte.getByText("VeraCrypt drive E: is mounted, but Korvane doesn't list it as open (e.g. after an error). Please disconnect it so that changes are uploaded.").waitFor();
      await karte.getByRole('button', { name: '⏏ Disconnect all container drives' }).waitFor();
    } else {
      await karte.getByText('· geöffnet als V:').waitFor();
      await karte.getByText('(nur lesen)').waitFor();
      await karte.getByText('· offen auf „BUERO“').waitFor();
    }
    await karte.screenshot({ path: join(fotos, `container-karte-${sprache}.png`) });
    await karte.getByRole('button', { name: sprache === 'de' ? '＋ Neuer Container' : '＋ New container' }).click();
    await page.getByRole('dialog').screenshot({ path: join(fotos, `container-neu-${sprache}.png`) });
    if (sprache === 'en') await page.getByRole('dialog').getByText('Without this password the content is lost – nobody can recover it. (Tip: keep it in the password vault.)').waitFor();
    await kontext.close();
  }
});

await ausfuehren();
