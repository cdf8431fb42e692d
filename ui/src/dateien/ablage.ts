// The listing cache of the main window: one map from folder path to its
// entries, shared by the tree, the lists and the searches. A change in an area
// drops that area's paths and bumps the version that views follow.
import { liste, satz, text, textOderNull, zahl } from '../lib/antwort';
import { dateien } from '../lib/befehle';
import { PERSO, bereichVon, vollerPfad, type Bereich, type Eintrag } from './regeln';

const karte = new Map<string, Eintrag[]>();
const laufend = new Map<string, Promise<Eintrag[]>>();
let version = 0;
const abonnenten = new Set<(v: number) => void>();

// A row that has exactly the form of an entry already.
function istEintrag(e: unknown): e is Eintrag {
  if (e === null || typeof e !== 'object') return false;
  const s = e as Record<string, unknown>;
  return (
    typeof s.name === 'string' &&
    s.name !== '' &&
    typeof s.size === 'number' &&
    Number.isFinite(s.size) &&
    typeof s.isDir === 'boolean' &&
    (s.lastModified === null || (typeof s.lastModified === 'string' && s.lastModified !== ''))
  );
}

export function eintraegeLesen(antwort: unknown): Eintrag[] {
  // The back end's rows have that form: a large folder is taken as it came.
  if (Array.isArray(antwort) && antwort.every(istEintrag)) return antwort;
  return liste(antwort, (e) => {
    const s = satz(e);
    const name = text(s.name);
    if (!name) return null;
    return { name, size: zahl(s.size), isDir: s.isDir === true, lastModified: textOderNull(s.lastModified) };
  });
}

export const ablageVersion = () => version;
export function beiAenderung(fn: (v: number) => void): () => void {
  abonnenten.add(fn);
  return () => abonnenten.delete(fn);
}

/** The entries of a folder, from the cache or listed once (concurrent askers share the call). */
export function auflisten(pfad: string, neu = false): Promise<Eintrag[]> {
  if (!neu) {
    const da = karte.get(pfad);
    if (da) return Promise.resolve(da);
    const unterwegs = laufend.get(pfad);
    if (unterwegs) return unterwegs;
  }
  const v = version;
  const p = dateien.liste(pfad).then(
    (a) => {
      const e = eintraegeLesen(a);
      if (v === version) karte.set(pfad, e);
      laufend.delete(pfad);
      return e;
    },
    (f) => {
      laufend.delete(pfad);
      throw f;
    },
  );
  laufend.set(pfad, p);
  return p;
}

/** An area changed: its cached listings go, and every view lists again. */
export function bereichGeaendert(bereich: Bereich): void {
  for (const p of [...karte.keys()]) if (bereichVon(p) === bereich) karte.delete(p);
  for (const p of [...laufend.keys()]) if (bereichVon(p) === bereich) laufend.delete(p);
  version++;
  for (const fn of [...abonnenten]) fn(version);
}

export interface Treffer {
  ordner: string;
  eintrag: Eintrag;
}
export const SUCHE_GRENZE = 500;
const SUCHE_TIEFE = 15;
const GLEICHZEITIG = 8;

/**
 * The whole-area search of the personal area: folders walked through the
 * cache from the root, down to 15 levels, dot folders skipped, names matched
 * as case-insensitive substrings, at most 500 hits. Up to eight listings are
 * asked at once; a folder that cannot be listed is passed over. `weiter`
 * turning false stops the walk (a newer search began).
 */
export async function bereichDurchsuchen(suchtext: string, weiter: () => boolean): Promise<Treffer[]> {
  const nadel = suchtext.toLowerCase();
  const treffer: Treffer[] = [];
  const offen: { pfad: string; tiefe: number }[] = [{ pfad: PERSO, tiefe: 0 }];
  let laufend = 0;
  const fertig = () => treffer.length >= SUCHE_GRENZE || !weiter();
  await new Promise<void>((ende) => {
    const naechste = () => {
      const schluss = fertig();
      if (laufend === 0 && (schluss || offen.length === 0)) return ende();
      while (!schluss && laufend < GLEICHZEITIG && offen.length) {
        const { pfad, tiefe } = offen.shift()!;
        laufend++;
        auflisten(pfad)
          .then(
            (eintraege) => {
              for (const e of eintraege) {
                if (treffer.length >= SUCHE_GRENZE) break;
                if (e.name.toLowerCase().includes(nadel)) treffer.push({ ordner: pfad, eintrag: e });
                if (e.isDir && !e.name.startsWith('.') && tiefe < SUCHE_TIEFE) offen.push({ pfad: vollerPfad(pfad, e.name), tiefe: tiefe + 1 });
              }
            },
            () => undefined,
          )
          .finally(() => {
            laufend--;
            naechste();
          });
      }
    };
    naechste();
  });
  return treffer;
}

/** For tests and sign-out: forget everything. */
export function ablageLeeren(): void {
  karte.clear();
  laufend.clear();
  version++;
}
