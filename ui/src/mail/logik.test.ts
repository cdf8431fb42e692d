import { beforeEach, describe, expect, it } from 'vitest';
import { spracheFuerTest } from '../lib/sprache';
import { allenCc, anhangName, einladungBeantwortbar, klartext, antwortBetreff, antwortVorlage, linkErlaubt, nachrichtLesen, startOrdner, weiterBetreff, weiterVorlage } from './logik';

beforeEach(() => spracheFuerTest('de'));

describe('subjects', () => {
  it.each([
    ['Hallo', 'Re: Hallo', 'Fwd: Hallo'],
    ['AW: Hallo', 'AW: Hallo', 'Fwd: AW: Hallo'],
    ['re : x', 're : x', 'Fwd: re : x'],
    ['Antw:x', 'Antw:x', 'Fwd: Antw:x'],
    ['WG: Bericht', 'Re: WG: Bericht', 'WG: Bericht'],
    ['fwd :x', 'Re: fwd :x', 'fwd :x'],
    ['Area: Nord', 'Re: Area: Nord', 'Fwd: Area: Nord'],
    ['', 'Re: ', 'Fwd: '],
  ])('%j answers %j and forwards %j', (betreff, antwort, weiter) => {
    expect(antwortBetreff(betreff)).toBe(antwort);
    expect(weiterBetreff(betreff)).toBe(weiter);
  });
});

describe('reply to all', () => {
  it.each([
    // own address in another case and with a display name, shared mailbox, sender, duplicates
    [{ von: 'Bob <bob@x.ch>', an: 'Anna <ANNA@korvane.ch>; team@x.ch', cc: 'Carl <carl@x.ch>, bob@x.ch' }, 'Carl <carl@x.ch>'],
    [{ von: 'bob@x.ch', an: 'anna@korvane.ch, Dora <dora@x.ch>', cc: 'DORA@x.ch; nobody; info@x.ch' }, 'Dora <dora@x.ch>, info@x.ch'],
    [{ von: 'bob@x.ch', an: 'anna@korvane.ch', cc: '' }, ''],
    // commas and semicolons inside quotes and angle brackets stay
    [{ von: 'bob@x.ch', an: '"Müller, Hans" <h@x.ch>; "a;b \\" c" <e@x.ch>', cc: 'anna@korvane.ch' }, '"Müller, Hans" <h@x.ch>, "a;b \\" c" <e@x.ch>'],
  ])('%j gives CC %j', (n, cc) => expect(allenCc(n, 'anna@korvane.ch', ['team@x.ch'])).toBe(cc));
});

const NACHRICHT = nachrichtLesen({
  kennung: '7',
  von: 'Bob <bob@x.ch>',
  an: 'anna@korvane.ch',
  cc: 'carl@x.ch',
  datum: 'Mon, 1 Dec 2025 10:00:00 +0100',
  betreff: 'Plan',
  text: 'Zeile 1\nZeile 2',
  html: '<p>Zeile 1</p><img src=x onerror=alert(1)>',
  anhaenge: [{ name: 'a.pdf', groesse: 2048, typ: 'application/pdf' }],
  einladung: null,
  messageId: '<plan-7@x.ch>',
  referenzen: '<a@x.ch>',
});

it('a reply quotes every line and puts the signature first', () => {
  const v = antwortVorlage(NACHRICHT, { adresse: 'anna@korvane.ch', shared: [], signatur: 'Anna' }, true, (h) => `[${h}]`);
  expect(v.an).toBe('Bob <bob@x.ch>');
  expect(v.cc).toBe('carl@x.ch');
  expect(v.betreff).toBe('Re: Plan');
  expect(v.text).toBe('\n\n-- \nAnna\n\nAm Mon, 1 Dec 2025 10:00:00 +0100 schrieb Bob <bob@x.ch>:\n> Zeile 1\n> Zeile 2');
  expect(v.html).toContain('<blockquote>[<p>Zeile 1</p><img src=x onerror=alert(1)>]</blockquote>');
  expect(v.html).toContain('schrieb Bob &lt;bob@x.ch&gt;:');
  expect(v.antwortAuf).toEqual({ messageId: '<plan-7@x.ch>', referenzen: '<a@x.ch>' });
  expect(antwortVorlage({ ...NACHRICHT, messageId: '' }, { adresse: 'a@b.ch', shared: [], signatur: '' }, false, (h) => h).antwortAuf).toBeNull();
});

it('a forward lists the head lines and carries the attachments', () => {
  const v = weiterVorlage(NACHRICHT, 'INBOX', { signatur: '' }, (h) => h);
  expect(v.betreff).toBe('Fwd: Plan');
  expect(v.text).toBe(
    '\n\n---------- Weitergeleitete Nachricht ----------\nVon: Bob <bob@x.ch>\nDatum: Mon, 1 Dec 2025 10:00:00 +0100\nBetreff: Plan\nAn: anna@korvane.ch\nCC: carl@x.ch\n\nZeile 1\nZeile 2',
  );
  expect(v.weiter).toEqual({ ordner: 'INBOX', kennung: '7', anhaenge: [{ index: 0, name: 'a.pdf', groesse: 2048 }] });
  expect(v.antwortAuf).toBeNull();
  expect(weiterVorlage({ ...NACHRICHT, cc: '' }, 'INBOX', { signatur: '' }, (h) => h).text).not.toContain('CC:');
});

it.each([
  ['Rechnung.pdf', 'Rechnung.pdf'],
  ['  ../..\\etc/passwd  ', '....etcpasswd'],
  ['a\u200bb\u0007c:d*e?f"g<h>i|j', 'abcdefghij'],
  ['..', 'Anhang'],
  ['.', 'Anhang'],
  ['\u202e\u0000', 'Anhang'],
  ['x'.repeat(130), 'x'.repeat(120)],
])('attachment name %j is saved as %j', (roh, sauber) => expect(anhangName(roh)).toBe(sauber));

it.each([
  ['https://a.ch', true],
  [' http://a.ch ', true],
  ['mailto:a@b.ch', true],
  ['ftp://a.ch', false],
  ['javascript:alert(1)', false],
  ['www.a.ch', false],
])('composer link %j is set: %s', (adresse, ok) => expect(linkErlaubt(adresse)).toBe(ok));

it('the start folder is the inbox by role, else the first, else INBOX', () => {
  expect(startOrdner([{ pfad: 'A', name: 'A', rolle: null }, { pfad: 'P', name: 'P', rolle: 'inbox' }])).toBe('P');
  expect(startOrdner([{ pfad: 'A', name: 'A', rolle: 'sent' }])).toBe('A');
  expect(startOrdner([])).toBe('INBOX');
});

it('the plain text of a composed document quotes block quotes line by line', () => {
  const p = (text: string) => ({ type: 'paragraph', content: text ? [{ type: 'text', text }] : [] });
  const doc = {
    type: 'doc',
    content: [p('Hallo'), p(''), { type: 'blockquote', content: [p('a'), { type: 'blockquote', content: [p('b')] }] }, { type: 'bulletList', content: [{ type: 'listItem', content: [p('c')] }] }],
  };
  expect(klartext(doc)).toBe('Hallo\n\n> a\n> > b\nc');
});

it.each([
  ['anfrage', 'offen', true],
  ['anfrage', 'keiner', true],
  ['anfrage', 'angenommen', true],
  ['anfrage', 'organisator', false],
  ['absage', 'offen', false],
  ['antwort', 'organisator', false],
])('an invitation %j with the part %j can be answered: %s', (art, meinStatus, ja) =>
  expect(einladungBeantwortbar({ eventId: 'E', art, meinStatus })).toBe(ja),
);
