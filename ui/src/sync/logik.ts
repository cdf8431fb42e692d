// The records of folder sync, the drive and the cloud connections as the page
// reads them, and the small rules of their views: the safe remote name of a
// new folder, exclusions relative to the synchronised folder, state labels.
import { ja, liste, satz, text, textOderNull, texte, zahl } from '../lib/antwort';
import { t } from '../lib/sprache';

export const PERSO = '/Persoenlich';
export const PAPIERKORB = '/Persoenlich/_Papierkorb';

export interface SyncPaar {
  id: string;
  localDir: string;
  remoteDir: string;
  mirrorDeletes: boolean;
  skipHidden: boolean;
  paused: boolean;
  exclude: string[];
}

export interface SyncConfig {
  enabled: boolean;
  autostart: boolean;
  pairs: SyncPaar[];
}

export interface SyncProblem {
  path: string;
  reason: string;
  retry: boolean;
}

export interface PaarStatus {
  id: string;
  state: string;
  /** A text the back end gives with the state (an error's, storage full). */
  message: string | null;
  done: number;
  total: number;
  files: number;
  localFiles: number;
  lastSync: string | null;
  pendingDeletes: number;
  problems: SyncProblem[];
}

export interface SyncStatus {
  enabled: boolean;
  paused: boolean;
  pairs: PaarStatus[];
  log: string[];
}

const paarLesen = (e: unknown): SyncPaar | null => {
  const s = satz(e);
  const localDir = text(s.localDir);
  if (!localDir) return null;
  return {
    id: text(s.id),
    localDir,
    remoteDir: text(s.remoteDir, PERSO),
    mirrorDeletes: ja(s.mirrorDeletes),
    skipHidden: s.skipHidden !== false,
    paused: ja(s.paused),
    exclude: texte(s.exclude),
  };
};

export function syncConfigLesen(roh: unknown): SyncConfig {
  const s = satz(roh);
  return { enabled: ja(s.enabled), autostart: s.autostart !== false, pairs: liste(s.pairs, paarLesen) };
}

export function syncStatusLesen(roh: unknown): SyncStatus {
  const s = satz(roh);
  return {
    enabled: ja(s.enabled),
    paused: ja(s.paused),
    pairs: liste(s.pairs, (e) => {
      const p = satz(e);
      const id = text(p.id);
      if (!id) return null;
      return {
        id,
        state: text(p.state, 'idle'),
        message: textOderNull(p.message),
        done: zahl(p.done),
        total: zahl(p.total),
        files: zahl(p.files),
        localFiles: zahl(p.localFiles),
        lastSync: textOderNull(p.lastSync),
        pendingDeletes: zahl(p.pendingDeletes),
        // A problem without a path is the pair folder's own.
        problems: liste(p.problems, (x) => {
          const q = satz(x);
          const path = text(q.path);
          const reason = text(q.reason);
          return path || reason ? { path, reason, retry: ja(q.retry) } : null;
        }),
      };
    }),
    log: texte(s.log),
  };
}

/** A folder's last name made safe for the personal area; "Ordner" when nothing is left. */
export function sichererName(name: string): string {
  const ersetzt = name.replace(/[<>:"/\\|?*\u0000-\u001f]/g, '_').replace(/[. ]+$/, '');
  return ersetzt || 'Ordner';
}

/** The last component of a local folder path. */
export function letzterName(pfad: string): string {
  const teile = pfad.split(/[\\/]/).filter((x) => x !== '');
  return teile.length ? teile[teile.length - 1] : '';
}

export function neuesPaar(localDir: string): SyncPaar {
  return {
    id: '',
    localDir,
    remoteDir: `${PERSO}/${sichererName(letzterName(localDir))}`,
    mirrorDeletes: false,
    skipHidden: true,
    paused: false,
    exclude: [],
  };
}

/** The chosen folder relative to the synchronised one ("/"-separated), or null when it does not lie inside. */
export function ausschlussRelativ(localDir: string, gewaehlt: string): string | null {
  const basis = localDir.replace(/\\/g, '/').replace(/\/+$/, '');
  const wahl = gewaehlt.replace(/\\/g, '/').replace(/\/+$/, '');
  if (!wahl.startsWith(basis + '/')) return null;
  const rest = wahl.slice(basis.length + 1).replace(/^\/+/, '');
  return rest || null;
}

/** The exclusion list with the chosen folder added once; null when it lies outside the synchronised folder. */
export function mitAusschluss(paar: SyncPaar, gewaehlt: string): string[] | null {
  const relativ = ausschlussRelativ(paar.localDir, gewaehlt);
  if (relativ === null) return null;
  return paar.exclude.includes(relativ) ? paar.exclude : [...paar.exclude, relativ];
}

/** The remote path below the personal area as a pair shows it. */
export function zielAnzeige(remoteDir: string): string {
  const rest = remoteDir.startsWith(PERSO) ? remoteDir.slice(PERSO.length) : remoteDir;
  return rest === '' || rest === '/' ? t(' (oberste Ebene)', ' (top level)') : rest;
}

export const imPapierkorb = (pfad: string): boolean => pfad === PAPIERKORB || pfad.startsWith(PAPIERKORB + '/');

export function zustandsText(state: string, problemeDa: boolean): string {
  switch (state) {
    case 'scanning':
      return t('Prüfe Änderungen …', 'Checking for changes …');
    case 'syncing':
      return t('Synchronisiere …', 'Synchronising …');
    case 'paused':
      return t('⏸ Pausiert', '⏸ Paused');
    case 'confirm':
      return t('⚠ Wartet auf Bestätigung', '⚠ Waiting for confirmation');
    case 'full':
      return t('⚠ Speicher voll', '⚠ Storage full');
    case 'error':
      return t('⚠ Fehler', '⚠ Error');
    default:
      return problemeDa ? t('⚠ Nicht alles in der Cloud', '⚠ Not everything in the cloud') : t('✓ Synchron', '✓ In sync');
  }
}

/** The state line of a pair: label, progress, local and cloud counts, last sync. */
export function zustandsZeile(p: PaarStatus): string {
  let zeile = zustandsText(p.state, p.problems.length > 0);
  if (p.message) zeile += `: ${p.message}`;
  if (p.state === 'syncing') zeile += t(` ${p.done} von ${p.total}`, ` ${p.done} of ${p.total}`);
  const teile: string[] = [];
  if (p.localFiles > 0) teile.push(t(`${p.localFiles} im Ordner`, `${p.localFiles} in the folder`));
  let cloud = t(`${p.files} in der Cloud`, `${p.files} in the cloud`);
  if (p.lastSync) cloud += t(` · zuletzt ${p.lastSync}`, ` · last ${p.lastSync}`);
  teile.push(cloud);
  return `${zeile} · ${teile.join(' · ')}`;
}

// Drive

export interface LaufwerkKonfig {
  target: string;
  scope: 'perso' | 'alles';
  auto: boolean;
}

export interface LaufwerkStatus {
  driverOk: boolean;
  driverHint: string | null;
  mounted: boolean;
  target: string | null;
  scope: string | null;
  message: string | null;
  config: LaufwerkKonfig;
}

export function laufwerkStatusLesen(roh: unknown): LaufwerkStatus {
  const s = satz(roh);
  const c = satz(s.config);
  return {
    driverOk: ja(s.driverOk),
    driverHint: textOderNull(s.driverHint),
    mounted: ja(s.mounted),
    target: textOderNull(s.target),
    scope: textOderNull(s.scope),
    message: textOderNull(s.message),
    config: { target: text(c.target), scope: c.scope === 'alles' ? 'alles' : 'perso', auto: ja(c.auto) },
  };
}

// Cloud connections

export type Dienst = 'webdav' | 'dropbox' | 'onedrive';

export interface Verbindung {
  name: string;
  kind: string;
}

export const STANDARDNAME: Record<Dienst, string> = { webdav: 'Nextcloud', dropbox: 'Dropbox', onedrive: 'OneDrive' };
export const SYMBOL: Record<string, string> = { webdav: '☁', dropbox: '📦', onedrive: '🟦' };

export function verbindungenLesen(roh: unknown): Verbindung[] {
  return liste(roh, (e) => {
    const s = satz(e);
    const name = text(s.name);
    return name ? { name, kind: text(s.kind) } : null;
  });
}

/** A Nextcloud address must be https with more after the scheme. */
export const nextcloudAdresseOk = (url: string): boolean => {
  const u = url.trim();
  return u.startsWith('https://') && u.length > 'https://'.length;
};

export interface CloudEintrag {
  name: string;
  size: number;
  isDir: boolean;
  modTime: string | null;
}

export function cloudEintraegeLesen(roh: unknown): CloudEintrag[] {
  return liste(roh, (e) => {
    const s = satz(e);
    const name = text(s.name);
    return name ? { name, size: zahl(s.size), isDir: ja(s.isDir), modTime: textOderNull(s.modTime) } : null;
  });
}

/** A cloud path joined with a name: the root is the empty path. */
export const cloudPfad = (ordner: string, name: string): string => (ordner ? `${ordner}/${name}` : name);
export const cloudEltern = (ordner: string): string => (ordner.includes('/') ? ordner.slice(0, ordner.lastIndexOf('/')) : '');

export interface TransferJob {
  state: string;
  label: string;
  bytes: number;
  totalBytes: number;
  files: number;
  totalFiles: number;
  message: string | null;
}

export function jobLesen(roh: unknown): TransferJob | null {
  const s = satz(roh);
  const state = text(s.state);
  if (!state) return null;
  return {
    state,
    label: text(s.label),
    bytes: zahl(s.bytes),
    totalBytes: zahl(s.totalBytes),
    files: zahl(s.files),
    totalFiles: zahl(s.totalFiles),
    message: textOderNull(s.message),
  };
}

export interface OneDriveLaufwerk {
  id: string;
  name: string;
  besitzer: string;
  eigenes: boolean;
  aktiv: boolean;
}

export function onedriveLaufwerkeLesen(roh: unknown): OneDriveLaufwerk[] {
  return liste(roh, (e) => {
    const s = satz(e);
    const id = text(s.id);
    return id ? { id, name: text(s.name), besitzer: text(s.besitzer), eigenes: ja(s.eigenes), aktiv: ja(s.aktiv) } : null;
  });
}
