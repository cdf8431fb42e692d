import { describe, expect, it } from 'vitest';
import { exportPfad, ganzeZahl, grenzeLesen, grosseZahl, listeAus, monatGueltig } from './logik';

describe('storage limit', () => {
  it.each([
    ['5G', '5G'], ['1.5T', '1.5T'], ['-2.5M', '-2.5M'], ['+10G', '+10G'], [' 500M ', '500M'],
    ['5', null], ['5 G', null], ['5g', null], ['G', null], ['1.T', null], ['.5G', null], ['5GB', null], ['1,5T', null], ['', null], ['standard', null],
  ] as const)('%j -> %j', (eingabe, erwartet) => {
    expect(grenzeLesen(eingabe)).toBe(erwartet);
  });
});

describe('large numbers', () => {
  it.each([
    [0, '0'], [9999, '9999'], [10_000, '10 Tsd.'], [48_000, '48 Tsd.'], [999_999, '999 Tsd.'],
    [1_000_000, '1.0 Mio.'], [1_250_000, '1.2 Mio.'], [9_990_000, '9.9 Mio.'], [10_000_000, '10 Mio.'], [15_300_000, '15 Mio.'], [-20_000, '-20 Tsd.'],
  ] as const)('%d -> %s', (n, erwartet) => {
    expect(grosseZahl(n).replace(/[’']/g, '')).toBe(erwartet);
  });
});

describe('answers and inputs', () => {
  it('reads a list as the array or the first array-valued member', () => {
    expect(listeAus([1, 2])).toEqual([1, 2]);
    expect(listeAus({ n: 3, eintraege: ['a'], mehr: ['b'] })).toEqual(['a']);
    expect(listeAus({ n: 3 })).toEqual([]);
    expect(listeAus(null)).toEqual([]);
    expect(listeAus('x')).toEqual([]);
  });
  it('export months and limits', () => {
    expect(['', '2026-11', ' 2026-13 ', '2026-1', '2026/11', 'x'].map(monatGueltig)).toEqual([true, true, true, false, false, false]);
    expect([exportPfad(''), exportPfad(' 2026-11 ')]).toEqual(['admin/ki/export', 'admin/ki/export/2026-11']);
    expect(['0', '150', ' 7 ', '-1', '1.5', '', 'zehn'].map(ganzeZahl)).toEqual([0, 150, 7, null, null, null, null]);
  });
});
