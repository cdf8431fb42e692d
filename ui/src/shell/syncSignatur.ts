// What of the folder mirror's status changes the personal area: a pair that
// finished a pass has a new last sync time or file count. Progress within a
// pass changes neither.
import { liste, satz, text, zahl } from '../lib/antwort';

/** Each pair's id, last sync time and file count, in the status's order. */
export function syncSignatur(status: unknown): string {
  const paare = liste(satz(status).pairs, (x) => {
    const p = satz(x);
    return JSON.stringify([text(p.id), text(p.lastSync), zahl(p.files)]);
  });
  return paare.join('|');
}
