// The section "⚙ Admin" (users, support requests, logs, download accounts,
// feature switches) in Debian's Chromium against a scripted service
// (tests/geruest.mjs), on a stopped clock.
// node tests/admin.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ausfuehren, bis, fotos, grundKonto, grund, seiteOeffnen, test } from './geruest.mjs';

const G = 1024 ** 3;
const bricht = (message) => {
  throw { code: 'other', message };
};
// Every path the pages send in the tests below with well-formed data; the
// back end's route check is run over the same list by a unit test.
const PFADLISTE = JSON.parse(readFileSync(new URL('./admin_pfade.json', import.meta.url), 'utf8'));
const gesendet = new Set();

const NUTZER = () => [
  { name: 'chefin', quelle: 'jellyfin', aktiv: true, admin: true, moderator: true, archiv: true, zwei_faktor: true, geraete: 2, grenze: 50 * G, eigene_grenze: true, belegt: 7 * G, letzte_anmeldung: '2026-12-14T08:00:00Z', gruppen: ['Admins'] },
  { name: 'bert', quelle: 'jellyfin', aktiv: true, admin: false, moderator: false, archiv: true, zwei_faktor: true, geraete: 1, grenze: 10 * G, eigene_grenze: false, belegt: 3 * G, letzte_anmeldung: '2026-12-13T22:00:00Z', gruppen: ['Familie'] },
  { name: 'carla.m', quelle: 'lokal', aktiv: true, admin: false, moderator: false, archiv: false, zwei_faktor: false, geraete: 0, grenze: 5 * G, eigene_grenze: true, belegt: 1.2 * G, letzte_anmeldung: null, gruppen: [] },
  { name: 'dora', quelle: 'jellyfin', aktiv: false, admin: false, moderator: true, archiv: true, zwei_faktor: true, geraete: 3, grenze: 10 * G, eigene_grenze: false, belegt: 9 * G, letzte_anmeldung: '2026-12-12T10:00:00Z', gruppen: ['Moderation'] },
];
const SUPPORT = () => [
  { id: '0123456789abcdef', name: 'bert', nachricht: 'Passwort vergessen – 079 000 00 00', zeit: '2026-12-14T09:00:00Z' },
  { id: 'fedcba9876543210', name: '<b>unbekannt</b>', nachricht: 'Bitte <a href="https://example.org">hier</a> klicken', zeit: '2026-12-14T09:05:00Z' },
];

/**
 * The account service's admin routes and the download accounts, with state.
 * `tabelle` replaces single answers ("GET admin/ips": value or function of
 * the body); every request is kept in `anfragen`.
 */
function dienst(tabelle = {}) {
  const d = {
    nutzer: NUTZER(),
    support: SUPPORT(),
    ips: [{ ip: '203.0.113.7', fehlversuche: 12, bis: '2026-12-14T10:00:00Z' }],
    hilfe: {
      modus: 'moderatoren',
      quick_support: false,
      sitzungen: [{ id: 'sA1b2C3d4E5f6', helfer: 'chefin', nutzer: 'bert', beginn: '2026-12-14T08:30:00Z', ende: null, ereignisse: [{ nr: 1, zeit: '2026-12-14T08:30:00Z', art: 'beginn', text: 'chefin hilft bert' }] }],
      meldungen: [{ id: 'aaaabbbbccccdddd', von: 'bert', ueber: 'dora', sitzung: 'x', text: '<img src=x onerror=alert(1)>', zeit: '2026-12-14T08:40:00Z' }],
    },
    ki: { modus: 'aus', name: 'Kora', nachrichten_pro_tag: 100, tokens_pro_tag: 1_250_000, gateway: 'https://ki.korvane.ch/' },
    schalter: {},
    konten: {
      hoster: [{ id: '1001', hoster: 'rapidgator.net', benutzer: 'korvane-rg', gueltig: true }],
      usenet: [{ name: 'haupt', host: 'news.example.net', port: 563, ssl: true, benutzer: 'korvane', verbindungen: 20, prioritaet: 0, an: true, status: 'verbunden' }],
      indexer: { name: 'Alter Indexer', url: 'https://indexer.example.net/api' },
      prowlarr: [{ id: '7', name: 'NZBgeek', vorlage: 'nzbgeek' }],
    },
    anfragen: [],
  };
  const standard = {
    'GET admin/nutzer': () => d.nutzer,
    'POST admin/nutzer': (b) => {
      d.nutzer.push({ ...NUTZER()[2], name: b.name, eigene_grenze: false });
      return { meldung: `Lokales Konto „${b.name}“ angelegt.`, name: b.name, passwort: 'Einmal-Pw-7Xq9' };
    },
    'GET admin/ips': () => d.ips,
    'POST admin/ips/freigeben': () => ((d.ips = []), { meldung: '1 IP-Adresse(n) freigegeben.' }),
    'GET admin/support': () => d.support,
    'GET admin/hilfe': () => d.hilfe,
    'POST admin/hilfe': (b) => ((d.hilfe = { ...d.hilfe, ...b }), { meldung: `Gespeichert: ${b.modus}.` }),
    'GET admin/ki': () => d.ki,
    'POST admin/ki': (b) => ((d.ki = { ...d.ki, ...b }), { meldung: `Gespeichert: ${b.modus}.` }),
    'GET admin/ki/export': () => ({ csv: 'monat;nutzer;nachrichten;tokens\n2026-11;bert;95;48000\n' }),
    'GET admin/ki/export/2026-11': () => ({ csv: 'monat;nutzer;nachrichten;tokens\n2026-11;bert;95;48000\n' }),
  };
  d.konto = (args) => {
    const weg = `${args.method} ${args.path}`;
    d.anfragen.push({ cmd: 'konto', weg, body: args.body });
    const f = tabelle[weg] ?? standard[weg];
    if (f !== undefined) return typeof f === 'function' ? f(args.body) : f;
    let m = /^POST admin\/nutzer\/([^/]+)\/([^/]+)$/.exec(weg);
    if (m) {
      const n = d.nutzer.find((x) => x.name === m[1]);
      if (m[2] === 'loeschen') d.nutzer = d.nutzer.filter((x) => x !== n);
      if (m[2] === 'sperren') n.aktiv = args.body.wert !== 'an';
      if (m[2] === 'speicher') n.eigene_grenze = args.body.wert !== 'standard';
      return m[2] === 'passwort' ? { meldung: `Neues Passwort für „${m[1]}“.`, passwort: 'Neu-Pw-4kT2' } : { meldung: `${m[1]}: ${m[2]}` };
    }
    if ((m = /^POST admin\/support\/([^/]+)\/erledigt$/.exec(weg))) return (d.support = d.support.filter((a) => a.id !== m[1])), { meldung: 'Anfrage erledigt.' };
    if ((m = /^GET admin\/protokoll\/(\w+)$/.exec(weg))) return [{ zeit: '2026-12-14T09:00:00Z', benutzer: 'chefin', text: `Eintrag ${m[1]}` }];
    if ((m = /^POST admin\/hilfe\/(sitzung|meldung)\/([^/]+)\/(ende|erledigt)$/.exec(weg))) return { meldung: m[3] === 'ende' ? 'Sitzung beendet.' : 'Meldung erledigt.' };
    if ((m = /^(GET|POST) admin\/(\w+)$/.exec(weg))) {
      if (m[1] === 'POST') d.schalter[m[2]] = args.body;
      return m[1] === 'GET' ? (d.schalter[m[2]] ?? { modus: 'aus' }) : { meldung: `Gespeichert: ${args.body.modus}.` };
    }
    return grundKonto[weg] ?? null;
  };
  d.modKi = (args) => {
    const weg = `${args.method} ${args.path}`;
    d.anfragen.push({ cmd: 'mod_ki', weg, body: args.body });
    const f = tabelle[weg];
    if (f !== undefined) return typeof f === 'function' ? f(args.body) : f;
    if (weg === 'GET konten') return d.konten;
    if (weg === 'GET konten/prowlarr/vorlagen')
      return [
        { id: 'nzbgeek', name: 'NZBgeek', adresse_noetig: false },
        { id: 'newznab', name: 'Eigener Newznab-Indexer', adresse_noetig: true },
      ];
    if (args.method === 'POST') return { meldung: `ok ${args.path}` };
    return null;
  };
  d.von = (weg) => d.anfragen.filter((a) => a.weg === weg);
  d.bodies = (weg) => d.von(weg).map((a) => a.body);
  return d;
}

async function adminOeffnen(d = dienst(), { ich = { name: 'chefin', quelle: 'jellyfin', admin: true }, mehr = {}, sammeln = true, uhr = 'steht', speicher = {} } = {}) {
  const s = await seiteOeffnen(
    grund({ auto_login: () => 'chefin', konto: (a) => (a.path === 'konto/ich' ? (typeof ich === 'function' ? ich() : ich) : d.konto(a)), mod_ki: d.modKi, ...mehr }),
    { uhr, speicher },
  );
  s.d = d;
  s.sammeln = () => {
    for (const a of s.aufrufe) if ((a.cmd === 'konto' && a.args.path.startsWith('admin/')) || (a.cmd === 'mod_ki' && a.args.path.startsWith('konten'))) gesendet.add(`${a.cmd} ${a.args.method} ${a.args.path}`);
  };
  if (sammeln) s.page.on('close', s.sammeln);
  s.konsole = [];
  s.page.on('console', (m) => s.konsole.push(m.text()));
  await s.page.evaluate(() => {
    window.__kopiert = [];
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (t) => void window.__kopiert.push(t) }, configurable: true });
  });
  s.kopiert = () => s.page.evaluate(() => window.__kopiert);
  s.fertig = async () => {
    if (sammeln) s.sammeln();
  };
  await s.page.getByRole('tab', { name: '⚙ Admin' }).click();
  return s;
}
/** Waits until a field was emptied (the page empties it once the service answered). */
async function wirdLeer(feld) {
  for (let i = 0; i < 500 && (await feld.inputValue()) !== ''; i++) await new Promise((r) => setTimeout(r, 20));
  assert.equal(await feld.inputValue(), '');
}
const reiter = (page, name) => page.getByRole('tab', { name }).click();
const nutzerOeffnen = async (page, name) => {
  await page.getByRole('button', { name, exact: true }).click();
  return page.getByRole('dialog', { name: `Nutzer ${name}` });
};

test('the section appears only when "konto/ich" answers admin true', async () => {
  for (const [ich, sichtbar] of [
    [{ name: 'chefin', admin: true }, true],
    [{ name: 'chefin', admin: false }, false],
    [{ name: 'chefin', admin: 'true' }, false],
    [{ name: 'chefin' }, false],
    [null, false],
  ]) {
    const d = dienst();
    const { page, aufrufe } = await seiteOeffnen(grund({ auto_login: () => 'chefin', konto: (a) => (a.path === 'konto/ich' ? ich : d.konto(a)) }));
    await bis(() => aufrufe.some((a) => a.cmd === 'konto' && a.args.path === 'konto/ich'), 'the account is read');
    await page.getByRole('tab', { name: '💬 Chat' }).waitFor();
    if (sichtbar) await page.getByRole('tab', { name: '⚙ Admin' }).waitFor();
    else await page.waitForTimeout(100);
    assert.equal(await page.getByRole('tab', { name: '⚙ Admin' }).count(), sichtbar ? 1 : 0, JSON.stringify(ich));
    assert.equal(d.anfragen.filter((a) => a.weg.includes(' admin/')).length, 0, 'nothing of the admin routes is read before the section is opened');
    await page.context().close();
  }
});

test('every tab is reachable; screenshots of each', async () => {
  const s = await adminOeffnen();
  const tabs = ['👥 Nutzer', '🆘 Support', '📜 Protokoll', '🔑 Download-Konten', '🤝 Hilfe', '🖥 SSH', '🎬 Player', '📦 Software', '💻 Computer-Backup', '🔗 Integrationen', '📧 Mail', '💬 Chat', '☁ Container', '🤖 KI'];
  const namen = await s.page.locator('.admin-reiter [role=tab]').allInnerTexts();
  assert.deepEqual(
    namen.map((n) => n.replace(/\s*\d+$/, '')),
    tabs,
  );
  for (const [i, name] of tabs.entries()) {
    await s.page.locator('.admin-reiter [role=tab]').nth(i).click();
    await s.page.locator('.admin-reiter [role=tab][aria-selected=true]').filter({ hasText: name }).waitFor();
    await s.page.waitForTimeout(50);
    await s.page.screenshot({ path: join(fotos, `admin-${String(i + 1).padStart(2, '0')}.png`) });
  }
  await s.fertig();
});

test('users: search, a local account whose password is shown once and gone after the dialog closes', async () => {
  const s = await adminOeffnen();
  const { page } = s;
  await page.getByRole('button', { name: 'bert', exact: true }).waitFor();
  await page.getByLabel('Nutzer suchen').fill('MOD');
  await page.getByRole('button', { name: 'dora', exact: true }).waitFor();
  assert.equal(await page.getByRole('button', { name: 'bert', exact: true }).count(), 0, 'search by group, ignoring case');
  await page.getByLabel('Nutzer suchen').fill('');

  await page.getByRole('button', { name: 'Lokales Konto anlegen' }).click();
  const dlg = page.getByRole('dialog', { name: 'Lokales Konto anlegen' });
  await dlg.getByText('Lokale Konten sehen nur den persönlichen Bereich.', { exact: false }).waitFor();
  await dlg.getByRole('button', { name: 'Anlegen' }).click();
  await dlg.getByText('Bitte einen Namen eingeben.').waitFor();
  await dlg.getByLabel('Name').fill('   ');
  await dlg.getByRole('button', { name: 'Anlegen' }).click();
  assert.equal(s.d.von('POST admin/nutzer').length, 0, 'a blank name is not sent');
  await dlg.getByLabel('Name').fill(' emil ');
  await dlg.getByLabel('Name').press('Enter');
  await dlg.getByText('Nur jetzt sichtbar – bitte sicher an die Person weitergeben.').waitFor();
  assert.deepEqual(s.d.bodies('POST admin/nutzer'), [{ name: 'emil' }]);
  assert.equal(await dlg.getByLabel('Neues Passwort').innerText(), 'Einmal-Pw-7Xq9');
  await dlg.getByRole('button', { name: 'Kopieren' }).click();
  assert.deepEqual(await s.kopiert(), ['Einmal-Pw-7Xq9']);
  await dlg.getByRole('button', { name: 'Fertig' }).click();
  await page.getByRole('button', { name: 'emil', exact: true }).waitFor();
  assert.equal(await page.getByText('Einmal-Pw-7Xq9').count(), 0, 'gone once the dialog is closed');
  await page.getByRole('button', { name: 'Lokales Konto anlegen' }).click();
  assert.equal(await page.getByRole('dialog').getByLabel('Name').inputValue(), '', 'the field starts empty again');
  const gespeichert = await page.evaluate(() => JSON.stringify({ ...localStorage }));
  assert.ok(!gespeichert.includes('Einmal-Pw'), 'no password in local storage');
  await page.getByRole('dialog').getByRole('button', { name: 'Abbrechen' }).click();
  await page.getByRole('button', { name: 'Alle freigeben' }).click();
  await page.getByText('Keine IP gesperrt.').waitFor();
  assert.deepEqual(s.d.bodies('POST admin/ips/freigeben'), [{}]);
  assert.ok(!s.konsole.some((z) => z.includes('Einmal-Pw')), 'no password in the console');
  await s.fertig();
});

test('the storage limit takes a number directly followed by M, G or T', async () => {
  const faelle = [
    ['5G', true],
    ['1.5T', true],
    ['-2.5M', true],
    [' +10G ', true],
    ['5', false],
    ['5 G', false],
    ['5g', false],
    ['1,5T', false],
    ['G', false],
  ];
  const s = await adminOeffnen();
  const dlg = await nutzerOeffnen(s.page, 'bert');
  for (const [eingabe, ok] of faelle) {
    await dlg.getByLabel('Speichergrenze').fill(eingabe);
    assert.equal(await dlg.getByRole('button', { name: 'Setzen', exact: true }).isEnabled(), ok, eingabe);
    await dlg.getByLabel('Speichergrenze').press('Enter');
    if (ok) await bis(() => s.d.von('POST admin/nutzer/bert/speicher').length > 0, 'the limit is sent');
    else await dlg.getByText('Grenze als Zahl direkt mit M, G oder T angeben', { exact: false }).waitFor();
    const gesendet = s.d.bodies('POST admin/nutzer/bert/speicher');
    assert.deepEqual(gesendet, ok ? [{ wert: eingabe.trim(), abs: false }] : [], eingabe);
    s.d.anfragen.length = 0;
    await dlg.getByLabel('Speichergrenze').fill('');
  }
  assert.equal(await dlg.getByRole('button', { name: 'Standard' }).count(), 1, 'after setting a limit the user has an own one');
  await s.fertig();
});

test('deletion is enabled only by the exact name; lock, roles and 2FA follow the user', async () => {
  const s = await adminOeffnen();
  let dlg = await nutzerOeffnen(s.page, 'bert');
  const loeschen = dlg.getByRole('button', { name: 'Konto löschen' });
  assert.equal(await dlg.getByLabel('Name zum Bestätigen').getAttribute('placeholder'), 'zum Bestätigen „bert“ eingeben');
  for (const getippt of ['', 'ber', 'Bert', 'bert ', ' bert', 'berta']) {
    await dlg.getByLabel('Name zum Bestätigen').fill(getippt);
    assert.equal(await loeschen.isEnabled(), false, JSON.stringify(getippt));
  }
  await dlg.getByLabel('Name zum Bestätigen').fill('bert');
  assert.equal(await loeschen.isEnabled(), true);

  // Actions of another user.
  await dlg.getByRole('button', { name: '🔒 Sperren' }).click();
  await dlg.getByText('bert: sperren').waitFor();
  await dlg.getByRole('button', { name: '🔓 Entsperren' }).waitFor();
  await dlg.getByRole('button', { name: '2FA zurücksetzen' }).click();
  await dlg.getByRole('button', { name: '🛡 Zum Moderator machen' }).click();
  await dlg.getByRole('button', { name: '⚙ Zum Admin machen' }).click();
  await dlg.getByRole('button', { name: 'Archiv-Zugang entziehen' }).click();
  await bis(() => s.d.von('POST admin/nutzer/bert/archiv').length === 1, 'the archive right is sent');
  assert.deepEqual(
    s.d.anfragen.filter((a) => a.weg.startsWith('POST admin/nutzer/bert/')).map((a) => [a.weg.split('/').pop(), a.body.wert]),
    [['sperren', 'an'], ['2fa-zuruecksetzen', null], ['moderator', 'an'], ['admin', 'an'], ['archiv', 'aus']],
  );
  assert.equal(await dlg.getByText('Rollen gelten bei Jellyfin-Konten nach der nächsten Anmeldung vollständig.').count(), 1);

  // A new password, once, with the check box passed as abs.
  await dlg.getByLabel('auch für die Hörbücher übernehmen').uncheck();
  await dlg.getByRole('button', { name: '🔑 Neues Passwort erzeugen' }).click();
  await dlg.getByLabel('Neues Passwort').waitFor();
  assert.equal(await dlg.getByLabel('Neues Passwort').innerText(), 'Neu-Pw-4kT2');
  assert.deepEqual(s.d.bodies('POST admin/nutzer/bert/passwort'), [{ wert: null, abs: false }]);
  await loeschen.click();
  await s.page.getByRole('dialog').waitFor({ state: 'detached' });
  assert.deepEqual(s.d.bodies('POST admin/nutzer/bert/loeschen'), [{ wert: 'bert', abs: false }]);
  await s.page.getByText('bert: loeschen').waitFor();
  assert.equal(await s.page.getByRole('button', { name: 'bert', exact: true }).count(), 0);
  assert.equal(await s.page.getByText('Neu-Pw-4kT2').count(), 0);

  // Oneself: no lock, no removal of the own admin right, no deletion.
  dlg = await nutzerOeffnen(s.page, 'chefin');
  for (const name of ['🔒 Sperren', '⚙ Admin-Recht entziehen', 'Konto löschen'])
    assert.equal(await dlg.getByRole('button', { name }).count(), 0, name);
  assert.equal(await dlg.getByText('Moderatoren haben immer Archiv-Zugang').count(), 1);
  await dlg.getByRole('button', { name: 'Schliessen' }).click();
  // A local account: its own texts, no 2FA reset without 2FA, no "Standard" without an own limit.
  dlg = await nutzerOeffnen(s.page, 'carla.m');
  await dlg.getByText('lokales Konto · Letzte Anmeldung: nie').waitFor();
  await dlg.getByText('Setzt das Passwort des lokalen Kontos.').waitFor();
  assert.equal(await dlg.getByRole('button', { name: '2FA zurücksetzen' }).count(), 0);
  assert.equal(await dlg.getByRole('button', { name: 'Standard' }).count(), 1);
  await s.fertig();
});

test('support: each request warns that the name is unchecked; the badge is re-read every 60 s while the view is shown', async () => {
  const s = await adminOeffnen();
  const { page } = s;
  await page.getByRole('tab', { name: '🆘 Support 2' }).waitFor();
  await reiter(page, /^🆘 Support/);
  await page.getByText('Anfragen „Passwort vergessen“').waitFor();
  assert.equal(await page.getByText('Name nicht geprüft – die Person vor dem Zurücksetzen auf sicherem Weg bestätigen.').count(), 2);
  // Service texts as text, never as markup.
  await page.getByText('<b>unbekannt</b>').waitFor();
  assert.equal(await page.locator('.support-anfrage b, .support-anfrage a').count(), 0);
  await page.getByText('Bitte <a href="https://example.org">hier</a> klicken').waitFor();

  const lesen = () => s.d.von('GET admin/support').length;
  assert.equal(lesen(), 1);
  await page.clock.runFor(59_000);
  assert.equal(lesen(), 1);
  s.d.support.push({ id: '1111222233334444', name: 'emil', nachricht: '', zeit: '2026-12-14T10:00:00Z' });
  await page.clock.runFor(1_000);
  await bis(() => lesen() === 2, 'read again after 60 s');
  await page.getByRole('tab', { name: '🆘 Support 3' }).waitFor();

  await page.getByRole('button', { name: '✓ Erledigt' }).first().click();
  await page.getByRole('tab', { name: '🆘 Support 2' }).waitFor();
  assert.deepEqual(s.d.bodies('POST admin/support/0123456789abcdef/erledigt'), [{}]);
  // "Konto öffnen" opens the user named.
  await page.getByRole('button', { name: 'Konto öffnen' }).first().click();
  await page.getByText('Kein Konto „<b>unbekannt</b>“ gefunden.').waitFor();
  await reiter(page, /^🆘 Support/);
  await page.getByRole('button', { name: 'Konto öffnen' }).last().click();
  await page.getByRole('dialog', { name: 'Nutzer emil' }).waitFor({ state: 'detached' }).catch(() => undefined);

  // Not while the window is hidden.
  await page.evaluate(() => Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true }));
  const versteckt = lesen();
  await page.clock.runFor(120_000);
  await page.waitForTimeout(50);
  assert.equal(lesen(), versteckt, 'no read while the window is hidden');
  await page.evaluate(() => Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true }));
  await page.clock.runFor(60_000);
  await bis(() => lesen() === versteckt + 1, 'read again once visible');

  // Gone with the view: no more reads.
  await page.locator('nav.kopf').getByRole('tab', { name: '💬 Chat' }).click();
  const vorher = lesen();
  await page.clock.runFor(180_000);
  await page.waitForTimeout(50);
  assert.equal(lesen(), vorher, 'the poll stops when the section goes');
  await s.fertig();
});

test('a slow support answer is not asked twice, and an answer a later read overtook is dropped', async () => {
  const warten = [];
  let antwort = SUPPORT();
  const d = dienst({ 'GET admin/support': () => new Promise((fertig) => warten.push(() => fertig(antwort))) });
  const s = await adminOeffnen(d);
  await bis(() => warten.length === 1, 'the first read');
  await s.page.clock.runFor(180_000);
  await s.page.waitForTimeout(50);
  assert.equal(d.von('GET admin/support').length, 1, 'no second read while the first still runs');
  warten.shift()();
  await s.page.getByRole('tab', { name: '🆘 Support 2' }).waitFor();
  // A read started by "Erledigt" overtakes the poll's read that is still out.
  await reiter(s.page, /^🆘 Support/);
  await s.page.clock.runFor(60_000);
  await bis(() => warten.length === 1, 'the poll reads');
  const alt = warten.shift();
  await s.page.getByRole('button', { name: '✓ Erledigt' }).first().click();
  await bis(() => warten.length === 1, 'read after the action');
  antwort = SUPPORT().slice(1);
  warten.shift()();
  await s.page.getByRole('tab', { name: '🆘 Support 1' }).waitFor();
  antwort = SUPPORT();
  alt();
  await s.page.waitForTimeout(100);
  assert.equal(await s.page.getByRole('tab', { name: '🆘 Support 1' }).count(), 1, 'the overtaken answer changed nothing');
  await s.fertig();
});

test('logs: the kinds in order; switching drops the answer of the kind before', async () => {
  const warten = {};
  const d = dienst({
    'GET admin/protokoll/admin': () => new Promise((f) => (warten.admin = () => f([{ zeit: '2026-12-14T09:00:00Z', benutzer: 'chefin', text: 'überholter Eintrag' }]))),
    'GET admin/protokoll/viren': [],
  });
  const s = await adminOeffnen(d);
  await reiter(s.page, '📜 Protokoll');
  const arten = await s.page.locator('select option').allInnerTexts();
  assert.deepEqual(arten, ['Admin-Aktionen', 'Konten & Speicher', 'Anmeldungen (Jellyfin)', 'Uploads', 'Virenfunde', 'Moderation', 'Remote-Hilfe', 'SSH-Konsole', 'KI-Assistent', 'Chat: Signal/Telegram', 'Entwickler-Container', 'Shared (geteilte Links)', 'Software-Katalog', 'Computer-Backup']);
  await bis(() => warten.admin, 'the admin log is asked for');
  await s.page.getByRole('combobox').selectOption('viren');
  await s.page.getByText('Keine Einträge.').waitFor();
  warten.admin();
  await s.page.waitForTimeout(100);
  assert.equal(await s.page.getByText('überholter Eintrag', { exact: false }).count(), 0);
  await s.page.getByRole('combobox').selectOption('konten');
  await s.page.getByText('chefin · Eintrag konten', { exact: false }).waitFor();
  await s.fertig();
});

test('feature switches: "alle" only after the confirmation; help and the assistant send their whole record', async () => {
  const s = await adminOeffnen();
  const { page } = s;
  await reiter(page, '🖥 SSH');
  await page.getByLabel('Niemand sieht den Tab „SSH“.').waitFor();
  assert.equal(await page.getByLabel('Niemand sieht den Tab „SSH“.').isChecked(), true);
  await page.getByLabel('Alle angemeldeten Nutzer mit aktiver 2-Faktor-Anmeldung.').click();
  const frage = page.getByRole('dialog', { name: 'Für alle freischalten?' });
  await frage.getByRole('button', { name: 'Abbrechen' }).click();
  assert.deepEqual(s.d.bodies('POST admin/ssh'), [], 'cancelled: nothing sent');
  assert.equal(await page.getByLabel('Niemand sieht den Tab „SSH“.').isChecked(), true);
  await page.getByLabel('Alle angemeldeten Nutzer mit aktiver 2-Faktor-Anmeldung.').click();
  await frage.getByRole('button', { name: 'Ja, für alle freischalten' }).click();
  await page.getByText('Gespeichert: alle.').waitFor();
  await page.getByLabel('Moderatoren und Admins (Testphase).').click();
  await bis(() => s.d.von('POST admin/ssh').length === 2, 'the second change');
  assert.deepEqual(s.d.bodies('POST admin/ssh'), [{ modus: 'alle' }, { modus: 'moderatoren' }]);

  await reiter(page, '🤝 Hilfe');
  await page.getByText('chefin hilft bert', { exact: false }).first().waitFor();
  await page.getByText('<img src=x onerror=alert(1)>').waitFor();
  await page.getByLabel('⚡ Quick Support – Freigabe').click();
  await bis(() => s.d.von('POST admin/hilfe').length === 1, 'quick support is sent');
  await page.getByLabel('Niemand sieht den Tab „Hilfe“; laufende Sitzungen werden beendet.').click();
  await bis(() => s.d.von('POST admin/hilfe').length === 2, 'the mode is sent');
  assert.deepEqual(s.d.bodies('POST admin/hilfe'), [
    { modus: 'moderatoren', quick_support: true },
    { modus: 'aus', quick_support: true },
  ]);
  await page.getByRole('button', { name: 'Beenden' }).click();
  await page.getByRole('button', { name: 'Erledigt' }).click();
  await bis(() => s.d.von('POST admin/hilfe/meldung/aaaabbbbccccdddd/erledigt').length === 1, 'the report is done');
  assert.equal(s.d.von('POST admin/hilfe/sitzung/sA1b2C3d4E5f6/ende').length, 1);
  await s.fertig();
});

test('the assistant: "Mio." and "Tsd.", limits, and the usage export saved only where our save dialog answered', async () => {
  const wahl = { pfad: null };
  const s = await adminOeffnen(dienst(), { mehr: { 'dialog|save': () => wahl.pfad, text_speichern: () => null } });
  const { page, aufrufe, rahmen } = s;
  await reiter(page, '🤖 KI');
  const tokens = page.getByLabel('Agent-Tokens pro Tag');
  await tokens.waitFor();
  for (const [zahl, zeigt] of [
    ['1250000', /^= 1\.2 Mio\.$/],
    ['15300000', /^= 15 Mio\.$/],
    ['48000', /^= 48 Tsd\.$/],
    ['9999', /^= 9.?999$/],
  ]) {
    await tokens.fill(zahl);
    assert.match(await page.locator('.admin-block .leise').filter({ hasText: '=' }).innerText(), zeigt, zahl);
  }
  await page.getByLabel('Nachrichten pro Tag').fill('abc');
  await page.getByRole('button', { name: 'Speichern', exact: true }).click();
  await page.getByText('Tageslimits als ganze Zahlen ab 0 angeben.').waitFor();
  await page.getByLabel('Nachrichten pro Tag').fill('50');
  await page.getByRole('button', { name: 'Speichern', exact: true }).click();
  await bis(() => s.d.von('POST admin/ki').length === 1, 'the limits are sent');
  assert.deepEqual(s.d.bodies('POST admin/ki'), [{ modus: 'aus', name: 'Kora', nachrichten_pro_tag: 50, tokens_pro_tag: 9999, gateway: 'https://ki.korvane.ch/' }]);
  await page.getByRole('button', { name: 'KI-Gateway öffnen' }).click();
  await bis(() => aufrufe.some((a) => a.cmd === 'link_oeffnen'), 'the gateway opens');
  assert.deepEqual(aufrufe.filter((a) => a.cmd === 'link_oeffnen').map((a) => a.args), [{ url: 'https://ki.korvane.ch/' }]);

  const speichern = page.getByRole('button', { name: 'KI-Verbrauch als CSV speichern' });
  await page.getByLabel('Monat').fill('2026/11');
  await speichern.click();
  await page.getByText('Monat als JJJJ-MM angeben oder leer lassen.').waitFor();
  assert.equal(s.d.anfragen.filter((a) => a.weg.includes('export/')).length, 0, 'an ill-formed month is not sent');
  await page.getByLabel('Monat').fill('');
  // Cancelled: nothing is written.
  await speichern.click();
  await bis(() => rahmen.some((r) => r.cmd === 'dialog|save'), 'the save dialog opens');
  await page.waitForTimeout(100);
  assert.equal(aufrufe.filter((a) => a.cmd === 'text_speichern').length, 0, 'cancelled: nothing written');
  assert.deepEqual(rahmen.find((r) => r.cmd === 'dialog|save').args, {
    title: 'KI-Verbrauch als CSV speichern',
    defaultPath: 'ki-verbrauch-alles.csv',
    filters: [{ name: 'CSV', extensions: ['csv'] }],
  });
  // Chosen: written to exactly that path.
  wahl.pfad = '/home/chefin/ki-2026-11.csv';
  await page.getByLabel('Monat').fill('2026-11');
  await speichern.click();
  await page.getByText('Gespeichert: /home/chefin/ki-2026-11.csv').waitFor();
  assert.deepEqual(aufrufe.filter((a) => a.cmd === 'text_speichern').map((a) => a.args), [
    { pfad: '/home/chefin/ki-2026-11.csv', inhalt: 'monat;nutzer;nachrichten;tokens\n2026-11;bert;95;48000\n' },
  ]);
  await page.getByRole('button', { name: 'Kopieren' }).click();
  await page.getByText('KI-Verbrauch kopiert.').waitFor();
  assert.deepEqual(await s.kopiert(), ['monat;nutzer;nachrichten;tokens\n2026-11;bert;95;48000\n']);
  await s.fertig();
});

test('download accounts: the bodies the service takes; typed passwords and keys are emptied after saving', async () => {
  const s = await adminOeffnen();
  const { page } = s;
  await reiter(page, '🔑 Download-Konten');
  await page.getByText('rapidgator.net').waitFor();
  // Premium hosters: one per hoster, "Ändern" takes hoster and user, never the password.
  await page.getByRole('button', { name: 'Speichern', exact: true }).click();
  await page.getByText('Hoster, Benutzer und Passwort angeben.').waitFor();
  await page.getByRole('button', { name: 'Ändern' }).click();
  assert.equal(await page.getByLabel('Hoster', { exact: true }).inputValue(), 'rapidgator.net');
  assert.equal(await page.getByLabel('Hoster-Passwort').inputValue(), '');
  await page.getByLabel('Hoster-Passwort').fill('rg-neu');
  await page.getByRole('button', { name: 'Speichern', exact: true }).click();
  await page.getByText('ok konten/hoster', { exact: true }).waitFor();
  assert.deepEqual(s.d.bodies('POST konten/hoster'), [{ hoster: 'rapidgator.net', benutzer: 'korvane-rg', passwort: 'rg-neu' }]);
  await wirdLeer(page.getByLabel('Hoster-Passwort'));
  await page.getByRole('button', { name: 'Entfernen' }).first().click();
  await bis(() => s.d.von('POST konten/hoster/1001/entfernen').length === 1, 'the account is removed');

  // Usenet: port 563 with TLS, the role as priority.
  await page.getByText('Haupt-Server').waitFor();
  await page.getByLabel('Usenet-Server').fill('news.neu.example');
  await page.getByLabel('Usenet-Benutzer').fill('u');
  await page.getByLabel('Usenet-Passwort').fill('nn-neu');
  await page.getByLabel('Verbindungen').fill('0');
  await page.getByLabel('Servername').fill('neu');
  await page.getByLabel('Reserve-Server').check();
  await page.getByRole('button', { name: 'Server hinzufügen' }).click();
  await page.getByText('Verbindungen: eine ganze Zahl von 1 bis 100.').waitFor();
  await page.getByLabel('Verbindungen').fill('10');
  await page.getByRole('button', { name: 'Server hinzufügen' }).click();
  await bis(() => s.d.von('POST konten/usenet').length === 1, 'the server is added');
  assert.deepEqual(s.d.bodies('POST konten/usenet'), [{ host: 'news.neu.example', port: 563, ssl: true, benutzer: 'u', passwort: 'nn-neu', verbindungen: 10, name: 'neu', prioritaet: 1 }]);
  await wirdLeer(page.getByLabel('Usenet-Passwort'));
  await page.getByRole('button', { name: 'Ausschalten' }).click();
  await page.getByRole('button', { name: 'Server entfernen' }).click();
  await bis(() => s.d.von('POST konten/usenet/haupt/entfernen').length === 1, 'the server is removed');
  assert.deepEqual(s.d.bodies('POST konten/usenet/haupt/schalten'), [{ an: false }]);

  // The combined search: a template that needs an address asks for it.
  await page.getByLabel('Indexer-Vorlage').selectOption('newznab');
  await page.getByLabel('API-Schlüssel').fill('pk-neu');
  await page.getByRole('button', { name: 'Testen + hinzufügen' }).click();
  await page.getByText('Dieser Indexer braucht eine Adresse.').waitFor();
  await page.getByLabel('Indexer-Adresse').fill('https://nzb.example.org');
  await page.getByRole('button', { name: 'Testen + hinzufügen' }).click();
  await bis(() => s.d.von('POST konten/prowlarr').length === 1, 'the indexer is added');
  assert.deepEqual(s.d.bodies('POST konten/prowlarr'), [{ vorlage: 'newznab', schluessel: 'pk-neu', adresse: 'https://nzb.example.org', name: 'Eigener Newznab-Indexer' }]);
  await page.getByText('Der gespeicherte Schlüssel wird direkt übernommen.').waitFor();
  await page.getByRole('button', { name: 'Einzelnen Indexer übernehmen' }).click();
  await bis(() => s.d.von('POST konten/prowlarr/uebernehmen').length === 1, 'the single indexer is taken over');
  await page.locator('.admin-block').filter({ hasText: 'NZBgeek' }).getByRole('button', { name: 'Entfernen' }).click();
  await bis(() => s.d.von('POST konten/prowlarr/7/entfernen').length === 1, 'the indexer is removed');

  // The single indexer.
  await page.getByLabel('Indexer-URL').fill('ftp://x');
  await page.getByLabel('Indexer-Name').fill('Neu');
  await page.getByLabel('Indexer-Schlüssel').fill('ix-neu');
  await page.getByRole('button', { name: 'Testen + speichern' }).click();
  await page.getByText('Adresse (http/https), Name und Schlüssel angeben.').waitFor();
  await page.getByLabel('Indexer-URL').fill('https://ix.example.org/api');
  await page.getByRole('button', { name: 'Testen + speichern' }).click();
  await bis(() => s.d.von('POST konten/indexer').length === 1, 'the indexer is saved');
  assert.deepEqual(s.d.bodies('POST konten/indexer'), [{ url: 'https://ix.example.org/api', name: 'Neu', schluessel: 'ix-neu' }]);
  await wirdLeer(page.getByLabel('Indexer-Schlüssel'));
  await page.locator('.admin-block').filter({ hasText: 'Einzelner Indexer' }).getByRole('button', { name: 'Entfernen' }).click();
  await bis(() => s.d.von('POST konten/indexer/entfernen').length === 1, 'the indexer is removed');

  const gespeichert = await page.evaluate(() => JSON.stringify({ ...localStorage }));
  for (const geheim of ['rg-neu', 'nn-neu', 'pk-neu', 'ix-neu']) {
    assert.ok(!gespeichert.includes(geheim), `${geheim} not in local storage`);
    assert.ok(!s.konsole.some((z) => z.includes(geheim)), `${geheim} not in the console`);
  }
  await s.fertig();
});

test('bad input: each shows its text in the error line of its tab and the rest keeps working', async () => {
  const unerreichbar = () => bricht('Konto-Dienst nicht erreichbar.');
  // The service down for the users; the blocked addresses still show.
  let s = await adminOeffnen(dienst({ 'GET admin/nutzer': unerreichbar }), { sammeln: false });
  await s.page.getByRole('alert').filter({ hasText: 'Konto-Dienst nicht erreichbar.' }).waitFor();
  await s.page.getByText('203.0.113.7').waitFor();
  await s.page.context().close();

  // Answers with missing members or of the wrong type: the view shows what it can.
  for (const antwort of [[{ name: 'nur-name' }, { name: 42 }, null, 'text', { name: 'x', grenze: '5G', gruppen: 'a', letzte_anmeldung: 7 }], { kaputt: true }, 'kein json', null]) {
    s = await adminOeffnen(dienst({ 'GET admin/nutzer': antwort, 'GET admin/support': { anfragen: [{ name: 'ohne-id' }, 7] } }), { sammeln: false });
    await s.page.getByRole('button', { name: 'Lokales Konto anlegen' }).waitFor();
    await s.page.waitForTimeout(100);
    assert.equal(await s.page.getByText('Da ist etwas schiefgelaufen').count(), 0, JSON.stringify(antwort));
    if (Array.isArray(antwort)) {
      const dlg = await nutzerOeffnen(s.page, 'nur-name');
      await dlg.getByText('Letzte Anmeldung: nie').waitFor();
      await dlg.getByRole('button', { name: 'Schliessen' }).click();
      const x = await nutzerOeffnen(s.page, 'x');
      await x.getByRole('button', { name: 'Schliessen' }).click();
    }
    await reiter(s.page, /^🆘 Support/);
    await s.page.getByText('Keine offenen Anfragen.').waitFor();
    assert.equal(await s.page.getByText('Da ist etwas schiefgelaufen').count(), 0);
    await s.page.context().close();
  }

  // Every other tab with answers of the wrong shape.
  const schief = dienst({
    'GET konten': { hoster: 'x', usenet: [null, 5, { name: 'ohne-rest' }], indexer: 'x', prowlarr: {} },
    'GET konten/prowlarr/vorlagen': { x: 1 },
    'GET admin/hilfe': { modus: 7, sitzungen: 'x', meldungen: [1, { id: 'aaaabbbbccccdddd' }] },
    'GET admin/ki': [],
    'GET admin/ssh': 'aus',
    'GET admin/protokoll/admin': { zeilen: ['eine Zeile', 3, { text: 'ein Satz' }] },
  });
  s = await adminOeffnen(schief, { sammeln: false });
  for (const [tab, zeigt] of [
    ['🔑 Download-Konten', 'ohne-rest'],
    ['🤝 Hilfe', 'Keine laufende Sitzung.'],
    ['🤖 KI', 'Verbrauch exportieren:'],
    ['🖥 SSH', 'Niemand sieht den Tab „SSH“.'],
    ['📜 Protokoll', 'ein Satz'],
  ]) {
    await reiter(s.page, tab);
    await s.page.getByText(zeigt, { exact: false }).first().waitFor();
    assert.equal(await s.page.getByText('Da ist etwas schiefgelaufen').count(), 0, tab);
  }
  await s.page.getByText('eine Zeile').waitFor();
  await s.page.context().close();

  // An id outside its form: the command refuses it, the next request still goes.
  const d = dienst();
  d.support = [{ id: '../../x', name: 'mallory', nachricht: '', zeit: '' }, ...SUPPORT()];
  s = await adminOeffnen(d, {
    sammeln: false,
    mehr: { konto: (a) => (a.path.includes('..') ? bricht('Ungültige Anfrage.') : a.path === 'konto/ich' ? { name: 'chefin', admin: true } : d.konto(a)) },
  });
  await reiter(s.page, /^🆘 Support/);
  await s.page.getByRole('button', { name: '✓ Erledigt' }).first().click();
  await s.page.getByRole('alert').filter({ hasText: 'Ungültige Anfrage.' }).waitFor();
  await s.page.getByRole('button', { name: '✓ Erledigt' }).nth(1).click();
  await bis(() => d.von('POST admin/support/0123456789abcdef/erledigt').length === 1, 'the well-formed request is sent');
  await s.page.context().close();

  // Signed out during a poll: the error shows, nothing else breaks.
  let abgemeldet = false;
  s = await adminOeffnen(dienst({ 'GET admin/support': () => (abgemeldet ? Promise.reject({ code: 'not_logged_in', message: 'Nicht angemeldet.' }) : SUPPORT()) }), { sammeln: false });
  await reiter(s.page, /^🆘 Support/);
  await s.page.getByText('<b>unbekannt</b>').waitFor();
  abgemeldet = true;
  await s.page.clock.runFor(60_000);
  await s.page.getByRole('alert').filter({ hasText: 'Nicht angemeldet.' }).waitFor();
  await s.page.context().close();

  // A slow action: every action button waits, nothing is sent twice.
  let loslassen;
  const langsam = dienst({ 'POST admin/nutzer/bert/sperren': () => new Promise((f) => (loslassen = () => f({ meldung: 'bert: gesperrt' }))) });
  s = await adminOeffnen(langsam, { sammeln: false });
  const dlg = await nutzerOeffnen(s.page, 'bert');
  await dlg.getByRole('button', { name: '🔒 Sperren' }).click();
  await bis(() => loslassen, 'the lock is sent');
  for (const name of ['🔒 Sperren', '🛡 Zum Moderator machen', '2FA zurücksetzen', '🔑 Neues Passwort erzeugen'])
    assert.equal(await dlg.getByRole('button', { name }).isDisabled(), true, name);
  await dlg.getByRole('button', { name: '🔒 Sperren' }).click({ force: true });
  loslassen();
  await dlg.getByText('bert: gesperrt').waitFor();
  assert.equal(langsam.von('POST admin/nutzer/bert/sperren').length, 1);
});

test('a shown password is gone when its dialog closes and never reaches the crash record', async () => {
  const s = await adminOeffnen();
  const { page } = s;
  let dlg = await nutzerOeffnen(page, 'bert');
  await dlg.getByRole('button', { name: '🔑 Neues Passwort erzeugen' }).click();
  await dlg.getByText('Neu-Pw-4kT2').waitFor();
  await dlg.getByRole('button', { name: 'Schliessen' }).click();
  dlg = await nutzerOeffnen(page, 'bert');
  assert.equal(await page.getByText('Neu-Pw-4kT2').count(), 0, 'not shown again after the dialog closed');
  await dlg.getByRole('button', { name: '🔑 Neues Passwort erzeugen' }).click();
  await dlg.getByText('Neu-Pw-4kT2').waitFor();
  // The view throws while the password is shown: the error page, and a crash record without it.
  await page.evaluate(() => {
    Date.prototype.toLocaleString = () => {
      throw new Error('Anzeige kaputt');
    };
  });
  await dlg.getByLabel('Speichergrenze').fill('1');
  await page.getByText('Da ist etwas schiefgelaufen').waitFor();
  const absturz = await page.evaluate(() => localStorage.getItem('kv-letzter-absturz'));
  assert.ok(absturz && absturz.includes('Anzeige kaputt'), 'the crash was recorded');
  assert.ok(!absturz.includes('Neu-Pw-4kT2'), 'without the password');
  assert.ok(!(await page.evaluate(() => JSON.stringify({ ...localStorage }))).includes('Neu-Pw'), 'nowhere in local storage');
  assert.ok(!s.konsole.some((z) => z.includes('Neu-Pw')), 'not in the console');
});

test('the AI gateway opens only as an http or https address, through link_oeffnen', async () => {
  for (const [gateway, oeffnet] of [
    ['https://ki.korvane.ch/', true],
    ['http://ki.intern:8080/', true],
    ['javascript:alert(1)', false],
    ['file:///etc/passwd', false],
    ['https://ki.korvane.ch/ x', false],
  ]) {
    const d = dienst();
    d.ki.gateway = gateway;
    const s = await adminOeffnen(d, { sammeln: false });
    await reiter(s.page, '🤖 KI');
    await s.page.getByRole('button', { name: 'KI-Gateway öffnen' }).click();
    if (oeffnet) await bis(() => s.aufrufe.some((a) => a.cmd === 'link_oeffnen'), gateway);
    else await s.page.getByText('Nur http- und https-Adressen werden geöffnet.').waitFor();
    assert.deepEqual(s.aufrufe.filter((a) => a.cmd === 'link_oeffnen').map((a) => a.args.url), oeffnet ? [gateway] : [], gateway);
    await s.page.context().close();
  }
});

test('every path these pages sent is on the list that the route check of the back end is tested with', async () => {
  const liste = new Set(PFADLISTE.map((p) => `${p.befehl} ${p.methode} ${p.pfad}`));
  const fehlen = [...gesendet].filter((p) => !liste.has(p)).sort();
  const nieGesendet = [...liste].filter((p) => !gesendet.has(p)).sort();
  assert.deepEqual(fehlen, [], 'sent but not on the list');
  assert.deepEqual(nieGesendet, [], 'on the list but never sent');
});

await ausfuehren();
