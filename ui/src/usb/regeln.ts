// The USB tab's rules: which images count as Windows, which way a stick is
// written, and the label of each state of the writer.
import { menge, prozent } from '../iso/isos';
import { t } from '../lib/sprache';

export const RETTUNG_ID = 'mint-xfce';
export const RETTUNG_MINDESTENS = 8 * 1000 ** 3;

export interface Stick {
  id: string;
  name: string;
  groesse: number;
  ventoy: boolean;
}

export interface UsbAuftrag {
  zustand: string;
  fertig: number;
  gesamt: number;
  bps: number;
  meldung: string | null;
}

/** A Windows image: an id beginning "windows", or a file named win…, windows…, win10…, win11…. */
export function istWindows(id: string | null, datei: string): boolean {
  if (id && id.toLowerCase().startsWith('windows')) return true;
  return /^win(dows|10|11)?([^a-z]|$)/i.test(datei);
}

export type Art = 'abbild' | 'ventoy';

/** Windows images and more than one image need Ventoy. */
export const ventoyNoetig = (gewaehlt: { windows: boolean }[]) => gewaehlt.length > 1 || gewaehlt.some((g) => g.windows);

/** Whether the stick loses its data: a 1:1 write, a first Ventoy set-up or a chosen re-setup. */
export const wirdGeloescht = (art: Art, stick: Stick, neuEinrichten: boolean) => art === 'abbild' || !stick.ventoy || neuEinrichten;

export function knopfText(art: Art, stick: Stick | null, neuEinrichten: boolean): string {
  if (art === 'abbild') return t('🔌 Auf den Stick schreiben', '🔌 Write to the stick');
  if (stick && stick.ventoy && !neuEinrichten) return t('🔌 ISOs dazukopieren', '🔌 Copy the ISOs onto it');
  return t('🔌 Ventoy einrichten und ISOs kopieren', '🔌 Set up Ventoy and copy the ISOs');
}

export const stickName = (s: Stick, nummer: number) => s.name || `${t('Datenträger', 'Disk')} ${nummer}`;

const LAUFEND = ['vorbereiten', 'rechte', 'schreiben', 'pruefen', 'ventoy-laden', 'rettung-laden', 'ventoy', 'kopieren', 'auswerfen'];
export const usbLaeuft = (zustand: string) => LAUFEND.includes(zustand);


export function usbFortschritt(a: UsbAuftrag): string {
  switch (a.zustand) {
    case 'vorbereiten':
      return t('Bereite vor …', 'Preparing …');
    case 'rechte':
      return t('Bitte die Berechtigung bestätigen (Passwort bzw. Windows-Abfrage) …', 'Please confirm the permission (password or Windows prompt) …');
    case 'schreiben':
      return `${t('Schreibt …', 'Writing …')} ${prozent(a.fertig, a.gesamt)} % · ${menge(a.fertig, a.gesamt, a.bps)}`;
    case 'pruefen':
      return `${t('Prüft den Stick …', 'Checking the stick …')} ${prozent(a.fertig, a.gesamt)} %`;
    case 'ventoy-laden':
      return t('Lädt Ventoy …', 'Downloading Ventoy …');
    case 'rettung-laden':
      return t('Lädt das Rettungs-Paket von Korvane …', 'Downloading the rescue package from Korvane …');
    case 'ventoy':
      return t('Richtet Ventoy ein …', 'Setting up Ventoy …') + (a.gesamt === 100 ? ` ${prozent(a.fertig, a.gesamt)} %` : '');
    case 'kopieren':
      return `${t('Kopiert ISO …', 'Copying ISO …')} ${prozent(a.fertig, a.gesamt)} % · ${menge(a.fertig, a.gesamt, a.bps)}`;
    case 'auswerfen':
      return t('Schreibt Puffer und wirft aus …', 'Flushing buffers and ejecting …');
    case 'fertig':
      return t('✓ Fertig – der Stick ist bootfähig und kann abgezogen werden.', '✓ Done – the stick is bootable and can be removed.');
    default:
      return a.meldung ?? '';
  }
}
