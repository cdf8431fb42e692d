import { beforeEach, describe, expect, it } from 'vitest';
import { dauer, datumZeit, groesse, namenSortieren, pfadVerbinden, rate } from './format';
import { gespeichertenPlatzPruefen, liegtAufMonitor, zuSpeichernderPlatz } from './fensterplatz';
import { emailGueltig, istAppCode, istWiederherstellungscode, kennwortFormPruefen } from './regeln';
import { anfangsSprache, spracheFuerTest } from './sprache';
import { reaktionAufFehler } from '../shell/fehlercodes';
import { absturzAufzeichnen } from '../Fehlergrenze';

beforeEach(() => spracheFuerTest('de'));

describe('formatting in both locales', () => {
  it.each([
    ['de', 0, '0 B'], ['de', 1023, '1023 B'], ['de', 1536, '1.5 KB'], ['en', 1536, '1.5 KB'],
    ['de', 10 * 1024, '10 KB'], ['de', 5.25 * 1024 ** 3, '5.3 GB'], ['de', 2 * 1024 ** 5, '2048 TB'],
  ] as const)('%s: %d bytes -> %s', (s, n, erwartet) => {
    spracheFuerTest(s);
    expect(groesse(n).replace(/[’']/g, '')).toBe(erwartet);
  });
  it('rates, durations, dates', () => {
    expect(rate(0)).toBe('');
    expect(rate(2048)).toBe('2.0 KB/s');
    expect([59, 60, 3599, 3600, 7260].map(dauer)).toEqual(['59 s', '1 min', '59 min', '1 h 0 min', '2 h 1 min']);
    const d = new Date(2024, 2, 5, 9, 7);
    expect(datumZeit(d)).toBe('05.03.2024, 09:07');
    spracheFuerTest('en');
    expect(datumZeit(d)).toBe('05/03/2024, 09:07');
    expect(datumZeit('kein Datum')).toBe('');
    expect(datumZeit(null)).toBe('');
  });
  it('sorts names numerically, ignoring case and accents; joins paths', () => {
    expect(namenSortieren(['b10', 'B2', 'Äpfel', 'a1'], (x) => x)).toEqual(['a1', 'Äpfel', 'B2', 'b10']);
    expect([pfadVerbinden('/', 'x'), pfadVerbinden('/Persoenlich', 'x')]).toEqual(['/x', '/Persoenlich/x']);
  });
});

describe('language at load', () => {
  it.each([
    ['en', 'de-CH', 'en'], ['de', 'en-GB', 'de'], ['fr', 'de-AT', 'de'], [null, 'fr', 'en'], [null, 'DE', 'de'], [null, undefined, 'de'],
  ] as const)('stored %s, browser %s -> %s', (gespeichert, browser, erwartet) => {
    expect(anfangsSprache(gespeichert, browser)).toBe(erwartet);
  });
});

describe('input rules', () => {
  it.each([
    ['kurz', 'Mindestens 10 Zeichen.'],
    ['x'.repeat(129), 'Höchstens 128 Zeichen.'],
    ['meinANNA-Passwort1', 'Der Benutzername darf nicht im Passwort stehen.'],
    ['abcdabcdab', 'Zu einfach – bitte verschiedene Zeichen verwenden.'],
    ['abcdeabcde', null],
  ])('new password %s', (neu, erwartet) => {
    expect(kennwortFormPruefen(neu, neu, 'anna')).toBe(erwartet);
  });
  it('repetition, codes and e-mail addresses', () => {
    expect(kennwortFormPruefen('gut-genug-1', 'gut-genug-2', 'anna')).toBe('Die beiden neuen Passwörter stimmen nicht überein.');
    spracheFuerTest('en');
    expect(kennwortFormPruefen('kurz', '', 'anna')).toBe('At least 10 characters.');
    expect(['123456', ' 123456 ', '12345', '1234567', '12a456'].map(istAppCode)).toEqual([true, true, false, false, false]);
    expect(['ab12-CD34-ef56', 'ab12-cd34-ef5', 'ab12cd34ef56', 'gh12-cd34-ef56'].map(istWiederherstellungscode)).toEqual([true, false, false, false]);
    expect(['', 'a@b.ch', 'a.b@c.d.info', 'a@b.c', 'a b@c.ch', 'ab.ch', 'a@b.c1'].map(emailGueltig)).toEqual([true, true, true, false, false, false, false]);
  });
});

describe('window placement', () => {
  const m = [{ x: 0, y: 0, breite: 3840, hoehe: 2160, skala: 2 }];
  it.each([
    [{ w: 1000, h: 700, x: 10, y: 10, max: true }, { w: 1000, h: 700, x: 10, y: 10, max: true }],
    [{ w: 759, h: 700, x: 0, y: 0 }, null],
    [{ w: 1000, h: Infinity, x: 0, y: 0 }, null],
    [{ w: '1000', h: 700, x: 0, y: 0 }, null],
    ['kaputt', null],
  ])('saved %j', (roh, erwartet) => expect(gespeichertenPlatzPruefen(roh)).toEqual(erwartet));
  it.each([
    [1700, 10, true], [1721, 10, false], [-1000, 10, false], [-700, 10, true], [100, 1041, false], [100, -100, true], [100, -101, false],
  ])('position %d,%d on a 1920x1080 logical monitor: %s', (x, y, erwartet) => {
    expect(liegtAufMonitor({ w: 900, h: 600, x, y, max: false }, m)).toBe(erwartet);
  });
  it('no monitors reported: the position is used', () => {
    expect(liegtAufMonitor({ w: 900, h: 600, x: 99999, y: 0, max: false }, [])).toBe(true);
  });
  it('what is saved after a change', () => {
    const bisher = { w: 900, h: 600, x: 5, y: 6, max: false };
    expect(zuSpeichernderPlatz(true, bisher, { w: 1, h: 1 }, { x: 0, y: 0 })).toEqual({ ...bisher, max: true });
    expect(zuSpeichernderPlatz(true, null, { w: 1, h: 1 }, { x: 3, y: 3 })).toEqual({ w: 1100, h: 720, x: 0, y: 0, max: true });
    expect(zuSpeichernderPlatz(false, bisher, { w: 800.4, h: 600.6 }, { x: 1.5, y: 2.2 })).toEqual({ w: 800, h: 601, x: 2, y: 2, max: false });
    expect(zuSpeichernderPlatz(false, bisher, { w: 700, h: 600 }, { x: 0, y: 0 })).toBeNull();
  });
});

describe('error table of the main shell', () => {
  it.each([
    [{ code: '2fa_erforderlich', message: 'x' }, { art: 'zwei-faktor-abfrage' }],
    [{ code: '2fa_einrichten', message: 'x' }, { art: 'zwei-faktor-einrichten', meldung: 'Für Moderatoren und Admins ist 2FA Pflicht – bitte einrichten.' }],
    [{ code: 'not_logged_in', message: 'x' }, { art: 'abmelden', meldung: 'Sitzung abgelaufen, bitte neu anmelden.' }],
    [{ code: 'banned', message: 'Gesperrt bis 12:00' }, { art: 'abmelden', meldung: 'Gesperrt bis 12:00' }],
    [{ code: 'network', message: 'Keine Verbindung' }, { art: 'status', meldung: 'Keine Verbindung' }],
    ['Command list_dir not allowed by ACL', { art: 'status', meldung: 'Command list_dir not allowed by ACL' }],
  ])('%j', (fehler, erwartet) => expect(reaktionAufFehler(fehler)).toEqual(erwartet));
});

describe('crash record', () => {
  it('keeps message, stack and the first 8 non-empty component lines, at most 4000 characters', () => {
    const f = new Error('kaputt');
    f.stack = 'Error: kaputt\n    at X';
    const komponenten = '\n' + Array.from({ length: 12 }, (_, i) => `    in K${i}\n`).join('\n');
    const a = absturzAufzeichnen(f, komponenten, new Date('2024-01-02T03:04:05Z'));
    expect(a).toEqual({ zeit: '2024-01-02T03:04:05.000Z', meldung: 'kaputt', stack: `Error: kaputt\n    at X\n${Array.from({ length: 8 }, (_, i) => `in K${i}`).join('\n')}` });
    f.stack = 'y'.repeat(5000);
    expect(absturzAufzeichnen(f, '').stack).toHaveLength(4000);
  });
});
