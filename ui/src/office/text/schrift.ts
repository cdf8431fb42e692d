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

/** The first family of a font list, kept when it is a plain name; else undefined. */
export function schriftNormal(_wert: unknown): string | undefined {
  return undefined;
}
/** A size in points (pt, px or no unit), 1 to 400, in half points; else undefined. */
export function groesseNormal(_wert: unknown): number | undefined {
  return undefined;
}
/** A CSS colour as six upper-case hex digits; else undefined. */
export function farbeNormal(_wert: unknown): string | undefined {
  return undefined;
}
/** The text style of a run from its textStyle attributes. */
export function textStil(_attrs: Record<string, unknown> | null | undefined): TextStil {
  return {};
}
/** The colour of a highlight name (all sixteen names); undefined for others. */
export function hervorhebungHex(_name: string): string | undefined {
  return undefined;
}
/** The highlight name to write for a colour. */
export function hervorhebungName(_hex: string): string {
  return 'yellow';
}
/** The editor's alignment for a WordprocessingML alignment name. */
export function ausrichtungAusWml(_name: string | null | undefined): Ausrichtung | undefined {
  return undefined;
}
/** The kind of a font family, for the PDF output's standard fonts. */
export function schriftart(_name: string | null | undefined): Schriftart {
  return 'sans';
}
