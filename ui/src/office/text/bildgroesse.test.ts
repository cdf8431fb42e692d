import { PNG } from 'pngjs';
import { describe, expect, it } from 'vitest';
import { bildgroesse } from './bildgroesse';

const bytes = (...teile: (number[] | string | Uint8Array)[]) =>
  Uint8Array.from(teile.flatMap((t) => (typeof t === 'string' ? [...t].map((z) => z.charCodeAt(0)) : [...t])));
const be16 = (n: number) => [n >> 8, n & 255];
const le16 = (n: number) => [n & 255, n >> 8];
const le24 = (n: number) => [n & 255, (n >> 8) & 255, n >> 16];

function png(breite: number, hoehe: number): Uint8Array {
  const bild = new PNG({ width: breite, height: hoehe });
  return new Uint8Array(PNG.sync.write(bild));
}
/** A JPEG head: start of image, the given segments, then a frame header of the given type. */
const segment = (typ: number, inhalt: number[]) => [0xff, typ, ...be16(inhalt.length + 2), ...inhalt];
const rahmen = (typ: number, breite: number, hoehe: number) => segment(typ, [8, ...be16(hoehe), ...be16(breite), 1, 1, 0x11, 0]);
const jpeg = (...teile: number[][]) => bytes([0xff, 0xd8], ...teile, [0xff, 0xd9]);
const app0 = segment(0xe0, [...bytes('JFIF\0'), 1, 1, 0, 0, 1, 0, 1, 0, 0]);
const gif = (breite: number, hoehe: number) => bytes('GIF89a', le16(breite), le16(hoehe), [0xf7, 0, 0, 1, 2, 3]);
const riff = (art: string, inhalt: number[]) => bytes('RIFF', le24(inhalt.length + 12), [0], 'WEBP', art, le24(inhalt.length), [0], inhalt);

describe('picture size', () => {
  it.each([
    ['PNG', png(1920, 7), { breite: 1920, hoehe: 7 }],
    ['PNG of one pixel', png(1, 1), { breite: 1, hoehe: 1 }],
    ['JPEG after an APP0 segment', jpeg(app0, rahmen(0xc0, 640, 480)), { breite: 640, hoehe: 480 }],
    ['progressive JPEG after a table segment', jpeg(segment(0xdb, Array(65).fill(1)), segment(0xc4, [0, 1, 2]), rahmen(0xc2, 17, 4000)), { breite: 17, hoehe: 4000 }],
    ['JPEG with fill bytes before a marker', jpeg(app0, [0xff, 0xff], rahmen(0xc1, 30, 20)), { breite: 30, hoehe: 20 }],
    ['JPEG whose SOF lies behind a DAC segment (CC is no frame)', jpeg(segment(0xcc, [1, 2, 3, 4, 5, 6, 7, 8]), rahmen(0xcf, 9, 8)), { breite: 9, hoehe: 8 }],
    ['GIF', gif(300, 2), { breite: 300, hoehe: 2 }],
    ['lossy WebP', riff('VP8 ', [0x30, 1, 0, 0x9d, 0x01, 0x2a, ...le16(800), ...le16(600 | 0x4000)]), { breite: 800, hoehe: 600 }],
    ['lossless WebP', riff('VP8L', [0x2f, ...[(99 & 0xff), ((99 >> 8) | ((49 & 0x3) << 6)), (49 >> 2) & 0xff, 0]]), { breite: 100, hoehe: 50 }],
    ['extended WebP', riff('VP8X', [0x10, 0, 0, 0, ...le24(4095), ...le24(2047)]), { breite: 4096, hoehe: 2048 }],
  ])('%s', (_name, b, groesse) => expect(bildgroesse(b)).toEqual(groesse));

  it.each([
    ['no bytes', new Uint8Array()],
    ['text', bytes('hello world, this is not a picture at all')],
    ['PNG cut at 24 bytes', png(10, 10).subarray(0, 24)],
    ['GIF cut at 10 bytes', gif(3, 3).subarray(0, 10)],
    ['GIF of width 0', gif(0, 3)],
    ['JPEG without a frame', jpeg(app0)],
    ['JPEG with a segment of length 0', bytes([0xff, 0xd8, 0xff, 0xe0, 0, 0], rahmen(0xc0, 5, 5))],
    ['JPEG whose chain leaves the markers', jpeg(app0, [0x12, 0x34], rahmen(0xc0, 5, 5))],
    ['JPEG cut inside the frame header', jpeg(app0, rahmen(0xc0, 5, 5)).subarray(0, 2 + app0.length + 6)],
    ['JPEG with a segment length past the end', bytes([0xff, 0xd8, 0xff, 0xe1, 0xff, 0xff, 1, 2, 3])],
    ['WebP of an unknown chunk', riff('ABCD', Array(20).fill(0))],
    ['lossy WebP without its frame code', riff('VP8 ', [0, 0, 0, 1, 2, 3, 1, 0, 1, 0])],
    ['RIFF of another kind', bytes('RIFF', [4, 0, 0, 0], 'WAVEfmt ', Array(20).fill(0))],
    ['BMP', bytes('BM', Array(60).fill(1))],
  ])('%s has no size', (_name, b) => expect(bildgroesse(b)).toBeNull());
});
