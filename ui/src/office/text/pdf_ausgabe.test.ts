// The text layout and the sheet grid, read back from the PDF: text positions
// with pdf.js, fonts and page sizes with poppler, pictures and frames from
// renders at 72 dpi (one pixel per point).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { JSONContent } from '@tiptap/core';
import { getDocument } from 'pdfjs-dist/legacy/build/pdf.mjs';
import { PNG } from 'pngjs';
import { afterAll, describe, expect, it } from 'vitest';
import { blaetterAlsPdf, textAlsPdf } from './pdf_ausgabe';

const ordner = mkdtempSync(join(tmpdir(), 'kv-pdf-ausgabe-'));
afterAll(() => rmSync(ordner, { recursive: true, force: true }));
let nummer = 0;
const ablegen = (bytes: Uint8Array) => {
  const datei = join(ordner, `d${++nummer}.pdf`);
  writeFileSync(datei, bytes);
  return datei;
};

interface Stueck {
  str: string;
  x: number;
  y: number;
  w: number;
  groesse: number;
}
interface Seite {
  b: number;
  h: number;
  stuecke: Stueck[];
}

async function lesen(bytes: Uint8Array): Promise<Seite[]> {
  const pdf = await getDocument({ data: bytes.slice(), isEvalSupported: false, verbosity: 0 }).promise;
  const seiten: Seite[] = [];
  for (let i = 1; i <= pdf.numPages; i++) {
    const seite = await pdf.getPage(i);
    const [, , b, h] = seite.view;
    const inhalt = await seite.getTextContent();
    const roh = inhalt.items
      .filter((it): it is (typeof inhalt.items)[number] & { str: string; transform: number[]; width: number } => 'str' in it && it.str !== '')
      .map((it) => ({ str: it.str, x: it.transform[4], y: it.transform[5], w: it.width, groesse: Math.hypot(it.transform[0], it.transform[1]) }));
    // pdf.js gives words and blanks apart and fills wider gaps with blanks of its own:
    // pieces joined by nothing or by a blank no wider than a drawn one are one piece again.
    const stuecke: Stueck[] = [];
    let luecke: (typeof roh)[number] | null = null;
    for (const it of roh) {
      const letztes = stuecke[stuecke.length - 1];
      if (!it.str.trim()) {
        luecke = it;
        continue;
      }
      const ende = letztes ? letztes.x + letztes.w : -Infinity;
      const dicht = luecke ? luecke.w <= 0.5 * it.groesse && Math.abs(luecke.x - ende) < 0.5 : Math.abs(it.x - ende) < 0.5;
      if (letztes && Math.abs(letztes.y - it.y) < 0.01 && dicht) {
        letztes.str += (luecke?.str ?? '') + it.str;
        letztes.w = it.x + it.w - letztes.x;
      } else stuecke.push({ ...it });
      luecke = null;
    }
    seiten.push({ b, h, stuecke });
  }
  await pdf.destroy();
  return seiten;
}

/** The lines of a page, top down: the pieces of one baseline joined, with the line's left and right end. */
function zeilen(seite: Seite) {
  const nachY = new Map<number, Stueck[]>();
  for (const s of seite.stuecke) {
    const y = Math.round(s.y * 10) / 10;
    nachY.set(y, [...(nachY.get(y) ?? []), s]);
  }
  return [...nachY.entries()]
    .sort((a, b) => b[0] - a[0])
    .map(([y, st]) => {
      st.sort((a, b) => a.x - b.x);
      return { y, text: st.map((s) => s.str).join(' '), links: st[0].x, rechts: Math.max(...st.map((s) => s.x + s.w)), groesse: st[0].groesse };
    });
}

const alleZeilen = (seiten: Seite[]) => seiten.flatMap((s, i) => zeilen(s).map((z) => ({ ...z, seite: i })));

/** Page `seite` (from 1) rendered at one pixel per point; `farbe(x, yVonOben)` gives [r, g, b]. */
function render(datei: string, seite: number) {
  const ziel = join(ordner, `r${++nummer}`);
  execFileSync('pdftoppm', ['-r', '72', '-f', String(seite), '-l', String(seite), '-png', '-singlefile', datei, ziel]);
  const png = PNG.sync.read(readFileSync(`${ziel}.png`));
  return {
    png,
    farbe: (x: number, y: number) => {
      const i = (Math.round(y) * png.width + Math.round(x)) * 4;
      return [png.data[i], png.data[i + 1], png.data[i + 2]];
    },
  };
}

const schriften = (datei: string) =>
  execFileSync('pdffonts', [datei], { encoding: 'utf8' })
    .split('\n')
    .slice(2)
    .filter(Boolean)
    .map((z) => z.split(/\s+/));

const text = (t: string, marks: JSONContent['marks'] = []): JSONContent => ({ type: 'text', text: t, ...(marks.length ? { marks } : {}) });
const absatz = (t: string, attrs: Record<string, unknown> = {}, marks: JSONContent['marks'] = []): JSONContent => ({
  type: 'paragraph',
  attrs,
  content: t ? [text(t, marks)] : [],
});
const dok = (...content: JSONContent[]): JSONContent => ({ type: 'doc', content });
const LINKS = 56;
const RECHTS = 595.28 - 56;
const OBEN = 841.89 - 56;

describe('text layout', () => {
  it('cuts a word longer than the line over as many lines as it needs, losing nothing', async () => {
    const wort = 'Donaudampfschifffahrtsgesellschaft'.repeat(12);
    const z = alleZeilen(await lesen(await textAlsPdf(dok(absatz(`Anfang ${wort} Ende`)))));
    expect(z.length).toBeGreaterThan(3);
    expect(z.map((l) => l.text).join('').replace(/ /g, '')).toBe(`Anfang${wort}Ende`);
    for (const l of z) {
      expect(l.links).toBeGreaterThanOrEqual(LINKS - 0.01);
      expect(l.rechts).toBeLessThanOrEqual(RECHTS + 0.01);
    }
    // "Anfang" stands alone: the long word goes to its own lines, cut where they are full.
    expect(z[0].text).toBe('Anfang');
    expect(z[1].rechts).toBeGreaterThan(RECHTS - 12);
  });

  it.each([
    ['left', (l: { links: number; rechts: number }) => l.links, LINKS],
    ['center', (l: { links: number; rechts: number }) => (l.links + l.rechts) / 2, 297.64],
    ['right', (l: { links: number; rechts: number }) => l.rechts, RECHTS],
  ])('aligns the lines of a paragraph %s', async (ausrichtung, messen, soll) => {
    const z = alleZeilen(await lesen(await textAlsPdf(dok(absatz('Ein kurzer Satz.', { textAlign: ausrichtung })))));
    expect(z).toHaveLength(1);
    expect(messen(z[0])).toBeCloseTo(soll, 0);
  });

  it('justifies every line but the last, which stays left-aligned', async () => {
    const satz = 'Die Zeilen eines Blocksatzes reichen vom linken bis zum rechten Rand. '.repeat(6).trim();
    const z = alleZeilen(await lesen(await textAlsPdf(dok(absatz(satz, { textAlign: 'justify' })))));
    expect(z.length).toBeGreaterThan(2);
    for (const l of z.slice(0, -1)) {
      expect(l.links).toBeCloseTo(LINKS, 1);
      expect(l.rechts).toBeCloseTo(RECHTS, 0);
    }
    const letzte = z[z.length - 1];
    expect(letzte.links).toBeCloseTo(LINKS, 1);
    expect(letzte.rechts).toBeLessThan(RECHTS - 40);
  });

  it.each([
    [1, 22],
    [2, 17],
    [3, 14],
    [5, 12],
  ])('draws a heading of level %i in bold at %i points', async (level, groesse) => {
    const bytes = await textAlsPdf(dok({ type: 'heading', attrs: { level }, content: [text('Titel')] }));
    const [z] = alleZeilen(await lesen(bytes));
    expect(z.groesse).toBeCloseTo(groesse, 3);
    // The position first moves down by 0.3 × size, then the line's size to its baseline.
    expect(z.y).toBeCloseTo(OBEN - 0.3 * groesse - groesse, 1);
    expect(schriften(ablegen(bytes)).map((f) => f[0])).toEqual(['Helvetica-Bold']);
  });

  it('chooses the standard face by marks, embeds none and writes "?" for what it cannot encode', async () => {
    const bytes = await textAlsPdf(
      dok({
        type: 'paragraph',
        content: [
          text('normal '),
          text('fett ', [{ type: 'bold' }]),
          text('kursiv ', [{ type: 'italic' }]),
          text('beides ', [{ type: 'bold' }, { type: 'italic' }]),
          text('code', [{ type: 'code' }]),
        ],
      },
      absatz('Grüsse € 😀 Ω ✓ fin'),
    ));
    const fonts = schriften(ablegen(bytes));
    expect(fonts.map((f) => f[0]).sort()).toEqual(['Courier', 'Helvetica', 'Helvetica-Bold', 'Helvetica-BoldOblique', 'Helvetica-Oblique']);
    // Columns of pdffonts: name, type, encoding, emb, sub, uni, object ID.
    for (const f of fonts) expect(f[f.length - 5]).toBe('no');
    const z = alleZeilen(await lesen(bytes));
    expect(z[1].text).toBe('Grüsse € ? ? ? fin');
  });

  it('takes font kind, size, colour and highlight from a run\'s text style; links are blue and underlined', async () => {
    const stil = (attrs: Record<string, unknown>) => [{ type: 'textStyle', attrs }];
    const bytes = await textAlsPdf(
      dok({
        type: 'paragraph',
        content: [
          text('Georgia ', stil({ fontFamily: 'Georgia', fontSize: '14pt', color: '#FF0000' })),
          text('mono ', stil({ fontFamily: "'Courier New', monospace" })),
          text('markiert ', stil({ backgroundColor: '#FFFF00' })),
          text('Verweis', [{ type: 'link', attrs: { href: 'https://korvane.ch' } }]),
        ],
      }),
    );
    const datei = ablegen(bytes);
    expect(schriften(datei).map((f) => f[0]).sort()).toEqual(['Courier', 'Helvetica', 'Times-Roman']);
    const [seite] = await lesen(bytes);
    expect(seite.stuecke.find((s) => s.str.startsWith('Georgia'))!.groesse).toBe(14);
    expect(seite.stuecke.find((s) => s.str.endsWith('Verweis'))!.groesse).toBe(11);
    const { png } = render(datei, 1);
    const zaehlen = (passt: (r: number, g: number, b: number) => boolean) => {
      let n = 0;
      for (let i = 0; i < png.data.length; i += 4) if (passt(png.data[i], png.data[i + 1], png.data[i + 2])) n++;
      return n;
    };
    expect(zaehlen((r, g, b) => r > 200 && g < 80 && b < 80)).toBeGreaterThan(20);
    expect(zaehlen((r, g, b) => r > 240 && g > 240 && b < 30)).toBeGreaterThan(200);
    // The link's underline: a row of link blue under "Verweis".
    const verweis = seite.stuecke.find((s) => s.str.endsWith('Verweis'))!;
    const unter = Math.round(841.89 - verweis.y + 1.5);
    const x = Math.round(verweis.x + verweis.w - 10);
    const { farbe } = render(datei, 1);
    const abstand = (y: number) => {
      const [r, g, b] = farbe(x, y);
      return Math.abs(r - 0x05) + Math.abs(g - 0x63) + Math.abs(b - 0xc1);
    };
    // A thin line at 72 dpi: the bluest pixel of the rows around it.
    expect(Math.min(...[-1, 0, 1].map((d) => abstand(unter + d)))).toBeLessThan(200);
    expect(abstand(unter + 4)).toBeGreaterThan(400);
  });

  it('draws list markers 14 points left of the indented text, numbers from the list start', async () => {
    const punkt = (t: string): JSONContent => ({ type: 'listItem', content: [absatz(t)] });
    const z = alleZeilen(
      await lesen(
        await textAlsPdf(
          dok(
            { type: 'bulletList', content: [punkt('Apfel'), { type: 'listItem', content: [absatz('Birne'), { type: 'bulletList', content: [punkt('tief')] }] }] },
            { type: 'orderedList', attrs: { start: 3 }, content: [punkt('drei'), punkt('vier')] },
          ),
        ),
      ),
    );
    expect(z.map((l) => [l.text.replace(/\s+/g, ' '), Math.round(l.links)])).toEqual([
      ['• Apfel', 60],
      ['• Birne', 60],
      ['• tief', 78],
      ['3. drei', 60],
      ['4. vier', 60],
    ]);
  });

  it('sets code one monospaced line per line, keeping empty lines', async () => {
    const bytes = await textAlsPdf(dok({ type: 'codeBlock', content: [text('a = 1\n\n\tb = 2')] }));
    const z = alleZeilen(await lesen(bytes));
    expect(z.map((l) => [l.text, Math.round(l.links), l.groesse])).toEqual([
      ['a = 1', 64, 10],
      ['b = 2', 88, 10],
    ]);
    // The empty line keeps its height: two line heights of 13.5 between the baselines.
    expect(z[0].y - z[1].y).toBeCloseTo(27, 1);
    expect(schriften(ablegen(bytes)).map((f) => f[0])).toEqual(['Courier']);
  });

  it('draws the bar of a quote that ends on its page, and none for one that crosses a page', async () => {
    const zitat = (n: number): JSONContent => ({ type: 'blockquote', content: Array.from({ length: n }, (_, i) => absatz(`Zitat ${i}`)) });
    const grau = (datei: string, seite: number, y: number) => render(datei, seite).farbe(61, y);
    const kurz = ablegen(await textAlsPdf(dok(zitat(3))));
    // Bar at the left margin + 4 (2 points wide, grey 0.8), beside the first line.
    expect(grau(kurz, 1, 70)).toEqual([204, 204, 204]);
    expect(alleZeilen(await lesen(new Uint8Array(readFileSync(kurz))))[0].links).toBeCloseTo(72, 1);
    const lang = ablegen(await textAlsPdf(dok(zitat(60))));
    expect(grau(lang, 1, 70)).toEqual([255, 255, 255]);
    expect(grau(lang, 2, 70)).toEqual([255, 255, 255]);
  });

  it.each([
    ['the width attribute, in points at 0.75', { width: 192 }, 800, 100, 144, 18],
    ['both attributes', { width: 400, height: 40 }, 800, 100, 300, 30],
    ['its own size', {}, 200, 100, 150, 75],
    ['no more than the text width', {}, 1600, 200, 483.28, 60.41],
    ['no higher than the page', {}, 100, 3000, 24.33, 729.89],
  ])('scales a picture by %s', async (_fall, attrs, pb, ph, b, h) => {
    const png = new PNG({ width: pb, height: ph });
    for (let i = 0; i < png.data.length; i += 4) png.data.set([255, 0, 0, 255], i);
    const src = `data:image/png;base64,${PNG.sync.write(png).toString('base64')}`;
    const datei = ablegen(await textAlsPdf(dok({ type: 'image', attrs: { src, ...attrs } })));
    const { png: bild } = render(datei, 1);
    let [x0, y0, x1, y1] = [Infinity, Infinity, -1, -1];
    for (let y = 0; y < bild.height; y++)
      for (let x = 0; x < bild.width; x++) {
        const i = (y * bild.width + x) * 4;
        if (bild.data[i] > 200 && bild.data[i + 1] < 60) [x0, y0, x1, y1] = [Math.min(x0, x), Math.min(y0, y), Math.max(x1, x), Math.max(y1, y)];
      }
    expect(Math.abs(x0 - 56)).toBeLessThanOrEqual(1);
    expect(Math.abs(y0 - 56)).toBeLessThanOrEqual(1);
    expect(Math.abs(x1 + 1 - x0 - b)).toBeLessThanOrEqual(2);
    expect(Math.abs(y1 + 1 - y0 - h)).toBeLessThanOrEqual(2);
  });

  const zelle = (t: string, attrs: Record<string, unknown> = {}, typ = 'tableCell'): JSONContent => ({ type: typ, attrs, content: [absatz(t)] });

  it('keeps rows joined by a row span on one page', async () => {
    const reihen: JSONContent[] = Array.from({ length: 40 }, (_, r) => ({
      type: 'tableRow',
      content: r === 33 ? [zelle('r33', { rowspan: 3 }), zelle('b33')] : r === 34 || r === 35 ? [zelle(`b${r}`)] : [zelle(`r${r}`), zelle(`b${r}`)],
    }));
    const z = alleZeilen(await lesen(await textAlsPdf(dok({ type: 'table', content: reihen }))));
    const seite = (t: string) => z.find((l) => l.text.includes(t))!.seite;
    // 34 rows of 21 points fit the first page; the block of rows 33 to 35 does not and moves whole.
    expect(seite('r32')).toBe(0);
    expect(['r33', 'b33', 'b34', 'b35'].map(seite)).toEqual([1, 1, 1, 1]);
    // The spanning cell's frame spans its three rows.
    const datei = ablegen(await textAlsPdf(dok({ type: 'table', content: reihen })));
    const { farbe } = render(datei, 2);
    expect(farbe(56, 56 + 21)).not.toEqual([255, 255, 255]);
    expect(farbe(200, 56 + 21)).toEqual([255, 255, 255]);
  });

  it('spreads columns by the first row widths, shades header cells and bolds them', async () => {
    const bytes = await textAlsPdf(
      dok({
        type: 'table',
        content: [
          { type: 'tableRow', content: [zelle('Kopf', { colwidth: [100] }, 'tableHeader'), zelle('Zwei', { colwidth: [300] }, 'tableHeader')] },
          { type: 'tableRow', content: [zelle('a'), zelle('b')] },
        ],
      }),
    );
    const z = alleZeilen(await lesen(bytes));
    expect(z.map((l) => l.text)).toEqual(['Kopf Zwei', 'a b']);
    const stuecke = (await lesen(bytes))[0].stuecke;
    const x = (t: string) => stuecke.find((s) => s.str === t)!.x;
    expect(x('Kopf')).toBeCloseTo(60, 1);
    expect(x('Zwei')).toBeCloseTo(56 + 483.28 / 4 + 4, 1);
    expect(x('b')).toBeCloseTo(56 + 483.28 / 4 + 4, 1);
    const datei = ablegen(bytes);
    expect(schriften(datei).map((f) => f[0]).sort()).toEqual(['Helvetica', 'Helvetica-Bold']);
    expect(render(datei, 1).farbe(100, 56 + 15)).toEqual([237, 237, 237]);
  });

  it('splits a table row higher than the page between lines, framing every slice, losing no line', async () => {
    const lang: JSONContent = { type: 'tableCell', content: Array.from({ length: 150 }, (_, i) => absatz(`Zeile ${i}`)) };
    const bytes = await textAlsPdf(
      dok(absatz('davor'), { type: 'table', content: [{ type: 'tableRow', content: [lang, zelle('kurz')] }] }, absatz('danach')),
    );
    const seiten = await lesen(bytes);
    const z = alleZeilen(seiten);
    expect(z.map((l) => l.text)).toEqual(['davor', 'Zeile 0 kurz', ...Array.from({ length: 149 }, (_, i) => `Zeile ${i + 1}`), 'danach']);
    for (const l of z) {
      expect(l.y).toBeGreaterThanOrEqual(56);
      expect(l.y).toBeLessThanOrEqual(OBEN);
    }
    // It begins under "davor" on the first page, not on a page of its own.
    expect(z[1].seite).toBe(0);
    expect(seiten.length).toBe(3);
    // Each slice has its cell frames: the left border runs down the middle of every page.
    const datei = ablegen(bytes);
    for (let s = 1; s <= seiten.length; s++) expect(render(datei, s).farbe(56, 300)).not.toEqual([255, 255, 255]);
  });
});

describe('sheet grid', () => {
  const spalten = (n: number, t = 'ab') => [Array.from({ length: n }, () => t)];

  it.each([
    ['21 narrow columns (504 points) portrait', spalten(21), [595.28, 841.89], 1],
    ['22 narrow columns (528 points) landscape', spalten(22), [841.89, 595.28], 1],
    ['32 narrow columns fill one landscape page', spalten(32), [841.89, 595.28], 1],
    ['40 narrow columns continue on a second page', spalten(40), [841.89, 595.28], 2],
    ['five columns of 220 points in groups of three', spalten(5, 'x'.repeat(80)), [841.89, 595.28], 2],
    ['a sheet of blank rows gives no page: one empty A4 page', [['', ' '], []], [595.28, 841.89], 1],
  ])('%s', async (_fall, zeilen, [b, h], seitenzahl) => {
    const seiten = await lesen(await blaetterAlsPdf([{ name: 'Umsatz', zeilen }]));
    expect(seiten).toHaveLength(seitenzahl);
    for (const s of seiten) {
      expect([s.b, s.h]).toEqual([b, h]);
      if (zeilen.some((z) => z.some((t) => t.trim()))) expect(s.stuecke[0]).toMatchObject({ str: 'Umsatz', x: 36 });
    }
  });

  it('starts each column group at the left edge with its first column', async () => {
    const zeilen = [Array.from({ length: 40 }, (_, i) => `c${i}`)];
    const seiten = await lesen(await blaetterAlsPdf([{ name: 'S', zeilen }]));
    expect(seiten.map((s) => s.stuecke.slice(1).map((t) => t.str))).toEqual([zeilen[0].slice(0, 32), zeilen[0].slice(32)]);
    expect(seiten[1].stuecke[1].x).toBeCloseTo(39, 1);
  });

  it('repeats the sheet name on every page and drops trailing blank rows', async () => {
    const zeilen = [...Array.from({ length: 60 }, (_, i) => [`z${i}`]), ...Array.from({ length: 200 }, () => ['', ''])];
    const seiten = await lesen(await blaetterAlsPdf([{ name: 'Lang', zeilen }, { name: 'Leer', zeilen: [] }]));
    expect(seiten).toHaveLength(2);
    expect(seiten.map((s) => s.stuecke[0].str)).toEqual(['Lang', 'Lang']);
    expect(seiten.flatMap((s) => s.stuecke.slice(1).map((t) => t.str))).toEqual(zeilen.slice(0, 60).map((z) => z[0]));
    for (const s of seiten) for (const t of s.stuecke.slice(1)) expect(t.y).toBeGreaterThanOrEqual(36 + 5 - 0.01);
  });

  it.each([
    ["1'234.50", 'right'],
    ['-12,5 %', 'right'],
    ['2024', 'right'],
    ['1’000', 'right'],
    ['Q3', 'left'],
    ['12a', 'left'],
    ['%', 'left'],
    ['--5', 'left'],
  ])('aligns %s to the %s', async (wert, seite) => {
    const zeilen = [['Kopf', 'Wert'], ['x', wert], ['y', 'mmmmmmmmmmmmmmm']];
    const [s] = await lesen(await blaetterAlsPdf([{ name: 'S', zeilen }]));
    const zelle = s.stuecke.find((t) => t.str === wert)!;
    const links = s.stuecke.find((t) => t.str === 'Wert')!.x - 3;
    const breite = s.stuecke.find((t) => t.str === 'mmmmmmmmmmmmmmm')!.w + 6;
    if (seite === 'right') expect(zelle.x + zelle.w).toBeCloseTo(links + breite - 3, 1);
    else expect(zelle.x).toBeCloseTo(links + 3, 1);
    expect(zelle.groesse).toBe(9);
  });

  it('frames every cell of every page in grey, white inside', async () => {
    const zeilen = [['Kopf', 'Wert'], ...Array.from({ length: 60 }, (_, i) => [`z${i}`, String(i)])];
    const bytes = await blaetterAlsPdf([{ name: 'S', zeilen }]);
    const seiten = await lesen(bytes);
    expect(seiten).toHaveLength(2);
    const datei = ablegen(bytes);
    const grau = ([r, g, b]: number[]) => r < 250 && r > 120 && Math.abs(r - g) < 8 && Math.abs(g - b) < 8;
    for (const [n, seite] of seiten.entries()) {
      const { farbe } = render(datei, n + 1);
      // The page's first cell text (after the sheet name) stands 5 points above its frame's bottom; frames are 17 points high.
      const erste = seite.stuecke[1];
      const unten = seite.h - (erste.y - 5);
      const mitte = unten - 8.5;
      expect(grau(farbe(36, mitte)), `page ${n + 1}: left edge`).toBe(true);
      expect(grau(farbe(40, unten)), `page ${n + 1}: bottom line`).toBe(true);
      expect(grau(farbe(40, unten - 17)), `page ${n + 1}: top line`).toBe(true);
      expect(grau(farbe(40, unten + 17)), `page ${n + 1}: next row's bottom line`).toBe(true);
      expect(farbe(37.5, mitte), `page ${n + 1}: inside`).toEqual([255, 255, 255]);
    }
  });

  it('shortens a text too wide for its cell with "…" and writes "?" for what the font lacks', async () => {
    const lang = 'Ein sehr langer Zellentext, der nicht in die breiteste Spalte passt, '.repeat(3);
    const [s] = await lesen(await blaetterAlsPdf([{ name: 'Blatt 😀', zeilen: [['Kopf'], [lang], ['Ω € ok']] }]));
    expect(s.stuecke[0].str).toBe('Blatt ?');
    const gekuerzt = s.stuecke.find((t) => t.str.startsWith('Ein sehr'))!;
    expect(gekuerzt.str.endsWith('…')).toBe(true);
    expect(lang.startsWith(gekuerzt.str.slice(0, -1))).toBe(true);
    expect(gekuerzt.w).toBeLessThanOrEqual(220 - 6);
    expect(gekuerzt.w).toBeGreaterThan(200);
    expect(s.stuecke.some((t) => t.str === '? € ok')).toBe(true);
  });
});
