// The vault page's rules that need no window: reading the status and the tree,
// which view shows, the search over all groups and the strength estimate.
import { ja, liste, satz, text, textOderNull, zahl } from '../lib/antwort';
import { t } from '../lib/sprache';

export interface TresorStatus {
  open: boolean;
  exists: boolean;
  unklar: boolean;
  readonly: boolean;
  ort: string;
  path: string;
  lokalFehlt: boolean;
  entries: number;
  ungespeichert: boolean;
  hinweis: string | null;
  speicherVoll: boolean;
  schluesselIstTresor: boolean;
  mitSchluesseldatei: boolean;
}

export function statusLesen(x: unknown): TresorStatus {
  const s = satz(x);
  return {
    open: ja(s.open),
    exists: ja(s.exists),
    unklar: ja(s.unklar),
    readonly: ja(s.readonly),
    ort: text(s.ort, 'server'),
    path: text(s.path),
    lokalFehlt: ja(s.lokalFehlt),
    entries: zahl(s.entries),
    ungespeichert: ja(s.ungespeichert),
    hinweis: textOderNull(s.hinweis),
    speicherVoll: ja(s.speicherVoll),
    schluesselIstTresor: ja(s.schluesselIstTresor),
    mitSchluesseldatei: ja(s.mitSchluesseldatei),
  };
}

export type Ansicht = 'unerreichbar' | 'offen' | 'entsperren' | 'anlegen';

/** Which view a status shows. */
export function ansicht(s: TresorStatus): Ansicht {
  if (!s.open && s.unklar && !s.exists) return 'unerreichbar';
  if (s.open) return 'offen';
  return s.exists ? 'entsperren' : 'anlegen';
}

/** Whether a status read by the poll replaces the shown one. */
export function pollGeaendert(alt: TresorStatus, neu: TresorStatus): boolean {
  return alt.ungespeichert !== neu.ungespeichert || alt.hinweis !== neu.hinweis || alt.entries !== neu.entries;
}

export interface Gruppe {
  id: string;
  name: string;
  depth: number;
}
export interface EintragZeile {
  id: string;
  title: string;
  username: string;
  url: string;
  group: string;
}
export interface Baum {
  groups: Gruppe[];
  entries: EintragZeile[];
  /** The group whose entries a delete removes for good, as the back end marks it. */
  papierkorb: string | null;
}

export function baumLesen(x: unknown): Baum {
  const b = satz(x);
  return {
    groups: liste(b.groups, (g) => {
      const s = satz(g);
      const id = text(s.id);
      return id ? { id, name: text(s.name), depth: zahl(s.depth) } : null;
    }),
    entries: liste(b.entries, (e) => {
      const s = satz(e);
      const id = text(s.id);
      return id ? { id, title: text(s.title), username: text(s.username), url: text(s.url), group: text(s.group) } : null;
    }),
    papierkorb: text(b.papierkorb) || null,
  };
}

/** The rows on the right: a search text looks in every group, else the selected group's entries. */
export function sichtbareEintraege(b: Baum, gruppe: string | null, suche: string): EintragZeile[] {
  const nadel = suche.trim().toLowerCase();
  if (nadel) return b.entries.filter((e) => [e.title, e.username, e.url].some((f) => f.toLowerCase().includes(nadel)));
  return b.entries.filter((e) => e.group === gruppe);
}

/** The strength estimate of a password in bits. */
export function staerkeBits(pw: string): number {
  if (!pw) return 0;
  const zeichen = [...pw];
  let pool = 0;
  if (/[a-z]/.test(pw)) pool += 26;
  if (/[A-Z]/.test(pw)) pool += 26;
  if (/[0-9]/.test(pw)) pool += 10;
  if (/[^a-zA-Z0-9]/.test(pw)) pool += 33;
  const laenge = Math.min(zeichen.length, 2 * new Set(zeichen).size);
  return Math.round(laenge * Math.log2(Math.max(pool, 1)));
}

export function staerkeStufe(bits: number): 'schwach' | 'mittel' | 'stark' {
  return bits < 50 ? 'schwach' : bits < 80 ? 'mittel' : 'stark';
}

export function staerkeText(bits: number): string {
  const stufe = staerkeStufe(bits);
  return stufe === 'schwach' ? t('schwach', 'weak') : stufe === 'mittel' ? t('mittel', 'medium') : t('stark', 'strong');
}

/** The bar's width in per cent. */
export const staerkeProzent = (bits: number): number => Math.min(100, bits);

/** Minutes left of a check search through the backups: ten seconds a backup. */
export const restMinuten = (geprueft: number, gesamt: number): number => Math.ceil((Math.max(0, gesamt - geprueft) * 10) / 60);

/** The label of a backup's reason. */
export function anlassText(anlass: string): string {
  switch (anlass) {
    case '':
      return t('täglich', 'daily');
    case 'vor-zusammenfuehren':
      return t('vor Abgleich mit anderem Gerät', 'before merging with another device');
    case 'vor-wiederherstellen':
      return t('vor Wiederherstellen', 'before restoring');
    case 'vor-kennwortwechsel':
      return t('vor Kennwortwechsel', 'before a password change');
    case 'vor-nachtrag':
      return t('vor Nachtrag', 'before adding missed changes');
    case 'beschaedigt':
      return t('beschädigte Server-Datei', 'damaged server file');
    case 'vor-ersetzen':
      return t('vor Ersetzen durch andere Datei', 'before replacement by another file');
    case 'vor-sortieren':
      return t('vor Sortieren der 2FA-Liste', 'before reordering the 2FA list');
    case 'ungespeichert':
      return t('ungespeicherte Änderungen', 'unsaved changes');
    default:
      return anlass;
  }
}

/** The file name of a path, for either separator. */
export const dateiname = (pfad: string): string => pfad.split(/[\\/]/).pop() || pfad;
