// The twelve standard faces (Helvetica, Times, Courier in normal, bold, italic
// and bold italic), loaded on demand, and the replacement of characters they
// cannot encode. Nothing is embedded: the faces are the viewer's own.
import { StandardFonts, type PDFDocument, type PDFFont } from 'pdf-lib';
import type { Schriftart } from '../schrift';

export interface Schnitt {
  art: Schriftart;
  fett: boolean;
  kursiv: boolean;
}

const NAMEN: Record<Schriftart, [StandardFonts, StandardFonts, StandardFonts, StandardFonts]> = {
  sans: [StandardFonts.Helvetica, StandardFonts.HelveticaBold, StandardFonts.HelveticaOblique, StandardFonts.HelveticaBoldOblique],
  serif: [StandardFonts.TimesRoman, StandardFonts.TimesRomanBold, StandardFonts.TimesRomanItalic, StandardFonts.TimesRomanBoldItalic],
  mono: [StandardFonts.Courier, StandardFonts.CourierBold, StandardFonts.CourierOblique, StandardFonts.CourierBoldOblique],
};

export class Schriften {
  private readonly geladen = new Map<StandardFonts, PDFFont>();
  private zeichen: Set<number> | null = null;
  private readonly masse = new Map<PDFFont, Map<string, number>>();

  constructor(private readonly doc: PDFDocument) {}

  /** The face of a kind with its marks; loaded into the document on first use. */
  schnitt({ art, fett, kursiv }: Schnitt): PDFFont {
    const name = NAMEN[art][(fett ? 1 : 0) + (kursiv ? 2 : 0)];
    let f = this.geladen.get(name);
    if (!f) {
      f = this.doc.embedStandardFont(name);
      this.geladen.set(name, f);
    }
    return f;
  }

  /**
   * The width of a text as it is drawn: the glyph widths added up. The text is
   * drawn without kerning, so it is measured without it too.
   */
  breite(font: PDFFont, text: string, groesse: number): number {
    let tabelle = this.masse.get(font);
    if (!tabelle) this.masse.set(font, (tabelle = new Map()));
    let summe = 0;
    for (const z of text) {
      let w = tabelle.get(z);
      if (w === undefined) tabelle.set(z, (w = font.widthOfTextAtSize(z, 1000)));
      summe += w;
    }
    return (summe * groesse) / 1000;
  }

  /** Every character the standard faces cannot encode becomes "?" (all three share one encoding). */
  sauber(text: string): string {
    this.zeichen ??= new Set(this.schnitt({ art: 'sans', fett: false, kursiv: false }).getCharacterSet());
    let aus = '';
    for (const z of text) aus += this.zeichen.has(z.codePointAt(0)!) ? z : '?';
    return aus;
  }
}
