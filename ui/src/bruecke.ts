// The page side of the command bridge. Commands with JSON arguments go through
// the window's message handler; raw byte bodies (with URI-encoded headers) are
// posted to the program's own origin, so large documents never travel as JSON.
// Where the window's web process has the program's helper, byte results and
// long JSON answers lie in window.__kvAblage under the answer's token, and a
// raw body is handed to the helper first and posted as its token; otherwise
// byte results are fetched from the origin. A page channel (Kanal) passed as
// an argument lets a command send messages to the page for as long as it likes.

export type Fehlerwert = string | { code: string; message: string };
export type Argumente = Record<string, unknown>;
export type Koerper = Uint8Array | ArrayBuffer | Blob;

interface Nachrichtenziel {
  postMessage(nachricht: string): Promise<unknown>;
}

interface Rohantwort {
  ok: boolean;
  wert?: unknown;
  binaer?: string;
  /** A JSON answer as UTF-8 text in the store. */
  json?: string;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { kv?: Nachrichtenziel } };
    __kvKanal?: (stapel: unknown[]) => void;
    __kvEreignis?: (name: string, nutzlast: unknown) => void;
    __kvAblage?: Record<string, ArrayBuffer>;
    __kvKoerperSenden?: (bytes: Uint8Array | ArrayBuffer, fertig: (kennung: string | null) => void) => void;
  }
}

/** Takes a block out of the helper's store. */
function abgelegt(kennung: string): ArrayBuffer | undefined {
  const ablage = globalThis.window?.__kvAblage;
  const puffer = ablage?.[kennung];
  if (puffer) delete ablage[kennung];
  return puffer;
}

/** Hands a body to the helper; its token, or null without one. */
function koerperUebergeben(bytes: Koerper): Promise<string | null> {
  const senden = globalThis.window?.__kvKoerperSenden;
  if (!senden || !(bytes instanceof Uint8Array || bytes instanceof ArrayBuffer)) return Promise.resolve(null);
  return new Promise((fertig) => senden(bytes, fertig));
}

function nachrichtenziel(): Nachrichtenziel {
  const k = globalThis.window?.webkit?.messageHandlers?.kv;
  if (!k) throw new Error('no command bridge in this window');
  return k;
}

async function binaerHolen(kennung: string): Promise<Uint8Array> {
  const puffer = abgelegt(kennung);
  if (puffer) return new Uint8Array(puffer);
  const antwort = await fetch(`/__kv/ergebnis/${encodeURIComponent(kennung)}`);
  if (!antwort.ok) throw await antwort.text();
  return new Uint8Array(await antwort.arrayBuffer());
}

function istKoerper(x: unknown): x is Koerper {
  return x instanceof Uint8Array || x instanceof ArrayBuffer || (typeof Blob !== 'undefined' && x instanceof Blob);
}

/** The answer of a raw-body call, as the back end sends it. */
async function rohAntwortLesen(antwort: Response): Promise<unknown> {
  const typ = antwort.headers.get('content-type') ?? '';
  if (!antwort.ok) {
    const text = await antwort.text();
    throw typ.startsWith('application/json') ? (JSON.parse(text) as Fehlerwert) : text;
  }
  if (typ.startsWith('application/json')) return JSON.parse(await antwort.text());
  return new Uint8Array(await antwort.arrayBuffer());
}

/**
 * Calls a command of the back end. JSON arguments, or a raw body with headers
 * (their values are URI-component-encoded here). Resolves with the JSON
 * result or the bytes (Uint8Array); rejects with the framework's text or the
 * command error object {code, message}.
 */
export async function invoke<T = unknown>(
  befehl: string,
  args: Argumente | Koerper = {},
  optionen: { headers?: Record<string, string> } = {},
): Promise<T> {
  if (istKoerper(args)) {
    const kopf: Record<string, string> = { 'content-type': 'application/octet-stream' };
    for (const [k, v] of Object.entries(optionen.headers ?? {})) kopf[k] = encodeURIComponent(v);
    const kennung = await koerperUebergeben(args);
    if (kennung !== null) kopf['kv-koerper'] = kennung;
    const antwort = await fetch(`/__kv/aufruf/${encodeURIComponent(befehl)}`, {
      method: 'POST',
      body: kennung === null ? (args as BodyInit) : null,
      headers: kopf,
    });
    return (await rohAntwortLesen(antwort)) as T;
  }
  const roh = await nachrichtenziel().postMessage(JSON.stringify({ cmd: befehl, args }));
  const antwort = JSON.parse(String(roh)) as Rohantwort;
  if (antwort.json !== undefined) {
    const puffer = abgelegt(antwort.json);
    if (!puffer) throw 'the answer of ' + befehl + ' is missing';
    antwort.wert = JSON.parse(new TextDecoder().decode(puffer));
  }
  if (!antwort.ok) throw antwort.wert as Fehlerwert;
  if (antwort.binaer !== undefined) return (await binaerHolen(antwort.binaer)) as T;
  return antwort.wert as T;
}

// Page channels.
const kanaele = new Map<number, (nachricht: any) => void>();
// Numbers start at a random point, so a page loaded anew does not take up the
// numbers of the one before.
let naechsteKanalnummer = 1 + Math.floor(Math.random() * 2 ** 40);

/**
 * A channel from the back end to this page. Passed as an argument of a call
 * (it is written {"channel": N}), it lets the command send messages: each one
 * calls the callback once with its JSON value, in the order they were sent.
 * Messages after close() are dropped.
 */
export class Kanal<T = unknown> {
  readonly nummer: number;
  constructor(rueckruf: (nachricht: T) => void) {
    this.nummer = naechsteKanalnummer++;
    kanaele.set(this.nummer, rueckruf);
  }
  toJSON(): { channel: number } {
    return { channel: this.nummer };
  }
  close(): void {
    kanaele.delete(this.nummer);
  }
}

/**
 * A batch of channel messages from the back end: channel number and JSON text
 * alternating, in send order. Unknown channels and texts
 * that are no JSON are dropped; a failing callback stops no other message.
 */
function kanalStapel(stapel: unknown[]): void {
  for (let i = 0; i + 1 < stapel.length; i += 2) {
    const rueckruf = kanaele.get(stapel[i] as number);
    if (!rueckruf) continue;
    let wert: unknown;
    try {
      wert = JSON.parse(stapel[i + 1] as string);
    } catch (e) {
      console.error(e);
      continue;
    }
    try {
      rueckruf(wert);
    } catch (e) {
      console.error(e);
    }
  }
}
if (typeof window !== 'undefined') window.__kvKanal = kanalStapel;

/** The text a page shows for a failed call. */
export function fehlerText(e: unknown): string {
  if (e && typeof e === 'object' && 'message' in e) return String((e as { message: unknown }).message);
  return String(e);
}

// Events.
export interface Ereignis<T = unknown> {
  event: string;
  payload: T;
}
type Hoerer = (e: Ereignis<any>) => void;
const hoerer = new Map<string, Set<Hoerer>>();

function verteilen(name: string, nutzlast: unknown): void {
  for (const h of [...(hoerer.get(name) ?? [])]) {
    try {
      h({ event: name, payload: nutzlast });
    } catch (e) {
      console.error(e);
    }
  }
}
if (typeof window !== 'undefined') window.__kvEreignis = verteilen;

/** Listens to an event; resolves with the function that stops listening. */
export async function listen<T = unknown>(name: string, fn: (e: Ereignis<T>) => void): Promise<() => void> {
  // The listener is in place at once: an event that arrives before the
  // back end's answer (a different channel) still reaches it.
  const satz = hoerer.get(name) ?? new Set<Hoerer>();
  satz.add(fn as Hoerer);
  hoerer.set(name, satz);
  try {
    await invoke('event|listen', { event: name });
  } catch (e) {
    satz.delete(fn as Hoerer);
    throw e;
  }
  return () => {
    satz.delete(fn as Hoerer);
    void invoke('event|unlisten', { event: name }).catch(() => undefined);
  };
}

export function emit(name: string, nutzlast: unknown = null): Promise<void> {
  return invoke('event|emit', { event: name, payload: nutzlast });
}

export function emitTo(ziel: string, name: string, nutzlast: unknown = null): Promise<void> {
  return invoke('event|emit_to', { target: ziel, event: name, payload: nutzlast });
}

// The calling window.
export interface Position {
  x: number;
  y: number;
}
/** A monitor: position and size in physical pixels, and its scale factor. */
export interface Monitor {
  x: number;
  y: number;
  breite: number;
  hoehe: number;
  skala: number;
}
/** Sent to a window whenever its outer position changed (logical pixels). */
export const FENSTER_BEWEGT = 'kv:fenster-bewegt';
/**
 * Files dragged onto this window, sent to it alone: "enter" and "drop" carry
 * the local paths, "over" the position (logical pixels); "leave" ends a drag
 * without a drop. Dropped paths may be passed to enqueue_uploads once.
 */
export interface Ziehen {
  type: 'enter' | 'over' | 'drop' | 'leave';
  paths?: string[];
  position?: Position;
}
export const ZIEHEN = 'kv:ziehen';

export const fenster = {
  center: () => invoke<void>('window|center'),
  maximize: () => invoke<void>('window|maximize'),
  unmaximize: () => invoke<void>('window|unmaximize'),
  setSize: (width: number, height: number) => invoke<void>('window|set_size', { width, height }),
  setMinSize: (width: number, height: number) => invoke<void>('window|set_min_size', { width, height }),
  setPosition: (x: number, y: number) => invoke<void>('window|set_position', { x, y }),
  setResizable: (value: boolean) => invoke<void>('window|set_resizable', { value }),
  setMaximizable: (value: boolean) => invoke<void>('window|set_maximizable', { value }),
  setFullscreen: (value: boolean) => invoke<void>('window|set_fullscreen', { value }),
  setTitle: (value: string) => invoke<void>('window|set_title', { value }),
  setTheme: (value: 'light' | 'dark' | null) => invoke<void>('window|set_theme', { value }),
  innerSize: () => invoke<{ width: number; height: number }>('window|inner_size'),
  outerPosition: () => invoke<Position>('window|outer_position'),
  isMaximized: () => invoke<boolean>('window|is_maximized'),
  availableMonitors: () => invoke<Monitor[]>('window|available_monitors'),
  /** Follows the moves of this window; resolves with the function that stops. */
  beiBewegung: (fn: (p: Position) => void) => listen<Position>(FENSTER_BEWEGT, (e) => fn(e.payload)),
  /** Follows files dragged onto this window; resolves with the function that stops. */
  beiZiehen: (fn: (z: Ziehen) => void) => listen<Ziehen>(ZIEHEN, (e) => fn(e.payload)),
  isVisible: () => invoke<boolean>('window|is_visible'),
};

export interface DialogOptionen {
  title?: string;
  defaultPath?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: { name: string; extensions: string[] }[];
}
export const dialog = {
  open: (o: DialogOptionen = {}) => invoke<string | string[] | null>('dialog|open', { ...o }),
  save: (o: DialogOptionen = {}) => invoke<string | null>('dialog|save', { ...o }),
};

export const openUrl = (url: string) => invoke<void>('opener|open_url', { url });

// The key-value store settings.json.
export const store = {
  async get<T = unknown>(key: string): Promise<T | undefined> {
    const [wert, vorhanden] = await invoke<[T, boolean]>('store|get', { key });
    return vorhanden ? wert : undefined;
  },
  set: (key: string, value: unknown) => invoke<void>('store|set', { key, value }),
  has: (key: string) => invoke<boolean>('store|has', { key }),
  delete: (key: string) => invoke<boolean>('store|delete', { key }),
  keys: () => invoke<string[]>('store|keys'),
  length: () => invoke<number>('store|length'),
  clear: () => invoke<void>('store|clear'),
  save: () => invoke<void>('store|save'),
};

/**
 * The link rule of every own page: a primary click without Meta or Alt on a
 * link with target "_blank", or with Ctrl or Shift held, hands http, https,
 * mailto and tel addresses to the system instead of following them.
 */
export function linkZiel(e: {
  button: number;
  metaKey: boolean;
  altKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  target?: string;
  href?: string;
}): string | null {
  if (e.button !== 0 || e.metaKey || e.altKey || !e.href) return null;
  if (e.target !== '_blank' && !e.ctrlKey && !e.shiftKey) return null;
  let protokoll: string;
  try {
    protokoll = new URL(e.href).protocol;
  } catch {
    return null;
  }
  return ['http:', 'https:', 'mailto:', 'tel:'].includes(protokoll) ? e.href : null;
}

/** Installs the link rule and native notifications in this page. */
export function seiteEinrichten(): void {
  document.addEventListener(
    'click',
    (ev) => {
      const a = (ev.target as Element | null)?.closest?.('a[href]') as HTMLAnchorElement | null;
      if (!a) return;
      const ziel = linkZiel({ ...ev, button: ev.button, metaKey: ev.metaKey, altKey: ev.altKey, ctrlKey: ev.ctrlKey, shiftKey: ev.shiftKey, target: a.target, href: a.href });
      if (!ziel) return;
      ev.preventDefault();
      void openUrl(ziel).catch(() => undefined);
    },
    true,
  );
  class Benachrichtigung {
    static permission: NotificationPermission = 'granted';
    static requestPermission(): Promise<NotificationPermission> {
      return Promise.resolve('granted');
    }
    constructor(title: string, o: NotificationOptions = {}) {
      void invoke('notification|notify', { title, body: o.body ?? '' }).catch(() => undefined);
    }
    close(): void {}
  }
  Object.defineProperty(window, 'Notification', { value: Benachrichtigung, configurable: true, writable: true });
}
