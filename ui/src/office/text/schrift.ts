// Fonts, sizes and colours of text runs, shared by the import, the text
// editor and the PDF output.

export interface TextStil {
  schrift?: string; // font family
  groesse?: number; // points, in half-point steps
  farbe?: string; // six upper-case hex digits
  hinter?: string; // highlight, six upper-case hex digits
}

export type Schriftart = 'sans' | 'serif' | 'mono';
export type Ausrichtung = 'center' | 'right' | 'justify';

export const SCHRIFTEN = ['Arial', 'Calibri', 'Cambria', 'Courier New', 'Georgia', 'Times New Roman', 'Verdana'] as const;
export const GROESSEN = [8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36, 48, 72] as const;
export const TEXTFARBEN = ['000000', '595959', 'C00000', 'FF0000', 'ED7D31', 'FFC000', '00B050', '0070C0', '002060', '7030A0'] as const;
// The highlights the editor offers, by their WordprocessingML names.
export const HERVORHEBUNGEN: ReadonlyArray<readonly [string, string]> = [
  ['yellow', 'FFFF00'],
  ['green', '00FF00'],
  ['cyan', '00FFFF'],
  ['magenta', 'FF00FF'],
  ['lightGray', 'C0C0C0'],
];

// The highlights that are only read: every WordprocessingML highlight name
// that the editor does not offer.
const WEITERE_HERVORHEBUNGEN: ReadonlyArray<readonly [string, string]> = [
  ['blue', '0000FF'],
  ['red', 'FF0000'],
  ['darkBlue', '000080'],
  ['darkCyan', '008080'],
  ['darkGreen', '008000'],
  ['darkMagenta', '800080'],
  ['darkRed', '800000'],
  ['darkYellow', '808000'],
  ['darkGray', '808080'],
  ['black', '000000'],
  ['white', 'FFFFFF'],
];
const ALLE_HERVORHEBUNGEN = [...HERVORHEBUNGEN, ...WEITERE_HERVORHEBUNGEN];

const text = (wert: unknown): string | undefined => (typeof wert === 'string' ? wert : typeof wert === 'number' && Number.isFinite(wert) ? String(wert) : undefined);

/** The first family of a font list, kept when it is a plain name; else undefined. */
export function schriftNormal(wert: unknown): string | undefined {
  const liste = text(wert);
  if (liste === undefined) return undefined;
  const erste = (liste.split(',')[0] ?? '').replace(/["']/g, '').trim();
  return /^[\p{L}\p{Nd} .-]{1,40}$/u.test(erste) ? erste : undefined;
}

/** A size in points (pt, px or no unit), 1 to 400, in half points; else undefined. */
export function groesseNormal(wert: unknown): number | undefined {
  const t = text(wert);
  const m = t === undefined ? null : /^\s*(\d+(?:\.\d*)?|\.\d+)\s*(pt|px)?\s*$/i.exec(t);
  if (!m) return undefined;
  const punkte = Number(m[1]) * (m[2]?.toLowerCase() === 'px' ? 0.75 : 1);
  return punkte >= 1 && punkte <= 400 ? Math.round(punkte * 2) / 2 : undefined;
}

const hex2 = (n: number) => Math.min(255, Math.round(n)).toString(16).padStart(2, '0');

/** A CSS colour as six upper-case hex digits; else undefined. */
export function farbeNormal(wert: unknown): string | undefined {
  if (typeof wert !== 'string') return undefined;
  const t = wert.trim();
  let m = /^#?([0-9a-f]{6})$/i.exec(t);
  if (m) return m[1]!.toUpperCase();
  m = /^#([0-9a-f]{3})$/i.exec(t);
  if (m) return [...m[1]!].map((z) => z + z).join('').toUpperCase();
  const zahl = String.raw`\s*(\d+(?:\.\d*)?|\.\d+)\s*`;
  m = new RegExp(String.raw`^(rgba?)\(${zahl},${zahl},${zahl}(?:,${zahl}(%?)\s*)?\)$`, 'i').exec(t);
  if (!m) return undefined;
  if (m[5] !== undefined && Number(m[5]) === 0) return undefined;
  return (hex2(Number(m[2])) + hex2(Number(m[3])) + hex2(Number(m[4]))).toUpperCase();
}

/** The text style of a run from its textStyle attributes. */
export function textStil(attrs: Record<string, unknown> | null | undefined): TextStil {
  const stil: TextStil = {};
  if (!attrs) return stil;
  const schrift = schriftNormal(attrs.fontFamily);
  const groesse = groesseNormal(attrs.fontSize);
  const farbe = farbeNormal(attrs.color);
  const hinter = farbeNormal(attrs.backgroundColor);
  if (schrift !== undefined) stil.schrift = schrift;
  if (groesse !== undefined) stil.groesse = groesse;
  if (farbe !== undefined) stil.farbe = farbe;
  if (hinter !== undefined) stil.hinter = hinter;
  return stil;
}

/** The colour of a highlight name (all sixteen names); undefined for others. */
export function hervorhebungHex(name: string): string | undefined {
  return ALLE_HERVORHEBUNGEN.find(([n]) => n === name)?.[1];
}

const kanaele = (hex: string) => [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));

/** The highlight name to write for a colour: its own name, else the nearest offered highlight. */
export function hervorhebungName(hex: string): string {
  const farbe = farbeNormal(hex);
  if (farbe === undefined) return HERVORHEBUNGEN[0]![0];
  const gleich = ALLE_HERVORHEBUNGEN.find(([, h]) => h === farbe);
  if (gleich) return gleich[0];
  const [r, g, b] = kanaele(farbe);
  let bester = HERVORHEBUNGEN[0]!;
  let abstand = Infinity;
  for (const eintrag of HERVORHEBUNGEN) {
    const [r2, g2, b2] = kanaele(eintrag[1]);
    const d = (r! - r2!) ** 2 + (g! - g2!) ** 2 + (b! - b2!) ** 2;
    if (d < abstand) [bester, abstand] = [eintrag, d];
  }
  return bester[0];
}

/** The editor's alignment for a WordprocessingML alignment name. */
export function ausrichtungAusWml(name: string | null | undefined): Ausrichtung | undefined {
  switch (name) {
    case 'center':
      return 'center';
    case 'right':
    case 'end':
      return 'right';
    case 'both':
    case 'distribute':
      return 'justify';
    default:
      return undefined;
  }
}

/** The kind of a font family, for the PDF output's standard fonts. */
export function schriftart(name: string | null | undefined): Schriftart {
  const n = (name ?? '').toLowerCase();
  if (/courier|consolas|mono|menlo/.test(n)) return 'mono';
  if (/times|georgia|cambria|garamond|serif|book|palatino/.test(n) && !n.includes('sans')) return 'serif';
  return 'sans';
}
