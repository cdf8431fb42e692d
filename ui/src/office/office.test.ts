import { beforeEach, describe, expect, it, vi } from 'vitest';

const aufrufe: { cmd: string; args: Record<string, unknown>; optionen?: { headers?: Record<string, string> } }[] = [];
let antwort: (cmd: string, args: Record<string, unknown>) => unknown = () => null;
vi.mock('../bruecke', () => ({
  invoke: async (cmd: string, args: Record<string, unknown>, optionen?: { headers?: Record<string, string> }) => {
    aufrufe.push(optionen ? { cmd, args, optionen } : { cmd, args });
    return antwort(cmd, args);
  },
}));

import { spracheFuerTest } from '../lib/sprache';
import { adresseLesen, dokumentEndung, dokumentKlasse, fensterTitel, kopieName, kopieVorschlag } from './adresse';
import { base64, DOKUMENT_GRENZE, dokumentLaden, dokumentSpeichern, dokumentStand, ortLabel } from './dokumente';
import { klartextLesen, klartextSchreiben } from './klartext';
import { linkKlick } from './links';

beforeEach(() => {
  spracheFuerTest('de');
  aufrufe.length = 0;
  antwort = () => null;
});

describe('document address', () => {
  const gut = { bereich: 'perso', ordner: '/Persoenlich/Briefe', datei: 'Brief an „Anna“ & Co.txt', neu: false };
  it('reads what the back end writes, and only valid addresses', () => {
    expect(adresseLesen('#office=' + encodeURIComponent(JSON.stringify(gut)))).toEqual(gut);
    expect(adresseLesen('#office=' + encodeURIComponent(JSON.stringify({ ...gut, neu: 'ja' })))?.neu).toBe(false);
    expect(adresseLesen('#office=' + encodeURIComponent(JSON.stringify({ ...gut, bildschirmfoto: 'ab12' })))?.bildschirmfoto).toBe('ab12');
  });
  it.each([
    ['area "privat"', '#office=' + encodeURIComponent(JSON.stringify({ ...gut, bereich: 'privat' }))],
    ['broken JSON', '#office=%7B%22bereich%22%3A'],
    ['broken escape', '#office=%E0%A4%A'],
    ['a list', '#office=' + encodeURIComponent('[1]')],
    ['folder not a text', '#office=' + encodeURIComponent(JSON.stringify({ ...gut, ordner: 5 }))],
    ['no file member', '#office=' + encodeURIComponent(JSON.stringify({ bereich: 'archiv', ordner: '/' }))],
    ['another page', '#player=' + encodeURIComponent(JSON.stringify(gut))],
  ])('%s is no document', (_, fragment) => expect(adresseLesen(fragment)).toBeNull());
});

describe('classes, extensions, titles and copy names', () => {
  it.each([
    ['Bericht.DOCX', 'text', 'docx'], ['a.pdf', 'pdf', 'pdf'], ['Liste.CSV', 'tabelle', 'csv'], ['x.jpeg', 'grafik', 'jpeg'],
    ['Notiz', null, 'pdf'], ['Notiz.', null, 'pdf'], ['Film.mkv', null, 'mkv'], ['Notizen.txt', 'text', 'txt'],
  ] as const)('%s', (name, klasse, ext) => {
    expect(dokumentKlasse(name)).toBe(klasse);
    expect(dokumentEndung(name, klasse)).toBe(ext);
  });
  it('titles', () => {
    expect(fensterTitel('a.txt')).toBe('a.txt – Korvane');
    expect(fensterTitel('')).toBe('Neues Dokument – Korvane');
    spracheFuerTest('en');
    expect(fensterTitel('')).toBe('New document – Korvane');
  });
  it.each([
    ['Bericht.DOCX', 'docx', 'docx', 'Bericht (Kopie).docx'],
    ['Notizen.txt', 'txt', 'txt', 'Notizen (Kopie).txt'],
    ['', 'docx', 'docx', 'Dokument.docx'],
    ['Bericht.docx', 'docx', 'pdf', 'Bericht.pdf'],
    ['.txt', 'txt', 'pdf', 'Dokument.pdf'],
  ])('copy of %s (%s) as %s: %s', (datei, eigen, ziel, erwartet) => expect(kopieVorschlag(datei, eigen, ziel)).toBe(erwartet));
  it.each([
    ['  Neu  ', { name: 'Neu.txt' }],
    ['Neu.TXT', { name: 'Neu.TXT' }],
    ['Neutxt', { name: 'Neutxt.txt' }],
    ['   ', null],
    ['a/b', { fehler: 'Ungültiger Dateiname.' }],
    ['a\\b', { fehler: 'Ungültiger Dateiname.' }],
    ['.versteckt', { fehler: 'Ungültiger Dateiname.' }],
    ['..', { fehler: 'Ungültiger Dateiname.' }],
    ['a\u0007b', { fehler: 'Ungültiger Dateiname.' }],
    ['x'.repeat(196), { name: 'x'.repeat(196) + '.txt' }],
    ['x'.repeat(197), { fehler: 'Name ist zu lang.' }],
  ])('copy name %j', (eingabe, erwartet) => expect(kopieName(eingabe, 'txt')).toEqual(erwartet));
});

describe('plain text', () => {
  const b = (...x: number[]) => Uint8Array.from(x);
  it.each([
    ['Windows-1252 with umlauts', b(0x47, 0x72, 0xfc, 0xdf, 0x65, 0x0d, 0x0a, 0xc4, 0x80), 'Grüße\nÄ€'],
    ['UTF-8 with a byte-order mark', b(0xef, 0xbb, 0xbf, 0x4b, 0xc3, 0xa4, 0x73, 0x65), 'Käse'],
    ['lone CR', b(0x61, 0x0d, 0x62, 0x0d, 0x0d, 0x0a), 'a\nb\n\n'],
    ['empty', b(), ''],
  ])('%s', (_, bytes, text) => expect(klartextLesen(bytes)).toEqual({ text }));
  it('refuses what is no plain text', () => {
    expect(klartextLesen(b(0xd0, 0xcf, 0x11, 0xe0, 1))).toEqual({ fehler: 'doc-binaer' });
    expect(klartextLesen(new TextEncoder().encode('{\\rtf1 x'))).toEqual({ fehler: 'kein-text' });
    expect(klartextLesen(new TextEncoder().encode('PK\u0003\u0004'))).toEqual({ fehler: 'kein-text' });
  });
  it('writes UTF-8 with CR LF and no byte-order mark', () => {
    expect([...klartextSchreiben('Grüße\nzwei\r\ndrei\r')]).toEqual([
      ...new TextEncoder().encode('Grüße\r\nzwei\r\ndrei\r\n'),
    ]);
    expect(klartextSchreiben('ä')[0]).toBe(0xc3);
  });
});

describe('document helpers', () => {
  it.each([0, 1, 2, 3, 100_003, 100_004])('base64 of %i bytes is the standard one', (n) => {
    const bytes = Uint8Array.from({ length: n }, (_, i) => (i * 7 + (i >> 8)) & 255);
    expect(base64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
  });
  it('save refuses above 100 MB before any command; exactly 100 MB is sent as the raw body', async () => {
    antwort = () => 'gespeichert';
    await expect(dokumentSpeichern('/Persoenlich/a.txt', new Uint8Array(DOKUMENT_GRENZE + 1), null)).rejects.toEqual({
      code: 'other',
      message: 'Dokument zu gross (höchstens 100 MB).',
    });
    expect(aufrufe).toEqual([]);
    await expect(dokumentSpeichern('/Persoenlich/a.txt', new Uint8Array(DOKUMENT_GRENZE), { groesse: 1 })).resolves.toBe('gespeichert');
    expect(aufrufe[0].optionen).toEqual({ headers: { path: '/Persoenlich/a.txt', erwartet: '{"groesse":1}', ueberschreiben: 'false' } });
    expect(aufrufe[0].args).toBeInstanceOf(Uint8Array);
    expect((aufrufe[0].args as unknown as Uint8Array).length).toBe(DOKUMENT_GRENZE);
    await dokumentSpeichern('/Persoenlich/a.txt', Uint8Array.of(1, 2), undefined, true);
    expect(aufrufe[1].optionen?.headers).toEqual({ path: '/Persoenlich/a.txt', erwartet: 'null', ueberschreiben: 'true' });
  }, 180_000);
  it('load takes a buffer or a list of numbers; a failing stand is null', async () => {
    antwort = (cmd) => (cmd === 'dokument_laden' ? [1, 2, 255] : Promise.reject({ code: 'forbidden', message: 'x' }));
    expect([...(await dokumentLaden('archiv', '/A/b.txt'))]).toEqual([1, 2, 255]);
    expect(aufrufe[0]).toEqual({ cmd: 'dokument_laden', args: { bereich: 'archiv', path: '/A/b.txt' } });
    expect(await dokumentStand('/A/b.txt')).toBeNull();
  });
  it('place labels', () => {
    expect(ortLabel('perso', '/Persoenlich/Briefe/2024')).toBe('Persönlicher Bereich › Briefe › 2024');
    expect(ortLabel('perso', '/Persoenlich')).toBe('Persönlicher Bereich');
    expect(ortLabel('archiv', '/Filme/Neu')).toBe('Archiv › Filme › Neu');
    spracheFuerTest('en');
    expect(ortLabel('archiv', '/')).toBe('Archive');
  });
});

describe('link clicks in document views', () => {
  const klick = (href: string | null, button = 0) => {
    const a = href === null ? null : { getAttribute: () => href };
    const ev = { target: { closest: () => a }, button, preventDefault: vi.fn() };
    const geoeffnet: string[] = [];
    linkKlick(ev as unknown as Parameters<typeof linkKlick>[0], (u) => geoeffnet.push(u));
    return { verhindert: ev.preventDefault.mock.calls.length > 0, geoeffnet };
  };
  it.each([
    [' https://example.org/x ', 0, true, ['https://example.org/x']],
    ['MAILTO:a@b.ch', 0, true, ['MAILTO:a@b.ch']],
    ['javascript:alert(1)', 0, true, []],
    ['file:///etc/passwd', 0, true, []],
    ['#anker', 0, true, []],
    ['https://example.org', 1, true, []],
    [null, 0, false, []],
  ] as const)('%s, button %d', (href, button, verhindert, geoeffnet) =>
    expect(klick(href, button)).toEqual({ verhindert, geoeffnet: [...geoeffnet] }));
});
