// The containers card's rules apart from the view: reading the back end's
// answers, the two coded error prefixes, the checks before create, the
// choices of size, cipher and hash, and the progress labels.
import { fehlerText } from '../../bruecke';
import { ja, liste, satz, text, textOderNull, zahl } from '../../lib/antwort';
import { t } from '../../lib/sprache';

export interface WerkzeugStand {
  installed: boolean;
  windows: boolean;
  adminPrompt: boolean;
  hint: string | null;
  haengend: string[];
}

export interface ContainerZeile {
  name: string;
  size: number;
  modified: string | null;
  /** The mount target while mounted, else null. */
  mounted: string | null;
  readonly: boolean;
  lock: { geraet: string; benutzer: string; zeit: string } | null;
  lockOwn: boolean;
}

export interface Fortschritt {
  name: string;
  phase: string;
  done: number;
  total: number;
}

export interface Vorfassung {
  name: string;
  ts: string;
  size: number | null;
}

export function werkzeugLesen(roh: unknown): WerkzeugStand | null {
  if (roh === null || roh === undefined) return null;
  const s = satz(roh);
  return {
    installed: ja(s.installed),
    windows: ja(s.windows),
    adminPrompt: ja(s.adminPrompt),
    hint: textOderNull(s.hint),
    haengend: liste(s.haengend, (x) => textOderNull(x)),
  };
}

export function containerLesen(roh: unknown): ContainerZeile[] {
  return liste(roh, (x) => {
    const s = satz(x);
    const name = text(s.name);
    if (!name) return null;
    const l = s.lock === null || s.lock === undefined ? null : satz(s.lock);
    return {
      name,
      size: zahl(s.size),
      modified: textOderNull(s.modified),
      mounted: textOderNull(s.mounted),
      readonly: ja(s.readonly),
      lock: l ? { geraet: text(l.geraet), benutzer: text(l.benutzer), zeit: text(l.zeit) } : null,
      lockOwn: ja(s.lockOwn),
    };
  });
}

export function fortschrittLesen(roh: unknown): Fortschritt | null {
  const s = satz(roh);
  const name = text(s.name);
  if (!name) return null;
  return { name, phase: text(s.phase), done: zahl(s.done), total: zahl(s.total) };
}

/** The earlier versions of every container: an array, or an object with `versionen`. */
export function vorfassungenLesen(roh: unknown): Vorfassung[] {
  const quelle = Array.isArray(roh) ? roh : satz(roh).versionen;
  return liste(quelle, (x) => {
    const s = satz(x);
    const name = text(s.name);
    const ts = text(s.ts);
    if (!name || !ts) return null;
    return { name, ts, size: typeof s.size === 'number' ? s.size : null };
  });
}

export function phasenText(phase: string): string {
  switch (phase) {
    case 'erstellen':
      return t('Wird erstellt …', 'Being created …');
    case 'laden':
      return t('Wird geladen …', 'Loading …');
    case 'hochladen':
      return t('Wird hochgeladen …', 'Uploading …');
    case 'pruefen':
      return t('Wird geprüft …', 'Checking …');
    default:
      return phase;
  }
}

export const GESPERRT = 'GESPERRT:';
export const NOCH_EINGEHAENGT = 'NOCH_EINGEHAENGT:';

/** The coded prefix of an error and the text after it (blank stripped), or none. */
export function kodiert(e: unknown): { art: 'gesperrt' | 'eingehaengt'; rest: string } | null {
  const m = fehlerText(e);
  if (m.startsWith(GESPERRT)) return { art: 'gesperrt', rest: m.slice(GESPERRT.length).trimStart() };
  if (m.startsWith(NOCH_EINGEHAENGT)) return { art: 'eingehaengt', rest: m.slice(NOCH_EINGEHAENGT.length).trimStart() };
  return null;
}

/** Letters, digits (any script), blanks, "-" and "_"; 1–40 characters; no blank at either end. */
export function nameOk(name: string): boolean {
  const zeichen = [...name];
  if (zeichen.length < 1 || zeichen.length > 40) return false;
  if (name.startsWith(' ') || name.endsWith(' ')) return false;
  return zeichen.every((z) => /^[\p{Alphabetic}\p{N} _-]$/u.test(z));
}

export const NAME_REGEL = () =>
  t('Name: 1–40 Zeichen, nur Buchstaben, Ziffern, Leerzeichen, - und _.', 'Name: 1–40 characters, only letters, digits, spaces, - and _.');

/** Empty with a key file, else at least 10 characters. */
export function passwortOk(passwort: string, mitSchluessel: boolean): boolean {
  const n = [...passwort].length;
  return mitSchluessel ? n === 0 || n >= 10 : n >= 10;
}

/** The file name without its folder and a ".hc" or ".tc" ending. */
export function nameAusDatei(pfad: string): string {
  const datei = pfad.split(/[\\/]/).pop() ?? '';
  return datei.replace(/\.(hc|tc)$/i, '');
}

export const GROESSEN: { mb: number; text: string }[] = [
  { mb: 100, text: '100 MB' },
  { mb: 500, text: '500 MB' },
  { mb: 1024, text: '1 GB' },
  { mb: 2048, text: '2 GB' },
  { mb: 5120, text: '5 GB' },
  { mb: 10240, text: '10 GB' },
];
export const STANDARD_MB = 1024;

export const VERSCHLUESSELUNGEN = (): { wert: string; text: string }[] => [
  { wert: 'aes', text: t('AES (empfohlen, am schnellsten)', 'AES (recommended, fastest)') },
  { wert: 'serpent', text: 'Serpent' },
  { wert: 'twofish', text: 'Twofish' },
  { wert: 'camellia', text: 'Camellia' },
  { wert: 'aes-twofish', text: 'AES → Twofish' },
  { wert: 'aes-twofish-serpent', text: t('AES → Twofish → Serpent (Kaskade, am langsamsten)', 'AES → Twofish → Serpent (cascade, slowest)') },
  { wert: 'serpent-aes', text: 'Serpent → AES' },
  { wert: 'serpent-twofish-aes', text: 'Serpent → Twofish → AES' },
  { wert: 'twofish-serpent', text: 'Twofish → Serpent' },
];

export const HASHES = (): { wert: string; text: string }[] => [
  { wert: 'sha512', text: t('SHA-512 (empfohlen)', 'SHA-512 (recommended)') },
  { wert: 'sha256', text: 'SHA-256' },
  { wert: 'whirlpool', text: 'Whirlpool' },
  { wert: 'blake2s', text: 'BLAKE2s-256' },
];

export const CONTAINER_ORDNER = '/Persoenlich/Container';

/** Where a personal-area file goes when it is taken over: "<name>.hc" in the container folder. */
export function zielImContainerOrdner(pfad: string): { name: string; ziel: string } {
  const name = nameAusDatei(pfad);
  return { name, ziel: `${CONTAINER_ORDNER}/${name}.hc` };
}
