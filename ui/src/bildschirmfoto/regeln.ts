// The rules of the screenshot selection: the shot's id from the address,
// pointer positions in picture pixels, the window under the pointer, and
// what a press and release of the button choose.
import { t } from '../lib/sprache';

export interface FotoFenster {
  titel: string;
  x: number;
  y: number;
  b: number;
  h: number;
}

export interface FotoInfo {
  breite: number;
  hoehe: number;
  fenster: FotoFenster[];
  bildschirme: number;
}

export interface Rahmen {
  x: number;
  y: number;
  b: number;
  h: number;
}

export interface Punkt {
  x: number;
  y: number;
}

/** The chosen or marked area; `fenster` when it is a window's frame. */
export interface Auswahl {
  rahmen: Rahmen;
  fenster?: FotoFenster;
}

export const FRAGMENT = '#bildschirmfoto=';

/** The text after "#bildschirmfoto=", keeping only 0 to 9 and a to f. */
export function idAusFragment(fragment: string): string {
  const rest = fragment.startsWith(FRAGMENT) ? fragment.slice(FRAGMENT.length) : '';
  return rest.replace(/[^0-9a-f]/g, '');
}

/** A pointer position in picture pixels: the ratio of the picture's size to its shown size. */
export function inBild(
  clientX: number,
  clientY: number,
  gezeigt: { left: number; top: number; width: number; height: number },
  bild: { breite: number; hoehe: number },
): Punkt {
  const sx = gezeigt.width > 0 ? bild.breite / gezeigt.width : 1;
  const sy = gezeigt.height > 0 ? bild.hoehe / gezeigt.height : 1;
  return { x: (clientX - gezeigt.left) * sx, y: (clientY - gezeigt.top) * sy };
}

/** The first window of the description (frontmost first) that holds the point. */
export function fensterBei(fenster: FotoFenster[], p: Punkt): FotoFenster | null {
  return fenster.find((f) => f.x <= p.x && p.x < f.x + f.b && f.y <= p.y && p.y < f.y + f.h) ?? null;
}

/** The rectangle between two points, the smaller corner as origin, in whole pixels. */
export function rahmenZwischen(a: Punkt, b: Punkt): Rahmen {
  const x = Math.round(Math.min(a.x, b.x));
  const y = Math.round(Math.min(a.y, b.y));
  return { x, y, b: Math.round(Math.abs(a.x - b.x)), h: Math.round(Math.abs(a.y - b.y)) };
}

/** Whether a drag counts as one: wider and higher than 4 pixels (else it is a click). */
export function istGezogen(a: Punkt, b: Punkt): boolean {
  return Math.abs(a.x - b.x) > 4 && Math.abs(a.y - b.y) > 4;
}

/** What a release chooses: the dragged rectangle, else the marked window with its frame, else nothing. */
export function auswahlBeimLoslassen(start: Punkt, ende: Punkt, markiert: FotoFenster | null): Auswahl | null {
  if (istGezogen(start, ende)) return { rahmen: rahmenZwischen(start, ende) };
  if (markiert) return { rahmen: { x: markiert.x, y: markiert.y, b: markiert.b, h: markiert.h }, fenster: markiert };
  return null;
}

/** "<b> × <h>", for a window preceded by its title (or "Fenster") and " · ". */
export function auswahlText(a: Auswahl): string {
  const groesse = `${a.rahmen.b} × ${a.rahmen.h}`;
  if (!a.fenster) return groesse;
  return `${a.fenster.titel || t('Fenster', 'Window')} · ${groesse}`;
}
