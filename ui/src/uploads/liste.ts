// The upload list as the page reads it (`uploads`, `uploads-changed`), the
// texts of its rows and of the lines that report a new batch.
import { liste, satz, text, textOderNull, zahl } from '../lib/antwort';
import { groesse, rate } from '../lib/format';
import { t } from '../lib/sprache';

export type UploadZustand = 'queued' | 'running' | 'done' | 'rejected' | 'error' | 'canceled';
/** "upload" for the archive's inbox, "perso" for the personal area. */
export type UploadBereich = 'upload' | 'perso';
export interface Upload {
  id: number;
  name: string;
  area: UploadBereich;
  state: UploadZustand;
  sent: number;
  size: number;
  speed: number;
  message: string | null;
}
const ZUSTAENDE: UploadZustand[] = ['queued', 'running', 'done', 'rejected', 'error', 'canceled'];

export function uploadsLesen(a: unknown): Upload[] {
  return liste(a, (u) => {
    const s = satz(u);
    const state = text(s.state) as UploadZustand;
    const area = text(s.area);
    if (typeof s.id !== 'number' || !ZUSTAENDE.includes(state) || (area !== 'upload' && area !== 'perso')) return null;
    return { id: s.id, name: text(s.name), area, state, sent: zahl(s.sent), size: zahl(s.size), speed: zahl(s.speed), message: textOderNull(s.message) };
  });
}

export function zustandText(z: UploadZustand): string {
  const texte: Record<UploadZustand, [string, string]> = {
    queued: ['Wartet', 'Waiting'],
    running: ['Wird hochgeladen', 'Uploading'],
    done: ['Hochgeladen', 'Uploaded'],
    rejected: ['Abgelehnt', 'Rejected'],
    error: ['Fehler', 'Error'],
    canceled: ['Abgebrochen', 'Cancelled'],
  };
  return t(...texte[z]);
}

/** Queued or running: the entries that "✕" cancels and "Erledigte entfernen" keeps. */
export const offen = (u: Upload) => u.state === 'queued' || u.state === 'running';
/** Drawn as an error: refused and failed entries. */
export const alsFehler = (u: Upload) => u.state === 'rejected' || u.state === 'error';

/** Percentage of the bar: full when done, else sent/size capped at 100. */
export function anteil(u: Upload): number {
  if (u.state === 'done') return 100;
  return u.size > 0 ? Math.min(100, (u.sent / u.size) * 100) : 0;
}

/**
 * The row's texts: the label (a finished upload's own message in its place),
 * while running the byte counts and the rate; for the other states the
 * message as a note of its own (an error unless cancelled).
 */
export function zeilenTexte(u: Upload): { zustand: string; meldung: string | null } {
  if (u.state === 'done') return { zustand: u.message ?? zustandText('done'), meldung: null };
  let zustand = zustandText(u.state);
  if (u.state === 'running') {
    zustand += ` · ${groesse(u.sent)} / ${groesse(u.size)}`;
    if (u.speed > 0) zustand += ` · ${rate(u.speed)}`;
  }
  return { zustand, meldung: u.state === 'running' ? null : u.message };
}

/**
 * Whether a personal upload has finished since the last list: an entry of the
 * personal area that is done now and was not before (or was not there yet).
 * The first list (`vorher` null) reports nothing.
 */
export function persoFertig(vorher: Map<number, UploadZustand> | null, jetzt: Upload[]): boolean {
  if (!vorher) return false;
  return jetzt.some((u) => u.area === 'perso' && u.state === 'done' && vorher.get(u.id) !== 'done');
}

export const zustaende = (l: Upload[]) => new Map(l.map((u) => [u.id, u.state]));

/** The inbox's line after a batch. */
export function eingangErgebnis(accepted: number, skipped: number): string {
  let s = accepted > 0 ? t(`${accepted} Datei(en) werden hochgeladen.`, `${accepted} file(s) are being uploaded.`) : t('Keine Audio- oder Videodatei dabei.', 'No audio or video file among them.');
  if (skipped > 0) s += t(` ${skipped} andere Datei(en) übersprungen (z. B. Cover, Booklets).`, ` ${skipped} other file(s) skipped (e.g. covers, booklets).`);
  return s;
}

/** The status bar's line after a batch into the personal area. */
export function persoErgebnis(accepted: number, skipped: number): string {
  let s = t(`${accepted} Datei(en) werden hochgeladen.`, `${accepted} file(s) are being uploaded.`);
  if (skipped > 0) s += t(` ${skipped} Systemdatei(en) übersprungen.`, ` ${skipped} system file(s) skipped.`);
  return s;
}

/** The last name of a local path ("/" and "\" both separate; trailing ones are ignored). */
export function lokalerName(pfad: string): string {
  const teile = pfad.split(/[\\/]+/).filter(Boolean);
  return teile.length ? teile[teile.length - 1] : '';
}

/**
 * The name an upload takes on the service, as the back end makes it: the
 * characters file systems refuse and control characters become "_", trailing
 * points and blanks go.
 */
export function dateinameSicher(name: string): string {
  // eslint-disable-next-line no-control-regex
  return name.replace(/["*/:<>?\\|\u0000-\u001f]/g, '_').replace(/[. ]+$/, '');
}

/** The chosen names, as they will be called there, that the shown folder already holds, in the order chosen. */
export function gleichnamige(pfade: string[], vorhanden: string[]): string[] {
  const da = new Set(vorhanden);
  return pfade.map((p) => dateinameSicher(lokalerName(p))).filter((n) => n !== '' && da.has(n));
}

/** The question before replacing: the first name, or the count. */
export function ersetzenText(namen: string[]): string {
  const wer = namen.length === 1 ? t(`„${namen[0]}“ gibt es hier schon.`, `“${namen[0]}” already exists here.`) : t(`${namen.length} Namen gibt es hier schon.`, `${namen.length} names already exist here.`);
  return `${wer} ${t('Gleichnamige Dateien werden durch die neuen ersetzt.', 'Files of the same name are replaced by the new ones.')}`;
}

/** A drag over the window as the page uses it: its step and the paths (none for "over" and "leave"); null for anything else. */
export function ziehenLesen(x: unknown): { type: 'enter' | 'over' | 'drop' | 'leave'; paths: string[] } | null {
  const s = satz(x);
  const type = s.type;
  if (type !== 'enter' && type !== 'over' && type !== 'drop' && type !== 'leave') return null;
  return { type, paths: gewaehltePfade(s.paths) };
}

/** A dialog's answer as a list of paths (one path, several, or none when cancelled). */
export function gewaehltePfade(a: unknown): string[] {
  if (typeof a === 'string') return a ? [a] : [];
  return Array.isArray(a) ? a.filter((p): p is string => typeof p === 'string' && p !== '') : [];
}
