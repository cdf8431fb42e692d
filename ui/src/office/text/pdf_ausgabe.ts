// PDF output of text documents and spreadsheets with the standard PDF fonts
// only (nothing embedded): the flowing text layout and the sheet grid.
import type { JSONContent } from '@tiptap/core';
import { PDFDocument, type PDFImage } from 'pdf-lib';
import { base64Bytes, bildAdresseNormal, DATEN_BILD } from './bildadresse';
import { bildgroesse, type Bildgroesse } from './bildgroesse';
import { Fluss } from './pdf/fluss';
import { blaetterZeichnen } from './pdf/raster';

/** One sheet of a spreadsheet: its name and its rows of cell texts. */
export interface Blatt {
  name: string;
  zeilen: string[][];
}

/** GIF has no place in a PDF: drawn on a canvas as PNG where one exists. */
async function gifAlsPng(bytes: Uint8Array): Promise<Uint8Array | null> {
  if (typeof document === 'undefined') return null;
  try {
    const bild = await createImageBitmap(new Blob([bytes as BlobPart], { type: 'image/gif' }));
    const canvas = document.createElement('canvas');
    canvas.width = bild.width;
    canvas.height = bild.height;
    canvas.getContext('2d')?.drawImage(bild, 0, 0);
    return base64Bytes(canvas.toDataURL('image/png').split(',')[1]);
  } catch {
    return null;
  }
}

function bildAdressen(n: JSONContent, aus: Set<string>) {
  if (n.type === 'image' && typeof n.attrs?.src === 'string') aus.add(n.attrs.src);
  for (const k of n.content ?? []) bildAdressen(k, aus);
}

function adressenErsetzen(n: JSONContent, neu: Map<string, string>): JSONContent {
  const kopie: JSONContent = { ...n };
  if (n.type === 'image' && typeof n.attrs?.src === 'string') kopie.attrs = { ...n.attrs, src: neu.get(n.attrs.src) ?? '' };
  if (n.content) kopie.content = n.content.map((k) => adressenErsetzen(k, neu));
  return kopie;
}

/** The PDF of an editor document (A4 portrait). */
export async function textAlsPdf(dokument: JSONContent): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const adressen = new Set<string>();
  bildAdressen(dokument, adressen);
  const neu = new Map<string, string>();
  for (const a of adressen) neu.set(a, await bildAdresseNormal(a));
  const bilder = new Map<string, PDFImage | null>();
  const groessen = new Map<string, Bildgroesse | null>();
  for (const a of new Set(neu.values())) {
    const m = DATEN_BILD.exec(a);
    if (!m) continue;
    try {
      let bytes = base64Bytes(m[2]);
      groessen.set(a, bildgroesse(bytes));
      if (/^gif$/i.test(m[1])) bytes = (await gifAlsPng(bytes)) ?? new Uint8Array();
      bilder.set(a, /^png$/i.test(m[1]) || /^gif$/i.test(m[1]) ? await doc.embedPng(bytes) : await doc.embedJpg(bytes));
    } catch {
      bilder.set(a, null);
    }
  }
  new Fluss(doc, bilder, groessen).block(adressenErsetzen(dokument, neu), 0);
  return doc.save();
}

/** The PDF of a spreadsheet's sheets. */
export async function blaetterAlsPdf(blaetter: Blatt[]): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  blaetterZeichnen(doc, blaetter);
  return doc.save();
}
