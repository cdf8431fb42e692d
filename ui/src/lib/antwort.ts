// Reading answers of the back end and the service. A view never trusts the
// shape of an answer: every field is read with the type the view needs and
// falls back to an empty value when it is missing or of another type, so a
// changed or partial answer shows less instead of ending in the error page.

export type Satz = Record<string, unknown>;

/** The fields of an answer object; an empty record for anything else. */
export function satz(x: unknown): Satz {
  return x !== null && typeof x === 'object' && !Array.isArray(x) ? (x as Satz) : {};
}

/** A text; numbers are written out, anything else gives the fallback. */
export function text(x: unknown, ersatz = ''): string {
  if (typeof x === 'string') return x;
  if (typeof x === 'number' && Number.isFinite(x)) return String(x);
  return ersatz;
}

/** A text, or null when there is none. */
export function textOderNull(x: unknown): string | null {
  const t = text(x);
  return t === '' ? null : t;
}

/** A finite number, or the fallback. */
export function zahl(x: unknown, ersatz = 0): number {
  return typeof x === 'number' && Number.isFinite(x) ? x : ersatz;
}

/** A finite number, or null when there is none. */
export function zahlOderNull(x: unknown): number | null {
  return typeof x === 'number' && Number.isFinite(x) ? x : null;
}

/** True only for the value true itself. */
export function ja(x: unknown): boolean {
  return x === true;
}

/** The entries of a list that the reader accepts (it answers null for the others); no list gives none. */
export function liste<T>(x: unknown, eintrag: (e: unknown) => T | null): T[] {
  if (!Array.isArray(x)) return [];
  const out: T[] = [];
  for (const e of x) {
    const gelesen = eintrag(e);
    if (gelesen !== null) out.push(gelesen);
  }
  return out;
}

/** The texts of a list. */
export function texte(x: unknown): string[] {
  return liste(x, (e) => (typeof e === 'string' ? e : null));
}
