import { describe, expect, it } from 'vitest';
import { ansicht, restMinuten, sichtbareEintraege, staerkeBits, staerkeProzent, staerkeStufe, statusLesen } from './logik';

describe('strength estimate', () => {
  it.each([
    ['', 0, 'schwach'],
    ['aaaaaaaaaaaaaaaa', 9, 'schwach'], // one distinct character counts twice at most
    ['abcdefghij', 47, 'schwach'], // 10 × log2(26)
    ['Abcdefghij', 57, 'mittel'], // 10 × log2(52)
    ['Abcdefgh1!', 66, 'mittel'], // 10 × log2(95)
    ['Korrektes Pferd Batterie 9', 171, 'stark'],
    ['äöüäöüäöüä', 30, 'schwach'], // three distinct others: 6 × log2(33)
  ])('%j gives %i bits, %s', (pw, bits, stufe) => {
    expect(staerkeBits(pw)).toBe(bits);
    expect(staerkeStufe(staerkeBits(pw))).toBe(stufe);
  });
  it('the bar is capped at 100 per cent', () => {
    expect(staerkeProzent(171)).toBe(100);
    expect(staerkeProzent(66)).toBe(66);
  });
});

describe('which view', () => {
  it.each([
    [{ unklar: true }, 'unerreichbar'],
    [{ unklar: true, exists: true }, 'entsperren'],
    [{ unklar: true, open: true }, 'offen'],
    [{ exists: true, open: true }, 'offen'],
    [{ exists: true }, 'entsperren'],
    [{}, 'anlegen'],
    ['kaputt', 'anlegen'],
  ])('%j → %s', (s, erwartet) => expect(ansicht(statusLesen(s))).toBe(erwartet));
});

it('a search looks at title, user name and address in every group, ignoring case', () => {
  const b = {
    groups: [],
    entries: [
      { id: '1', title: 'Bank', username: 'x', url: '', group: 'a' },
      { id: '2', title: 'Mail', username: 'BANKER', url: '', group: 'b' },
      { id: '3', title: 'Shop', username: '', url: 'https://bank.example', group: 'c' },
      { id: '4', title: 'Andere', username: 'bob', url: '', group: 'a' },
    ],
    papierkorb: null,
  };
  expect(sichtbareEintraege(b, 'a', ' bAnK ').map((e) => e.id)).toEqual(['1', '2', '3']);
  expect(sichtbareEintraege(b, 'a', '').map((e) => e.id)).toEqual(['1', '4']);
});

it('minutes left of a check search', () => {
  expect(restMinuten(0, 7)).toBe(2);
  expect(restMinuten(6, 6)).toBe(0);
  expect(restMinuten(0, 6)).toBe(1);
});
