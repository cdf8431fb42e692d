// The SSH section's rules without any view: reading the back end's records,
// the server form's checks, reconnect timing, tmux names, what may be put on
// a prompt, and the detector of ports that a server announces.
import { ja, liste, satz, text, textOderNull, zahl, zahlOderNull } from '../lib/antwort';
import { t } from '../lib/sprache';

export type Anmeldeart = 'schluessel' | 'passwort' | 'datei';

/** A saved server as the vault lists it. */
export interface Server {
  id: string;
  titel: string;
  host: string;
  port: number;
  benutzer: string;
  hatPasswort: boolean;
  oeffentlich: string | null;
  schluesselDatei: string;
}

export function serverLesen(x: unknown): Server | null {
  const s = satz(x);
  const id = text(s.id);
  if (!id) return null;
  return {
    id,
    titel: text(s.titel),
    host: text(s.host),
    port: zahl(s.port, 22),
    benutzer: text(s.benutzer),
    hatPasswort: ja(s.hatPasswort),
    oeffentlich: textOderNull(s.oeffentlich),
    schluesselDatei: text(s.schluesselDatei),
  };
}

export const serverListeLesen = (x: unknown): Server[] => liste(x, serverLesen);

/** How a saved server signs in: its vault key, else its key file, else the password. */
export function anmeldeart(s: Pick<Server, 'oeffentlich' | 'schluesselDatei'>): Anmeldeart {
  if (s.oeffentlich) return 'schluessel';
  if (s.schluesselDatei.trim()) return 'datei';
  return 'passwort';
}

/** The service's container is listed as a server whose host is "ct:" + its id. */
export const istContainer = (host: string): boolean => host.trim().startsWith('ct:');

/** A port typed into a form: an integer from 1 to 65535, else null. */
export function portLesen(eingabe: string): number | null {
  const v = eingabe.trim();
  if (!/^\d{1,5}$/.test(v)) return null;
  const n = Number(v);
  return n >= 1 && n <= 65535 ? n : null;
}

export const PORT_TEXT = () => t('Bitte einen Port zwischen 1 und 65535 angeben.', 'Please enter a port between 1 and 65535.');

export interface FormWerte {
  titel: string;
  host: string;
  port: string;
  benutzer: string;
}

/** What is wrong with the server form, or null when it may be saved. */
export function formPruefen(f: FormWerte): string | null {
  if (!f.titel.trim() || !f.host.trim() || !f.benutzer.trim())
    return t('Bitte Name, Adresse und Benutzer angeben.', 'Please enter name, address and user.');
  if (/\s/.test(f.host.trim())) return t('Die Adresse darf keine Leerzeichen enthalten.', 'The address must not contain blanks.');
  if (portLesen(f.port) === null) return PORT_TEXT();
  return null;
}

export const MAX_VERSUCHE = 6;

/**
 * The next reconnect after `bisher` attempts: its number and the wait in
 * seconds (attempt × 3), or null once the last attempt has been made.
 */
export function naechsterVersuch(bisher: number): { versuch: number; sekunden: number } | null {
  if (bisher >= MAX_VERSUCHE) return null;
  return { versuch: bisher + 1, sekunden: (bisher + 1) * 3 };
}

/** Whether the server ended the session on purpose (then nothing reconnects). */
export const absichtlichBeendet = (grund: string): boolean => grund.startsWith('Sitzung beendet') || grund.startsWith('Session ended');

/** The tmux session name: "korvane-" and the smallest number the other consoles to that server do not use. */
export function tmuxName(belegt: (string | null)[]): string {
  const namen = new Set(belegt);
  let n = 1;
  while (namen.has(`korvane-${n}`)) n++;
  return `korvane-${n}`;
}

/** Drops ESC and every other C0/C1 control (and DEL) except TAB and LF; CR LF and CR become LF. */
export function steuerzeichenEntfernen(roh: string): string {
  // eslint-disable-next-line no-control-regex
  return roh.replace(/\r\n?/g, '\n').replace(/[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/g, '');
}

export type Einfuegen = { ok: true; text: string } | { ok: false; fehler: string };

export const MEHRZEILIG_TEXT = () =>
  t(
    'Mehrzeiliger Text wird nur eingefügt, wenn die Shell ihn nicht sofort ausführt (Bracketed Paste) – bitte zeilenweise einfügen.',
    'Multi-line text is only pasted when the shell does not run it at once (bracketed paste) – please paste it line by line.',
  );

/**
 * What may go onto a prompt: the text without controls and without line
 * ends at its end; text that still spans lines only when the shell takes
 * pastes bracketed, since otherwise every line would run at once.
 */
export function einfuegenPruefen(roh: string, bracketed: boolean, mehrzeilig = MEHRZEILIG_TEXT): Einfuegen {
  const sauber = steuerzeichenEntfernen(roh).replace(/\n+$/, '');
  if (sauber.includes('\n') && !bracketed) return { ok: false, fehler: mehrzeilig() };
  return { ok: true, text: sauber };
}

// Terminal escape sequences: CSI, OSC (ended by BEL or ST), other ESC pairs,
// and the C1 forms of CSI and OSC.
// eslint-disable-next-line no-control-regex
const ESCAPES = /\u001b\[[0-?]*[ -/]*[@-~]|\u001b\][^\u0007\u001b]*(?:\u0007|\u001b\\)?|\u001b[@-_]|\u009b[0-?]*[ -/]*[@-~]|\u009d[^\u0007]*\u0007?|\u001b/g;

export const escapesEntfernen = (s: string): string => s.replace(ESCAPES, '');

const MARKENWORT = 'KORVANE-TUNNEL:';
const MARKE = /KORVANE-TUNNEL:[ \t]*(\d{1,5})(?=\D)/g;
const PUFFER = 600;
export const SPERRE_MS = 120_000;

/** Whether the text before a marker on its line is a command being typed rather than a program's output. */
function getippt(zeilenanfang: string): boolean {
  return /echo|printf|Write-Host|["'`]/.test(zeilenanfang);
}

/**
 * Finds ports announced in a session's output ("KORVANE-TUNNEL: <port>").
 * Keeps the last 600 characters without escape sequences; a port is taken
 * once per 120 s, never from a line that types the marker.
 */
export class Portmelder {
  private puffer = '';
  private zuletzt = new Map<number, number>();
  constructor(private readonly jetzt: () => number = Date.now) {}

  /** Feeds decoded output; answers the newly announced ports. */
  einspeisen(ausgabe: string): number[] {
    // Output without a marker only moves the buffer on: of a long piece
    // just its end is cleaned (a flood costs no more than a search for the marker).
    const rand = this.puffer.slice(-MARKENWORT.length) + ausgabe.slice(0, MARKENWORT.length);
    if (!ausgabe.includes(MARKENWORT) && !rand.includes(MARKENWORT) && !this.puffer.includes(MARKENWORT)) {
      this.puffer = (this.puffer + escapesEntfernen(ausgabe.slice(-2 * PUFFER))).slice(-PUFFER);
      return [];
    }
    // Every marker that passes through the buffer counts, also one in the middle of a long piece.
    const text = this.puffer + escapesEntfernen(ausgabe);
    const gefunden: number[] = [];
    let schnitt = -1;
    for (const m of text.matchAll(MARKE)) {
      const anfang = m.index ?? 0;
      schnitt = anfang + m[0].length;
      const port = Number(m[1]);
      if (port < 1 || port > 65535) continue;
      const zeile = text.slice(Math.max(0, anfang - PUFFER), anfang);
      const zeilenanfang = zeile.slice(Math.max(zeile.lastIndexOf('\n'), zeile.lastIndexOf('\r')) + 1);
      if (getippt(zeilenanfang)) continue;
      const jetzt = this.jetzt();
      const vorher = this.zuletzt.get(port);
      if (vorher !== undefined && jetzt - vorher < SPERRE_MS) continue;
      this.zuletzt.set(port, jetzt);
      gefunden.push(port);
    }
    this.puffer = (schnitt >= 0 ? text.slice(schnitt) : text).slice(-PUFFER);
    return gefunden;
  }
}

/** Saved servers whose announced ports may open without asking, kept per server. */
export function tunnelZustimmungLesen(roh: string | null): string[] {
  if (!roh) return [];
  try {
    const x: unknown = JSON.parse(roh);
    return Array.isArray(x) ? x.filter((e): e is string => typeof e === 'string') : [];
  } catch {
    return [];
  }
}

// Channel messages of a session.
export type Meldung =
  | { art: 'daten'; b64: string }
  | { art: 'status'; text: string }
  | { art: 'verbunden' }
  | { art: 'ende'; grund: string }
  | { art: 'hostschluessel'; fingerabdruck: string; algorithmus: string; geaendert: boolean }
  | { art: 'abfrage'; name: string; anleitung: string; fragen: { text: string; echo: boolean }[] }
  | { art: 'uebertragung'; pfad: string; fertig: number; gesamt: number };

export function meldungLesen(x: unknown): Meldung | null {
  const m = satz(x);
  switch (m.art) {
    case 'daten':
      return { art: 'daten', b64: text(m.b64) };
    case 'status':
      return { art: 'status', text: text(m.text) };
    case 'verbunden':
      return { art: 'verbunden' };
    case 'ende':
      return { art: 'ende', grund: text(m.grund) };
    case 'hostschluessel':
      return { art: 'hostschluessel', fingerabdruck: text(m.fingerabdruck), algorithmus: text(m.algorithmus), geaendert: ja(m.geaendert) };
    case 'abfrage':
      return {
        art: 'abfrage',
        name: text(m.name),
        anleitung: text(m.anleitung),
        fragen: liste(m.fragen, (f) => ({ text: text(satz(f).text), echo: ja(satz(f).echo) })),
      };
    case 'uebertragung':
      return { art: 'uebertragung', pfad: text(m.pfad), fertig: zahl(m.fertig), gesamt: zahl(m.gesamt) };
    default:
      return null;
  }
}

/** Base64 to bytes. */
export function base64Bytes(b64: string): Uint8Array {
  try {
    const roh = atob(b64);
    const bytes = new Uint8Array(roh.length);
    for (let i = 0; i < roh.length; i++) bytes[i] = roh.charCodeAt(i);
    return bytes;
  } catch {
    return new Uint8Array(0);
  }
}

export interface SftpEintrag {
  name: string;
  pfad: string;
  ordner: boolean;
  groesse: number;
  geaendert: number | null;
  rechte: number | null;
}

export const sftpListeLesen = (x: unknown): SftpEintrag[] =>
  liste(x, (e) => {
    const s = satz(e);
    const name = text(s.name);
    if (!name) return null;
    return { name, pfad: text(s.pfad), ordner: ja(s.ordner), groesse: zahl(s.groesse), geaendert: zahlOderNull(s.geaendert), rechte: zahlOderNull(s.rechte) };
  });

/** The folder above a remote path ("/" stays "/"). */
export function elternOrdner(pfad: string): string {
  const ohne = pfad.replace(/\/+$/, '');
  const i = ohne.lastIndexOf('/');
  if (i <= 0) return pfad.startsWith('/') ? '/' : '.';
  return ohne.slice(0, i);
}

/** Permission bits as "rwxr-xr-x". */
export function rechteText(r: number | null): string {
  if (r === null) return '';
  const teile = ['r', 'w', 'x'];
  let s = '';
  for (let i = 8; i >= 0; i--) s += r & (1 << i) ? teile[(8 - i) % 3] : '-';
  return s;
}

export interface Tunnel {
  zielPort: number;
  lokalPort: number;
  url: string;
  aufrufe: number;
  fehler: number;
  letzterFehler: string | null;
}

export function tunnelLesen(x: unknown): Tunnel | null {
  const s = satz(x);
  const lokalPort = zahlOderNull(s.lokalPort);
  if (lokalPort === null) return null;
  return {
    zielPort: zahl(s.zielPort),
    lokalPort,
    url: text(s.url, `http://localhost:${lokalPort}/`),
    aufrufe: zahl(s.aufrufe),
    fehler: zahl(s.fehler),
    letzterFehler: textOderNull(s.letzterFehler),
  };
}

export const tunnelListeLesen = (x: unknown): Tunnel[] => liste(x, tunnelLesen);

/** The same tunnel page through 127.0.0.1 instead of the name localhost. */
export const ueberIp = (t: Tunnel): string => `http://127.0.0.1:${t.lokalPort}/`;
