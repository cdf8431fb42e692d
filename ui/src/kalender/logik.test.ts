import { describe, expect, it } from 'vitest';
import { amTag, bereich, bewegen, erinnerungsWahl, ganztagEndeSpeichern, ganztagEndeZeigen, isoDatum, kw, naechsteHalbeStunde, sortieren, spalten, zeitLesen } from './logik';

const d = (s: string) => zeitLesen(s)!;
const heute = d('2026-12-18T10:20');

describe('ranges per view', () => {
  it.each([
    ['monat', '2026-12-18', '2026-11-30', '2027-01-04'],
    ['monat', '2026-02-10', '2026-01-26', '2026-03-02'],
    ['woche', '2026-12-18', '2026-12-14', '2026-12-21'],
    ['woche', '2026-12-20', '2026-12-14', '2026-12-21'],
    ['tag', '2026-12-18', '2026-12-18', '2026-12-19'],
    ['agenda', '2027-05-01', '2026-12-18', '2027-01-17'],
  ] as const)('%s around %s runs %s to %s', (ansicht, um, von, bis) => {
    const b = bereich(ansicht, d(um), heute);
    expect([isoDatum(b.von), isoDatum(b.bis)]).toEqual([von, bis]);
  });
  it.each([
    ['monat', '2026-01-31', 1, '2026-02-01'],
    ['woche', '2026-12-18', -1, '2026-12-11'],
    ['tag', '2026-12-31', 1, '2027-01-01'],
    ['agenda', '2026-12-18', 1, '2027-01-17'],
  ] as const)('%s from %s by %i goes to %s', (ansicht, um, r, ziel) => expect(isoDatum(bewegen(ansicht, d(um), r))).toBe(ziel));
});

it.each([
  ['2026-12-18', 51],
  ['2027-01-01', 53],
  ['2026-01-01', 1],
  ['2024-12-30', 1],
])('week number of %s is %i', (tag, n) => expect(kw(d(tag))).toBe(n));

describe('overlapping events share the width', () => {
  const t = (id: string, start: string, ende: string) => ({ id, start: `2026-12-18T${start}:00`, ende: `2026-12-18T${ende}:00` });
  it.each([
    [[t('a', '09:00', '10:00'), t('b', '09:30', '11:00'), t('c', '10:00', '10:30')], { a: [0, 2], b: [1, 2], c: [0, 2] }],
    [[t('a', '09:00', '10:00'), t('b', '10:00', '11:00')], { a: [0, 1], b: [0, 1] }],
    [[t('a', '09:00', '12:00'), t('b', '09:00', '10:00'), t('c', '09:30', '10:30'), t('d', '13:00', '14:00')], { a: [0, 3], b: [1, 3], c: [2, 3], d: [0, 1] }],
  ])('%#', (termine, erwartet) => {
    const r = Object.fromEntries(spalten(termine).map((s) => [s.termin.id, [s.spalte, s.von]]));
    expect(r).toEqual(erwartet);
  });
});

it('all-day end is shown inclusive and stored exclusive', () => {
  expect(ganztagEndeZeigen('2026-12-18T00:00:00', '2026-12-19T00:00:00')).toBe('2026-12-18');
  expect(ganztagEndeZeigen('2026-12-18T00:00:00', '2026-12-21T00:00:00')).toBe('2026-12-20');
  expect(ganztagEndeZeigen('2026-12-18T00:00:00', '2026-12-18T00:00:00')).toBe('2026-12-18');
  expect(ganztagEndeSpeichern('2026-12-31')).toBe('2027-01-01');
  expect(ganztagEndeSpeichern(ganztagEndeZeigen('2026-12-18', '2026-12-19'))).toBe('2026-12-19');
});

it('sorting, the next half hour and the days an event touches', () => {
  const s = sortieren([
    { id: 'b', ganztaegig: false, start: '2026-12-18T08:00:00' },
    { id: 'a', ganztaegig: true, start: '2026-12-18T00:00:00' },
    { id: 'c', ganztaegig: false, start: '2026-12-18T07:00:00' },
  ]);
  expect(s.map((x) => x.id)).toEqual(['a', 'c', 'b']);
  expect(naechsteHalbeStunde(d('2026-12-18T10:20'))).toEqual(d('2026-12-18T10:30'));
  expect(naechsteHalbeStunde(d('2026-12-18T10:30'))).toEqual(d('2026-12-18T11:00'));
  expect(naechsteHalbeStunde(d('2026-12-18T23:45'))).toEqual(d('2026-12-19T00:00'));
  const ganz = { start: '2026-12-18T00:00:00', ende: '2026-12-19T00:00:00', ganztaegig: true };
  expect([amTag(ganz, d('2026-12-18')), amTag(ganz, d('2026-12-19'))]).toEqual([true, false]);
  expect(amTag({ start: '2026-12-18T23:00:00', ende: '2026-12-19T01:00:00', ganztaegig: false }, d('2026-12-19'))).toBe(true);
  expect(zeitLesen('2026-02-30')).toBeNull();
});

it.each([
  [15, [null, 0, 5, 10, 15, 30, 60, 120, 1440]],
  [null, [null, 0, 5, 10, 15, 30, 60, 120, 1440]],
  [45, [null, 0, 5, 10, 15, 30, 45, 60, 120, 1440]],
  [2880, [null, 0, 5, 10, 15, 30, 60, 120, 1440, 2880]],
] as const)('the reminder %s is among the choices %j', (m, wahl) => expect(erinnerungsWahl(m)).toEqual(wahl));
