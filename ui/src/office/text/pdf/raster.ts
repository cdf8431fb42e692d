// The grid layout of spreadsheet sheets: columns as wide as their widest text,
// landscape when they do not fit portrait, column groups over further pages,
// numbers right-aligned, texts too wide for their cell shortened with "…".
import { rgb, type PDFDocument, type PDFPage } from 'pdf-lib';
import { A4 } from './fluss';
import { Schriften } from './schriften';

const RAND = 36;
const ZEILE = 17;
const GROESSE = 9;
const FAST_SCHWARZ = rgb(0.07, 0.07, 0.07);

/** Optional minus, digits with group marks and decimal signs, an optional "%", at least one digit. */
export const siehtNachZahlAus = (t: string) => /^-?[0-9'’., ]*%?$/.test(t) && /[0-9]/.test(t);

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
      let seite!: PDFPage;
      let y = 0;
      const neueSeite = () => {
        seite = doc.addPage([sb, sh]);
        seite.drawText(name, { x: RAND, y: sh - RAND - 11, size: 11, font: fett, color: FAST_SCHWARZ });
        y = sh - RAND - 20;
      };
      neueSeite();
      zeilen.forEach((zeile, r) => {
        if (y - ZEILE < RAND) neueSeite();
        const font = r === 0 ? fett : normal;
        let x = RAND;
        for (const c of gruppe) {
          const w = breiten[c];
          seite.drawRectangle({ x, y: y - ZEILE, width: w, height: ZEILE, borderWidth: 0.4, borderColor: rgb(0.75, 0.75, 0.75) });
          const text = zeile[c] ?? '';
          let t = text;
          while (t.length > 1 && s.breite(font, t, GROESSE) > w - 6) t = t.slice(0, -2) + '…';
          if (t.trim()) {
            const tx = siehtNachZahlAus(text) ? x + w - 3 - s.breite(font, t, GROESSE) : x + 3;
            seite.drawText(t, { x: tx, y: y - ZEILE + 5, size: GROESSE, font, color: FAST_SCHWARZ });
          }
          x += w;
        }
        y -= ZEILE;
      });
    }
  }
  if (!doc.getPageCount()) doc.addPage([A4.b, A4.h]);
}
