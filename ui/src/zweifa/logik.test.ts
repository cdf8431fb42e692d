import { describe, expect, it } from 'vitest';
import { codesLesen, codeTeilen, formatName, passtZurSuche, pruefungLesen, qrArt, uhrAbweichung, verschieben } from './logik';

describe('two-factor view rules', () => {
  it.each([
    ['12345', '12345'],
    ['123456', '123 456'],
    ['1234567', '1234 567'],
    ['12345678', '1234 5678'],
  ])('code %s is shown as %s', (code, gezeigt) => expect(codeTeilen(code)).toBe(gezeigt));

  it.each([
    [null, null],
    [9, null],
    [-9, null],
    [10, { sekunden: 10, nach: true }],
    [-12, { sekunden: 12, nach: false }],
    ['30', null],
  ])('clock offset %s warns %j', (roh, erwartet) => expect(uhrAbweichung(roh)).toEqual(erwartet));

  it('search matches title and account ignoring case, nothing else', () => {
    const [c] = codesLesen([{ id: 'a', titel: 'Post', konto: 'Anna@x', gruppe: 'Banking', code: '1', rest: 1, periode: 30 }]);
    expect(passtZurSuche(c, 'post')).toBe(true);
    expect(passtZurSuche(c, 'ANNA')).toBe(true);
    expect(passtZurSuche(c, 'banking')).toBe(false);
  });

  it('reads rows defensively: rows without id are dropped, a missing period is 30', () => {
    expect(codesLesen([{ titel: 'x' }, { id: 'b', periode: 'x' }, 'y'])).toEqual([
      { id: 'b', titel: '', konto: '', gruppe: '', code: '', rest: 0, periode: 30, fehler: '' },
    ]);
    expect(codesLesen(null)).toEqual([]);
  });

  it('moves one element', () => {
    expect(verschieben(['a', 'b', 'c'], 0, 2)).toEqual(['b', 'c', 'a']);
    expect(verschieben(['a', 'b', 'c'], 2, 0)).toEqual(['c', 'a', 'b']);
  });

  it.each([
    ['otpauth://totp/x?secret=A', 'otpauth'],
    ['OTPAUTH-MIGRATION://offline?data=x', 'migration'],
    ['https://x', 'fremd'],
  ])('QR text %s is %s', (text, art) => expect(qrArt(text)).toBe(art));

  it('names export formats; address lists are the otpauth list', () => {
    expect(formatName('2fas', false)).toBe('2FAS');
    expect(formatName('freeotp', false)).toBe('FreeOTP+');
    expect(formatName('', false)).toBe('Liste mit otpauth://-Adressen');
    expect(formatName('otpauth', true)).toBe('List of otpauth:// addresses');
    expect(pruefungLesen({ format: 'aegis', eintraege: [{ nr: 1, titel: 'T', doppelt: true }, { titel: 'ohne nr' }] }).eintraege).toEqual([
      { nr: 1, titel: 'T', konto: '', doppelt: true },
    ]);
    expect(pruefungLesen({ format: 'otpauth', eintraege: [], uebersprungen: ['A: HOTP', 5, '… und 3 weitere übersprungen'] }).uebersprungen).toEqual([
      'A: HOTP',
      '… und 3 weitere übersprungen',
    ]);
  });
});
