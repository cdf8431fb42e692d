// The help events of the long poll: reading an answer, and which failures end
// the loop instead of being retried.
import { satz, text, zahlOderNull, type Satz } from '../lib/antwort';

export const WIEDERHOLEN_MS = 5000;

export interface Wartend {
  nr: number;
  ereignisse: Satz[];
  nochmalMs: number;
}

/**
 * An answer {nr, ereignisse, nochmal_s} after the last number seen: null when
 * nr or the list is missing (the answer is dropped); a number going back
 * keeps the last one and takes no events, so nothing is handled twice.
 */
export function wartenLesen(antwort: unknown, letzte: number): Wartend | null {
  const a = satz(antwort);
  const nr = zahlOderNull(a.nr);
  if (nr === null || !Number.isInteger(nr) || nr < 0 || !Array.isArray(a.ereignisse)) return null;
  const pause = zahlOderNull(a.nochmal_s);
  const nochmalMs = pause !== null && pause > 0 ? Math.min(pause, 3600) * 1000 : 0;
  if (nr < letzte) return { nr: letzte, ereignisse: [], nochmalMs };
  const ereignisse = a.ereignisse.filter((e) => typeof satz(e).typ === 'string').map(satz);
  return { nr, ereignisse, nochmalMs };
}

/** A failure that says help is not possible now: the loop ends and the status is read again. */
export function beendetWarten(fehlertext: string): boolean {
  const t = fehlertext.toLowerCase();
  return (
    /nicht freigeschaltet|not enabled/.test(t) ||
    /2-faktor|two-factor|zweiter faktor|second factor|2fa/.test(t) ||
    /abgelaufen|expired/.test(t) ||
    /nicht erlaubt|not allowed|darfst nicht helfen|darf nicht helfen|may not help/.test(t)
  );
}

/** The session an event belongs to, when it names one. */
export function ereignisSitzung(e: Satz): string {
  return text(e.sitzung) || text(satz(e.sitzung).id);
}
