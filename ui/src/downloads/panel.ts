// The download jobs as the panel reads them, and the panel's texts.
import { liste, satz, text, textOderNull, zahl } from '../lib/antwort';
import { dauer, groesse, rate } from '../lib/format';
import { t } from '../lib/sprache';

export type Zustand = 'queued' | 'running' | 'paused' | 'done' | 'skipped' | 'error' | 'canceled';
export interface Job {
  id: number;
  name: string;
  localPath: string;
  state: Zustand;
  done: number;
  total: number;
  speed: number;
  error: string | null;
}
const ZUSTAENDE: Zustand[] = ['queued', 'running', 'paused', 'done', 'skipped', 'error', 'canceled'];

export function jobsLesen(a: unknown): Job[] {
  return liste(a, (j) => {
    const s = satz(j);
    const state = text(s.state) as Zustand;
    if (typeof s.id !== 'number' || !ZUSTAENDE.includes(state)) return null;
    return { id: s.id, name: text(s.name), localPath: text(s.localPath), state, done: zahl(s.done), total: zahl(s.total), speed: zahl(s.speed), error: textOderNull(s.error) };
  });
}

export function zustandText(z: Zustand): string {
  const texte: Record<Zustand, [string, string]> = {
    queued: ['Wartet', 'Waiting'],
    running: ['Lädt', 'Loading'],
    paused: ['Pausiert', 'Paused'],
    done: ['Fertig', 'Done'],
    skipped: ['Übersprungen (existiert)', 'Skipped (exists)'],
    error: ['Fehler', 'Error'],
    canceled: ['Abgebrochen', 'Cancelled'],
  };
  return t(...texte[z]);
}

const aktiv = (j: Job) => j.state === 'running' || j.state === 'queued';
export const erledigt = (j: Job) => ['done', 'skipped', 'error', 'canceled'].includes(j.state);

/** The head line: active count or none, summed rate of running jobs, and while collapsed the error count. */
export function zusammenfassung(jobs: Job[], zu: boolean): string {
  const n = jobs.filter(aktiv).length;
  let s = n ? t(`${n} aktiv/wartend`, `${n} active/waiting`) : t('keine aktiven', 'none active');
  const summe = jobs.filter((j) => j.state === 'running').reduce((a, j) => a + j.speed, 0);
  if (summe) s += ` · ${rate(summe)}`;
  const fehler = jobs.filter((j) => j.state === 'error').length;
  if (zu && fehler) s += ' · ' + (fehler === 1 ? t('1 Fehler', '1 error') : t(`${fehler} Fehler`, `${fehler} errors`));
  return s;
}

/** Percentage of the bar: full when done, else done/total capped at 100, empty without a total. */
export function anteil(j: Job): number {
  if (j.state === 'done') return 100;
  return j.total > 0 ? Math.min(100, (j.done / j.total) * 100) : 0;
}

/** The state label, byte counts when the total is known, and while running rate and remaining time. */
export function zeilenText(j: Job): string {
  let s = zustandText(j.state);
  if (j.total > 0) s += ` · ${groesse(j.done)} / ${groesse(j.total)}`;
  if (j.state === 'running' && j.speed > 0) {
    s += ` · ${rate(j.speed)}`;
    if (j.total > 0) s += ` · ${t('noch', 'remaining')} ${dauer(Math.max(0, j.total - j.done) / j.speed)}`;
  }
  return s;
}

export const knoepfe = (j: Job) => ({
  pause: j.state === 'running' || j.state === 'queued',
  fortsetzen: j.state === 'paused' || j.state === 'error',
  abbrechen: !['done', 'skipped', 'canceled'].includes(j.state),
});
