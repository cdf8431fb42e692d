import { beforeEach, describe, expect, it, vi } from 'vitest';

const baum: Record<string, unknown[]> = {};
const gefragt: string[] = [];
vi.mock('../lib/befehle', () => ({
  dateien: {
    liste: async (pfad: string) => {
      gefragt.push(pfad);
      if (!baum[pfad]) throw { code: 'other', message: 'weg' };
      return baum[pfad];
    },
  },
}));
const { ablageLeeren, bereichDurchsuchen, auflisten, bereichGeaendert, eintraegeLesen } = await import('./ablage');

const d = (name: string) => ({ name, size: 0, isDir: true, lastModified: null });
const f = (name: string) => ({ name, size: 1, isDir: false, lastModified: null });

beforeEach(() => {
  for (const k of Object.keys(baum)) delete baum[k];
  gefragt.length = 0;
  ablageLeeren();
});

describe('reading a listing', () => {
  it('takes well-formed rows as they came and cleans any other', () => {
    const gut = [f('a'), { name: 'b', size: 2, isDir: false, lastModified: '2026-12-18T10:00:00Z' }];
    expect(eintraegeLesen(gut)).toBe(gut);
    expect(eintraegeLesen([...gut, { name: '', size: 1 }, { name: 'c', size: 'x', isDir: 1, lastModified: '' }, null])).toEqual([
      ...gut,
      { name: 'c', size: 0, isDir: false, lastModified: null },
    ]);
    expect(eintraegeLesen({ name: 'a' })).toEqual([]);
  });
});

describe('whole-area search', () => {
  it('walks 15 levels, skips dot folders and failing folders, matches case-insensitively', async () => {
    let pfad = '/Persoenlich';
    for (let i = 1; i <= 17; i++) {
      baum[pfad] = [d(`e${i}`), f(`Treffer-${i - 1}.txt`)];
      pfad += `/e${i}`;
    }
    baum['/Persoenlich'].push(d('.versteckt'), d('kaputt'));
    baum['/Persoenlich/.versteckt'] = [f('treffer-geheim')];
    const treffer = await bereichDurchsuchen('TREFFER', () => true);
    expect(treffer.map((x) => x.eintrag.name).sort((a, b) => a.localeCompare(b, 'de', { numeric: true }))).toEqual(
      Array.from({ length: 16 }, (_, i) => `Treffer-${i}.txt`),
    );
    expect(gefragt).not.toContain('/Persoenlich/.versteckt');
    expect(gefragt).toContain('/Persoenlich/kaputt');
  });
  it('stops at 500 hits, and when a newer search began', async () => {
    baum['/Persoenlich'] = Array.from({ length: 30 }, (_, i) => d(`o${i}`));
    for (let i = 0; i < 30; i++) baum[`/Persoenlich/o${i}`] = Array.from({ length: 40 }, (_, k) => f(`x${k}`));
    expect(await bereichDurchsuchen('x', () => true)).toHaveLength(500);
    ablageLeeren();
    gefragt.length = 0;
    let n = 0;
    await bereichDurchsuchen('x', () => n++ < 3);
    expect(gefragt.length).toBeLessThanOrEqual(10); // of 31: the root, one batch of eight, one more
  });
});

describe('listing cache', () => {
  it('shares a listing, and a change drops only its own area', async () => {
    baum['/Filme'] = [f('a')];
    baum['/Persoenlich'] = [f('b')];
    await Promise.all([auflisten('/Filme'), auflisten('/Filme'), auflisten('/Persoenlich')]);
    expect(gefragt).toEqual(['/Filme', '/Persoenlich']);
    bereichGeaendert('perso');
    await Promise.all([auflisten('/Filme'), auflisten('/Persoenlich')]);
    expect(gefragt).toEqual(['/Filme', '/Persoenlich', '/Persoenlich']);
  });
});
