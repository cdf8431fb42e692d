import { beforeEach, describe, expect, it, vi } from 'vitest';
import { spracheFuerTest } from '../lib/sprache';
import { anteil, knoepfe, zeilenText, zusammenfassung, type Job } from '../downloads/panel';
import { bandbreiteLesen, settingsLesen } from '../downloads/Einstellungen';
import { angebotLesen, dialogZeigen, verschieben, EIN_TAG } from '../update/angebot';
import { Bildcache, zoomStufe } from './bildcache';
import { sichtbarerBereich } from './Dateiliste';
import { auswahlNachKlick } from './fenster';
import { kennwortPruefen } from './Shared';
import { bannerZeigen } from './Speicherbanner';
import {
  nameUndTyp,
  namenVergleichen,
  namePruefen,
  neuerDokumentname,
  oeffnenArt,
  sichtbareEintraege,
  sortieren,
  typklasse,
  umbenennenTeile,
  verschiebenAufteilen,
  zielPruefen,
  type Eintrag,
} from './regeln';

beforeEach(() => spracheFuerTest('de'));
const datei = (name: string, size = 1, lastModified: string | null = null): Eintrag => ({ name, size, isDir: false, lastModified });
const ordner = (name: string): Eintrag => ({ name, size: 0, isDir: true, lastModified: null });
/** `anzahl` names over `zeichen`, 1 to `laenge` characters long, the same on every run. */
const zufallsNamen = (zeichen: string, anzahl: number, laenge: number): string[] => {
  let x = 7;
  const zufall = () => ((x = (Math.imul(x, 1103515245) + 12345) >>> 0) >>> 16) % zeichen.length;
  return Array.from({ length: anzahl }, (_, i) => Array.from({ length: 1 + (i % laenge) }, () => zeichen[zufall()]).join(''));
};
const ZEICHEN_RANG = ['\u0001', '\u0002', '\u0003', '\u0004'];

/**
 * A key that orders names of ASCII letters, digits, space, "_", "-" and "."
 * as the name collator does (German, numbers by value, case ignored) when
 * compared with `<`; null for any other name. Marks come before numbers,
 * numbers before letters; a number is its length without leading zeros and
 * then its digits. The reference `namenVergleichen` is checked against.
 */
function namensSchluessel(name: string): string | null {
  let k = '';
  let lauf = 0;
  const n = name.length;
  for (let i = 0; i < n; ) {
    const c = name.charCodeAt(i);
    if ((c >= 97 && c <= 122) || (c >= 65 && c <= 90)) {
      i++;
      continue;
    }
    if (lauf < i) k += name.slice(lauf, i).toLowerCase();
    if (c >= 48 && c <= 57) {
      let a = i;
      while (a < n && name.charCodeAt(a) === 48) a++;
      let j = a;
      while (j < n && name.charCodeAt(j) >= 48 && name.charCodeAt(j) <= 57) j++;
      k += '\u0005' + String.fromCharCode(32 + j - a) + name.slice(a, j);
      i = j;
    } else {
      const rang = c === 32 ? 0 : c === 95 ? 1 : c === 45 ? 2 : c === 46 ? 3 : -1;
      if (rang < 0) return null;
      k += ZEICHEN_RANG[rang];
      i++;
    }
    lauf = i;
  }
  return lauf < n ? k + name.slice(lauf).toLowerCase() : k;
}

const vorzeichen = (v: number) => (v < 0 ? -1 : v > 0 ? 1 : 0);
const nachSchluessel = (a: string, b: string) => {
  const [ka, kb] = [namensSchluessel(a)!, namensSchluessel(b)!];
  return ka < kb ? -1 : ka > kb ? 1 : 0;
};

describe('opening an entry by type and rights', () => {
  const ohne = { erlaubt: false, archiv: false };
  const voll = { erlaubt: true, archiv: true };
  const nurPlayer = { erlaubt: true, archiv: false };
  it.each([
    [ordner('a.mp3'), 'archiv', ohne, 'ordner'],
    [datei('b.JPG'), 'perso', ohne, 'bild'],
    [datei('b.svg'), 'archiv', ohne, 'herunterladen'],
    [datei('b.svg'), 'archiv', voll, 'bild'],
    [datei('c.mkv'), 'perso', ohne, 'herunterladen'],
    [datei('c.mkv'), 'perso', nurPlayer, 'player'],
    [datei('c.mkv'), 'archiv', nurPlayer, 'herunterladen'],
    [datei('d.txt'), 'perso', ohne, 'dokument'],
    [datei('d.xlsx'), 'archiv', voll, 'dokument'],
    [datei('d.pdf'), 'archiv', nurPlayer, 'herunterladen'],
    [datei('e.zip'), 'perso', voll, 'herunterladen'],
    [datei('ohne-endung'), 'perso', voll, 'herunterladen'],
  ] as const)('%o in %s with %o -> %s', (e, bereich, recht, erwartet) => expect(oeffnenArt(e, bereich, recht)).toBe(erwartet));
});

describe('names', () => {
  it.each([
    ['', 'Bitte einen Namen eingeben.'],
    ['   ', 'Bitte einen Namen eingeben.'],
    ['.', 'Dieser Name ist nicht erlaubt.'],
    ['..', 'Dieser Name ist nicht erlaubt.'],
    ['a/b', 'Nicht erlaubt sind: \\ / : * ? " < > |'],
    ['a\u0007b', 'Nicht erlaubt sind: \\ / : * ? " < > |'],
    ['x'.repeat(201), 'Name ist zu lang.'],
    ['da.txt', 'Diesen Namen gibt es hier schon.'],
    [' neu.txt ', null],
    ['x'.repeat(200), null],
    ['<img src=x onerror=alert(1)>', 'Nicht erlaubt sind: \\ / : * ? " < > |'],
  ])('%j -> %s', (name, erwartet) => expect(namePruefen(name, ['da.txt'])).toBe(erwartet));
  it('renaming to the own name is no clash; English texts', () => {
    expect(namePruefen('da.txt', ['da.txt'], 'da.txt')).toBeNull();
    spracheFuerTest('en');
    expect(namePruefen('..', [])).toBe('This name is not allowed.');
  });
  it.each([
    ['Bericht.docx', false, 'Bericht', '.docx'],
    ['Foto.jpeg', false, 'Foto', '.jpeg'],
    ['archiv.tar.gz', false, 'archiv.tar', '.gz'],
    ['ohne', false, 'ohne', ''],
    ['lang.abcdefg', false, 'lang.abcdefg', ''],
    ['Ordner.2024', true, 'Ordner.2024', ''],
  ])('rename %s (folder %s) offers %s + %s', (name, istOrdner, stamm, endung) =>
    expect(umbenennenTeile(name, istOrdner)).toEqual({ stamm, endung }));
  it.each([
    ['text', 'Brief', 'Brief.docx'],
    ['text', 'Brief.DOCX', 'Brief.DOCX'],
    ['pdf', 'Antrag', 'Antrag.pdf'],
    ['tabelle', 'Budget.xls', 'Budget.xls.xlsx'],
    ['grafik', 'Bild.JPG', 'Bild.JPG'],
    ['grafik', 'Bild.webp', 'Bild.webp'],
    ['grafik', 'Bild.gif', 'Bild.gif.png'],
  ] as const)('new %s named %s -> %s', (art, name, erwartet) => expect(neuerDokumentname(art, name)).toBe(erwartet));
});

describe('list columns, types and order', () => {
  it.each([
    ['film.mkv', 'film', 'MKV'],
    ['.bashrc', '.bashrc', ''],
    ['punkt.', 'punkt.', ''],
    ['x.abcdefgh', 'x', 'ABCDEFGH'],
    ['x.abcdefghi', 'x.abcdefghi', ''],
  ])('%s shows %s | %s', (name, anzeige, typ) => expect(nameUndTyp(name)).toEqual({ anzeige, typ }));
  it.each([
    [ordner('x.mkv'), 'ordner'],
    [datei('a.mkv'), 'video'],
    [datei('a.flac'), 'audio'],
    [datei('a.heic'), 'bilder'],
    [datei('a.srt'), 'dokumente'],
    [datei('a.r17'), 'archive'],
    [datei('a.007'), 'archive'],
    [datei('a.part1'), 'archive'],
    [datei('a.exe'), 'andere'],
  ] as const)('%o is %s', (e, k) => expect(typklasse(e)).toBe(k));
  it('the archive root hides its special folders, other folders do not', () => {
    const e = [ordner('Persoenlich'), ordner('_Papierkorb-Moderation'), ordner('Filme')];
    expect(sichtbareEintraege('/', e).map((x) => x.name)).toEqual(['Filme']);
    expect(sichtbareEintraege('/Filme', e)).toHaveLength(3);
  });
  it('folders first, numeric names, sizes with known folder sizes, reversed', () => {
    const e = [datei('b10', 5, '2024-02'), datei('b9', 50, '2024-01'), ordner('z'), ordner('a'), datei('c.txt', 7, '2023')];
    const gross = new Map([['a', 1], ['z', 100]]);
    expect(sortieren(e, { spalte: 'name', ab: false }, new Map()).map((x) => x.name)).toEqual(['a', 'z', 'b9', 'b10', 'c.txt']);
    expect(sortieren(e, { spalte: 'groesse', ab: true }, gross).map((x) => x.name)).toEqual(['z', 'a', 'b9', 'c.txt', 'b10']);
    expect(sortieren(e, { spalte: 'geaendert', ab: false }, gross).map((x) => x.name)).toEqual(['z', 'a', 'c.txt', 'b9', 'b10']);
    expect(sortieren(e, { spalte: 'typ', ab: false }, gross).map((x) => x.name)).toEqual(['a', 'z', 'b9', 'b10', 'c.txt']);
    // The listing handed in is the cache's own array: no sort may reorder it.
    expect(e.map((x) => x.name)).toEqual(['b10', 'b9', 'z', 'a', 'c.txt']);
    // A listing already in order comes back in that order, as a new array;
    // ties keep their order both ways.
    const geordnet = sortieren(e, { spalte: 'name', ab: false }, new Map());
    const wieder = sortieren(geordnet, { spalte: 'name', ab: false }, new Map());
    expect(wieder).not.toBe(geordnet);
    expect(wieder).toEqual(geordnet);
    const gleich = [datei('B1'), datei('b01'), datei('b1')];
    for (const ab of [false, true]) expect(sortieren(gleich, { spalte: 'name', ab }, new Map()).map((x) => x.name)).toEqual(['B1', 'b01', 'b1']);
  });
  it('names sort by key exactly as by the collator, with other names the collator decides', () => {
    const c = new Intl.Collator('de', { numeric: true, sensitivity: 'base' });
    const namen = ['Datei-10.bin', 'Datei-9.bin', 'datei-09.bin', 'a b', 'ab', 'a_b', 'a-b', 'a.b', 'a0', 'a00', 'a1b', 'a10', 'A1'];
    namen.push(...zufallsNamen('aAbZz09 1_-.', 400, 7));
    const e = namen.map((n, i) => (i % 5 ? datei(n) : ordner(n)));
    const erwartet = (liste: Eintrag[], ab: boolean) =>
      [...liste].sort((a, b) => (a.isDir !== b.isDir ? (a.isDir ? -1 : 1) : (ab ? -1 : 1) * c.compare(a.name, b.name))).map((y) => y.name);
    for (const ab of [false, true]) {
      expect(sortieren(e, { spalte: 'name', ab }, new Map()).map((y) => y.name)).toEqual(erwartet(e, ab));
      const mitUmlaut = [...e, datei('Äpfel'), datei('Zebra'), datei('apfel')];
      expect(sortieren(mitUmlaut, { spalte: 'name', ab }, new Map()).map((y) => y.name)).toEqual(erwartet(mitUmlaut, ab));
    }
  });
  it.each([
    ['a', 'a1', -1],
    ['a.b', 'a1', -1],
    ['a0', 'a', 1],
    ['a00', 'a0', 0],
    ['x9', 'x10', -1],
    ['X', 'x', 0],
    ['a01b', 'A1B', 0],
    ['a 1', 'a_1', -1],
    ['a-b', 'a.b', -1],
    ['a9', 'aa', -1],
    ['a0b', 'ab', -1],
    ['a0', 'a.', 1],
    ['a10', 'a9z', 1],
    ['a2b', 'a2', 1],
    ['a12x', 'a13', -1],
    ['Datei-10.bin', 'datei-9.bin', 1],
    ['', '0', -1],
  ])('names compared directly: %j against %j gives %i, as their keys do', (a, b, erwartet) =>
    expect([vorzeichen(namenVergleichen(a, b)), nachSchluessel(a, b)]).toEqual([erwartet, erwartet]));
  it('random names: the direct comparison and the name sort agree with the keys', () => {
    const namen = zufallsNamen('aA0 9_-.xZ', 3000, 9);
    const paare = namen.slice(0, 300).flatMap((a) => namen.slice(0, 300).map((b) => [a, b] as const));
    expect(paare.filter(([a, b]) => vorzeichen(namenVergleichen(a, b)) !== nachSchluessel(a, b))).toEqual([]);
    const e = namen.map((n, i) => (i % 5 ? datei(n) : ordner(n)));
    for (const ab of [false, true]) {
      const erwartet = [...e].sort((a, b) => (a.isDir !== b.isDir ? (a.isDir ? -1 : 1) : (ab ? -1 : 1) * nachSchluessel(a.name, b.name)));
      expect(sortieren(e, { spalte: 'name', ab }, new Map()).map((y) => y.name)).toEqual(erwartet.map((y) => y.name));
    }
  });
  it('virtual rows: the visible ones and ten on each side', () => {
    expect(sichtbarerBereich(0, 260, 20000)).toEqual([0, 20]);
    expect(sichtbarerBereich(26 * 1000, 260, 20000)).toEqual([990, 1020]);
    expect(sichtbarerBereich(26 * 19990, 260, 20000)).toEqual([19980, 20000]);
  });
  it('selection: click, Ctrl toggles, Shift adds the range', () => {
    const n = ['a', 'b', 'c', 'd'];
    expect([...auswahlNachKlick(n, new Set(['a']), 0, 2, { ctrl: false, shift: false })]).toEqual(['c']);
    expect([...auswahlNachKlick(n, new Set(['a']), 0, 2, { ctrl: true, shift: false })]).toEqual(['a', 'c']);
    expect([...auswahlNachKlick(n, new Set(['a', 'c']), 0, 2, { ctrl: true, shift: false })]).toEqual(['a']);
    expect([...auswahlNachKlick(n, new Set(['d']), 1, 3, { ctrl: false, shift: true })].sort()).toEqual(['b', 'c', 'd']);
  });
});

describe('moving', () => {
  it('a folder never goes into itself or below; the own folder is no target', () => {
    const a = [{ path: '/Persoenlich/A', isDir: true }];
    expect(zielPruefen('/Persoenlich/A/B', '/Persoenlich', a)).toBe('Ein Ordner kann nicht in sich selbst verschoben werden.');
    expect(zielPruefen('/Persoenlich/A', '/Persoenlich', a)).toBe('Ein Ordner kann nicht in sich selbst verschoben werden.');
    expect(zielPruefen('/Persoenlich', '/Persoenlich', a)).not.toBeNull();
    expect(zielPruefen('/Persoenlich/AB', '/Persoenlich', a)).toBeNull();
  });
  it('entries whose name is in the target, ASCII case ignored, stay', () => {
    const { gehen, bleiben } = verschiebenAufteilen([{ name: 'Brief.TXT' }, { name: 'Äpfel' }, { name: 'neu' }], ['brief.txt', 'äpfel']);
    expect(bleiben.map((x) => x.name)).toEqual(['Brief.TXT']);
    expect(gehen.map((x) => x.name)).toEqual(['Äpfel', 'neu']);
  });
});

describe('download panel', () => {
  const job = (x: Partial<Job>): Job => ({ id: 1, name: 'a', localPath: '/t/a', state: 'running', done: 0, total: 0, speed: 0, error: null, ...x });
  it('summary, rate and error count while collapsed', () => {
    const jobs = [job({ speed: 1024 }), job({ state: 'queued' }), job({ state: 'error' }), job({ state: 'error' })];
    expect(zusammenfassung(jobs, false)).toBe('2 aktiv/wartend · 1.0 KB/s');
    expect(zusammenfassung(jobs, true)).toBe('2 aktiv/wartend · 1.0 KB/s · 2 Fehler');
    expect(zusammenfassung([job({ state: 'done' })], true)).toBe('keine aktiven');
  });
  it('rows: no counts and an empty bar without a total; remaining time while running', () => {
    expect(zeilenText(job({ total: 0, done: 500, speed: 100 }))).toBe('Lädt · 100 B/s');
    expect(anteil(job({ total: 0, done: 500 }))).toBe(0);
    expect(anteil(job({ total: 0, state: 'done' }))).toBe(100);
    expect(anteil(job({ total: 100, done: 150 }))).toBe(100);
    expect(zeilenText(job({ total: 2048, done: 1024, speed: 512 }))).toBe('Lädt · 1.0 KB / 2.0 KB · 512 B/s · noch 2 s');
  });
  it.each([
    ['running', { pause: true, fortsetzen: false, abbrechen: true }],
    ['queued', { pause: true, fortsetzen: false, abbrechen: true }],
    ['paused', { pause: false, fortsetzen: true, abbrechen: true }],
    ['error', { pause: false, fortsetzen: true, abbrechen: true }],
    ['skipped', { pause: false, fortsetzen: false, abbrechen: false }],
    ['done', { pause: false, fortsetzen: false, abbrechen: false }],
    ['canceled', { pause: false, fortsetzen: false, abbrechen: false }],
  ] as const)('%s offers %o', (state, erwartet) => expect(knoepfe(job({ state }))).toEqual(erwartet));
});

describe('settings, shared links, banner', () => {
  it.each([
    ['', 0],
    ['-5', 0],
    ['250', 250],
    ['abc', 0],
  ])('bandwidth %j -> %d', (roh, n) => expect(bandbreiteLesen(roh)).toBe(n));
  it('settings read with bounds', () => {
    expect(settingsLesen({ targetMode: 'x', parallel: 9, bandwidthKbps: -3 })).toEqual({ targetMode: 'downloads', customDir: '', onConflict: 'rename', parallel: 5, bandwidthKbps: 0 });
  });
  it.each([
    ['x'.repeat(5), 'Das Kennwort braucht mindestens 6 Zeichen.'],
    ['x'.repeat(6), null],
    ['x'.repeat(72), null],
    ['x'.repeat(73), 'Das Kennwort darf höchstens 72 Zeichen haben.'],
  ])('link password of %j', (k, erwartet) => expect(kennwortPruefen(k)).toBe(erwartet));
  it('banner: full signal, or less than 5 MiB left', () => {
    expect(bannerZeigen(false, null)).toBe(false);
    expect(bannerZeigen(true, null)).toBe(true);
    expect(bannerZeigen(false, { belegt: 100, grenze: 100 + 5_242_880 })).toBe(false);
    expect(bannerZeigen(false, { belegt: 101, grenze: 100 + 5_242_880 })).toBe(true);
  });
});

describe('update offer', () => {
  const angebot = (x: object) => angebotLesen({ available: true, version: '2.0', current: '1.0', ...x });
  it('a postponed version waits one day, a newer or mandatory one does not, a manual check always opens', () => {
    const speicher = new Map<string, string>();
    vi.stubGlobal('localStorage', { getItem: (k: string) => speicher.get(k) ?? null, setItem: (k: string, v: string) => speicher.set(k, v) });
    const jetzt = 1_000_000;
    expect(dialogZeigen(angebot({}), false, jetzt)).toBe(true);
    verschieben('2.0', jetzt);
    expect(dialogZeigen(angebot({}), false, jetzt + EIN_TAG - 1)).toBe(false);
    expect(dialogZeigen(angebot({}), true, jetzt)).toBe(true);
    expect(dialogZeigen(angebot({ mandatory: true }), false, jetzt)).toBe(true);
    expect(dialogZeigen(angebot({ version: '2.1' }), false, jetzt)).toBe(true);
    expect(dialogZeigen(angebot({}), false, jetzt + EIN_TAG + 1)).toBe(true);
    expect(dialogZeigen(angebot({ available: false }), true, jetzt)).toBe(false);
  });
});

describe('image cache', () => {
  it('holds four, releases the oldest, shares loads, gives SVG its type, releases all on close', async () => {
    const freigegeben: string[] = [];
    const typen: string[] = [];
    let n = 0;
    const laden = vi.fn(async () => new Uint8Array([1]));
    const c = new Bildcache(laden, (u) => freigegeben.push(u), (b) => (typen.push(b.type), `blob:${n++}`));
    const [a, b] = await Promise.all([c.holen('/a.png'), c.holen('/a.png')]);
    expect(a).toBe(b);
    expect(laden).toHaveBeenCalledTimes(1);
    for (const p of ['/b.svg', '/c.png', '/d.png', '/e.png']) await c.holen(p);
    expect(freigegeben).toEqual(['blob:0']);
    expect(c.anzahl).toBe(4);
    expect(typen[1]).toBe('image/svg+xml');
    c.leeren();
    expect(freigegeben).toHaveLength(5);
  });
  it('closed while loading: the pictures that arrive later are never turned into URLs', async () => {
    const erzeugt: string[] = [];
    const freigegeben: string[] = [];
    const offen: ((b: Uint8Array) => void)[] = [];
    const c = new Bildcache(
      () => new Promise<Uint8Array>((r) => offen.push(r)),
      (u) => freigegeben.push(u),
      () => {
        const u = `blob:${erzeugt.length}`;
        erzeugt.push(u);
        return u;
      },
    );
    const erster = c.holen('/a.png');
    offen[0](new Uint8Array([1]));
    await erster;
    const laufend = [c.holen('/b.png'), c.holen('/c.png')];
    c.leeren();
    offen[1](new Uint8Array([2]));
    offen[2](new Uint8Array([3]));
    for (const l of laufend) await expect(l).rejects.toThrow();
    await expect(c.holen('/d.png')).rejects.toThrow();
    expect(erzeugt).toEqual(['blob:0']);
    expect(freigegeben).toEqual(erzeugt);
  });
  it('zoom steps', () => {
    expect(zoomStufe(0.6, true)).toBe(0.75);
    expect(zoomStufe(0.6, false)).toBe(0.5);
    expect(zoomStufe(4, true)).toBe(4);
    expect(zoomStufe(0.25, false)).toBe(0.25);
  });
});
