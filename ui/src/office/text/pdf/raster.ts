// The grid layout of spreadsheet sheets: columns as wide as their widest text,
// landscape when they do not fit portrait, column groups over further pages,
// numbers right-aligned, texts too wide for their cell shortened with "…".
import { rgb, type PDFDocument, type PDFFont, type PDFPage } from 'pdf-lib';
import { A4 } from './fluss';
import { Schriften } from './schriften';

const RAND = 36;
const ZEILE = 17;
const GROESSE = 9;
const FAST_SCHWARZ = rgb(0.07, 0.07, 0.07);

/** Optional minus, digits with group marks and decimal signs, an optional "%", at least one digit. */
export const siehtNachZahlAus = (t: string) => /^-?[0-9'’., ]*%?$/.test(t) && /[0-9]/.test(t);

const zahl = (x: number) => String(Number(x.toFixed(3)));

/**
 * The cell frames and texts of one page, written straight as page operators:
 * one stroked path for all frames and one text object for all texts, instead
 * of a drawing call each, which in a large sheet costs millions of objects.
 */
class Seiteninhalt {
  private rahmen: string[] = [];
  private texte: string[] = [];
  private readonly namen = new Map<PDFFont, string>();
  constructor(private readonly seite: PDFPage) {}
  rechteck(x: number, y: number, b: number, h: number) {
    this.rahmen.push(`${zahl(x)} ${zahl(y)} ${zahl(b)} ${zahl(h)} re`);
  }
  text(font: PDFFont, t: string, x: number, y: number) {
    let name = this.namen.get(font);
    if (!name) this.namen.set(font, (name = this.seite.node.newFontDictionary(font.name, font.ref).toString()));
    this.texte.push(`${name} ${GROESSE} Tf 1 0 0 1 ${zahl(x)} ${zahl(y)} Tm ${font.encodeText(t).toString()} Tj`);
  }
  /** Adds what was collected to the page. */
  schreiben(doc: PDFDocument) {
    const teile = ['q'];
    if (this.rahmen.length) teile.push('0.75 0.75 0.75 RG 0.4 w [] 0 d', ...this.rahmen, 'S');
    if (this.texte.length) teile.push('BT 0.07 0.07 0.07 rg', ...this.texte, 'ET');
    teile.push('Q');
    this.seite.node.addContentStream(doc.context.register(doc.context.flateStream(teile.join('\n'))));
  }
}

export function blaetterZeichnen(doc: PDFDocument, blaetter: { name: string; zeilen: string[][] }[]) {
  const s = new Schriften(doc);
  const normal = s.schnitt({ art: 'sans', fett: false, kursiv: false });
  const fett = s.schnitt({ art: 'sans', fett: true, kursiv: false });
  for (const blatt of blaetter) {
    const zeilen = blatt.zeilen.map((z) => z.map((t) => s.sauber(String(t ?? ''))));
    while (zeilen.length && zeilen[zeilen.length - 1].every((t) => !t.trim())) zeilen.pop();
    if (!zeilen.length) continue;
    const name = s.sauber(blatt.name);
    const spalten = Math.max(...zeilen.map((z) => z.length));
    const breiten = Array.from({ length: spalten }, (_, c) => {
      let w = 0;
      // The first row is drawn bold and measured so.
      zeilen.slice(0, 500).forEach((z, r) => {
        if (z[c]) w = Math.max(w, s.breite(r === 0 ? fett : normal, z[c], GROESSE));
      });
      return Math.min(220, Math.max(24, w + 6));
    });
    const quer = breiten.reduce((a, b) => a + b, 0) > A4.b - 2 * RAND;
    const [sb, sh] = quer ? [A4.h, A4.b] : [A4.b, A4.h];
    // Column groups that fit the page width.
    const gruppen: number[][] = [];
    let belegt = Infinity;
    breiten.forEach((w, c) => {
      if (belegt + w > sb - 2 * RAND) {
        gruppen.push([]);
        belegt = 0;
      }
      gruppen[gruppen.length - 1].push(c);
      belegt += w;
    });
    for (const gruppe of gruppen) {
      let inhalt: Seiteninhalt | null = null;
      let y = 0;
      const neueSeite = () => {
        inhalt?.schreiben(doc);
        const seite = doc.addPage([sb, sh]);
        seite.drawText(name, { x: RAND, y: sh - RAND - 11, size: 11, font: fett, color: FAST_SCHWARZ });
        inhalt = new Seiteninhalt(seite);
        y = sh - RAND - 20;
        return inhalt;
      };
      let seite = neueSeite();
      zeilen.forEach((zeile, r) => {
        if (y - ZEILE < RAND) seite = neueSeite();
        const font = r === 0 ? fett : normal;
        let x = RAND;
        for (const c of gruppe) {
          const w = breiten[c];
          seite.rechteck(x, y - ZEILE, w, ZEILE);
          const text = zeile[c] ?? '';
          let t = text;
          while (t.length > 1 && s.breite(font, t, GROESSE) > w - 6) t = t.slice(0, -2) + '…';
          if (t.trim()) {
            const tx = siehtNachZahlAus(text) ? x + w - 3 - s.breite(font, t, GROESSE) : x + 3;
            seite.text(font, t, tx, y - ZEILE + 5);
          }
          x += w;
        }
        y -= ZEILE;
      });
      seite.schreiben(doc);
    }
  }
  if (!doc.getPageCount()) doc.addPage([A4.b, A4.h]);
}
