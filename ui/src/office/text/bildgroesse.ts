// The pixel size of a picture, read from its header.

export interface Bildgroesse {
  breite: number;
  hoehe: number;
}

const be16 = (b: Uint8Array, i: number) => (b[i]! << 8) | b[i + 1]!;
const le16 = (b: Uint8Array, i: number) => b[i]! | (b[i + 1]! << 8);
const le24 = (b: Uint8Array, i: number) => le16(b, i) | (b[i + 2]! << 16);
const be32 = (b: Uint8Array, i: number) => ((b[i]! << 24) | (b[i + 1]! << 16) | (b[i + 2]! << 8) | b[i + 3]!) >>> 0;
const ascii = (b: Uint8Array, i: number, n: number) => String.fromCharCode(...b.subarray(i, i + n));

// Start-of-frame markers: C0 to CF without DHT (C4), JPG (C8) and DAC (CC).
const istSof = (typ: number) => typ >= 0xc0 && typ <= 0xcf && typ !== 0xc4 && typ !== 0xc8 && typ !== 0xcc;

function jpeg(b: Uint8Array): Bildgroesse | null {
  let i = 2;
  while (i + 3 < b.length) {
    if (b[i] !== 0xff) return null;
    const typ = b[i + 1]!;
    // Fill bytes before a marker.
    if (typ === 0xff) {
      i += 1;
      continue;
    }
    const laenge = be16(b, i + 2);
    if (istSof(typ)) return i + 9 <= b.length ? { hoehe: be16(b, i + 5), breite: be16(b, i + 7) } : null;
    if (laenge < 2) return null;
    i += 2 + laenge;
  }
  return null;
}

function webp(b: Uint8Array): Bildgroesse | null {
  const art = ascii(b, 12, 4);
  if (art === 'VP8 ' && b.length >= 30 && b[23] === 0x9d && b[24] === 0x01 && b[25] === 0x2a)
    return { breite: le16(b, 26) & 0x3fff, hoehe: le16(b, 28) & 0x3fff };
  if (art === 'VP8L' && b.length >= 25 && b[20] === 0x2f) {
    const bits = (b[21]! | (b[22]! << 8) | (b[23]! << 16) | (b[24]! << 24)) >>> 0;
    return { breite: (bits & 0x3fff) + 1, hoehe: ((bits >>> 14) & 0x3fff) + 1 };
  }
  if (art === 'VP8X' && b.length >= 30) return { breite: le24(b, 24) + 1, hoehe: le24(b, 27) + 1 };
  return null;
}

function lesen(b: Uint8Array): Bildgroesse | null {
  if (b[0] === 137 && b[1] === 80) return b.length > 24 ? { breite: be32(b, 16), hoehe: be32(b, 20) } : null;
  if (b[0] === 71 && b[1] === 73) return b.length > 10 ? { breite: le16(b, 6), hoehe: le16(b, 8) } : null;
  if (b[0] === 255 && b[1] === 216) return jpeg(b);
  if (b.length >= 16 && ascii(b, 0, 4) === 'RIFF' && ascii(b, 8, 4) === 'WEBP') return webp(b);
  return null;
}

/** Width and height of a PNG, JPEG, GIF or WebP picture; null for anything else (and for an empty size). */
export function bildgroesse(bytes: Uint8Array): Bildgroesse | null {
  const g = lesen(bytes);
  return g && g.breite > 0 && g.hoehe > 0 ? g : null;
}
