// Dates are checked in a zone with summer time: set before any date is made.
process.env.TZ = 'Europe/Zurich';
import * as XLSX from '@e965/xlsx';
import JSZip from 'jszip';
import { deflateRawSync } from 'node:zlib';
import type { IWorkbookData } from '@univerjs/presets';
import { describe, expect, it } from 'vitest';
import { mappeHolen } from './bereit';
import { blattNamen, csvTrenner, dateiLesen, dateiSchreiben, leereMappe, pdfBlaetter, speicherformat, verlustFrage, zuCodec, zuKomponente } from './umwandlung';
import { zipEintraege } from './zip';

const xlsx = (wb: XLSX.WorkBook) => new Uint8Array(XLSX.write(wb, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer);
function buch(blaetter: Record<string, XLSX.WorkSheet>): XLSX.WorkBook {
  const wb = XLSX.utils.book_new();
  for (const [n, ws] of Object.entries(blaetter)) XLSX.utils.book_append_sheet(wb, ws, n);
  return wb;
}
const lesenUndWandeln = async (b: Uint8Array) => zuKomponente(await dateiLesen(b), 'T.xlsx', 1);
const blatt0 = (m: IWorkbookData) => m.sheets[m.sheetOrder[0]]!;
function mappeMit(blaetter: { name: string; cellData?: object; mergeData?: object[]; columnData?: object; rowData?: object }[], styles = {}): IWorkbookData {
  const sheets: IWorkbookData['sheets'] = {};
  blaetter.forEach((b, i) => (sheets[`sheet-${i}`] = { id: `sheet-${i}`, rowCount: 100, columnCount: 26, ...b } as never));
  return { id: 'wb-1', name: 'T', appVersion: '', locale: 'enUS' as never, styles, sheetOrder: Object.keys(sheets), sheets, resources: [] };
}
async function fehlerText(p: Promise<unknown>): Promise<string> {
  try {
    await p;
  } catch (e) {
    return (e as { message: string }).message;
  }
  return 'no error';
}
async function xlsxGeaendert(teile: Record<string, (alt: string) => string>, neu: Record<string, string> = {}): Promise<Uint8Array> {
  const zip = await JSZip.loadAsync(xlsx(buch({ Daten: XLSX.utils.aoa_to_sheet([[1, 2]]) })));
  for (const [n, f] of Object.entries(teile)) zip.file(n, f((await zip.file(n)?.async('string')) ?? ''));
  for (const [n, inhalt] of Object.entries(neu)) zip.file(n, inhalt);
  return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
}

describe('reading CSV', () => {
  it.each([
    ['one semicolon and one comma', 'a;b,c\n1;2,3', ',', [['a;b', 'c']]],
    ['two semicolons, no comma', 'a;b;c\n1;2;3', ';', [['a', 'b', 'c'], [1, 2, 3]]],
    ['only the first line counts', 'a,b\n1;2;3;4', ',', [['a', 'b'], ['1;2;3;4']]],
  ])('%s', async (_, text, trenner, erste) => {
    expect(csvTrenner(text)).toBe(trenner);
    const m = await lesenUndWandeln(new TextEncoder().encode(text));
    const zellen = blatt0(m).cellData as Record<number, Record<number, { v: unknown }>>;
    erste.forEach((zeile, r) => zeile.forEach((v, c) => expect(zellen[r][c].v).toBe(v)));
  });

  it.each([
    ['Windows-1252', Uint8Array.from([0x4d, 0xfc, 0x6c, 0x6c, 0x65, 0x72, 0x3b, 0x5a, 0xfc, 0x72, 0x69, 0x63, 0x68, 0x3b, 0x80]), ['Müller', 'Zürich', '€']],
    ['UTF-8 with a byte-order mark', new Uint8Array([0xef, 0xbb, 0xbf, ...new TextEncoder().encode('Müller;Zürich;x')]), ['Müller', 'Zürich', 'x']],
    ['invalid UTF-8 with stray quotes', Uint8Array.from([0x61, 0x3b, 0x22, 0x62, 0x3b, 0xff, 0x0a]), null],
  ])('decodes %s', async (_, bytes, erwartet) => {
    const m = await lesenUndWandeln(bytes);
    const zeile = (blatt0(m).cellData as Record<number, Record<number, { v: unknown }>>)[0];
    if (erwartet) expect([0, 1, 2].map((c) => zeile[c].v)).toEqual(erwartet);
    else expect(Object.values(zeile).map((z) => z.v).join('')).toContain('ÿ');
  });

  it('saves CSV as UTF-8 with a byte-order mark, only the first sheet, with ";" decoded from Windows-1252', async () => {
    const m = await lesenUndWandeln(Uint8Array.from([0x4d, 0xfc, 0x3b, 0x31, 0x0a, 0x78, 0x3b, 0x32]));
    m.sheetOrder.push('sheet-9');
    m.sheets['sheet-9'] = { id: 'sheet-9', name: 'Zwei', cellData: { 0: { 0: { v: 'nur im zweiten' } } } };
    const b = dateiSchreiben(m, 'csv');
    expect([...b.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    const text = new TextDecoder('utf-8', { fatal: true }).decode(b.slice(3));
    expect(text).toBe('Mü,1\nx,2');
    expect(text).not.toContain('zweiten');
  });
});

describe('file to component workbook', () => {
  it('gives formulas a leading "=" and writes them back without it', async () => {
    const ws = XLSX.utils.aoa_to_sheet([[1], [2], [3]]);
    ws.A4 = { t: 'n', v: 6, f: 'SUM(A1:A3)' };
    ws.B1 = { t: 'n', f: 'A1*2' } as XLSX.CellObject;
    ws['!ref'] = 'A1:B4';
    const m = await lesenUndWandeln(xlsx(buch({ Daten: ws })));
    const z = blatt0(m).cellData as Record<number, Record<number, { f?: string; v?: unknown }>>;
    expect(z[3][0]).toMatchObject({ f: '=SUM(A1:A3)', v: 6 });
    expect(z[0][1].f).toBe('=A1*2');
    const zurueck = XLSX.read(dateiSchreiben(m, 'xlsx'), { type: 'array', cellFormula: true }).Sheets.Daten;
    expect(zurueck.A4.f).toBe('SUM(A1:A3)');
    expect(zurueck.B1.f).toBe('A1*2');
  });

  it.each([
    ['1 January 2024 (winter time)', 45292],
    ['1 July 2024 (summer time)', 45474],
    ['noon of 1 July 2024', 45474.5],
  ])('reads a date of %s as its serial in Europe/Zurich', async (_, serial) => {
    expect(new Date(2024, 6, 1).getTimezoneOffset()).toBe(-120);
    for (const art of ['xlsx', 'biff8', 'ods'] as const) {
      const ws = XLSX.utils.aoa_to_sheet([[serial]]);
      ws.A1.z = 'dd/mm/yyyy';
      const m = zuKomponente(await dateiLesen(new Uint8Array(XLSX.write(buch({ D: ws }), { type: 'array', bookType: art }))), 'T', 1);
      const zelle = (blatt0(m).cellData as Record<number, Record<number, { v: number; s: unknown }>>)[0][0];
      expect(zelle.v, art).toBeCloseTo(serial, 9);
    }
  });

  it('keeps number formats other than General, and takes widths, heights, hidden flags and merges into the size', async () => {
    const ws = XLSX.utils.aoa_to_sheet([[1.5, 2, 'x']]);
    ws.A1.z = '0.00';
    ws.B1.z = 'General';
    ws['!cols'] = [{ wpx: 120 }, { wch: 10 }, { width: 4, wpx: 99, hidden: true }];
    ws['!rows'] = [{ hpx: 30 }, { hpt: 15, hpx: 15, hidden: true }];
    ws['!merges'] = [{ s: { r: 0, c: 3 }, e: { r: 149, c: 29 } }];
    const mappe: XLSX.WorkBook = { SheetNames: ['D'], Sheets: { D: ws } };
    const m = zuKomponente(mappe, 'T', 7);
    const s = blatt0(m);
    const z = s.cellData as Record<number, Record<number, { s?: unknown }>>;
    expect(z[0][0].s).toEqual({ n: { pattern: '0.00' } });
    expect(z[0][1].s).toBeUndefined();
    expect(s.columnData).toEqual({ 0: { w: 120 }, 1: { w: 75 }, 2: { w: 33, hd: 1 } });
    expect(s.rowData).toEqual({ 0: { h: 30 }, 1: { h: 20, hd: 1 } });
    expect(s.mergeData).toEqual([{ startRow: 0, endRow: 149, startColumn: 3, endColumn: 29 }]);
    expect([s.rowCount, s.columnCount]).toEqual([150, 30]);
    expect(m.id).toBe('wb-7');
  });

  it('gives a file without sheets, and a new document, one empty sheet Blatt1 of 100 rows and 26 columns', () => {
    for (const m of [zuKomponente({ SheetNames: [], Sheets: {} }, 'T', 1), leereMappe('Neue Tabelle.xlsx', 1)])
      expect(m.sheets['sheet-0']).toMatchObject({ name: 'Blatt1', rowCount: 100, columnCount: 26, cellData: {} });
  });
});

describe('component workbook to file', () => {
  it.each([
    ['two sheets named Daten', ['Daten', 'Daten'], ['Daten', 'Daten 2']],
    ['duplicates ignoring case', ['DATEN', 'daten', 'Daten'], ['DATEN', 'daten 2', 'Daten 3']],
    ['forbidden characters', ['Q1/Q2', 'a\\b?c*d[e]f:g'], ['Q1 Q2', 'a b c d e f g']],
    ['cut to 31', ['x'.repeat(40)], ['x'.repeat(31)]],
    ['long duplicates keep 28 characters', ['y'.repeat(31), 'y'.repeat(31)], ['y'.repeat(31), 'y'.repeat(28) + ' 2']],
    ['only forbidden characters, or none', ['???', '', undefined], ['Blatt', 'Blatt 2', 'Blatt 3']],
  ])('%s', (_, roh, erwartet) => {
    expect(blattNamen(roh)).toEqual(erwartet);
    const m = mappeMit(roh.map((name) => ({ name: name as string, cellData: { 0: { 0: { v: 1 } } } })));
    expect(XLSX.read(dateiSchreiben(m, 'xlsx'), { type: 'array' }).SheetNames).toEqual(erwartet);
  });

  it('writes values by type, formats on non-text cells from the cell or the named style, merges, widths, heights and the range', () => {
    const m = mappeMit(
      [
        {
          name: 'D',
          cellData: {
            0: { 0: { v: 45292, s: 'datum' }, 1: { v: true }, 2: { v: 'Text', s: { n: { pattern: '0.00' } } }, 3: { v: '' }, 4: { v: 3, s: { n: { pattern: '0.0%' } } } },
            2: { 1: { f: '=A1+1' } },
          },
          mergeData: [
            { startRow: 4, endRow: 5, startColumn: 0, endColumn: 6 },
            { startRow: 7, endRow: 7, startColumn: 1, endColumn: 1 },
            { startRow: 9, endRow: 8, startColumn: 0, endColumn: 1 },
          ],
          columnData: { 1: { w: 140 }, 3: { hd: 1 } },
          rowData: { 2: { h: 40 }, 6: { hd: 1 } },
        },
      ],
      { datum: { n: { pattern: 'dd.mm.yyyy' } } },
    );
    const ws = zuCodec(m).Sheets.D;
    expect(ws.A1).toMatchObject({ t: 'n', v: 45292, z: 'dd.mm.yyyy' });
    expect(ws.B1).toMatchObject({ t: 'b', v: true });
    expect(ws.C1).toEqual({ t: 's', v: 'Text' });
    expect(ws.D1).toBeUndefined();
    expect(ws.E1.z).toBe('0.0%');
    expect(ws.B3).toEqual({ t: 'n', f: 'A1+1' });
    expect(ws['!merges']).toEqual([{ s: { r: 4, c: 0 }, e: { r: 5, c: 6 } }]);
    expect(ws['!ref']).toBe('A1:G6');
    expect(ws['!cols']?.[1]).toEqual({ width: 135 / 7, hidden: false });
    expect(ws['!cols']?.[3]).toEqual({ width: undefined, hidden: true });
    expect(ws['!rows']?.[2]).toEqual({ hpt: 30, hidden: false });
    expect(ws['!rows']?.[6]?.hidden).toBe(true);
  });

  it('keeps values, formulas, formats, merges, widths, hidden rows and names through xlsx, xls and ods', async () => {
    const m = mappeMit([
      {
        name: 'Umsatz',
        cellData: { 0: { 0: { v: 45474, s: { n: { pattern: 'dd.mm.yyyy' } } }, 1: { v: 2 }, 2: { f: '=B1*2', v: 4 } } },
        mergeData: [{ startRow: 2, endRow: 3, startColumn: 0, endColumn: 1 }],
        columnData: { 1: { w: 150 } },
        rowData: { 1: { hd: 1 } },
      },
      { name: 'Q1/Q2', cellData: { 0: { 0: { v: 'x' } } } },
    ]);
    for (const format of ['xlsx', 'xls', 'ods'] as const) {
      const zurueck = zuKomponente(await dateiLesen(dateiSchreiben(m, format)), 'T', 1);
      expect(zurueck.sheetOrder.map((id) => zurueck.sheets[id]!.name), format).toEqual(['Umsatz', 'Q1 Q2']);
      const s = blatt0(zurueck);
      const z = s.cellData as Record<number, Record<number, { v?: unknown; f?: string; s?: { n: { pattern: string } } }>>;
      expect(z[0][0].v, format).toBe(45474);
      expect(z[0][0].s?.n.pattern.toLowerCase(), format).toMatch(/dd.mm.yyyy/);
      // The codec writes no formulas into xls, only their values.
      if (format !== 'xls') expect(z[0][2].f, format).toBe('=B1*2');
      expect(z[0][2].v, format).toBe(4);
      expect(s.mergeData, format).toEqual([{ startRow: 2, endRow: 3, startColumn: 0, endColumn: 1 }]);
      // The codec's xls writer has no row records.
      if (format === 'xlsx') expect(s.rowData?.[1]?.hd, format).toBe(1);
      if (format === 'xlsx') expect(Math.abs((s.columnData?.[1]?.w ?? 0) - 150), format).toBeLessThanOrEqual(7);
    }
  });

  it.each([
    ['a typed number held as text', { v: '42', t: 2 }, { t: 'n', v: 42 }],
    ['a logical value held as a number', { v: 1, t: 3 }, { t: 'b', v: true }],
    ['a logical value held as text', { v: 'FALSE', t: 3 }, { t: 'b', v: false }],
    ['text forced as text', { v: '42', t: 4 }, { t: 's', v: '42' }],
    ['rich text without a plain value', { p: { id: 'd', body: { dataStream: 'fett und\rnormal\r\n' }, documentStyle: {} } }, { t: 's', v: 'fett und\nnormal' }],
  ])('writes %s', (_, zelle, erwartet) => {
    expect(zuCodec(mappeMit([{ name: 'D', cellData: { 0: { 0: zelle } } }])).Sheets.D.A1).toEqual(erwartet);
  });

  it('keeps a column of 25 characters at 180 pixels and at 25 characters in the file, whatever was read before', async () => {
    const ws = XLSX.utils.aoa_to_sheet([[1]]);
    ws['!cols'] = [{ width: 25 }];
    let b: Uint8Array = xlsx(buch({ D: ws }));
    for (let mal = 0; mal < 3; mal++) {
      // Other files in between move the codec's own digit width.
      await dateiLesen(new Uint8Array(XLSX.write(buch({ D: XLSX.utils.aoa_to_sheet([['x']]) }), { type: 'array', bookType: 'ods' })));
      const m = await lesenUndWandeln(b);
      expect(blatt0(m).columnData?.[0]?.w).toBe(180);
      b = dateiSchreiben(m, 'xlsx');
    }
    const xml = new TextDecoder().decode((await zipEintraege(b)).get('xl/worksheets/sheet1.xml'));
    expect(/<col [^>]*\bwidth="([\d.]+)"/.exec(xml)?.[1]).toBe('25');
  });

  it('keeps a row of 15 points at 20 pixels in the editor and at 15 points in the file, save after save', async () => {
    const ws = XLSX.utils.aoa_to_sheet([[1], [2]]);
    ws['!rows'] = [{ hpt: 15 }, { hpt: 30 }];
    let b: Uint8Array = xlsx(buch({ D: ws }));
    for (let mal = 0; mal < 3; mal++) {
      const m = await lesenUndWandeln(b);
      expect(blatt0(m).rowData).toEqual({ 0: { h: 20 }, 1: { h: 40 } });
      b = dateiSchreiben(m, 'xlsx');
    }
    const xml = new TextDecoder().decode((await zipEintraege(b)).get('xl/worksheets/sheet1.xml'));
    expect(xml.match(/<row [^>]*\bht="[\d.]+"/g)?.map((r) => /ht="([\d.]+)"/.exec(r)?.[1])).toEqual(['15', '30']);
  });

  it('gives a workbook without sheets one empty sheet Blatt1', () => {
    const m = mappeMit([]);
    expect(XLSX.read(dateiSchreiben(m, 'xlsx'), { type: 'array' }).SheetNames).toEqual(['Blatt1']);
  });

  it.each([
    ['Umsatz.xlsx', 'xlsx'],
    ['alt.XLS', 'xls'],
    ['b.ods', 'ods'],
    ['c.Csv', 'csv'],
    ['d.xlsm', 'xlsx'],
    ['ohne', 'xlsx'],
  ])('saves %s as %s', (name, f) => expect(speicherformat(name)).toBe(f));

  it('lays out every sheet as rows of formatted texts for the PDF', () => {
    const m = mappeMit([
      { name: 'Eins', cellData: { 0: { 0: { v: 45292, s: { n: { pattern: 'dd/mm/yyyy' } } }, 2: { v: 'x' } }, 1: { 1: { v: 0.5, s: { n: { pattern: '0%' } } } } } },
      { name: 'Zwei', cellData: { 0: { 0: { v: 'y' } } } },
    ]);
    expect(pdfBlaetter(m)).toEqual([
      { name: 'Eins', zeilen: [['01/01/2024', '', 'x'], ['', '50%', '']] },
      { name: 'Zwei', zeilen: [['y']] },
    ]);
  });
});

describe('PDF texts', () => {
  /** The texts the written xlsx shows when the codec reads it back. */
  function gelesen(m: IWorkbookData): string[][][] {
    const wb = XLSX.read(dateiSchreiben(m, 'xlsx'), { type: 'array', cellNF: true });
    return wb.SheetNames.map((n) => {
      const ws = wb.Sheets[n];
      const b = XLSX.utils.decode_range(ws['!ref'] ?? 'A1');
      return Array.from({ length: b.e.r + 1 }, (_, r) =>
        Array.from({ length: b.e.c + 1 }, (_, c) => {
          const z = ws[XLSX.utils.encode_cell({ r, c })];
          if (!z || z.v === undefined || z.v === null) return '';
          try {
            if (z.t === 'n' && z.z) return XLSX.SSF.format(z.z, z.v);
          } catch {
            // shown as the codec wrote it
          }
          return z.w ?? String(z.v);
        }),
      );
    });
  }
  it.each<[string, object]>([
    ['a sum with a binary rest', { v: 0.1 + 0.2 }],
    ['a large number', { v: 123456789012 }],
    ['a small fraction', { v: 0.000012345 }],
    ['a negative whole number', { v: -42 }],
    ['a number as text', { v: '007', t: 1 }],
    ['a true value', { v: true, t: 3 }],
    ['a date in a pattern', { v: 45292.5, s: { n: { pattern: 'dd.mm.yyyy hh:mm' } } }],
    ['a date in a plain pattern', { v: 45292, s: { n: { pattern: 'yyyy-mm-dd' } } }],
    ['a percentage', { v: 0.125, s: { n: { pattern: '0.0%' } } }],
    ['a formula with its value', { v: 3, f: '=1+2' }],
    ['a formula without a value', { f: '=A1' }],
    ['text with a line break', { v: 'a\nb' }],
  ])('shows %s as the saved workbook does', (_, zelle) => {
    const m = mappeMit([{ name: 'S', cellData: { 0: { 0: zelle, 1: { v: 'x' } } } }]);
    expect(pdfBlaetter(m).map((b) => b.zeilen)).toEqual(gelesen(m));
  });
});

describe('bad input', () => {
  const zuVieleBlaetter = () => {
    const wb = XLSX.utils.book_new();
    for (let i = 0; i < 300; i++) XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([[i]]), `B${i}`);
    return xlsx(wb);
  };
  const langeFormel = () => {
    const ws = XLSX.utils.aoa_to_sheet([[1]]);
    ws.B1 = { t: 'n', v: 0, f: 'A1+' + '1+'.repeat(4999) + '1' };
    ws['!ref'] = 'A1:B1';
    return xlsx(buch({ D: ws }));
  };
  it.each([
    ['a PNG picture', async () => Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]), 'Die Datei ist keine Tabelle.'],
    ['a ZIP that is no workbook', async () => new JSZip().file('word/document.xml', '<w/>').generateAsync({ type: 'uint8array' }), 'Die Datei ist keine Tabelle.'],
    ['a damaged ZIP', async () => Uint8Array.from([0x50, 0x4b, 3, 4, 1, 2, 3]), 'Die Datei ist beschädigt (ZIP).'],
    ['300 sheets', async () => zuVieleBlaetter(), 'Die Tabelle hat 300 Blätter; der Editor öffnet höchstens 256.'],
    ['cells past column XFD', async () => new TextEncoder().encode(','.repeat(16384) + 'x'), 'Die Tabelle hat Zellen ausserhalb von XFD1048576.'],
    ['a formula of 10,000 characters', async () => langeFormel(), 'Eine Formel ist länger als 8192 Zeichen.'],
    [
      'an xlsx with entity declarations',
      () => xlsxGeaendert({ 'xl/workbook.xml': (x) => x.replace('?>', '?><!DOCTYPE w [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>') }),
      'Die Datei enthält XML-Deklarationen, die der Editor nicht liest.',
    ],
  ])('%s is refused with its text', async (_, bytes, text) => {
    expect(await fehlerText(lesenUndWandeln(await bytes()))).toBe(text);
  });

  it('refuses containers that say or turn out to inflate past the limit', async () => {
    // A central directory that declares 600 MB for one entry.
    const riesig = await xlsxGeaendert({}, { 'xl/media/gross.bin': 'x' });
    const dv = new DataView(riesig.buffer, riesig.byteOffset);
    for (let i = riesig.length - 22; i >= 0; i--)
      if (dv.getUint32(i, true) === 0x02014b50 && new TextDecoder().decode(riesig.subarray(i + 46, i + 46 + dv.getUint16(i + 28, true))) === 'xl/media/gross.bin') {
        dv.setUint32(i + 24, 600 * 1024 * 1024, true);
        break;
      }
    expect(await fehlerText(lesenUndWandeln(riesig))).toBe('Die Datei entpackt sich auf mehr als 512 MB.');
    // An entry that declares 10 bytes and inflates to 2 MiB stops at a 1 MiB limit.
    const daten = deflateRawSync(Buffer.alloc(2 * 1024 * 1024));
    const kopf = Buffer.alloc(30);
    kopf.writeUInt32LE(0x04034b50, 0);
    kopf.writeUInt16LE(8, 8);
    kopf.writeUInt32LE(daten.length, 18);
    kopf.writeUInt32LE(10, 22);
    kopf.writeUInt16LE(5, 26);
    const name = Buffer.from('a.xml');
    const zentral = Buffer.alloc(46);
    zentral.writeUInt32LE(0x02014b50, 0);
    zentral.writeUInt16LE(8, 10);
    zentral.writeUInt32LE(daten.length, 20);
    zentral.writeUInt32LE(10, 24);
    zentral.writeUInt16LE(5, 28);
    const ende = Buffer.alloc(22);
    ende.writeUInt32LE(0x06054b50, 0);
    ende.writeUInt16LE(1, 8);
    ende.writeUInt16LE(1, 10);
    ende.writeUInt32LE(46 + 5, 12);
    ende.writeUInt32LE(30 + 5 + daten.length, 16);
    const zip = new Uint8Array(Buffer.concat([kopf, name, daten, zentral, name, ende]));
    expect(await fehlerText(zipEintraege(zip, 1024 * 1024))).toBe('Die Datei entpackt sich auf mehr als 512 MB.');
    expect((await zipEintraege(zip, 4 * 1024 * 1024)).get('a.xml')?.length).toBe(2 * 1024 * 1024);
  });
});

describe('the question before the first overwrite', () => {
  const schlicht = () => xlsx(buch({ Daten: XLSX.utils.aoa_to_sheet([[1, 'x']]) }));
  it.each([
    ['csv never', async () => new TextEncoder().encode('a;b'), 'csv', false],
    ['xls always', async () => new Uint8Array(XLSX.write(buch({ D: XLSX.utils.aoa_to_sheet([[1]]) }), { type: 'array', bookType: 'biff8' })), 'xls', true],
    ['ods always', async () => new Uint8Array(XLSX.write(buch({ D: XLSX.utils.aoa_to_sheet([[1]]) }), { type: 'array', bookType: 'ods' })), 'ods', true],
    ['xlsx of values, formulas, formats, merges, widths and hidden rows', async () => {
      const ws = XLSX.utils.aoa_to_sheet([[45292, 2]]);
      ws.A1.z = 'dd.mm.yyyy';
      ws.C1 = { t: 'n', f: 'A1+B1' } as XLSX.CellObject;
      ws['!ref'] = 'A1:C2';
      ws['!merges'] = [{ s: { r: 1, c: 0 }, e: { r: 1, c: 2 } }];
      ws['!cols'] = [{ wpx: 140, hidden: true }];
      ws['!rows'] = [{ hpx: 40 }, { hidden: true }];
      return xlsx(buch({ D: ws }));
    }, 'xlsx', false],
    ['xlsx with a bold font', () => xlsxGeaendert({ 'xl/styles.xml': (s) => s.replace(/(<cellXfs[^>]*>[\s\S]*?<xf\b[^>]*?)fontId="0"/, '$1fontId="1"') }), 'xlsx', true],
    ['xlsx with a fill', () => xlsxGeaendert({ 'xl/styles.xml': (s) => s.replace(/(<cellXfs[^>]*>[\s\S]*?<xf\b[^>]*?)fillId="0"/, '$1fillId="2"') }), 'xlsx', true],
    ['xlsx with a border', () => xlsxGeaendert({ 'xl/styles.xml': (s) => s.replace(/(<cellXfs[^>]*>[\s\S]*?<xf\b[^>]*?)borderId="0"/, '$1borderId="1"') }), 'xlsx', true],
    ['xlsx with alignment', () => xlsxGeaendert({ 'xl/styles.xml': (s) => s.replace(/(<cellXfs[^>]*>[\s\S]*?<xf\b[^>]*?)\/>/, '$1><alignment horizontal="center"/></xf>') }), 'xlsx', true],
    ['xlsx with comments', () => xlsxGeaendert({}, { 'xl/comments1.xml': '<comments/>' }), 'xlsx', true],
    ['xlsx with a drawing', () => xlsxGeaendert({}, { 'xl/drawings/drawing1.xml': '<wsDr/>' }), 'xlsx', true],
    ['xlsx with data validation', () => xlsxGeaendert({ 'xl/worksheets/sheet1.xml': (s) => s.replace('</sheetData>', '</sheetData><dataValidations count="1"><dataValidation sqref="A1"/></dataValidations>') }), 'xlsx', true],
    ['xlsx with a conditional format', () => xlsxGeaendert({ 'xl/worksheets/sheet1.xml': (s) => s.replace('</sheetData>', '</sheetData><conditionalFormatting sqref="A1"><cfRule type="expression" priority="1"/></conditionalFormatting>') }), 'xlsx', true],
  ] as const)('%s', async (_, bytes, format, frage) => {
    expect(await verlustFrage(await bytes(), format)).toBe(frage);
  });
  it('an unchanged xlsx of the codec asks nothing', async () => expect(await verlustFrage(schlicht(), 'xlsx')).toBe(false));
});

describe('the component without a workbook', () => {
  it.each([
    ['no component', null],
    ['no active workbook', { aktuell: () => null }],
  ])('%s: saving fails with its text', (_, k) => {
    expect(() => mappeHolen(k)).toThrow(expect.objectContaining({ message: 'Die Tabelle ist nicht bereit.' }) as never);
  });
});
