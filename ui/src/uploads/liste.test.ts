import { beforeEach, describe, expect, it } from 'vitest';
import { spracheFuerTest } from '../lib/sprache';
import {
  anteil,
  dateinameSicher,
  eingangErgebnis,
  ersetzenText,
  gewaehltePfade,
  gleichnamige,
  lokalerName,
  persoErgebnis,
  persoFertig,
  uploadsLesen,
  zeilenTexte,
  zustaende,
  ziehenLesen,
  type Upload,
} from './liste';

beforeEach(() => spracheFuerTest('de'));

const u = (x: Partial<Upload>): Upload => ({ id: 1, name: 'a.mp3', area: 'perso', state: 'queued', sent: 0, size: 2048, speed: 0, message: null, ...x });

describe('upload rows', () => {
  it.each([
    [u({ state: 'queued' }), 'Wartet', null, 0],
    [u({ state: 'running', sent: 1024, speed: 512 }), 'Wird hochgeladen · 1.0 KB / 2.0 KB · 512 B/s', null, 50],
    [u({ state: 'running', sent: 4096, speed: 0 }), 'Wird hochgeladen · 4.0 KB / 2.0 KB', null, 100],
    [u({ state: 'done', sent: 0 }), 'Hochgeladen', null, 100],
    [u({ state: 'done', message: 'Virenprüfung läuft' }), 'Virenprüfung läuft', null, 100],
    [u({ state: 'rejected', message: 'Programme und Skripte sind nicht erlaubt.' }), 'Abgelehnt', 'Programme und Skripte sind nicht erlaubt.', 0],
    [u({ state: 'error', sent: 512, message: 'Speicher voll.' }), 'Fehler', 'Speicher voll.', 25],
    [u({ state: 'canceled', message: 'Abgebrochen (abgemeldet)' }), 'Abgebrochen', 'Abgebrochen (abgemeldet)', 0],
    [u({ state: 'running', size: 0 }), 'Wird hochgeladen · 0 B / 0 B', null, 0],
  ] as const)('%o', (eintrag, zustand, meldung, prozent) => {
    expect(zeilenTexte(eintrag)).toEqual({ zustand, meldung });
    expect(anteil(eintrag)).toBe(prozent);
  });

  it('English labels', () => {
    spracheFuerTest('en');
    expect(zeilenTexte(u({ state: 'running', sent: 1024 })).zustand).toBe('Uploading · 1.0 KB / 2.0 KB');
    expect(zeilenTexte(u({ state: 'rejected' })).zustand).toBe('Rejected');
  });

  it('reads only well-formed entries', () => {
    const a = [
      { id: 3, name: 'x.mkv', area: 'upload', state: 'running', sent: 5, size: 9, speed: 1, message: null },
      { id: 4, name: 'y', area: 'elsewhere', state: 'done' },
      { id: '5', area: 'perso', state: 'done' },
      { id: 6, area: 'perso', state: 'paused' },
      { id: 7, area: 'perso', state: 'done', message: 'ok' },
    ];
    expect(uploadsLesen(a).map((x) => [x.id, x.state, x.message])).toEqual([
      [3, 'running', null],
      [7, 'done', 'ok'],
    ]);
    expect(uploadsLesen({ not: 'a list' })).toEqual([]);
  });
});

describe('a personal upload finished', () => {
  const vorher = zustaende([u({ id: 1, state: 'running' }), u({ id: 2, state: 'done' }), u({ id: 3, area: 'upload', state: 'running' })]);
  it.each([
    ['first list, already done', null, [u({ id: 2, state: 'done' })], false],
    ['running -> done', vorher, [u({ id: 1, state: 'done' }), u({ id: 2, state: 'done' })], true],
    ['was done already', vorher, [u({ id: 1, state: 'running' }), u({ id: 2, state: 'done' })], false],
    ['new entry, done at once', vorher, [u({ id: 9, state: 'done' })], true],
    ['inbox upload done', vorher, [u({ id: 3, area: 'upload', state: 'done' })], false],
    ['running -> error', vorher, [u({ id: 1, state: 'error' })], false],
  ] as const)('%s', (_, v, jetzt, erwartet) => {
    expect(persoFertig(v, [...jetzt])).toBe(erwartet);
  });
});

describe('picking and replacing', () => {
  it('names of chosen paths that exist in the folder', () => {
    expect(gleichnamige(['/home/a/Notiz.txt', '/home/a/Fotos/', 'C:\\Daten\\Brief.docx', '/home/a/neu.txt', '/'], ['Notiz.txt', 'Fotos', 'Brief.docx'])).toEqual([
      'Notiz.txt',
      'Fotos',
      'Brief.docx',
    ]);
    // Compared under the name the upload takes there.
    const faelle: [string, string][] = [
      ['/home/a/Rechnung: März?.pdf', 'Rechnung_ März_.pdf'],
      ['/home/a/Bericht.txt. . ', 'Bericht.txt'],
      ['/home/a/a\tb"<>|*.txt', 'a_b_____.txt'],
      ['/home/a/Grüße.txt', 'Grüße.txt'],
    ];
    for (const [pfad, dort] of faelle) {
      expect(dateinameSicher(lokalerName(pfad))).toBe(dort);
      expect(gleichnamige([pfad], [dort])).toEqual([dort]);
      expect(gleichnamige([pfad], [lokalerName(pfad)]).length).toBe(lokalerName(pfad) === dort ? 1 : 0);
    }
    expect(dateinameSicher('...')).toBe('');
    expect(gleichnamige(['/home/a/...'], [''])).toEqual([]);
    expect(gewaehltePfade('/a')).toEqual(['/a']);
    expect(gewaehltePfade(['/a', 3, '', '/b'])).toEqual(['/a', '/b']);
    expect(gewaehltePfade(null)).toEqual([]);
  });
  it('the question names the first one or the count', () => {
    expect(ersetzenText(['Notiz.txt'])).toBe('„Notiz.txt“ gibt es hier schon. Gleichnamige Dateien werden durch die neuen ersetzt.');
    expect(ersetzenText(['a', 'b'])).toBe('2 Namen gibt es hier schon. Gleichnamige Dateien werden durch die neuen ersetzt.');
    spracheFuerTest('en');
    expect(ersetzenText(['a', 'b'])).toBe('2 names already exist here. Files of the same name are replaced by the new ones.');
  });
  it.each([
    ['de', 2, 0, '2 Datei(en) werden hochgeladen.', '2 Datei(en) werden hochgeladen.'],
    ['de', 0, 3, 'Keine Audio- oder Videodatei dabei. 3 andere Datei(en) übersprungen (z. B. Cover, Booklets).', '0 Datei(en) werden hochgeladen. 3 Systemdatei(en) übersprungen.'],
    ['en', 1, 2, '1 file(s) are being uploaded. 2 other file(s) skipped (e.g. covers, booklets).', '1 file(s) are being uploaded. 2 system file(s) skipped.'],
  ] as const)('%s: %d accepted, %d skipped', (s, a, b, eingang, perso) => {
    spracheFuerTest(s);
    expect(eingangErgebnis(a, b)).toBe(eingang);
    expect(persoErgebnis(a, b)).toBe(perso);
  });
  it('reads drag events of the window', () => {
    expect(ziehenLesen({ type: 'drop', paths: ['/a', 7, ''] })).toEqual({ type: 'drop', paths: ['/a'] });
    expect(ziehenLesen({ type: 'over' })).toEqual({ type: 'over', paths: [] });
    expect(ziehenLesen({ type: 'fallen', paths: [] })).toBeNull();
    expect(ziehenLesen('drop')).toBeNull();
  });
});
