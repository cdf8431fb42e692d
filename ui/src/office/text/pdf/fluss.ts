// The flowing layout of a text document on A4 pages: paragraphs broken into
// lines word by word, headings, lists with markers, quotes with their bar,
// code, dividers, pictures and tables, with a running position on the page.
import type { JSONContent } from '@tiptap/core';
import { rgb, type PDFDocument, type PDFImage, type PDFPage, type RGB } from 'pdf-lib';
import { schriftart, textStil, type Ausrichtung } from '../schrift';
import { Schriften, type Schnitt } from './schriften';

export const A4 = { b: 595.28, h: 841.89 };
const RAND = 56;
const BREITE = A4.b - 2 * RAND;
// The highest a block may ask for: a page without its margins.
const SEITENHOEHE = A4.h - 2 * RAND;
const EPS = 1e-6;
const FAST_SCHWARZ = rgb(0.07, 0.07, 0.07);
const LINKFARBE = '0563C1';

export interface Stueck {
  text: string;
  schnitt: Schnitt;
  unter: boolean;
  durch: boolean;
  groesse: number;
  farbe?: string;
  hinter?: string;
  umbruch?: boolean;
}

export interface Zeile {
  stuecke: Stueck[];
  letzte: boolean;
  hoechste: number;
}

const farbe = (hex: string | undefined): RGB | undefined =>
  hex && /^[0-9A-F]{6}$/i.test(hex)
    ? rgb(parseInt(hex.slice(0, 2), 16) / 255, parseInt(hex.slice(2, 4), 16) / 255, parseInt(hex.slice(4, 6), 16) / 255)
    : undefined;

const endetLeer = (s: string) => /\s$/.test(s);
const ausrichtungVon = (n: JSONContent): Ausrichtung | undefined => {
  const a = n.attrs?.textAlign;
  return a === 'center' || a === 'right' || a === 'justify' ? a : undefined;
};
const zahl = (w: unknown): number | undefined => {
  const n = typeof w === 'number' ? w : typeof w === 'string' ? parseFloat(w) : NaN;
  return Number.isFinite(n) && n > 0 ? n : undefined;
};

interface Art {
  fett?: boolean;
  mono?: boolean;
}

/** A cell of a table with its paragraphs and its spans. */
interface Zelle {
  absaetze: { stuecke: Stueck[]; ausrichtung?: Ausrichtung }[];
  kopf: boolean;
  spalten: number;
  zeilen: number;
}

export class Fluss {
  seite!: PDFPage;
  y = 0;
  private readonly s: Schriften;

  constructor(
    private readonly doc: PDFDocument,
    private readonly bilder: Map<string, PDFImage | null>,
    private readonly groessen: Map<string, { breite: number; hoehe: number } | null>,
  ) {
    this.s = new Schriften(doc);
    this.neueSeite();
  }

  private neueSeite() {
    this.seite = this.doc.addPage([A4.b, A4.h]);
    this.y = A4.h - RAND;
  }

  /** Starts a new page when `hoehe` would reach below the bottom margin. */
  private platz(hoehe: number) {
    if (this.y - hoehe < RAND - EPS) this.neueSeite();
  }

  private breite(st: Stueck, text: string): number {
    return this.s.breite(this.s.schnitt(st.schnitt), text, st.groesse);
  }

  /** The pieces of a paragraph's inline content at a size. */
  stuecke(inhalt: JSONContent[] | undefined, groesse: number, art: Art = {}): Stueck[] {
    const aus: Stueck[] = [];
    for (const n of inhalt ?? []) {
      if (n.type === 'hardBreak') {
        aus.push({ text: '', schnitt: { art: 'sans', fett: false, kursiv: false }, unter: false, durch: false, groesse, umbruch: true });
        continue;
      }
      if (n.type !== 'text' || !n.text) continue;
      const marken = n.marks ?? [];
      const hat = (typ: string) => marken.some((m) => m.type === typ);
      const link = hat('link');
      const stil = textStil(marken.find((m) => m.type === 'textStyle')?.attrs);
      aus.push({
        text: this.s.sauber(n.text),
        schnitt: { art: art.mono || hat('code') ? 'mono' : schriftart(stil.schrift), fett: !!art.fett || hat('bold'), kursiv: hat('italic') },
        unter: link || hat('underline'),
        durch: hat('strike'),
        groesse: stil.groesse ?? groesse,
        farbe: stil.farbe ?? (link ? LINKFARBE : undefined),
        hinter: stil.hinter,
      });
    }
    return aus;
  }

  private klartext(text: string, groesse: number, art: Art = {}): Stueck {
    return {
      text: this.s.sauber(text.replace(/\t/g, '    ')),
      schnitt: { art: art.mono ? 'mono' : 'sans', fett: !!art.fett, kursiv: false },
      unter: false,
      durch: false,
      groesse,
    };
  }

  /** Lines of a paragraph at a width: word by word, words wider than the width cut. */
  umbrechen(stuecke: Stueck[], groesse: number, breite: number): Zeile[] {
    const zeilen: Zeile[] = [];
    let akt: Stueck[] = [];
    let w = 0;
    const schliessen = (letzte: boolean) => {
      zeilen.push({ stuecke: akt, letzte, hoechste: Math.max(groesse, ...akt.map((s) => s.groesse)) });
      akt = [];
      w = 0;
    };
    for (const st of stuecke) {
      if (st.umbruch) {
        schliessen(true);
        continue;
      }
      for (const wort of st.text.match(/\S*\s|\S+$/g) ?? []) {
        let rest = wort;
        for (;;) {
          const kern = rest.trimEnd();
          const kw = this.breite(st, kern);
          if (akt.length && w + kw > breite) schliessen(false);
          if (kw > breite) {
            // The longest beginning that fits, at least one character, on a line of its own.
            const zeichen = Array.from(kern);
            let lo = 1;
            let hi = zeichen.length - 1;
            while (lo < hi) {
              const mitte = Math.ceil((lo + hi) / 2);
              if (this.breite(st, zeichen.slice(0, mitte).join('')) <= breite) lo = mitte;
              else hi = mitte - 1;
            }
            const anfang = zeichen.slice(0, lo).join('');
            akt.push({ ...st, text: anfang });
            schliessen(false);
            rest = rest.slice(anfang.length);
            continue;
          }
          akt.push({ ...st, text: rest });
          w += this.breite(st, rest);
          break;
        }
      }
    }
    schliessen(true);
    return zeilen;
  }

  /** One line with its left edge at x and its baseline at `grund`. */
  private zeileZeichnen(z: Zeile, x: number, grund: number, breite: number, ausrichtung: Ausrichtung | undefined) {
    const n = z.stuecke.length;
    const kerne = z.stuecke.map((st) => this.breite(st, st.text.trimEnd()));
    const voll = z.stuecke.map((st, i) => (i === n - 1 ? kerne[i] : this.breite(st, st.text)));
    const frei = Math.max(0, breite - voll.reduce((a, b) => a + b, 0));
    let zusatz = 0;
    if (ausrichtung === 'center') x += frei / 2;
    else if (ausrichtung === 'right') x += frei;
    else if (ausrichtung === 'justify' && !z.letzte) {
      const luecken = z.stuecke.filter((st, i) => i < n - 1 && endetLeer(st.text)).length;
      if (luecken) zusatz = frei / luecken;
    }
    z.stuecke.forEach((st, i) => {
      const g = st.groesse;
      const f = farbe(st.farbe) ?? FAST_SCHWARZ;
      const hinter = farbe(st.hinter);
      if (hinter) this.seite.drawRectangle({ x, y: grund - 0.22 * g, width: kerne[i], height: 1.12 * g, color: hinter });
      if (st.text.trim()) this.seite.drawText(st.text, { x, y: grund, size: g, font: this.s.schnitt(st.schnitt), color: f });
      if (st.unter) this.seite.drawLine({ start: { x, y: grund - 1.5 }, end: { x: x + kerne[i], y: grund - 1.5 }, thickness: 0.6, color: f });
      if (st.durch) this.seite.drawLine({ start: { x, y: grund + 0.3 * g }, end: { x: x + kerne[i], y: grund + 0.3 * g }, thickness: 0.6, color: f });
      x += voll[i] + (i < n - 1 && endetLeer(st.text) ? zusatz : 0);
    });
  }

  absatz(stuecke: Stueck[], groesse: number, einzug: number, marker: string | undefined, abstand: number, ausrichtung: Ausrichtung | undefined) {
    const breite = BREITE - einzug;
    this.umbrechen(stuecke, groesse, breite).forEach((z, i) => {
      const hoehe = z.hoechste * 1.35;
      this.platz(hoehe);
      const grund = this.y - z.hoechste;
      if (i === 0 && marker) {
        const font = this.s.schnitt({ art: 'sans', fett: false, kursiv: false });
        this.seite.drawText(this.s.sauber(marker), { x: RAND + einzug - 14, y: grund, size: groesse, font, color: FAST_SCHWARZ });
      }
      this.zeileZeichnen(z, RAND + einzug, grund, breite, ausrichtung);
      this.y -= hoehe;
    });
    this.y -= abstand;
  }

  bloecke(knoten: JSONContent[] | undefined, einzug: number) {
    for (const n of knoten ?? []) this.block(n, einzug);
  }

  block(n: JSONContent, einzug: number) {
    switch (n.type) {
      case 'paragraph':
        return this.absatz(this.stuecke(n.content, 11), 11, einzug, undefined, 5.5, ausrichtungVon(n));
      case 'heading': {
        const stufe = Number(n.attrs?.level);
        const g = stufe === 1 ? 22 : stufe === 2 ? 17 : stufe === 3 ? 14 : 12;
        this.y -= 0.3 * g;
        return this.absatz(this.stuecke(n.content, g, { fett: true }), g, einzug, undefined, 0.5 * g, ausrichtungVon(n));
      }
      case 'bulletList':
      case 'orderedList': {
        let nummer = Number.isInteger(n.attrs?.start) ? (n.attrs!.start as number) : 1;
        for (const punkt of n.content ?? []) {
          const [erstes, ...rest] = punkt.content ?? [];
          const marker = n.type === 'bulletList' ? '•' : `${nummer}.`;
          if (erstes?.type === 'paragraph') this.absatz(this.stuecke(erstes.content, 11), 11, einzug + 18, marker, 2, ausrichtungVon(erstes));
          else if (erstes) this.block(erstes, einzug + 18);
          this.bloecke(rest, einzug + 18);
          nummer++;
        }
        this.y -= 4;
        return;
      }
      case 'blockquote': {
        const seite = this.seite;
        const anfang = this.y;
        this.bloecke(n.content, einzug + 16);
        const oben = anfang - 2;
        const unten = this.y + 6;
        if (this.seite === seite && oben > unten)
          this.seite.drawRectangle({ x: RAND + einzug + 4, y: unten, width: 2, height: oben - unten, color: rgb(0.8, 0.8, 0.8) });
        return;
      }
      case 'codeBlock': {
        const text = (n.content ?? []).map((k) => k.text ?? '').join('');
        for (const zeile of text.split('\n')) this.absatz([this.klartext(zeile || ' ', 10, { mono: true })], 10, einzug + 8, undefined, 0, undefined);
        this.y -= 6;
        return;
      }
      case 'horizontalRule':
        this.platz(12);
        this.seite.drawLine({ start: { x: RAND, y: this.y - 6 }, end: { x: A4.b - RAND, y: this.y - 6 }, thickness: 0.7, color: rgb(0.6, 0.6, 0.6) });
        this.y -= 14;
        return;
      case 'image':
        return this.bild(n);
      case 'table':
        return this.tabelle(n);
      default:
        return this.bloecke(n.content, einzug);
    }
  }

  private bild(n: JSONContent) {
    const src = typeof n.attrs?.src === 'string' ? n.attrs.src : '';
    const bild = this.bilder.get(src);
    if (!bild) return;
    const eigen = this.groessen.get(src) ?? { breite: bild.width, hoehe: bild.height };
    const bw = zahl(n.attrs?.width);
    const bh = zahl(n.attrs?.height);
    const px = bw ? { breite: bw, hoehe: bh ?? (bw * eigen.hoehe) / eigen.breite } : eigen;
    let b = Math.min(BREITE, 0.75 * px.breite);
    let h = (b * px.hoehe) / px.breite;
    if (h > SEITENHOEHE) {
      b *= SEITENHOEHE / h;
      h = SEITENHOEHE;
    }
    if (!(b > 0 && h > 0)) return;
    // A picture of the full page height fits the page without its spacing.
    this.platz(Math.min(h + 6, SEITENHOEHE));
    this.seite.drawImage(bild, { x: RAND, y: this.y - h, width: b, height: h });
    this.y -= h + 8;
  }

  /** The paragraphs of a table cell: lists prefixed, code monospaced, headings and header cells bold. */
  private zellAbsaetze(knoten: JSONContent[] | undefined, fett: boolean, aus: Zelle['absaetze'], vorsatz?: string) {
    for (const n of knoten ?? []) {
      if (n.type === 'paragraph' || n.type === 'heading') {
        const st = this.stuecke(n.content, 10, { fett: fett || n.type === 'heading' });
        if (vorsatz) st.unshift(this.klartext(vorsatz, 10, { fett }));
        vorsatz = undefined;
        aus.push({ stuecke: st, ausrichtung: ausrichtungVon(n) });
      } else if (n.type === 'bulletList' || n.type === 'orderedList') {
        let nummer = Number.isInteger(n.attrs?.start) ? (n.attrs!.start as number) : 1;
        for (const punkt of n.content ?? []) this.zellAbsaetze(punkt.content, fett, aus, n.type === 'bulletList' ? '• ' : `${nummer++}. `);
      } else if (n.type === 'codeBlock') {
        const text = (n.content ?? []).map((k) => k.text ?? '').join('');
        for (const zeile of text.split('\n')) aus.push({ stuecke: [this.klartext(zeile || ' ', 10, { mono: true, fett })] });
      } else this.zellAbsaetze(n.content, fett, aus, vorsatz);
    }
  }

  private tabelle(n: JSONContent) {
    const reihen = (n.content ?? []).filter((r) => r.type === 'tableRow');
    if (!reihen.length) return;
    // Cells on the grid, each in the first column not covered from above.
    const belegt = reihen.map(() => new Set<number>());
    const platziert: { zelle: Zelle; reihe: number; spalte: number }[] = [];
    let spalten = 0;
    reihen.forEach((reihe, r) => {
      let c = 0;
      for (const k of reihe.content ?? []) {
        const kopf = k.type === 'tableHeader';
        const absaetze: Zelle['absaetze'] = [];
        this.zellAbsaetze(k.content, kopf, absaetze);
        const zs = Math.min(Math.max(1, Math.floor(Number(k.attrs?.rowspan)) || 1), reihen.length - r);
        const ss = Math.max(1, Math.floor(Number(k.attrs?.colspan)) || 1);
        while (belegt[r].has(c)) c++;
        for (let rr = r; rr < r + zs; rr++) for (let cc = c; cc < c + ss; cc++) belegt[rr].add(cc);
        platziert.push({ zelle: { absaetze, kopf, spalten: ss, zeilen: zs }, reihe: r, spalte: c });
        c += ss;
        spalten = Math.max(spalten, c);
      }
    });
    if (!spalten) return;
    // Column widths in proportion to the first row's widths when it has enough.
    const ersteBreiten = (reihen[0].content ?? []).flatMap((k) => (Array.isArray(k.attrs?.colwidth) ? (k.attrs.colwidth as unknown[]) : []));
    const gewichte =
      ersteBreiten.length >= spalten && ersteBreiten.slice(0, spalten).every((w) => typeof w === 'number' && w > 0)
        ? (ersteBreiten.slice(0, spalten) as number[])
        : Array<number>(spalten).fill(1);
    const summe = gewichte.reduce((a, b) => a + b, 0);
    const links: number[] = [RAND];
    for (const g of gewichte) links.push(links[links.length - 1] + (BREITE * g) / summe);

    const gesetzt = platziert.map((p) => {
      const breite = links[Math.min(p.spalte + p.zelle.spalten, spalten)] - links[p.spalte];
      const zeilen = p.zelle.absaetze.map((a) => ({ a, zeilen: this.umbrechen(a.stuecke, 10, breite - 8) }));
      const hoehe = Math.max(21, zeilen.reduce((s, { zeilen: zz }) => s + zz.reduce((t, z) => t + z.hoechste * 1.3, 0), 0) + 8);
      return { ...p, breite, zeilen, hoehe };
    });
    const hoehen = reihen.map(() => 21);
    for (const g of gesetzt) if (g.zelle.zeilen === 1) hoehen[g.reihe] = Math.max(hoehen[g.reihe], g.hoehe);
    for (const g of gesetzt) {
      if (g.zelle.zeilen === 1) continue;
      const zusammen = hoehen.slice(g.reihe, g.reihe + g.zelle.zeilen).reduce((a, b) => a + b, 0);
      if (g.hoehe > zusammen) hoehen[g.reihe + g.zelle.zeilen - 1] += g.hoehe - zusammen;
    }

    // Rows joined by row spans form a block that is drawn as one.
    for (let r = 0; r < reihen.length; ) {
      let ende = r;
      for (let rr = r; rr <= ende; rr++) for (const g of gesetzt) if (g.reihe === rr) ende = Math.max(ende, rr + g.zelle.zeilen - 1);
      const oben = (reihe: number) => hoehen.slice(r, reihe).reduce((a, b) => a + b, 0);
      const zellen = gesetzt
        .filter((g) => g.reihe >= r && g.reihe <= ende)
        .map((g) => {
          const top = oben(g.reihe);
          // Every line with its top and bottom below the block's top.
          let punkt = top + 4;
          const zeilen = g.zeilen.flatMap(({ a, zeilen: zz }) =>
            zz.map((z) => {
              const von = punkt;
              punkt += z.hoechste * 1.3;
              return { z, a, von, bis: punkt };
            }),
          );
          return { ...g, top, unten: top + hoehen.slice(g.reihe, g.reihe + g.zelle.zeilen).reduce((a, b) => a + b, 0), zeilen };
        });
      this.tabellenBlock(zellen, oben(ende + 1), links);
      r = ende + 1;
    }
    this.y -= 8;
  }

  /**
   * A block of rows: whole when it fits on a page; a block higher than a page
   * goes over as many pages as it needs, cut only between lines, each slice
   * with the frames of its cells.
   */
  private tabellenBlock(
    zellen: {
      zelle: Zelle;
      spalte: number;
      breite: number;
      top: number;
      unten: number;
      zeilen: { z: Zeile; a: Zelle['absaetze'][number]; von: number; bis: number }[];
    }[],
    hoehe: number,
    links: number[],
  ) {
    // A block that fits moves whole to the next page; a higher one begins where it is.
    if (hoehe <= SEITENHOEHE) this.platz(hoehe);
    const alle = zellen.flatMap((z) => z.zeilen);
    for (let von = 0; von < hoehe - EPS; ) {
      const frei = this.y - RAND;
      let bis = von + frei;
      if (bis >= hoehe - EPS) bis = hoehe;
      else {
        // Cut only between lines: above every line the cut would go through.
        for (let weiter = true; weiter; ) {
          weiter = false;
          for (const l of alle)
            if (l.von < bis - EPS && l.bis > bis + EPS) {
              bis = l.von;
              weiter = true;
            }
        }
        if (bis <= von + EPS) {
          if (this.y < A4.h - RAND - EPS) {
            this.neueSeite();
            continue;
          }
          bis = von + frei;
        }
      }
      const y0 = this.y;
      for (const z of zellen) {
        const a = Math.max(z.top, von);
        const b = Math.min(z.unten, bis);
        if (b <= a + EPS) continue;
        const x = links[z.spalte];
        this.seite.drawRectangle({
          x,
          y: y0 - (b - von),
          width: z.breite,
          height: b - a,
          borderWidth: 0.5,
          borderColor: rgb(0.6, 0.6, 0.6),
          color: z.zelle.kopf ? rgb(0.93, 0.93, 0.93) : undefined,
        });
        for (const l of z.zeilen)
          if (l.von >= von - EPS && l.bis <= bis + EPS)
            this.zeileZeichnen(l.z, x + 4, y0 - (l.von - von) - (l.z.hoechste - 2), z.breite - 8, l.a.ausrichtung);
      }
      this.y -= bis - von;
      von = bis;
      if (von < hoehe - EPS) this.neueSeite();
    }
  }
}
