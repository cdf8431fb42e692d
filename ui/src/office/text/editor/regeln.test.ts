import { beforeEach, describe, expect, it } from 'vitest';
import { spracheFuerTest } from '../../../lib/sprache';
import { artNachName, BILD_GRENZE, bildFehler, groesseSchritt } from './regeln';

beforeEach(() => spracheFuerTest('de'));

describe('text editor rules', () => {
  it.each([
    ['Notiz.txt', 'txt'],
    ['NOTIZ.TXT', 'txt'],
    ['Brief.odt', 'kopie'],
    ['Alt.RTF', 'kopie'],
    ['Bericht.DOCX', 'docx'],
    ['Neues Textdokument.docx', 'docx'],
    ['txt', 'docx'],
  ])('%s is edited as %s', (name, art) => expect(artNachName(name)).toBe(art));

  it.each([
    [undefined, 1, 12],
    [undefined, -1, 10],
    [11, 1, 12],
    [12.5, 1, 14],
    [12.5, -1, 12],
    [72, 1, 72],
    [100, -1, 72],
    [8, -1, 8],
    [5, 1, 8],
    [48, -1, 36],
  ] as const)('A+/A− from %s by %s gives %s', (von, richtung, nach) => expect(groesseSchritt(von, richtung)).toBe(nach));

  it.each([
    ['image/png', BILD_GRENZE, null],
    ['image/jpeg', 1, null],
    ['image/gif', 1, null],
    ['image/webp', 1, null],
    ['image/png', BILD_GRENZE + 1, 'Bild zu gross (höchstens 10 MB).'],
    ['image/bmp', 1, 'Nur PNG, JPG, GIF oder WebP.'],
    ['image/svg+xml', 1, 'Nur PNG, JPG, GIF oder WebP.'],
    ['', 1, 'Nur PNG, JPG, GIF oder WebP.'],
  ])('a picture of type %s and %i bytes: %s', (type, size, fehler) => expect(bildFehler({ type, size })).toBe(fehler));

  it('speaks English too', () => {
    spracheFuerTest('en');
    expect(bildFehler({ type: 'image/png', size: BILD_GRENZE + 1 })).toBe('Picture too large (at most 10 MB).');
    expect(bildFehler({ type: 'text/plain', size: 1 })).toBe('Only PNG, JPG, GIF or WebP.');
  });
});
