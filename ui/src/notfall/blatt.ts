// The emergency sheet as the page edits it, read defensively from the back
// end's answer, and the rules of the view that need no browser.
import { ja, liste, satz, text } from '../lib/antwort';

export interface Person {
  vorname: string;
  nachname: string;
  geburtsdatum: string;
  blutgruppe: string;
  gewicht: string;
  groesse: string;
  sprachen: string;
  foto: string;
}
export interface Kontakt {
  name: string;
  beziehung: string;
  telefon: string;
  telefon2: string;
  hinweis: string;
}
export interface Allergie {
  stoff: string;
  reaktion: string;
  schwere: string;
}
export interface Diagnose {
  bezeichnung: string;
  seit: string;
  hinweis: string;
}
export interface Medikament {
  name: string;
  wirkstoff: string;
  dosis: string;
  rhythmus: string;
  nichtAbsetzen: boolean;
}
export interface Implantat {
  bezeichnung: string;
  hinweis: string;
}
export interface Arzt {
  name: string;
  fach: string;
  telefon: string;
}
export const FREI_SCHLUESSEL = [
  'kontakte',
  'allergien',
  'diagnosen',
  'medikamente',
  'implantate',
  'warnhinweise',
  'aerzte',
  'versicherung',
  'verfuegungen',
  'sonstiges',
  'foto',
  'dokumente',
] as const;
export type FreiSchluessel = (typeof FREI_SCHLUESSEL)[number];
export type Frei = Record<FreiSchluessel, boolean>;

export interface Blatt {
  schema: number;
  stand: string;
  sprache: string;
  person: Person;
  kontakte: Kontakt[];
  allergien: Allergie[];
  diagnosen: Diagnose[];
  medikamente: Medikament[];
  implantate: Implantat[];
  warnhinweise: string;
  aerzte: Arzt[];
  versicherung: { krankenkasse: string; nummer: string; unfall: string };
  verfuegungen: { patientenverfuegung: boolean; ort: string; organspende: string; vertretung: string };
  sonstiges: string;
  frei: Frei;
  pinGesetzt: boolean;
  vollstaendig: boolean;
}

export const FREI_VORSCHLAG: Frei = {
  kontakte: true,
  allergien: true,
  diagnosen: true,
  medikamente: true,
  implantate: true,
  warnhinweise: true,
  aerzte: false,
  versicherung: false,
  verfuegungen: false,
  sonstiges: false,
  foto: true,
  dokumente: false,
};

export const BLUTGRUPPEN = ['', '0+', '0−', 'A+', 'A−', 'B+', 'B−', 'AB+', 'AB−'];
export const WARN_KNOEPFE = ['Blutverdünner', 'Epilepsie', 'Diabetes', 'Schwanger', 'Hämophilie (Bluter)', 'Herzschrittmacher', 'Asthma'];
export const MAX_KONTAKTE = 5;

export const leererKontakt = (): Kontakt => ({ name: '', beziehung: '', telefon: '', telefon2: '', hinweis: '' });

export function leeresBlatt(): Blatt {
  return {
    schema: 1,
    stand: '',
    sprache: 'de',
    person: { vorname: '', nachname: '', geburtsdatum: '', blutgruppe: '', gewicht: '', groesse: '', sprachen: '', foto: '' },
    kontakte: [leererKontakt()],
    allergien: [],
    diagnosen: [],
    medikamente: [],
    implantate: [],
    warnhinweise: '',
    aerzte: [],
    versicherung: { krankenkasse: '', nummer: '', unfall: '' },
    verfuegungen: { patientenverfuegung: false, ort: '', organspende: '', vertretung: '' },
    sonstiges: '',
    frei: { ...FREI_VORSCHLAG },
    pinGesetzt: false,
    vollstaendig: false,
  };
}

/** Texts of a record: each named field as text. */
function texteVon<K extends string>(x: unknown, felder: readonly K[]): Record<K, string> {
  const s = satz(x);
  const r = {} as Record<K, string>;
  for (const f of felder) r[f] = text(s[f]);
  return r;
}

/** The sheet of an answer; null for no sheet. */
export function blattLesen(roh: unknown): Blatt | null {
  if (roh === null || typeof roh !== 'object' || Array.isArray(roh)) return null;
  const s = satz(roh);
  const v = satz(s.verfuegungen);
  const f = satz(s.frei);
  const frei = { ...FREI_VORSCHLAG };
  for (const k of FREI_SCHLUESSEL) if (typeof f[k] === 'boolean') frei[k] = f[k] as boolean;
  return {
    schema: typeof s.schema === 'number' ? s.schema : 1,
    stand: text(s.stand),
    sprache: text(s.sprache, 'de') || 'de',
    person: texteVon(s.person, ['vorname', 'nachname', 'geburtsdatum', 'blutgruppe', 'gewicht', 'groesse', 'sprachen', 'foto'] as const),
    kontakte: liste(s.kontakte, (k) => texteVon(k, ['name', 'beziehung', 'telefon', 'telefon2', 'hinweis'] as const)),
    allergien: liste(s.allergien, (k) => texteVon(k, ['stoff', 'reaktion', 'schwere'] as const)),
    diagnosen: liste(s.diagnosen, (k) => texteVon(k, ['bezeichnung', 'seit', 'hinweis'] as const)),
    medikamente: liste(s.medikamente, (k) => ({ ...texteVon(k, ['name', 'wirkstoff', 'dosis', 'rhythmus'] as const), nichtAbsetzen: ja(satz(k).nichtAbsetzen) })),
    implantate: liste(s.implantate, (k) => texteVon(k, ['bezeichnung', 'hinweis'] as const)),
    warnhinweise: text(s.warnhinweise),
    aerzte: liste(s.aerzte, (k) => texteVon(k, ['name', 'fach', 'telefon'] as const)),
    versicherung: texteVon(s.versicherung, ['krankenkasse', 'nummer', 'unfall'] as const),
    verfuegungen: { ...texteVon(v, ['ort', 'organspende', 'vertretung'] as const), patientenverfuegung: ja(v.patientenverfuegung) },
    sonstiges: text(s.sonstiges),
    frei,
    pinGesetzt: ja(s.pinGesetzt),
    vollstaendig: ja(s.vollstaendig),
  };
}

/** Name given and at least one contact with a phone number. */
export function istVollstaendig(b: Blatt): boolean {
  return (b.person.vorname.trim() !== '' || b.person.nachname.trim() !== '') && b.kontakte.some((k) => k.telefon.trim() !== '');
}

/**
 * More than one calendar year between the stand and today's date (both as
 * calendar days): a sheet of 2024-03-01 is old from 2025-03-02 on, whatever
 * the hour.
 */
export function istAlt(stand: string, heute: Date): boolean {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(stand);
  if (!m) return false;
  const tag = (j: number, mo: number, t: number) => j * 10000 + mo * 100 + t;
  const grenze = tag(Number(m[1]) + 1, Number(m[2]), Number(m[3]));
  return tag(heute.getFullYear(), heute.getMonth() + 1, heute.getDate()) > grenze;
}

export type PinArt = 'behalten' | 'neu' | 'kein';
export type PinAktion = { art: 'behalten' } | { art: 'entfernen' } | { art: 'neu'; pin: string };

/**
 * The PIN action of a save, or the refusal's text pair. "neu" without a typed
 * PIN keeps the stored one; with no sheet stored yet nothing is set then.
 */
export function pinAktion(art: PinArt, pin: string, wiederholung: string): PinAktion | { fehler: [string, string] } {
  if (art === 'kein') return { art: 'entfernen' };
  if (art === 'behalten' || pin === '') return { art: 'behalten' };
  if (!/^\d{4,6}$/.test(pin)) return { fehler: ['Der PIN muss 4 bis 6 Ziffern haben.', 'The PIN must have 4 to 6 digits.'] };
  if (pin !== wiederholung) return { fehler: ['Die beiden PIN-Eingaben stimmen nicht überein.', 'The two PIN entries do not match.'] };
  return { art: 'neu', pin };
}

/** Only digits, at most six. */
export const pinEingabe = (x: string): string => x.replace(/\D/g, '').slice(0, 6);

/** The form differs from the stored sheet (or the PIN changes). */
export function istGeaendert(form: Blatt, gespeichert: Blatt | null, aktion: PinAktion): boolean {
  if (!gespeichert) return true;
  if (aktion.art === 'neu') return true;
  if (aktion.art === 'entfernen' && gespeichert.pinGesetzt) return true;
  const ohne = (b: Blatt) => JSON.stringify({ ...b, pinGesetzt: false, vollstaendig: false, stand: '', schema: 0 });
  return ohne(form) !== ohne(gespeichert);
}

/** "Notfallblatt[-Karte]-<surname or first name>.pdf", the name reduced to letters, digits and hyphens. */
export function pdfName(b: Blatt, karte: boolean): string {
  const name = (b.person.nachname.trim() || b.person.vorname.trim()).replace(/[^\p{L}\p{N}-]/gu, '');
  return `Notfallblatt${karte ? '-Karte' : ''}-${name}.pdf`.replace('-.pdf', '.pdf');
}

/** A warning word added to the warnings, separated by ", ". */
export function warnungDazu(text: string, wort: string): string {
  const t = text.trim();
  return t ? `${t}, ${wort}` : wort;
}
