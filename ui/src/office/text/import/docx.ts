// DOCX into editor HTML: the archive is prepared so that the converter keeps
// what the editor shows (run colours as named styles, picture sizes in the
// picture's description), runs and paragraphs carry private-use markers
// through the sanitiser, and the markers become styles afterwards.
import type JSZip from 'jszip';
import mammoth from 'mammoth';
import { htmlSaeubern } from '../../../mail/saeubern';
import { bildAblegen } from '../bildadresse';
import { bildgroesse } from '../bildgroesse';
import { ausrichtungAusWml, farbeNormal, groesseNormal, hervorhebungHex, hervorhebungName, schriftNormal } from '../schrift';
import { fehler } from './fehler';
import { utf8, zipMitErsetzt } from './zip';

export const HAUPTTEIL = 'word/document.xml';
const FARBSTIL = 'kvfarbe-';
// Start and end of a styled run's index, end of the run, alignment, picture size and its end.
const LAUF_AN = '\uE000';
const LAUF_INDEX_ENDE = '\uE001';
const LAUF_ENDE = '\uE002';
const AUSRICHTUNG = '\uE003';
const BILD_AN = '\uE004';
const BILD_ENDE = '\uE005';

const attribut = (tag: string, name: string) => new RegExp(`\\s${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`).exec(tag);
const attributWert = (tag: string, name: string) => {
  const m = attribut(tag, name);
  return m ? (m[1] ?? m[2] ?? '') : undefined;
};

/** Per table in document order, the pixel widths of its grid columns (empty without a grid). */
export function spaltenbreiten(xml: string): number[][] {
  const listen: number[][] = [];
  const tabelle = /<w:tbl[\s>]/g;
  for (let m = tabelle.exec(xml); m; m = tabelle.exec(xml)) {
    // The grid stands before the table's first row or nested table.
    const rest = xml.slice(m.index + 6);
    const ende = rest.search(/<w:(tr|tbl)[\s>]/);
    const kopf = ende < 0 ? rest : rest.slice(0, ende);
    const gitter = /<w:tblGrid[\s>][\s\S]*?<\/w:tblGrid>/.exec(kopf);
    listen.push(
      gitter
        ? [...gitter[0].matchAll(/<w:gridCol\b[^>]*>/g)].map((g) => Math.max(20, Math.round(Number(attributWert(g[0], 'w:w') ?? 0) / 15) || 20))
        : [],
    );
  }
  return listen;
}

/** Each run-property block's content, rewritten by `f` (null keeps it). */
const laufEigenschaften = (xml: string, f: (inhalt: string) => string | null) =>
  xml.replace(/<w:rPr(\s[^>]*)?>([\s\S]*?)<\/w:rPr>/g, (ganz, attrs: string | undefined, inhalt: string) => {
    const neu = f(inhalt);
    return neu === null ? ganz : `<w:rPr${attrs ?? ''}>${neu}</w:rPr>`;
  });

/** Run properties with a direct colour get the run style that names it. */
export function farbenAlsStil(xml: string): string {
  if (!xml.includes('<w:color ')) return xml;
  return laufEigenschaften(xml, (inhalt) => {
    if (/<w:rStyle[\s/>]/.test(inhalt)) return null;
    const farbe = /<w:color\b[^>]*>/.exec(inhalt);
    const hex = farbe ? farbeNormal(attributWert(farbe[0], 'w:val') ?? '') : undefined;
    return !hex || hex === '000000' ? null : `<w:rStyle w:val="${FARBSTIL}${hex}"/>${inhalt}`;
  });
}

/**
 * Run shading (what LibreOffice writes for a run's background) becomes the
 * highlight of its colour, or the nearest offered one, so the editor shows it.
 */
export function schattierungAlsHervorhebung(xml: string): string {
  if (!xml.includes('<w:shd ')) return xml;
  return laufEigenschaften(xml, (inhalt) => {
    if (/<w:highlight[\s/>]/.test(inhalt)) return null;
    const schatten = /<w:shd\b[^>]*>/.exec(inhalt);
    const hex = schatten ? farbeNormal(attributWert(schatten[0], 'w:fill') ?? '') : undefined;
    return hex ? inhalt.replace(schatten![0], `<w:highlight w:val="${hervorhebungName(hex)}"/>${schatten![0]}`) : null;
  });
}

/** Drawings with an extent get the size marker at the front of their description. */
export function bildgroessenMarkieren(xml: string): string {
  if (!xml.includes('<wp:extent ')) return xml;
  return xml.replace(/<w:drawing>[\s\S]*?<\/w:drawing>/g, (zeichnung) => {
    const ausdehnung = /<wp:extent\b[^>]*>/.exec(zeichnung);
    if (!ausdehnung) return zeichnung;
    const breite = Math.round(Number(attributWert(ausdehnung[0], 'cx')) / 9525);
    const hoehe = Math.round(Number(attributWert(ausdehnung[0], 'cy')) / 9525);
    if (!(breite > 0 && breite < 20000 && hoehe > 0 && hoehe < 20000)) return zeichnung;
    const marke = `${BILD_AN}${breite}x${hoehe}${BILD_ENDE}`;
    return zeichnung.replace(/<wp:docPr\b[^>]*>/, (tag) => {
      const descr = attribut(tag, 'descr');
      if (descr) return tag.replace(descr[0], descr[0].replace(/=\s*(["'])/, `=$1${marke}`));
      const titel = attributWert(tag, 'title') ?? '';
      return tag.replace(/^<wp:docPr/, `<wp:docPr descr="${marke}${titel}"`);
    });
  });
}

// Empty elements the converter reads nowhere, so leaving them out changes
// nothing it gives; fewer nodes make its parse faster and lighter.
const UNGELESEN_LEER = /<w:(?:bidi|widowControl|suppressLineNumbers|spacing|keepNext|keepLines|snapToGrid|kern|lang|noProof|contextualSpacing|suppressAutoHyphens|outlineLvl|textAlignment|overflowPunct|autoSpaceDE|autoSpaceDN|adjustRightInd|szCs|bCs|iCs)(?:\s[^>]*)?\/>|<w:rPr><\/w:rPr>|<w:tabs>(?:<w:tab\b[^>]*\/>)*<\/w:tabs>/g;
const GROSSER_TEIL = 256 * 1024;
const ZELLE_GELESEN = /<w:(?:gridSpan|vMerge)\b[^>]*\/>/g;

/**
 * The document part without what the converter never reads: empty paragraph
 * and run properties it ignores, tab stops, and every cell property but the
 * spans and merges. Documents with tracked property changes (nested property
 * blocks) stay as they are.
 */
export function ungelesenesEntfernen(xml: string): string {
  if (xml.includes('PrChange')) return xml;
  return xml.replace(UNGELESEN_LEER, '').replace(/<w:tcPr>([\s\S]*?)<\/w:tcPr>/g, (ganz, inhalt: string) => {
    const behalten = inhalt.match(ZELLE_GELESEN) ?? [];
    // Spans or merges written with an end tag keep the block as it is.
    if ((inhalt.match(/<w:(?:gridSpan|vMerge)\b/g) ?? []).length !== behalten.length) return ganz;
    return `<w:tcPr>${behalten.join('')}</w:tcPr>`;
  });
}

export interface Vorbereitet {
  bytes: Uint8Array;
  breiten: number[][];
}

/** The archive as the converter is given it, with the tables' column widths. */
export async function docxVorbereiten(bytes: Uint8Array, zip: JSZip, haupt: Uint8Array | undefined): Promise<Vorbereitet> {
  if (!haupt) return { bytes, breiten: [] };
  const xml = utf8(haupt);
  const breiten = spaltenbreiten(xml);
  const markiert = bildgroessenMarkieren(schattierungAlsHervorhebung(farbenAlsStil(xml)));
  // Small parts parse quickly; only large ones are worth rewriting for it.
  const neu = xml.length > GROSSER_TEIL ? ungelesenesEntfernen(markiert) : markiert;
  return { bytes: neu === xml ? bytes : await zipMitErsetzt(zip, HAUPTTEIL, neu), breiten };
}

// The converter's document tree, as far as the transformation reads it.
interface Element {
  type: string;
  children?: Element[];
  [feld: string]: unknown;
}
const text = (value: string): Element => ({ type: 'text', value });
const lauf = (children: Element[]): Element => ({
  type: 'run',
  children,
  styleId: null,
  styleName: null,
  isBold: false,
  isUnderline: false,
  isItalic: false,
  isStrikethrough: false,
  isAllCaps: false,
  isSmallCaps: false,
  verticalAlignment: 'baseline',
  font: null,
  fontSize: null,
  highlight: null,
});

/** Collects the runs' styles as declaration lists and frames the runs with markers. */
function umbauen(wurzel: Element, stile: string[]): Element {
  // The tree can nest deeply (tables in tables); walked without recursion.
  const offen: Element[] = [wurzel];
  while (offen.length) {
    const e = offen.pop()!;
    for (const k of e.children ?? []) offen.push(k);
    if (e.type === 'run') laufStil(e, stile);
    else if (e.type === 'paragraph') {
      const a = ausrichtungAusWml(e.alignment as string | null);
      if (a) e.children = [lauf([text(AUSRICHTUNG + (a === 'center' ? 'c' : a === 'right' ? 'r' : 'j'))]), ...(e.children ?? [])];
    }
  }
  return wurzel;
}

function laufStil(run: Element, stile: string[]): void {
  const erklaerungen: string[] = [];
  const schrift = schriftNormal(run.font);
  if (schrift) erklaerungen.push(`font-family: '${schrift}'`);
  const groesse = groesseNormal(run.fontSize);
  if (groesse) erklaerungen.push(`font-size: ${groesse}pt`);
  const stil = typeof run.styleId === 'string' ? run.styleId : '';
  if (stil.startsWith(FARBSTIL)) {
    const farbe = farbeNormal(stil.slice(FARBSTIL.length));
    if (farbe) erklaerungen.push(`color: #${farbe}`);
    run.styleId = null;
    run.styleName = null;
  }
  const hinter = typeof run.highlight === 'string' ? hervorhebungHex(run.highlight) : undefined;
  if (hinter) erklaerungen.push(`background-color: #${hinter}`);
  if (!erklaerungen.length) return;
  stile.push(erklaerungen.join('; '));
  run.children = [text(`${LAUF_AN}${stile.length - 1}${LAUF_INDEX_ENDE}`), ...(run.children ?? []), text(LAUF_ENDE)];
}

interface Bild {
  contentType: string;
  altText?: string;
  readAsBase64String(): Promise<string>;
  readAsArrayBuffer(): Promise<ArrayBuffer>;
}

const BILD_MARKE = new RegExp(`^${BILD_AN}(\\d+)x(\\d+)${BILD_ENDE}`);

/**
 * Pictures for the page: with `ablage`, each picture passes the converter and
 * the sanitiser as a short data URL naming it, and becomes an object URL after.
 */
interface Bildablage {
  adressen: string[];
  zeichen: string;
  bilder: { bytes: Uint8Array; typ: string; daten: string }[];
}

// Names no document can guess: a picture's stand-in is only what this import wrote.
const zufallsZeichen = () => Array.from(crypto.getRandomValues(new Uint8Array(12)), (b) => b.toString(16).padStart(2, '0')).join('');

async function bildWandeln(bild: Bild, ablage?: Bildablage): Promise<Record<string, string>> {
  const alt = bild.altText ?? '';
  const marke = BILD_MARKE.exec(alt);
  const attrs: Record<string, string> = { alt: marke ? alt.slice(marke[0].length) : alt };
  const inhalt = new Uint8Array(await bild.readAsArrayBuffer());
  // Bytes that are no picture of a kind the page shows stay out.
  if (!bildgroesse(inhalt)) return attrs;
  const daten = `data:${bild.contentType};base64,${await bild.readAsBase64String()}`;
  if (ablage) {
    ablage.bilder.push({ bytes: inhalt, typ: bild.contentType, daten });
    attrs.src = `data:${bild.contentType};base64,${ablage.zeichen}x${ablage.bilder.length - 1}`;
  } else attrs.src = daten;
  if (marke) {
    attrs.width = marke[1]!;
    attrs.height = marke[2]!;
  }
  return attrs;
}

const STILTABELLE = ['u => u', 'strike => s'];

/**
 * The converter's HTML of prepared bytes, sanitised, with the markers turned
 * into styles. With `objektbilder` the pictures are object URLs (see
 * `bildAblegen`), collected there for their release.
 */
export async function docxZuHtml(v: Vorbereitet, objektbilder?: string[]): Promise<string> {
  const stile: string[] = [];
  const ablage: Bildablage | undefined = objektbilder && { adressen: objektbilder, zeichen: zufallsZeichen(), bilder: [] };
  const puffer = v.bytes.buffer.slice(v.bytes.byteOffset, v.bytes.byteOffset + v.bytes.byteLength) as ArrayBuffer;
  let roh: string;
  try {
    // `buffer` is where the converter looks outside the browser.
    const eingabe = { arrayBuffer: puffer, buffer: puffer };
    roh = (
      await mammoth.convertToHtml(eingabe, {
        styleMap: STILTABELLE,
        includeEmbeddedStyleMap: false,
        ignoreEmptyParagraphs: false,
        externalFileAccess: false,
        transformDocument: (d: Element) => umbauen(d, stile),
        convertImage: mammoth.images.imgElement(((bild: Bild) => bildWandeln(bild, ablage)) as never),
      })
    ).value;
  } catch (e) {
    if (/main document part/i.test(String((e as Error)?.message))) throw fehler.unbekannt();
    throw fehler.beschaedigt();
  }
  let sauber = htmlSaeubern(roh);
  if (ablage?.bilder.length) {
    const { bilder, adressen, zeichen } = ablage;
    sauber = sauber.replace(new RegExp(` src="data:image/[a-z+.-]+;base64,${zeichen}x(\\d+)"`, 'gi'), (_, n: string) => {
      const b = bilder[Number(n)]!;
      const adresse = bildAblegen(b.bytes, b.typ, b.daten);
      adressen.push(adresse);
      return ` src="${adresse}"`;
    });
  }
  return spaltenSetzen(markerErsetzen(sauber, stile), v.breiten);
}

const AUSRICHTUNG_CSS: Record<string, string> = { c: 'center', r: 'right', j: 'justify' };
// A tag of serialised HTML: attribute values always in double quotes.
const TAG = /<[a-zA-Z][^\s/>]*(?:\s+[^\s"'=/>]+(?:="[^"]*")?)*\s*\/?>/g;
const MARKER = /[\uE000-\uE005]/g;

/** Turns the markers of sanitised HTML into spans and alignments; drops every other marker. */
export function markerErsetzen(html: string, stile: string[]): string {
  return (
    html
      // Markers belong to the text; inside a tag (an address, a description) they are dropped first.
      .replace(TAG, (tag) => tag.replace(MARKER, ''))
      .replace(/\uE000(\d+)\uE001/g, (_, n: string) => {
        const stil = stile[Number(n)];
        return stil ? `<span style="${stil}">` : '<span>';
      })
      .replace(/\uE002/g, '</span>')
      .replace(/<(p|h[1-6])>\uE003([crj])/g, (_, tag: string, a: string) => `<${tag} style="text-align: ${AUSRICHTUNG_CSS[a]}">`)
      .replace(MARKER, '')
  );
}

/** The grid widths on the cells of each table's first row, when the tables match the lists. */
export function spaltenSetzen(html: string, breiten: number[][]): string {
  if (!breiten.some((b) => b.length)) return html;
  const vorlage = document.createElement('template');
  vorlage.innerHTML = html;
  const tabellen = [...vorlage.content.querySelectorAll('table')];
  if (tabellen.length !== breiten.length) return html;
  tabellen.forEach((tabelle, i) => {
    const liste = breiten[i]!;
    const zeile = [...tabelle.rows][0];
    if (!zeile || !liste.length) return;
    let spalte = 0;
    for (const zelle of [...zeile.cells]) {
      const spanne = Math.max(1, zelle.colSpan || 1);
      if (spalte + spanne <= liste.length) zelle.setAttribute('colwidth', liste.slice(spalte, spalte + spanne).join(','));
      spalte += spanne;
    }
  });
  return vorlage.innerHTML;
}

// What the editor does not keep: header and footer parts, notes, comments,
// tracked changes, fields other than links, text boxes, charts and objects,
// formulas, and more than one section.
const VERLUSTE = [
  /<w:(headerReference|footerReference|footnoteReference|endnoteReference|commentReference|commentRangeStart)[\s/>]/,
  /<w:(ins|del|moveFrom|moveTo|rPrChange|pPrChange|sectPrChange|tblPrChange|trPrChange|tcPrChange|tblGridChange|numberingChange|cellIns|cellDel|cellMerge)[\s/>]/,
  /<w:(txbxContent|object)[\s/>]|<v:textbox[\s/>]|<wps:(txbx|wsp)[\s/>]|<wpg:wgp[\s/>]|<c:chart[\s/>]|<o:OLEObject[\s/>]|<dgm:relIds[\s/>]|<m:oMath[\s/>]/,
  /<w:docPartGallery\s+w:val="Table of Contents"/,
];

/** Whether the document part holds what the editor drops. */
export function verlustteileIn(xml: string): boolean {
  if (VERLUSTE.some((r) => r.test(xml))) return true;
  if ((xml.match(/<w:sectPr[\s/>]/g) ?? []).length > 1) return true;
  // Fields other than links, complex ones by the instruction after their start.
  for (const teil of xml.split(/<w:fldChar\b[^>]*w:fldCharType="begin"[^>]*>/).slice(1)) {
    const bis = teil.search(/<w:fldChar[\s/>]/);
    const anweisung = [...(bis < 0 ? teil : teil.slice(0, bis)).matchAll(/<w:instrText\b[^>]*>([^<]*)<\/w:instrText>/g)].map((m) => m[1]).join('');
    if (!/^\s*HYPERLINK\b/.test(anweisung)) return true;
  }
  return [...xml.matchAll(/<w:fldSimple\b[^>]*>/g)].some((m) => !/^\s*HYPERLINK\b/.test(attributWert(m[0], 'w:instr') ?? ''));
}
