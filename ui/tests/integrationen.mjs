// The integrations section (grouped tiles, search, the selected service with
// its actions and the sign-in data kept in the vault) in Debian's Chromium
// against a scripted back end (tests/geruest.mjs).
// node tests/integrationen.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ausfuehren, bis, fotos, grund, seiteOeffnen, test } from './geruest.mjs';

const bricht = (message) => {
  throw { code: 'other', message };
};
const aufrufeVon = (aufrufe, cmd) => aufrufe.filter((a) => a.cmd === cmd);
const letzter = (aufrufe, cmd) => aufrufeVon(aufrufe, cmd).at(-1)?.args;
const integBefehle = (aufrufe) => aufrufe.filter((a) => a.cmd.startsWith('integ_') && a.cmd !== 'integ_liste');

const zeile = (z) => ({
  treiber: 'session',
  status: 'nichtVerbunden',
  basisWaehlbar: false,
  basis: null,
  origin: '',
  hatBenutzer: false,
  hatZugang: false,
  fuellenMoeglich: false,
  offen: false,
  hinweis: null,
  kategorie: null,
  apikeyHeader: null,
  totp: false,
  hatTotp: false,
  ...z,
});
// In the order of the catalogue, as the back end lists them.
const KATALOG = [
  zeile({ id: 'tolvarin', name: 'Tolvarin', treiber: 'oauth2', kategorie: 'Partner', hinweis: 'Pilot-Partner – Anmeldung im Browser (OpenID Connect).' }),
  zeile({ id: 'nextcloud', name: 'Nextcloud', basisWaehlbar: true, kategorie: 'Cloud & Dateien', hinweis: 'Eigene Nextcloud-Instanz: Adresse einmal eintragen, dann im Fenster anmelden.' }),
  zeile({
    id: 'forgejo',
    name: 'Forgejo',
    status: 'verbunden',
    offen: true,
    basisWaehlbar: true,
    basis: 'https://git.anna.ch',
    origin: 'https://git.anna.ch',
    kategorie: 'Git & DevOps',
    hinweis: 'Eigene Forgejo-Instanz: Adresse einmal eintragen, z. B. https://git.example.org, dann im Fenster anmelden.',
    hatBenutzer: true,
    hatZugang: true,
    fuellenMoeglich: true,
    totp: true,
    hatTotp: true,
  }),
  zeile({ id: 'gitea', name: 'Gitea', basisWaehlbar: true, kategorie: 'Git & DevOps', hinweis: 'Eigene Gitea-Instanz: Adresse einmal eintragen, z. B. https://gitea.example.org, dann im Fenster anmelden.' }),
  zeile({ id: 'wetter', name: 'Wetterdienst', treiber: 'apikey', apikeyHeader: 'X-Api-Key: kv_…', origin: 'https://wetter.example.com' }),
  zeile({ id: 'bald', name: 'Seafile', status: 'folgt', kategorie: 'Cloud & Dateien' }),
  zeile({ id: 'jellyfin', name: 'Jellyfin', status: 'loginNoetig', offen: true, fuellenMoeglich: true, origin: 'https://jelly.example.com' }),
  zeile({ id: 'immich', name: 'Immich', kategorie: 'Medien & Fotos', origin: 'https://fotos.example.com' }),
  zeile({ id: 'vikunja', name: 'Vikunja', status: 'verbunden', kategorie: 'Medien & Fotos', origin: 'https://aufgaben.example.com' }),
  zeile({ id: 'paperless', name: 'Paperless', status: 'loginNoetig', kategorie: 'Partner', origin: 'https://papier.example.com' }),
];

function integFake({ tresor = { open: true, exists: true }, dienste = KATALOG, mehr = {} } = {}) {
  const stand = { tresor, dienste: dienste.map((d) => ({ ...d })) };
  const aendern = (id, felder) => (stand.dienste = stand.dienste.map((d) => (d.id === id ? { ...d, ...felder } : d)));
  return {
    stand,
    aendern,
    antworten: {
      auto_login: () => 'anna',
      tresor_status: () => stand.tresor,
      tresor_open: ({ master }) => {
        if (master !== 'richtig') bricht('Master-Passwort falsch.');
        stand.tresor = { open: true, exists: true };
        return stand.tresor;
      },
      integ_liste: () => (stand.tresor.open ? stand.dienste : bricht('Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren.')),
      ...mehr,
    },
  };
}

/** The section opened; `fragen` collects the questions asked, answered by `frage.ja`. */
async function integOeffnen(fake, optionen = {}) {
  const s = await seiteOeffnen(grund(fake.antworten, { 'GET konto/integrationen': { erlaubt: true } }), optionen);
  const frage = { ja: true, fragen: [] };
  s.page.on('dialog', (d) => {
    frage.fragen.push(d.message());
    void (frage.ja ? d.accept() : d.dismiss());
  });
  await s.page.getByRole('tab', { name: optionen.sprache === 'en' ? '🔗 Integrations' : '🔗 Integrationen' }).click();
  return { ...s, frage };
}
const kachel = (page, id) => page.locator(`.integ-kachel[data-id="${id}"]`);
const waehlen = async (page, id) => {
  await kachel(page, id).click();
  await page.locator('.integ-dienst h2').waitFor();
};
const gruppenIn = (page) => page.locator('.integ-gruppe').evaluateAll((g) => g.map((x) => x.dataset.gruppe));
const offeneGruppen = (page) => page.locator('.integ-gruppe').evaluateAll((g) => g.filter((x) => x.querySelector('ul')).map((x) => x.dataset.gruppe));
const kachelnIn = (page, gruppe) => page.locator(`.integ-gruppe[data-gruppe="${gruppe}"] .integ-kachel`).evaluateAll((k) => k.map((x) => x.dataset.id));
const knopf = (page, name) => page.locator('.integ-dienst').getByRole('button', { name, exact: true });
const meldung = (page) => page.locator('.integ-meldung');
const fehler = (page) => page.locator('.integ-rechts .fehler');

test('vault: without one the hint, locked the unlock form naming integrations, then the list', async () => {
  const ohne = integFake({ tresor: { open: false, exists: false } });
  const a = await integOeffnen(ohne);
  await a.page.getByText('Du brauchst zuerst einen Passwort-Tresor – dort werden Zugangsdaten und Sitzungen deiner Integrationen', { exact: false }).waitFor();
  assert.equal(aufrufeVon(a.aufrufe, 'integ_liste').length, 0);
  await a.kontext.close();

  const fake = integFake({ tresor: { open: false, exists: true } });
  const b = await integOeffnen(fake);
  await b.page.getByText('schliessen sich offene Integrationsfenster – ihre Sitzung bleibt gesichert', { exact: false }).waitFor();
  assert.equal(aufrufeVon(b.aufrufe, 'integ_liste').length, 0);
  await b.page.getByLabel('Master-Passwort').fill('falsch');
  await b.page.getByRole('button', { name: 'Entsperren' }).click();
  await b.page.getByText('Master-Passwort falsch.').waitFor();
  await b.page.getByLabel('Master-Passwort').fill('richtig');
  await b.page.getByRole('button', { name: 'Entsperren' }).click();
  await kachel(b.page, 'tolvarin').waitFor();
  assert.deepEqual(letzter(b.aufrufe, 'tresor_open'), { master: 'richtig', keyfile: null });
  await b.page.getByText('Wähle links einen Dienst.').waitFor();
});

test('groups: "Meine Dienste" first, then categories in catalogue order, "Weitere" last; the stored collapsed list', async () => {
  const faelle = [
    { gespeichert: undefined, zu: [] },
    { gespeichert: '["Git & DevOps"]', zu: ['Git & DevOps'] },
    { gespeichert: '["Meine Dienste","Weitere"]', zu: ['Meine Dienste', 'Weitere'] },
    { gespeichert: '[1,"Partner",null]', zu: ['Partner'] },
    { gespeichert: 'kaputt', zu: [] },
    { gespeichert: '{"Partner":true}', zu: [] },
  ];
  const reihe = ['Meine Dienste', 'Partner', 'Cloud & Dateien', 'Git & DevOps', 'Medien & Fotos', 'Weitere'];
  for (const f of faelle) {
    const s = await integOeffnen(integFake(), { speicher: f.gespeichert === undefined ? {} : { 'kv-integ-gruppen-zu': f.gespeichert } });
    await s.page.locator('.integ-gruppe').first().waitFor();
    assert.deepEqual(await gruppenIn(s.page), reihe, String(f.gespeichert));
    assert.deepEqual(await offeneGruppen(s.page), reihe.filter((g) => !f.zu.includes(g)), String(f.gespeichert));
    await s.kontext.close();
  }

  const s = await integOeffnen(integFake());
  await s.page.locator('.integ-gruppe').first().waitFor();
  // Connected, sign-in needed or open: the user's own, and not repeated in their category.
  assert.deepEqual(await kachelnIn(s.page, 'Meine Dienste'), ['forgejo', 'jellyfin', 'vikunja', 'paperless']);
  assert.deepEqual(await kachelnIn(s.page, 'Git & DevOps'), ['gitea']);
  assert.deepEqual(await kachelnIn(s.page, 'Partner'), ['tolvarin']);
  assert.deepEqual(await kachelnIn(s.page, 'Weitere'), ['wetter']);
  await s.page.locator('.integ-gruppe[data-gruppe="Cloud & Dateien"] h3 button').click();
  await s.page.locator('.integ-gruppe[data-gruppe="Meine Dienste"] h3 button').click();
  assert.deepEqual(JSON.parse(await s.page.evaluate(() => localStorage.getItem('kv-integ-gruppen-zu'))), ['Cloud & Dateien', 'Meine Dienste']);
  assert.equal(await kachel(s.page, 'bald').count(), 0);
  await s.page.locator('.integ-gruppe[data-gruppe="Cloud & Dateien"] h3 button').click();
  assert.deepEqual(JSON.parse(await s.page.evaluate(() => localStorage.getItem('kv-integ-gruppen-zu'))), ['Meine Dienste']);
  await s.kontext.close();

  // The stored keys hold in English too, where the two own groups have English titles.
  const en = await integOeffnen(integFake(), { sprache: 'en', speicher: { 'kv-sprache': 'en', 'kv-integ-gruppen-zu': '["Meine Dienste"]' } });
  await en.page.locator('.integ-gruppe').first().waitFor();
  assert.deepEqual(await offeneGruppen(en.page), reihe.slice(1));
  await en.page.locator('.integ-gruppe[data-gruppe="Meine Dienste"] h3').getByText('My services').waitFor();
  await en.page.locator('.integ-gruppe[data-gruppe="Weitere"] h3').getByText('Other').waitFor();
});

test('search: by name ignoring case, the count or "Kein Dienst gefunden.", hits shown in collapsed groups', async () => {
  const s = await integOeffnen(integFake(), { speicher: { 'kv-integ-gruppen-zu': '["Git & DevOps","Meine Dienste"]' } });
  const feld = s.page.getByPlaceholder('🔍 10 Dienste durchsuchen …');
  await feld.waitFor();
  const faelle = [
    { suche: 'GIT', ids: ['gitea'], zeile: '1 Treffer' },
    { suche: 'fin', ids: ['jellyfin'], zeile: '1 Treffer' },
    { suche: '  nextCLOUD ', ids: ['nextcloud'], zeile: '1 Treffer' },
    { suche: 'E', ids: KATALOG.filter((d) => d.name.toLowerCase().includes('e')).map((d) => d.id), zeile: null },
    { suche: 'zzz', ids: [], zeile: 'Kein Dienst gefunden.' },
    // Without a search the collapsed groups hide their tiles again.
    { suche: '', ids: ['tolvarin', 'nextcloud', 'bald', 'immich', 'wetter'], zeile: '' },
  ];
  for (const f of faelle) {
    await feld.fill(f.suche);
    const ids = await s.page.locator('.integ-kachel').evaluateAll((k) => k.map((x) => x.dataset.id));
    assert.deepEqual([...ids].sort(), [...f.ids].sort(), f.suche);
    const zaehler = s.page.locator('.integ-treffer');
    if (f.zeile === '') assert.equal(await zaehler.count(), 0);
    else assert.equal(await zaehler.textContent(), f.zeile ?? `${f.ids.length} Treffer`);
  }
  // Searching did not change what is stored; the collapsed groups are back.
  assert.equal(await s.page.evaluate(() => localStorage.getItem('kv-integ-gruppen-zu')), '["Git & DevOps","Meine Dienste"]');
  assert.equal(await kachel(s.page, 'gitea').count(), 0);
});

test('"folgt": the tile is dimmed and the service can be neither connected nor opened', async () => {
  const s = await integOeffnen(integFake());
  await kachel(s.page, 'bald').waitFor();
  assert.ok(Number(await kachel(s.page, 'bald').evaluate((k) => getComputedStyle(k).opacity)) < 1);
  assert.equal(await kachel(s.page, 'gitea').evaluate((k) => getComputedStyle(k).opacity), '1');
  await waehlen(s.page, 'bald');
  await s.page.locator('.integ-dienst').getByText('folgt', { exact: true }).waitFor();
  assert.equal(await s.page.locator('.integ-dienst button').count(), 0);
  assert.deepEqual(integBefehle(s.aufrufe), []);
});

test('own instance: the placeholder from the hint; connecting without an address is refused before any command', async () => {
  const s = await integOeffnen(integFake());
  const faelle = [
    { id: 'gitea', platzhalter: 'https://gitea.example.org', wert: '' },
    { id: 'nextcloud', platzhalter: 'https://', wert: '' },
    { id: 'forgejo', platzhalter: 'https://git.example.org', wert: 'https://git.anna.ch' },
  ];
  for (const f of faelle) {
    await waehlen(s.page, f.id);
    const feld = s.page.getByLabel('Adresse deiner Instanz');
    assert.equal(await feld.getAttribute('placeholder'), f.platzhalter, f.id);
    assert.equal(await feld.inputValue(), f.wert, f.id);
  }
  for (const leer of ['', '   ']) {
    await waehlen(s.page, 'nextcloud');
    await s.page.getByLabel('Adresse deiner Instanz').fill(leer);
    await knopf(s.page, 'Verbinden').click();
    await fehler(s.page).getByText('Bitte zuerst die Adresse der Instanz eintragen (rechts).', { exact: true }).waitFor();
  }
  assert.deepEqual(integBefehle(s.aufrufe), []);
  await s.page.getByLabel('Adresse deiner Instanz').fill('  cloud.anna.ch ');
  await knopf(s.page, 'Verbinden').click();
  await meldung(s.page).getByText('Melde dich im neuen Fenster an. Beim Schliessen wird die Sitzung im Tresor gesichert.').waitFor();
  assert.deepEqual(integBefehle(s.aufrufe), [{ cmd: 'integ_verbinden', args: { id: 'nextcloud', basis: 'cloud.anna.ch' } }]);
  // A service with a fixed address sends no address.
  await waehlen(s.page, 'immich');
  await knopf(s.page, 'Verbinden').click();
  await bis(() => aufrufeVon(s.aufrufe, 'integ_verbinden').length === 2, 'the second connect');
  assert.deepEqual(letzter(s.aufrufe, 'integ_verbinden'), { id: 'immich', basis: null });
});

test('connecting by driver: the browser sign-in waits with "Abbrechen", the window sign-in, the API key refused', async () => {
  let warten = null;
  const fake = integFake({
    mehr: {
      integ_verbinden: ({ id }) => {
        if (id === 'wetter') bricht('Bitte den API-Schlüssel im Feld rechts eintragen.');
        if (id !== 'tolvarin') return null;
        return new Promise((fertig, abbruch) => (warten = { fertig, abbruch }));
      },
      integ_abbrechen: () => {
        warten?.abbruch({ code: 'other', message: 'Anmeldung abgebrochen.' });
        return null;
      },
    },
  });
  const s = await integOeffnen(fake);
  const warteText = 'Warte auf die Anmeldung bei Tolvarin im Browser … Nach dem Login muss der Browser die Seite „Anmeldung abgeschlossen“ zeigen.';
  await waehlen(s.page, 'tolvarin');
  await knopf(s.page, 'Verbinden').click();
  await s.page.getByText(warteText).waitFor();
  assert.equal(await knopf(s.page, 'Verbinden').count(), 0);
  // While the browser sign-in waits, other services stay usable, and coming back shows the wait again.
  await waehlen(s.page, 'vikunja');
  await knopf(s.page, 'Öffnen').click();
  await bis(() => aufrufeVon(s.aufrufe, 'integ_oeffnen').length === 1, 'open during the wait');
  await waehlen(s.page, 'tolvarin');
  await s.page.getByText(warteText).waitFor();
  await knopf(s.page, 'Abbrechen').click();
  await fehler(s.page).getByText('Anmeldung abgebrochen.', { exact: true }).waitFor();
  assert.equal(await s.page.getByText(warteText).count(), 0);
  assert.deepEqual(letzter(s.aufrufe, 'integ_abbrechen'), {});

  await knopf(s.page, 'Verbinden').click();
  await s.page.getByText(warteText).waitFor();
  fake.aendern('tolvarin', { status: 'verbunden' });
  warten.fertig(null);
  await meldung(s.page).getByText('Verbunden. „Öffnen“ zeigt die Webseite.', { exact: true }).waitFor();
  await knopf(s.page, 'Öffnen').waitFor();
  assert.deepEqual(letzter(s.aufrufe, 'integ_verbinden'), { id: 'tolvarin', basis: null });

  await waehlen(s.page, 'immich');
  await knopf(s.page, 'Verbinden').click();
  await meldung(s.page).getByText('Melde dich im neuen Fenster an. Beim Schliessen wird die Sitzung im Tresor gesichert.', { exact: true }).waitFor();

  await waehlen(s.page, 'wetter');
  await knopf(s.page, 'Verbinden').click();
  await fehler(s.page).getByText('Bitte den API-Schlüssel im Feld rechts eintragen.', { exact: true }).waitFor();
  assert.equal(await meldung(s.page).count(), 0);
});

test('API key: the header as placeholder, saving sends the key, then "gespeichert"; a refused key stays in the field', async () => {
  const fake = integFake({
    mehr: {
      integ_apikey_speichern: ({ key }) => {
        if (key.includes('\t')) bricht('Ungültiger API-Schlüssel.');
        fake.aendern('wetter', { status: 'verbunden' });
        return null;
      },
    },
  });
  const s = await integOeffnen(fake);
  await waehlen(s.page, 'wetter');
  const feld = s.page.getByLabel('API-Schlüssel');
  assert.equal(await feld.getAttribute('placeholder'), 'X-Api-Key: kv_…');
  assert.ok(await knopf(s.page, 'Speichern').isDisabled());
  await feld.fill('ab\tcd');
  await knopf(s.page, 'Speichern').click();
  await fehler(s.page).getByText('Ungültiger API-Schlüssel.', { exact: true }).waitFor();
  assert.equal(await feld.inputValue(), 'ab\tcd');
  await feld.fill(' kv_123 ');
  await knopf(s.page, 'Speichern').click();
  await meldung(s.page).getByText('Schlüssel gespeichert.', { exact: true }).waitFor();
  assert.deepEqual(letzter(s.aufrufe, 'integ_apikey_speichern'), { id: 'wetter', key: ' kv_123 ' });
  await s.page.locator('input[placeholder="gespeichert – neu eingeben zum Ersetzen"]').waitFor();
  assert.equal(await feld.inputValue(), '');
  // Only the window sign-in has credentials and a one-time key.
  assert.equal(await s.page.getByLabel('Benutzername').count(), 0);
  assert.equal(await s.page.getByLabel('2FA-Schlüssel (TOTP)', { exact: false }).count(), 0);
});

test('actions of a service: each command with its arguments and its message', async () => {
  let eingefuegt = true;
  const fake = integFake({
    mehr: {
      integ_totp_einfuegen: () => ({ code: '012345', rest: 17, eingefuegt }),
      integ_oeffnen: ({ id }) => (id === 'paperless' ? bricht('Bitte zuerst die Adresse der Instanz eintragen.') : null),
      integ_im_browser: () => {
        throw 'Command integ_im_browser not allowed by ACL';
      },
    },
  });
  const s = await integOeffnen(fake);
  const faelle = [
    { id: 'vikunja', knopf: 'Öffnen', cmd: 'integ_oeffnen', text: '' },
    { id: 'forgejo', knopf: 'Neu laden', cmd: 'integ_oeffnen', text: '' },
    { id: 'paperless', knopf: 'Trotzdem öffnen', cmd: 'integ_oeffnen', fehler: 'Bitte zuerst die Adresse der Instanz eintragen.' },
    { id: 'immich', knopf: 'Im Browser öffnen', cmd: 'integ_im_browser', fehler: 'Command integ_im_browser not allowed by ACL' },
    { id: 'forgejo', knopf: 'Anmelden aus Wallet', cmd: 'integ_fuellen', text: '' },
    { id: 'forgejo', knopf: 'Sitzung sichern & schliessen', cmd: 'integ_schliessen', text: 'Sitzung gesichert, Fenster geschlossen.' },
    {
      id: 'forgejo',
      knopf: '2FA-Code einfügen',
      cmd: 'integ_totp_einfuegen',
      text: '2FA-Code 012345 eingefügt (noch 17 s gültig). Steht er nicht im Feld, bitte ins Code-Feld klicken und nochmals drücken – oder von Hand eintippen.',
    },
    { id: 'forgejo', knopf: '2FA-Code einfügen', cmd: 'integ_totp_einfuegen', text: '2FA-Code: 012345 (noch 17 s gültig) – bitte im Fenster eintippen.', vorher: () => (eingefuegt = false) },
    { id: 'vikunja', knopf: 'Trennen', cmd: 'integ_trennen', text: 'Getrennt.', frage: '„Vikunja“ trennen? Sitzung, Zugangsdaten und Token werden aus dem Tresor gelöscht.' },
  ];
  for (const f of faelle) {
    f.vorher?.();
    await waehlen(s.page, f.id);
    const vorher = s.aufrufe.length;
    s.frage.fragen.length = 0;
    await knopf(s.page, f.knopf).click();
    await bis(() => s.aufrufe.slice(vorher).some((a) => a.cmd === f.cmd), `${f.knopf}: ${f.cmd}`);
    assert.deepEqual(letzter(s.aufrufe, f.cmd), { id: f.id }, f.knopf);
    if (f.fehler) await fehler(s.page).getByText(f.fehler, { exact: true }).waitFor();
    else if (f.text) await meldung(s.page).getByText(f.text, { exact: true }).waitFor();
    else {
      await bis(() => aufrufeVon(s.aufrufe.slice(vorher), 'integ_liste').length > 0, `${f.knopf}: the list anew`);
      assert.equal(await meldung(s.page).count(), 0, f.knopf);
      assert.equal(await fehler(s.page).count(), 0, f.knopf);
    }
    assert.deepEqual(s.frage.fragen, f.frage ? [f.frage] : [], f.knopf);
    // Every action reads the list anew: opening a window sends no event.
    await bis(() => aufrufeVon(s.aufrufe.slice(vorher), 'integ_liste').length > 0, `${f.knopf}: the list anew`);
  }

  // A question answered "no" sends nothing.
  s.frage.ja = false;
  await waehlen(s.page, 'paperless');
  const vorher = integBefehle(s.aufrufe).length;
  await knopf(s.page, 'Trennen').click();
  await bis(() => s.frage.fragen.length > 0, 'the question');
  assert.equal(integBefehle(s.aufrufe).length, vorher);

  // Without stored credentials the wallet asks for them first and calls nothing.
  await waehlen(s.page, 'jellyfin');
  await knopf(s.page, 'Anmelden aus Wallet').click();
  await fehler(s.page).getByText('Zuerst unten Zugangsdaten speichern.', { exact: true }).waitFor();
  assert.equal(integBefehle(s.aufrufe).length, vorher);
  assert.equal(
    await knopf(s.page, 'Anmelden aus Wallet').getAttribute('title'),
    'Füllt das Anmeldeformular mit den Zugangsdaten aus dem Tresor – nur auf der Anmeldeseite des Anbieters.',
  );
  // Without an open window none of the window's buttons.
  await waehlen(s.page, 'vikunja');
  for (const n of ['Anmelden aus Wallet', '2FA-Code einfügen', 'Sitzung sichern & schliessen', 'Neu laden', 'Trotzdem öffnen'])
    assert.equal(await knopf(s.page, n).count(), 0, n);
});

test('credentials and one-time key: what is sent, their messages, the removal question', async () => {
  const fake = integFake({
    mehr: {
      integ_totp_speichern: ({ schluessel }) => {
        if (schluessel === 'kaputt') bricht('Ungültiger 2FA-Schlüssel.');
        fake.aendern('immich', { hatTotp: schluessel !== '' });
        return null;
      },
    },
  });
  const s = await integOeffnen(fake);
  await waehlen(s.page, 'immich');
  const benutzer = s.page.getByLabel('Benutzername');
  const passwort = s.page.getByLabel('Passwort', { exact: true });
  assert.equal(await passwort.getAttribute('placeholder'), 'leer lassen = unverändert');
  // A blank user name would wipe the stored one: the button waits for one.
  await benutzer.fill('   ');
  assert.ok(await knopf(s.page, 'Zugangsdaten speichern').isDisabled());
  const zugang = [
    { benutzer: ' anna ', passwort: '', gesendet: { id: 'immich', benutzer: 'anna', passwort: null } },
    { benutzer: 'anna', passwort: ' "g\\eh eim" ', gesendet: { id: 'immich', benutzer: 'anna', passwort: ' "g\\eh eim" ' } },
  ];
  for (const z of zugang) {
    await benutzer.fill(z.benutzer);
    await passwort.fill(z.passwort);
    await knopf(s.page, 'Zugangsdaten speichern').click();
    await meldung(s.page).getByText('Zugangsdaten gespeichert.', { exact: true }).waitFor();
    assert.deepEqual(letzter(s.aufrufe, 'integ_zugang_speichern'), z.gesendet);
    assert.equal(await passwort.inputValue(), '');
  }

  const totp = s.page.getByLabel('2FA-Schlüssel (TOTP)');
  assert.ok(await knopf(s.page, '2FA-Schlüssel speichern').isDisabled());
  await totp.fill('   ');
  assert.ok(await knopf(s.page, '2FA-Schlüssel speichern').isDisabled());
  assert.equal(await knopf(s.page, '2FA-Schlüssel entfernen').count(), 0);
  await totp.fill('kaputt');
  await knopf(s.page, '2FA-Schlüssel speichern').click();
  await fehler(s.page).getByText('Ungültiger 2FA-Schlüssel.', { exact: true }).waitFor();
  assert.equal(await totp.inputValue(), 'kaputt');
  await totp.fill('otpauth://totp/X?secret=JBSWY3DPEHPK3PXP');
  await knopf(s.page, '2FA-Schlüssel speichern').click();
  await meldung(s.page).getByText('2FA-Schlüssel gespeichert.', { exact: true }).waitFor();
  assert.deepEqual(letzter(s.aufrufe, 'integ_totp_speichern'), { id: 'immich', schluessel: 'otpauth://totp/X?secret=JBSWY3DPEHPK3PXP' });

  // Removal: "no" keeps the key, "yes" sends the empty key.
  const gesendet = () => aufrufeVon(s.aufrufe, 'integ_totp_speichern').length;
  s.frage.ja = false;
  await knopf(s.page, '2FA-Schlüssel entfernen').click();
  await bis(() => s.frage.fragen.length === 1, 'the removal question');
  assert.deepEqual(s.frage.fragen, ['2FA-Schlüssel aus dem Tresor entfernen?']);
  assert.equal(gesendet(), 2);
  s.frage.ja = true;
  await knopf(s.page, '2FA-Schlüssel entfernen').click();
  await meldung(s.page).getByText('2FA-Schlüssel entfernt.', { exact: true }).waitFor();
  assert.deepEqual(letzter(s.aufrufe, 'integ_totp_speichern'), { id: 'immich', schluessel: '' });
  assert.equal(gesendet(), 3);
  await knopf(s.page, '2FA-Schlüssel entfernen').waitFor({ state: 'detached' });
});

test('events: "integ-geaendert" reads the list anew, a locked vault shows the unlock form', async () => {
  const fake = integFake();
  const s = await integOeffnen(fake);
  await waehlen(s.page, 'gitea');
  await s.page.locator('.integ-dienst').getByText('nicht verbunden', { exact: true }).waitFor();
  await bis(() => s.rahmen.some((a) => a.cmd === 'event|listen' && a.args.event === 'integ-geaendert'), 'listening');
  fake.aendern('gitea', { status: 'verbunden' });
  await s.ereignis('integ-geaendert', null);
  await s.page.locator('.integ-dienst').getByText('verbunden', { exact: true }).waitFor();
  assert.deepEqual(await kachelnIn(s.page, 'Meine Dienste'), ['forgejo', 'gitea', 'jellyfin', 'vikunja', 'paperless']);

  fake.stand.tresor = { open: false, exists: true };
  const status = aufrufeVon(s.aufrufe, 'tresor_status').length;
  await s.page.evaluate(() => window.dispatchEvent(new Event('korvane:tresor-gesperrt')));
  await s.page.getByLabel('Master-Passwort').waitFor();
  assert.equal(aufrufeVon(s.aufrufe, 'tresor_status').length, status + 1);
  assert.equal(await s.page.locator('.integ-kachel').count(), 0);
});

test('screenshots of the section in German and English', async () => {
  for (const sprache of ['de', 'en']) {
    const s = await integOeffnen(integFake(), { sprache, speicher: { 'kv-sprache': sprache } });
    await waehlen(s.page, 'forgejo');
    await s.page.getByText(sprache === 'en' ? 'Sign in from wallet' : 'Anmelden aus Wallet').waitFor();
    await s.page.screenshot({ path: join(fotos, `integrationen-${sprache}.png`) });
    await s.kontext.close();
  }
});

await ausfuehren();
