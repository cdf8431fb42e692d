import { describe, expect, it } from 'vitest';
import { ausrichtungAusWml, farbeNormal, groesseNormal, hervorhebungHex, hervorhebungName, schriftart, schriftNormal, textStil } from './schrift';

describe('run style normalisers', () => {
  it.each([
    ['Georgia', 'Georgia'],
    ['"Times New Roman", serif', 'Times New Roman'],
    ["  'Courier New' ,monospace", 'Courier New'],
    ['Noto Sans CJK-JP 2.0', 'Noto Sans CJK-JP 2.0'],
    ['Übersicht', 'Übersicht'],
    ['A'.repeat(40), 'A'.repeat(40)],
    ['A'.repeat(41), undefined],
    ['', undefined],
    ["''", undefined],
    ['Arial;color:red', undefined],
    ['x</span><img src=x>', undefined],
    ['Arial\\', undefined],
    [7, '7'],
    [null, undefined],
    [{}, undefined],
  ])('font %j gives %j', (wert, erwartet) => expect(schriftNormal(wert)).toBe(erwartet));

  it.each([
    ['12pt', 12],
    ['10.5pt', 10.5],
    ['10.3pt', 10.5],
    ['10.2pt', 10],
    ['16px', 12],
    ['15PX', 11.5],
    ['14', 14],
    [14, 14],
    [' 9 pt ', 9],
    ['1pt', 1],
    ['0.9pt', undefined],
    ['400pt', 400],
    ['400.1pt', undefined],
    ['534px', undefined],
    ['533px', 400],
    ['-12pt', undefined],
    ['12em', undefined],
    ['large', undefined],
    ['', undefined],
    [Number.NaN, undefined],
    [undefined, undefined],
  ])('size %j gives %j', (wert, erwartet) => expect(groesseNormal(wert)).toBe(erwartet));

  it.each([
    ['#ff0000', 'FF0000'],
    ['c00000', 'C00000'],
    [' #0070C0 ', '0070C0'],
    ['#f0a', 'FF00AA'],
    ['f0a', undefined],
    ['rgb(255, 0, 0)', 'FF0000'],
    ['rgb(300,12,1)', 'FF0C01'],
    ['RGB( 0 , 112 , 192 )', '0070C0'],
    ['rgb(10.4, 0, 0)', '0A0000'],
    ['rgba(0, 0, 255, 0.5)', '0000FF'],
    ['rgba(0, 0, 255, 0)', undefined],
    ['rgba(0, 0, 255, 0.0)', undefined],
    ['rgb(-1, 0, 0)', undefined],
    ['rgb(1, 2)', undefined],
    ['rgb(10%, 0, 0)', undefined],
    ['red', undefined],
    ['#ff00001', undefined],
    ['#ff0000;background:url(x)', undefined],
    ['', undefined],
    [255, undefined],
  ])('colour %j gives %j', (wert, erwartet) => expect(farbeNormal(wert)).toBe(erwartet));

  it('reads a run style from its attributes, leaving out what does not normalise', () => {
    expect(textStil({ fontFamily: "'Georgia', serif", fontSize: '14pt', color: 'rgb(255, 0, 0)', backgroundColor: '#ff0' })).toEqual({
      schrift: 'Georgia',
      groesse: 14,
      farbe: 'FF0000',
      hinter: 'FFFF00',
    });
    expect(textStil({ fontFamily: 'a;b:c', fontSize: '0pt', color: 'blue', backgroundColor: null })).toEqual({});
    expect(textStil(null)).toEqual({});
  });
});

describe('highlights', () => {
  it.each([
    ['yellow', 'FFFF00'],
    ['lightGray', 'C0C0C0'],
    ['darkYellow', '808000'],
    ['darkGray', '808080'],
    ['black', '000000'],
    ['white', 'FFFFFF'],
    ['none', undefined],
    ['Yellow', undefined],
    ['', undefined],
  ])('name %j has the colour %j', (name, hex) => expect(hervorhebungHex(name)).toBe(hex));

  it.each([
    ['FFFF00', 'yellow'],
    ['#00ff00', 'green'],
    ['C0C0C0', 'lightGray'],
    // Colours of names that are only read keep their own name.
    ['000080', 'darkBlue'],
    ['FF0000', 'red'],
    ['000000', 'black'],
    ['FFFFFF', 'white'],
    // Any other colour becomes the nearest offered highlight.
    ['FFFF66', 'yellow'],
    ['20E020', 'green'],
    ['00CCDD', 'cyan'],
    ['DD00CC', 'magenta'],
    ['A0A0A0', 'lightGray'],
    ['FF8080', 'lightGray'],
    ['FF8000', 'yellow'],
    // Equally near to two offered highlights: the first of them wins.
    ['FF1414', 'yellow'],
    ['1414FF', 'cyan'],
  ])('colour %s is written as %s', (hex, name) => expect(hervorhebungName(hex)).toBe(name));
});

describe('alignment and font kind', () => {
  it.each([
    ['center', 'center'],
    ['right', 'right'],
    ['end', 'right'],
    ['both', 'justify'],
    ['distribute', 'justify'],
    ['left', undefined],
    ['start', undefined],
    ['Center', undefined],
    [null, undefined],
    [undefined, undefined],
  ])('%j maps to %j', (name, erwartet) => expect(ausrichtungAusWml(name)).toBe(erwartet));

  it.each([
    ['Courier New', 'mono'],
    ['Consolas', 'mono'],
    ['DejaVu Sans Mono', 'mono'],
    ['Menlo', 'mono'],
    ['Times New Roman', 'serif'],
    ['GEORGIA', 'serif'],
    ['Cambria', 'serif'],
    ['EB Garamond', 'serif'],
    ['Noto Serif', 'serif'],
    ['Book Antiqua', 'serif'],
    ['Palatino Linotype', 'serif'],
    ['Microsoft Sans Serif', 'sans'],
    ['Arial', 'sans'],
    ['Calibri', 'sans'],
    ['', 'sans'],
    [null, 'sans'],
  ])('%j is %s', (name, art) => expect(schriftart(name)).toBe(art));
});
