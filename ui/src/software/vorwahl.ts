// A category and search text the software tab is asked to show (the media
// player's store signal); the tab takes it when it is shown.
export interface Vorwahl {
  kategorie: string;
  suche: string;
}
let offen: Vorwahl | null = null;
const hoerer = new Set<(v: Vorwahl) => void>();

export function vorwaehlen(v: Vorwahl): void {
  offen = v;
  hoerer.forEach((h) => h(v));
}
/** The pending choice, once. */
export function vorwahlNehmen(): Vorwahl | null {
  const v = offen;
  offen = null;
  return v;
}
export function beiVorwahl(fn: (v: Vorwahl) => void): () => void {
  hoerer.add(fn);
  return () => hoerer.delete(fn);
}
