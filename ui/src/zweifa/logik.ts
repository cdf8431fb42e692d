// The rules of the two-factor view that need no browser.
import { ja, liste, satz, text, zahl } from '../lib/antwort';

export interface Code {
  id: string;
  titel: string;
  konto: string;
  gruppe: string;
  code: string;
  rest: number;
  periode: number;
  fehler: string;
}
export const AUTHENTICATOR = 'Authenticator';

export function codesLesen(roh: unknown): Code[] {
  return liste(roh, (e) => {
    const s = satz(e);
    const id = text(s.id);
    if (!id) return null;
    return {
      id,
      titel: text(s.titel),
      konto: text(s.konto),
      gruppe: text(s.gruppe),
      code: text(s.code),
      rest: zahl(s.rest),
      periode: zahl(s.periode, 30) || 30,
      fehler: text(s.fehler),
    };
  });
}

/** A code of six or more characters in two halves, the first the larger. */
export function codeTeilen(code: string): string {
  if (code.length < 6) return code;
  const mitte = Math.ceil(code.length / 2);
  return `${code.slice(0, mitte)} ${code.slice(mitte)}`;
}

/** The clock warning from 10 s either way: the seconds and whether this device is behind. */
export function uhrAbweichung(roh: unknown): { sekunden: number; nach: boolean } | null {
  const n = zahl(roh, 0);
  return Math.abs(n) >= 10 ? { sekunden: Math.abs(Math.round(n)), nach: n > 0 } : null;
}

export const passtZurSuche = (c: Code, suche: string): boolean => {
  const s = suche.trim().toLowerCase();
  return !s || c.titel.toLowerCase().includes(s) || c.konto.toLowerCase().includes(s);
};

/** The list with one element moved from one place to another. */
export function verschieben<T>(xs: T[], von: number, nach: number): T[] {
  const out = [...xs];
  const [x] = out.splice(von, 1);
  out.splice(Math.max(0, Math.min(out.length, nach)), 0, x);
  return out;
}

/** What a decoded QR code holds. */
export function qrArt(text: string): 'otpauth' | 'migration' | 'fremd' {
  const t = text.trim().toLowerCase();
  if (t.startsWith('otpauth-migration://')) return 'migration';
  if (t.startsWith('otpauth://')) return 'otpauth';
  return 'fremd';
}

export interface ImportEintrag {
  nr: number;
  titel: string;
  konto: string;
  doppelt: boolean;
}
export interface ImportPruefung {
  format: string;
  passwortNoetig: boolean;
  eintraege: ImportEintrag[];
  uebersprungen: string[];
  teil: number;
  von: number;
}

export function pruefungLesen(roh: unknown): ImportPruefung {
  const s = satz(roh);
  return {
    format: text(s.format),
    passwortNoetig: ja(s.passwortNoetig),
    eintraege: liste(s.eintraege, (e) => {
      const x = satz(e);
      return typeof x.nr === 'number' ? { nr: x.nr, titel: text(x.titel), konto: text(x.konto), doppelt: ja(x.doppelt) } : null;
    }),
    uebersprungen: liste(s.uebersprungen, (u) => (typeof u === 'string' ? u : null)),
    teil: zahl(s.teil),
    von: zahl(s.von),
  };
}

const FORMATE: Record<string, string> = {
  google: 'Google Authenticator',
  aegis: 'Aegis',
  '2fas': '2FAS',
  andotp: 'andOTP',
  freeotp: 'FreeOTP+',
  bitwarden: 'Bitwarden',
};
/** The shown name of an export format; address lists and anything unknown are the otpauth list. */
export const formatName = (format: string, englisch: boolean): string =>
  FORMATE[format] ?? (englisch ? 'List of otpauth:// addresses' : 'Liste mit otpauth://-Adressen');
