// Plain-text documents: bytes to the editor's text and back. Reading takes
// strict UTF-8 (a leading byte-order mark dropped) and falls back to
// Windows-1252; writing gives UTF-8 without a mark and CR LF line ends.

// Windows-1252 differs from Latin-1 only in 0x80 to 0x9F; the five unassigned
// bytes stay the control characters of the same value, as browsers decode them.
const CP1252_80_9F = [
  0x20ac, 0x81, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8d, 0x017d, 0x8f,
  0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x9d, 0x017e, 0x0178,
];

export function windows1252(bytes: Uint8Array): string {
  const teile: string[] = [];
  for (let i = 0; i < bytes.length; i += 32_768) {
    const stueck = Array.from(bytes.subarray(i, i + 32_768), (b) => (b >= 0x80 && b < 0xa0 ? CP1252_80_9F[b - 0x80] : b));
    teile.push(String.fromCharCode(...stueck));
  }
  return teile.join('');
}

export type Lesefehler = 'doc-binaer' | 'kein-text';

/** The text with line feeds only, or why the bytes are no plain text. */
export function klartextLesen(bytes: Uint8Array): { text: string } | { fehler: Lesefehler } {
  if (bytes.length >= 4 && bytes[0] === 0xd0 && bytes[1] === 0xcf && bytes[2] === 0x11 && bytes[3] === 0xe0)
    return { fehler: 'doc-binaer' };
  const anfang = String.fromCharCode(...bytes.subarray(0, 5));
  if ((bytes.length > 5 && anfang === '{\\rtf') || anfang.startsWith('PK')) return { fehler: 'kein-text' };
  let text: string;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    text = windows1252(bytes);
  }
  return { text: text.replace(/\r\n?/g, '\n') };
}

/** The bytes saved: every line end CR LF, UTF-8, no byte-order mark. */
export function klartextSchreiben(text: string): Uint8Array {
  return new TextEncoder().encode(text.replace(/\r\n?/g, '\n').replace(/\n/g, '\r\n'));
}
