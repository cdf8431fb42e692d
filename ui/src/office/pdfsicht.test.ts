import { describe, expect, it } from 'vitest';
import { gleicheMenge, zuZeichnen, type Spanne } from './pdfsicht';

/** n pages of height h stacked with a gap of 10, the first at `start`. */
const stapel = (n: number, h: number, start = 0): Spanne[] => Array.from({ length: n }, (_, i) => ({ oben: start + i * (h + 10), unten: start + i * (h + 10) + h }));

describe('pages drawn in a long PDF', () => {
  it.each<[string, Spanne[], Spanne, number, number, number[]]>([
    ['top of 300 pages: the seen ones and one view below', stapel(300, 1000), { oben: 0, unten: 700 }, 700, 10, [0, 1]],
    ['scrolled to the end: only the last pages', stapel(300, 1000, -298 * 1010), { oben: 0, unten: 700 }, 700, 10, [297, 298, 299]],
    ['in the middle: the pages around the view', stapel(300, 1000, -150 * 1010 - 500), { oben: 0, unten: 700 }, 700, 10, [149, 150, 151]],
    ['small pages: the bound holds, nearest first', stapel(100, 50, -600), { oben: 0, unten: 300 }, 300, 6, [10, 11, 12, 13, 14, 15]],
    ['nothing of the view seen: nothing drawn', stapel(5, 100), { oben: 0, unten: 0 }, 0, 10, []],
    ['a page not laid out yet: not drawn', [{ oben: 0, unten: 0 }, { oben: 10, unten: 500 }], { oben: 0, unten: 700 }, 700, 10, [1]],
  ])('%s', (_, seiten, sicht, rand, grenze, soll) => {
    expect([...zuZeichnen(seiten, sicht, rand, grenze)].sort((a, b) => a - b)).toEqual(soll);
  });

  it('prefers the pages in view to those in the margin when the bound is reached', () => {
    // Three short pages seen, more in the margin on both sides; a bound of 3 keeps the seen ones.
    const seiten = stapel(20, 90, -500);
    const gewaehlt = zuZeichnen(seiten, { oben: 0, unten: 280 }, 1000, 3);
    expect([...gewaehlt].sort((a, b) => a - b)).toEqual([5, 6, 7]);
  });

  it('compares sets by their members', () => {
    expect(gleicheMenge(new Set([1, 2]), new Set([2, 1]))).toBe(true);
    expect(gleicheMenge(new Set([1, 2]), new Set([1, 3]))).toBe(false);
    expect(gleicheMenge(new Set([1]), new Set([1, 2]))).toBe(false);
  });
});
