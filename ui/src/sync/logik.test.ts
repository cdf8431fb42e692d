import { describe, expect, it } from 'vitest';
import { ausschlussRelativ, mitAusschluss, nextcloudAdresseOk, neuesPaar, sichererName, syncStatusLesen, zielAnzeige, zustandsZeile } from './logik';

describe('remote name of a new folder', () => {
  it.each([
    ['/home/anna/Fotos', '/Persoenlich/Fotos'],
    ['/home/anna/Berichte.', '/Persoenlich/Berichte'],
    ['/home/anna/Notizen. . ', '/Persoenlich/Notizen'],
    ['/home/anna/a:b|c?', '/Persoenlich/a_b_c_'],
    ['/home/anna/...', '/Persoenlich/Ordner'],
    ['/home/anna/Musik/', '/Persoenlich/Musik'],
  ])('%s goes to %s', (lokal, ziel) => {
    expect(neuesPaar(lokal)).toEqual({ id: '', localDir: lokal, remoteDir: ziel, mirrorDeletes: false, skipHidden: true, paused: false, exclude: [] });
  });
  it('control characters become underscores', () => expect(sichererName('a\u0001b')).toBe('a_b'));
});

describe('exclusions', () => {
  it.each([
    ['/home/anna/Fotos', '/home/anna/Fotos/Urlaub/2024', 'Urlaub/2024'],
    ['/home/anna/Fotos/', '/home/anna/Fotos/Roh', 'Roh'],
    ['C:\\Daten', 'C:\\Daten\\Alt\\', 'Alt'],
    ['/home/anna/Fotos', '/home/anna/Fotos', null],
    ['/home/anna/Fotos', '/home/anna/Fotos2/x', null],
    ['/home/anna/Fotos', '/home/anna', null],
  ])('%s with %s gives %j', (basis, wahl, erwartet) => expect(ausschlussRelativ(basis, wahl)).toBe(erwartet));
  it('a folder already excluded is added once; one outside is refused', () => {
    const paar = { ...neuesPaar('/home/anna/Fotos'), exclude: ['Roh'] };
    expect(mitAusschluss(paar, '/home/anna/Fotos/Roh/')).toBe(paar.exclude);
    expect(mitAusschluss(paar, '/home/anna/Fotos/Alt')).toEqual(['Roh', 'Alt']);
    expect(mitAusschluss(paar, '/home/anna/Musik')).toBeNull();
  });
});

describe('display', () => {
  it('the target below the personal area, or its top level', () => {
    expect(zielAnzeige('/Persoenlich/Fotos/2024')).toBe('/Fotos/2024');
    expect(zielAnzeige('/Persoenlich')).toBe(' (oberste Ebene)');
  });
  it('the state line while syncing and idle with problems; problems read `reason`', () => {
    const s = syncStatusLesen({
      pairs: [
        { id: 'a', state: 'syncing', done: 3, total: 9, files: 40, localFiles: 52, lastSync: '01.03.2024 10:15', problems: [] },
        { id: 'b', state: 'idle', files: 2, problems: [{ path: 'x.bin', reason: 'zu gross', message: 'alt', retry: true }] },
      ],
    });
    expect(zustandsZeile(s.pairs[0])).toBe('Synchronisiere … 3 von 9 · 52 im Ordner · 40 in der Cloud · zuletzt 01.03.2024 10:15');
    expect(zustandsZeile(s.pairs[1])).toBe('⚠ Nicht alles in der Cloud · 2 in der Cloud');
    expect(s.pairs[1].problems).toEqual([{ path: 'x.bin', reason: 'zu gross', retry: true }]);
  });
  it('a pair folder that cannot be read: the error with its text, and its problem kept without a path', () => {
    const s = syncStatusLesen({
      pairs: [
        {
          id: 'a',
          state: 'error',
          message: 'Ordner nicht lesbar: Permission denied',
          files: 3,
          problems: [{ path: '', reason: 'Ordner nicht lesbar: Permission denied', retry: false }, {}],
        },
      ],
    });
    expect(zustandsZeile(s.pairs[0])).toBe('⚠ Fehler: Ordner nicht lesbar: Permission denied · 3 in der Cloud');
    expect(s.pairs[0].problems).toEqual([{ path: '', reason: 'Ordner nicht lesbar: Permission denied', retry: false }]);
  });
});

it.each([
  ['https://cloud.example', true],
  ['https://', false],
  ['http://cloud.example', false],
  [' https://c.example ', true],
])('Nextcloud address %j accepted: %s', (url, ok) => expect(nextcloudAdresseOk(url)).toBe(ok));
