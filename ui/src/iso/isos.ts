// The ISO and USB commands and what the two tabs read of their answers.
import { invoke } from '../bruecke';
import { ja, liste, satz, text, textOderNull, zahl } from '../lib/antwort';
import { lesen } from '../lib/speicher';
import { gebietsschema, groesse, rate } from '../lib/format';
import { t } from '../lib/sprache';

export const ORDNER_SPEICHER = 'kv-iso-ordner';

export const iso = {
  katalog: (neu: boolean) => invoke<unknown>('iso_katalog', { neu }),
  standardOrdner: () => invoke<unknown>('iso_standard_ordner'),
  lokal: (ordner: string) => invoke<unknown>('iso_lokal', { ordner }),
  auftraege: () => invoke<unknown>('iso_auftraege'),
  laden: (id: string, ordner: string, sku: string | null) => invoke<unknown>('iso_laden', { id, ordner, sku }),
  abbrechen: (id: string) => invoke<unknown>('iso_abbrechen', { id }),
  loeschen: (ordner: string, datei: string) => invoke<unknown>('iso_loeschen', { ordner, datei }),
  ordnerOeffnen: (ordner: string) => invoke<unknown>('iso_ordner_oeffnen', { ordner }),
  windowsSprachen: (id: string) => invoke<unknown>('iso_windows_sprachen', { id }),
};

export const usb = {
  liste: () => invoke<unknown>('usb_liste'),
  status: () => invoke<unknown>('usb_status'),
  abbrechen: () => invoke<unknown>('usb_abbrechen'),
  schreiben: (isoPfad: string, laufwerk: string) => invoke<unknown>('usb_schreiben', { iso: isoPfad, laufwerk }),
  ventoy: (isos: string[], laufwerk: string, installieren: boolean, rettung: boolean, schluesseldatei: string | null) =>
    invoke<unknown>('usb_ventoy', { isos, laufwerk, installieren, rettung, schluesseldatei }),
};

export interface System {
  id: string;
  name: string;
  version: string;
  beschreibung: string;
  gruppe: string;
  groesse: number;
  signiert: boolean;
  microsoft: boolean;
  seite: string;
}

export interface Katalog {
  erstellt: string;
  systeme: System[];
}

export function katalogLesen(x: unknown): Katalog {
  const k = satz(x);
  return {
    erstellt: text(k.erstellt),
    systeme: liste(k.systeme, (e) => {
      const s = satz(e);
      const id = text(s.id);
      if (!id) return null;
      return {
        id,
        name: text(s.name, id),
        version: text(s.version),
        beschreibung: text(s.beschreibung),
        gruppe: text(s.gruppe),
        groesse: zahl(s.groesse),
        signiert: ja(s.signiert),
        microsoft: ja(s.microsoft),
        seite: text(s.seite),
      };
    }),
  };
}

export interface LokaleIso {
  id: string | null;
  datei: string;
  groesse: number;
  geprueft: boolean;
  hinweis: string | null;
}

export const lokalLesen = (x: unknown): LokaleIso[] =>
  liste(x, (e) => {
    const s = satz(e);
    const datei = text(s.datei);
    if (!datei) return null;
    return { id: textOderNull(s.id), datei, groesse: zahl(s.groesse), geprueft: ja(s.geprueft), hinweis: textOderNull(s.hinweis) };
  });

export interface Auftrag {
  id: string;
  zustand: string;
  fertig: number;
  gesamt: number;
  bps: number;
  meldung: string | null;
}

export function auftragLesen(x: unknown): Auftrag | null {
  const s = satz(x);
  const id = text(s.id);
  if (!id) return null;
  return { id, zustand: text(s.zustand), fertig: zahl(s.fertig), gesamt: zahl(s.gesamt), bps: zahl(s.bps), meldung: textOderNull(s.meldung) };
}

export const laeuft = (zustand: string) => zustand === 'laden' || zustand === 'pruefen' || zustand === 'entpacken';

/** Whole per cent of a job's progress; 0 while the total is unknown. */
export const prozent = (fertig: number, gesamt: number) => (gesamt > 0 ? Math.min(100, Math.floor((fertig / gesamt) * 100)) : 0);
/** "<done> / <total> <rate>" of a job. */
export const menge = (fertig: number, gesamt: number, bps: number) => `${groesse(fertig)} / ${groesse(gesamt)} ${rate(bps)}`.trim();

/** The progress line of an ISO download. */
export function isoFortschritt(a: Auftrag): string {
  switch (a.zustand) {
    case 'laden':
      return `${t('Lädt …', 'Downloading …')} ${prozent(a.fertig, a.gesamt)} % · ${menge(a.fertig, a.gesamt, a.bps)}`;
    case 'pruefen':
      return `${t('Prüft Prüfsumme …', 'Verifying checksum …')} ${prozent(a.fertig, a.gesamt)} %`;
    case 'entpacken':
      return t('Entpackt …', 'Extracting …');
    case 'fertig':
      return t('✓ Fertig und geprüft', '✓ Done and verified');
    default:
      return a.meldung ?? '';
  }
}

/** The program's ISO folder: the one chosen here before, else the default. */
export async function isoOrdner(): Promise<string> {
  return lesen(ORDNER_SPEICHER) || text(await iso.standardOrdner());
}

/** The catalogue's date as a day of the page's locale; the stamp as it is when it is no date. */
export function listenDatum(erstellt: string): string {
  const d = new Date(erstellt);
  return Number.isNaN(d.getTime()) ? erstellt : d.toLocaleDateString(gebietsschema());
}
