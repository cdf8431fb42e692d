// Which model the assistant suggests: back to a model the user left once it
// is free again, or away from a chosen model that is busy or fully used.
import { englisch, t } from '../lib/sprache';

export type Stufe = 'frei' | 'hoch' | 'voll';

export interface Modell {
  id: string;
  name: string;
  name_en: string;
}

export interface Modelllage {
  modelle: Modell[];
  standard: string;
  auslastung: Record<string, Stufe>;
}

export interface Vorschlag {
  art: 'zurueck' | 'wechseln';
  /** The model the suggestion moves to. */
  zu: string;
  /** The model in use now. */
  von: string;
  /** Tells suggestions apart: a declined one stays hidden while this stays the same. */
  schluessel: string;
}

export function modellName(lage: Modelllage, id: string): string {
  const m = lage.modelle.find((x) => x.id === id);
  if (!m) return id;
  return englisch() ? m.name_en || m.name : m.name;
}

/**
 * The suggestion for the chosen model (`gewaehlt`, empty = automatic) and the
 * model the user switched away from (`zurueck`), or null; `abgelehnt` is the
 * key of the suggestion the user declined.
 */
export function modellVorschlag(lage: Modelllage, gewaehlt: string, zurueck: string, abgelehnt: string): Vorschlag | null {
  const stufe = (id: string): Stufe => lage.auslastung[id] ?? 'frei';
  const lastbild = lage.modelle.map((m) => `${m.id}=${stufe(m.id)}`).join(',');
  const bauen = (art: Vorschlag['art'], von: string, zu: string): Vorschlag | null => {
    const schluessel = `${art}|${von}|${zu}|${lastbild}`;
    return schluessel === abgelehnt ? null : { art, von, zu, schluessel };
  };
  const bekannt = (id: string) => lage.modelle.some((m) => m.id === id);
  if (zurueck && zurueck !== gewaehlt && bekannt(zurueck) && stufe(zurueck) === 'frei') return bauen('zurueck', gewaehlt, zurueck);
  if (!gewaehlt || gewaehlt === lage.standard || !bekannt(gewaehlt) || stufe(gewaehlt) === 'frei') return null;
  const freie = lage.modelle.filter((m) => m.id !== gewaehlt && stufe(m.id) === 'frei');
  const ziel = freie.find((m) => m.id !== lage.standard) ?? freie[0];
  return ziel ? bauen('wechseln', gewaehlt, ziel.id) : null;
}

/** The bar's text for a suggestion. */
export function vorschlagText(lage: Modelllage, v: Vorschlag): string {
  const zu = modellName(lage, v.zu);
  if (v.art === 'zurueck') return t(`${zu} ist wieder frei – zurück zu ${zu}?`, `${zu} is free again – back to ${zu}?`);
  const von = modellName(lage, v.von);
  return lage.auslastung[v.von] === 'voll'
    ? t(`${von} ist gerade voll ausgelastet – zu ${zu} wechseln?`, `${von} is fully used right now – switch to ${zu}?`)
    : t(`${von} ist gerade stark ausgelastet – zu ${zu} wechseln?`, `${von} is busy right now – switch to ${zu}?`);
}
