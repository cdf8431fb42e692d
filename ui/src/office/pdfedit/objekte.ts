// Drawing objects of the PDF editor and how they are burnt into the pages:
// positions are points from the top-left corner of the page as shown (crop
// box, page rotation applied), turned into PDF space per page.
import {
  degrees,
  LineCapStyle,
  PDFCheckBox,
  PDFDocument,
  PDFNull,
  PDFRef,
  PDFTextField,
  rgb,
  StandardFonts,
  type PDFFont,
  type PDFPage,
  type RGB,
} from 'pdf-lib';
import { t } from '../../lib/sprache';

export type Werkzeug = 'waehlen' | 'text' | 'stift' | 'rechteck' | 'ellipse' | 'linie' | 'pfeil' | 'markieren' | 'abdecken' | 'bild';
export type Schrift = 'helvetica' | 'times' | 'courier';

export interface Bild {
  bytes: Uint8Array;
  typ: 'png' | 'jpg';
  url: string;
  b: number;
  h: number;
}

export interface Objekt {
  id: number;
  seite: number;
  art: Exclude<Werkzeug, 'waehlen'>;
  farbe: string;
  dicke: number;
  x: number;
  y: number;
  w: number;
  h: number;
  text?: string;
  groesse?: number;
  schrift?: Schrift;
  fett?: boolean;
  punkte?: [number, number][];
  bild?: Bild;
}

export interface Seitenbox {
  x: number;
  y: number;
  breite: number;
  hoehe: number;
  drehung: 0 | 90 | 180 | 270;
}

export interface Formfeld {
  name: string;
  typ: 'text' | 'check';
  wert: string;
  an: boolean;
}

export const START_FARBE = '#13235b';
export const MARKER_FARBE = '#ffe600';
export const A4: [number, number] = [595.28, 841.89];

/** The tools in the order of the bar: sign and tooltip. */
export const WERKZEUGE: { id: Werkzeug; zeichen: string; titel: () => string }[] = [
  { id: 'waehlen', zeichen: '➤', titel: () => t('Auswählen, verschieben, Grösse ändern (Entf löscht)', 'Select, move, resize (Del deletes)') },
  { id: 'text', zeichen: 'T', titel: () => t('Text schreiben – auf die Seite klicken', 'Write text – click on the page') },
  { id: 'stift', zeichen: '✎', titel: () => t('Freihand zeichnen', 'Free-hand drawing') },
  { id: 'rechteck', zeichen: '▭', titel: () => t('Rechteck', 'Rectangle') },
  { id: 'ellipse', zeichen: '◯', titel: () => t('Ellipse / Kreis', 'Ellipse / circle') },
  { id: 'linie', zeichen: '╱', titel: () => t('Linie', 'Line') },
  { id: 'pfeil', zeichen: '➝', titel: () => t('Pfeil', 'Arrow') },
  { id: 'markieren', zeichen: '🖍', titel: () => t('Markieren (Leuchtstift)', 'Highlight (marker)') },
  { id: 'abdecken', zeichen: '⬜', titel: () => t('Abdecken (weisse Fläche, z. B. um Text zu ersetzen)', 'Cover (white area, e.g. to replace text)') },
  { id: 'bild', zeichen: '🖼', titel: () => t('Bild einfügen (PNG/JPG) – danach auf die Seite klicken', 'Insert picture (PNG/JPG) – then click on the page') },
];

export const LINIEN_WERKZEUGE: Werkzeug[] = ['stift', 'rechteck', 'ellipse', 'linie', 'pfeil'];
export const GROESSE_AENDERBAR: Objekt['art'][] = ['rechteck', 'ellipse', 'markieren', 'abdecken', 'bild'];

export function drehungNormal(w: number): Seitenbox['drehung'] {
  const n = ((Math.round(w) % 360) + 360) % 360;
  return n === 90 || n === 180 || n === 270 ? n : 0;
}

/** The picture kind from the first bytes, else from the name; null for anything else. */
export function bildTyp(bytes: Uint8Array, name: string): 'png' | 'jpg' | null {
  if (bytes[0] === 137 && bytes[1] === 80) return 'png';
  if (bytes[0] === 255 && bytes[1] === 216) return 'jpg';
  const n = name.toLowerCase();
  if (n.endsWith('.png')) return 'png';
  if (n.endsWith('.jpg') || n.endsWith('.jpeg')) return 'jpg';
  return null;
}

/** A shown point of a page in PDF coordinates. */
export function nachPdf(box: Seitenbox, x: number, y: number): [number, number] {
  switch (box.drehung) {
    case 90:
      return [box.x + y, box.y + x];
    case 180:
      return [box.x + box.breite - x, box.y + y];
    case 270:
      return [box.x + box.breite - y, box.y + box.hoehe - x];
    default:
      return [box.x + x, box.y + box.hoehe - y];
  }
}

/** The shown size of a page: width and height exchanged at 90 and 270. */
export function gezeigteGroesse(box: Seitenbox): { b: number; h: number } {
  return box.drehung === 90 || box.drehung === 270 ? { b: box.hoehe, h: box.breite } : { b: box.breite, h: box.hoehe };
}

export function farbeRgb(hex: string): RGB {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex);
  if (!m) return rgb(0, 0, 0);
  return rgb(parseInt(m[1], 16) / 255, parseInt(m[2], 16) / 255, parseInt(m[3], 16) / 255);
}

/** The object's rectangle with its corners ordered. */
export function rahmen(o: Objekt): { x: number; y: number; w: number; h: number } {
  return { x: Math.min(o.x, o.x + o.w), y: Math.min(o.y, o.y + o.h), w: Math.abs(o.w), h: Math.abs(o.h) };
}

export function seitenboxen(doc: PDFDocument): Seitenbox[] {
  return doc.getPages().map((p) => {
    const c = p.getCropBox();
    return { x: c.x, y: c.y, breite: c.width, hoehe: c.height, drehung: drehungNormal(p.getRotation().angle) };
  });
}

export function formfelder(doc: PDFDocument): Formfeld[] {
  const aus: Formfeld[] = [];
  let felder;
  try {
    felder = doc.getForm().getFields();
  } catch {
    return aus;
  }
  for (const f of felder) {
    try {
      if (f instanceof PDFTextField) aus.push({ name: f.getName(), typ: 'text', wert: f.getText() ?? '', an: false });
      else if (f instanceof PDFCheckBox) aus.push({ name: f.getName(), typ: 'check', wert: '', an: f.isChecked() });
    } catch {
      // a field the library cannot read is left out
    }
  }
  return aus;
}

export function formularSetzen(doc: PDFDocument, felder: Formfeld[]): void {
  const form = doc.getForm();
  for (const f of felder) {
    if (f.typ === 'text') form.getTextField(f.name).setText(f.wert);
    else if (f.an) form.getCheckBox(f.name).check();
    else form.getCheckBox(f.name).uncheck();
  }
}

const SCHRIFTEN: Record<Schrift, [StandardFonts, StandardFonts]> = {
  helvetica: [StandardFonts.Helvetica, StandardFonts.HelveticaBold],
  times: [StandardFonts.TimesRoman, StandardFonts.TimesRomanBold],
  courier: [StandardFonts.Courier, StandardFonts.CourierBold],
};

/** Characters the font cannot encode become "?". */
function kodierbar(font: PDFFont, text: string): string {
  const satz = new Set(font.getCharacterSet());
  return [...text].map((c) => (satz.has(c.codePointAt(0)!) ? c : '?')).join('');
}

/** Burns the objects into the pages they belong to; objects of missing pages are skipped. */
export async function einbrennen(doc: PDFDocument, objekte: Objekt[]): Promise<void> {
  const seiten = doc.getPages();
  const boxen = seitenboxen(doc);
  const fonts = new Map<StandardFonts, PDFFont>();
  const font = async (n: StandardFonts) => {
    let f = fonts.get(n);
    if (!f) fonts.set(n, (f = await doc.embedFont(n)));
    return f;
  };
  for (const o of objekte) {
    const seite = seiten[o.seite - 1];
    const box = boxen[o.seite - 1];
    if (!seite || !box) continue;
    await zeichnen(doc, seite, box, o, font);
  }
}

async function zeichnen(doc: PDFDocument, seite: PDFPage, box: Seitenbox, o: Objekt, font: (n: StandardFonts) => Promise<PDFFont>) {
  const farbe = farbeRgb(o.farbe);
  const p = (x: number, y: number) => nachPdf(box, x, y);
  const r = rahmen(o);
  const [ax, ay] = p(r.x, r.y);
  const [bx, by] = p(r.x + r.w, r.y + r.h);
  const pdfRahmen = { x: Math.min(ax, bx), y: Math.min(ay, by), width: Math.abs(bx - ax), height: Math.abs(by - ay) };
  const dicke = o.dicke;
  switch (o.art) {
    case 'text': {
      const groesse = o.groesse ?? 14;
      const f = await font(SCHRIFTEN[o.schrift ?? 'helvetica'][o.fett ? 1 : 0]);
      (o.text ?? '').split('\n').forEach((zeile, i) => {
        if (!zeile) return;
        const [x, y] = p(o.x, o.y + groesse * (0.86 + 1.2 * i));
        seite.drawText(kodierbar(f, zeile), { x, y, size: groesse, font: f, color: farbe, rotate: degrees(box.drehung) });
      });
      return;
    }
    case 'stift': {
      const pkt = (o.punkte ?? []).map(([x, y]) => p(x, y));
      if (pkt.length === 1) seite.drawCircle({ x: pkt[0][0], y: pkt[0][1], size: dicke / 2, color: farbe });
      for (let i = 1; i < pkt.length; i++)
        seite.drawLine({ start: { x: pkt[i - 1][0], y: pkt[i - 1][1] }, end: { x: pkt[i][0], y: pkt[i][1] }, thickness: dicke, color: farbe, lineCap: LineCapStyle.Round });
      return;
    }
    case 'rechteck':
      seite.drawRectangle({ ...pdfRahmen, borderColor: farbe, borderWidth: dicke });
      return;
    case 'ellipse':
      seite.drawEllipse({
        x: pdfRahmen.x + pdfRahmen.width / 2,
        y: pdfRahmen.y + pdfRahmen.height / 2,
        xScale: pdfRahmen.width / 2,
        yScale: pdfRahmen.height / 2,
        borderColor: farbe,
        borderWidth: dicke,
      });
      return;
    case 'markieren':
      seite.drawRectangle({ ...pdfRahmen, color: farbe, opacity: 0.35 });
      return;
    case 'abdecken':
      seite.drawRectangle({ ...pdfRahmen, color: rgb(1, 1, 1) });
      return;
    case 'linie':
    case 'pfeil': {
      const [x1, y1] = p(o.x, o.y);
      const [x2, y2] = p(o.x + o.w, o.y + o.h);
      const strich = (ex: number, ey: number) =>
        seite.drawLine({ start: { x: x2, y: y2 }, end: { x: ex, y: ey }, thickness: dicke, color: farbe, lineCap: LineCapStyle.Round });
      seite.drawLine({ start: { x: x1, y: y1 }, end: { x: x2, y: y2 }, thickness: dicke, color: farbe, lineCap: LineCapStyle.Round });
      if (o.art === 'pfeil') {
        const winkel = Math.atan2(y2 - y1, x2 - x1);
        const laenge = Math.max(8, 4 * dicke);
        for (const s of [1, -1]) strich(x2 + laenge * Math.cos(winkel + s * 0.85 * Math.PI), y2 + laenge * Math.sin(winkel + s * 0.85 * Math.PI));
      }
      return;
    }
    case 'bild': {
      if (!o.bild) return;
      const bild = o.bild.typ === 'png' ? await doc.embedPng(o.bild.bytes) : await doc.embedJpg(o.bild.bytes);
      const [x, y] = p(r.x, r.y + r.h);
      seite.drawImage(bild, { x, y, width: r.w, height: r.h, rotate: degrees(box.drehung) });
      return;
    }
  }
}

/**
 * Flattening deletes the fields' objects and leaves their numbers unused;
 * poppler then stumbles over the cross-reference table. Each unused number
 * gets a null object.
 */
export function nummernFuellen(doc: PDFDocument): void {
  const c = doc.context;
  const da = new Set(c.enumerateIndirectObjects().map(([r]) => r.objectNumber));
  for (let n = 1; n <= c.largestObjectNumber; n++) if (!da.has(n)) c.assign(PDFRef.of(n), PDFNull);
}

/** Page sizes and placement of a picture as a page of its own: landscape A4 for a wide picture, margins of 36 points, never enlarged. */
export function bildSeite(b: number, h: number): { seite: [number, number]; x: number; y: number; w: number; h: number } {
  const [sb, sh] = b > h ? [A4[1], A4[0]] : A4;
  const s = Math.min((sb - 72) / b, (sh - 72) / h, 1);
  const w = b * s;
  const hh = h * s;
  return { seite: [sb, sh], x: (sb - w) / 2, y: (sh - hh) / 2, w, h: hh };
}

/** A new document: one blank A4 page. */
export async function leeresPdf(): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  doc.addPage(A4);
  return doc.save();
}
