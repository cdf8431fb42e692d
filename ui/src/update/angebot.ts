// The update offer and when its dialog opens.
import { ja, satz, text, zahl } from '../lib/antwort';
import { jsonLesen, schreiben } from '../lib/speicher';

export interface Angebot {
  current: string;
  available: boolean;
  version: string;
  notes: string;
  mandatory: boolean;
  canInstall: boolean;
  fragtKennwort: boolean;
  downloadPage: string;
}

export function angebotLesen(a: unknown): Angebot {
  const s = satz(a);
  return {
    current: text(s.current),
    available: ja(s.available),
    version: text(s.version),
    notes: text(s.notes),
    mandatory: ja(s.mandatory),
    canInstall: ja(s.canInstall),
    fragtKennwort: ja(s.fragtKennwort),
    downloadPage: text(s.downloadPage),
  };
}

export const EIN_TAG = 86_400_000;
export const PRUEF_ABSTAND = 21_600_000;
const SCHLUESSEL = 'kv-update-spaeter';

/** Whether this version is postponed: a stored record with the same version and `bis` still ahead. */
export function verschoben(version: string, jetzt: number): boolean {
  const s = satz(jsonLesen<unknown>(SCHLUESSEL));
  return text(s.version) === version && zahl(s.bis) > jetzt;
}

export function verschieben(version: string, jetzt: number): void {
  schreiben(SCHLUESSEL, JSON.stringify({ version, bis: jetzt + EIN_TAG }));
}

/** An offer opens the dialog when asked for, when mandatory, or when not postponed. */
export function dialogZeigen(a: Angebot, manuell: boolean, jetzt: number): boolean {
  if (!a.available || !a.version) return false;
  return manuell || a.mandatory || !verschoben(a.version, jetzt);
}
