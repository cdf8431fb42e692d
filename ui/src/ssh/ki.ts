// The assistant's answers from the account service, read with the types the
// panel needs, and the message built from what the user typed and attached.
import { ja, liste, satz, text, texte, zahl, zahlOderNull } from '../lib/antwort';
import { t } from '../lib/sprache';
import type { Modelllage, Stufe } from './modellwahl';

export interface Verbrauch {
  nachrichten: number;
  tokens: number;
  anfragen: number;
  cacheLesen: number;
  monat: { monat: string; tokens: number; nachrichten: number; anfragen: number };
}

export interface KiStatus {
  erlaubt: boolean;
  /** The service's refusal when not allowed. */
  fehler: string;
  name: string;
  lage: Modelllage;
  verbrauch: Verbrauch;
  limitNachrichten: number | null;
  limitTokens: number | null;
  warnstufe: number;
}

export interface Nachricht {
  rolle: 'nutzer' | 'ki';
  text: string;
}

const STUFEN: readonly string[] = ['frei', 'hoch', 'voll'];

export function auslastungLesen(x: unknown): Record<string, Stufe> {
  const out: Record<string, Stufe> = {};
  for (const e of liste(x, (e) => satz(e))) {
    const id = text(e.id);
    const stufe = text(e.stufe);
    if (id && STUFEN.includes(stufe)) out[id] = stufe as Stufe;
  }
  return out;
}

export function verbrauchLesen(x: unknown): Verbrauch {
  const v = satz(x);
  const m = satz(v.monat);
  return {
    nachrichten: zahl(v.nachrichten),
    tokens: zahl(v.tokens),
    anfragen: zahl(v.anfragen),
    cacheLesen: zahl(v.cache_lesen),
    monat: { monat: text(m.monat), tokens: zahl(m.tokens), nachrichten: zahl(m.nachrichten), anfragen: zahl(m.anfragen) },
  };
}

export function kiStatusLesen(x: unknown): KiStatus {
  const s = satz(x);
  return {
    erlaubt: ja(s.erlaubt),
    fehler: text(s.fehler),
    name: text(s.ki_name) || 'KI',
    lage: {
      modelle: liste(s.modelle, (m) => {
        const r = satz(m);
        const id = text(r.id);
        return id ? { id, name: text(r.name, id), name_en: text(r.name_en) } : null;
      }),
      standard: text(s.modell_standard),
      auslastung: auslastungLesen(s.auslastung),
    },
    verbrauch: verbrauchLesen(s.verbrauch),
    limitNachrichten: zahlOderNull(s.limit_nachrichten),
    limitTokens: zahlOderNull(s.limit_tokens),
    warnstufe: zahl(s.warnstufe),
  };
}

/** How the usage figure looks: from 80 % of the daily limit a warning, from 95 % red. */
export function verbrauchStufe(warnstufe: number): '' | 'warnung' | 'fehler' {
  return warnstufe >= 95 ? 'fehler' : warnstufe >= 80 ? 'warnung' : '';
}

export const AUSWAHL_GRENZE = 6000;

/** The message: the typed text and, when attached, the console selection in a code block. */
export function nachrichtBauen(eingabe: string, anhang: { titel: string; text: string } | null): string {
  if (!anhang) return eingabe;
  const auszug = anhang.text.slice(-AUSWAHL_GRENZE);
  return `${eingabe}\n\n${t('Terminal-Ausgabe', 'Terminal output')} (${anhang.titel}):\n\`\`\`\n${auszug}\n\`\`\``;
}

export const zeilenZahl = (s: string): number => (s === '' ? 0 : s.replace(/\n$/, '').split('\n').length);

/** The remembered facts and the admin's rules. */
export function gedaechtnisLesen(x: unknown): { notizen: string[]; regeln: string } {
  const s = satz(x);
  const notizen = Array.isArray(s.notizen) ? texte(s.notizen) : text(s.notizen).split('\n').filter((z) => z.trim());
  return { notizen, regeln: Array.isArray(s.regeln) ? texte(s.regeln).join('\n') : text(s.regeln) };
}

export interface Geraet {
  id: string;
  name: string;
  zuletzt: string;
}

export function geraeteLesen(x: unknown): Geraet[] {
  return liste(satz(x).geraete, (g) => {
    const s = satz(g);
    const id = text(s.id);
    return id ? { id, name: text(s.name, id), zuletzt: text(s.zuletzt) } : null;
  });
}

export type Abschnitt = { art: 'text'; text: string } | { art: 'code'; sprache: string; code: string };

/** An answer split into text and fenced code blocks (an unclosed fence runs to the end). */
export function antwortZerlegen(antwort: string): Abschnitt[] {
  const out: Abschnitt[] = [];
  const zaun = /^```[ \t]*([\w+#.-]*)[ \t]*\n([\s\S]*?)(?:^```[ \t]*$|(?![\s\S]))/gm;
  let pos = 0;
  for (let m = zaun.exec(antwort); m; m = zaun.exec(antwort)) {
    if (m.index > pos) out.push({ art: 'text', text: antwort.slice(pos, m.index) });
    out.push({ art: 'code', sprache: m[1], code: m[2].replace(/\n$/, '') });
    pos = m.index + m[0].length;
  }
  if (pos < antwort.length) out.push({ art: 'text', text: antwort.slice(pos) });
  return out.filter((a) => a.art === 'code' || a.text.trim() !== '');
}

export type Inline = { art: 'text' | 'code' | 'fett'; text: string };

/** Inline code and bold text of a text part. */
export function inlineZerlegen(s: string): Inline[] {
  const out: Inline[] = [];
  const muster = /`([^`\n]+)`|\*\*([^*\n]+)\*\*/g;
  let pos = 0;
  for (let m = muster.exec(s); m; m = muster.exec(s)) {
    if (m.index > pos) out.push({ art: 'text', text: s.slice(pos, m.index) });
    out.push(m[1] !== undefined ? { art: 'code', text: m[1] } : { art: 'fett', text: m[2] });
    pos = m.index + m[0].length;
  }
  if (pos < s.length) out.push({ art: 'text', text: s.slice(pos) });
  return out;
}
