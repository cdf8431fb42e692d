// The vault's 2FA-codes tab and the emergency-sheet section in Debian's
// Chromium against a scripted back end (tests/geruest.mjs), on a stopped clock.
// node tests/zweifa.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PNG } from 'pngjs';
import QRCode from 'qrcode';
import { ausfuehren, bis, fotos, grund, seiteOeffnen, test } from './geruest.mjs';

const aufrufeVon = (aufrufe, cmd) => aufrufe.filter((a) => a.cmd === cmd);
/** Waits for a condition that the page answers asynchronously. */
async function warten(bedingung, text, ms = 10000) {
  for (const ende = Date.now() + ms; !(await bedingung()); await new Promise((r) => setTimeout(r, 20))) if (Date.now() > ende) assert.fail(text);
}
const bricht = (message) => {
  throw { code: 'other', message };
};
const OTP = 'otpauth://totp/Beispiel:anna?secret=JBSWY3DPEHPK3PXP&issuer=Beispiel';

/** A picture file for a file input: a QR code of the text, or a plain grey area. */
const qrDatei = async (text, name = 'qr.png') => ({ name, mimeType: 'image/png', buffer: await QRCode.toBuffer(text, { width: 420, margin: 4 }) });
function flaeche(breite, hoehe, name = 'bild.png') {
  const png = new PNG({ width: breite, height: hoehe });
  png.data.fill(140);
  return { name, mimeType: 'image/png', buffer: PNG.sync.write(png) };
}

/** Two-factor entries behind the scripted bridge; each `auth_liste` answers the next round of rests. */
function authFake({ runden = [[20, 25, 30]], uhr = null } = {}) {
  const stand = {
    eintraege: [
      { id: 'a1', titel: 'Post', konto: 'anna@post.example', gruppe: 'Authenticator', code: '123456', periode: 30, fehler: '' },
      { id: 'a2', titel: 'Hausbank', konto: 'anna', gruppe: 'Banking', code: '1234567', periode: 30, fehler: '' },
      { id: 'a3', titel: 'Alt', konto: '', gruppe: 'Authenticator', code: '', periode: 30, fehler: 'Ungültiger Schlüssel.' },
    ],
    listen: 0,
  };
  return {
    stand,
    auth_liste: () => {
      const rest = runden[Math.min(stand.listen++, runden.length - 1)];
      return stand.eintraege.map((e, i) => ({ ...e, rest: rest[i] ?? 30 }));
    },
    auth_uhr: () => uhr,
    auth_kopieren: () => null,
    auth_entfernen: ({ id }) => void (stand.eintraege = stand.eintraege.filter((e) => e.id !== id)),
    auth_entfernen_viele: ({ ids }) => {
      stand.eintraege = stand.eintraege.filter((e) => !ids.includes(e.id));
      return ids.length;
    },
    auth_reihenfolge: ({ ids }) => {
      stand.eintraege = ids.map((id) => stand.eintraege.find((e) => e.id === id));
      return ids.length;
    },
    auth_hinzufuegen: ({ eingabe }) => (eingabe.startsWith('otpauth://') || /^[A-Z2-7 ]+$/.test(eingabe) ? 'neu1' : bricht('Ungültiger 2FA-Schlüssel.')),
    auth_notfall: ({ master }) =>
      master === 'richtig-langes-pw' ? [{ titel: 'Post', konto: 'anna', uri: OTP, schluessel: 'JBSW Y3DP EHPK 3PXP' }] : bricht('Master-Passwort falsch.'),
  };
}

const offenerStatus = { exists: true, open: true, unklar: false, readonly: false, ort: 'server', path: '/Persoenlich/Passwörter/Korvane.kdbx', entries: 2 };
async function codesOeffnen(fake, mehr = {}, optionen = {}) {
  const s = await seiteOeffnen(
    grund({ auto_login: () => 'anna', tresor_status: () => offenerStatus, tresor_tree: () => ({ groups: [], entries: [] }), ...fake, ...mehr }),
    { uhr: 'steht', ...optionen },
  );
  s.fragen = [];
  s.page.on('dialog', (d) => {
    s.fragen.push(d.message());
    void d.accept();
  });
  await s.page.getByRole('tab', { name: /Persönlicher Bereich|Personal area/ }).click();
  await s.page.getByRole('tab', { name: /🔐 (Passwörter|Passwords)/ }).first().click();
  await s.page.getByRole('tab', { name: /🔢 2FA/ }).click();
  return s;
}
const zeile = (page, titel) => page.locator(`.code-zeile[data-titel="${titel}"]`);
const titelReihe = (page) => page.locator('.code-zeile').evaluateAll((z) => z.map((x) => x.dataset.titel));

test('codes: halves, ring and countdown; one reload at expiry; copy; search; a clock 12 s ahead warns, 9 s not', async () => {
  const fake = authFake({ runden: [[3, 20, 30], [30, 17, 30]], uhr: -12 });
  const { page, aufrufe, fragen } = await codesOeffnen(fake);
  await zeile(page, 'Post').getByText('123 456').waitFor();
  await zeile(page, 'Hausbank').getByText('1234 567').waitFor();
  await zeile(page, 'Alt').getByText('Ungültiger Schlüssel.').waitFor();
  await page.getByText('Die Uhr dieses Geräts geht 12 Sekunden vor.', { exact: false }).waitFor();
  assert.match(await page.getByRole('alert').first().innerText(), /automatische Zeit \(NTP\)/);
  const rest = (t) => zeile(page, t).locator('svg.ring').getAttribute('data-rest');
  assert.equal(await rest('Post'), '3');

  await page.clock.runFor(2000);
  await warten(async () => (await rest('Post')) === '1', 'the ring counts down');
  assert.equal(fake.stand.listen, 1);
  // Post reaches 0: the list is read once more, and not again while the tick goes on.
  await page.clock.runFor(1000);
  await bis(() => fake.stand.listen === 2, 'one reload at expiry');
  await warten(async () => (await rest('Post')) === '30', 'the new rest');
  await page.clock.runFor(5000);
  assert.equal(fake.stand.listen, 2);
  assert.equal(await rest('Hausbank'), '12');

  await zeile(page, 'Post').getByTitle('Code kopieren').click();
  await page.getByText('Code von „Post“ kopiert – wird nach 30 s gelöscht.').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'auth_kopieren')[0].args, { id: 'a1' });

  await page.getByLabel('Suchen …').fill('ANNA');
  assert.deepEqual(await titelReihe(page), ['Post', 'Hausbank']);
  assert.equal(await page.getByTitle('Ziehen zum Sortieren').count(), 0, 'no ordering while searching');
  await page.getByLabel('Suchen …').fill('');

  await page.screenshot({ path: join(fotos, 'zweifa-codes.png') });
  // Removal asks in the words of the entry's kind.
  await zeile(page, 'Hausbank').getByRole('button', { name: 'Entfernen' }).click();
  await page.getByText('Entfernt.').waitFor();
  await zeile(page, 'Post').getByRole('button', { name: 'Entfernen' }).click();
  await bis(() => fragen.length === 2, 'two questions');
  assert.deepEqual(fragen, [
    'Nur den 2FA-Schlüssel von „Hausbank“ entfernen? Benutzername und Passwort des Eintrags bleiben.',
    '„Post“ in den Papierkorb des Tresors legen?',
  ]);

  const ruhig = await seiteOeffnen(grund({ auto_login: () => 'anna', tresor_status: () => offenerStatus, ...authFake({ uhr: 9 }) }), { uhr: 'steht' });
  await ruhig.page.getByRole('tab', { name: /Persönlicher Bereich/ }).click();
  await ruhig.page.getByRole('tab', { name: /🔐 Passwörter/ }).first().click();
  await ruhig.page.getByRole('tab', { name: /🔢 2FA/ }).click();
  await zeile(ruhig.page, 'Post').waitFor();
  assert.equal(await ruhig.page.getByText('Die Uhr dieses Geräts', { exact: false }).count(), 0);
  await ruhig.kontext.close();
});

test('a failed reading of the list is not repeated by the tick, only when asked', async () => {
  const fake = authFake({ runden: [[2, 20, 30]] });
  const liste = fake.auth_liste;
  fake.auth_liste = () => (fake.stand.listen >= 1 && fake.stand.listen < 3 ? (fake.stand.listen++, bricht('Tresor ist gesperrt.')) : liste());
  const { page } = await codesOeffnen(fake);
  await zeile(page, 'Post').waitFor();
  await page.clock.runFor(2000);
  await bis(() => fake.stand.listen === 2, 'the reload at expiry');
  await page.getByRole('alert').filter({ hasText: 'Tresor ist gesperrt.' }).waitFor();
  await page.clock.runFor(10000);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(fake.stand.listen, 2, 'no reload per tick after a failure');
  await page.getByRole('button', { name: 'Neu laden' }).click();
  await bis(() => fake.stand.listen === 3, 'read again when asked');
  await page.getByRole('button', { name: 'Neu laden' }).click();
  await bis(() => fake.stand.listen === 4, 'and again');
  await zeile(page, 'Post').getByText('123 456').waitFor();
  await warten(async () => (await page.getByRole('button', { name: 'Neu laden' }).count()) === 0, 'a good reading ends the offer');
});

test('order by keyboard and by dragging the handle; several removed at once', async () => {
  const fake = authFake();
  const { page, aufrufe, fragen } = await codesOeffnen(fake);
  await zeile(page, 'Post').waitFor();
  await zeile(page, 'Post').getByTitle('Ziehen zum Sortieren').press('ArrowDown');
  await bis(() => aufrufeVon(aufrufe, 'auth_reihenfolge').length === 1, 'the new order is saved');
  assert.deepEqual(aufrufeVon(aufrufe, 'auth_reihenfolge')[0].args, { ids: ['a2', 'a1', 'a3'] });
  await warten(async () => (await titelReihe(page)).join() === 'Hausbank,Post,Alt', 'the list follows');

  const griff = await zeile(page, 'Alt').getByTitle('Ziehen zum Sortieren').boundingBox();
  const ziel = await zeile(page, 'Hausbank').boundingBox();
  await page.mouse.move(griff.x + 4, griff.y + 4);
  await page.mouse.down();
  await page.mouse.move(griff.x + 4, ziel.y + 5, { steps: 5 });
  await page.mouse.up();
  await bis(() => aufrufeVon(aufrufe, 'auth_reihenfolge').length === 2, 'the dragged order is saved');
  assert.deepEqual(aufrufeVon(aufrufe, 'auth_reihenfolge')[1].args, { ids: ['a3', 'a2', 'a1'] });

  await page.getByRole('button', { name: '☑ Auswählen' }).click();
  assert.equal(await page.getByTitle('Ziehen zum Sortieren').count(), 0, 'no ordering while selecting');
  await page.getByRole('button', { name: 'Alle', exact: true }).click();
  await page.getByRole('button', { name: '🗑 3 entfernen' }).click();
  await page.getByText('3 2FA-Code(s) entfernt.').waitFor();
  assert.equal(fragen[0], '3 2FA-Code(s) entfernen?\n2 in den Papierkorb des Tresors, bei 1 Passwort-Einträgen nur den 2FA-Schlüssel.');
  assert.deepEqual(aufrufeVon(aufrufe, 'auth_entfernen_viele')[0].args.ids.sort(), ['a1', 'a2', 'a3']);
});

test('adding: QR pictures chosen and pasted, the refusals, a key typed by hand, a migration code opens the import', async () => {
  const fake = authFake();
  const { page, aufrufe } = await codesOeffnen(fake, {
    auth_import_pruefen: ({ quelle }) => ({ format: 'google', passwortNoetig: false, eintraege: [{ nr: 0, titel: 'Mail', konto: 'a', doppelt: false }], teil: 1, von: 1, _q: quelle }),
  });
  await zeile(page, 'Post').waitFor();
  await page.getByRole('button', { name: '＋ 2FA-Code hinzufügen' }).click();
  const waehlen = page.getByText('QR-Code aus Bild …').locator('input[type=file]');
  const schluessel = page.getByLabel('2FA-Schlüssel');
  for (const [datei, erwartet] of [
    [flaeche(800, 600), 'Kein QR-Code erkannt.'],
    [await qrDatei('https://beispiel.example/'), 'Der QR-Code enthält keinen 2FA-Schlüssel.'],
  ]) {
    await waehlen.setInputFiles(datei);
    await page.getByRole('alert').filter({ hasText: erwartet }).waitFor();
    assert.equal(await schluessel.inputValue(), '');
  }
  // A picture larger than 1600 pixels is scaled down and still read.
  const gross = PNG.sync.read(await QRCode.toBuffer(OTP, { width: 2400, margin: 4 }));
  await waehlen.setInputFiles({ name: 'gross.png', mimeType: 'image/png', buffer: PNG.sync.write(gross) });
  await warten(async () => (await schluessel.inputValue()) === OTP, 'the key from the big picture');
  await schluessel.fill('');

  // Pasted with Ctrl+V.
  const b64 = (await QRCode.toBuffer(OTP, { width: 300 })).toString('base64');
  await page.locator('.dialog form').evaluate(async (form, daten) => {
    const bytes = Uint8Array.from(atob(daten), (c) => c.charCodeAt(0));
    const dt = new DataTransfer();
    dt.items.add(new File([bytes], 'x.png', { type: 'image/png' }));
    form.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  }, b64);
  await warten(async () => (await schluessel.inputValue()) === OTP, 'the pasted key');
  await page.getByLabel('Dienst').fill('Beispiel');
  await page.getByRole('button', { name: 'Speichern' }).click();
  await page.getByText('2FA-Code hinzugefügt.').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'auth_hinzufuegen')[0].args, { eingabe: OTP, titel: 'Beispiel', konto: '' });

  // A typed key the back end refuses: its text, the input stays.
  await page.getByRole('button', { name: '＋ 2FA-Code hinzufügen' }).click();
  await schluessel.fill('otp-kaputt');
  await page.getByRole('button', { name: 'Speichern' }).click();
  await page.getByRole('alert').filter({ hasText: 'Ungültiger 2FA-Schlüssel.' }).waitFor();
  assert.equal(await schluessel.inputValue(), 'otp-kaputt');

  // Google's export code goes to the import.
  const migration = 'otpauth-migration://offline?data=CgYKAQAQAQ%3D%3D';
  await waehlen.setInputFiles(await qrDatei(migration));
  await page.getByText('Google Authenticator: 1 2FA-Code(s) gefunden.').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'auth_import_pruefen')[0].args, { quelle: { text: migration }, passwort: null, anhaengen: false });
});

test('import: an encrypted file with its password, duplicates unselected; Google in three QR parts; closing discards', async () => {
  const fake = authFake();
  let teile = 0;
  const { page, aufrufe } = await codesOeffnen(fake, {
    'dialog|open': () => '/home/anna/2fas-export.2fas',
    auth_import_pruefen: ({ quelle, passwort, anhaengen }) => {
      if (quelle.pfad) {
        if (passwort === null) return { format: '2fas', passwortNoetig: true, eintraege: [] };
        if (passwort !== 'export-pw') bricht('Falsches Passwort für den Export.');
        return {
          format: '2fas',
          passwortNoetig: false,
          eintraege: [{ nr: 0, titel: 'Post', konto: 'anna', doppelt: true }, { nr: 1, titel: 'Shop', konto: 'anna', doppelt: false }],
          uebersprungen: ['Forum: Typ HOTP wird nicht unterstützt (nur zeitbasierte Codes)', '… und 4 weitere übersprungen'],
        };
      }
      teile = anhaengen ? teile + 1 : 1;
      return { format: 'google', passwortNoetig: false, eintraege: Array.from({ length: teile }, (_, i) => ({ nr: i, titel: `G${i}`, konto: '', doppelt: false })), teil: teile, von: 3 };
    },
    auth_import_uebernehmen: ({ auswahl }) => auswahl.length,
  });
  await zeile(page, 'Post').waitFor();
  await page.getByRole('button', { name: '⤓ Importieren' }).click();
  await page.getByRole('button', { name: 'Export-Datei wählen …' }).click();
  await page.getByText('Der 2FAS-Export ist verschlüsselt. Bitte das Passwort eingeben, das du beim Exportieren gewählt hast.').waitFor();
  await page.getByLabel('Passwort des Exports').fill('falsch');
  await page.getByRole('button', { name: 'Entschlüsseln' }).click();
  await page.getByRole('alert').filter({ hasText: 'Falsches Passwort für den Export.' }).waitFor();
  await page.getByLabel('Passwort des Exports').fill('export-pw');
  await page.getByRole('button', { name: 'Entschlüsseln' }).click();
  await page.getByText('2FAS: 2 2FA-Code(s) gefunden.').waitFor();
  await page.getByText('schon vorhanden').waitFor();
  // What could not be taken is listed with its reason.
  await page.getByText('2 übersprungen').waitFor();
  await page.getByText('Forum: Typ HOTP wird nicht unterstützt (nur zeitbasierte Codes)').waitFor();
  await page.getByText('… und 4 weitere übersprungen').waitFor();
  assert.equal(await page.locator('.import-zeile').filter({ hasText: 'Post' }).getByRole('checkbox').isChecked(), false);
  assert.equal(await page.locator('.import-zeile').filter({ hasText: 'Shop' }).getByRole('checkbox').isChecked(), true);
  await page.getByRole('button', { name: '1 übernehmen' }).click();
  await page
    .getByText(
      '1 2FA-Code(s) übernommen. Lösche jetzt die Export-Datei – sie enthält deine Schlüssel. Die Codes in der alten App erst entfernen, wenn du hier eine Anmeldung ausprobiert hast.',
    )
    .waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'auth_import_uebernehmen')[0].args, { auswahl: [1] });
  assert.deepEqual(
    aufrufeVon(aufrufe, 'auth_import_pruefen').map((a) => a.args.passwort),
    [null, 'falsch', 'export-pw'],
  );
  await page.getByRole('button', { name: 'Schliessen' }).click();
  await bis(() => aufrufeVon(aufrufe, 'auth_import_verwerfen').length === 1, 'closing discards the pending import');

  await page.getByRole('button', { name: '⤓ Importieren' }).click();
  const bildWahl = (text) => page.getByText(text).locator('input[type=file]');
  await bildWahl('Export-QR-Code aus Bild …').setInputFiles(await qrDatei('otpauth-migration://offline?data=teil1'));
  await page.getByText('QR-Code 1 von 3 eingelesen. Bitte auch die übrigen QR-Codes einlesen – die Liste wächst mit.').waitFor();
  for (const n of [2, 3]) {
    await bildWahl('Nächsten QR-Code aus Bild …').setInputFiles(await qrDatei(`otpauth-migration://offline?data=teil${n}`));
    await page.getByText(`Google Authenticator: ${n} 2FA-Code(s) gefunden.`).waitFor();
  }
  assert.deepEqual(
    aufrufeVon(aufrufe, 'auth_import_pruefen').slice(3).map((a) => [a.args.quelle.text, a.args.anhaengen]),
    [
      ['otpauth-migration://offline?data=teil1', false],
      ['otpauth-migration://offline?data=teil2', true],
      ['otpauth-migration://offline?data=teil3', true],
    ],
  );
  await page.getByRole('button', { name: '3 übernehmen' }).click();
  await page.getByText('3 2FA-Code(s) übernommen. Die Codes in der alten App erst entfernen', { exact: false }).waitFor();
});

test('the printable key list asks for the master password; a vault opened by key file alone sends none', async () => {
  const nurDatei = await codesOeffnen(authFake(), { auth_notfall: ({ master }) => (master === '' ? [{ titel: 'Post', konto: 'anna', uri: OTP, schluessel: 'JBSW Y3DP EHPK 3PXP' }] : bricht('Master-Passwort falsch.')) });
  await nurDatei.page.getByRole('button', { name: '🖨 Notfallliste' }).click();
  await nurDatei.page.getByRole('button', { name: 'Anzeigen' }).click();
  await nurDatei.page.getByRole('heading', { name: '2FA-Notfallliste – Korvane' }).waitFor();
  assert.deepEqual(aufrufeVon(nurDatei.aufrufe, 'auth_notfall').map((a) => a.args.master), ['']);
  await nurDatei.kontext.close();

  const { page, aufrufe } = await codesOeffnen(authFake());
  await page.getByRole('button', { name: '🖨 Notfallliste' }).click();
  await page.getByLabel('Master-Passwort zur Bestätigung').fill('falsch');
  await page.getByRole('button', { name: 'Anzeigen' }).click();
  await page.getByRole('alert').filter({ hasText: 'Master-Passwort falsch.' }).waitFor();
  await page.getByLabel('Master-Passwort zur Bestätigung').fill('richtig-langes-pw');
  await page.getByRole('button', { name: 'Anzeigen' }).click();
  await page.getByRole('heading', { name: '2FA-Notfallliste – Korvane' }).waitFor();
  await page.getByText(/^Stand: \d\d\.\d\d\.\d{4}, \d\d:\d\d · 1 Dienste$/).waitFor();
  await page.getByText('JBSW Y3DP EHPK 3PXP').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'auth_notfall').map((a) => a.args.master), ['falsch', 'richtig-langes-pw']);
});

// The emergency sheet.

const iso = (d) => d.toISOString().slice(0, 10);
const monateZurueck = (n) => {
  const d = new Date();
  d.setMonth(d.getMonth() - n);
  return iso(d);
};
function gespeichertesBlatt(mehr = {}) {
  return {
    schema: 1,
    stand: monateZurueck(1),
    sprache: 'de',
    person: { vorname: 'Anna', nachname: 'Müller-Lüdenscheidt', geburtsdatum: '1980-04-02', blutgruppe: 'A+', gewicht: '', groesse: '', sprachen: '', foto: '' },
    kontakte: [{ name: 'Beat', beziehung: 'Partner', telefon: '+41 79 111 22 33', telefon2: '', hinweis: '' }],
    allergien: [{ stoff: 'Penicillin', reaktion: 'Schock', schwere: 'schwer' }],
    diagnosen: [],
    medikamente: [],
    implantate: [],
    warnhinweise: '',
    aerzte: [{ name: 'Dr. Zoller', fach: 'Kardiologie', telefon: '044' }],
    versicherung: { krankenkasse: '', nummer: '', unfall: '' },
    verfuegungen: { patientenverfuegung: false, ort: '', organspende: '', vertretung: '' },
    sonstiges: '',
    frei: { kontakte: true, allergien: false, diagnosen: true, medikamente: true, implantate: true, warnhinweise: true, aerzte: false, versicherung: false, verfuegungen: false, sonstiges: false, foto: true, dokumente: false },
    pinGesetzt: true,
    vollstaendig: true,
    ...mehr,
  };
}

function blattFake(anfang = null, status = offenerStatus) {
  const stand = { blatt: anfang, dokumente: [], status: { ...status } };
  return {
    stand,
    tresor_status: () => stand.status,
    tresor_open: ({ master }) => (master === 'richtig-langes-pw' ? Object.assign(stand.status, { open: true }) : bricht('Master-Passwort oder Schlüsseldatei falsch.')),
    notfall_laden: () => stand.blatt,
    notfall_speichern: ({ blatt, pin }) => {
      const gesetzt = pin.art === 'neu' ? true : pin.art === 'entfernen' ? false : (stand.blatt?.pinGesetzt ?? false);
      stand.blatt = { ...blatt, stand: iso(new Date()), pinGesetzt: gesetzt };
      return stand.blatt;
    },
    notfall_loeschen: () => void (stand.blatt = null),
    notfall_dokumente: () => stand.dokumente,
    notfall_dokument_hinzufuegen: ({ titel, name, koerper }) => {
      // The back end's types: "pdf", "jpeg" or "png", by the bytes.
      const typ = koerper[0] === 0x25 ? 'pdf' : koerper[0] === 0x89 ? 'png' : 'jpeg';
      stand.dokumente.push({ id: `d${stand.dokumente.length + 1}`, titel, name, typ, groesse: koerper.length, koerper });
      return stand.dokumente.map(({ koerper: _k, ...d }) => d);
    },
    notfall_dokument_lesen: ({ id }) => Buffer.from(stand.dokumente.find((d) => d.id === id)?.koerper ?? []),
    notfall_dokument_speichern: ({ id }) => `/home/anna/${stand.dokumente.find((d) => d.id === id).name}`,
    notfall_pdf_speichern: ({ name }) => `/home/anna/${name}`,
  };
}
async function blattOeffnen(fake, optionen = {}) {
  const s = await seiteOeffnen(grund({ auto_login: () => 'anna', ...fake }), { uhr: 'steht', ...optionen });
  s.fragen = [];
  s.page.on('dialog', (d) => {
    s.fragen.push(d.message());
    void d.accept();
  });
  await s.page.getByRole('tab', { name: /🆘/ }).click();
  return s;
}
const schritt = (page, name) => page.getByRole('tab', { name }).click();

test('sheet: no vault, a locked vault, then five steps, PIN rules and the first save', async () => {
  const ohne = await blattOeffnen(blattFake(null, { exists: false, open: false }));
  await ohne.page.getByText('Lege dafür zuerst einmalig deinen Passwort-Tresor an (unter 🔐 Tresor) und komm dann hierher zurück.').waitFor();
  await ohne.page.getByRole('button', { name: 'Zum Tresor' }).click();
  await ohne.page.getByRole('heading', { name: '🔐 Passwort-Tresor anlegen' }).waitFor();
  await ohne.kontext.close();

  const fake = blattFake(null, { ...offenerStatus, open: false });
  const { page, aufrufe } = await blattOeffnen(fake, { speicher: { 'kv-tresor-schluesseldatei': '/media/stick/k.keyx' } });
  await page.getByText('k.keyx').waitFor();
  await page.getByLabel('Master-Passwort').fill('richtig-langes-pw');
  await page.getByRole('button', { name: 'Entsperren' }).click();
  await page.getByText('Noch nicht eingerichtet').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'tresor_open')[0].args, { master: 'richtig-langes-pw', keyfile: '/media/stick/k.keyx' });
  assert.equal(aufrufeVon(aufrufe, 'notfall_dokumente').length, 0, 'no documents without a sheet');

  await page.getByLabel('Vorname *').fill('Anna');
  await page.getByLabel('Nachname *').fill('Müller-Lüdenscheidt');
  await page.getByLabel('Geburtsdatum').fill('1980-04-02');
  await page.getByLabel('Blutgruppe').selectOption('0−');
  // The photo: a 1200 × 900 picture fits 360 × 450 as JPEG; a GIF is refused.
  await page.getByLabel('Foto (hilft Rettenden, dich zu erkennen)').setInputFiles({ name: 'a.gif', mimeType: 'image/gif', buffer: Buffer.from('GIF89a') });
  await page.getByRole('alert').filter({ hasText: 'Bitte ein JPEG-, PNG- oder WebP-Bild wählen.' }).waitFor();
  await page.getByRole('alert').click();
  await page.getByLabel('Foto (hilft Rettenden, dich zu erkennen)').setInputFiles(flaeche(1200, 900, 'foto.png'));
  await page.getByRole('img', { name: 'Foto' }).waitFor();
  await page.getByRole('button', { name: 'Weiter →' }).click();

  await page.getByLabel('Name 1').fill('Beat');
  await page.getByLabel('Telefon 1', { exact: true }).fill('+41 79 111 22 33');
  for (let i = 0; i < 4; i++) await page.getByRole('button', { name: '＋ Kontakt' }).click();
  assert.ok(await page.getByRole('button', { name: '＋ Kontakt' }).isDisabled(), 'at most five contacts');
  for (let i = 0; i < 4; i++) await page.getByRole('button', { name: 'Entfernen' }).last().click();
  await schritt(page, '3 Medizin');
  await page.getByRole('button', { name: 'Blutverdünner' }).click();
  await page.getByRole('button', { name: 'Asthma' }).click();
  assert.equal(await page.getByLabel('Warnhinweise').inputValue(), 'Blutverdünner, Asthma');
  await page.getByRole('button', { name: '＋ Allergie' }).click();
  await page.getByLabel('Stoff 1').fill('Penicillin');
  await page.getByLabel('Schwere 1').selectOption('schwer');
  await page.getByRole('button', { name: 'Weiter →' }).click();
  assert.equal(await page.getByText('Dokumente – z. B. Patientenverfügung').count(), 0, 'documents only after a first save');
  await page.getByRole('button', { name: 'Weiter →' }).click();

  // PIN rules: digits only, at most six; 4 to 6 and equal twice.
  const pin = page.getByLabel('PIN', { exact: true });
  const pin2 = page.getByLabel('PIN wiederholen');
  await pin.fill('12a3456789');
  assert.equal(await pin.inputValue(), '123456');
  for (const [a, b, text] of [
    ['123', '123', 'Der PIN muss 4 bis 6 Ziffern haben.'],
    ['1234', '1243', 'Die beiden PIN-Eingaben stimmen nicht überein.'],
  ]) {
    await pin.fill(a);
    await pin2.fill(b);
    await page.getByRole('button', { name: '💾 Speichern' }).click();
    await page.getByRole('alert').filter({ hasText: text }).waitFor();
    await page.getByRole('alert').click();
  }
  assert.equal(aufrufeVon(aufrufe, 'notfall_speichern').length, 0);
  await pin2.fill('1234');
  // The preview speaks the sheet's language, whatever the page's.
  for (const [sprache, titel, allergien] of [
    ['fr', "FICHE D'URGENCE", 'ALLERGIES'],
    ['en', 'EMERGENCY SHEET', 'ALLERGIES'],
    ['es', 'HOJA DE EMERGENCIA', 'ALERGIAS'],
    ['de', 'NOTFALLBLATT', 'ALLERGIEN'],
    ['it', 'SCHEDA DI EMERGENZA', 'ALLERGIE'],
  ]) {
    await page.getByLabel('Sprache beim Öffnen').selectOption(sprache);
    await page.locator('.blatt-vorschau').getByText(`+ ${titel}`).waitFor();
    await page.locator('.blatt-vorschau h4').getByText(allergien, { exact: true }).waitFor();
  }
  await page.getByRole('button', { name: '💾 Speichern' }).click();
  await page.getByText('Gespeichert – im Tresor und (am Handy) für die Notfallansicht.').waitFor();
  const { blatt, pin: aktion } = aufrufeVon(aufrufe, 'notfall_speichern')[0].args;
  assert.deepEqual(aktion, { art: 'neu', pin: '1234' });
  assert.equal(blatt.person.blutgruppe, '0−');
  assert.equal(blatt.warnhinweise, 'Blutverdünner, Asthma');
  assert.deepEqual(blatt.allergien, [{ stoff: 'Penicillin', reaktion: '', schwere: 'schwer' }]);
  assert.equal(blatt.kontakte.length, 1);
  assert.equal(blatt.sprache, 'it');
  // The photo as stored: a JPEG that fits 360 × 450.
  assert.match(blatt.person.foto, /^data:image\/jpeg;base64,/);
  const masse = await page.evaluate(async (url) => {
    const b = new Image();
    b.src = url;
    await b.decode();
    return [b.naturalWidth, b.naturalHeight];
  }, blatt.person.foto);
  assert.deepEqual(masse, [360, 270]);
  await page.getByText(/^✅ Eingerichtet · Stand \d\d\.\d\d\.\d{4}$/).waitFor();
  assert.ok(await page.getByRole('button', { name: '💾 Speichern' }).isDisabled(), 'nothing to save after saving');
  await page.screenshot({ path: join(fotos, 'notfallblatt.png') });
});

test('sheet status lines, a removed PIN counts as a change, the preview with and without PIN, documents and deletion', async () => {
  for (const [mehr, da, weg] of [
    [{ stand: monateZurueck(13) }, ['Älter als 12 Monate – bitte prüfen und neu speichern.'], ['Kein PIN']],
    [{ stand: monateZurueck(11), pinGesetzt: false }, ['Kein PIN – alles ist ohne PIN sichtbar'], ['Älter als 12 Monate']],
    [{ kontakte: [{ name: 'Beat', beziehung: '', telefon: '', telefon2: '', hinweis: '' }] }, ['Unvollständig – Name und mindestens ein Notfallkontakt mit Telefonnummer fehlen'], ['✅']],
  ]) {
    const { page, kontext } = await blattOeffnen(blattFake(gespeichertesBlatt(mehr)));
    await page.locator('.nf-status').getByText(da[0]).waitFor();
    for (const w of weg) assert.equal(await page.locator('.nf-status').getByText(w, { exact: false }).count(), 0, w);
    assert.equal(await page.locator('.nf-status').getByText('Nicht gespeichert').count(), 0);
    await kontext.close();
  }

  const fake = blattFake(gespeichertesBlatt());
  const { page, aufrufe, fragen } = await blattOeffnen(fake);
  await page.getByText(/^✅ Eingerichtet/).waitFor();
  const vorschau = page.locator('.blatt-vorschau');
  // Without PIN: the allergies and doctors are not marked free; the button leads to all of it.
  assert.equal(await vorschau.getByText('Penicillin').count(), 0);
  await vorschau.getByRole('button', { name: 'Weitere Angaben (PIN)' }).click();
  await vorschau.getByText('Penicillin · Schock · SCHWER').waitFor();
  await vorschau.getByText('Dr. Zoller · Kardiologie · Tel. 044').waitFor();

  await schritt(page, '5 Zugriff & Druck');
  await page.getByLabel('PIN behalten').waitFor();
  await page.getByLabel('Kein PIN – alles ist sofort sichtbar').check();
  await page.locator('.nf-status').getByText('Nicht gespeichert').waitFor();
  await page.getByLabel('PIN behalten').check();
  await warten(async () => (await page.locator('.nf-status').getByText('Nicht gespeichert').count()) === 0, 'back to unchanged');

  // A document: a picture goes as JPEG with its title and name in the headers.
  await schritt(page, '4 Weitere Angaben');
  await page.getByLabel('PDF oder Bild').setInputFiles(flaeche(3000, 1000, 'scan.png'));
  await page.getByText('„Patientenverfügung“ angehängt – verschlüsselt im Tresor.').waitFor();
  const doc = aufrufeVon(aufrufe, 'notfall_dokument_hinzufuegen')[0].args;
  assert.equal(doc.titel, 'Patientenverfügung');
  assert.equal(doc.name, 'scan.jpg');
  assert.deepEqual([...doc.koerper.subarray(0, 3)], [0xff, 0xd8, 0xff]);
  await page.locator('[data-dokument="Patientenverfügung"]').waitFor();
  // Viewed: the picture itself; downloaded through the back end under its name.
  await page.locator('[data-dokument="Patientenverfügung"]').getByRole('button', { name: 'Ansehen' }).click();
  const ansicht = page.locator('.dialog img.nf-dokument');
  await ansicht.waitFor();
  await warten(() => ansicht.evaluate((b) => b.complete && b.naturalWidth === 2000), 'the picture shows');
  assert.equal(await page.getByText('Das Dokument ist ein PDF.').count(), 0);
  await page.locator('.dialog').getByRole('button', { name: 'Herunterladen' }).click();
  await page.getByText('Gespeichert: /home/anna/scan.jpg').waitFor();
  assert.deepEqual(aufrufeVon(aufrufe, 'notfall_dokument_speichern').map((a) => a.args), [{ id: 'd1' }]);
  await page.locator('.dialog').getByRole('button', { name: 'Schliessen' }).click();
  // A PDF is named as one.
  fake.stand.dokumente.push({ id: 'd2', titel: 'Vorsorgeauftrag', name: 'v.pdf', typ: 'pdf', groesse: 9, koerper: Buffer.from('%PDF-1.4\n') });
  await page.getByLabel('PDF oder Bild').setInputFiles(flaeche(10, 10, 'klein.png'));
  await page.locator('[data-dokument="Vorsorgeauftrag"]').getByRole('button', { name: 'Ansehen' }).click();
  await page.locator('.dialog').getByText('Das Dokument ist ein PDF.').waitFor();
  await page.locator('.dialog').getByRole('button', { name: 'Schliessen' }).click();

  await schritt(page, '5 Zugriff & Druck');
  await page.getByRole('button', { name: 'Notfallblatt löschen' }).click();
  await page.getByText('Noch nicht eingerichtet').waitFor();
  assert.match(fragen[0], /^Notfallblatt löschen\?\n\nDas Blatt kommt in den Papierkorb des Tresors\./);
  assert.equal(await page.getByLabel('Vorname *').inputValue(), '', 'back to step 1 with an empty form');
});

test('the preview says an unknown blood type in the sheet\'s language', async () => {
  const { page, kontext } = await blattOeffnen(blattFake(gespeichertesBlatt({ sprache: 'fr', person: { ...gespeichertesBlatt().person, blutgruppe: '' } })));
  await page.locator('.blatt-vorschau').getByText('Groupe sanguin: inconnu').waitFor();
  assert.equal(await page.locator('.blatt-vorschau').getByText('unbekannt').count(), 0);
  await kontext.close();
});

test('printing: A4 with all data, without PIN and the card are PDFs under the sheet name, read back by poppler', async () => {
  const ordner = mkdtempSync(join(tmpdir(), 'kv-druck-'));
  try {
    const fake = blattFake(gespeichertesBlatt({ sprache: 'fr' }));
    fake.stand.dokumente.push({ id: 'd1', titel: 'Vorsorgeauftrag', name: 'v.pdf', typ: 'pdf', groesse: 10 });
    const { page, aufrufe } = await blattOeffnen(fake);
    // Printed is the stored sheet: with a change not saved, printing is refused.
    await page.getByLabel('Vorname *').fill('Annette');
    await schritt(page, '5 Zugriff & Druck');
    await page.getByRole('button', { name: 'A4 – alle Angaben' }).click();
    await page.getByRole('alert').filter({ hasText: 'Bitte zuerst speichern – gedruckt wird das gespeicherte Blatt.' }).waitFor();
    await page.getByRole('alert').click();
    assert.equal(aufrufeVon(aufrufe, 'notfall_pdf_speichern').length, 0);
    await schritt(page, '1 Person');
    await page.getByLabel('Vorname *').fill('Anna');
    await schritt(page, '5 Zugriff & Druck');
    for (const knopf of ['A4 – alle Angaben', 'A4 – nur ohne-PIN-Angaben', 'Scheckkarte (vorne/hinten)']) {
      const vorher = aufrufeVon(aufrufe, 'notfall_pdf_speichern').length;
      await page.getByRole('button', { name: knopf }).click();
      await bis(() => aufrufeVon(aufrufe, 'notfall_pdf_speichern').length === vorher + 1, knopf, 20000);
    }
    await page.getByText('Gespeichert: /home/anna/Notfallblatt-Karte-Müller-Lüdenscheidt.pdf').waitFor();
    const gesichert = aufrufeVon(aufrufe, 'notfall_pdf_speichern').map((a) => a.args);
    assert.deepEqual(
      gesichert.map((a) => a.name),
      ['Notfallblatt-Müller-Lüdenscheidt.pdf', 'Notfallblatt-Müller-Lüdenscheidt.pdf', 'Notfallblatt-Karte-Müller-Lüdenscheidt.pdf'],
    );
    const texte = gesichert.map((a, i) => {
      const datei = join(ordner, `${i}.pdf`);
      writeFileSync(datei, a.koerper);
      return execFileSync('pdftotext', ['-layout', datei, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
    });
    assert.match(texte[0], /FICHE D'URGENCE/);
    assert.match(texte[0], /Penicillin · Schock · SÉVÈRE/);
    assert.match(texte[0], /Vorsorgeauftrag – enregistré dans le téléphone/);
    assert.doesNotMatch(texte[1], /Penicillin/);
    assert.doesNotMatch(texte[1], /Vorsorgeauftrag/);
    assert.match(texte[2], /FICHE D'URGENCE \/ EMERGENCY/);
    // As this engine built them: A4 and card pages, Helvetica only, page 1's QR code readable.
    const werkzeug = (prog, ...args) => execFileSync(prog, args, { encoding: 'utf8' });
    gesichert.forEach((_, i) => {
      const datei = join(ordner, `${i}.pdf`);
      assert.match(werkzeug('pdfinfo', datei), i < 2 ? /^Page size:\s+595\.28 x 841\.89 pts/m : /^Page size:\s+242\.65 x 153\.07 pts/m);
      const schriften = werkzeug('pdffonts', datei).split('\n').slice(2).filter(Boolean).map((z) => z.split(/\s+/)[0]);
      assert.deepEqual([...new Set(schriften)].sort(), ['Helvetica', 'Helvetica-Bold'], `${i}.pdf`);
    });
    werkzeug('pdftoppm', '-r', '150', '-f', '1', '-l', '1', '-png', '-singlefile', join(ordner, '0.pdf'), join(ordner, 'qr'));
    assert.match(werkzeug('zbarimg', '--quiet', '--raw', '-Sbinary', join(ordner, 'qr.png')), /^FICHE D'URGENCE \/ EMERGENCY\nAnna Müller-Lüdenscheidt/);
  } finally {
    rmSync(ordner, { recursive: true, force: true });
  }
});

await ausfuehren();
