import { renderToStaticMarkup } from 'react-dom/server';
import { createElement } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import { ja, liste, satz, text, texte, textOderNull, zahl, zahlOderNull } from './antwort';
import { spracheFuerTest } from './sprache';
import { zweiFaktorStatusLesen } from '../konto/ZweiFaktorVerwalten';
import { einrichtungLesen } from '../konto/ZweiFaktorEinrichten';
import { ClickNLoad, cnlEmpfangLesen } from '../shell/ClickNLoad';

beforeEach(() => spracheFuerTest('de'));

describe('reading fields of an answer', () => {
  const werte = [undefined, null, true, 0, 7.5, Number.NaN, '', 'abc', [], ['x'], {}, { a: 1 }];
  it('every reader gives its own type whatever arrives', () => {
    for (const w of werte) {
      expect(typeof satz(w)).toBe('object');
      expect(Array.isArray(satz(w))).toBe(false);
      expect(typeof text(w)).toBe('string');
      expect(typeof zahl(w)).toBe('number');
      expect(Number.isFinite(zahl(w))).toBe(true);
      expect(typeof ja(w)).toBe('boolean');
      expect(Array.isArray(texte(w))).toBe(true);
    }
  });
  it.each([
    ['text', text('abc'), 'abc'],
    ['number as text', text(12), '12'],
    ['object as text', text({ a: 1 }, '?'), '?'],
    ['empty text is null', textOderNull(''), null],
    ['number', zahl(3), 3],
    ['text is no number', zahl('3', -1), -1],
    ['no number is null', zahlOderNull(undefined), null],
    ['only true is true', [ja(true), ja('true'), ja(1)], [true, false, false]],
    ['texts of a list', texte(['a', 1, null, 'b']), ['a', 'b']],
    ['entries the reader accepts', liste([1, 'x', 2], (e) => (typeof e === 'number' ? e * 2 : null)), [2, 4]],
    ['fields of a record', satz({ a: 1 }).a, 1],
    ['a list is no record', satz([1]), {}],
  ] as const)('%s', (_, ist, soll) => expect(ist).toEqual(soll));
});

describe('answers of the dialogs, partial or of other types', () => {
  it.each([
    ['nothing', null, { aktiv: false, pflicht: false, codes_uebrig: 0, geraete: [] }],
    ['no device list', { aktiv: true, codes_uebrig: 5 }, { aktiv: true, pflicht: false, codes_uebrig: 5, geraete: [] }],
    ['device list of another type', { aktiv: true, geraete: 'keine', codes_uebrig: '5' }, { aktiv: true, pflicht: false, codes_uebrig: 0, geraete: [] }],
    [
      'devices with missing fields',
      { aktiv: true, geraete: [{ id: 3 }, { bezeichnung: 'ohne id' }, null, { id: 'b', bezeichnung: { x: 1 }, dieses: 'ja', zuletzt: 5 }] },
      {
        aktiv: true,
        pflicht: false,
        codes_uebrig: 0,
        geraete: [
          { id: '3', bezeichnung: '', dieses: false, zuletzt: null, gueltig_bis: null },
          { id: 'b', bezeichnung: '', dieses: false, zuletzt: '5', gueltig_bis: null },
        ],
      },
    ],
  ])('second-factor status: %s', (_, antwort, soll) => expect(zweiFaktorStatusLesen(antwort)).toEqual(soll));

  it.each([
    [{ geheimnis: 'JBSW', uri: 'otpauth://totp/x' }, { geheimnis: 'JBSW', uri: 'otpauth://totp/x' }],
    [{ geheimnis: 'JBSW' }, null],
    [{ uri: 'otpauth://totp/x', geheimnis: null }, null],
    ['text', null],
  ])('second-factor set-up %j', (antwort, soll) => expect(einrichtungLesen(antwort)).toEqual(soll));

  it.each([
    [null, '<b></b> möchte 0 Links an das Programm senden.'],
    [{ quelle: 'seite.ch' }, '<b>seite.ch</b> möchte 0 Links an das Programm senden.'],
    [{ quelle: 'seite.ch', links: 'http://a', passwoerter: 'geheim' }, '<b>seite.ch</b> möchte 0 Links an das Programm senden.'],
    [{ quelle: 'seite.ch', links: ['http://a', 3, 'http://b'], passwoerter: ['pw'] }, '<b>seite.ch</b> möchte 2 Links an das Programm senden (mit Archiv-Passwort).'],
    [{ quelle: 'seite.ch', dlc: 'ZGxj', links: null }, '<b>seite.ch</b> möchte einen DLC-Container an das Programm senden.'],
  ])('Click’n’Load prompt for %j', (nutzlast, satzImDialog) => {
    const html = renderToStaticMarkup(createElement(ClickNLoad, { daten: cnlEmpfangLesen(nutzlast), paket: null, verwerfen: () => {}, uebernehmen: async () => {} }));
    expect(html.replace(/<!-- -->/g, '')).toContain(`<p>${satzImDialog}</p>`);
  });

  it.each([
    ['de', 'Die Herkunft meldet der Browser; sie ist nicht geprüft.'],
    ['en', 'The origin is reported by the browser and not verified.'],
  ] as const)('Click’n’Load prompt in %s says the origin is unverified', (sprache, hinweis) => {
    spracheFuerTest(sprache);
    const html = renderToStaticMarkup(createElement(ClickNLoad, { daten: cnlEmpfangLesen({ quelle: 'seite.ch' }), paket: null, verwerfen: () => {}, uebernehmen: async () => {} }));
    expect(html).toContain(`<p class="leise">${hinweis}</p>`);
  });
});
