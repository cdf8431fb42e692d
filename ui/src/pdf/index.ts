// The emergency sheet as PDF, built in the page: the A4 sheet (all data, or
// only what shows without the PIN) and the two-sided wallet card. Loaded on
// demand by the emergency-sheet view; uses only Helvetica and Helvetica bold.
import { PDFDocument, rgb, StandardFonts, type PDFFont, type PDFImage, type PDFPage } from 'pdf-lib';
import QRCode from 'qrcode';
import type { Blatt } from '../notfall/blatt';
import { datumPunkte, label } from './beschriftung';
import { abschnitte, qrText, sichtbar, umbrechen, verbinden, vollerName, zeichnbar } from './inhalt';

export { abschnitte, qrText };

const A4 = { w: 595.28, h: 841.89 };
const MM = 72 / 25.4;
const KARTE = { w: Math.round(85.6 * MM * 100) / 100, h: Math.round(54 * MM * 100) / 100 };

const ROT = rgb(0.776, 0.157, 0.157);
const DUNKELROT = rgb(0.72, 0.11, 0.11);
const GRAU = rgb(0.38, 0.38, 0.38);
const BALKEN = rgb(0.26, 0.26, 0.26);
const WEISS = rgb(1, 1, 1);
const SCHWARZ = rgb(0, 0, 0);

interface Schriften {
  normal: PDFFont;
  fett: PDFFont;
  sauber: (s: string) => string;
}

async function neuesDokument(): Promise<{ doc: PDFDocument; s: Schriften }> {
  const doc = await PDFDocument.create();
  doc.setTitle('Notfallblatt');
  doc.setProducer('Korvane');
  doc.setCreator('Korvane');
  const normal = await doc.embedFont(StandardFonts.Helvetica);
  const fett = await doc.embedFont(StandardFonts.HelveticaBold);
  const zeichen = new Set(normal.getCharacterSet());
  return { doc, s: { normal, fett, sauber: (t) => zeichnbar(t, (c) => zeichen.has(c)) } };
}

async function bildEinbetten(doc: PDFDocument, datenUrl: string): Promise<PDFImage | null> {
  try {
    if (datenUrl.startsWith('data:image/png;base64,')) return await doc.embedPng(datenUrl);
    if (datenUrl.startsWith('data:image/jpeg;base64,')) return await doc.embedJpg(datenUrl);
  } catch {
    /* a photo that cannot be embedded is left out */
  }
  return null;
}

function schreiben(seite: PDFPage, text: string, x: number, y: number, font: PDFFont, groesse: number, farbe = SCHWARZ): void {
  if (text) seite.drawText(text, { x, y, font, size: groesse, color: farbe });
}

export async function pdfA4(b: Blatt, sprache: string, ohnePin: boolean, dokumente: string[]): Promise<Uint8Array> {
  const { doc, s } = await neuesDokument();
  const L = (k: string) => label(k, sprache);
  const { w: W, h: H } = A4;
  const breite = (W - 72 - 18) / 2;
  const seiten: PDFPage[] = [doc.addPage([W, H])];
  let seite = seiten[0];

  // Head.
  seite.drawRectangle({ x: 0, y: H - 118, width: W, height: 118, color: ROT });
  schreiben(seite, s.sauber(`+ ${L('titel')}`), 36, H - 30, s.fett, 13, WEISS);
  const name = s.sauber(vollerName(b) || '—');
  const namensGroesse = s.fett.widthOfTextAtSize(name, 26) > W - 72 - 110 ? 20 : 26;
  schreiben(seite, name, 36, H - 62, s.fett, namensGroesse, WEISS);
  const p = b.person;
  const mit = (k: string, wert: string, doppelpunkt: boolean) => (wert.trim() ? `${L(k)}${doppelpunkt ? ':' : ''} ${wert.trim()}` : '');
  schreiben(seite, s.sauber(verbinden(mit('geboren', datumPunkte(p.geburtsdatum.trim()), false), mit('blutgruppe', p.blutgruppe, true))), 36, H - 86, s.fett, 14, WEISS);
  schreiben(seite, s.sauber(verbinden(mit('gewicht', p.gewicht, false), mit('groesse', p.groesse, false), mit('sprachen', p.sprachen, true))), 36, H - 106, s.normal, 10, WEISS);
  if (p.foto && sichtbar(b, ohnePin, 'foto')) {
    const bild = await bildEinbetten(doc, p.foto);
    if (bild) {
      const massstab = Math.min(102 / bild.height, 90 / bild.width);
      const bw = bild.width * massstab;
      const bh = bild.height * massstab;
      seite.drawImage(bild, { x: W - 36 - bw, y: H - 118 + 8, width: bw, height: bh });
    }
  }

  // Two columns of sections.
  let spalte = 0;
  const oben1 = H - 118 - 18;
  let y = oben1;
  const tiefste = () => (seite === seiten[0] ? 120 : 40);
  const weiter = () => {
    if (spalte === 0) {
      spalte = 1;
      y = seite === seiten[0] ? oben1 : H - 36;
    } else {
      seite = doc.addPage([W, H]);
      seiten.push(seite);
      spalte = 0;
      y = H - 36;
    }
  };
  const links = () => 36 + spalte * (breite + 18);
  for (const a of abschnitte(b, sprache, ohnePin, dokumente)) {
    const zeilen = a.zeilen.flatMap((z) =>
      umbrechen(s.sauber(z.text), breite - 12, (t) => (z.bold ? s.fett : s.normal).widthOfTextAtSize(t, 11)).map((text) => ({ ...z, text })),
    );
    if (y - tiefste() < 22 + 14 * Math.min(2, zeilen.length)) weiter();
    const titel = s.sauber(a.titel.toUpperCase());
    seite.drawRectangle({ x: links(), y: y - 18, width: breite, height: 18, color: a.warnung ? ROT : BALKEN });
    schreiben(seite, titel, links() + 6, y - 13, s.fett, 10, WEISS);
    y -= 32;
    for (const z of zeilen) {
      if (y < tiefste()) {
        weiter();
        schreiben(seite, `${titel} (…)`, links() + 6, y - 9, s.fett, 9, GRAU);
        y -= 26;
      }
      schreiben(seite, z.text, links() + 6, y, z.bold ? s.fett : s.normal, 11, z.red ? DUNKELROT : SCHWARZ);
      y -= 14;
    }
    y -= 10;
  }

  // Foot of page 1: QR code and the emergency number.
  const erste = seiten[0];
  const qr = await doc.embedPng(await QRCode.toDataURL(qrText(b, sprache, ohnePin), { errorCorrectionLevel: 'M', margin: 1, width: 360 }));
  erste.drawImage(qr, { x: 36, y: 36, width: 76, height: 76 });
  umbrechen(s.sauber(`${L('titel')} – ${L('notruf')} / 112`), 200, (t) => s.fett.widthOfTextAtSize(t, 8)).forEach((z, i) =>
    schreiben(erste, z, 120, 96 - 10 * i, s.fett, 8, GRAU),
  );
  // Foot of every page.
  const fuss = s.sauber(verbinden(b.stand.trim() ? `${L('stand')}: ${datumPunkte(b.stand.trim())}` : '', L('erstellt'), L('gesundheit')));
  seiten.forEach((sp, i) => {
    schreiben(sp, fuss, 36, 20, s.normal, 8, GRAU);
    const nr = String(i + 1);
    schreiben(sp, nr, W - 46 - s.normal.widthOfTextAtSize(nr, 8), 20, s.normal, 8, GRAU);
  });
  return doc.save();
}

export async function pdfKarte(b: Blatt, sprache: string): Promise<Uint8Array> {
  const { doc, s } = await neuesDokument();
  const L = (k: string) => label(k, sprache);
  const { w: W, h: H } = KARTE;
  const rahmen = (sp: PDFPage) => sp.drawRectangle({ x: 0.25, y: 0.25, width: W - 0.5, height: H - 0.5, borderColor: rgb(0.7, 0.7, 0.7), borderWidth: 0.5 });

  /** A block of text from y down; "…" and the block's end when the next line would fall below `tiefste`. */
  const block = (sp: PDFPage, y: number, text: string, o: { groesse?: number; fett?: boolean; tiefste?: number } = {}): { y: number; voll: boolean } => {
    const groesse = o.groesse ?? 6.5;
    const tiefste = o.tiefste ?? 8;
    const font = o.fett ? s.fett : s.normal;
    for (const z of umbrechen(s.sauber(text), W - 14, (t) => font.widthOfTextAtSize(t, groesse))) {
      if (y < tiefste) {
        schreiben(sp, '…', W - 13, tiefste, font, groesse);
        return { y, voll: true };
      }
      schreiben(sp, z, 7, y, font, groesse);
      y -= groesse + 1.6;
    }
    return { y, voll: false };
  };
  const bloecke = (sp: PDFPage, y: number, liste: { text: string; groesse?: number; fett?: boolean }[], tiefste: number) => {
    for (const e of liste) {
      if (!e.text.trim()) continue;
      const r = block(sp, y, e.text, { ...e, tiefste });
      if (r.voll) return;
      y = r.y;
    }
  };
  const p = b.person;

  const vorne = doc.addPage([W, H]);
  vorne.drawRectangle({ x: 0, y: H - 34, width: W, height: 34, color: ROT });
  schreiben(vorne, s.sauber(`+ ${L('titel')} / EMERGENCY`), 7, H - 12, s.fett, 7, WEISS);
  schreiben(vorne, s.sauber(vollerName(b) || '—'), 7, H - 25, s.fett, 11, WEISS);
  const ice = b.kontakte.filter((k) => k.telefon.trim()).slice(0, 2);
  bloecke(
    vorne,
    H - 44,
    [
      {
        text: verbinden(p.geburtsdatum.trim() ? `${L('geboren')} ${datumPunkte(p.geburtsdatum.trim())}` : '', p.blutgruppe.trim() ? `${L('blutgruppe')}: ${p.blutgruppe.trim()}` : ''),
        groesse: 7.5,
        fett: true,
      },
      { text: b.allergien.length ? `${L('allergien')}: ${b.allergien.map((a) => verbinden(a.stoff, a.reaktion)).filter(Boolean).join('; ')}` : '', fett: true },
      ...ice.map((k) => ({ text: `ICE: ${verbinden(k.name, k.beziehung)} ${k.telefon.trim()}` })),
    ],
    8,
  );
  rahmen(vorne);

  const hinten = doc.addPage([W, H]);
  const namen = (xs: string[]) => xs.map((x) => x.trim()).filter(Boolean).join('; ');
  const med = b.medikamente.map((m) => verbinden(m.name, m.dosis) + (m.nichtAbsetzen ? ` (${L('nichtAbsetzen')})` : '')).filter((x) => x.trim());
  bloecke(
    hinten,
    H - 12,
    [
      { text: b.warnhinweise.trim() ? `${L('warn')}: ${b.warnhinweise.trim()}` : '', fett: true },
      { text: med.length ? `${L('medikamente')}: ${med.join('; ')}` : '' },
      { text: namen(b.diagnosen.map((d) => d.bezeichnung)) ? `${L('diagnosen')}: ${namen(b.diagnosen.map((d) => d.bezeichnung))}` : '' },
      { text: namen(b.implantate.map((i) => i.bezeichnung)) ? `${L('implantate')}: ${namen(b.implantate.map((i) => i.bezeichnung))}` : '' },
    ],
    16,
  );
  schreiben(hinten, s.sauber(verbinden(b.stand.trim() ? `${L('stand')}: ${datumPunkte(b.stand.trim())}` : '', L('erstellt'))), 7, 6, s.normal, 5.5, rgb(0.4, 0.4, 0.4));
  rahmen(hinten);
  return doc.save();
}
