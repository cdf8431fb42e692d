// The document helpers shared by the document window and the main interface:
// load, version stand and save through the back end, the place and time
// labels of a document, and the name of the save event.
import { invoke } from '../bruecke';
import { text } from '../lib/antwort';
import { kurzeZeit, pfadVerbinden } from '../lib/format';
import { t } from '../lib/sprache';
import type { Bereich } from './adresse';

export { pfadVerbinden };
/** Sent to all windows after every save of the document window: {ordner, datei}. */
export const OFFICE_GESPEICHERT = 'kv-office-gespeichert';
export const DOKUMENT_GRENZE = 104_857_600;
const STUECK = 32_768;

export type Speicherergebnis = 'gespeichert' | 'veraltet';

/** The bytes of an answer: a buffer, or an array of numbers. */
export function alsBytes(x: unknown): Uint8Array {
  if (x instanceof Uint8Array) return x;
  if (x instanceof ArrayBuffer) return new Uint8Array(x);
  if (Array.isArray(x)) return Uint8Array.from(x as number[]);
  throw { code: 'other', message: t('Unerwartete Antwort.', 'Unexpected answer.') };
}

export async function dokumentLaden(bereich: Bereich, path: string): Promise<Uint8Array> {
  return alsBytes(await invoke<unknown>('dokument_laden', { bereich, path }));
}

/** The version stand of a server file; null when it cannot be read. */
export async function dokumentStand(path: string): Promise<unknown> {
  try {
    return (await invoke<unknown>('dokument_stand', { path })) ?? null;
  } catch {
    return null;
  }
}

/** Standard base64, built from pieces of 32,768 bytes. */
export function base64(bytes: Uint8Array): string {
  const teile: string[] = [];
  for (let i = 0; i < bytes.length; i += STUECK)
    teile.push(String.fromCharCode.apply(null, bytes.subarray(i, i + STUECK) as unknown as number[]));
  return btoa(teile.join(''));
}

/** Saves; documents above 100 MB are refused here, without a command. */
export async function dokumentSpeichern(
  path: string,
  bytes: Uint8Array,
  erwartet: unknown,
  ueberschreiben = false,
): Promise<Speicherergebnis> {
  if (bytes.length > DOKUMENT_GRENZE)
    throw { code: 'other', message: t('Dokument zu gross (höchstens 100 MB).', 'Document too large (at most 100 MB).') };
  const antwort = text(await invoke<unknown>('dokument_speichern', { path, datenB64: base64(bytes), erwartet: erwartet ?? null, ueberschreiben }));
  if (antwort === 'gespeichert' || antwort === 'veraltet') return antwort;
  throw { code: 'other', message: t('Unerwartete Antwort.', 'Unexpected answer.') };
}

/** "Persönlicher Bereich › Briefe › 2024" or "Archiv › Filme". */
export function ortLabel(bereich: Bereich, ordner: string): string {
  const rest = bereich === 'perso' && (ordner === '/Persoenlich' || ordner.startsWith('/Persoenlich/')) ? ordner.slice(12) : ordner;
  const teile = rest.split('/').filter(Boolean);
  return [bereich === 'perso' ? t('Persönlicher Bereich', 'Personal area') : t('Archiv', 'Archive'), ...teile].join(' › ');
}

/** "heute 14:05", else date and time. */
export const zeitLabel = kurzeZeit;

export function linkOeffnen(url: string): Promise<unknown> {
  return invoke('link_oeffnen', { url });
}
