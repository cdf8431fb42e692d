// The "💻 Computer-Backup" tab in Debian's Chromium against a scripted back
// end and a stopped clock (tests/geruest.mjs): set-up and a cloud run to its
// end, the polling and its end, busy buttons, the schedule's retention, the
// snapshots of all devices with deletion, the restore dialog, an unsupported
// computer, commands that are not there and answers of the wrong shape, in
// German and English. Screenshots of the states.
// node tests/backup.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ausfuehren, bis, fotos, grund, seiteOeffnen, test } from './geruest.mjs';

const GB = 1024 ** 3;
const von = (aufrufe, cmd) => aufrufe.filter((a) => a.cmd === cmd).map((a) => a.args);
const zahl = (aufrufe, cmd) => von(aufrufe, cmd).length;
const jetzt = () => Math.floor(Date.now() / 1000);
const dauert = () => new Promise((r) => setTimeout(r, 300));
const ruhe = () => new Promise((r) => setTimeout(r, 150));
async function wertBis(feld, wert, text) {
  for (let i = 0; i < 500 && (await feld.inputValue()) !== wert; i++) await new Promise((r) => setTimeout(r, 20));
  assert.equal(await feld.inputValue(), wert, text);
}

const KONFIG = {
  aktiv: false, haeufigkeit: 'woechentlich', wochentag: 7, monatstag: 1, uhrzeit: '02:00', nurNetzteil: true,
  behaltenTaeglich: 7, behaltenWoechentlich: 4, behaltenMonatlich: 6, geraet: '',
};
const VERLAUF = { letzteOk: null, letzterVersuch: null, letzterFehler: null, letzteNeu: null };

/** A back end with state: the running action, the cloud record and the restore points. */
function backend({ eingerichtet = false, unterstuetzt = true, hinweis = '', zweiFaktor = false, system = 'linux', schluesseldatei = false, mehr = {} } = {}) {
  const st = {
    aktion: { aktion: null, seit: null, letztes: null },
    cloud: {
      system, unterstuetzt, eingerichtet, hinweis,
      konfig: { ...KONFIG, geraet: eingerichtet ? 'mein-pc' : '' },
      verlauf: { ...VERLAUF }, naechster: null, fortschritt: null, geraetVorschlag: 'rechner-1',
    },
    punkte: [
      { id: '12', zeit: '2026-12-18T09:30:00', beschreibung: 'Korvane: vor Treiber-Update', art: 'wiederherstellungspunkt' },
      { id: '11', zeit: '2026-12-01T08:00:00', beschreibung: 'Windows Update', art: 'wiederherstellungspunkt' },
    ],
    staende: [
      { geraet: 'laptop', dieses: false, staende: [], gesperrt: true, fehler: null },
      {
        geraet: 'mein-pc', dieses: true, gesperrt: false, fehler: null,
        staende: [
          { id: 'a1b2c3d4e5', zeit: '2026-12-19T02:00:13', snapshot: '', rechner: 'mein-pc', groesse: 3 * GB, art: 'abbild', platte: 256 * GB },
          { id: 'ffee0011', zeit: '2026-12-12T02:00:05', snapshot: '', rechner: 'mein-pc', groesse: null, art: 'abbild', platte: null },
        ],
      },
    ],
    ende: () => undefined,
  };
  const beginnen = (id) => {
    st.aktion = { ...st.aktion, aktion: id, seit: jetzt() };
  };
  const beenden = (ok, text = '') => {
    st.aktion = { aktion: null, seit: null, letztes: { aktion: st.aktion.aktion, ok, text, zeit: jetzt() } };
  };
  // A restore-point command as the back end runs it: refused while another action runs, else it
  // holds the action a moment and records its outcome before it answers.
  const auftrag = (id, fn) => async (args) => {
    if (st.aktion.aktion) throw { code: 'other', message: `Es läuft bereits ein Auftrag (${st.aktion.aktion}) – bitte warten, bis er fertig ist.` };
    beginnen(id);
    await dauert();
    beenden(true);
    return fn(args);
  };
  const fake = {
    auto_login: () => 'anna',
    tresor_status: () => ({ exists: true, open: true, mitSchluesseldatei: schluesseldatei }),
    backup_pruefen: () => ({ werkzeug: 'windows-wiederherstellung', name: 'Windows-Wiederherstellungspunkte', vorhanden: true, hinweis: 'Jede Aktion fragt einmal nach Administratorrechten.', einrichtbar: true, system: 'windows', neustart: true }),
    backup_status: () => st.aktion,
    systemsicherung_status: () => st.cloud,
    backup_liste: auftrag('liste', () => st.punkte),
    backup_erstellen: auftrag('erstellen', () => null),
    backup_wiederherstellen: auftrag('zurueck', () => null),
    backup_einrichten: auftrag('einrichten', () => null),
    systemsicherung_staende: () => st.staende,
    // The two commands the page waits for record their outcome only at their end, after the poll that follows their start.
    systemsicherung_stand_loeschen: async ({ geraet, id }) => {
      await dauert();
      const g = st.staende.find((x) => x.geraet === geraet);
      g.staende = g.staende.filter((s) => s.id !== id);
      st.aktion = { aktion: null, seit: null, letztes: { aktion: 'cloud', ok: true, text: '', zeit: jetzt() } };
      return null;
    },
    systemsicherung_einrichten: async ({ geraet }) => {
      await dauert();
      st.cloud = { ...st.cloud, eingerichtet: true, konfig: { ...st.cloud.konfig, geraet: geraet.trim() } };
      st.aktion = { aktion: null, seit: null, letztes: { aktion: 'cloud-einrichten', ok: true, text: '', zeit: jetzt() } };
      return st.cloud.konfig;
    },
    systemsicherung_jetzt: () => {
      beginnen('cloud');
      st.cloud = { ...st.cloud, fortschritt: { schritt: 'Abbild wird hochgeladen …', prozent: 25, bytesFertig: GB, bytesGesamt: 4 * GB } };
      return null;
    },
    systemsicherung_konfig: ({ konfig }) => {
      if (st.konfigFehler) throw { code: 'other', message: st.konfigFehler };
      st.cloud = { ...st.cloud, konfig: { ...konfig, geraet: st.cloud.konfig.geraet } };
      return st.cloud.konfig;
    },
    ...mehr,
  };
  return { st, fake, beginnen, beenden, konto: { 'GET konto/backup': { erlaubt: true, zwei_faktor_noetig: zweiFaktor } } };
}

async function oeffnen(b, { sprache = 'de' } = {}) {
  const s = await seiteOeffnen(grund(b.fake, b.konto), { sprache, uhr: 'steht' });
  await s.page.getByRole('tab', { name: /Persönlicher Bereich|Personal area/ }).click();
  await s.page.getByRole('tab', { name: /Computer-Backup|Computer backup/ }).click();
  await s.page.getByRole('heading', { name: /Systemsicherung in die Cloud|System backup to the cloud/ }).waitFor();
  return s;
}

const TEXTE = {
  de: {
    einrichten: '☁ Cloud-Sicherung einrichten', jetzt: '☁ Jetzt sichern', name: 'Name dieses Geräts',
    eingerichtet: '✓ Eingerichtet. Lege unten den Zeitplan fest oder starte die erste Sicherung mit „Jetzt sichern“.',
    gestartet: 'Sicherung gestartet – der Fortschritt steht oben. Du kannst Korvane derweil weiter benutzen.',
    laeuft: 'Systemsicherung in die Cloud läuft …', seit: /^läuft seit \d\d:\d\d · 1\.0 GB von 4\.0 GB$/, schritt: 'Abbild wird hochgeladen … · 25 %',
    fertig: '✓ Systemsicherung in die Cloud abgeschlossen.', keine: 'Noch keine Sicherung in der Cloud.', geraet: 'Gerät „mein-pc“ · kein Zeitplan eingeschaltet',
    weiter: 'Du kannst Korvane derweil weiter benutzen und den Reiter wechseln – der Auftrag läuft weiter. Bitte nicht erneut klicken.',
  },
  en: {
    einrichten: '☁ Set up cloud backup', jetzt: '☁ Back up now', name: 'Name of this device',
    eingerichtet: '✓ Set up. Choose the schedule below or start the first backup with “Back up now”.',
    gestartet: 'Backup started – the progress is shown above. You can keep using Korvane meanwhile.',
    laeuft: 'System backup to the cloud running …', seit: /^running since \d\d:\d\d · 1\.0 GB of 4\.0 GB$/, schritt: 'Abbild wird hochgeladen … · 25 %',
    fertig: '✓ System backup to the cloud finished.', keine: 'No backup in the cloud yet.', geraet: 'Device “mein-pc” · no schedule switched on',
    weiter: 'You can keep using Korvane and switch tabs meanwhile – the task keeps running. Please don’t click again.',
  },
};

for (const [sprache, T] of Object.entries(TEXTE)) {
  test(`${sprache}: set-up, then "back up now" with its progress line up to the finished text`, async () => {
    const b = backend();
    const { page, aufrufe } = await oeffnen(b, { sprache });
    const name = page.getByLabel(T.name);
    await wertBis(name, 'rechner-1', 'the proposal is the default name');
    assert.equal(await page.getByRole('button', { name: T.jetzt }).count(), 0, 'no backup before the set-up');
    await page.screenshot({ path: join(fotos, `backup-nicht-eingerichtet-${sprache}.png`) });
    await name.fill(' mein-pc ');
    await page.getByRole('button', { name: T.einrichten }).click();
    await page.getByText(T.eingerichtet).waitFor();
    assert.deepEqual(von(aufrufe, 'systemsicherung_einrichten'), [{ geraet: ' mein-pc ' }]);
    await page.getByText(T.keine).waitFor();
    await page.getByText(T.geraet).waitFor();
    // The poll sees the set-up's outcome: the page's own text stays.
    await page.clock.runFor(5000);
    await bis(() => zahl(aufrufe, 'backup_status') >= 3, 'the state is polled');
    await page.getByText(T.eingerichtet).waitFor();

    await page.getByRole('button', { name: T.jetzt }).click();
    await page.getByText(T.laeuft).waitFor();
    await page.getByText(T.seit).waitFor();
    await page.getByText(T.schritt).waitFor();
    await page.getByText(T.gestartet).waitFor();
    await page.getByText(T.weiter).waitFor();
    assert.ok(await page.getByRole('button', { name: T.jetzt }).isDisabled(), 'no second click while it runs');
    await page.screenshot({ path: join(fotos, `backup-cloud-laeuft-${sprache}.png`) });

    b.st.cloud = { ...b.st.cloud, fortschritt: null, verlauf: { letzteOk: jetzt(), letzterVersuch: jetzt(), letzterFehler: null, letzteNeu: 3 * GB } };
    b.beenden(true);
    await page.clock.runFor(1000);
    await page.getByText(T.fertig).waitFor();
    await page.getByText(sprache === 'de' ? / · 3\.0 GB neu hochgeladen$/ : / · 3\.0 GB newly uploaded$/).waitFor();
    assert.ok(await page.getByRole('button', { name: T.jetzt }).isEnabled());
    await page.screenshot({ path: join(fotos, `backup-cloud-fertig-${sprache}.png`) });
  });
}

test('a backup that ends before its start has answered keeps the finished text', async () => {
  let antworten;
  const b = backend({ eingerichtet: true });
  b.fake.systemsicherung_jetzt = () => {
    b.beginnen('cloud');
    b.st.cloud = { ...b.st.cloud, fortschritt: { schritt: 'Abbild wird hochgeladen …', prozent: 25, bytesFertig: GB, bytesGesamt: 4 * GB } };
    return new Promise((r) => (antworten = r));
  };
  const T = TEXTE.de;
  const { page } = await oeffnen(b);
  await page.getByRole('button', { name: T.jetzt }).click();
  await page.getByText(T.laeuft).waitFor();
  b.st.cloud = { ...b.st.cloud, fortschritt: null, verlauf: { letzteOk: jetzt(), letzterVersuch: jetzt(), letzterFehler: null, letzteNeu: 3 * GB } };
  b.beenden(true);
  await page.clock.runFor(1000);
  await page.getByText(T.fertig).waitFor();
  antworten(null);
  await page.clock.runFor(1000);
  await ruhe();
  assert.equal(await page.getByText(T.gestartet).count(), 0, 'the late start answer replaced the outcome');
  assert.equal(await page.getByText(T.fertig).count(), 1);
  assert.ok(await page.getByRole('button', { name: T.jetzt }).isEnabled());
});

test('polling: every 5 s while idle, every second while an action runs (with the cloud state for a cloud action), none once the tab is left', async () => {
  const b = backend({ eingerichtet: true });
  const { page, aufrufe } = await oeffnen(b);
  await bis(() => zahl(aufrufe, 'backup_status') === 1, 'the state is read on showing');
  await page.clock.runFor(4900);
  assert.equal(zahl(aufrufe, 'backup_status'), 1, 'nothing before 5 s while idle');
  await page.clock.runFor(100);
  await bis(() => zahl(aufrufe, 'backup_status') === 2, 'read again after 5 s');
  b.beginnen('cloud');
  await page.clock.runFor(5000);
  await bis(() => zahl(aufrufe, 'backup_status') === 3, 'read again after 5 s');
  await page.getByText('Systemsicherung in die Cloud läuft …').waitFor();
  for (let i = 4; i <= 6; i++) {
    // The round ends with the cloud state; the next one is timed from there.
    const cloudVorher = zahl(aufrufe, 'systemsicherung_status');
    await bis(() => zahl(aufrufe, 'systemsicherung_status') >= cloudVorher, 'the cloud progress is read with each poll');
    await ruhe();
    await page.clock.runFor(990);
    await ruhe();
    assert.equal(zahl(aufrufe, 'backup_status'), i - 1, `not before a second (${i})`);
    await page.clock.runFor(10);
    await bis(() => zahl(aufrufe, 'backup_status') === i, `read every second while running (${i})`);
    await bis(() => zahl(aufrufe, 'systemsicherung_status') === cloudVorher + 1, `the cloud progress is read with the poll (${i})`);
  }
  b.beenden(false, 'Die Cloud-Sicherung muss einmal neu eingerichtet werden – bitte „Einrichten“.');
  await page.clock.runFor(1000);
  await page.getByText('Die Cloud-Sicherung muss einmal neu eingerichtet werden – bitte „Einrichten“.').waitFor();
  const n = zahl(aufrufe, 'backup_status');
  await ruhe();
  await page.clock.runFor(4000);
  assert.equal(zahl(aufrufe, 'backup_status'), n, 'back to 5 s once it ended');
  await page.getByRole('tab', { name: /Dateien/ }).first().click();
  await page.clock.runFor(20_000);
  await page.clock.runFor(20_000);
  assert.equal(zahl(aufrufe, 'backup_status'), n, 'the poll stops when the tab is left');
});

test('while an action runs every action button is disabled and the running text shows', async () => {
  const b = backend({ eingerichtet: true });
  b.beginnen('erstellen');
  const { page } = await oeffnen(b);
  await page.getByText(/^Sicherungspunkt wird erstellt … Windows erstellt den Punkt\./).waitFor();
  await page.getByText(/^läuft seit \d\d:\d\d$/).waitFor();
  for (const knopf of ['☁ Jetzt sichern', '＋ Sicherungspunkt erstellen', 'Anzeigen']) {
    const k = page.getByRole('button', { name: knopf, exact: true }).last();
    assert.ok(await k.isDisabled(), `${knopf} is disabled`);
  }
  b.beenden(true);
  await page.clock.runFor(1000);
  await page.getByText('✓ Sicherungspunkt erstellt.').waitFor();
  assert.ok(await page.getByRole('button', { name: '＋ Sicherungspunkt erstellen' }).isEnabled());
});

test("a created point: the shown list is read again and the creation's text stays; a key file is warned about", async () => {
  const b = backend({ schluesseldatei: true });
  const { page, aufrufe } = await oeffnen(b);
  await page.getByText(/^⚠ Dein Tresor nutzt eine Schlüsseldatei: bewahre eine Kopie davon ausserhalb dieses Computers auf – /).waitFor();
  await page.getByRole('button', { name: 'Anzeigen', exact: true }).last().click();
  await page.getByText('✓ Sicherungspunkte gelesen.').waitFor();
  await page.getByLabel('Beschreibung').fill('vor Treiber-Update');
  await page.getByRole('button', { name: '＋ Sicherungspunkt erstellen' }).click();
  await bis(() => zahl(aufrufe, 'backup_liste') === 2, 'the list is read again after the creation');
  assert.deepEqual(von(aufrufe, 'backup_erstellen'), [{ beschreibung: 'vor Treiber-Update' }]);
  await page.getByText('✓ Sicherungspunkt erstellt.').waitFor();
  // The poll that sees the creation's end while the list is read again starts no second reading.
  await dauert();
  await dauert();
  assert.equal(zahl(aufrufe, 'backup_liste'), 2, 'the list is read again once');
  assert.equal(await page.getByText(/^Es läuft bereits ein Auftrag/).count(), 0, 'no refused reading');
  await page.getByText('✓ Sicherungspunkt erstellt.').waitFor();
  assert.equal(await page.getByLabel('Beschreibung').inputValue(), '');
});

test('restore: only the upper-case word enables it, it sends id and the typed word, and without the second factor it is refused', async () => {
  for (const [sprache, f] of Object.entries({
    de: { anzeigen: 'Anzeigen', zurueck: '↩ Zurückspielen', titel: '↩ Zurückspielen?', wort: 'Zur Bestätigung WIEDERHERSTELLEN eintippen', jetzt: 'Jetzt zurückspielen', zf: 'Zum Zurückspielen ist die 2-Faktor-Anmeldung nötig – bitte zuerst unter 🔑 einrichten.', gestartet: 'Zurückspielen gestartet – der Rechner startet gleich neu.', effekt: 'Programme und Treiber, die danach installiert wurden, sind wieder weg. Deine Dateien bleiben.' },
    en: { anzeigen: 'Show', zurueck: '↩ Restore', titel: '↩ Restore?', wort: 'Type WIEDERHERSTELLEN to confirm', jetzt: 'Restore now', zf: 'Restoring needs two-factor sign-in – please set it up under 🔑 first.', gestartet: 'Restore started – the computer restarts shortly.', effekt: 'Programs and drivers installed after it are gone again. Your files stay.' },
  })) {
    const b = backend();
    const { page, aufrufe } = await oeffnen(b, { sprache });
    await page.getByRole('button', { name: f.anzeigen, exact: true }).last().click();
    await bis(() => zahl(aufrufe, 'backup_liste') === 1, 'the points are read');
    await page.getByText('Korvane: vor Treiber-Update').waitFor();
    await page.getByRole('button', { name: f.zurueck }).first().click();
    const d = page.getByRole('dialog', { name: f.titel });
    await d.getByText(f.effekt).waitFor();
    const los = d.getByRole('button', { name: f.jetzt });
    for (const wort of ['wiederherstellen', 'Wiederherstellen', 'WIEDERHERSTELLE', '']) {
      await d.getByLabel(f.wort).fill(wort);
      assert.ok(await los.isDisabled(), `"${wort}" does not enable the restore`);
    }
    await d.getByLabel(f.wort).fill(' WIEDERHERSTELLEN ');
    await page.screenshot({ path: join(fotos, `backup-zurueck-${sprache}.png`) });
    await los.click();
    await page.getByText(f.gestartet).waitFor();
    assert.deepEqual(von(aufrufe, 'backup_wiederherstellen'), [{ id: '12', bestaetigung: ' WIEDERHERSTELLEN ' }]);
    assert.equal(zahl(aufrufe, 'backup_liste'), 1, 'no re-read after a restore');

    const z = backend({ zweiFaktor: true });
    const s2 = await oeffnen(z, { sprache });
    await s2.page.getByRole('button', { name: f.anzeigen, exact: true }).last().click();
    await s2.page.getByRole('button', { name: f.zurueck }).first().click();
    const d2 = s2.page.getByRole('dialog', { name: f.titel });
    await d2.getByText(f.zf).waitFor();
    assert.equal(await d2.getByLabel(f.wort).count(), 0, 'no word to type');
    assert.ok(await d2.getByRole('button', { name: f.jetzt }).isDisabled());
    await s2.page.screenshot({ path: join(fotos, `backup-zurueck-zweifaktor-${sprache}.png`) });
  }
});

test('schedule: the whole record is saved; the daily retention cannot be 0, weekly and monthly can, and the limits are 60, 52 and 36', async () => {
  const b = backend({ eingerichtet: true });
  const { page, aufrufe } = await oeffnen(b);
  const plan = page.locator('fieldset', { hasText: 'Zeitplan' });
  await plan.getByLabel('Automatisch sichern').check();
  await plan.getByLabel('Häufigkeit').selectOption('monatlich');
  await plan.getByLabel('Tag im Monat').selectOption('28');
  await plan.getByLabel('Uhrzeit').fill('03:30');
  await plan.getByLabel('nur am Netzteil').uncheck();
  const taeglich = plan.getByLabel('tägliche');
  await taeglich.fill('0');
  assert.equal(await taeglich.inputValue(), '1', 'a daily count of 0 becomes 1');
  await plan.getByLabel('wöchentliche').fill('0');
  await plan.getByLabel('monatliche').fill('99');
  assert.equal(await plan.getByLabel('monatliche').inputValue(), '36');
  await page.screenshot({ path: join(fotos, 'backup-zeitplan-de.png') });
  await plan.getByRole('button', { name: 'Zeitplan speichern' }).click();
  await page.getByText('✓ Zeitplan gespeichert.').waitFor();
  const gesendet = von(aufrufe, 'systemsicherung_konfig')[0].konfig;
  assert.deepEqual(gesendet, { ...KONFIG, aktiv: true, haeufigkeit: 'monatlich', monatstag: 28, uhrzeit: '03:30', nurNetzteil: false, behaltenTaeglich: 1, behaltenWoechentlich: 0, behaltenMonatlich: 36, geraet: 'mein-pc' });
  assert.deepEqual(Object.keys(gesendet), Object.keys(KONFIG), 'the record keeps its member order');
  await plan.getByLabel('wöchentliche').fill('60');
  assert.equal(await plan.getByLabel('wöchentliche').inputValue(), '52');
  await plan.getByLabel('tägliche').fill('61');
  assert.equal(await plan.getByLabel('tägliche').inputValue(), '60');
  b.st.konfigFehler = 'Bitte die Cloud-Sicherung zuerst einrichten.';
  await plan.getByRole('button', { name: 'Zeitplan speichern' }).click();
  await plan.getByText('Bitte die Cloud-Sicherung zuerst einrichten.').waitFor();
});

test('snapshots of all devices: this computer marked, images and disks shown, a locked device says so, and a snapshot is deleted', async () => {
  for (const [sprache, f] of Object.entries({
    de: { anzeigen: 'Anzeigen', dieser: 'mein-pc (dieser Rechner)', gesperrt: 'Passwort-Tresor entsperren (🔐 Passwörter), um die Stände dieses Geräts zu sehen.', details: '3.0 GB · Abbild · Platte 256 GB', frage: '🗑 Stand löschen?', los: 'Endgültig löschen', weg: '✓ Stand gelöscht.', fertig: '✓ Systemsicherung in die Cloud abgeschlossen.', stick: 'Ein Abbild wird mit dem Rettungs-Stick zurückgespielt (🔌 USB-Boot-Stick).' },
    en: { anzeigen: 'Show', dieser: 'mein-pc (this computer)', gesperrt: 'Unlock the password vault (🔐 Passwords) to see this device’s backups.', details: '3.0 GB · Image · disk 256 GB', frage: '🗑 Delete backup?', los: 'Delete permanently', weg: '✓ Backup deleted.', fertig: '✓ System backup to the cloud finished.', stick: 'An image is restored with the rescue stick (🔌 USB boot stick).' },
  })) {
    const b = backend({ eingerichtet: true });
    const { page, aufrufe } = await oeffnen(b, { sprache });
    await page.getByRole('button', { name: f.anzeigen, exact: true }).first().click();
    await page.getByRole('heading', { name: f.dieser }).waitFor();
    await page.getByText(f.gesperrt).waitFor();
    await page.getByText(f.details).waitFor();
    await page.getByText(f.stick).waitFor();
    assert.equal(await page.getByText(/Image · disk|Abbild · Platte/).count(), 1, 'no disk without its tag');
    assert.equal(await page.getByRole('button', { name: /Auf diesen Rechner holen|onto this computer/ }).count(), 0, 'no fetch onto this computer');
    await page.screenshot({ path: join(fotos, `backup-staende-${sprache}.png`) });
    await page.locator('.backup-stand', { hasText: f.details }).getByRole('button').click();
    await page.getByRole('dialog', { name: f.frage }).getByRole('button', { name: f.los }).click();
    await page.getByText(f.weg).waitFor();
    assert.deepEqual(von(aufrufe, 'systemsicherung_stand_loeschen'), [{ geraet: 'mein-pc', id: 'a1b2c3d4e5' }]);
    await bis(() => zahl(aufrufe, 'systemsicherung_staende') === 2, 'the list is read again');
    await page.clock.runFor(5000);
    await bis(() => zahl(aufrufe, 'backup_status') >= 3, 'polled');
    assert.equal(await page.getByText(f.fertig).count(), 0, "the deletion's outcome is not shown as a finished backup");
    await page.getByText(f.weg).waitFor();
  }
});

test('a computer without snapshot support shows the reason instead of the set-up and the backup button', async () => {
  for (const [sprache, hinweis] of Object.entries({
    de: 'Sicherung nicht möglich: „/“ liegt nicht auf einem LVM-Volume.',
    en: 'Backup not possible: “/” is not on an LVM volume.',
  })) {
    for (const eingerichtet of [false, true]) {
      const b = backend({ unterstuetzt: false, hinweis, eingerichtet });
      const { page } = await oeffnen(b, { sprache });
      await page.getByText(hinweis).waitFor();
      assert.equal(await page.getByRole('button', { name: /Cloud-Sicherung einrichten|Set up cloud backup/ }).count(), 0);
      assert.equal(await page.getByRole('button', { name: /Jetzt sichern|Back up now/ }).count(), 0);
      if (!eingerichtet) await page.screenshot({ path: join(fotos, `backup-nicht-unterstuetzt-${sprache}.png`) });
      await page.context().close();
    }
  }
});

test('commands that are not there show their error in the error lines, never the error page', async () => {
  for (const [sprache, vor] of Object.entries({ de: 'Diese Funktion ist in dieser Version noch nicht verfügbar (', en: 'This feature is not available in this version yet (' })) {
    const fehlt = (cmd) => () => {
      throw { code: 'other', message: `${vor}${cmd}).` };
    };
    const mehr = {};
    for (const cmd of ['backup_pruefen', 'backup_status', 'backup_liste', 'backup_erstellen', 'systemsicherung_status', 'systemsicherung_staende', 'systemsicherung_jetzt'])
      mehr[cmd] = fehlt(cmd);
    const b = backend({ mehr });
    const { page } = await oeffnen(b, { sprache });
    await page.getByText(`${vor}systemsicherung_status).`).waitFor();
    await page.getByText(`${vor}backup_pruefen).`).waitFor();
    await page.getByRole('button', { name: /^(Anzeigen|Show)$/ }).first().click();
    await page.getByText(`${vor}systemsicherung_staende).`).waitFor();
    await page.getByRole('button', { name: /Sicherungspunkt erstellen|Create restore point/ }).click();
    await page.getByText(`${vor}backup_erstellen).`).waitFor();
    await page.clock.runFor(10_000);
    assert.equal(await page.locator('.absturzseite').count(), 0, 'no error page');
    await page.screenshot({ path: join(fotos, `backup-nicht-gebaut-${sprache}.png`) });
    await page.context().close();
  }
});

test('answers of the wrong shape show what they can', async () => {
  const b = backend({
    mehr: {
      backup_pruefen: () => ({ name: 42, vorhanden: 'ja', system: 7 }),
      systemsicherung_status: () => ({
        system: 'linux', eingerichtet: true, hinweis: null,
        konfig: { aktiv: 'true', haeufigkeit: 'Taeglich', wochentag: -1, monatstag: 1.5, uhrzeit: 7, behaltenTaeglich: '3', geraet: 'mein-pc' },
        verlauf: { letzteOk: 'gestern', letzterVersuch: 1766000000, letzterFehler: 'restic: kaputt', letzteNeu: {} },
        naechster: 'bald', fortschritt: 'x',
      }),
      backup_liste: () => [{ id: 5, zeit: null, beschreibung: ['x'] }, { zeit: '2026-01-01T00:00:00' }, 'kaputt', null],
      systemsicherung_staende: () => [{ geraet: 'pc2', staende: [{ id: 'abcdef12', groesse: 'gross', art: 5, platte: -1 }, { zeit: 'x' }] }, { dieses: true }, 7],
      backup_status: () => ({ aktion: 5, seit: 'jetzt', letztes: [] }),
    },
  });
  const { page } = await oeffnen(b);
  await page.getByText('Noch keine Sicherung in der Cloud.').waitFor();
  await page.getByText(/^⚠ Letzter Versuch .* fehlgeschlagen: restic: kaputt$/).waitFor();
  await page.getByText('Gerät „mein-pc“ · kein Zeitplan eingeschaltet').waitFor();
  await page.getByText('☁ Jetzt sichern').waitFor();
  const plan = page.locator('fieldset', { hasText: 'Zeitplan' });
  assert.equal(await plan.getByLabel('Häufigkeit').inputValue(), 'woechentlich');
  assert.equal(await plan.getByLabel('Uhrzeit').inputValue(), '02:00');
  assert.equal(await plan.getByLabel('tägliche').inputValue(), '7');
  await page.getByText(/^⚠ Windows · 42$/).waitFor();
  await page.getByRole('button', { name: 'Anzeigen', exact: true }).first().click();
  await page.getByRole('heading', { name: 'pc2' }).waitFor();
  await page.getByText('Timeshift', { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Anzeigen', exact: true }).last().click();
  await page.getByRole('button', { name: '↩ Zurückspielen' }).first().waitFor();
  assert.equal(await page.getByRole('button', { name: '↩ Zurückspielen' }).count(), 1, 'only the point with an id');
  assert.equal(await page.locator('.absturzseite').count(), 0, 'no error page');
});

await ausfuehren();
