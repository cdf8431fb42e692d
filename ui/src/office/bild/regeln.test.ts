import { describe, expect, it } from 'vitest';
import { eingabeEbenen, speicherformat, speichernWeg, wirksamesFormat } from './regeln';

describe('image formats', () => {
  it.each([
    ['a.jpg', 'jpeg', true, 'speichern'], ['a.JPEG', 'jpeg', true, 'speichern'], ['a.webp', 'webp', true, 'speichern'],
    ['a.png', 'png', true, 'speichern'], ['a.gif', 'png', false, 'als-png'], ['a.bmp', 'png', false, 'als-png'], ['a', 'png', false, 'als-png'],
  ])('%s saves as %s (own %s): %s', (name, format, eigen, weg) => {
    expect(speicherformat(name)).toEqual({ format, eigen });
    expect(speichernWeg(name, false)).toBe(weg);
  });
  it('a JPEG after background removal goes to PNG beside it', () => {
    expect(wirksamesFormat('a.jpg', true)).toBe('png');
    expect(speichernWeg('a.jpg', true)).toBe('als-png');
    expect(speichernWeg('a.webp', true)).toBe('speichern');
  });
  it('input planes are red, green, blue over 255', () => {
    const rgba = new Uint8ClampedArray(1024 * 1024 * 4);
    rgba.set([255, 51, 0, 7], 0);
    rgba.set([0, 0, 255, 0], 4);
    const e = eingabeEbenen(rgba);
    expect(e.length).toBe(3 * 1024 * 1024);
    expect(e[0]).toBe(1);
    expect(e[1024 * 1024]).toBeCloseTo(0.2, 6);
    expect(e[2 * 1024 * 1024]).toBe(0);
    expect([e[1], e[1024 * 1024 + 1], e[2 * 1024 * 1024 + 1]]).toEqual([0, 0, 1]);
  });
});
