// The mail section (accounts, reading, the sandboxed message frame, replies,
// forwards and the composer) and the calendar tab in Debian's Chromium
// against a scripted back end (tests/geruest.mjs).
// node tests/mail.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ausfuehren, bis, cspErlauben, fotos, grund, seiteOeffnen, test } from './geruest.mjs';

// The remote images of the test message must be refused by the frame's policy.
cspErlauben(/^Loading the image 'http:\/\/127\.0\.0\.1:9\/bild\.png' violates/);
cspErlauben(/^Loading the image 'https:\/\/x\.ch\/[ab]\.png' violates/);

const bricht = (message) => {
  throw { code: 'other', message };
};
const aufrufeVon = (aufrufe, cmd) => aufrufe.filter((a) => a.cmd === cmd);
const letzter = (aufrufe, cmd) => aufrufeVon(aufrufe, cmd).at(-1)?.args;

const KONTO = {
  id: '0f8fad5b-d9cb-469f-a165-70867728950e',
  anbieterId: 'gmx',
  anzeigename: 'Anna',
  adresse: 'anna@gmx.ch',
  imap: { host: 'imap.gmx.net', port: 993, tls: 'ssl' },
  smtp: { host: 'mail.gmx.net', port: 465, tls: 'ssl' },
  auth: 'password',
  signatur: 'Gruss Anna',
  hatPasswort: true,
  hatOauth: false,
  shared: ['team@gmx.ch'],
};
const ORDNER = [
  { pfad: 'Archiv', name: 'Archiv', rolle: null },
  { pfad: 'INBOX', name: 'INBOX', rolle: 'inbox' },
  { pfad: 'Sent', name: 'Sent', rolle: 'sent' },
];
const KOEPFE = [
  { kennung: '12', von: 'Bob <bob@x.ch>', betreff: 'Plan', datum: 'Mon, 1 Dec 2025 10:00:00 +0100', gelesen: false },
  { kennung: '11', von: 'Carl <carl@x.ch>', betreff: 'AW: Alt', datum: 'Sun, 30 Nov 2025 09:00:00 +0100', gelesen: true },
];
// The sanitiser's cases, each marked so the test can find what is left of it.
const BOESE =
  '<p id="ok">Hallo <b>Welt</b></p>' +
  '<a id="js" href="javascript:alert(1)">j</a>' +
  '<a id="web" href="https://korvane.ch/x">w</a>' +
  '<a id="post" href="mailto:bob@x.ch">m</a>' +
  '<a id="ftp" href="ftp://x.ch">f</a>' +
  '<img id="fehler" src="x" onerror="parent.__kvBoese=1">' +
  '<img id="png" src="data:image/png;base64,iVBORw0KGgo=">' +
  '<img id="svgdaten" src="data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=">' +
  '<img id="fern" src="http://127.0.0.1:9/bild.png">' +
  '<svg id="svg"><script>parent.__kvBoese=2</script></svg>' +
  '<script>parent.__kvBoese=3</script>' +
  '<p id="stil" style="color:red" onclick="x()">s</p>' +
  '<form id="form"><input id="feld"></form><iframe id="rahmen"></iframe><object id="obj"></object><embed id="emb">' +
  '<style>p{}</style><link rel="stylesheet" href="https://x.ch/a.css"><meta http-equiv="refresh" content="0">' +
  '<table id="tabelle" width="600" height="40" align="center" dir="rtl" lang="de" border="0" cellpadding="4">' +
  '<tr><td id="zelle" colspan="2" rowspan="1" valign="top" align="right" title="Zelle">t</td></tr></table>' +
  '<a id="anker" href="#teil">a</a><a id="relativ" href="seite.html">r</a>' +
  '<img id="satzgut" srcset="https://x.ch/a.png 1x, https://x.ch/b.png 2x">' +
  '<img id="satzboese" srcset="https://x.ch/a.png 1x, javascript:alert(1) 2x">' +
  '<img id="satzdaten" srcset="data:image/png;base64,iVBORw0KGgo= 1x">';
const NACHRICHT = {
  kennung: '12',
  von: 'Bob <bob@x.ch>',
  an: 'Anna <ANNA@gmx.ch>, dora@x.ch',
  cc: 'team@gmx.ch; bob@x.ch; Erik <erik@x.ch>',
  betreff: 'Plan',
  datum: 'Mon, 1 Dec 2025 10:00:00 +0100',
  text: 'Zeile 1\nZeile 2',
  html: BOESE,
  anhaenge: [
    { name: '../Be:richt?.pdf', groesse: 20480, typ: 'application/pdf' },
    { name: 'bild.png', groesse: 1024, typ: 'image/png' },
  ],
  einladung: null,
  messageId: '<plan-12@x.ch>',
  referenzen: '<start@x.ch>',
};

function mailFake({ tresor = { open: true, exists: true }, konten = [KONTO], mehr = {} } = {}) {
  const stand = { tresor, konten };
  return {
    stand,
    antworten: {
      auto_login: () => 'anna',
      tresor_status: () => stand.tresor,
      tresor_open: () => {
        stand.tresor = { open: true, exists: true };
        return stand.tresor;
      },
      mail_konten: () => stand.konten,
      mail_ordner: () => ORDNER,
      mail_nachrichten: () => KOEPFE,
      mail_suchen: () => [KOEPFE[1]],
      mail_nachricht: ({ kennung }) => (kennung === '12' ? NACHRICHT : { ...NACHRICHT, kennung, betreff: 'AW: Alt', html: null, text: 'a < b', anhaenge: [] }),
      mail_speichern: () => {
        stand.konten = [KONTO];
        return KONTO.id;
      },
      ...mehr,
    },
  };
}

async function mailOeffnen(fake, optionen = {}) {
  const s = await seiteOeffnen(grund(fake.antworten, { 'GET konto/mail': { erlaubt: true } }), optionen);
  s.page.on('dialog', (d) => void d.accept());
  await s.page.getByRole('tab', { name: '📧 Mail' }).click();
  return s;
}
const frame = (page) => page.frameLocator('iframe.mail-rahmen');

test('entry: without a vault the hint; locked: unlock with the remembered key file; no account: the tiles', async () => {
  const ohne = mailFake({ tresor: { open: false, exists: false } });
  const a = await mailOeffnen(ohne);
  await a.page.getByText('Du brauchst zuerst einen Passwort-Tresor', { exact: false }).waitFor();
  assert.equal(aufrufeVon(a.aufrufe, 'mail_konten').length, 0);
  await a.kontext.close();

  const gesperrt = mailFake({ tresor: { open: false, exists: true }, konten: [] });
  const b = await mailOeffnen(gesperrt, { speicher: { 'kv-tresor-schluesseldatei': '/home/anna/schluessel.key' } });
  await b.page.getByLabel('Master-Passwort').fill('geheim');
  await b.page.getByRole('button', { name: 'Entsperren' }).click();
  await b.page.getByText('Mailkonto hinzufügen').waitFor();
  assert.deepEqual(letzter(b.aufrufe, 'tresor_open'), { master: 'geheim', keyfile: '/home/anna/schluessel.key' });
  await b.page.getByText('Deine Mails und Passwörter bleiben auf diesem Gerät. Korvane verbindet sich direkt mit deinem Anbieter.').waitFor();
  const proton = b.page.getByRole('button', { name: /Proton Mail/ });
  assert.ok(await proton.isDisabled());
  assert.match(await proton.textContent(), /nicht unterstützt/);
  assert.match(await b.page.getByRole('button', { name: /Vodafone/ }).textContent(), /Serverdaten noch nicht bestätigt/);
  await b.page.screenshot({ path: join(fotos, 'mail-kacheln-de.png') });
  await b.kontext.close();
});

test('account forms: a password provider with changed TLS, an OAuth provider through the browser', async () => {
  const fake = mailFake({ konten: [] });
  const { page, aufrufe, kontext } = await mailOeffnen(fake);
  await page.getByRole('button', { name: /^GMX/ }).click();
  await page.getByText('Serverdaten für GMX (IMAP/SMTP, Ports, Verschlüsselung) sind hinterlegt – du musst nur Adresse und Passwort eingeben.').waitFor();
  await page.getByLabel('E-Mail-Adresse').fill(' anna@gmx.ch ');
  await page.getByLabel('Passwort', { exact: true }).fill('pw');
  await page.getByText('Erweitert (Serverdaten)').click();
  await page.getByLabel('IMAP-Server').fill('127.0.0.2');
  await page.getByLabel('STARTTLS (587)').check();
  await page.getByRole('button', { name: 'Speichern' }).click();
  await page.getByText('Konto gespeichert.').waitFor();
  assert.deepEqual(letzter(aufrufe, 'mail_speichern').konto, {
    id: null,
    anbieterId: 'gmx',
    anzeigename: 'anna@gmx.ch',
    adresse: 'anna@gmx.ch',
    imap: { host: '127.0.0.2', port: 993, tls: 'ssl' },
    smtp: { host: 'mail.gmx.net', port: 587, tls: 'starttls' },
    auth: 'password',
    passwort: 'pw',
    signatur: '',
    oauthRefresh: null,
    shared: null,
  });
  await page.getByRole('button', { name: '＋ Mailkonto hinzufügen' }).click();
  await page.getByRole('button', { name: /^Outlook\.com/ }).click();
  await page.getByText('Melde dich im Browser bei deinem Anbieter an.', { exact: false }).waitFor();
  await page.getByLabel('E-Mail-Adresse').fill('anna@outlook.com');
  await page.getByRole('button', { name: 'Mit Outlook.com / Hotmail / Live anmelden' }).click();
  await page.getByText('Konto verbunden.').waitFor();
  const oauth = letzter(aufrufe, 'mail_oauth_login');
  assert.equal(oauth.anbieterId, 'outlook');
  assert.equal(oauth.kontoId, null);
  assert.equal(oauth.neu.adresse, 'anna@outlook.com');
  assert.equal(oauth.neu.auth, 'oauth2');
  await kontext.close();
});

test('reading: the inbox by role, 50 heads, unread marked; the message HTML is cleaned and isolated', async () => {
  const fake = mailFake();
  const { page, aufrufe, kontext } = await mailOeffnen(fake);
  await page.getByRole('button', { name: 'Anna', exact: true }).click();
  await page.getByRole('button', { name: 'Posteingang' }).waitFor();
  assert.deepEqual(letzter(aufrufe, 'mail_nachrichten'), { id: KONTO.id, ordner: 'INBOX', anzahl: 50 });
  const plan = page.locator('.mail-koepfe li', { hasText: 'Plan' });
  assert.equal(await plan.getAttribute('class'), 'ungelesen');
  await plan.getByRole('button').click();
  await frame(page).locator('#ok').waitFor();
  assert.equal(await plan.getAttribute('class'), 'gelesen');
  assert.deepEqual(letzter(aufrufe, 'mail_nachricht'), { id: KONTO.id, ordner: 'INBOX', kennung: '12' });
  const f = frame(page);
  const attr = (sel, name) => f.locator(sel).getAttribute(name);
  const gibt = async (sel) => (await f.locator(sel).count()) > 0;
  const faelle = [
    ['javascript link loses its address', async () => (await attr('#js', 'href')) === null],
    ['https link kept', async () => (await attr('#web', 'href')) === 'https://korvane.ch/x'],
    ['mailto link kept', async () => (await attr('#post', 'href')) === 'mailto:bob@x.ch'],
    ['ftp link loses its address', async () => (await attr('#ftp', 'href')) === null],
    ['onerror dropped', async () => (await attr('#fehler', 'onerror')) === null],
    ['PNG data image kept', async () => (await attr('#png', 'src'))?.startsWith('data:image/png')],
    ['SVG data image dropped', async () => (await attr('#svgdaten', 'src')) === null],
    ['SVG removed', async () => !(await gibt('#svg'))],
    ['style and onclick dropped', async () => (await attr('#stil', 'style')) === null && (await attr('#stil', 'onclick')) === null],
    ['form, input, iframe, object, embed removed', async () => !(await gibt('#form, #feld, #rahmen, #obj, #emb'))],
    ['script, style, link removed', async () => !(await gibt('body script, body style, body link'))],
    ['only the policy meta stays', async () => (await f.locator('meta[http-equiv]').count()) === 1],
    ...[
      ['#tabelle', 'width', '600'],
      ['#tabelle', 'height', '40'],
      ['#tabelle', 'align', 'center'],
      ['#tabelle', 'dir', 'rtl'],
      ['#tabelle', 'lang', 'de'],
      ['#tabelle', 'border', '0'],
      ['#tabelle', 'cellpadding', '4'],
      ['#zelle', 'colspan', '2'],
      ['#zelle', 'rowspan', '1'],
      ['#zelle', 'valign', 'top'],
      ['#zelle', 'align', 'right'],
      ['#zelle', 'title', 'Zelle'],
      ['#anker', 'href', '#teil'],
      ['#satzgut', 'srcset', 'https://x.ch/a.png 1x, https://x.ch/b.png 2x'],
    ].map(([sel, name, wert]) => [`${sel} ${name} stays`, async () => (await attr(sel, name)) === wert]),
    ['relative link loses its address', async () => (await attr('#relativ', 'href')) === null],
    ['srcset with a javascript candidate dropped', async () => (await attr('#satzboese', 'srcset')) === null],
    ['srcset with a data image dropped', async () => (await attr('#satzdaten', 'srcset')) === null],
  ];
  for (const [name, pruefen] of faelle) assert.ok(await pruefen(), name);
  const rahmen = page.locator('iframe.mail-rahmen');
  assert.equal(await rahmen.getAttribute('sandbox'), 'allow-popups allow-popups-to-escape-sandbox');
  const csp = () => f.locator('meta[http-equiv="Content-Security-Policy"]').getAttribute('content');
  assert.equal(await csp(), "default-src 'none'; img-src data:; style-src 'unsafe-inline'");
  assert.equal(await f.locator('base').getAttribute('target'), '_blank');
  assert.equal(await page.evaluate(() => window.__kvBoese), undefined);
  await page.getByRole('button', { name: 'Externe Bilder laden' }).click();
  await f.locator('meta[content*="img-src *"]').waitFor({ state: 'attached' });
  assert.equal(await csp(), "default-src 'none'; img-src * data:; style-src 'unsafe-inline'; font-src * data:");
  await page.screenshot({ path: join(fotos, 'mail-nachricht-de.png') });

  // Plain text is escaped; the search reads hits of the open folder.
  await page.locator('.mail-koepfe li', { hasText: 'AW: Alt' }).getByRole('button').click();
  await page.locator('.mail-text').getByText('a < b').waitFor();
  await page.getByPlaceholder('Suchen (Absender, Betreff, Text) …').fill(' Alt ');
  await page.getByRole('button', { name: 'Suchen', exact: true }).click();
  await page.getByText('Treffer für „Alt“ in diesem Ordner: 1').waitFor();
  assert.deepEqual(letzter(aufrufe, 'mail_suchen'), { id: KONTO.id, ordner: 'INBOX', text: 'Alt', anzahl: 50 });
  await kontext.close();
});

test('in the window the message frame has an origin of its own: the page hands over the cleaned document, the path picks the policy', async () => {
  const id = 'ab'.repeat(16);
  const fake = mailFake({ mehr: { mail_nachricht: () => ({ ...NACHRICHT, rahmen: id }) } });
  const { page, kontext } = await mailOeffnen(fake);
  const abgelegt = [];
  await page.route('**/__kv/rahmen/**', async (route) => {
    abgelegt.push([new URL(route.request().url()).pathname, route.request().postData()]);
    await route.fulfill({ status: 200, body: '' });
  });
  await page.getByRole('button', { name: 'Anna', exact: true }).click();
  await page.locator('.mail-koepfe li', { hasText: 'Plan' }).getByRole('button').click();
  const rahmen = page.locator('iframe.mail-rahmen');
  await rahmen.waitFor({ state: 'attached' });
  assert.equal(await rahmen.getAttribute('src'), `kv-nachricht://rahmen/${id}`);
  assert.equal(await rahmen.getAttribute('srcdoc'), null);
  assert.equal(await rahmen.getAttribute('sandbox'), 'allow-popups allow-popups-to-escape-sandbox');
  assert.equal(abgelegt.length, 1);
  const [pfad, dokument] = abgelegt[0];
  assert.equal(pfad, `/__kv/rahmen/${id}`);
  assert.ok(dokument.includes('<p id="ok">Hallo <b>Welt</b></p>') && dokument.includes('<base target="_blank">'), dokument);
  assert.doesNotMatch(dokument, /<script|onerror|onclick|http-equiv|javascript:/i);
  // Dispatched on the button itself: the frame below may still move it while
  // a loaded machine lays the message out, and a click at its old place
  // would miss.
  await page.getByRole('button', { name: 'Externe Bilder laden' }).dispatchEvent('click');
  await page.locator(`iframe.mail-rahmen[src="kv-nachricht://rahmen/${id}/bilder"]`).waitFor({ state: 'attached' });
  assert.equal(abgelegt.length, 1, 'the document is handed over once');
  await kontext.close();
});

test('invitations: answer buttons only for a request the user did not organise', async () => {
  const einladung = (meinStatus) => ({ eventId: 'E1', art: 'anfrage', start: '', ende: '', ort: '', ganztaegig: false, meinStatus });
  const fake = mailFake({
    mehr: { mail_nachricht: ({ kennung }) => ({ ...NACHRICHT, kennung, html: null, einladung: einladung(kennung === '12' ? 'organisator' : 'offen') }) },
  });
  const { page, kontext } = await mailOeffnen(fake);
  await page.getByRole('button', { name: 'Anna', exact: true }).click();
  await page.locator('.mail-koepfe li', { hasText: 'Plan' }).getByRole('button').click();
  await page.getByRole('button', { name: 'Im Kalender ansehen' }).waitFor();
  assert.equal(await page.getByRole('button', { name: 'Annehmen' }).count(), 0);
  await page.locator('.mail-koepfe li', { hasText: 'AW: Alt' }).getByRole('button').click();
  await page.getByRole('button', { name: 'Annehmen' }).waitFor();
  for (const name of ['Vorläufig', 'Ablehnen']) assert.equal(await page.getByRole('button', { name }).count(), 1, name);
  await kontext.close();
});

test('attachments: saved under the cleaned name where the user chose, then its folder opens', async () => {
  const fake = mailFake({ mehr: { 'dialog|save': () => '/home/anna/Downloads/Bericht.pdf', mail_anhang_speichern: ({ ziel }) => ziel } });
  const { page, aufrufe, rahmen, kontext } = await mailOeffnen(fake);
  await page.getByRole('button', { name: 'Anna', exact: true }).click();
  await page.locator('.mail-koepfe li', { hasText: 'Plan' }).getByRole('button').click();
  await page.getByText('📎 ..Bericht.pdf (20 KB)').waitFor();
  await page.getByRole('button', { name: 'Anhang speichern' }).first().click();
  await page.getByText('Gespeichert: /home/anna/Downloads/Bericht.pdf').waitFor();
  assert.equal(rahmen.find((r) => r.cmd === 'dialog|save').args.defaultPath, '..Bericht.pdf');
  assert.deepEqual(letzter(aufrufe, 'mail_anhang_speichern'), { id: KONTO.id, ordner: 'INBOX', kennung: '12', index: 0, ziel: '/home/anna/Downloads/Bericht.pdf' });
  await page.getByRole('button', { name: 'Ordner öffnen' }).click();
  await bis(() => aufrufeVon(aufrufe, 'iso_ordner_oeffnen').length === 1, 'the folder was not opened');
  assert.deepEqual(letzter(aufrufe, 'iso_ordner_oeffnen'), { ordner: '/home/anna/Downloads' });
  await kontext.close();
});

test('reply all and forward: prefixes, CC without own, shared and sender addresses, unticked attachments stay behind', async () => {
  let senden = 0;
  const fake = mailFake({
    mehr: {
      mail_senden: () => {
        if (++senden === 1) bricht('SMTP: Verbindung abgelehnt');
        return null;
      },
    },
  });
  const { page, aufrufe, kontext } = await mailOeffnen(fake);
  await page.getByRole('button', { name: 'Anna', exact: true }).click();
  await page.locator('.mail-koepfe li', { hasText: 'Plan' }).getByRole('button').click();
  await page.getByRole('button', { name: 'Allen antworten' }).click();
  const editor = page.locator('.mail-editor-flaeche .tiptap');
  await editor.locator('blockquote').waitFor();
  assert.equal(await page.getByLabel('An', { exact: true }).inputValue(), 'Bob <bob@x.ch>');
  assert.equal(await page.getByLabel('CC (Kopie)').inputValue(), 'dora@x.ch, Erik <erik@x.ch>');
  assert.equal(await page.getByLabel('Betreff').inputValue(), 'Re: Plan');
  assert.equal(await editor.locator('blockquote script, blockquote [onerror]').count(), 0);
  await page.screenshot({ path: join(fotos, 'mail-verfassen-de.png') });
  await page.getByRole('button', { name: 'Senden' }).click();
  await page.getByRole('alert').filter({ hasText: 'SMTP: Verbindung abgelehnt' }).waitFor();
  assert.equal(await page.getByLabel('Betreff').inputValue(), 'Re: Plan');
  await page.getByRole('button', { name: 'Senden' }).click();
  await page.getByText('Nachricht gesendet.').waitFor();
  const gesandt = letzter(aufrufe, 'mail_senden');
  assert.equal(gesandt.id, KONTO.id);
  assert.equal(gesandt.von, null);
  assert.deepEqual(gesandt.anhaenge, []);
  assert.equal(gesandt.entwurf.weiter, null);
  assert.deepEqual(gesandt.entwurf.antwortAuf, { messageId: '<plan-12@x.ch>', referenzen: '<start@x.ch>' });
  assert.match(gesandt.entwurf.text, /Gruss Anna\nAm Mon, 1 Dec 2025 10:00:00 \+0100 schrieb Bob <bob@x.ch>:\n> Hallo Welt/);
  assert.match(gesandt.entwurf.html, /<blockquote>.*Hallo <strong>Welt<\/strong>.*<\/blockquote>/);

  await page.getByRole('button', { name: 'Weiterleiten' }).click();
  await page.getByLabel('Betreff').waitFor();
  assert.equal(await page.getByLabel('Betreff').inputValue(), 'Fwd: Plan');
  await page.getByLabel('📎 bild.png (0.0 MB)').uncheck();
  await page.getByLabel('An', { exact: true }).fill('carl@x.ch');
  await page.getByLabel('Von').selectOption('team@gmx.ch');
  await page.getByRole('button', { name: 'Senden' }).click();
  await page.getByText('Nachricht gesendet.').waitFor();
  const weiter = letzter(aufrufe, 'mail_senden');
  assert.deepEqual(weiter.entwurf.weiter, { ordner: 'INBOX', kennung: '12', anhaenge: [0] });
  assert.equal(weiter.entwurf.antwortAuf, null);
  assert.equal(weiter.von, 'team@gmx.ch');
  assert.match(weiter.entwurf.text, /---------- Weitergeleitete Nachricht ----------\nVon: Bob <bob@x.ch>\nDatum: .*\nBetreff: Plan\nAn: .*\nCC: team@gmx.ch; bob@x.ch; Erik <erik@x.ch>/);
  await kontext.close();
});

test('composer: tools highlight, links only for http, https and mailto', async () => {
  const fake = mailFake({ mehr: { mail_anhaenge_waehlen: () => [{ pfad: '/tmp/a.pdf', name: 'a.pdf', groesse: 3 * 1048576 }] } });
  const { page, aufrufe, kontext } = await mailOeffnen(fake);
  await page.getByRole('button', { name: 'Anna', exact: true }).click();
  await page.getByRole('button', { name: '✉ Neue Mail' }).click();
  const editor = page.locator('.mail-editor-flaeche .tiptap');
  await editor.waitFor();
  await editor.getByText('Gruss Anna').waitFor();
  await editor.locator('p').first().click();
  await page.getByRole('button', { name: 'Fett' }).click();
  await page.keyboard.type('Hallo');
  assert.equal(await page.getByRole('button', { name: 'Fett' }).getAttribute('aria-pressed'), 'true');
  for (const [adresse, gesetzt] of [
    ['ftp://x.ch', false],
    ['javascript:alert(1)', false],
    ['https://korvane.ch', true],
  ]) {
    await page.getByRole('button', { name: 'Link', exact: true }).click();
    await page.getByLabel('Link-Adresse').fill(adresse);
    await page.getByLabel('Link-Adresse').press('Enter');
    if (!gesetzt) {
      assert.equal(await editor.locator('a').count(), 0, adresse);
      await page.getByLabel('Link-Adresse').press('Escape');
    } else await editor.locator('a[href="https://korvane.ch"]').waitFor();
  }
  await page.getByRole('button', { name: '📎 Anhang' }).click();
  await page.getByText('📎 a.pdf (3.0 MB)').waitFor();
  await page.getByText('Microsoft: bis 3 MB je Datei · andere Anbieter: bis 25 MB gesamt').waitFor();
  await page.getByLabel('An', { exact: true }).fill('bob@x.ch');
  await page.getByRole('button', { name: 'Senden' }).click();
  await page.getByText('Nachricht gesendet.').waitFor();
  const gesandt = letzter(aufrufe, 'mail_senden');
  assert.deepEqual(gesandt.anhaenge, ['/tmp/a.pdf']);
  assert.match(gesandt.entwurf.html, /^<p><strong>Hallo<\/strong>/);
  assert.match(gesandt.entwurf.text, /^Hallo/);
  await kontext.close();
});

// The calendar.
const zwei = (n) => String(n).padStart(2, '0');
const tag = (d) => `${d.getFullYear()}-${zwei(d.getMonth() + 1)}-${zwei(d.getDate())}`;
const plus = (d, n) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);
const HEUTE = new Date(new Date().getFullYear(), new Date().getMonth(), new Date().getDate());
const MONTAG = plus(HEUTE, -((HEUTE.getDay() + 6) % 7));
const MI = tag(plus(MONTAG, 2));
const termin = (id, start, ende, mehr = {}) => ({
  id,
  kontoId: 'k1',
  kalenderId: '/cal/anna/',
  titel: id,
  start,
  ende,
  ganztaegig: false,
  zeitzone: 'Europe/Zurich',
  ort: '',
  beschreibung: '',
  teilnehmer: [],
  erinnerungMin: 15,
  serie: null,
  meinStatus: 'organisator',
  istOrganisator: true,
  abgesagt: false,
  aenderung: '',
  webLink: '',
  ...mehr,
});
const KALENDER = {
  konten: [
    { kontoId: 'k1', anzeigename: 'Anna GMX', adresse: 'anna@gmx.ch', anbieterId: 'gmx', farbe: '#2563eb', unterstuetzt: true, fehler: null, kalender: [{ id: '/cal/anna/', kontoId: 'k1', name: 'Privat', farbeAnbieter: null, schreibbar: true, standard: true }] },
    { kontoId: 'k2', anzeigename: 'Anna Gmail', adresse: 'anna@gmail.com', anbieterId: 'gmail', farbe: '#16a34a', unterstuetzt: false, fehler: null, kalender: [] },
  ],
  termine: [
    termin('Frühstück', `${MI}T08:00:00`, `${MI}T09:00:00`),
    termin('Sitzung', `${MI}T08:30:00`, `${MI}T10:00:00`),
    termin('Nachher', `${MI}T09:30:00`, `${MI}T10:30:00`),
    termin('Ferientag', `${MI}T00:00:00`, `${tag(plus(MONTAG, 3))}T00:00:00`, { ganztaegig: true }),
    termin('Abgesagt', `${MI}T12:00:00`, `${MI}T13:00:00`, { abgesagt: true }),
  ],
  stand: '2026-12-18T06:00:00Z',
  zeitzone: 'Europe/Zurich',
  fensterVon: '',
  fensterBis: '',
  ausCache: true,
};

async function kalenderOeffnen(mehr = {}, optionen = {}) {
  const fake = mailFake({ mehr: { kalender_termine: () => KALENDER, kalender_abgleich: () => null, ...mehr } });
  const s = await mailOeffnen(fake, { uhr: 'steht', ...optionen });
  await s.page.getByRole('tab', { name: /^(Kalender|Calendar)$/ }).click();
  return s;
}

test('calendar: ranges per view, overlap columns, cancelled events hidden, reload on the event', async () => {
  const { page, aufrufe, kontext, ereignis } = await kalenderOeffnen();
  await page.locator(`.tagspalte[data-tag="${MI}"] .termin`).first().waitFor();
  const bereiche = () => aufrufeVon(aufrufe, 'kalender_termine').map((a) => `${a.args.von.slice(0, 10)}..${a.args.bis.slice(0, 10)} ${a.args.neuLaden}`);
  assert.equal(bereiche()[0], `${tag(MONTAG)}..${tag(plus(MONTAG, 7))} false`);
  const spalten = Object.fromEntries(
    await page.locator(`.tagspalte[data-tag="${MI}"] .termin`).evaluateAll((l) => l.map((e) => [e.textContent.slice(6), e.dataset.spalte])),
  );
  assert.deepEqual(spalten, { Frühstück: '0/2', Sitzung: '1/2', Nachher: '0/2' });
  await page.locator(`.ganztag[data-tag="${MI}"]`).getByText('Ferientag').waitFor();
  assert.equal(await page.locator(`.ganztag[data-tag="${tag(plus(MONTAG, 3))}"] .termin`).count(), 0);
  assert.equal(await page.getByText('Abgesagt').count(), 0);
  assert.equal(await page.locator('.kalender-stunden').evaluate((e) => e.scrollTop), 7 * 44);
  await page.getByText('(folgt)').waitFor();
  await page.screenshot({ path: join(fotos, 'kalender-woche-de.png') });

  await page.getByRole('button', { name: 'Ausblenden' }).click();
  assert.equal(await page.locator('.tagspalte .termin').count(), 0);
  await page.getByRole('button', { name: 'Einblenden' }).click();

  await page.getByRole('button', { name: 'Weiter' }).click();
  await page.getByRole('tab', { name: 'Tag' }).click();
  await page.getByRole('tab', { name: 'Monat' }).click();
  await page.getByRole('tab', { name: 'Agenda' }).click();
  // "Jetzt abgleichen" is a full sync (which also resumes paused accounts), then the range again.
  assert.equal(aufrufeVon(aufrufe, 'kalender_abgleich').length, 0);
  await page.getByRole('button', { name: 'Jetzt abgleichen' }).click();
  await bis(() => aufrufeVon(aufrufe, 'kalender_abgleich').length === 1, 'no kalender_abgleich');
  await ereignis('kalender-aktualisiert', null);
  const monatsErster = new Date(plus(HEUTE, 7).getFullYear(), plus(HEUTE, 7).getMonth(), 1);
  const monatsLetzter = new Date(monatsErster.getFullYear(), monatsErster.getMonth() + 1, 0);
  const montagVon = (d) => plus(d, -((d.getDay() + 6) % 7));
  await bis(() => bereiche().length >= 6, `too few loads: ${bereiche()}`);
  assert.deepEqual(bereiche().slice(1, 6), [
    `${tag(plus(MONTAG, 7))}..${tag(plus(MONTAG, 14))} false`,
    `${tag(plus(HEUTE, 7))}..${tag(plus(HEUTE, 8))} false`,
    `${tag(montagVon(monatsErster))}..${tag(plus(montagVon(monatsLetzter), 7))} false`,
    `${tag(HEUTE)}..${tag(plus(HEUTE, 30))} false`,
    `${tag(HEUTE)}..${tag(plus(HEUTE, 30))} false`,
  ]);
  assert.ok(!bereiche().some((b) => b.endsWith('true')), `a load asked for a sync: ${bereiche()}`);
  await bis(() => bereiche().length === 7, 'the event did not reload');
  await kontext.close();
});

test('event form: a new all-day event is stored with an exclusive end; an all-day event shows its end inclusive', async () => {
  const { page, aufrufe, kontext } = await kalenderOeffnen({ kalender_termin_speichern: () => '/cal/anna/x.ics' });
  await page.locator(`.ganztag[data-tag="${MI}"]`).getByText('Ferientag').click();
  assert.equal(await page.getByLabel('Ende', { exact: true }).inputValue(), MI);
  await page.getByRole('button', { name: 'Abbrechen' }).click();

  await page.getByRole('button', { name: '＋ Termin' }).click();
  assert.equal(await page.getByLabel('Erinnerung').inputValue(), '15');
  assert.equal(await page.locator('.termin-form select').first().inputValue(), 'k1\n/cal/anna/');
  await page.getByLabel('Titel').fill('Ausflug');
  await page.getByLabel('Ganztägig').check();
  await page.getByLabel('Beginn', { exact: true }).fill(MI);
  await page.getByLabel('Ende', { exact: true }).fill(MI);
  await page.getByRole('button', { name: 'Speichern' }).click();
  await page.getByText('Termin angelegt.').waitFor();
  const gesandt = letzter(aufrufe, 'kalender_termin_speichern').termin;
  assert.deepEqual(gesandt, {
    id: null,
    etag: null,
    kontoId: 'k1',
    kalenderId: '/cal/anna/',
    titel: 'Ausflug',
    start: MI,
    ende: tag(plus(MONTAG, 3)),
    ganztaegig: true,
    ort: '',
    beschreibung: '',
    teilnehmer: [],
    erinnerungMin: 15,
  });
  await kontext.close();

  const ohne = await kalenderOeffnen({ kalender_termine: () => ({ ...KALENDER, konten: [KALENDER.konten[1]], termine: [] }) }, { sprache: 'en' });
  await ohne.page.getByRole('button', { name: '＋ Event' }).click();
  await ohne.page.getByText('Creating events works with Microsoft 365 / Outlook.com and CalDAV providers', { exact: false }).waitFor();
  await ohne.kontext.close();
});

test('event form: an invitation says whose event it is, answers only where they can be sent, an odd reminder as it is, the shown version saved', async () => {
  const eingeladen = { istOrganisator: false, meinStatus: 'offen', teilnehmer: [{ name: '', adresse: 'anna@gmx.ch', status: 'offen', pflicht: true }] };
  const MS = { kontoId: 'k3', anzeigename: 'Anna Firma', adresse: 'anna@firma.ch', anbieterId: 'm365', farbe: '#d97706', unterstuetzt: true, fehler: null, kalender: [{ id: 'AQ=', kontoId: 'k3', name: 'Kalender', farbeAnbieter: null, schreibbar: true, standard: true }] };
  const daten = {
    ...KALENDER,
    konten: [...KALENDER.konten, MS],
    termine: [
      termin('Einladung', `${MI}T11:00:00`, `${MI}T12:00:00`, { ...eingeladen, erinnerungMin: 45, etag: '"e7"' }),
      termin('Teams', `${MI}T14:00:00`, `${MI}T15:00:00`, { ...eingeladen, kontoId: 'k3', kalenderId: 'AQ=', erinnerungMin: 2880 }),
      termin('Eigen', `${MI}T16:00:00`, `${MI}T17:00:00`, { meinStatus: 'keiner', istOrganisator: false }),
    ],
  };
  const { page, aufrufe, kontext } = await kalenderOeffnen({ kalender_termine: () => daten, kalender_termin_speichern: () => 'Einladung' });
  const hinweis = 'Du bist nicht der Organisator';
  const oeffnen = async (name) => {
    await page.locator(`.tagspalte[data-tag="${MI}"] .termin`, { hasText: name }).click();
    await page.getByLabel('Titel').waitFor();
  };

  // CalDAV: not the organiser, but no answer buttons (answers cannot be sent there).
  await oeffnen('Einladung');
  await page.getByText(hinweis, { exact: false }).waitFor();
  assert.equal(await page.getByRole('button', { name: 'Annehmen' }).count(), 0);
  assert.equal(await page.getByLabel('Erinnerung').inputValue(), '45');
  assert.equal(await page.getByLabel('Erinnerung').locator('option:checked').textContent(), '45 Minuten vorher');
  await page.getByRole('button', { name: 'Speichern' }).click();
  await page.getByText('Termin geändert.').waitFor();
  const gesandt = letzter(aufrufe, 'kalender_termin_speichern').termin;
  assert.equal(gesandt.id, 'Einladung');
  assert.equal(gesandt.etag, '"e7"');
  assert.equal(gesandt.erinnerungMin, 45);

  // Microsoft: the answer buttons; two days before shows as such.
  await oeffnen('Teams');
  await page.getByText(hinweis, { exact: false }).waitFor();
  await page.getByRole('button', { name: 'Annehmen' }).waitFor();
  assert.equal(await page.getByLabel('Erinnerung').locator('option:checked').textContent(), '2 Tage vorher');
  await page.getByRole('button', { name: 'Abbrechen' }).click();

  // An event of one's own without organiser: no note.
  await oeffnen('Eigen');
  assert.equal(await page.getByText(hinweis, { exact: false }).count(), 0);
  await kontext.close();
});

test('screenshots in English', async () => {
  const { page, kontext } = await kalenderOeffnen({}, { sprache: 'en' });
  await page.locator(`.tagspalte[data-tag="${MI}"] .termin`).first().waitFor();
  await page.screenshot({ path: join(fotos, 'kalender-woche-en.png') });
  await page.getByRole('tab', { name: /^Mail$/ }).click();
  await page.getByRole('button', { name: 'Anna', exact: true }).click();
  await page.locator('.mail-koepfe li', { hasText: 'Plan' }).getByRole('button').click();
  await frame(page).locator('#ok').waitFor();
  await page.screenshot({ path: join(fotos, 'mail-nachricht-en.png') });
  await kontext.close();
});

await ausfuehren();
