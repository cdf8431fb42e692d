// The editor's document written as WordprocessingML: one numbering
// definition for numbered lists, one section, runs with their text style, and
// pictures and tables sized for a page of about 9,000 twips of text width.
import type { JSONContent } from '@tiptap/core';
import {
  AlignmentType,
  BorderStyle,
  Document,
  ExternalHyperlink,
  HeadingLevel,
  ImageRun,
  LevelFormat,
  Packer,
  Paragraph,
  ShadingType,
  Table,
  TableCell,
  TableLayoutType,
  TableRow,
  TextRun,
  UnderlineType,
  WidthType,
  type IParagraphOptions,
  type ParagraphChild,
} from 'docx';
import { base64Bytes, bildAdresseNormal, DATEN_BILD } from './bildadresse';
import { bildgroesse } from './bildgroesse';
import { hervorhebungName, textStil } from './schrift';

export const TABELLE_GESAMT = 9000;
export const BILD_BREITE = 600;
const ZWEIG_TWIPS = 15; // twips per pixel

type Block = Paragraph | Table;
type Bildtyp = 'png' | 'jpg' | 'gif';

/** What a paragraph inherits from the blocks around it. */
interface Umfeld {
  liste?: { art: 'ol' | 'ul'; ebene: number };
  zitat?: boolean;
  kopf?: boolean; // inside a header cell
}

const AUSRICHTUNG = { center: AlignmentType.CENTER, right: AlignmentType.RIGHT, justify: AlignmentType.JUSTIFIED } as const;
const UEBERSCHRIFT = [HeadingLevel.HEADING_1, HeadingLevel.HEADING_2, HeadingLevel.HEADING_3, HeadingLevel.HEADING_4, HeadingLevel.HEADING_5];

function zahl(x: unknown): number | undefined {
  const n = typeof x === 'number' ? x : typeof x === 'string' ? parseFloat(x) : NaN;
  return Number.isFinite(n) && n > 0 ? n : undefined;
}

/** Width and height written for a picture: its own attributes or its natural size, at most 600 wide. */
export function bildmass(attrs: Record<string, unknown>, natuerlich: { breite: number; hoehe: number } | null): { breite: number; hoehe: number } {
  const nat = natuerlich ?? { breite: 400, hoehe: 300 };
  let breite = zahl(attrs.width) ?? nat.breite;
  let hoehe = zahl(attrs.height) ?? (nat.breite > 0 ? (nat.hoehe * breite) / nat.breite : 300);
  if (breite > BILD_BREITE) {
    hoehe = (hoehe * BILD_BREITE) / breite;
    breite = BILD_BREITE;
  }
  return { breite: Math.max(1, Math.round(breite)), hoehe: Math.max(1, Math.round(hoehe)) };
}

/** Column widths in twips from the first row, scaled to 9,000 when wider; null when a cell lacks them. */
export function spaltenbreiten(tabelle: JSONContent): number[] | null {
  const zellen = tabelle.content?.[0]?.content ?? [];
  if (!zellen.length) return null;
  const breiten: number[] = [];
  for (const zelle of zellen) {
    const spanne = Math.max(1, Number(zelle.attrs?.colspan) || 1);
    const w = zelle.attrs?.colwidth;
    if (!Array.isArray(w) || w.length !== spanne || !w.every((x) => zahl(x) !== undefined)) return null;
    breiten.push(...w.map((x: number) => Number(x) * ZWEIG_TWIPS));
  }
  const summe = breiten.reduce((a, b) => a + b, 0);
  if (summe <= TABELLE_GESAMT) return breiten.map(Math.round);
  return breiten.map((b) => Math.round((b * TABELLE_GESAMT) / summe));
}

function laeufe(inhalt: JSONContent[] | undefined, umfeld: Umfeld): ParagraphChild[] {
  const aus: ParagraphChild[] = [];
  let link: { href: string; kinder: TextRun[] } | null = null;
  const linkAbschliessen = () => {
    if (link) aus.push(new ExternalHyperlink({ link: link.href, children: link.kinder }));
    link = null;
  };
  for (const knoten of inhalt ?? []) {
    if (knoten.type === 'hardBreak') {
      linkAbschliessen();
      aus.push(new TextRun({ break: 1 }));
      continue;
    }
    if (knoten.type !== 'text' || !knoten.text) continue;
    const marken = new Map((knoten.marks ?? []).map((m) => [m.type, m.attrs ?? {}]));
    const stil = textStil(marken.get('textStyle') as Record<string, unknown> | undefined);
    const lauf = new TextRun({
      text: knoten.text,
      bold: marken.has('bold') || umfeld.kopf || undefined,
      italics: marken.has('italic') || undefined,
      underline: marken.has('underline') ? { type: UnderlineType.SINGLE } : undefined,
      strike: marken.has('strike') || undefined,
      font: marken.has('code') ? 'Consolas' : stil.schrift,
      size: stil.groesse ? Math.round(stil.groesse * 2) : undefined,
      color: stil.farbe,
      highlight: stil.hinter ? (hervorhebungName(stil.hinter) as never) : undefined,
    });
    const href = marken.get('link')?.href;
    if (typeof href === 'string' && href) {
      if (link && link.href !== href) linkAbschliessen();
      if (!link) link = { href, kinder: [] };
      link.kinder.push(lauf);
    } else {
      linkAbschliessen();
      aus.push(lauf);
    }
  }
  linkAbschliessen();
  return aus;
}

function absatzOptionen(umfeld: Umfeld): IParagraphOptions {
  const o: { -readonly [K in keyof IParagraphOptions]: IParagraphOptions[K] } = {};
  if (umfeld.liste) {
    if (umfeld.liste.art === 'ol') o.numbering = { reference: 'ol', level: Math.min(umfeld.liste.ebene, 3) };
    else o.bullet = { level: umfeld.liste.ebene };
  }
  if (umfeld.zitat) {
    o.indent = { left: 720 };
    o.border = { left: { style: BorderStyle.SINGLE, size: 12, space: 12, color: 'CCCCCC' } };
  }
  return o;
}

function ausrichtung(knoten: JSONContent) {
  const a: unknown = knoten.attrs?.textAlign;
  return a === 'center' || a === 'right' || a === 'justify' ? AUSRICHTUNG[a] : undefined;
}

async function bildAbsatz(knoten: JSONContent, umfeld: Umfeld): Promise<Paragraph> {
  const attrs = knoten.attrs ?? {};
  const src = await bildAdresseNormal(attrs.src);
  const m = DATEN_BILD.exec(src);
  if (!m) return new Paragraph(absatzOptionen(umfeld));
  const typ: Bildtyp = m[1].toLowerCase() === 'gif' ? 'gif' : m[1].toLowerCase() === 'png' ? 'png' : 'jpg';
  let daten: Uint8Array;
  try {
    daten = base64Bytes(m[2]);
  } catch {
    return new Paragraph(absatzOptionen(umfeld));
  }
  const mass = bildmass(attrs, bildgroesse(daten));
  const alt = typeof attrs.alt === 'string' && attrs.alt ? attrs.alt : undefined;
  return new Paragraph({
    ...absatzOptionen(umfeld),
    children: [
      new ImageRun({
        type: typ,
        data: daten,
        transformation: { width: mass.breite, height: mass.hoehe },
        altText: alt ? { name: alt, description: alt, title: alt } : undefined,
      }),
    ],
  });
}

async function tabelle(knoten: JSONContent): Promise<Table> {
  const breiten = spaltenbreiten(knoten);
  const zeilen: TableRow[] = [];
  for (const zeile of knoten.content ?? []) {
    const zellen: TableCell[] = [];
    const alleKopf = (zeile.content ?? []).length > 0 && (zeile.content ?? []).every((z) => z.type === 'tableHeader');
    for (const zelle of zeile.content ?? []) {
      const kopf = zelle.type === 'tableHeader';
      let kinder = await bloecke(zelle.content, { kopf });
      if (!kinder.length) kinder = [new Paragraph({})];
      const spalten = Number(zelle.attrs?.colspan) || 1;
      const reihen = Number(zelle.attrs?.rowspan) || 1;
      zellen.push(
        new TableCell({
          children: kinder,
          columnSpan: spalten > 1 ? spalten : undefined,
          rowSpan: reihen > 1 ? reihen : undefined,
          shading: kopf ? { fill: 'EEEEEE', type: ShadingType.CLEAR, color: 'auto' } : undefined,
        }),
      );
    }
    if (zellen.length) zeilen.push(new TableRow({ children: zellen, tableHeader: alleKopf || undefined }));
  }
  if (breiten) {
    const summe = breiten.reduce((a, b) => a + b, 0);
    return new Table({ rows: zeilen, columnWidths: breiten, layout: TableLayoutType.FIXED, width: { size: summe, type: WidthType.DXA } });
  }
  return new Table({ rows: zeilen, width: { size: '100%', type: WidthType.PERCENTAGE } });
}

async function bloecke(inhalt: JSONContent[] | undefined, umfeld: Umfeld): Promise<Block[]> {
  const aus: Block[] = [];
  for (const knoten of inhalt ?? []) aus.push(...(await block(knoten, umfeld)));
  return aus;
}

async function block(knoten: JSONContent, umfeld: Umfeld): Promise<Block[]> {
  switch (knoten.type) {
    case 'paragraph':
      return [new Paragraph({ ...absatzOptionen(umfeld), alignment: ausrichtung(knoten), children: laeufe(knoten.content, umfeld) })];
    case 'heading': {
      const ebene = Number(knoten.attrs?.level) || 1;
      return [
        new Paragraph({
          ...absatzOptionen(umfeld),
          heading: UEBERSCHRIFT[ebene - 1] ?? HeadingLevel.HEADING_6,
          alignment: ausrichtung(knoten),
          children: laeufe(knoten.content, umfeld),
        }),
      ];
    }
    case 'bulletList':
    case 'orderedList': {
      const ebene = umfeld.liste ? umfeld.liste.ebene + 1 : 0;
      const art = knoten.type === 'orderedList' ? 'ol' : 'ul';
      return bloecke(knoten.content, { ...umfeld, liste: { art, ebene } });
    }
    case 'blockquote':
      return bloecke(knoten.content, { ...umfeld, zitat: true });
    case 'codeBlock': {
      const text = (knoten.content ?? []).map((k) => k.text ?? '').join('');
      return text.split('\n').map((zeile) => new Paragraph({ ...absatzOptionen(umfeld), children: [new TextRun({ text: zeile, font: 'Consolas' })] }));
    }
    case 'image':
      return [await bildAbsatz(knoten, umfeld)];
    case 'table':
      return [await tabelle(knoten)];
    case 'horizontalRule':
      return [new Paragraph({ border: { bottom: { style: BorderStyle.SINGLE, size: 6, space: 1, color: '999999' } } })];
    default:
      // list items, cells and anything unknown give their content
      return bloecke(knoten.content, umfeld);
  }
}

/** The DOCX bytes of an editor document. */
export async function docxSchreiben(dokument: JSONContent): Promise<Uint8Array> {
  let inhalt = await bloecke(dokument.content, {});
  if (!inhalt.length) inhalt = [new Paragraph({})];
  const doc = new Document({
    numbering: {
      config: [
        {
          reference: 'ol',
          levels: [0, 1, 2, 3].map((ebene) => ({
            level: ebene,
            format: LevelFormat.DECIMAL,
            text: `%${ebene + 1}.`,
            alignment: AlignmentType.START,
            style: { paragraph: { indent: { left: 720 * (ebene + 1), hanging: 360 } } },
          })),
        },
      ],
    },
    sections: [{ children: inhalt }],
  });
  return new Uint8Array(await Packer.toArrayBuffer(doc));
}
