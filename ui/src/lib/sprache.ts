// The page's language: "de" or "en", chosen on this device or taken from the
// browser; every text is a German/English pair picked at its place of use.
import type { ReactNode } from 'react';
import { entfernen, lesen, schreiben } from './speicher';

export type Sprache = 'de' | 'en';

/** The language at load: the stored choice, else the browser's. */
export function anfangsSprache(gespeichert: string | null, browser: string | undefined): Sprache {
  if (gespeichert === 'de' || gespeichert === 'en') return gespeichert;
  return (browser || 'de').toLowerCase().startsWith('de') ? 'de' : 'en';
}

let aktuell: Sprache = anfangsSprache(lesen('kv-sprache'), globalThis.navigator?.language);
const abonnenten = new Set<(s: Sprache) => void>();
let backendMelden: (s: Sprache) => void = () => undefined;

export const sprache = (): Sprache => aktuell;
export const englisch = (): boolean => aktuell === 'en';

/** The picker: the English text in English, else the German one. */
export function t(de: string, en: string): string {
  return aktuell === 'en' ? en : de;
}
/** The picker for rich fragments. */
export function tr(de: ReactNode, en: ReactNode): ReactNode {
  return aktuell === 'en' ? en : de;
}

export function beiSprachwechsel(fn: (s: Sprache) => void): () => void {
  abonnenten.add(fn);
  return () => abonnenten.delete(fn);
}

/** How the back end is told the language (`sprache_setzen`, failures ignored). */
export function backendSpracheSetzen(fn: (s: Sprache) => void): void {
  backendMelden = fn;
}

function uebernehmen(s: Sprache): void {
  if (s === aktuell) return;
  aktuell = s;
  document.documentElement.lang = s;
  backendMelden(s);
  for (const fn of [...abonnenten]) fn(s);
}

/** The user picked a language on this device: it waits to be written to the account. */
export function spracheWaehlen(s: Sprache): void {
  schreiben('kv-sprache', s);
  schreiben('kv-sprache-offen', '1');
  uebernehmen(s);
}

/**
 * After sign-in, once: a pending local choice is written to the account,
 * otherwise the account's language is adopted. Failures are ignored.
 */
export async function mitKontoAbgleichen(
  konto: (method: 'GET' | 'POST', path: string, body: unknown) => Promise<unknown>,
): Promise<void> {
  try {
    if (lesen('kv-sprache-offen') === '1') {
      await konto('POST', 'konto/sprache', { sprache: aktuell });
      entfernen('kv-sprache-offen');
      return;
    }
    const antwort = (await konto('GET', 'konto/sprache', null)) as { sprache?: unknown } | null;
    const s = antwort?.sprache;
    if ((s === 'de' || s === 'en') && s !== aktuell) {
      schreiben('kv-sprache', s);
      entfernen('kv-sprache-offen');
      uebernehmen(s);
    }
  } catch {
    /* the account keeps its setting */
  }
}

/** For tests: set the language without storing it. */
export function spracheFuerTest(s: Sprache): void {
  aktuell = s;
}
