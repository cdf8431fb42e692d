// Which picture addresses the writers take, and in which form.
import { describe, expect, it } from 'vitest';
import { base64Bytes, bildAblegen, bildAdresseNormal, bilderFreigeben } from './bildadresse';

const B64 = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';

describe('picture addresses', () => {
  it.each([
    ['a PNG data URL', `data:image/png;base64,${B64}`, true],
    ['a JPEG data URL in capitals', `DATA:IMAGE/JPEG;BASE64,${B64}`, true],
    ['a jpg data URL', `data:image/jpg;base64,${B64}`, true],
    ['a GIF data URL', `data:image/gif;base64,${B64}`, true],
    ['base64 broken over lines', `data:image/png;base64,${B64.slice(0, 20)}\n${B64.slice(20)}`, true],
    ['a quote and an attribute after the data', `data:image/png;base64,${B64}" onerror="alert(1)`, false],
    ['a bracket after the data', `data:image/png;base64,${B64})`, false],
    ['a character outside base64 inside the data', `data:image/png;base64,${B64.slice(0, 8)}%${B64.slice(8)}`, false],
    ['a second address after the data', `data:image/png;base64,${B64} https://beispiel.de/x.png`, false],
    ['no base64 marker', `data:image/png,${B64}`, false],
    ['not a picture', `data:text/html;base64,${B64}`, false],
    ['an https address', 'https://beispiel.de/x.png', false],
    ['a script address', 'javascript:alert(1)', false],
    ['a WebP without a canvas to draw it', `data:image/webp;base64,${B64}`, false],
    ['an empty text', '', false],
    ['a number', 5, false],
    ['nothing', undefined, false],
  ])('%s', async (_fall, src, bleibt) => {
    expect(await bildAdresseNormal(src)).toBe(bleibt ? src : '');
  });

  it('a held object URL stands for its data URL until released; an unknown one for nothing', async () => {
    const daten = `data:image/png;base64,${B64}`;
    const adressen = [bildAblegen(base64Bytes(B64), 'image/png', daten)];
    const adresse = adressen[0]!;
    expect(adresse).toMatch(/^blob:/);
    expect(await bildAdresseNormal(adresse)).toBe(daten);
    bilderFreigeben(adressen);
    expect(adressen).toEqual([]);
    expect(await bildAdresseNormal(adresse)).toBe('');
  });

  it('reads base64 with line breaks and blanks in it', () => {
    expect([...base64Bytes('iVBO\r\nRw0K GgoA')]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00]);
  });
});
