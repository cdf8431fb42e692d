import { describe, expect, it } from 'vitest';
import { bildSeite, bildTyp, drehungNormal, farbeRgb, gezeigteGroesse, nachPdf, type Seitenbox } from './objekte';

const box = (drehung: Seitenbox['drehung']): Seitenbox => ({ x: 40, y: 60, breite: 400, hoehe: 500, drehung });

describe('shown points in PDF space', () => {
  // The shown top-left corner and a point 10 right, 20 down of it, per rotation.
  it.each([
    [0, [40, 560], [50, 540]],
    [90, [40, 60], [60, 70]],
    [180, [440, 60], [430, 80]],
    [270, [440, 560], [420, 550]],
  ] as const)('rotation %i', (d, ecke, punkt) => {
    expect(nachPdf(box(d), 0, 0)).toEqual(ecke);
    expect(nachPdf(box(d), 10, 20)).toEqual(punkt);
  });
  it('turned pages show width and height exchanged; other rotations count as 0', () => {
    expect(gezeigteGroesse(box(90))).toEqual({ b: 500, h: 400 });
    expect(gezeigteGroesse(box(180))).toEqual({ b: 400, h: 500 });
    expect([450, -90, 45, 360, 540].map(drehungNormal)).toEqual([90, 270, 0, 0, 180]);
  });
});

describe('pictures', () => {
  it.each([
    [[137, 80, 1], 'x.jpg', 'png'],
    [[255, 216, 1], 'x.png', 'jpg'],
    [[1, 2], 'Scan.PNG', 'png'],
    [[1, 2], 'foto.jpeg', 'jpg'],
    [[1, 2], 'bild.gif', null],
  ] as const)('%j named %s is %s', (bytes, name, typ) => expect(bildTyp(Uint8Array.from(bytes), name)).toBe(typ));

  it.each([
    // portrait photo: portrait A4, scaled into 36-point margins and centred
    [600, 1000, [595.28, 841.89], 769.89 / 1000],
    // wide: landscape A4
    [2000, 1000, [841.89, 595.28], 769.89 / 2000],
    // small: never enlarged
    [100, 50, [841.89, 595.28], 1],
  ])('%i × %i', (b, h, seite, s) => {
    const l = bildSeite(b, h);
    expect(l.seite).toEqual(seite);
    expect(l.w).toBeCloseTo(b * s, 6);
    expect(l.h).toBeCloseTo(h * s, 6);
    expect(l.x).toBeCloseTo((seite[0] - l.w) / 2, 6);
    expect(l.y).toBeCloseTo((seite[1] - l.h) / 2, 6);
    expect(Math.min(l.x, l.y)).toBeGreaterThanOrEqual(36 - 1e-9);
  });

  it('colours: hex to 0..1, black when unreadable', () => {
    expect(farbeRgb('#ff8000')).toEqual({ type: 'RGB', red: 1, green: 128 / 255, blue: 0 });
    expect(farbeRgb('rot')).toEqual({ type: 'RGB', red: 0, green: 0, blue: 0 });
  });
});
