import JSZip from 'jszip';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { docxVerlustteile } from '../importieren';
import { ausHtml } from '../testhilfe/libreoffice';
import { zipAendern, zipAus } from '../testhilfe/zip';
import {
  bildgroessenMarkieren,
  docxVorbereiten,
  farbenAlsStil,
  HAUPTTEIL,
  markerErsetzen,
  schattierungAlsHervorhebung,
  spaltenbreiten,
  ungelesenesEntfernen,
  verlustteileIn,
} from './docx';
import { zipOeffnen, zipPruefen } from './zip';

vi.setConfig({ testTimeout: 60_000, hookTimeout: 600_000 });

const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
let docx: Uint8Array;
let schlicht: Uint8Array;
beforeAll(() => {
  const d = ausHtml(
    {
      voll:
        '<p>Ein <span style="color:#ff0000">roter</span> und ein <span style="color:#000000">schwarzer</span> Lauf</p>' +
        '<table border="1" width="400"><col width="100"><col width="300"><tr><td>a</td><td>b</td></tr></table>' +
        `<p><img src="data:image/png;base64,${PNG}" style="width:2in;height:1in"></p>`,
      schlicht: '<p>Nur Text</p>',
    },
    ['docx'],
  );
  docx = d.voll!.docx;
  schlicht = d.schlicht!.docx;
});

const M = { an: '\uE004', ende: '\uE005' };

describe('DOCX preparation', () => {
  it.each([
    ['a grid', '<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w="1500"/><w:gridCol w:w="4507"/></w:tblGrid><w:tr/></w:tbl>', [[100, 300]]],
    ['narrow columns are 20 px', '<w:tbl><w:tblGrid><w:gridCol w:w="15"/><w:gridCol/></w:tblGrid><w:tr/></w:tbl>', [[20, 20]]],
    ['no grid: the next table\'s grid is not borrowed', '<w:tbl><w:tr/></w:tbl><w:tbl><w:tblGrid><w:gridCol w:w="3000"/></w:tblGrid><w:tr/></w:tbl>', [[], [200]]],
    [
      'a nested table in document order',
      '<w:tbl><w:tblGrid><w:gridCol w:w="6000"/></w:tblGrid><w:tr><w:tc><w:tbl><w:tblGrid><w:gridCol w:w="1200"/><w:gridCol w:w="1800"/></w:tblGrid><w:tr/></w:tbl></w:tc></w:tr></w:tbl>',
      [[400], [80, 120]],
    ],
    ['no tables', '<w:body><w:tblPrEx/></w:body>', []],
  ])('column widths: %s', (_name, xml, breiten) => expect(spaltenbreiten(xml)).toEqual(breiten));

  it.each([
    ['a direct colour', '<w:r><w:rPr><w:b/><w:color w:val="ff0000"/></w:rPr>', '<w:r><w:rPr><w:rStyle w:val="kvfarbe-FF0000"/><w:b/><w:color w:val="ff0000"/></w:rPr>'],
    ['a run with a style keeps it', '<w:rPr><w:rStyle w:val="Strong"/><w:color w:val="FF0000"/></w:rPr>', null],
    ['black', '<w:rPr><w:color w:val="000000"/></w:rPr>', null],
    ['automatic colour', '<w:rPr><w:color w:val="auto"/></w:rPr>', null],
    ['a colour that is no hex value', '<w:rPr><w:color w:val="FF0000&quot;/&gt;"/></w:rPr>', null],
    ['no colour at all', '<w:rPr><w:b/></w:rPr><w:color/>', null],
  ])('colours: %s', (_name, xml, erwartet) => expect(farbenAlsStil(xml)).toBe(erwartet ?? xml));

  it.each([
    ['yellow shading', '<w:rPr><w:b/><w:shd w:fill="FFFF00" w:val="clear"/></w:rPr>', '<w:rPr><w:b/><w:highlight w:val="yellow"/><w:shd w:fill="FFFF00" w:val="clear"/></w:rPr>'],
    ['a named colour', '<w:rPr><w:shd w:val="clear" w:fill="000080"/></w:rPr>', '<w:rPr><w:highlight w:val="darkBlue"/><w:shd w:val="clear" w:fill="000080"/></w:rPr>'],
    ['another colour: the nearest offered', '<w:rPr><w:shd w:fill="EEEE44"/></w:rPr>', '<w:rPr><w:highlight w:val="yellow"/><w:shd w:fill="EEEE44"/></w:rPr>'],
    ['a highlight wins', '<w:rPr><w:highlight w:val="green"/><w:shd w:fill="FFFF00"/></w:rPr>', null],
    ['automatic fill', '<w:rPr><w:shd w:val="clear" w:fill="auto"/></w:rPr>', null],
    ['paragraph shading', '<w:pPr><w:shd w:fill="FFFF00"/></w:pPr>', null],
  ])('run shading: %s', (_name, xml, erwartet) => expect(schattierungAlsHervorhebung(xml)).toBe(erwartet ?? xml));

  const zeichnung = (extent: string, docPr: string) => `<w:drawing><wp:inline>${extent}${docPr}<a:graphic/></wp:inline></w:drawing>`;
  it.each([
    ['a description follows the marker', zeichnung('<wp:extent cx="1828800" cy="914400"/>', '<wp:docPr id="1" name="B" descr="Logo"/>'), `descr="${M.an}192x96${M.ende}Logo"`],
    ['single quotes', zeichnung('<wp:extent cx="1828800" cy="914400"/>', "<wp:docPr id='1' descr='Logo'/>"), `descr='${M.an}192x96${M.ende}Logo'`],
    ['without a description the title follows', zeichnung('<wp:extent cx="95250" cy="9525"/>', '<wp:docPr id="1" title="Titel"/>'), `<wp:docPr descr="${M.an}10x1${M.ende}Titel" id="1"`],
    ['without either', zeichnung('<wp:extent cx="95250" cy="95250"/>', '<wp:docPr id="1"/>'), `<wp:docPr descr="${M.an}10x10${M.ende}" id="1"/>`],
  ])('picture sizes: %s', (_name, xml, teil) => expect(bildgroessenMarkieren(xml)).toContain(teil));

  it.each([
    ['zero width', zeichnung('<wp:extent cx="0" cy="914400"/>', '<wp:docPr id="1"/>')],
    ['20,000 px', zeichnung('<wp:extent cx="190500000" cy="914400"/>', '<wp:docPr id="1"/>')],
    ['no extent', zeichnung('', '<wp:docPr id="1"/>')],
    ['an extent outside a drawing', '<wp:extent cx="914400" cy="914400"/><wp:docPr id="1"/>'],
  ])('picture sizes left alone: %s', (_name, xml) => expect(bildgroessenMarkieren(xml)).toBe(xml));

  it('rewrites only the document part; every other entry stays byte for byte', async () => {
    const zip = await zipOeffnen(docx);
    const haupt = (await zipPruefen(zip, (n) => n === HAUPTTEIL)).get(HAUPTTEIL);
    const v = await docxVorbereiten(docx, zip, haupt);
    expect(v.breiten).toEqual([[103, 297]]);
    const vorher = await JSZip.loadAsync(docx);
    const nachher = await JSZip.loadAsync(v.bytes);
    expect(Object.keys(nachher.files)).toEqual(Object.keys(vorher.files));
    for (const name of Object.keys(vorher.files)) {
      if (name === HAUPTTEIL) continue;
      expect(await nachher.file(name)!.async('uint8array'), name).toEqual(await vorher.file(name)!.async('uint8array'));
    }
    const xml = await nachher.file(HAUPTTEIL)!.async('string');
    expect(xml).toContain('<w:rStyle w:val="kvfarbe-FF0000"/>');
    expect(xml).not.toContain('kvfarbe-000000');
    expect(xml).toMatch(/descr="\uE004192x96\uE005/);
  });

  it.each([
    [
      'paragraph properties the converter ignores, empty run properties and tab stops go',
      '<w:p><w:pPr><w:pStyle w:val="P"/><w:widowControl w:val="false"/><w:suppressLineNumbers/><w:bidi w:val="0"/><w:spacing w:before="0"/><w:tabs><w:tab w:val="left" w:pos="709"/></w:tabs><w:jc w:val="left"/><w:rPr></w:rPr></w:pPr><w:r><w:rPr></w:rPr><w:tab/><w:t>x</w:t></w:r></w:p>',
      '<w:p><w:pPr><w:pStyle w:val="P"/><w:jc w:val="left"/></w:pPr><w:r><w:tab/><w:t>x</w:t></w:r></w:p>',
    ],
    [
      'cells keep only their spans and merges',
      '<w:tc><w:tcPr><w:tcW w:w="1901" w:type="dxa"/><w:gridSpan w:val="2"/><w:vMerge w:val="restart"/><w:tcBorders><w:top w:val="single" w:color="808080"/></w:tcBorders><w:shd w:fill="FFFF00"/><w:vAlign w:val="center"/></w:tcPr><w:p/></w:tc>',
      '<w:tc><w:tcPr><w:gridSpan w:val="2"/><w:vMerge w:val="restart"/></w:tcPr><w:p/></w:tc>',
    ],
    [
      'what the converter reads stays',
      '<w:p><w:pPr><w:numPr><w:ilvl w:val="1"/><w:numId w:val="3"/></w:numPr><w:ind w:left="720"/></w:pPr><w:r><w:rPr><w:b/><w:sz w:val="28"/><w:color w:val="FF0000"/><w:shd w:fill="FFFF00"/></w:rPr><w:t>x</w:t></w:r></w:p>',
      null,
    ],
    ['a merge written with an end tag keeps its cell block', '<w:tc><w:tcPr><w:tcW w:w="1"/><w:vMerge></w:vMerge></w:tcPr></w:tc>', null],
    ['tracked property changes keep the part as it is', '<w:pPr><w:bidi/><w:pPrChange><w:pPr><w:bidi/></w:pPr></w:pPrChange></w:pPr>', null],
  ])('leaves out what the converter never reads: %s', (_, xml, erwartet) => {
    expect(ungelesenesEntfernen(xml)).toBe(erwartet ?? xml);
  });

  it('a large document part reaches the converter without what it never reads', async () => {
    const absatz = '<w:p><w:pPr><w:widowControl/><w:bidi w:val="0"/><w:jc w:val="left"/><w:rPr></w:rPr></w:pPr><w:r><w:t>Absatz</w:t></w:r></w:p>';
    const gross = await zipAus({ [HAUPTTEIL]: `<w:document><w:body>${absatz.repeat(3000)}</w:body></w:document>` });
    const zip = await zipOeffnen(gross);
    const haupt = (await zipPruefen(zip, (n) => n === HAUPTTEIL)).get(HAUPTTEIL);
    const xml = await (await JSZip.loadAsync((await docxVorbereiten(gross, zip, haupt)).bytes)).file(HAUPTTEIL)!.async('string');
    expect(xml).toBe(`<w:document><w:body>${'<w:p><w:pPr><w:jc w:val="left"/></w:pPr><w:r><w:t>Absatz</w:t></w:r></w:p>'.repeat(3000)}</w:body></w:document>`);
  });

  it('passes the original bytes on when nothing changes', async () => {
    const zip = await zipOeffnen(schlicht);
    const haupt = (await zipPruefen(zip, (n) => n === HAUPTTEIL)).get(HAUPTTEIL);
    expect((await docxVorbereiten(schlicht, zip, haupt)).bytes).toBe(schlicht);
    expect((await docxVorbereiten(schlicht, zip, undefined)).bytes).toBe(schlicht);
  });
});

describe('markers', () => {
  const stile = ["font-family: 'Georgia'; font-size: 14pt", 'color: #FF0000'];
  it.each([
    ['a styled run', '<p>a\uE0001\uE001rot\uE002b</p>', '<p>a<span style="color: #FF0000">rot</span>b</p>'],
    ['an index without a style', '<p>\uE0007\uE001x\uE002</p>', '<p><span>x</span></p>'],
    ['alignments', '<p>\uE003cM</p><h2>\uE003rR</h2><p>\uE003jB</p>', '<p style="text-align: center">M</p><h2 style="text-align: right">R</h2><p style="text-align: justify">B</p>'],
    ['an alignment not at the start is dropped', '<p><strong>\uE003cM</strong></p><li>\uE003rL</li>', '<p><strong>cM</strong></p><li>rL</li>'],
    ['stray markers go', '<p>\uE004x\uE005\uE001\uE003</p>', '<p>x</p>'],
    [
      'markers inside attributes never become tags',
      '<p><img alt="\uE0000\uE001x\uE002" src="data:image/png;base64,AA=="><a href="https://x.ch/\uE0001\uE001">l</a></p>',
      '<p><img alt="0x" src="data:image/png;base64,AA=="><a href="https://x.ch/1">l</a></p>',
    ],
  ])('%s', (_name, html, erwartet) => expect(markerErsetzen(html, stile)).toBe(erwartet));
});

describe('parts the editor drops', () => {
  const absatz = '<w:p><w:r><w:t>x</w:t></w:r></w:p>';
  it.each([
    ['plain text', absatz, false],
    ['one section', `${absatz}<w:sectPr><w:pgSz w:w="11906"/></w:sectPr>`, false],
    ['a link field', '<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> HYPERLINK "https://x.ch"</w:instrText></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>', false],
    ['a simple link field', '<w:fldSimple w:instr=" HYPERLINK &quot;https://x.ch&quot;"><w:r/></w:fldSimple>', false],
    ['a header', '<w:sectPr><w:headerReference w:type="default" r:id="rId3"/></w:sectPr>', true],
    ['a footer', '<w:sectPr><w:footerReference w:type="default" r:id="rId4"/></w:sectPr>', true],
    ['a footnote', '<w:r><w:footnoteReference w:id="2"/></w:r>', true],
    ['an endnote', '<w:r><w:endnoteReference w:id="1"/></w:r>', true],
    ['a comment', '<w:commentRangeStart w:id="0"/><w:r><w:commentReference w:id="0"/></w:r>', true],
    ['an insertion', '<w:ins w:id="1" w:author="A"><w:r/></w:ins>', true],
    ['a deletion', '<w:del w:id="1" w:author="A"><w:r><w:delText>x</w:delText></w:r></w:del>', true],
    ['a changed format', '<w:rPr><w:b/><w:rPrChange w:id="3"><w:rPr/></w:rPrChange></w:rPr>', true],
    ['a page-number field', '<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>', true],
    ['a simple date field', '<w:fldSimple w:instr=" DATE "><w:r/></w:fldSimple>', true],
    ['a table of contents', '<w:sdt><w:sdtPr><w:docPartObj><w:docPartGallery w:val="Table of Contents"/></w:docPartObj></w:sdtPr></w:sdt>', true],
    ['a text box', '<wps:txbx><w:txbxContent>' + absatz + '</w:txbxContent></wps:txbx>', true],
    ['a chart', '<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart r:id="rId5"/></a:graphicData>', true],
    ['an embedded object', '<w:object><o:OLEObject Type="Embed"/></w:object>', true],
    ['two sections', `<w:p><w:pPr><w:sectPr/></w:pPr></w:p>${absatz}<w:sectPr/>`, true],
  ])('%s', (_name, xml, verlust) => expect(verlustteileIn(`<w:document><w:body>${xml}</w:body></w:document>`)).toBe(verlust));

  it('reads the document part of the archive', async () => {
    expect(await docxVerlustteile(docx)).toBe(false);
    const mitKopf = await zipAendern(docx, { [HAUPTTEIL]: (x) => x.replace('<w:sectPr>', '<w:sectPr><w:headerReference w:type="default" r:id="rId9"/>') });
    expect(await docxVerlustteile(mitKopf)).toBe(true);
    expect(await docxVerlustteile(await zipAus({ 'content.xml': '<x/>' }))).toBe(false);
    expect(await docxVerlustteile(new TextEncoder().encode('kein Archiv'))).toBe(false);
  });
});
