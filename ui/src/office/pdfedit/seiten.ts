// Page and form operations of the PDF editor, each on a loaded document and
// the current page (index from 0); the answer is the page to go to next.
import { degrees, PDFDocument } from 'pdf-lib';
import { t } from '../../lib/sprache';
import { bildSeite, drehungNormal, formularSetzen, type Formfeld } from './objekte';

export type Operation =
  | { art: 'drehen' }
  | { art: 'loeschen' }
  | { art: 'leer' }
  | { art: 'duplizieren' }
  | { art: 'vor' }
  | { art: 'zurueck' }
  | { art: 'pdf'; bytes: Uint8Array }
  | { art: 'bild'; bytes: Uint8Array; typ: 'png' | 'jpg' }
  | { art: 'formular'; felder: Formfeld[] };

const fehler = (de: string, en: string) => ({ code: 'other', message: t(de, en) });

/** A PDF to insert; encrypted files are refused, not opened. */
export async function fremdesPdf(bytes: Uint8Array): Promise<PDFDocument> {
  let doc: PDFDocument;
  let seiten = 0;
  try {
    doc = await PDFDocument.load(bytes, { updateMetadata: false });
    seiten = doc.getPageCount();
  } catch (e) {
    if (e instanceof Error && /encrypted/i.test(e.message)) throw fehler('Die PDF ist verschlüsselt.', 'The PDF is encrypted.');
    throw fehler('Die PDF lässt sich nicht lesen.', 'The PDF cannot be read.');
  }
  // A damaged file may parse into a document without pages.
  if (seiten === 0) throw fehler('Die PDF lässt sich nicht lesen.', 'The PDF cannot be read.');
  return doc;
}

/** Applies one operation; the answer is the new current page (from 0) and how many pages were inserted. */
export async function anwenden(doc: PDFDocument, i: number, op: Operation): Promise<{ seite: number; eingefuegt?: number }> {
  const seite = doc.getPage(i);
  const n = doc.getPageCount();
  switch (op.art) {
    case 'drehen':
      seite.setRotation(degrees((drehungNormal(seite.getRotation().angle) + 90) % 360));
      return { seite: i };
    case 'loeschen':
      if (n <= 1) throw fehler('Die letzte Seite lässt sich nicht löschen.', 'The last page cannot be deleted.');
      doc.removePage(i);
      return { seite: Math.min(i, n - 2) };
    case 'leer': {
      const { width, height } = seite.getSize();
      doc.insertPage(i + 1, [width, height]);
      return { seite: i + 1 };
    }
    case 'duplizieren': {
      const [kopie] = await doc.copyPages(doc, [i]);
      doc.insertPage(i + 1, kopie);
      return { seite: i + 1 };
    }
    case 'vor':
    case 'zurueck': {
      const ziel = op.art === 'vor' ? i - 1 : i + 1;
      if (ziel < 0 || ziel >= n) return { seite: i };
      doc.removePage(i);
      doc.insertPage(ziel, seite);
      return { seite: ziel };
    }
    case 'pdf': {
      const fremd = await fremdesPdf(op.bytes);
      const kopien = await doc.copyPages(fremd, fremd.getPageIndices());
      kopien.forEach((k, j) => doc.insertPage(i + 1 + j, k));
      return { seite: i, eingefuegt: kopien.length };
    }
    case 'bild': {
      const bild = op.typ === 'png' ? await doc.embedPng(op.bytes) : await doc.embedJpg(op.bytes);
      const lage = bildSeite(bild.width, bild.height);
      const neu = doc.insertPage(i + 1, lage.seite);
      neu.drawImage(bild, { x: lage.x, y: lage.y, width: lage.w, height: lage.h });
      return { seite: i + 1 };
    }
    case 'formular':
      formularSetzen(doc, op.felder);
      return { seite: i };
  }
}
