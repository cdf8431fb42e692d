// The sign-in window and the main shell in Debian's Chromium (tests/geruest.mjs).
// node tests/seite.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { anmelden, ausfuehren, befehle, bis, fotos, grund, kontoPfade, seiteOeffnen, test } from './geruest.mjs';

test('sign-in without a second factor; screenshots of both windows in both languages', async () => {
  for (const sprache of ['de', 'en']) {
    const { page, aufrufe, kontext } = await seiteOeffnen(grund(), { sprache, speicher: { 'kv-sprache': sprache } });
    await page.getByRole('button', { name: sprache === 'de' ? 'Anmelden' : 'Sign in' }).waitFor();
    assert.equal(await page.getByRole('button', { name: sprache === 'de' ? 'Anmelden' : 'Sign in' }).isDisabled(), true);
    await page.setViewportSize({ width: 380, height: 460 });
    await page.screenshot({ path: join(fotos, `anmeldung-${sprache}.png`) });
    await anmelden(page, '  anna ');
    await page.getByRole('tab', { name: sprache === 'de' ? '📁 Archiv' : '📁 Archive' }).waitFor();
    assert.deepEqual(aufrufe.find((a) => a.cmd === 'login').args, { username: 'anna', password: 'geheim', remember: false });
    await page.setViewportSize({ width: 1100, height: 720 });
    await page.screenshot({ path: join(fotos, `hauptfenster-${sprache}.png`) });
    if (sprache === 'en') {
      const text = await page.locator('body').innerText();
      for (const deutsch of ['Persönlicher', 'Abmelden', 'Notfallblatt', 'Dateien', 'Bereich', 'Konto']) assert.ok(!text.includes(deutsch), `German left: ${deutsch}`);
    }
    await kontext.close();
  }
});

test('failures are shown in place and keep the typed user name; the language switch changes the texts', async () => {
  let n = 0;
  const { page, kontext } = await seiteOeffnen(
    grund({
      login: () => {
        throw n++ === 0 ? { code: 'invalid_credentials', message: 'Benutzername oder Passwort falsch.' } : 'Command login not allowed by ACL';
      },
    }),
  );
  await anmelden(page);
  await page.getByText('Benutzername oder Passwort falsch.').waitFor();
  assert.equal(await page.getByLabel('Passwort').inputValue(), '');
  assert.equal(await page.getByLabel('Benutzer').inputValue(), 'anna');
  await page.getByLabel('Passwort').fill('x');
  await page.getByRole('button', { name: 'Anmelden' }).click();
  await page.getByText('Command login not allowed by ACL').waitFor();
  await page.getByRole('button', { name: 'English' }).click();
  await page.getByRole('button', { name: 'Sign in' }).waitFor();
  assert.equal(await page.evaluate(() => [localStorage.getItem('kv-sprache'), localStorage.getItem('kv-sprache-offen')].join()), 'en,1');
  await kontext.close();
});

test('auto-login failure shows the form with its text; a second factor is asked and the shell rebuilt', async () => {
  let bestaetigt = false;
  const { page, aufrufe, kontext } = await seiteOeffnen(
    grund(
      {
        auto_login: () => 'anna',
        zf_token: (a) => {
          if (a.code !== '424242') throw { code: 'other', message: 'Code falsch.' };
          bestaetigt = true;
          return {};
        },
      },
      { 'GET konto/2fa': () => ({ aktiv: true, pflicht: false, geraet_ok: bestaetigt }) },
    ),
  );
  const feld = page.getByPlaceholder('123456');
  await feld.waitFor();
  const bestaetigen = page.getByRole('button', { name: 'Bestätigen' });
  await feld.fill('12345');
  assert.equal(await bestaetigen.isDisabled(), true);
  await feld.fill('111111');
  await bestaetigen.click();
  await page.getByText('Code falsch.').waitFor();
  assert.equal(await feld.inputValue(), '111111');
  await page.getByRole('button', { name: /Wiederherstellungscode/ }).click();
  await page.getByPlaceholder('xxxx-xxxx-xxxx').fill('abcd-12');
  assert.equal(await bestaetigen.isDisabled(), true);
  await page.getByRole('button', { name: 'Code aus der App verwenden' }).click();
  await page.getByPlaceholder('123456').fill('424242');
  await page.keyboard.press('Enter');
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  assert.deepEqual(aufrufe.filter((a) => a.cmd === 'zf_token').at(-1).args, { aktion: 'anmelden', code: '424242' });
  await bis(() => kontoPfade(aufrufe).filter((p) => p === 'GET konto/2fa').length === 2, 'the shell was mounted anew');
  await kontext.close();

  const zweite = await seiteOeffnen(grund({ auto_login: () => { throw { code: 'network', message: 'Dienst nicht erreichbar.' }; } }));
  await zweite.page.getByText('Dienst nicht erreichbar.').waitFor();
  await zweite.page.getByLabel('Benutzer').waitFor();
  await zweite.kontext.close();
});

test('sections and sub-tabs follow the rights', async () => {
  const faelle = [
    {
      mehr: { perso_quota: () => null },
      konto: {},
      tabs: ['📁 Archiv', '💬 Chat', '🆘 Notfallblatt', '🛟 Support', '📖 Guides'],
      unter: [],
    },
    {
      mehr: { list_dir: (a) => (a.path === '/' ? [] : [{ name: 'x' }]), is_moderator: () => true },
      konto: {
        'GET konto/ich': { name: 'anna', admin: true },
        'GET konto/ssh': { erlaubt: false, zwei_faktor_noetig: true },
        'GET konto/hilfe': { erlaubt: true },
        'GET konto/software': { erlaubt: true },
        'GET konto/backup': { erlaubt: true },
      },
      tabs: ['🏠 Persönlicher Bereich', '💬 Chat', '🖥 SSH', '📧 Mail', '🔗 Integrationen', '🆘 Notfallblatt', '⚙ Admin', '🤝 Hilfe', '🛟 Support', '📖 Guides'],
      unter: ['Dateien', '⇄ Synchronisation', '🔐 Passwörter', '🧰 Werkzeuge', '💿 ISO-Downloader', '🔌 USB-Boot-Stick', '📦 Software', '💻 Computer-Backup'],
    },
  ];
  for (const f of faelle) {
    const { page, kontext } = await seiteOeffnen(grund({ auto_login: () => 'anna', ...f.mehr }, f.konto));
    await page.getByRole('tab', { name: '🆘 Notfallblatt' }).waitFor();
    await page.getByRole('tab', { name: f.tabs.at(-2) }).waitFor();
    await page.waitForFunction((n) => document.querySelectorAll('.kopf [role=tab]').length === n, f.tabs.length);
    assert.deepEqual(await page.locator('.kopf [role=tab]').allInnerTexts(), f.tabs);
    assert.deepEqual(await page.locator('.unterreiter [role=tab]').allInnerTexts(), f.unter);
    await kontext.close();
  }
});

test('the idle vault lock after 20 minutes, and the error table of the shell', async () => {
  const { page, aufrufe, kontext } = await seiteOeffnen(
    grund({ auto_login: () => 'anna', tresor_status: () => ({ exists: true, open: true }), list_dir: () => { throw { code: 'not_logged_in', message: 'x' }; } }),
    { uhr: true },
  );
  await page.getByLabel('Benutzer').waitFor(); // the listing failed: signed out
  await page.getByText('Sitzung abgelaufen, bitte neu anmelden.').waitFor();
  assert.deepEqual(aufrufe.find((a) => a.cmd === 'logout').args, { forget: false });
  await kontext.close();

  const z = await seiteOeffnen(grund({ auto_login: () => 'anna', tresor_status: () => ({ exists: true, open: true }) }), { uhr: true });
  await z.page.getByRole('tab', { name: '📁 Archiv' }).waitFor();
  await z.page.evaluate(() => window.addEventListener('korvane:tresor-gesperrt', () => (window.__gesperrt = (window.__gesperrt ?? 0) + 1)));
  await z.page.mouse.move(10, 10);
  await z.page.clock.runFor(19 * 60_000);
  assert.ok(!befehle(z.aufrufe).includes('tresor_lock'), 'locked too early');
  await z.page.clock.runFor(90_000);
  await z.page.waitForFunction(() => window.__gesperrt === 1);
  assert.deepEqual(befehle(z.aufrufe).filter((c) => c.startsWith('tresor_')), ['tresor_beruehren', 'tresor_status', 'tresor_lock']);
  await z.ereignis('tresor-gesperrt', null);
  await z.page.waitForFunction(() => window.__gesperrt === 2);
  await z.kontext.close();
});

test('sign-out in order: containers, recent documents, logout; the quit question', async () => {
  const { page, aufrufe, ereignis, kontext } = await seiteOeffnen(
    grund({ auto_login: () => 'anna', has_saved_login: () => true, queue: () => [{ state: 'running' }] }),
    { speicher: { 'kv-office-verlauf': '[{"bereich":"perso","ordner":"/","datei":"a.docx","zeit":"x","aktion":"gespeichert"}]' } },
  );
  await page.getByRole('tab', { name: '📁 Archiv' }).waitFor();
  await ereignis('container-beenden-frage', null);
  await page.getByRole('button', { name: 'Abbrechen' }).click();
  await page.getByRole('button', { name: 'anna ⏻' }).click();
  await page.getByLabel('Gespeicherte Anmeldedaten löschen').waitFor();
  assert.equal(await page.getByLabel('Gespeicherte Anmeldedaten löschen').isChecked(), true);
  aufrufe.length = 0;
  await page.getByRole('dialog').getByRole('button', { name: 'Abmelden' }).click();
  await page.getByText('Abgemeldet. Laufende Downloads wurden pausiert.').waitFor();
  const folge = befehle(aufrufe).filter((c) => ['container_close_all', 'logout'].includes(c));
  assert.deepEqual(folge, ['container_close_all', 'logout']);
  assert.deepEqual(aufrufe.find((a) => a.cmd === 'logout').args, { forget: true });
  assert.equal(await page.evaluate(() => localStorage.getItem('kv-office-verlauf')), null);
  await kontext.close();

  const z = await seiteOeffnen(grund({ auto_login: () => 'anna', container_close_all: () => { throw { code: 'other', message: 'Container klemmt.' }; } }));
  await z.page.getByRole('button', { name: 'anna ⏻' }).click();
  await z.page.getByRole('dialog').getByRole('button', { name: 'Abmelden' }).click();
  await z.page.getByText('Abmelden abgebrochen: Container klemmt.').waitFor();
  assert.ok(!befehle(z.aufrufe).includes('logout'));
  await z.kontext.close();
});

test('account dialogs: password rules, e-mail, second-factor set-up', async () => {
  const { page, aufrufe, kontext } = await seiteOeffnen(
    grund({ auto_login: () => 'anna', zf_token: () => ({ wiederherstellungscodes: ['aaaa-bbbb-cccc', 'dddd-eeee-ffff'] }) }, {
      'GET konto/ich': { name: 'anna', quelle: 'jellyfin', admin: false },
      'POST konto/kennwort': { meldung: 'Kennwort geändert.' },
      'GET konto/email': { email: 'a@b.ch', reset_verfuegbar: false },
      'POST konto/email': (b) => ({ meldung: 'Gespeichert.', email: b.email }),
      'POST konto/2fa/einrichten': { geheimnis: 'JBSWY3DPEHPK3PXP', uri: 'otpauth://totp/Korvane:anna?secret=JBSWY3DPEHPK3PXP' },
    }),
  );
  const menue = async (eintrag) => {
    await page.getByTitle('Konto: Kennwort, 2-Faktor').click();
    await page.getByRole('button', { name: eintrag }).click();
  };
  await menue('🔑 Kennwort ändern');
  await page.getByText('Das neue Passwort gilt für dein ganzes Korvane-Konto.').waitFor();
  await page.getByLabel('Aktuelles Passwort').fill('alt');
  await page.getByLabel('Neues Passwort (mind. 10 Zeichen)').fill('xxANNAxx1234');
  await page.getByText('Der Benutzername darf nicht im Passwort stehen.').waitFor();
  await page.getByLabel('Neues Passwort (mind. 10 Zeichen)').fill('gut-und-lang-1');
  await page.getByLabel('Neues Passwort wiederholen').fill('gut-und-lang-1');
  await page.getByRole('button', { name: 'Ändern' }).click();
  await page.getByText('Kennwort geändert.').waitFor();
  assert.deepEqual(aufrufe.find((a) => a.args?.path === 'konto/kennwort').args.body, { alt: 'alt', neu: 'gut-und-lang-1', abs: true });
  assert.deepEqual(aufrufe.find((a) => a.cmd === 'kennwort_geaendert').args, { neu: 'gut-und-lang-1' });
  await page.getByRole('button', { name: 'Fertig' }).click();

  await menue('✉ E-Mail-Adresse (für „Passwort vergessen“)');
  await page.getByText(/Der Server hat zurzeit keinen Mailversand/).waitFor();
  const speichern = page.getByRole('button', { name: 'Speichern' });
  assert.equal(await speichern.isDisabled(), true);
  await page.getByLabel('E-Mail-Adresse (leer lassen = entfernen)').fill('');
  await speichern.click();
  await page.getByText('Gespeichert.').waitFor();
  assert.deepEqual(aufrufe.find((a) => a.args?.path === 'konto/email' && a.args.method === 'POST').args.body, { email: '' });
  await page.getByRole('button', { name: 'Schliessen' }).click();

  await menue('🔐 2-Faktor-Anmeldung');
  await page.getByRole('button', { name: 'Einrichten' }).click();
  await page.getByRole('button', { name: 'Einrichten' }).click();
  const qr = page.getByRole('img', { name: 'QR-Code des Schlüssels' });
  await qr.waitFor();
  assert.equal(await qr.evaluate((i) => i.naturalWidth), 560);
  await page.getByLabel('2. Den angezeigten 6-stelligen Code eingeben:').fill('424242');
  await page.keyboard.press('Enter');
  await page.getByText('aaaa-bbbb-cccc').waitFor();
  assert.deepEqual(aufrufe.find((a) => a.cmd === 'zf_token').args, { aktion: 'bestaetigen', code: '424242' });
  await kontext.close();
});

test('"Passwort vergessen?": a link by e-mail and a request to the admins are sent and answered; the sign-in form keeps its input', async () => {
  const { page, aufrufe, kontext } = await seiteOeffnen(
    grund({
      passwort_reset_status: () => true,
      passwort_reset_anfordern: () => 'Falls das Konto eine Adresse hat, ist ein Link unterwegs.',
      support_request: () => 'Anfrage ist angekommen.',
    }),
  );
  await page.getByLabel('Benutzer').fill(' anna ');
  await page.evaluate(() => (window.__ohneNeuladen = true));
  await page.getByRole('button', { name: 'Passwort vergessen?' }).click();
  const dialog = page.getByRole('dialog');
  assert.equal(await dialog.getByRole('button', { name: '✉ Link per E-Mail' }).getAttribute('aria-pressed'), 'true');
  const konto = dialog.getByLabel('Benutzername oder E-Mail-Adresse');
  assert.equal(await konto.inputValue(), 'anna');
  await konto.fill('  anna@beispiel.ch ');
  await konto.press('Enter');
  await dialog.getByText('Falls das Konto eine Adresse hat, ist ein Link unterwegs.').waitFor();
  await dialog.getByText(/^Öffne den Link aus der E-Mail und wähle ein neues Passwort\./).waitFor();
  assert.deepEqual(aufrufe.find((a) => a.cmd === 'passwort_reset_anfordern').args, { konto: 'anna@beispiel.ch' });

  await dialog.getByRole('button', { name: 'Anfrage an die Admins', exact: true }).click();
  assert.equal(await dialog.getByLabel('Benutzername').inputValue(), '  anna@beispiel.ch ');
  await dialog.getByLabel('Benutzername').fill('anna');
  await dialog.getByLabel('Nachricht / Kontakt (optional)').fill(' Telefon 079 000 00 00 ');
  await dialog.getByRole('button', { name: 'Anfrage senden' }).click();
  await dialog.getByText('Anfrage ist angekommen.').waitFor();
  await dialog.getByText('Ein Admin meldet sich bei dir und setzt das Passwort zurück.').waitFor();
  assert.deepEqual(aufrufe.find((a) => a.cmd === 'support_request').args, { name: 'anna', nachricht: 'Telefon 079 000 00 00' });

  await dialog.getByRole('button', { name: 'Schliessen' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => window.__ohneNeuladen), true, 'the page was loaded anew');
  assert.equal(await page.getByLabel('Benutzer').inputValue(), ' anna ');
  assert.ok(!befehle(aufrufe).includes('login'));
  await kontext.close();

  // Without mail at the service only the request is offered; its failure is shown and the input kept.
  let n = 0;
  const z = await seiteOeffnen(
    grund({
      passwort_reset_status: () => false,
      support_request: () => {
        if (n++ === 0) throw { code: 'other', message: 'Zu viele Anfragen.' };
        return 'Anfrage ist angekommen.';
      },
    }),
  );
  await z.page.getByRole('button', { name: 'Passwort vergessen?' }).click();
  const d = z.page.getByRole('dialog');
  await d.getByLabel('Nachricht / Kontakt (optional)').waitFor();
  assert.equal(await d.getByRole('button', { name: /Link per E-Mail/ }).count(), 0);
  await d.getByLabel('Benutzername').fill('bert');
  await d.getByLabel('Benutzername').press('Enter');
  await d.getByText('Zu viele Anfragen.').waitFor();
  assert.equal(await d.getByLabel('Benutzername').inputValue(), 'bert');
  await d.getByRole('button', { name: 'Anfrage senden' }).click();
  await d.getByText('Anfrage ist angekommen.').waitFor();
  assert.deepEqual(z.aufrufe.filter((a) => a.cmd === 'support_request').map((a) => a.args), [
    { name: 'bert', nachricht: '' },
    { name: 'bert', nachricht: '' },
  ]);
  await z.kontext.close();
});

test('the quit question reaches the sign-in form, and a main window opened again asks for it', async () => {
  const { page, aufrufe, ereignis, kontext } = await seiteOeffnen(grund());
  await page.getByLabel('Benutzer').waitFor();
  await bis(() => befehle(aufrufe).includes('beenden_frage_abholen'), 'the page asked for a pending question');
  assert.equal(await page.getByRole('dialog').count(), 0);
  await ereignis('container-beenden-frage', null);
  await page.getByRole('dialog', { name: 'Container noch geöffnet' }).waitFor();
  await page.getByRole('button', { name: 'Offen lassen und beenden' }).click();
  await bis(() => befehle(aufrufe).includes('app_beenden'), 'app_beenden was sent');
  assert.ok(!befehle(aufrufe).includes('container_close_all'));
  await kontext.close();

  // A re-created window: the event went out before its page listened.
  let gestellt = true;
  const z = await seiteOeffnen(
    grund({
      beenden_frage_abholen: () => [gestellt, (gestellt = false)][0],
      container_close_all: () => {
        throw { code: 'other', message: 'Container klemmt.' };
      },
    }),
  );
  await z.page.getByRole('dialog', { name: 'Container noch geöffnet' }).waitFor();
  await z.page.getByLabel('Benutzer').waitFor({ state: 'attached' });
  await z.page.getByRole('button', { name: 'Schliessen, hochladen, beenden' }).click();
  await z.page.getByText('Container klemmt.').waitFor();
  assert.equal(await z.page.getByRole('button', { name: 'Offen lassen und beenden' }).count(), 0);
  assert.ok(!befehle(z.aufrufe).includes('app_beenden'));
  await z.page.getByRole('button', { name: 'Schliessen' }).click();
  await z.page.getByRole('dialog').waitFor({ state: 'detached' });
  await z.kontext.close();
});

test('answers with missing or other-typed fields show less, never the error page', async () => {
  const { page, ereignis, kontext } = await seiteOeffnen(
    grund({ auto_login: () => 'anna', is_moderator: () => true, perso_quota: () => 'viel', queue: () => 'keine' }, {
      'GET konto/2fa': { aktiv: true, geraet_ok: true, geraete: 'keine', codes_uebrig: null },
      'GET konto/email': { email: { adresse: 'a@b.ch' } },
    }),
  );
  const keineFehlerseite = async () => assert.equal(await page.getByText('Da ist etwas schiefgelaufen').count(), 0);
  const menue = async (eintrag) => {
    await page.getByTitle('Konto: Kennwort, 2-Faktor').click();
    await page.getByRole('button', { name: eintrag }).click();
  };
  await page.getByRole('tab', { name: '📁 Archiv' }).waitFor();
  await menue('🔐 2-Faktor-Anmeldung');
  await page.getByText('Keine.').waitFor();
  assert.match(await page.getByRole('dialog').innerText(), /Übrige Wiederherstellungscodes: 0 – bitte bald neu einrichten/);
  await page.getByRole('button', { name: 'Schliessen' }).click();

  await menue('✉ E-Mail-Adresse (für „Passwort vergessen“)');
  assert.equal(await page.getByLabel('E-Mail-Adresse (leer lassen = entfernen)').inputValue(), '');
  await page.getByRole('button', { name: 'Abbrechen' }).click();

  await ereignis('cnl-empfang', { quelle: 'seite.ch', links: 'http://a' });
  await page.getByRole('dialog', { name: "Click'n'Load" }).getByText('möchte 0 Links an das Programm senden').waitFor();
  await page.getByRole('button', { name: 'Verwerfen' }).click();
  await ereignis('cnl-empfang', null);
  await page.getByRole('button', { name: 'Verwerfen' }).click();
  // Accepted links fill the Hoster tab, the password in its hidden field; nothing is checked before "Prüfen".
  await ereignis('cnl-empfang', { quelle: 'seite.ch', links: ['http://a/1', 'http://a/2'], passwoerter: ['geheim'] });
  const frage = page.getByRole('dialog', { name: "Click'n'Load" });
  await frage.getByText('möchte 2 Links an das Programm senden (mit Archiv-Passwort)').waitFor();
  await frage.getByRole('button', { name: 'Übernehmen' }).click();
  assert.equal(await page.getByRole('tab', { name: /Hoster/ }).getAttribute('aria-selected'), 'true');
  const links = page.getByLabel('Links (einer pro Zeile)');
  await links.waitFor();
  for (let i = 0; i < 100 && (await links.inputValue()) === ''; i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(await links.inputValue(), 'http://a/1\nhttp://a/2');
  assert.equal(await page.getByLabel('Archiv-Passwort', { exact: true }).getAttribute('type'), 'password');
  assert.ok(!(await page.locator('.mod-hoster').innerText()).includes('geheim'));
  await keineFehlerseite();
  await kontext.close();

  const z = await seiteOeffnen(
    grund({ auto_login: () => 'anna' }, { 'GET konto/2fa': { aktiv: false, pflicht: true }, 'POST konto/2fa/einrichten': { uri: null } }),
  );
  await z.page.getByRole('button', { name: 'Einrichten' }).click();
  await z.page.getByText('Die Antwort des Servers ist unvollständig.').waitFor();
  assert.equal(await z.page.getByText('Da ist etwas schiefgelaufen').count(), 0);
  await z.kontext.close();
});

await ausfuehren();
