// The import as the page runs it: the DOCX, ODT and RTF files made by
// LibreOffice from HTML, hand-built archives for what it cannot make, the
// sanitiser in a real browser; bad input fails before any conversion.
import JSZip from 'jszip';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { importeurStarten, type Importeur } from './testhilfe/browser';
import { ausHtml, type Format } from './testhilfe/libreoffice';
import { nullenGepackt, zipAendern, zipAus, zipRoh } from './testhilfe/zip';
import { dokumentImportieren } from './importieren';
import { ungelesenesEntfernen } from './import/docx';

vi.setConfig({ testTimeout: 120_000, hookTimeout: 900_000 });

const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const QUELLEN = {
  voll:
    '<h1>Titel</h1>' +
    '<p>Ein <b>fetter</b>, ein <i>kursiver</i> und ein <u>unterstrichener</u> Lauf, ' +
    '<span style="color:#ff0000;font-size:14pt;font-family:Georgia">rot</span> und <span style="background-color:yellow">gelb</span>.</p>' +
    '<p style="text-align:center">Mitte</p><p style="text-align:justify">Block</p><p style="text-align:right">Rechts</p>' +
    '<ul><li>eins<ul><li>zwei</li></ul></li></ul><ol><li>Nummer</li></ol>' +
    '<table border="1" width="400"><col width="100"><col width="300"><tr><td>a</td><td>b</td></tr><tr><td colspan="2">c</td></tr></table>' +
    `<p><img src="data:image/png;base64,${PNG}" style="width:2in;height:1in"> <a href="https://korvane.ch/">Link</a> Preis 5 €</p>`,
  ohneGitter: '<table border="1"><tr><td>x</td><td>y</td></tr></table>',
  zellen:
    '<table border="1" width="400"><tr><td rowspan="2" style="vertical-align:middle;background:#ffff00">hoch</td><td colspan="2">breit</td></tr>' +
    '<tr><td>a</td><td style="text-align:right">b</td></tr></table><p style="margin-left:1in">Eingerückt</p><ol><li>eins<ol><li>zwei</li></ol></li></ol>',
  feindlich: '<p>&lt;img src=x onerror=alert(1)&gt; <a href="javascript:alert(1)">skript</a> <a href="https://korvane.ch/">gut</a></p>',
};
let lo: Record<keyof typeof QUELLEN, Record<Format, Uint8Array>>;
let browser: Importeur;
beforeAll(async () => {
  lo = ausHtml(QUELLEN, ['docx', 'odt', 'rtf']) as typeof lo;
  browser = await importeurStarten();
});
afterAll(() => browser?.schliessen());

async function html(bytes: Uint8Array): Promise<string> {
  const r = await browser.importieren(bytes);
  if (r.fehler !== undefined) throw new Error(r.fehler);
  return r.html!;
}
const ersetzen = (bytes: Uint8Array, name: string, von: RegExp | string, zu: string) => zipAendern(bytes, { [name]: (x) => x.replace(von, zu) });
const DOC = 'word/document.xml';
/** Every style attribute, and every attribute whose name begins with "on". */
const stilAttribute = (h: string) => [...h.matchAll(/\sstyle="([^"]*)"/g)].map((m) => m[1]);
const handler = (h: string) => h.match(/<[^>]*\son[a-z]+\s*=/gi) ?? [];

describe('DOCX', () => {
  it('pictures as object URLs: the same HTML otherwise, the same bytes shown, the same data URL for the writers until released', async () => {
    const mitDaten = await html(lo.voll.docx);
    const { html: mitObjekten, bilder, danach } = await browser.mitObjekten(lo.voll.docx);
    expect(bilder).toHaveLength(1);
    expect(mitObjekten).not.toContain('data:');
    const daten = /src="(data:image\/png;base64,[^"]*)"/.exec(mitDaten)![1]!;
    expect(mitObjekten.replace(` src="${bilder[0]!.adresse}"`, ` src="${daten}"`)).toBe(mitDaten);
    expect(bilder[0]!.adresse).toMatch(/^blob:/);
    expect(bilder[0]!.gezeigt).toBe('1x1');
    expect(bilder[0]!.geschrieben).toBe(daten);
    expect(danach).toEqual(['']);
  });

  it('gives the same HTML when what the converter never reads is left out', async () => {
    for (const quelle of ['voll', 'ohneGitter', 'zellen'] as const) {
      let vorher = '';
      const schlank = await zipAendern(lo[quelle].docx, { [DOC]: (x) => ((vorher = x), ungelesenesEntfernen(x)) });
      const nachher = await (await JSZip.loadAsync(schlank)).file(DOC)!.async('string');
      expect(nachher.length, quelle).toBeLessThan(vorher.length);
      expect(await html(schlank), quelle).toBe(await html(lo[quelle].docx));
    }
  });

  it('keeps the text, the formatting, the table widths, the picture size and the link', async () => {
    const h = await html(lo.voll.docx);
    for (const teil of [
      '<h1>Titel</h1>',
      '<strong>fetter</strong>',
      '<em>kursiver</em>',
      '<u>unterstrichener</u>',
      `<span style="font-family: 'Georgia'; font-size: 14pt; color: #FF0000">rot</span>`,
      '<p style="text-align: center">Mitte</p>',
      '<p style="text-align: justify">Block</p>',
      '<p style="text-align: right">Rechts</p>',
      '<ul><li>eins<ul><li>zwei</li></ul></li></ul>',
      '<ol><li>Nummer</li></ol>',
      '<td colwidth="103"><p>a</p></td><td colwidth="297"><p>b</p></td>',
      '<td colspan="2"><p>c</p></td>',
      '<a href="https://korvane.ch/">Link</a>',
      'Preis 5 €',
      // LibreOffice writes the background as run shading.
      '<span style="background-color: #FFFF00">gelb</span>',
    ])
      expect(h).toContain(teil);
    expect(h).toMatch(new RegExp(`<img alt="" src="data:image/png;base64,${PNG.replace(/[+/=]/g, '\\$&')}" width="192" height="96">`));
    expect(h).not.toMatch(/[\uE000-\uE005]/);
  });

  it('shows highlights by their colour', async () => {
    const mit = await ersetzen(lo.voll.docx, DOC, /<w:shd w:fill="FFFF00"[^>]*\/>/, '<w:highlight w:val="darkCyan"/>');
    expect(await html(mit)).toContain('<span style="background-color: #008080">gelb</span>');
  });

  it('gives tables without a grid no fixed widths', async () => {
    const ohne = await ersetzen(lo.ohneGitter.docx, DOC, /<w:tblGrid>[\s\S]*?<\/w:tblGrid>/, '');
    const h = await html(ohne);
    expect(h).toContain('<td><p>x</p></td><td><p>y</p></td>');
    expect(h).not.toContain('colwidth');
    // With the grid the widths are set.
    expect(await html(lo.ohneGitter.docx)).toMatch(/<td colwidth="\d+"><p>x<\/p><\/td>/);
  });

  it.each([
    ['a font name that would end the declaration', /<w:rFonts [^>]*\/>/, `<w:rFonts w:ascii="Arial';background:url(https://x.ch/)" w:hAnsi="x"/>`, 'rot'],
    ['a colour that is no colour', /<w:color w:val="FF0000"\/>/, '<w:color w:val="FF0000&quot; onclick=&quot;x"/>', 'rot'],
    ['a size from another unit', /<w:sz w:val="28"\/>/, '<w:sz w:val="28;x:y"/>', 'rot'],
  ])('builds style attributes only from normalised values: %s', async (_name, von, zu, text) => {
    const h = await html(await ersetzen(lo.voll.docx, DOC, von, zu));
    expect(h).toContain(text);
    for (const stil of stilAttribute(h)) expect(stil).toMatch(/^(?:(?:font-family: '[\p{L}\p{Nd} .-]+'|font-size: [\d.]+pt|(?:background-)?color: #[0-9A-F]{6}|text-align: (?:center|right|justify))(?:; |$))+$/u);
    expect(handler(h)).toEqual([]);
    expect(h).not.toContain('url(');
  });

  it('leaves no handler, script address or foreign style in the HTML', async () => {
    // Markers smuggled into the text and into a link address, a picture that is an SVG, a script link.
    let b = await ersetzen(lo.feindlich.docx, DOC, '&lt;img', '\uE0000\uE001&lt;img');
    b = await zipAendern(b, { 'word/_rels/document.xml.rels': (x) => x.replace('https://korvane.ch/', 'https://korvane.ch/\uE0000\uE001&quot;x') });
    const h = await html(b);
    expect(h).toContain('&lt;img src=x onerror=alert(1)&gt;');
    expect(handler(h)).toEqual([]);
    expect(h).not.toMatch(/javascript:/i);
    expect(h).toContain('skript');
    expect(h).toContain('<a href="https://korvane.ch/0&quot;x">gut</a>');
    expect(stilAttribute(h).every((s) => !s.includes('"'))).toBe(true);
  });

  it('leaves out pictures whose bytes are no picture', async () => {
    const kaputt = await zipAendern(lo.voll.docx, {});
    const mitMuell = await (async () => {
      const JSZip = (await import('jszip')).default;
      const zip = await JSZip.loadAsync(kaputt);
      const bild = Object.keys(zip.files).find((n) => n.startsWith('word/media/'))!;
      zip.file(bild, 'kein Bild, nur Text');
      return zip.generateAsync({ type: 'uint8array' });
    })();
    const h = await html(mitMuell);
    expect(h).toContain('<img alt="">');
    expect(h).not.toContain('data:image');
  });
});

describe('ODT', () => {
  it('keeps headings, formatting, lists, tables, pictures and links', async () => {
    const h = await html(lo.voll.odt);
    for (const teil of [
      '<h1>Titel</h1>',
      '<strong>fetter</strong>',
      '<em>kursiver</em>',
      '<u>unterstrichener</u>',
      '<ul><li><p>eins</p><ul><li><p>zwei</p></li></ul></li></ul>',
      '<td><p>a</p></td><td><p>b</p></td>',
      '<td colspan="2"><p>c</p></td>',
      `<img src="data:image/png;base64,${PNG}">`,
      '<a href="https://korvane.ch/">Link</a>',
      'Preis 5 €',
    ])
      expect(h).toContain(teil);
  });

  const NS =
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" ' +
    'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" ' +
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:xlink="http://www.w3.org/1999/xlink"';
  const STILE =
    '<office:automatic-styles>' +
    '<style:style style:name="F"><style:text-properties fo:font-weight="bold"/></style:style>' +
    '<style:style style:name="D"><style:text-properties style:text-line-through-style="solid"/></style:style>' +
    '<style:style style:name="N"><style:text-properties style:text-underline-style="none"/></style:style>' +
    '</office:automatic-styles>';
  const odt = (text: string, mehr: Record<string, string | Uint8Array> = {}) =>
    zipAus({
      mimetype: 'application/vnd.oasis.opendocument.text\n',
      'content.xml': `<?xml version="1.0" encoding="UTF-8"?><office:document-content ${NS}>${STILE}<office:body><office:text>${text}</office:text></office:body></office:document-content>`,
      ...mehr,
    });

  it.each([
    ['a script link keeps only its text', '<text:p><text:a xlink:href="javascript:alert(1)">klick</text:a> <text:a xlink:href="mailto:a@x.ch">post</text:a></text:p>', '<p>klick <a href="mailto:a@x.ch">post</a></p>'],
    ['styles of spans', '<text:p><text:span text:style-name="F">f</text:span><text:span text:style-name="D">d</text:span><text:span text:style-name="N">n</text:span></text:p>', '<p><strong>f</strong><s>d</s>n</p>'],
    ['a bold paragraph style', '<text:p text:style-name="F">ganz</text:p>', '<p><strong>ganz</strong></p>'],
    ['spaces, tabs and breaks', '<text:p>a<text:s text:c="3"/>b<text:tab/>c<text:line-break/>d<text:s/>e</text:p>', '<p>a   b c<br>d e</p>'],
    ['heading levels clamped', '<text:h text:outline-level="5">t</text:h><text:h>u</text:h>', '<h3>t</h3><h1>u</h1>'],
    ['notes and annotations left out', '<text:p>a<text:note><text:note-body><text:p>fuss</text:p></text:note-body></text:note><office:annotation><text:p>k</text:p></office:annotation>b</text:p>', '<p>ab</p>'],
    ['an empty list item', '<text:list><text:list-item/><text:list-item><text:p>x</text:p></text:list-item></text:list>', '<ul><li><p></p></li><li><p>x</p></li></ul>'],
    [
      'tables: spans, covered cells, header rows, nested tables',
      '<table:table><table:table-header-rows><table:table-row><table:table-cell table:number-columns-spanned="2"><text:p>k</text:p></table:table-cell><table:covered-table-cell/></table:table-row></table:table-header-rows>' +
        '<table:table-row><table:table-cell table:number-rows-spanned="2"/><table:table-cell><table:table><table:table-row><table:table-cell><text:p>i</text:p></table:table-cell></table:table-row></table:table></table:table-cell></table:table-row></table:table>',
      '<table><tbody><tr><td colspan="2"><p>k</p></td></tr><tr><td rowspan="2"><p></p></td><td><table><tbody><tr><td><p>i</p></td></tr></tbody></table></td></tr></tbody></table>',
    ],
    ['escaped text and character references', '<text:p>&lt;b&gt; &amp; &#8364; &#x20AC;</text:p>', '<p>&lt;b&gt; &amp; € €</p>'],
    ['an empty document', '', '<p></p>'],
  ])('%s', async (_name, text, erwartet) => expect(await html(await odt(text))).toBe(erwartet));

  it('shows its pictures, and only real ones', async () => {
    const png = Buffer.from(PNG, 'base64');
    const rahmen = (pfad: string) => `<draw:frame><draw:image xlink:href="${pfad}"/></draw:frame>`;
    const h = await html(await odt(`<text:p>${rahmen('Pictures/a.PNG')}${rahmen('Pictures/b.gif')}${rahmen('Pictures/fehlt.png')}</text:p>`, { 'Pictures/a.PNG': png, 'Pictures/b.gif': 'kein Bild' }));
    expect(h).toBe(`<p><img src="data:image/png;base64,${PNG}"></p>`);
  });
});

describe('RTF and plain text', () => {
  it('reads LibreOffice RTF', async () => {
    const h = await html(lo.voll.rtf);
    for (const teil of ['<strong>fetter</strong>', '<em>kursiver</em>', '<u>unterstrichener</u>', 'Mitte', 'zwei', 'Preis 5 €']) expect(h).toContain(teil);
    expect(h.match(/€/g)).toHaveLength(1);
  });

  const bytes = (...teile: (string | number[])[]) => Uint8Array.from(teile.flatMap((t) => (typeof t === 'string' ? [...new TextEncoder().encode(t)] : t)));
  it.each([
    ['UTF-8 with a byte-order mark', bytes([0xef, 0xbb, 0xbf], 'Grüße\n'), '<p>Grüße</p><p></p>'],
    ['Windows-1252 umlauts', bytes('Gr', [0xfc, 0xdf], 'e ', [0x80, 0x93], 'x', [0x94]), '<p>Grüße €“x”</p>'],
    ['CR LF and CR line ends', bytes('a\r\nb\rc\n\nd'), '<p>a</p><p>b</p><p>c</p><p></p><p>d</p>'],
    ['markup characters', bytes('<b>&amp;</b>'), '<p>&lt;b&gt;&amp;amp;&lt;/b&gt;</p>'],
    ['a single line end', bytes('\r\n'), '<p></p><p></p>'],
    ['no bytes', new Uint8Array(), '<p></p>'],
    ['five bytes of RTF signature are text', bytes('{\\rtf'), '<p>{\\rtf</p>'],
    ['RTF', bytes('{\\rtf1 Preis\\u8364?\\par}'), '<p>Preis€</p>'],
  ])('%s', async (_name, b, erwartet) => expect(await html(b)).toBe(erwartet));
});

describe('bad input', () => {
  const voll = () => lo.voll;
  const text = (s: string) => new TextEncoder().encode(s);
  const ENTITAET = '<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]>';
  const BESCHAEDIGT = 'Die Datei ist beschädigt oder unvollständig.';
  const DEKLARATION = 'Die Datei enthält XML-Deklarationen (DOCTYPE oder ENTITY), die nicht gelesen werden.';
  const faelle: [string, () => Promise<Uint8Array> | Uint8Array, string][] = [
    ['an old binary Word file', () => Uint8Array.of(0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, 0, 0), 'doc-binaer'],
    ['a ZIP that is neither DOCX nor ODT', () => zipAus({ 'bild.png': 'x', 'liesmich.txt': 'y' }), 'Die Datei ist weder ein DOCX- noch ein ODT-Dokument.'],
    ['an ODT without content.xml', () => zipAus({ mimetype: 'application/vnd.oasis.opendocument.text', 'styles.xml': '<x/>' }), 'content.xml fehlt'],
    ['entity declarations in a DOCX', () => zipAendern(voll().docx, { [DOC]: (x) => x.replace(/^<\?xml[^>]*\?>/, ENTITAET) }), DEKLARATION],
    ['entity declarations in an ODT', () => zipAendern(voll().odt, { 'content.xml': (x) => x.replace(/^<\?xml[^>]*\?>/, ENTITAET) }), DEKLARATION],
    ['a truncated DOCX', () => voll().docx.subarray(0, voll().docx.length >> 1), BESCHAEDIGT],
    ['a truncated ODT', () => voll().odt.subarray(0, voll().odt.length - 30), BESCHAEDIGT],
    ['an ODT whose content is cut', () => zipAendern(voll().odt, { 'content.xml': (x) => x.slice(0, x.length >> 1) }), BESCHAEDIGT],
    ['a DOCX whose document part is no XML', () => zipAendern(voll().docx, { [DOC]: () => '<w:document><w:body><w:p>' }), BESCHAEDIGT],
    ['a lone signature', () => text('PK'), BESCHAEDIGT],
  ];
  it.each(faelle)('%s fails with its text', async (_name, machen, meldung) => {
    const b = await machen();
    expect(await browser.importieren(b)).toEqual({ fehler: meldung });
  });

  const GROSS = 600 * 1024 * 1024;
  it.each([
    ['declared', GROSS],
    ['hidden behind a small declared size', 1000],
  ])('an entry inflating past 512 MiB fails, its size %s', async (_name, angegeben) => {
    const bombe = await nullenGepackt(GROSS);
    const b = zipRoh([
      { name: '[Content_Types].xml', gepackt: new Uint8Array([3, 0]), groesse: 0 },
      { name: DOC, gepackt: bombe, groesse: angegeben },
    ]);
    await expect(dokumentImportieren(b)).rejects.toThrow('Die Datei entpackt sich auf mehr als 512 MiB.');
  });

  it('fails in the page language', async () => {
    await browser.sprache('en');
    try {
      expect(await browser.importieren(await zipAus({ 'a.txt': 'x' }))).toEqual({ fehler: 'The file is neither a DOCX nor an ODT document.' });
      expect(await browser.importieren(await zipAus({ mimetype: 'application/vnd.oasis.opendocument.text' }))).toEqual({ fehler: 'content.xml is missing' });
    } finally {
      await browser.sprache('de');
    }
  });

  it('a deeply nested ODT fails instead of exhausting the stack', async () => {
    const tief = '<text:span>'.repeat(100_000) + 'x' + '</text:span>'.repeat(100_000);
    const b = await zipAendern(voll().odt, { 'content.xml': (x) => x.replace('Titel', tief) });
    expect(await browser.importieren(b)).toEqual({ fehler: 'Die Datei ist zu tief verschachtelt.' });
  });
});
