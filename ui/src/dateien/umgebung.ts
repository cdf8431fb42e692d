// What the parts of the file browser share: the area, the active pane with
// its selection, the reporting lines, the dialog slot and the two ways of
// acting on entries (open, download).
import type { ReactNode } from 'react';
import type { Element } from '../lib/befehle';
import { t } from '../lib/sprache';
import type { Fenster } from './fenster';
import { letzterTeil, liegtIn, UPLOAD, vollerPfad, zielPruefen, type Bereich, type Eintrag } from './regeln';

export interface Umgebung {
  bereich: Bereich;
  /** The pane the toolbar acts on. */
  f: Fenster;
  /** Its selected entries as items for the commands. */
  items: Element[];
  melden: (text: string) => void;
  fehlerMelden: (e: unknown) => void;
  /** Shows a dialog; `schliessen` takes it down. */
  zeigen: (dialog: ReactNode) => void;
  schliessen: () => void;
  /** The shown area changed: its listings are read again. */
  geaendert: () => void;
  /** The names of the active pane's folder. */
  namenHier: () => string[];
  /** Queues the groups (one queue request each) into one target folder. */
  herunterladenIn: (gruppen: Element[][]) => Promise<void>;
  /** Opens an entry of `ordner`; without a listing the folder is listed when needed. */
  oeffnen: (fenster: Fenster, ordner: string, e: Eintrag, eintraegeDesOrdners?: Eintrag[]) => void;
}

export const elementeVon = (f: Fenster): Element[] =>
  f.gezeigt.filter((e) => f.auswahl.has(e.name)).map((e) => ({ path: vollerPfad(f.pfad, e.name), isDir: e.isDir, size: e.size }));

/** "„name“" for one entry, else "<n> Einträge". */
export const nameOderAnzahl = (items: Element[]) =>
  items.length === 1 ? `„${letzterTeil(items[0].path)}“` : t(`${items.length} Einträge`, `${items.length} entries`);

export const verschobenText = (n: number, ordner: string) =>
  n === 1 ? t(`1 Eintrag nach „${ordner}“ verschoben.`, `1 entry moved to “${ordner}”.`) : t(`${n} Einträge nach „${ordner}“ verschoben.`, `${n} entries moved to “${ordner}”.`);

/** Why an archive folder is no target for `was` from `quelle`, or null. */
export const archivZiel = (ziel: string, quelle: string, was: { path: string; isDir: boolean }[]) =>
  ziel === '/' || liegtIn(ziel, UPLOAD)
    ? t('Hauptordner werden nicht verändert – bitte einen Ordner öffnen.', 'Top folders are not changed – please open a folder.')
    : zielPruefen(ziel, quelle, was);
