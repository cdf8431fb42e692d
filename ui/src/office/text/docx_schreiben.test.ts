// The DOCX writer read back twice: the WordprocessingML parts unzipped, and the
// file opened by python-docx as a word processor's reader would.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import JSZip from 'jszip';
import { describe, expect, it } from 'vitest';
import type { JSONContent } from '@tiptap/core';
import { bildmass, docxSchreiben, spaltenbreiten } from './docx_schreiben';

const ordner = mkdtempSync(join(tmpdir(), 'kv-docx-'));
const auftraege: { datei: string; rumpf: string; fertig: (x: unknown) => void }[] = [];
let nummer = 0;

/**
 * Reads the written file with python-docx: `rumpf` sees the document as `d`
 * and sets `out`. Requests are gathered and answered by one interpreter, as
 * starting it is the slow part.
 */
function mitPythonDocx(bytes: Uint8Array, rumpf: string): Promise<unknown> {
  const datei = join(ordner, `d${nummer++}.docx`);
  writeFileSync(datei, bytes);
  return new Promise((fertig) => {
    auftraege.push({ datei, rumpf, fertig });
    clearTimeout(wecker);
    wecker = setTimeout(abarbeiten, 300);
  });
}
let wecker: ReturnType<typeof setTimeout> | undefined;
function abarbeiten() {
  const jetzt = auftraege.splice(0);
  const teile = jetzt.map(
    (a, i) => `def f${i}(d):\n${a.rumpf.split('\n').map((z) => '    ' + z).join('\n')}\n    return out\nerg.append(f${i}(docx.Document(${JSON.stringify(a.datei)})))`,
  );
  const skript = `import docx, json\nerg = []\n${teile.join('\n')}\nprint(json.dumps(erg))`;
  const erg = JSON.parse(execFileSync('/usr/bin/python3', ['-c', skript], { encoding: 'utf8' })) as unknown[];
  jetzt.forEach((a, i) => a.fertig(erg[i]));
}
async function dokumentXml(bytes: Uint8Array, teil = 'word/document.xml') {
  return (await JSZip.loadAsync(bytes)).file(teil)!.async('string');
}
const doc = (...content: JSONContent[]): JSONContent => ({ type: 'doc', content });
const p = (...content: JSONContent[]): JSONContent => ({ type: 'paragraph', content });
const text = (t: string, marks: JSONContent['marks'] = []): JSONContent => ({ type: 'text', text: t, marks });
const li = (...content: JSONContent[]): JSONContent => ({ type: 'listItem', content });
// A 1 × 1 PNG
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';

// Concurrent, so that one interpreter reads all files.
describe.concurrent('DOCX writer', () => {
  it('numbers nested lists with the one definition "ol", level by depth, and bullets by depth', async () => {
    const bytes = await docxSchreiben(
      doc(
        { type: 'orderedList', content: [li(p(text('eins')), { type: 'orderedList', content: [li(p(text('eins.a')), { type: 'bulletList', content: [li(p(text('tief')))] })] })] },
        { type: 'bulletList', content: [li(p(text('punkt')))] },
      ),
    );
    const numbering = await dokumentXml(bytes, 'word/numbering.xml');
    const ebenen = [...numbering.matchAll(/<w:lvl w:ilvl="(\d)"[^>]*>.*?<w:numFmt w:val="(\w+)"\/>.*?<w:lvlText w:val="([^"]*)"\/>.*?<w:ind w:left="(\d+)" w:hanging="(\d+)"\/>/gs)];
    expect(ebenen.filter((m) => m[2] === 'decimal').map((m) => [m[1], m[3], m[4], m[5]])).toEqual([
      ['0', '%1.', '720', '360'],
      ['1', '%2.', '1440', '360'],
      ['2', '%3.', '2160', '360'],
      ['3', '%4.', '2880', '360'],
    ]);
    // Each paragraph's numbering: the list it uses (numbered or bullets) and its level.
    const gelesen = await mitPythonDocx(
      bytes,
      `out = []
for p in d.paragraphs:
    n = p._p.pPr.numPr if p._p.pPr is not None else None
    out.append([p.text, None if n is None else int(n.ilvl.val), None if n is None else int(n.numId.val)])
`,
    ) as [string, number, number][];
    expect(gelesen.map(([t, ebene]) => [t, ebene])).toEqual([
      ['eins', 0],
      ['eins.a', 1],
      ['tief', 2],
      ['punkt', 0],
    ]);
    const [ol, ol2, ul, ul2] = gelesen.map((g) => g[2]);
    expect(ol).toBe(ol2);
    expect(ul).toBe(ul2);
    expect(ul).not.toBe(ol);
  });

  it('writes runs with their marks, a hyperlink, a hard break, quote and divider borders, headings and code in Consolas', async () => {
    const bytes = await docxSchreiben(
      doc(
        { type: 'heading', attrs: { level: 1, textAlign: 'center' }, content: [text('Titel')] },
        { type: 'heading', attrs: { level: 7 }, content: [text('Tief')] },
        p(
          text('fett', [{ type: 'bold' }]),
          text('kursiv', [{ type: 'italic' }, { type: 'underline' }, { type: 'strike' }]),
          { type: 'hardBreak' },
          text('code', [{ type: 'code' }]),
          text('link', [{ type: 'link', attrs: { href: 'https://beispiel.de/' } }]),
        ),
        { type: 'blockquote', content: [p(text('zitat'))] },
        { type: 'horizontalRule' },
        { type: 'codeBlock', content: [text('a = 1\nb = 2')] },
        { type: 'paragraph', attrs: { textAlign: 'justify' }, content: [text('block')] },
      ),
    );
    const gelesen = await mitPythonDocx(
      bytes,
      `out = []
for p in d.paragraphs:
    runs = [[r.text, bool(r.bold), bool(r.italic), bool(r.underline), bool(r.font.strike), r.font.name] for r in p.runs]
    out.append([p.style.name, str(p.alignment), runs])
rel = [r.target_ref for r in d.part.rels.values() if r.reltype.endswith('/hyperlink')]
out = [out, rel]`,
    ) as [[string, string, unknown[]][], string[]];
    const [absaetze, links] = gelesen;
    expect(absaetze[0].slice(0, 2)).toEqual(['Heading 1', 'CENTER (1)']);
    expect(absaetze[1][0]).toBe('Heading 6');
    expect(absaetze[2][2]).toEqual([
      ['fett', true, false, false, false, null],
      ['kursiv', false, true, true, true, null],
      ['\n', false, false, false, false, null],
      ['code', false, false, false, false, 'Consolas'],
    ]);
    expect(links).toEqual(['https://beispiel.de/']);
    expect(absaetze.slice(5, 7).map((a) => a[2])).toEqual([[['a = 1', false, false, false, false, 'Consolas']], [['b = 2', false, false, false, false, 'Consolas']]]);
    expect(absaetze[7][1]).toBe('JUSTIFY (3)');
    const xml = await dokumentXml(bytes);
    expect(xml).toMatch(/<w:br\/>/);
    expect(xml).toMatch(/<w:hyperlink[^>]*><w:r>.*?<w:t xml:space="preserve">link<\/w:t>/s);
    expect(xml).toMatch(/<w:pBdr><w:left w:val="single" w:color="CCCCCC" w:sz="12" w:space="12"\/><\/w:pBdr>.*?<w:ind w:left="720"\/>.*?zitat/s);
    expect(xml).toMatch(/<w:pBdr><w:bottom w:val="single" w:color="999999" w:sz="6" w:space="1"\/><\/w:pBdr>/);
  });

  it.each([
    ['#FFFF00', 'yellow'],
    ['#00FFFF', 'cyan'],
    ['#C0C0C0', 'lightGray'],
    ['#800000', 'darkRed'],
    ['#000000', 'black'],
    ['#FFFF40', 'yellow'],
    ['#30F030', 'green'],
    ['#E000E0', 'magenta'],
  ])('highlight %s is written as %s, colour and size from the text style', async (farbe, name) => {
    const stil = { type: 'textStyle', attrs: { backgroundColor: farbe, color: '#ff0000', fontSize: '14pt', fontFamily: 'Georgia' } };
    const bytes = await docxSchreiben(doc(p(text('x', [stil]))));
    const gelesen = await mitPythonDocx(
      bytes,
      `r = d.paragraphs[0].runs[0]
out = ([str(r.font.color.rgb), r.font.size.pt * 2, r.font.name, r._r.rPr.highlight.get('{http://schemas.openxmlformats.org/wordprocessingml/2006/main}val')])`,
    );
    expect(gelesen).toEqual(['FF0000', 28, 'Georgia', name]);
  });

  it.each([
    ['wider than 9,000 twips: scaled', [[400], [400]], [4500, 4500]],
    ['12,000 twips over three columns with a span', [[200, 200], [400]], [2250, 2250, 4500]],
    ['narrower: kept', [[100], [200]], [1500, 3000]],
    ['a cell without widths: none', [[100], null], null],
    ['a span with too few widths: none', [[100], [200]], null, 2],
  ] as [string, (readonly number[] | null)[], number[] | null, number?][])('table widths, %s', async (_fall, breiten, erwartet, spanne = 1) => {
    const zelle = (w: readonly number[] | null, i: number): JSONContent => ({
      type: 'tableHeader',
      attrs: { colspan: i === 1 && spanne > 1 ? spanne : (w?.length ?? 1), rowspan: 1, colwidth: w ? [...w] : null },
      content: [p(text(`K${i}`))],
    });
    const tabelle: JSONContent = {
      type: 'table',
      content: [
        { type: 'tableRow', content: breiten.map((w, i) => zelle(w, i)) },
        { type: 'tableRow', content: breiten.map((_, i) => ({ type: 'tableCell', attrs: { colspan: 1, rowspan: i === 0 ? 2 : 1 }, content: i ? [p(text('z'))] : [] })) },
        { type: 'tableRow', content: [{ type: 'tableCell', attrs: { colspan: 1, rowspan: 1 }, content: [p(text('u'))] }] },
      ],
    };
    expect(spaltenbreiten(tabelle)).toEqual(erwartet);
    const bytes = await docxSchreiben(doc(tabelle));
    const gelesen = await mitPythonDocx(
      bytes,
      `t = d.tables[0]
W = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'
tw = t._tbl.tblPr.find(W + 'tblW')
lay = t._tbl.tblPr.find(W + 'tblLayout')
kopf = [r._tr.trPr is not None and r._tr.trPr.find(W + 'tblHeader') is not None for r in t.rows]
c0 = t.rows[0].cells[0]
out = ([tw.get(W + 'w'), tw.get(W + 'type'), None if lay is None else lay.get(W + 'type'), kopf,
  bool(c0.paragraphs[0].runs[0].bold), c0._tc.tcPr.find(W + 'shd').get(W + 'fill'), len(t.rows[1].cells[0].paragraphs)])`,
    ) as unknown[];
    const summe = erwartet ? erwartet.reduce((a, b) => a + b, 0) : null;
    expect(gelesen.slice(0, 3)).toEqual(summe ? [String(summe), 'dxa', 'fixed'] : ['100%', 'pct', null]);
    expect(summe === null || summe <= 9000).toBe(true);
    expect(gelesen.slice(3)).toEqual([[true, false, false], true, 'EEEEEE', 1]);
    const xml = await dokumentXml(bytes);
    expect(xml).toMatch(/<w:vMerge w:val="restart"\/>/);
    if (breiten.some((w) => (w?.length ?? 0) > 1) || spanne > 1) expect(xml).toMatch(/<w:gridSpan w:val="2"\/>/);
  });

  it.each([
    ['1,000 wide by its attribute', { width: 1000, height: 500 }, [600, 300]],
    ['exactly 600', { width: 600, height: 100 }, [600, 100]],
    ['a width alone keeps the natural proportion', { width: 200 }, [200, 200]],
    ['no attributes: the natural size', {}, [1, 1]],
  ])('a picture %s is written at most 600 wide', async (_fall, attrs, [b, h]) => {
    const bytes = await docxSchreiben(doc({ type: 'image', attrs: { src: PNG, alt: 'Bild.png', ...attrs } }));
    const gelesen = await mitPythonDocx(bytes, `s = d.inline_shapes[0]\nout = [s.width / 9525, s.height / 9525]`);
    expect(gelesen).toEqual([b, h]);
  });

  it('sizes pictures from their attributes or natural size, 400 × 300 when unknown', () => {
    expect(bildmass({ width: '1200px', height: '600' }, null)).toEqual({ breite: 600, hoehe: 300 });
    expect(bildmass({}, null)).toEqual({ breite: 400, hoehe: 300 });
    expect(bildmass({}, { breite: 2000, hoehe: 1000 })).toEqual({ breite: 600, hoehe: 300 });
    expect(bildmass({ height: 50 }, { breite: 100, hoehe: 100 })).toEqual({ breite: 100, hoehe: 50 });
  });

  it('an empty document and a picture without a usable address give empty paragraphs', async () => {
    const unbrauchbar = ['https://beispiel.de/x.png', PNG + '" onerror="x', PNG.replace('base64,', 'base64,@'), 'data:image/png;base64,A'];
    for (const d of [doc(), ...unbrauchbar.map((src) => doc({ type: 'image', attrs: { src } }))]) {
      const gelesen = await mitPythonDocx(await docxSchreiben(d), `out = [len(d.paragraphs), len(d.inline_shapes), len(d.sections)]`);
      expect(gelesen).toEqual([1, 0, 1]);
    }
  });
});
