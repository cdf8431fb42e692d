// The text editor's rules that need no editor: the kind of a document by its
// name, the size steps of "A+" and "A−", the picture check and the bytes of
// plain text.
import { t } from '../../../lib/sprache';
import { GROESSEN } from '../schrift';

/** "txt" is plain text, "kopie" (ODT, RTF) is edited as a copy saved as DOCX, everything else DOCX. */
export type Art = 'txt' | 'kopie' | 'docx';

export function artNachName(name: string): Art {
  const punkt = name.lastIndexOf('.');
  const endung = punkt < 0 ? '' : name.slice(punkt + 1).toLowerCase();
  if (endung === 'txt') return 'txt';
  if (endung === 'odt' || endung === 'rtf') return 'kopie';
  return 'docx';
}

export const STANDARDGROESSE = 11;

/** The next larger (richtung 1) or smaller (−1) listed size from the current one (11 when none). */
export function groesseSchritt(aktuell: number | undefined, richtung: 1 | -1): number {
  const von = aktuell ?? STANDARDGROESSE;
  if (richtung > 0) return GROESSEN.find((g) => g > von) ?? GROESSEN[GROESSEN.length - 1];
  return [...GROESSEN].reverse().find((g) => g < von) ?? GROESSEN[0];
}

export const BILD_GRENZE = 10_485_760;
const BILDTYPEN = ['image/png', 'image/jpeg', 'image/gif', 'image/webp'];

/** Why a picture file cannot be inserted, or null. */
export function bildFehler(datei: { type: string; size: number }): string | null {
  if (!BILDTYPEN.includes(datei.type)) return t('Nur PNG, JPG, GIF oder WebP.', 'Only PNG, JPG, GIF or WebP.');
  if (datei.size > BILD_GRENZE) return t('Bild zu gross (höchstens 10 MB).', 'Picture too large (at most 10 MB).');
  return null;
}
