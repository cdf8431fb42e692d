// Dates of the calendar view: ranges per view, moving, week numbers, the
// columns of overlapping events, and the event form's times.
import { ja, liste, satz, text, textOderNull, zahlOderNull } from '../lib/antwort';

export type Ansicht = 'monat' | 'woche' | 'tag' | 'agenda';

export interface Kalender {
  id: string;
  name: string;
  schreibbar: boolean;
}
export interface KalenderKonto {
  kontoId: string;
  anzeigename: string;
  anbieterId: string;
  farbe: string;
  unterstuetzt: boolean;
  fehler: string | null;
  kalender: Kalender[];
}
export interface Termin {
  id: string;
  kontoId: string;
  kalenderId: string;
  titel: string;
  start: string;
  ende: string;
  ganztaegig: boolean;
  ort: string;
  beschreibung: string;
  teilnehmer: string[];
  erinnerungMin: number | null;
  serie: { masterId: string; art: string } | null;
  meinStatus: string;
  istOrganisator: boolean;
  abgesagt: boolean;
  /** The server version the view shows (CalDAV); a save checks it. */
  etag: string | null;
}
export interface Antwort {
  konten: KalenderKonto[];
  termine: Termin[];
  stand: string | null;
}

export function antwortLesen(x: unknown): Antwort {
  const s = satz(x);
  return {
    konten: liste(s.konten, (e) => {
      const k = satz(e);
      if (!text(k.kontoId)) return null;
      return {
        kontoId: text(k.kontoId),
        anzeigename: text(k.anzeigename),
        anbieterId: text(k.anbieterId),
        farbe: /^#[0-9a-f]{6}$/i.test(text(k.farbe)) ? text(k.farbe) : '#6b7280',
        unterstuetzt: ja(k.unterstuetzt),
        fehler: textOderNull(k.fehler),
        kalender: liste(k.kalender, (c) => (text(satz(c).id) ? { id: text(satz(c).id), name: text(satz(c).name), schreibbar: ja(satz(c).schreibbar) } : null)),
      };
    }),
    termine: liste(s.termine, (e) => {
      const x = satz(e);
      if (!text(x.id) || !zeitLesen(text(x.start)) || !zeitLesen(text(x.ende))) return null;
      const serie = satz(x.serie);
      return {
        id: text(x.id),
        kontoId: text(x.kontoId),
        kalenderId: text(x.kalenderId),
        titel: text(x.titel),
        start: text(x.start),
        ende: text(x.ende),
        ganztaegig: ja(x.ganztaegig),
        ort: text(x.ort),
        beschreibung: text(x.beschreibung),
        teilnehmer: liste(x.teilnehmer, (p) => textOderNull(satz(p).adresse) ?? textOderNull(p)),
        erinnerungMin: zahlOderNull(x.erinnerungMin),
        serie: text(serie.masterId) || text(serie.art) ? { masterId: text(serie.masterId), art: text(serie.art) } : null,
        meinStatus: text(x.meinStatus),
        istOrganisator: ja(x.istOrganisator),
        abgesagt: ja(x.abgesagt),
        etag: textOderNull(x.etag),
      };
    }),
    stand: textOderNull(s.stand),
  };
}

const zwei = (n: number): string => String(n).padStart(2, '0');
/** Local date as YYYY-MM-DD. */
export const isoDatum = (d: Date): string => `${d.getFullYear()}-${zwei(d.getMonth() + 1)}-${zwei(d.getDate())}`;
/** Local date and time to the minute, as the event form sends it. */
export const isoMinute = (d: Date): string => `${isoDatum(d)}T${zwei(d.getHours())}:${zwei(d.getMinutes())}`;
/** Local date and time to the second, as the calendar commands read it. */
export const isoSekunde = (d: Date): string => `${isoMinute(d)}:${zwei(d.getSeconds())}`;

/** A local date-time text ("YYYY-MM-DD" or with "THH:MM[:SS]"), or null. */
export function zeitLesen(s: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2}))?)?$/.exec(s.trim());
  if (!m) return null;
  const d = new Date(+m[1], +m[2] - 1, +m[3], +(m[4] ?? 0), +(m[5] ?? 0), +(m[6] ?? 0));
  return d.getMonth() === +m[2] - 1 && d.getDate() === +m[3] ? d : null;
}

export const tagesAnfang = (d: Date): Date => new Date(d.getFullYear(), d.getMonth(), d.getDate());
export const plusTage = (d: Date, n: number): Date => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n, d.getHours(), d.getMinutes());
/** The Monday of the week of `d`. */
export const montag = (d: Date): Date => plusTage(tagesAnfang(d), -((d.getDay() + 6) % 7));

/** ISO week number. */
export function kw(d: Date): number {
  const x = new Date(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()));
  x.setUTCDate(x.getUTCDate() + 4 - (x.getUTCDay() || 7));
  const jahresAnfang = Date.UTC(x.getUTCFullYear(), 0, 1);
  return Math.ceil(((x.getTime() - jahresAnfang) / 86_400_000 + 1) / 7);
}

/** The requested range [von, bis) of a view around `datum`; the agenda runs 30 days from `heute`. */
export function bereich(ansicht: Ansicht, datum: Date, heute: Date): { von: Date; bis: Date } {
  switch (ansicht) {
    case 'monat': {
      const erster = new Date(datum.getFullYear(), datum.getMonth(), 1);
      const letzter = new Date(datum.getFullYear(), datum.getMonth() + 1, 0);
      const von = montag(erster);
      return { von, bis: plusTage(montag(letzter), 7) };
    }
    case 'woche': {
      const von = montag(datum);
      return { von, bis: plusTage(von, 7) };
    }
    case 'tag':
      return { von: tagesAnfang(datum), bis: plusTage(tagesAnfang(datum), 1) };
    case 'agenda':
      return { von: tagesAnfang(heute), bis: plusTage(tagesAnfang(heute), 30) };
  }
}

/** "Zurück" (-1) and "Weiter" (+1): a month, 7 days, a day or 30 days. */
export function bewegen(ansicht: Ansicht, datum: Date, richtung: 1 | -1): Date {
  switch (ansicht) {
    case 'monat':
      return new Date(datum.getFullYear(), datum.getMonth() + richtung, 1);
    case 'woche':
      return plusTage(datum, 7 * richtung);
    case 'tag':
      return plusTage(datum, richtung);
    case 'agenda':
      return plusTage(datum, 30 * richtung);
  }
}

/** All-day ones first, then by start. */
export function sortieren<T extends Pick<Termin, 'ganztaegig' | 'start'>>(termine: T[]): T[] {
  return [...termine].sort((a, b) => Number(b.ganztaegig) - Number(a.ganztaegig) || (a.start < b.start ? -1 : a.start > b.start ? 1 : 0));
}

/**
 * Timed events of one day laid out side by side: each gets a column and the
 * number of columns of its group of overlapping events.
 */
export function spalten<T extends Pick<Termin, 'start' | 'ende'>>(termine: T[]): { termin: T; spalte: number; von: number }[] {
  const sortiert = [...termine].sort((a, b) => (a.start < b.start ? -1 : a.start > b.start ? 1 : a.ende < b.ende ? 1 : -1));
  const out: { termin: T; spalte: number; von: number }[] = [];
  let gruppe: { termin: T; spalte: number; von: number }[] = [];
  let gruppenEnde = '';
  const abschliessen = () => {
    const n = Math.max(0, ...gruppe.map((g) => g.spalte + 1));
    for (const g of gruppe) g.von = n;
    out.push(...gruppe);
    gruppe = [];
  };
  for (const termin of sortiert) {
    if (gruppe.length && termin.start >= gruppenEnde) abschliessen();
    const belegt = new Set(gruppe.filter((g) => g.termin.ende > termin.start).map((g) => g.spalte));
    let spalte = 0;
    while (belegt.has(spalte)) spalte++;
    gruppe.push({ termin, spalte, von: 0 });
    if (termin.ende > gruppenEnde) gruppenEnde = termin.ende;
  }
  abschliessen();
  return out;
}

/** The all-day end as the form shows it (inclusive) from the stored one (exclusive). */
export function ganztagEndeZeigen(start: string, ende: string): string {
  const s = zeitLesen(start);
  const e = zeitLesen(ende);
  if (!s || !e) return start.slice(0, 10);
  const letzter = plusTage(tagesAnfang(e), -1);
  return isoDatum(letzter < tagesAnfang(s) ? s : letzter);
}
/** The inclusive end of the form stored exclusive. */
export function ganztagEndeSpeichern(endeInklusiv: string): string {
  const e = zeitLesen(endeInklusiv);
  return e ? isoDatum(plusTage(tagesAnfang(e), 1)) : endeInklusiv;
}

/** Start of a new event: the next half hour after `jetzt`. */
export function naechsteHalbeStunde(jetzt: Date): Date {
  const d = new Date(jetzt.getFullYear(), jetzt.getMonth(), jetzt.getDate(), jetzt.getHours(), jetzt.getMinutes() < 30 ? 30 : 60);
  return d;
}

/** Does the event touch the day `tag` (local midnight)? */
export function amTag(t: Pick<Termin, 'start' | 'ende' | 'ganztaegig'>, tag: Date): boolean {
  const von = isoSekunde(tagesAnfang(tag));
  const bis = isoSekunde(plusTage(tagesAnfang(tag), 1));
  const start = t.start;
  return start < bis && (t.ende > von || (t.ende === start && start >= von));
}

export const ERINNERUNGEN: (number | null)[] = [null, 0, 5, 10, 15, 30, 60, 120, 1440];

/** The reminder choices of the form: the list, and a value from elsewhere that is not in it, in its place. */
export function erinnerungsWahl(aktuell: number | null): (number | null)[] {
  if (ERINNERUNGEN.includes(aktuell)) return ERINNERUNGEN;
  const zahlen = [...ERINNERUNGEN.filter((m): m is number => m !== null), aktuell as number].sort((a, b) => a - b);
  return [null, ...zahlen];
}
