// Guarded access to the page's local storage: a store that cannot be read
// behaves as if the key were absent, a failing write is ignored.

export function lesen(schluessel: string): string | null {
  try {
    return globalThis.localStorage?.getItem(schluessel) ?? null;
  } catch {
    return null;
  }
}

export function schreiben(schluessel: string, wert: string): void {
  try {
    globalThis.localStorage?.setItem(schluessel, wert);
  } catch {
    /* the remembered setting is simply lost */
  }
}

export function entfernen(schluessel: string): void {
  try {
    globalThis.localStorage?.removeItem(schluessel);
  } catch {
    /* nothing to do */
  }
}

/** A stored number within bounds; anything else gives the default. */
export function zahlLesen(schluessel: string, standard: number, min: number, max: number): number {
  const roh = lesen(schluessel);
  if (roh === null || roh.trim() === '') return standard;
  const n = Number(roh);
  return Number.isFinite(n) && n >= min && n <= max ? n : standard;
}

export function jsonLesen<T>(schluessel: string): T | null {
  const roh = lesen(schluessel);
  if (roh === null) return null;
  try {
    return JSON.parse(roh) as T;
  } catch {
    return null;
  }
}
