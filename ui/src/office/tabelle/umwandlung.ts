// Workbooks between the file formats (through the codec) and the component's
// own workbook structure, both ways, with the limits that keep crafted files
// out: sheets, cells past the last column and row, overlong formulas, XML with
// entity declarations and containers that inflate without end.
import * as XLSX from '@e965/xlsx';
import type { ICellData, IWorkbookData, IWorksheetData } from '@univerjs/presets';
import { t } from '../../lib/sprache';
import type { Blatt } from '../text/pdf_ausgabe';
import { zipEintraege } from './zip';

export type Format = 'xlsx' | 'xls' | 'ods' | 'csv';
export const BLATT_GRENZE = 256;
export const FORMEL_GRENZE = 8192;
const LETZTE_SPALTE = 16383; // XFD
const LETZTE_ZEILE = 1048575;
const MIN_ZEILEN = 100;
const MIN_SPALTEN = 26;
const TAG_MS = 86_400_000;
const NULLTAG = Date.UTC(1899, 11, 30);

const fehler = (de: string, en: string) => ({ code: 'other', message: t(de, en) });
const keineTabelle = () => fehler('Die Datei ist keine Tabelle.', 'The file is not a spreadsheet.');

/** The save format of a file name: xls, ods and csv keep theirs, everything else is xlsx. */
export function speicherformat(name: string): Format {
  const e = /\.([^.]*)$/.exec(name)?.[1]?.toLowerCase();
  return e === 'xls' || e === 'ods' || e === 'csv' ? e : 'xlsx';
}

const LESEN: XLSX.ParsingOptions = { cellFormula: true, cellStyles: true, cellNF: true, cellHTML: false, cellDates: true };

function istBinaer(b: Uint8Array): boolean {
  return b.length === 0 || (b[0] === 0x50 && b[1] === 0x4b) || (b[0] === 0xd0 && b[1] === 0xcf);
}

// Windows-1252 in 0x80 to 0x9F; the rest of the code page is Latin-1.
const CP1252 = '€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008dŽ\u008f\u0090‘’“”•–—˜™š›œ\u009džŸ';

function windows1252(b: Uint8Array): string {
  let aus = '';
  for (let i = 0; i < b.length; i += 8192)
    aus += String.fromCharCode(...Array.from(b.subarray(i, i + 8192), (x) => (x >= 0x80 && x < 0xa0 ? CP1252.charCodeAt(x - 0x80) : x)));
  return aus;
}

/** Text of a CSV file: strict UTF-8 without its byte-order mark, or else Windows-1252. */
export function csvText(b: Uint8Array): string {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(b);
  } catch {
    return windows1252(b);
  }
}

/** ";" when the first line holds more semicolons than commas, else ",". */
export function csvTrenner(text: string): string {
  const zeile = text.split('\n', 1)[0];
  const zahl = (z: string) => zeile.split(z).length - 1;
  return zahl(';') > zahl(',') ? ';' : ',';
}

const XML_DEKLARATION = /<!(DOCTYPE|ENTITY)/i;

/** Refuses containers whose XML declares entities or that inflate past the limit. */
async function zipPruefen(b: Uint8Array): Promise<Map<string, Uint8Array>> {
  const eintraege = await zipEintraege(b);
  const latin = new TextDecoder('latin1');
  for (const [name, inhalt] of eintraege)
    if (/\.(xml|rels)$/i.test(name) && XML_DEKLARATION.test(latin.decode(inhalt)))
      throw fehler('Die Datei enthält XML-Deklarationen, die der Editor nicht liest.', 'The file holds XML declarations the editor does not read.');
  return eintraege;
}

/** Reads a file with the codec; text is read as CSV with its separator. */
export async function dateiLesen(b: Uint8Array): Promise<XLSX.WorkBook> {
  let mappe: XLSX.WorkBook;
  try {
    if (istBinaer(b)) {
      if (b.length && b[0] === 0x50) await zipPruefen(b);
      mappe = XLSX.read(b, { ...LESEN, type: 'array' });
    } else {
      const text = csvText(b).replace(/^\uFEFF/, '');
      // Text with control characters other than tab and line breaks is no CSV.
      if (/[\0-\x08\x0b\x0c\x0e-\x1f]/.test(text)) throw keineTabelle();
      mappe = XLSX.read(text, { ...LESEN, type: 'string', FS: csvTrenner(text) });
    }
  } catch (e) {
    if (e && typeof e === 'object' && 'code' in e) throw e;
    throw keineTabelle();
  }
  if (!mappe || !Array.isArray(mappe.SheetNames)) throw keineTabelle();
  return mappe;
}

/**
 * The serial number of a date. The codec hands dates as the wall-clock time of
 * the file in UTC fields, so the serial comes from those fields and every date
 * stays the same day whatever the local offset of that day is.
 */
export function datumSeriell(d: Date): number {
  return (d.getTime() - NULLTAG) / TAG_MS;
}

function zahlFormat(z: unknown): string | null {
  return typeof z === 'string' && z !== '' && z !== 'General' ? z : null;
}

/** The codec's workbook as the component's workbook. */
export function zuKomponente(mappe: XLSX.WorkBook, name: string, jetzt = Date.now()): IWorkbookData {
  const namen = mappe.SheetNames;
  if (namen.length > BLATT_GRENZE)
    throw fehler(`Die Tabelle hat ${namen.length} Blätter; der Editor öffnet höchstens ${BLATT_GRENZE}.`, `The spreadsheet has ${namen.length} sheets; the editor opens at most ${BLATT_GRENZE}.`);
  const sheets: IWorkbookData['sheets'] = {};
  const sheetOrder: string[] = [];
  namen.forEach((blattName, i) => {
    const ws = mappe.Sheets[blattName] ?? {};
    const id = `sheet-${i}`;
    const cellData: Record<number, Record<number, ICellData>> = {};
    let maxZeile = -1;
    let maxSpalte = -1;
    const bereich = ws['!ref'] ? XLSX.utils.decode_range(ws['!ref']) : null;
    if (bereich && (bereich.e.c > LETZTE_SPALTE || bereich.e.r > LETZTE_ZEILE))
      throw fehler('Die Tabelle hat Zellen ausserhalb von XFD1048576.', 'The spreadsheet has cells beyond XFD1048576.');
    for (const adresse of Object.keys(ws)) {
      if (adresse[0] === '!') continue;
      const zelle = ws[adresse] as XLSX.CellObject;
      const { r, c } = XLSX.utils.decode_cell(adresse);
      if (c > LETZTE_SPALTE || r > LETZTE_ZEILE || c < 0 || r < 0)
        throw fehler('Die Tabelle hat Zellen ausserhalb von XFD1048576.', 'The spreadsheet has cells beyond XFD1048576.');
      if (bereich && (r < bereich.s.r || r > bereich.e.r || c < bereich.s.c || c > bereich.e.c)) continue;
      const aus: ICellData = {};
      if (typeof zelle.f === 'string' && zelle.f !== '') {
        if (zelle.f.length > FORMEL_GRENZE)
          throw fehler(`Eine Formel ist länger als ${FORMEL_GRENZE} Zeichen.`, `A formula is longer than ${FORMEL_GRENZE} characters.`);
        aus.f = zelle.f.startsWith('=') ? zelle.f : `=${zelle.f}`;
      }
      if (zelle.v instanceof Date) aus.v = datumSeriell(zelle.v);
      else if (zelle.t === 'e') aus.v = zelle.w ?? '#N/A';
      else if (typeof zelle.v === 'number' || typeof zelle.v === 'boolean' || (typeof zelle.v === 'string' && zelle.v !== '')) aus.v = zelle.v;
      if (aus.f === undefined && aus.v === undefined) continue;
      const muster = zahlFormat(zelle.z);
      if (muster) aus.s = { n: { pattern: muster } };
      (cellData[r] ??= {})[c] = aus;
      maxZeile = Math.max(maxZeile, r);
      maxSpalte = Math.max(maxSpalte, c);
    }
    const mergeData = (ws['!merges'] ?? []).map((m) => {
      maxZeile = Math.max(maxZeile, m.e.r);
      maxSpalte = Math.max(maxSpalte, m.e.c);
      return { startRow: m.s.r, endRow: m.e.r, startColumn: m.s.c, endColumn: m.e.c };
    });
    const columnData: Record<number, { w?: number; hd?: 0 | 1 }> = {};
    (ws['!cols'] ?? []).forEach((s, c) => {
      if (!s) return;
      // The file's own width in characters decides: the codec's pixels and
      // characters follow a digit width it keeps from file to file.
      const w = s.width !== undefined ? s.width * 7 + 5 : (s.wpx ?? (s.wch !== undefined ? s.wch * 7 + 5 : undefined));
      const aus: { w?: number; hd?: 0 | 1 } = {};
      if (w !== undefined) aus.w = Math.round(w);
      if (s.hidden) aus.hd = 1;
      if (aus.w !== undefined || aus.hd) columnData[c] = aus;
    });
    const rowData: Record<number, { h?: number; hd?: 0 | 1 }> = {};
    (ws['!rows'] ?? []).forEach((s, r) => {
      if (!s) return;
      // The codec's pixel height equals the points (it counts 96 per inch for both), so the points decide.
      const h = s.hpt !== undefined ? (s.hpt * 4) / 3 : s.hpx;
      const aus: { h?: number; hd?: 0 | 1 } = {};
      if (h !== undefined) aus.h = Math.round(h);
      if (s.hidden) aus.hd = 1;
      if (aus.h !== undefined || aus.hd) rowData[r] = aus;
    });
    sheets[id] = {
      id,
      name: blattName || `Blatt${i + 1}`,
      cellData,
      mergeData,
      columnData,
      rowData,
      rowCount: Math.max(MIN_ZEILEN, maxZeile + 1),
      columnCount: Math.max(MIN_SPALTEN, maxSpalte + 1),
    } as Partial<IWorksheetData>;
    sheetOrder.push(id);
  });
  if (!sheetOrder.length) {
    sheets['sheet-0'] = { id: 'sheet-0', name: 'Blatt1', cellData: {}, mergeData: [], columnData: {}, rowData: {}, rowCount: MIN_ZEILEN, columnCount: MIN_SPALTEN };
    sheetOrder.push('sheet-0');
  }
  return { id: `wb-${jetzt}`, name, appVersion: '', locale: 'enUS' as IWorkbookData['locale'], sheetOrder, styles: {}, sheets, resources: [] };
}

/** An empty workbook for a new document. */
export const leereMappe = (name: string, jetzt = Date.now()) => zuKomponente({ SheetNames: [], Sheets: {} }, name, jetzt);

/** Sheet names the formats accept: no \ / ? * [ ] :, at most 31 characters, each once (ignoring case). */
export function blattNamen(roh: (string | undefined)[]): string[] {
  const vergeben = new Set<string>();
  return roh.map((n) => {
    // Blanks and apostrophes at either end are refused by the formats too.
    let name = (n || 'Blatt').replace(/[\\/?*[\]:]/g, ' ').replace(/^[\s']+|[\s']+$/g, '');
    if (!name) name = 'Blatt';
    name = name.slice(0, 31);
    if (vergeben.has(name.toLowerCase())) {
      const stamm = name.slice(0, 28);
      for (let i = 2; ; i++) {
        const kandidat = `${stamm} ${i}`;
        if (!vergeben.has(kandidat.toLowerCase())) {
          name = kandidat;
          break;
        }
      }
    }
    vergeben.add(name.toLowerCase());
    return name;
  });
}

/**
 * The value of a component cell as a number, boolean or text: the component
 * marks typed numbers and logical values by their type and keeps rich text in
 * a document of its own, without a plain value.
 */
function zellWert(zelle: ICellData): ICellData['v'] {
  const v = zelle.v;
  if (zelle.t === 3 && (v === 1 || v === 0 || v === true || v === false || /^(true|false)$/i.test(String(v)))) return v === 1 || v === true || /^true$/i.test(String(v));
  if (zelle.t === 2 && typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v))) return Number(v);
  if ((v === undefined || v === null || v === '') && zelle.p?.body?.dataStream) return zelle.p.body.dataStream.replace(/\r?\n$/, '').replace(/\r/g, '\n');
  return v;
}

function muster(zelle: ICellData, styles: IWorkbookData['styles']): string | null {
  const stil = typeof zelle.s === 'string' ? styles[zelle.s] : zelle.s;
  return zahlFormat(stil?.n?.pattern);
}

/** The component's workbook as the codec's workbook. */
export function zuCodec(mappe: IWorkbookData): XLSX.WorkBook {
  const buch = XLSX.utils.book_new();
  const blaetter = mappe.sheetOrder.map((id) => mappe.sheets[id]).filter((s): s is Partial<IWorksheetData> => !!s);
  const namen = blattNamen(blaetter.map((s) => s.name));
  blaetter.forEach((blatt, i) => {
    const ws: XLSX.WorkSheet = {};
    let maxZeile = 0;
    let maxSpalte = 0;
    for (const [rText, zeile] of Object.entries(blatt.cellData ?? {}))
      for (const [cText, roh] of Object.entries(zeile ?? {})) {
        const zelle = roh as ICellData | null;
        if (!zelle) continue;
        const r = Number(rText);
        const c = Number(cText);
        const formel = typeof zelle.f === 'string' && zelle.f !== '' ? zelle.f.replace(/^=/, '') : null;
        const v = zellWert(zelle);
        let aus: XLSX.CellObject;
        if (typeof v === 'number') aus = { t: 'n', v };
        else if (typeof v === 'boolean') aus = { t: 'b', v };
        else if (v !== undefined && v !== null && String(v) !== '') aus = { t: 's', v: String(v) };
        else if (formel) aus = { t: 'n' } as XLSX.CellObject;
        else continue;
        if (formel) aus.f = formel;
        const z = muster(zelle, mappe.styles ?? {});
        if (z && aus.t !== 's') aus.z = z;
        ws[XLSX.utils.encode_cell({ r, c })] = aus;
        maxZeile = Math.max(maxZeile, r);
        maxSpalte = Math.max(maxSpalte, c);
      }
    const merges: XLSX.Range[] = [];
    for (const m of blatt.mergeData ?? []) {
      if (m.endRow < m.startRow || m.endColumn < m.startColumn || (m.endRow === m.startRow && m.endColumn === m.startColumn)) continue;
      merges.push({ s: { r: m.startRow, c: m.startColumn }, e: { r: m.endRow, c: m.endColumn } });
      maxZeile = Math.max(maxZeile, m.endRow);
      maxSpalte = Math.max(maxSpalte, m.endColumn);
    }
    if (merges.length) ws['!merges'] = merges;
    const cols: XLSX.ColInfo[] = [];
    for (const [c, s] of Object.entries(blatt.columnData ?? {})) if (s && (s.w !== undefined || s.hd)) cols[Number(c)] = { width: s.w !== undefined ? Math.max(0, s.w - 5) / 7 : undefined, hidden: s.hd === 1 };
    if (cols.length) ws['!cols'] = cols;
    const rows: XLSX.RowInfo[] = [];
    for (const [r, s] of Object.entries(blatt.rowData ?? {})) if (s && (s.h !== undefined || s.hd)) rows[Number(r)] = { hpt: s.h !== undefined ? (s.h * 3) / 4 : undefined, hidden: s.hd === 1 };
    if (rows.length) ws['!rows'] = rows;
    ws['!ref'] = XLSX.utils.encode_range({ s: { r: 0, c: 0 }, e: { r: maxZeile, c: maxSpalte } });
    XLSX.utils.book_append_sheet(buch, ws, namen[i]);
  });
  if (!buch.SheetNames.length) XLSX.utils.book_append_sheet(buch, { '!ref': 'A1' }, 'Blatt1');
  return buch;
}

const UTF8_BOM = new Uint8Array([0xef, 0xbb, 0xbf]);

/** The file of a component workbook; CSV holds only the first sheet, as UTF-8 with a byte-order mark. */
export function dateiSchreiben(mappe: IWorkbookData, format: Format): Uint8Array {
  const buch = zuCodec(mappe);
  if (format === 'csv') {
    const text = new TextEncoder().encode(XLSX.utils.sheet_to_csv(buch.Sheets[buch.SheetNames[0]]));
    const aus = new Uint8Array(UTF8_BOM.length + text.length);
    aus.set(UTF8_BOM);
    aus.set(text, UTF8_BOM.length);
    return aus;
  }
  // The codec's ods writer drops a merge whose first cell is missing.
  if (format === 'ods')
    for (const ws of Object.values(buch.Sheets))
      for (const m of ws['!merges'] ?? []) ws[XLSX.utils.encode_cell(m.s)] ??= { t: 's', v: '' };
  const art: XLSX.BookType = format === 'xls' ? 'biff8' : format;
  return new Uint8Array(XLSX.write(buch, { type: 'array', bookType: art, cellStyles: true }) as ArrayBuffer);
}

function zellText(z: XLSX.CellObject | undefined): string {
  if (!z || z.v === undefined || z.v === null) return '';
  if (z.t === 'n' && z.z) {
    try {
      return XLSX.SSF.format(z.z, z.v);
    } catch {
      // A pattern the codec cannot format shows as the codec wrote it.
    }
  }
  if (z.w !== undefined) return z.w;
  if (z.t === 'b') return z.v ? 'TRUE' : 'FALSE';
  return String(z.v);
}

/**
 * The sheets as names and rows of formatted cell texts, for the PDF output:
 * the texts the saved workbook shows, taken from the codec's workbook before
 * it is written (a number without a format in "General").
 */
export function pdfBlaetter(mappe: IWorkbookData): Blatt[] {
  const buch = zuCodec(mappe);
  return buch.SheetNames.map((name) => {
    const ws = buch.Sheets[name];
    const zeilen: string[][] = [];
    if (!ws['!ref']) return { name, zeilen };
    const b = XLSX.utils.decode_range(ws['!ref']);
    for (let r = 0; r <= b.e.r; r++) {
      const zeile: string[] = [];
      for (let c = 0; c <= b.e.c; c++) {
        const z = ws[XLSX.utils.encode_cell({ r, c })];
        zeile.push(zellText(z?.t === 'n' && !z.z ? { ...z, z: 'General' } : z));
      }
      zeilen.push(zeile);
    }
    return { name, zeilen };
  });
}

// Parts of an xlsx that hold what the editor does not keep.
const VERLUST_TEILE = /^xl\/(comments[^/]*\.xml|threadedComments\/|drawings\/|charts\/|vmlDrawing|media\/|pivotTables\/)/i;
const VERLUST_BLATT = /<(dataValidations|conditionalFormatting|x14:dataValidations|x14:conditionalFormattings?)[\s>]/;

/** Whether an xlsx carries fonts, fills, borders, alignment, comments, drawings, validation or conditional formats. */
export async function xlsxVerliert(b: Uint8Array): Promise<boolean> {
  const eintraege = await zipEintraege(b);
  const text = (n: string) => new TextDecoder().decode(eintraege.get(n) ?? new Uint8Array());
  for (const name of eintraege.keys()) {
    if (VERLUST_TEILE.test(name)) return true;
    if (/^xl\/worksheets\/[^/]+\.xml$/i.test(name) && VERLUST_BLATT.test(text(name))) return true;
  }
  const stile = text('xl/styles.xml');
  const xfs = /<cellXfs[^>]*>([\s\S]*?)<\/cellXfs>/.exec(stile)?.[1] ?? '';
  for (const xf of xfs.match(/<xf\b[^>]*(\/>|>[\s\S]*?<\/xf>)/g) ?? []) {
    const wert = (a: string) => Number(new RegExp(`\\b${a}="(\\d+)"`).exec(xf)?.[1] ?? 0);
    if (wert('fontId') !== 0 || wert('fillId') > 1 || wert('borderId') !== 0) return true;
    if (/<alignment\b[^>]*\w+="/.test(xf)) return true;
  }
  return false;
}

/** Whether saving over the file needs the question first: xls and ods always, csv never, xlsx by its parts. */
export async function verlustFrage(b: Uint8Array, format: Format): Promise<boolean> {
  if (format === 'csv') return false;
  if (format === 'xls' || format === 'ods') return true;
  if (!(b[0] === 0x50 && b[1] === 0x4b)) return false;
  return xlsxVerliert(b).catch(() => true);
}
