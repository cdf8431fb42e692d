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
const ZEICHEN = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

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

/** The PNG of a stored screenshot. */
export async function bildschirmfotoLaden(id: string): Promise<Uint8Array> {
  return alsBytes(await invoke<unknown>('bildschirmfoto_bild', { id }));
}

/** The version stand of a server file; null when it cannot be read. */
export async function dokumentStand(path: string): Promise<unknown> {
  try {
    return (await invoke<unknown>('dokument_stand', { path })) ?? null;
  } catch {
    return null;
  }
}

/** Standard base64, written as bytes through a table and read back as ASCII in one go. */
export function base64(bytes: Uint8Array): string {
  const n = bytes.length;
  const aus = new Uint8Array(Math.ceil(n / 3) * 4);
  const z = Uint8Array.from(ZEICHEN, (c) => c.charCodeAt(0));
  let o = 0;
  let i = 0;
  for (; i + 2 < n; i += 3) {
    const w = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    aus[o++] = z[w >> 18];
    aus[o++] = z[(w >> 12) & 63];
    aus[o++] = z[(w >> 6) & 63];
    aus[o++] = z[w & 63];
  }
  if (i < n) {
    const w = (bytes[i] << 16) | (i + 1 < n ? bytes[i + 1] << 8 : 0);
    aus[o++] = z[w >> 18];
    aus[o++] = z[(w >> 12) & 63];
    aus[o++] = i + 1 < n ? z[(w >> 6) & 63] : 61;
    aus[o++] = 61;
  }
  return new TextDecoder('ascii').decode(aus);
}

/**
 * Saves; documents above 100 MB are refused here, without a command. The
 * bytes go as the raw body of the command, the other arguments as headers.
 */
export async function dokumentSpeichern(
  path: string,
  bytes: Uint8Array,
  erwartet: unknown,
  ueberschreiben = false,
): Promise<Speicherergebnis> {
  if (bytes.length > DOKUMENT_GRENZE)
    throw { code: 'other', message: t('Dokument zu gross (höchstens 100 MB).', 'Document too large (at most 100 MB).') };
  const kopf = { path, erwartet: JSON.stringify(erwartet ?? null), ueberschreiben: String(ueberschreiben) };
  const antwort = text(await invoke<unknown>('dokument_speichern', bytes, { headers: kopf }));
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
