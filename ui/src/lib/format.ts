// Sizes, rates, durations and dates in the page's locale ("de-CH" / "en-GB").
import { englisch } from './sprache';

export const gebietsschema = (): string => (englisch() ? 'en-GB' : 'de-CH');

const EINHEITEN = ['KB', 'MB', 'GB', 'TB'];

export function groesse(bytes: number): string {
  if (!Number.isFinite(bytes)) return '';
  if (Math.abs(bytes) < 1024) return `${bytes} B`;
  let wert = bytes;
  let i = -1;
  do {
    wert /= 1024;
    i++;
  } while (Math.abs(wert) >= 1024 && i < EINHEITEN.length - 1);
  const stellen = Math.abs(wert) < 10 ? 1 : 0;
  const zahl = wert.toLocaleString(gebietsschema(), { minimumFractionDigits: stellen, maximumFractionDigits: stellen });
  return `${zahl} ${EINHEITEN[i]}`;
}

export function rate(bytesProSekunde: number): string {
  return bytesProSekunde ? `${groesse(bytesProSekunde)}/s` : '';
}

export function dauer(sekunden: number): string {
  const s = Math.max(0, Math.floor(sekunden));
  if (s < 60) return `${s} s`;
  if (s < 3600) return `${Math.floor(s / 60)} min`;
  return `${Math.floor(s / 3600)} h ${Math.floor((s % 3600) / 60)} min`;
}

function alsDatum(wert: string | number | Date | null | undefined): Date | null {
  if (wert === null || wert === undefined || wert === '') return null;
  const d = wert instanceof Date ? wert : new Date(wert);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** Day, month, full year, hours and minutes of a record; nothing for invalid input. */
export function datumZeit(wert: string | number | Date | null | undefined): string {
  const d = alsDatum(wert);
  if (!d) return '';
  return d.toLocaleString(gebietsschema(), {
    day: '2-digit',
    month: '2-digit',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
}

export function uhrzeit(d: Date): string {
  return d.toLocaleTimeString(gebietsschema(), { hour: '2-digit', minute: '2-digit' });
}

/** "heute 14:05" for today, else date and time. */
export function kurzeZeit(wert: string | number | Date | null | undefined, jetzt = new Date()): string {
  const d = alsDatum(wert);
  if (!d) return '';
  if (d.toDateString() === jetzt.toDateString()) return `${englisch() ? 'today' : 'heute'} ${uhrzeit(d)}`;
  return datumZeit(d);
}

const sammler = () => new Intl.Collator('de', { numeric: true, sensitivity: 'base' });

/** Names sorted with a German collation, numeric, ignoring case and accents. */
export function namenSortieren<T>(liste: T[], name: (x: T) => string): T[] {
  const c = sammler();
  return [...liste].sort((a, b) => c.compare(name(a), name(b)));
}

/** "/" + name at the root, else folder + "/" + name. */
export function pfadVerbinden(ordner: string, name: string): string {
  return ordner === '/' || ordner === '' ? `/${name}` : `${ordner}/${name}`;
}
