import { beforeEach, describe, expect, it } from 'vitest';
import { spracheFuerTest } from '../lib/sprache';
import {
  aktionLesen,
  artText,
  behalten,
  bestaetigt,
  cloudLesen,
  erfolgText,
  istCloud,
  konfigLesen,
  laufText,
  laufZeile,
  letztesKennung,
  punkteLesen,
  schrittZeile,
  staendeLesen,
  standDetails,
  uhrzeitFeld,
  verlaufLesen,
} from './regeln';

beforeEach(() => spracheFuerTest('de'));

const GB = 1024 ** 3;

describe('the typed confirmation', () => {
  it.each([
    ['WIEDERHERSTELLEN', true],
    ['  WIEDERHERSTELLEN\t', true],
    ['wiederherstellen', false],
    ['Wiederherstellen', false],
    ['WIEDERHERSTELLEN!', false],
    ['WIEDER HERSTELLEN', false],
    ['', false],
  ])('%j -> %s', (wort, ok) => expect(bestaetigt(wort)).toBe(ok));
});

describe('retention counts', () => {
  it.each([
    ['taeglich', 0, 1], ['taeglich', -3, 1], ['taeglich', 1, 1], ['taeglich', 60, 60], ['taeglich', 61, 60], ['taeglich', Number.NaN, 1],
    ['woechentlich', 0, 0], ['woechentlich', 52, 52], ['woechentlich', 53, 52], ['woechentlich', 60, 52],
    ['monatlich', 0, 0], ['monatlich', 36, 36], ['monatlich', 40, 36], ['monatlich', 2.7, 2],
  ] as const)('%s %d -> %d', (art, wert, erwartet) => expect(behalten(art, wert)).toBe(erwartet));
});

describe('the time field', () => {
  it.each([
    ['02:00', '02:00'], ['7:5', '07:05'], [' 7 : 05 ', '07:05'], ['23:59', '23:59'],
    ['24:00', '02:00'], ['7:60', '02:00'], ['7', '02:00'], ['7:05:00', '02:00'], ['-1:00', '02:00'],
  ])('%j -> %s', (wert, erwartet) => expect(uhrzeitFeld(wert)).toBe(erwartet));
});

describe('reading the records', () => {
  const STANDARD = {
    aktiv: false, haeufigkeit: 'woechentlich', wochentag: 7, monatstag: 1, uhrzeit: '02:00', nurNetzteil: true,
    behaltenTaeglich: 7, behaltenWoechentlich: 4, behaltenMonatlich: 6, geraet: '',
  };
  it.each([
    ['nothing', undefined, STANDARD],
    ['a list', [], STANDARD],
    ['wrong types', { aktiv: 'true', haeufigkeit: 'Taeglich', wochentag: 0, monatstag: 29, uhrzeit: '24:00', nurNetzteil: 1, behaltenTaeglich: '3', geraet: 5 }, { ...STANDARD, geraet: '5' }],
    ['fractions and negatives', { wochentag: 1.5, monatstag: -1, behaltenWoechentlich: -1, behaltenMonatlich: 2 ** 32 }, STANDARD],
    ['a stored daily count of 0', { behaltenTaeglich: 0, behaltenWoechentlich: 0, behaltenMonatlich: 100 }, { ...STANDARD, behaltenTaeglich: 1, behaltenWoechentlich: 0, behaltenMonatlich: 36 }],
    ['a whole record', { ...STANDARD, aktiv: true, haeufigkeit: 'monatlich', monatstag: 28, uhrzeit: '7:5', geraet: 'mein-pc' }, { ...STANDARD, aktiv: true, haeufigkeit: 'monatlich', monatstag: 28, uhrzeit: '07:05', geraet: 'mein-pc' }],
  ])('Konfig from %s', (_, x, erwartet) => {
    const k = konfigLesen(x);
    expect(k).toEqual(erwartet);
    expect(Object.keys(k)).toEqual(Object.keys(STANDARD));
  });

  it('the history is nested and each member of another type reads as null', () => {
    expect(verlaufLesen({ letzteOk: 5, letzterVersuch: 6, letzterFehler: 'x', letzteNeu: 7 })).toEqual({ letzteOk: 5, letzterVersuch: 6, letzterFehler: 'x', letzteNeu: 7 });
    expect(verlaufLesen({ letzteOk: '5', letzterFehler: 3, letzteNeu: {} })).toEqual({ letzteOk: null, letzterVersuch: null, letzterFehler: null, letzteNeu: null });
    const c = cloudLesen({ letzteOk: 5, verlauf: { letzteOk: 9 } });
    expect(c.verlauf.letzteOk).toBe(9);
  });

  it.each([
    ['true', { unterstuetzt: true }, true],
    ['missing', {}, true],
    ['false', { unterstuetzt: false }, false],
  ])('unterstuetzt %s', (_, x, erwartet) => expect(cloudLesen(x).unterstuetzt).toBe(erwartet));

  it('the cloud state: system, progress and the hint', () => {
    const c = cloudLesen({ system: 'linux', eingerichtet: true, hinweis: 'h', naechster: 100, fortschritt: { schritt: 's', prozent: 'x', bytesFertig: 1, bytesGesamt: 2 }, geraetVorschlag: 'pc' });
    expect([c.system, c.eingerichtet, c.hinweis, c.naechster, c.geraetVorschlag]).toEqual(['linux', true, 'h', 100, 'pc']);
    expect(c.fortschritt).toEqual({ schritt: 's', prozent: null, bytesFertig: 1, bytesGesamt: 2 });
    expect(cloudLesen({ system: 'mac', fortschritt: 'x', eingerichtet: 'true' })).toMatchObject({ system: 'windows', fortschritt: null, eingerichtet: false });
  });

  it('the action state', () => {
    expect(aktionLesen({ aktion: 'cloud', seit: 10, letztes: null })).toEqual({ aktion: 'cloud', seit: 10, letztes: null });
    expect(aktionLesen({ aktion: '', seit: 'x', letztes: [] })).toEqual({ aktion: null, seit: null, letztes: null });
    expect(aktionLesen({ letztes: { aktion: 'liste', ok: 'true', text: 4 } }).letztes).toEqual({ aktion: 'liste', ok: false, text: '4', zeit: null });
    const a = { aktion: 'cloud', ok: true, text: '', zeit: 5 };
    expect(letztesKennung(a)).not.toBe(letztesKennung({ ...a, zeit: 6 }));
    expect(letztesKennung(null)).toBe('');
  });

  it('restore points without an id are left out; a numeric id is written out', () => {
    expect(punkteLesen([{ id: 5, zeit: 1, beschreibung: ['x'] }, { zeit: 'z' }, 'x', null, { id: '7', zeit: '2026-01-01T00:00:00', beschreibung: 'b' }])).toEqual([
      { id: '5', zeit: '1', beschreibung: '' },
      { id: '7', zeit: '2026-01-01T00:00:00', beschreibung: 'b' },
    ]);
    expect(punkteLesen({ punkte: [] })).toEqual([]);
  });

  it('snapshot rows: devices without a name and snapshots without an id are left out; sizes and disks only as counts', () => {
    const g = staendeLesen([
      { geraet: 'pc', dieses: true, gesperrt: false, fehler: null, staende: [{ id: 'abcdef12', zeit: 'z', groesse: -1, art: 'abbild', platte: 1.5 }, { zeit: 'x' }, { id: 'b', groesse: 3, platte: 0 }] },
      { dieses: true },
      { geraet: 'alt', staende: 'x', gesperrt: 'true', fehler: 'kaputt' },
    ]);
    expect(g).toEqual([
      { geraet: 'pc', dieses: true, gesperrt: false, fehler: '', staende: [{ id: 'abcdef12', zeit: 'z', groesse: null, art: 'abbild', platte: null }, { id: 'b', zeit: '', groesse: 3, art: '', platte: 0 }] },
      { geraet: 'alt', dieses: false, gesperrt: false, fehler: 'kaputt', staende: [] },
    ]);
  });
});

describe('texts', () => {
  it.each([
    ['de', { id: 'a', zeit: '', groesse: 3 * GB, art: 'abbild', platte: 256 * GB }, '3.0 GB · Abbild · Platte 256 GB'],
    ['en', { id: 'a', zeit: '', groesse: 3 * GB, art: 'abbild', platte: 256 * GB }, '3.0 GB · Image · disk 256 GB'],
    ['de', { id: 'a', zeit: '', groesse: null, art: 'timeshift', platte: null }, 'Timeshift'],
    ['de', { id: 'a', zeit: '', groesse: 0, art: 'abbild', platte: 0 }, '0 B · Abbild · Platte 0 B'],
  ] as const)('%s: snapshot details %j', (s, stand, erwartet) => {
    spracheFuerTest(s);
    expect(standDetails(stand)).toBe(erwartet);
  });

  it('"abbild" is shown as the image, anything else as Timeshift', () => {
    expect([artText('abbild'), artText('timeshift'), artText('Abbild')]).toEqual(['Abbild', 'Timeshift', 'Timeshift']);
  });

  it.each([
    ['cloud', 'Systemsicherung in die Cloud läuft …', '✓ Systemsicherung in die Cloud abgeschlossen.'],
    ['cloud-einrichten', 'Cloud-Sicherung wird eingerichtet …', '✓ Cloud-Sicherung eingerichtet.'],
    ['liste', 'Sicherungspunkte werden gelesen …', '✓ Sicherungspunkte gelesen.'],
    ['zurueck', 'Zurückspielen wird vorbereitet … Der Rechner startet gleich von selbst neu. Bitte nichts mehr öffnen.', 'Zurückspielen gestartet – der Rechner startet gleich neu.'],
    ['neu', 'Computer-Backup läuft …', '✓ Fertig.'],
  ])('action %s', (id, lauf, erfolg) => {
    expect(laufText(id, 'windows')).toBe(lauf);
    expect(erfolgText(id)).toBe(erfolg);
  });

  it('texts of the restore-point tool follow its system', () => {
    expect(laufText('einrichten', 'windows')).toBe('Computerschutz wird eingeschaltet …');
    expect(laufText('einrichten', 'linux')).toBe('Timeshift wird installiert …');
    expect(laufText('erstellen', 'linux')).toBe('Snapshot wird erstellt …');
    expect(laufText('erstellen', 'windows')).toMatch(/^Sicherungspunkt wird erstellt … Windows erstellt den Punkt\./);
    spracheFuerTest('en');
    expect(laufText('einrichten', 'linux')).toBe('Installing Timeshift …');
    expect(erfolgText('cloud')).toBe('✓ System backup to the cloud finished.');
  });

  it('cloud actions are those whose id starts with "cloud"', () => {
    expect([istCloud('cloud'), istCloud('cloud-einrichten'), istCloud('liste'), istCloud(null)]).toEqual([true, true, false, false]);
  });

  it('the running line carries the uploaded bytes only when both counts are known', () => {
    const f = { schritt: 'Abbild', prozent: 12.7, bytesFertig: GB, bytesGesamt: 4 * GB };
    expect(laufZeile(0, f)).toMatch(/^läuft seit \d\d:\d\d · 1\.0 GB von 4\.0 GB$/);
    expect(laufZeile(0, { ...f, bytesGesamt: null })).toMatch(/^läuft seit \d\d:\d\d$/);
    expect(laufZeile(null, null)).toBe('läuft');
    expect(schrittZeile(f)).toBe('Abbild · 12 %');
    expect(schrittZeile({ ...f, prozent: null })).toBe('Abbild');
    spracheFuerTest('en');
    expect(laufZeile(0, f)).toMatch(/^running since \d\d:\d\d · 1\.0 GB of 4\.0 GB$/);
  });
});
