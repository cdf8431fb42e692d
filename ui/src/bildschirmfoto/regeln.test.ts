import { describe, expect, it } from 'vitest';
import { spracheFuerTest } from '../lib/sprache';
import { auswahlBeimLoslassen, auswahlText, fensterBei, idAusFragment, inBild, type FotoFenster } from './regeln';

describe('screenshot selection', () => {
  it('keeps only the hex digits of the id', () => {
    const faelle: [string, string][] = [
      ['#bildschirmfoto=00ff12ab34cd56ef', '00ff12ab34cd56ef'],
      ['#bildschirmfoto=00FF12%20ab-zz', '001220ab'],
      ['#bildschirmfoto=', ''],
      ['#office=abc', ''],
    ];
    for (const [fragment, id] of faelle) expect(idAusFragment(fragment), fragment).toBe(id);
  });

  it('converts pointer positions by the ratio of picture to shown size', () => {
    expect(inBild(110, 70, { left: 10, top: 20, width: 960, height: 540 }, { breite: 1920, hoehe: 1080 })).toEqual({ x: 200, y: 100 });
    expect(inBild(5, 5, { left: 0, top: 0, width: 1280, height: 800 }, { breite: 1280, hoehe: 800 })).toEqual({ x: 5, y: 5 });
  });

  const vorne: FotoFenster = { titel: 'Vorne', x: 100, y: 100, b: 200, h: 100 };
  const hinten: FotoFenster = { titel: '', x: 0, y: 0, b: 400, h: 400 };

  it('marks the frontmost window holding the point, edges half open', () => {
    const faelle: [number, number, FotoFenster | null][] = [
      [100, 100, vorne],
      [299, 199, vorne],
      [300, 150, hinten],
      [150, 200, hinten],
      [400, 10, null],
      [-1, 10, null],
    ];
    for (const [x, y, f] of faelle) expect(fensterBei([vorne, hinten], { x, y }), `${x},${y}`).toBe(f);
  });

  it('chooses a drag wider and higher than 4 pixels, else the marked window', () => {
    expect(auswahlBeimLoslassen({ x: 50.4, y: 80.7 }, { x: 10.2, y: 20.1 }, vorne)).toEqual({ rahmen: { x: 10, y: 20, b: 40, h: 61 } });
    expect(auswahlBeimLoslassen({ x: 10, y: 10 }, { x: 15, y: 15 }, null)).toEqual({ rahmen: { x: 10, y: 10, b: 5, h: 5 } });
    // At most 4 pixels in width or in height: a click.
    for (const ende of [{ x: 14, y: 90 }, { x: 90, y: 14 }, { x: 10, y: 10 }])
      expect(auswahlBeimLoslassen({ x: 10, y: 10 }, ende, vorne)).toEqual({ rahmen: { x: 100, y: 100, b: 200, h: 100 }, fenster: vorne });
    expect(auswahlBeimLoslassen({ x: 10, y: 10 }, { x: 12, y: 40 }, null)).toBeNull();
  });

  it('labels the area with its size, a window with its title or the word for window', () => {
    spracheFuerTest('de');
    expect(auswahlText({ rahmen: { x: 0, y: 0, b: 640, h: 480 } })).toBe('640 × 480');
    expect(auswahlText({ rahmen: vorne, fenster: vorne })).toBe('Vorne · 200 × 100');
    expect(auswahlText({ rahmen: hinten, fenster: hinten })).toBe('Fenster · 400 × 400');
    spracheFuerTest('en');
    expect(auswahlText({ rahmen: hinten, fenster: hinten })).toBe('Window · 400 × 400');
    spracheFuerTest('de');
  });
});
