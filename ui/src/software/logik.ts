// What the software tab shows, computed from the back end's answers: the
// programs offered on this system, their kind and state texts, the download
// and queue lines, the update and favourite lists.
import { ja, satz, text, textOderNull, zahl } from '../lib/antwort';
import { groesse, rate } from '../lib/format';
import { t } from '../lib/sprache';

export interface WindowsPaket {
  datei: string;
  groesse: number;
  art: string;
  scope: string;
}
export interface Programm {
  id: string;
  name: string;
  kategorie: string;
  hersteller: string;
  lizenz: string;
  seite: string;
  beschreibung: string;
  version: string;
  logo: string | null;
  geprueft: boolean;
  windows: WindowsPaket | null;
  linux: { flatpak: string; version: string; groesse: number } | null;
}
export interface Kategorie {
  id: string;
  name: string;
  icon: string;
}
export interface Katalog {
  erstellt: string;
  kategorien: Kategorie[];
  programme: Programm[];
}
export interface Status {
  id: string;
  version: string | null;
  update: string | null;
  anzeigeName: string;
}
export interface Lokal {
  id: string | null;
  datei: string;
  groesse: number;
  geprueft: boolean;
  unfertig: boolean;
}
export interface Auftrag {
  id: string;
  zustand: string;
  fertig: number;
  gesamt: number;
  bps: number;
  meldung: string | null;
}
export interface Aktion {
  id: string;
  art: string;
  zustand: string;
  meldung: string | null;
}
export interface Warteschlange {
  ids: string[];
  aktuell: string | null;
  fertig: string[];
  fehler: { id: string; meldung: string }[];
  laeuft: boolean;
  abbruch: boolean;
}

const liste = (x: unknown): unknown[] => (Array.isArray(x) ? x : []);
const texte = (x: unknown): string[] => liste(x).filter((e): e is string => typeof e === 'string');

export function katalogLesen(x: unknown): Katalog {
  const k = satz(x);
  return {
    erstellt: text(k.erstellt),
    kategorien: liste(k.kategorien).map((e) => {
      const s = satz(e);
      return { id: text(s.id), name: text(s.name), icon: text(s.icon) };
    }),
    programme: liste(k.programme).map((e) => {
      const p = satz(e);
      const w = p.windows === null || p.windows === undefined ? null : satz(p.windows);
      const l = p.linux === null || p.linux === undefined ? null : satz(p.linux);
      return {
        id: text(p.id),
        name: text(p.name),
        kategorie: text(p.kategorie),
        hersteller: text(p.hersteller),
        lizenz: text(p.lizenz),
        seite: text(p.seite),
        beschreibung: text(p.beschreibung),
        version: text(p.version),
        logo: textOderNull(p.logo),
        geprueft: ja(p.geprueft),
        windows: w && { datei: text(w.datei), groesse: zahl(w.groesse), art: text(w.art), scope: text(w.scope) },
        linux: l && { flatpak: text(l.flatpak), version: text(l.version), groesse: zahl(l.groesse) },
      };
    }),
  };
}
export const statusLesen = (x: unknown): Status[] =>
  liste(x).map((e) => {
    const s = satz(e);
    return { id: text(s.id), version: textOderNull(s.version), update: textOderNull(s.update), anzeigeName: text(s.anzeigeName) };
  });
export const lokalLesen = (x: unknown): Lokal[] =>
  liste(x).map((e) => {
    const s = satz(e);
    return { id: textOderNull(s.id), datei: text(s.datei), groesse: zahl(s.groesse), geprueft: ja(s.geprueft), unfertig: ja(s.unfertig) };
  });
export const auftragLesen = (e: unknown): Auftrag => {
  const s = satz(e);
  return { id: text(s.id), zustand: text(s.zustand), fertig: zahl(s.fertig), gesamt: zahl(s.gesamt), bps: zahl(s.bps), meldung: textOderNull(s.meldung) };
};
export const aktionLesen = (e: unknown): Aktion => {
  const s = satz(e);
  return { id: text(s.id), art: text(s.art), zustand: text(s.zustand), meldung: textOderNull(s.meldung) };
};
export function warteschlangeLesen(x: unknown): Warteschlange | null {
  if (x === null || typeof x !== 'object') return null;
  const s = satz(x);
  return {
    ids: texte(s.ids),
    aktuell: textOderNull(s.aktuell),
    fertig: texte(s.fertig),
    fehler: liste(s.fehler).map((f) => ({ id: text(satz(f).id), meldung: text(satz(f).meldung) })),
    laeuft: ja(s.laeuft),
    abbruch: ja(s.abbruch),
  };
}
export const idsLesen = texte;

/** The page runs on Windows when its user agent says so; otherwise it takes the Flatpak road. */
export const istWindows = (agent: string = globalThis.navigator?.userAgent ?? ''): boolean => agent.includes('Windows');

/** The programs this system can install, and how many of the others are unavailable today. */
export function angeboten(k: Katalog, windows: boolean): { programme: Programm[]; nichtVerfuegbar: number } {
  if (!windows) return { programme: k.programme.filter((p) => p.linux !== null), nichtVerfuegbar: 0 };
  const programme = k.programme.filter((p) => p.geprueft && p.windows !== null);
  return { programme, nichtVerfuegbar: k.programme.length - programme.length };
}

export const istPortablesZip = (w: WindowsPaket | null): boolean => !!w && w.art === 'portable' && w.datei.toLowerCase().endsWith('.zip');
export const istInstallierbar = (w: WindowsPaket | null): boolean =>
  !!w && (['msi', 'wix', 'inno', 'burn', 'nullsoft', 'exe'].includes(w.art) || istPortablesZip(w));

/** The package kind as the card shows it. */
export function artText(w: WindowsPaket): string {
  if (istPortablesZip(w)) return t('PORTABEL (ZIP)', 'PORTABLE (ZIP)');
  if (w.art === 'wix') return 'MSI';
  return w.art.toUpperCase();
}
/** The hint for a package that runs without installation. */
export function ohneInstallationHinweis(w: WindowsPaket): string {
  if (w.art === 'msix') return t('App-Paket (MSIX) – Doppelklick installiert es', 'App package (MSIX) – a double click installs it');
  if (w.art === 'appx') return t('App-Paket – Doppelklick installiert es', 'App package – a double click installs it');
  if (w.datei.toLowerCase().endsWith('.zip')) return t('ZIP-Archiv – entpacken und starten', 'ZIP archive – extract and start');
  return t('läuft ohne Installation – Datei direkt starten', 'runs without installation – start the file directly');
}

/** "⬆ Update <new> · installiert <old>" or "✓ installiert <version>". */
export function installiertText(s: Status | undefined): string {
  if (!s) return '';
  if (s.update) return t(`⬆ Update ${s.update} · installiert ${s.version ?? '?'}`, `⬆ Update ${s.update} · installed ${s.version ?? '?'}`);
  return t(`✓ installiert ${s.version ?? ''}`, `✓ installed ${s.version ?? ''}`).trim();
}

export const laeuftAuftrag = (a: Auftrag | undefined): boolean => !!a && ['laden', 'pruefen', 'entpacken'].includes(a.zustand);

/** The download line of a job. */
export function auftragText(a: Auftrag): string {
  const p = a.gesamt > 0 ? Math.min(100, Math.floor((a.fertig * 100) / a.gesamt)) : 0;
  switch (a.zustand) {
    case 'laden':
      return t(`Lädt … ${p} % · ${groesse(a.fertig)} / ${groesse(a.gesamt)} ${rate(a.bps)}`, `Downloading … ${p} % · ${groesse(a.fertig)} / ${groesse(a.gesamt)} ${rate(a.bps)}`).trim();
    case 'pruefen':
      return t(`Prüft Prüfsumme … ${p} %`, `Verifying checksum … ${p} %`);
    case 'entpacken':
      return t('Entpackt …', 'Extracting …');
    case 'fertig':
      return t('✓ Geladen und geprüft', '✓ Downloaded and verified');
    default:
      return a.meldung ?? '';
  }
}

export interface UpdateZeile {
  programm: Programm;
  alt: string;
  neu: string;
  portabel: boolean;
}
/** The installed programs with an update, in catalogue order. */
export function updates(programme: Programm[], status: Status[]): UpdateZeile[] {
  const nach = new Map(status.map((s) => [s.id, s]));
  return programme.flatMap((p) => {
    const s = nach.get(p.id);
    if (!s?.update) return [];
    return [{ programm: p, alt: s.version ?? '?', neu: s.update, portabel: !!p.windows && !istInstallierbar(p.windows) }];
  });
}

/** The state text of a favourite. */
export function favoritZustand(p: Programm | undefined, s: Status | undefined, windows: boolean): string {
  if (!p) return t(' · heute nicht verfügbar', ' · not available today');
  if (windows && p.windows && !istInstallierbar(p.windows)) return t(' · läuft ohne Installation', ' · runs without installation');
  if (s?.update) return t(` · ⬆ Update (installiert ${s.version ?? '?'})`, ` · ⬆ Update (installed ${s.version ?? '?'})`);
  if (s) return t(` · ✓ installiert ${s.version ?? ''}`, ` · ✓ installed ${s.version ?? ''}`).trimEnd();
  return t(' · nicht installiert', ' · not installed');
}
/** The favourites that are missing or out of date and can be installed in one go. */
export function fehlendeFavoriten(favoriten: string[], programme: Programm[], status: Status[], windows: boolean): string[] {
  const nach = new Map(status.map((s) => [s.id, s]));
  return favoriten.filter((id) => {
    const p = programme.find((x) => x.id === id);
    if (!p || (windows && !istInstallierbar(p.windows))) return false;
    const s = nach.get(id);
    return !s || !!s.update;
  });
}

/** The queue line: "<done> / <total> erledigt", the program at work, the stop note, the end. */
export function warteschlangeText(w: Warteschlange, name: (id: string) => string): string {
  const erledigt = w.fertig.length + w.fehler.length;
  if (!w.laeuft) {
    if (w.fehler.length === 0) return t(`${w.fertig.length} aktualisiert – erledigt`, `${w.fertig.length} updated – done`);
    return t(`${w.fertig.length} aktualisiert, ${w.fehler.length} fehlgeschlagen: `, `${w.fertig.length} updated, ${w.fehler.length} failed: `) +
      w.fehler.map((f) => `${name(f.id)} (${f.meldung})`).join(', ');
  }
  let z = t(`${erledigt} / ${w.ids.length} erledigt`, `${erledigt} / ${w.ids.length} done`);
  if (w.aktuell) z += t(` · gerade: ${name(w.aktuell)}`, ` · now: ${name(w.aktuell)}`);
  if (w.abbruch) z += t(' · hält nach dem aktuellen Programm an …', ' · stops after the current program …');
  return z;
}

/** Programs of the tab's filters: category, installed only, search in name, description and maker. */
export function gefiltert(programme: Programm[], status: Status[], kategorie: string | null, nurInstalliert: boolean, suche: string): Programm[] {
  const q = suche.trim().toLowerCase();
  const installiert = new Set(status.map((s) => s.id));
  return programme.filter(
    (p) =>
      (!kategorie || p.kategorie === kategorie) &&
      (!nurInstalliert || installiert.has(p.id)) &&
      (!q || [p.name, p.beschreibung, p.hersteller].some((f) => f.toLowerCase().includes(q))),
  );
}
