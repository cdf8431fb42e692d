// Recent documents (`kv-office-verlauf`), shared with the document window.
import { entfernen, jsonLesen, schreiben } from './speicher';

export interface VerlaufEintrag {
  bereich: 'perso' | 'archiv';
  ordner: string;
  datei: string;
  zeit: string;
  aktion: string;
}

const SCHLUESSEL = 'kv-office-verlauf';
const HOECHSTENS = 20;

export function verlaufLesen(): VerlaufEintrag[] {
  const roh = jsonLesen<unknown>(SCHLUESSEL);
  if (!Array.isArray(roh)) return [];
  return roh.filter(
    (e): e is VerlaufEintrag =>
      !!e &&
      (e.bereich === 'perso' || e.bereich === 'archiv') &&
      ['ordner', 'datei', 'zeit', 'aktion'].every((k) => typeof e[k] === 'string'),
  );
}

export function verlaufHinzufuegen(e: Omit<VerlaufEintrag, 'zeit'>, jetzt = new Date()): void {
  const rest = verlaufLesen().filter((x) => !(x.bereich === e.bereich && x.ordner === e.ordner && x.datei === e.datei));
  schreiben(SCHLUESSEL, JSON.stringify([{ ...e, zeit: jetzt.toISOString() }, ...rest].slice(0, HOECHSTENS)));
}

export function verlaufLeeren(): void {
  entfernen(SCHLUESSEL);
}
