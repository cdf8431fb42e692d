// The rules of the moderation and download-service views that need no page:
// labels, checks, countdowns and the captcha notice.
import { satz, text, zahl } from '../lib/antwort';

export const AUFTRAG_STATUS: Record<string, string> = {
  laeuft: '⏳ KI arbeitet …',
  plan: '📋 Plan bereit – bitte prüfen',
  fehler: '⚠ Fehler',
  abgelehnt: '✗ Abgelehnt',
  ausfuehren: '⏳ Wird umbenannt …',
  ausgefuehrt: '✓ Umbenannt',
  rueckgaengig: '↩ Rückgängig gemacht',
  ersetzt: '↪ Ersetzt (Nachfrage an die KI)',
};
/** A job state that the list follows every 3 s. */
export const auftragLaeuft = (status: string) => status === 'laeuft' || status === 'ausfuehren';

export const KATEGORIEN: [string, string][] = [
  ['filme', '🎬 Filme'],
  ['serien', '📺 Serien'],
  ['musik', '🎵 Musik / Hörbücher'],
  ['buecher', '📚 Bücher'],
];

export const USENET_STATUS: Record<string, string> = {
  Downloading: '⬇ lädt',
  Queued: '⏳ wartet',
  Paused: '⏸ pausiert',
  Fetching: '📄 holt NZB',
  Grabbing: '📄 holt NZB',
  Propagating: '⏳ wartet auf Verteilung',
  Checking: '🔍 prüft',
  QuickCheck: '🔍 prüft',
  Verifying: '🔍 prüft',
  Repairing: '🛠 repariert',
  Extracting: '📦 entpackt',
  Moving: '📦 entpackt',
  Running: '📦 entpackt',
  Completed: '✓ fertig',
  Failed: '✕ fehlgeschlagen',
};
export const ENTPACKEN: Record<string, string> = { laeuft: '📦 wird entpackt …', fertig: '📦 entpackt' };
export const ARCHIV: Record<string, string> = {
  wartet: '⏸ wartet auf Übertragung ins Archiv',
  wird_uebertragen: '⇪ wird ins Archiv übertragen …',
  im_archiv: '✓ im Archiv',
};

/** The source of a renaming job: "https://" and something that is not blank. */
export const quelleGueltig = (q: string) => q.startsWith('https://') && q.slice(8).trim() !== '';
/** Why an archive folder cannot be a job's target, or null. */
export const zielGrund = (p: string): string | null =>
  p === '/' || p === '/Upload' ? 'Hauptordner und der Upload-Ordner können nicht gewählt werden.' : null;

/** A list in an answer: the array itself or the object's first array-valued member. */
export function listeIn(a: unknown): unknown[] {
  if (Array.isArray(a)) return a;
  if (a && typeof a === 'object') for (const v of Object.values(a)) if (Array.isArray(v)) return v;
  return [];
}

const FUENF_JAHRE_MS = 5 * 365.25 * 86_400_000;
export const ALT_TEXT = 'Älter als 5 Jahre – alte Releases fehlen beim Anbieter öfter (Takedown). Vorher „Defekte prüfen“.';
export function zuAlt(datum: string, jetzt: number): boolean {
  const t = Date.parse(datum);
  return Number.isFinite(t) && jetzt - t > FUENF_JAHRE_MS;
}

export function pruefText(pruefung: unknown, fehlt: unknown): string {
  if (pruefung === 'vollstaendig') return ' ✓ vollständig';
  if (pruefung === 'fehlt') return ` ✕ ${zahl(fehlt).toLocaleString('de-CH', { maximumFractionDigits: 1 })} % fehlen`;
  if (pruefung === 'unpruefbar') return ' ? nicht prüfbar';
  return '';
}

/** Languages: German first, unknown ("?") last. */
export function spracheRang(sprache: string[]): number {
  if (!sprache.length) return 2;
  return sprache.some(istDeutsch) ? 0 : 1;
}
export const istDeutsch = (s: string) => /^(de|deutsch|german)/i.test(s.trim());

/** The countdown of a captcha: "<m>:<ss> min" from a minute on, else "<s> s". */
export function countdown(sekunden: number): string {
  const s = Math.max(0, Math.floor(sekunden));
  return s >= 60 ? `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')} min` : `${s} s`;
}

export interface Captcha {
  id: string;
  hoster: string;
  datei: string;
  art: string;
  rest: number; // seconds left when read
}
export function captchaLesen(e: unknown): Captcha | null {
  const c = satz(e);
  const id = text(c.id);
  if (!id) return null;
  return { id, hoster: text(c.hoster), datei: text(c.datei), art: text(c.art), rest: zahl(c.rest_s) };
}

export const MELDUNG_TITEL = '🔓 JDownloader wartet auf ein Rätsel';
/** The notice of captchas that the previous poll had not seen; null for none. */
export function meldungText(neue: Captcha[]): string | null {
  if (!neue.length) return null;
  const c = neue[0];
  const vorn = neue.length > 1 ? `${neue.length} neue Rätsel. ` : '';
  const wo = c.hoster + (c.datei ? ' · ' + c.datei : '');
  return `${vorn}${wo} – noch etwa ${Math.max(1, Math.round(c.rest / 60))} min. Lösen: Archiv → 📦 Hoster.`;
}

/** An ISO date as day, month and year; other input unchanged. */
export function isoDatum(d: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(d);
  return m ? `${m[3]}.${m[2]}.${m[1]}` : d;
}
export function freigabe(status: string, datum: string): string {
  const d = datum ? isoDatum(datum) : '';
  if (status === 'erhaeltlich') return `erhältlich seit ${d}`;
  if (status === 'kino') return `im Kino seit ${d}`;
  return d ? `angekündigt für ${d}` : 'angekündigt (Termin offen)';
}

/** A service text cut into plain parts and http(s) links. */
export function linkTeile(s: string): { text: string; link: boolean }[] {
  const teile: { text: string; link: boolean }[] = [];
  const re = /https?:\/\/[^\s<>"']+/g;
  let ab = 0;
  for (let m = re.exec(s); m; m = re.exec(s)) {
    if (m.index > ab) teile.push({ text: s.slice(ab, m.index), link: false });
    teile.push({ text: m[0], link: true });
    ab = m.index + m[0].length;
  }
  if (ab < s.length) teile.push({ text: s.slice(ab), link: false });
  return teile;
}

export const CHAT_HALTEN = 200;
export interface ChatNachricht {
  id: number;
  benutzer: string;
  text: string;
  time: string;
}
export function chatLesen(e: unknown): ChatNachricht | null {
  const n = satz(e);
  const id = zahl(n.id, NaN);
  return Number.isFinite(id) ? { id, benutzer: text(n.benutzer), text: text(n.text), time: text(n.time) } : null;
}
/** The messages held after a poll: a full read replaces, a partial one appends; the last 200 stay. */
export function chatZusammen(alt: ChatNachricht[], neu: ChatNachricht[], voll: boolean): ChatNachricht[] {
  const karte = new Map<number, ChatNachricht>();
  for (const n of voll ? neu : [...alt, ...neu]) karte.set(n.id, n);
  return [...karte.values()].sort((a, b) => a.id - b.id).slice(-CHAT_HALTEN);
}
