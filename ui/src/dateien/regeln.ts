// What the file browser allows where, how it names and classifies entries.
// Plain functions over paths and names; the views only ask them.
import { pfadVerbinden } from '../lib/format';
import { t } from '../lib/sprache';

export interface Eintrag {
  name: string;
  size: number;
  isDir: boolean;
  lastModified: string | null;
}

export type Bereich = 'archiv' | 'perso';

export const PERSO = '/Persoenlich';
export const PAPIERKORB = '/Persoenlich/_Papierkorb';
export const SHARED = '/Persoenlich/Shared';
export const SYSTEMSICHERUNG = '/Persoenlich/Systemsicherung';
export const UPLOAD = '/Upload';
const VERBORGEN_IM_ARCHIV = ['Persoenlich', '_Papierkorb-Moderation'];

const endung = (name: string): string => {
  const i = name.lastIndexOf('.');
  return i < 0 ? '' : name.slice(i + 1).toLowerCase();
};

const AUDIO = new Set('mp3 m4a m4b aac flac alac ogg oga opus wav wma aiff aif ape wv mka dsf dff'.split(' '));
const VIDEO = new Set('mp4 m4v mkv avi mov wmv webm mpg mpeg mpe ts m2ts mts vob flv 3gp ogv divx'.split(' '));
const BILD_BETRACHTER = new Set('jpg jpeg png gif webp bmp svg avif ico'.split(' '));
const BILD_FILTER = new Set('jpg jpeg png gif webp bmp tif tiff svg heic heif avif psd raw cr2 nef'.split(' '));
const DOKUMENT_FILTER = new Set(
  'pdf doc docx odt rtf txt md xls xlsx ods csv ppt pptx odp epub mobi azw3 cbz cbr nfo srt sub ass vtt html htm json xml'.split(' '),
);
const ARCHIV_FILTER = new Set('zip rar 7z tar gz tgz bz2 xz zst iso img hc tc r00 r01 r02 part1 cab dmg'.split(' '));
const PDF = new Set(['pdf']);
const TABELLE = new Set(['xlsx', 'xls', 'ods', 'csv']);
const TEXTDOKUMENT = new Set(['docx', 'txt', 'odt', 'rtf', 'doc']);
const BILD_BEARBEITBAR = new Set(['jpg', 'jpeg', 'png', 'webp', 'gif', 'bmp']);

export const istAudio = (n: string) => AUDIO.has(endung(n));
export const istVideo = (n: string) => VIDEO.has(endung(n));
export const istBildFuerBetrachter = (n: string) => BILD_BETRACHTER.has(endung(n));
export const istBearbeitbaresBild = (n: string) => BILD_BEARBEITBAR.has(endung(n));
export const istDokument = (n: string) => {
  const e = endung(n);
  return PDF.has(e) || TABELLE.has(e) || TEXTDOKUMENT.has(e);
};

export type Typfilter = 'alle' | 'ordner' | 'video' | 'audio' | 'bilder' | 'dokumente' | 'archive' | 'andere';
export const TYPFILTER: Typfilter[] = ['alle', 'ordner', 'video', 'audio', 'bilder', 'dokumente', 'archive', 'andere'];
export function typfilterText(f: Typfilter): string {
  const texte: Record<Typfilter, [string, string]> = {
    alle: ['Alle Typen', 'All types'],
    ordner: ['📁 Ordner', '📁 Folders'],
    video: ['🎬 Video', '🎬 Video'],
    audio: ['🎵 Audio', '🎵 Audio'],
    bilder: ['🖼 Bilder', '🖼 Pictures'],
    dokumente: ['📄 Dokumente', '📄 Documents'],
    archive: ['🗜 Archive', '🗜 Archives'],
    andere: ['… Andere', '… Other'],
  };
  return t(...texte[f]);
}

/** The type-filter class of an entry: tested as folder, video, audio, picture, document, archive, other. */
export function typklasse(e: { name: string; isDir: boolean }): Exclude<Typfilter, 'alle'> {
  if (e.isDir) return 'ordner';
  const x = endung(e.name);
  if (VIDEO.has(x)) return 'video';
  if (AUDIO.has(x)) return 'audio';
  if (BILD_FILTER.has(x)) return 'bilder';
  if (DOKUMENT_FILTER.has(x)) return 'dokumente';
  if (ARCHIV_FILTER.has(x) || /^r\d\d$/.test(x) || /^\d{3}$/.test(x)) return 'archive';
  return 'andere';
}

/** The name column and type column: an extension of 1 to 8 characters after a point neither first nor last. */
export function nameUndTyp(name: string): { anzeige: string; typ: string } {
  const i = name.lastIndexOf('.');
  if (i <= 0 || i === name.length - 1 || name.length - i - 1 > 8) return { anzeige: name, typ: '' };
  return { anzeige: name.slice(0, i), typ: name.slice(i + 1).toUpperCase() };
}

export function symbol(e: { name: string; isDir: boolean }, pfad?: string): string {
  if (e.isDir) return pfad === PERSO ? '🏠' : e.name === 'Upload' ? '📥' : '📁';
  if (istAudio(e.name)) return '🎵';
  if (istVideo(e.name)) return '🎬';
  if (istBildFuerBetrachter(e.name)) return '🖼';
  return '📄';
}

export const bereichVon = (pfad: string): Bereich => (pfad === PERSO || pfad.startsWith(PERSO + '/') ? 'perso' : 'archiv');
export const liegtIn = (pfad: string, ordner: string) => pfad === ordner || pfad.startsWith(ordner === '/' ? '/' : ordner + '/');
export const imPapierkorb = (pfad: string) => liegtIn(pfad, PAPIERKORB);
export const inSystemsicherung = (pfad: string) => liegtIn(pfad, SYSTEMSICHERUNG);
export const imZwischenspeicher = (pfad: string) => pfad.startsWith('/Zwischenspeicher-');
export const elternOrdner = (pfad: string) => {
  const i = pfad.lastIndexOf('/');
  return i <= 0 ? '/' : pfad.slice(0, i);
};
export const letzterTeil = (pfad: string) => pfad.slice(pfad.lastIndexOf('/') + 1);

export const SYSTEMSICHERUNG_HINWEIS = () =>
  t(
    'Systemsicherungen verwaltest du unter 💻 Computer-Backup – hier nichts ändern, sonst sind alle Stände dieses Geräts unbrauchbar.',
    'System backups are managed under 💻 Computer backup – change nothing here, or every backup of this device becomes unusable.',
  );

/** The entries of a listing that the browser shows: the archive root hides its two special folders. */
export function sichtbareEintraege<T extends { name: string }>(pfad: string, eintraege: T[]): T[] {
  return pfad === '/' ? eintraege.filter((e) => !VERBORGEN_IM_ARCHIV.includes(e.name)) : eintraege;
}

/** Archive changes by moderators are refused at the root and in the upload inbox. */
export function archivAenderbar(pfad: string): string | null {
  if (pfad === '/' || liegtIn(pfad, UPLOAD))
    return t('Hauptordner werden nicht verändert – bitte einen Ordner öffnen.', 'Top folders are not changed – please open a folder.');
  return null;
}

const VERBOTEN = ['\\', '/', ':', '*', '?', '"', '<', '>', '|'];

/** What is wrong with a name for the folder `vorhanden` lists, or null. */
export function namePruefen(roh: string, vorhanden: string[], eigener?: string): string | null {
  const name = roh.trim();
  if (!name) return t('Bitte einen Namen eingeben.', 'Please enter a name.');
  if (name === '.' || name === '..') return t('Dieser Name ist nicht erlaubt.', 'This name is not allowed.');
  // eslint-disable-next-line no-control-regex
  if (VERBOTEN.some((z) => name.includes(z)) || /[\u0000-\u001f\u007f]/.test(name))
    return t('Nicht erlaubt sind: ', 'Not allowed are: ') + VERBOTEN.join(' ');
  if ([...name].length > 200) return t('Name ist zu lang.', 'Name is too long.');
  if (name !== eigener && vorhanden.includes(name)) return t('Diesen Namen gibt es hier schon.', 'This name already exists here.');
  return null;
}

/** Renaming a file keeps an extension of 1 to 6 letters or digits; folders are offered whole. */
export function umbenennenTeile(name: string, isDir: boolean): { stamm: string; endung: string } {
  if (isDir) return { stamm: name, endung: '' };
  const m = /^(.+)(\.[A-Za-z0-9]{1,6})$/.exec(name);
  return m ? { stamm: m[1], endung: m[2] } : { stamm: name, endung: '' };
}

export type NeuesDokument = 'pdf' | 'tabelle' | 'text' | 'grafik';
export const NEU_STANDARD: Record<NeuesDokument, string> = {
  pdf: 'Neues Dokument.pdf',
  tabelle: 'Neue Tabelle.xlsx',
  text: 'Neues Textdokument.docx',
  grafik: 'Neue Grafik.png',
};

/** A new document's name with the extension its kind needs. */
export function neuerDokumentname(art: NeuesDokument, roh: string): string {
  const name = roh.trim();
  const klein = name.toLowerCase();
  if (art === 'grafik') return ['.png', '.jpg', '.jpeg', '.webp'].some((e) => klein.endsWith(e)) ? name : name + '.png';
  const e = { pdf: '.pdf', tabelle: '.xlsx', text: '.docx' }[art];
  return klein.endsWith(e) ? name : name + e;
}

/** Why a selection may not go to `ziel`, or null: a folder never goes into itself. */
export function zielPruefen(ziel: string, quelle: string, auswahl: { path: string; isDir: boolean }[]): string | null {
  if (ziel === quelle) return t('Die Einträge liegen schon hier.', 'The entries are already here.');
  if (auswahl.some((a) => a.isDir && liegtIn(ziel, a.path)))
    return t('Ein Ordner kann nicht in sich selbst verschoben werden.', 'A folder cannot be moved into itself.');
  return null;
}

/** Splits a personal move: entries whose name exists in the target (ASCII case ignored) stay. */
export function verschiebenAufteilen<T extends { name: string }>(auswahl: T[], imZiel: string[]): { gehen: T[]; bleiben: T[] } {
  const klein = (s: string) => s.replace(/[A-Z]/g, (c) => c.toLowerCase());
  const da = new Set(imZiel.map(klein));
  return { gehen: auswahl.filter((a) => !da.has(klein(a.name))), bleiben: auswahl.filter((a) => da.has(klein(a.name))) };
}

export type Spalte = 'name' | 'typ' | 'groesse' | 'geaendert';
export interface Sortierung {
  spalte: Spalte;
  ab: boolean;
}

// The rank of each character a name may hold for `namenVergleichen`: space,
// "_", "-", "." are 1 to 4, a digit stands for its whole number (5), a letter
// for its lower case.
const ZIFFER = 5;
const EINHEIT = (() => {
  const r = new Uint8Array(128);
  for (let c = 97; c <= 122; c++) r[c] = r[c - 32] = c;
  for (let c = 48; c <= 57; c++) r[c] = ZIFFER;
  r[32] = 1;
  r[95] = 2;
  r[45] = 3;
  r[46] = 4;
  return r;
})();

const istZiffer = (c: number) => c >= 48 && c <= 57;

/** The names `namenVergleichen` orders: ASCII letters, digits, space, "_", "-" and "." only. */
const DIREKT_VERGLEICHBAR = /^[A-Za-z0-9 _.-]*$/;

/**
 * Compares two names of ASCII letters, digits, space, "_", "-" and "." in
 * the order of keys that the name collator would give them (German, numbers by
 * value, case ignored; marks before numbers, numbers before letters), without allocating: below
 * zero when `a` comes first, zero when both rank equal.
 */
export function namenVergleichen(a: string, b: string): number {
  const n = a.length;
  const m = b.length;
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    const c = a.charCodeAt(i);
    const d = b.charCodeAt(j);
    if (c === d && !istZiffer(c)) {
      i++;
      j++;
      continue;
    }
    const u = EINHEIT[c];
    const unterschied = u - EINHEIT[d];
    if (unterschied !== 0) return unterschied;
    if (u !== ZIFFER) {
      i++;
      j++;
      continue;
    }
    // Two numbers: without leading zeros, the one with fewer digits comes
    // first, else the first differing digit decides.
    while (i < n && a.charCodeAt(i) === 48) i++;
    while (j < m && b.charCodeAt(j) === 48) j++;
    let erste = 0;
    for (;;) {
      const p = i < n ? a.charCodeAt(i) : 0;
      const q = j < m ? b.charCodeAt(j) : 0;
      const zp = istZiffer(p);
      const zq = istZiffer(q);
      if (!zp || !zq) {
        if (zp !== zq) return zp ? 1 : -1;
        break;
      }
      if (erste === 0) erste = p - q;
      i++;
      j++;
    }
    if (erste !== 0) return erste;
  }
  // Whatever is left over adds at least one unit to its key.
  return n - i - (m - j);
}

/** Folders first; then by the column, reversed on demand. The caller's array keeps its order. */
export function sortieren(eintraege: Eintrag[], s: Sortierung, ordnerGroessen: Map<string, number>): Eintrag[] {
  const richtung = s.ab ? -1 : 1;
  const vergleich =
    s.spalte === 'name' && eintraege.every((e) => DIREKT_VERGLEICHBAR.test(e.name))
      ? (a: Eintrag, b: Eintrag) => namenVergleichen(a.name, b.name)
      : spaltenVergleich(s.spalte, ordnerGroessen);
  const voll = (a: Eintrag, b: Eintrag) => (a.isDir !== b.isDir ? (a.isDir ? -1 : 1) : richtung * vergleich(a, b));
  // A listing already in this order (the back end sends folders first by
  // name) stays as it is, as the stable sort would leave it.
  let geordnet = true;
  for (let i = 1; geordnet && i < eintraege.length; i++) geordnet = voll(eintraege[i - 1], eintraege[i]) <= 0;
  return geordnet ? eintraege.slice() : [...eintraege].sort(voll);
}

function spaltenVergleich(spalte: Spalte, ordnerGroessen: Map<string, number>): (a: Eintrag, b: Eintrag) => number {
  const c = new Intl.Collator('de', { numeric: true, sensitivity: 'base' });
  const groesse = (e: Eintrag) => (e.isDir ? (ordnerGroessen.get(e.name) ?? 0) : e.size);
  switch (spalte) {
    case 'groesse':
      return (a, b) => groesse(a) - groesse(b);
    case 'geaendert':
      return (a, b) => ((a.lastModified ?? '') < (b.lastModified ?? '') ? -1 : (a.lastModified ?? '') > (b.lastModified ?? '') ? 1 : 0);
    case 'typ':
      return (a, b) => c.compare(nameUndTyp(a.name).typ, nameUndTyp(b.name).typ) || c.compare(a.name, b.name);
    default:
      return (a, b) => c.compare(a.name, b.name);
  }
}

export const vollerPfad = pfadVerbinden;

export interface PlayerRecht {
  erlaubt: boolean;
  archiv: boolean;
}
export type Oeffnen = 'ordner' | 'bild' | 'player' | 'dokument' | 'herunterladen';

/** What a double-click does with an entry, tested in this order; what nothing opens is downloaded. */
export function oeffnenArt(e: { name: string; isDir: boolean }, bereich: Bereich, player: PlayerRecht): Oeffnen {
  if (e.isDir) return 'ordner';
  const darf = bereich === 'perso' || player.archiv;
  if (istBildFuerBetrachter(e.name) && darf) return 'bild';
  if ((istAudio(e.name) || istVideo(e.name)) && player.erlaubt && darf) return 'player';
  if (istDokument(e.name) && darf) return 'dokument';
  return 'herunterladen';
}
