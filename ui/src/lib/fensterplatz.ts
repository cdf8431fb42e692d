// Size and placement of the main window: fixed while signing in, the saved
// placement (or 1100 x 720 centred) once signed in, saved after quiet moves
// and resizes.
import { fenster, type Monitor } from '../bruecke';
import { satz, zahl } from './antwort';
import { jsonLesen, schreiben } from './speicher';

export type { Monitor };

export interface Platz {
  w: number;
  h: number;
  x: number;
  y: number;
  max: boolean;
}

export const MIN_BREITE = 760;
export const MIN_HOEHE = 520;
export const ANMELDE_BREITE = 380;
export const ANMELDE_HOEHE = 460;
const SCHLUESSEL = 'kv-fenster';

/** The saved placement when its four numbers are finite and its size big enough. */
export function gespeichertenPlatzPruefen(roh: unknown): Platz | null {
  if (!roh || typeof roh !== 'object') return null;
  const p = roh as Record<string, unknown>;
  const zahlen = [p.w, p.h, p.x, p.y];
  if (!zahlen.every((z) => typeof z === 'number' && Number.isFinite(z))) return null;
  const [w, h, x, y] = zahlen as number[];
  if (w < MIN_BREITE || h < MIN_HOEHE) return null;
  return { w, h, x, y, max: p.max === true };
}

/** Whether a window at this place lies on one of the monitors (none known: yes). */
export function liegtAufMonitor(p: Platz, monitore: Monitor[] | null): boolean {
  if (!monitore || monitore.length === 0) return true;
  return monitore.some((m) => {
    const links = m.x / m.skala;
    const oben = m.y / m.skala;
    const rechts = links + m.breite / m.skala;
    const unten = oben + m.hoehe / m.skala;
    return p.x + 200 <= rechts && p.x + p.w - 200 >= links && p.y + 40 <= unten && p.y + 100 >= oben;
  });
}

/** The record to save after a move or resize, or null when nothing is saved. */
export function zuSpeichernderPlatz(
  maximiert: boolean,
  bisher: Platz | null,
  groesse: { w: number; h: number },
  position: { x: number; y: number },
): Platz | null {
  if (maximiert) return bisher ? { ...bisher, max: true } : { w: 1100, h: 720, x: 0, y: 0, max: true };
  const w = Math.round(groesse.w);
  const h = Math.round(groesse.h);
  if (w < MIN_BREITE || h < MIN_HOEHE) return null;
  return { w, h, x: Math.round(position.x), y: Math.round(position.y), max: false };
}

/**
 * The monitors of a monitor query's answer: entries with finite numbers, a
 * size and a positive scale; anything else is left out. No list: null.
 */
export function monitoreAusAntwort(roh: unknown): Monitor[] | null {
  if (!Array.isArray(roh)) return null;
  return roh.filter((m): m is Monitor => {
    if (!m || typeof m !== 'object') return false;
    const { x, y, breite, hoehe, skala } = m as Record<string, unknown>;
    const zahlen = [x, y, breite, hoehe, skala];
    if (!zahlen.every((z) => typeof z === 'number' && Number.isFinite(z))) return false;
    return (breite as number) > 0 && (hoehe as number) > 0 && (skala as number) > 0;
  });
}

const still = <T>(p: Promise<T>) => p.catch(() => undefined);

/** The monitors as the window back end reports them; null when the query fails. */
const monitoreLesen = () => fenster.availableMonitors().then(monitoreAusAntwort, () => null);

// Placements run one after another: the sign-in placement, still running
// when an automatic sign-in answers, must not centre the restored window.
let reihe: Promise<void> = Promise.resolve();
function nacheinander(platzieren: () => Promise<void>): Promise<void> {
  reihe = reihe.then(platzieren, platzieren);
  return reihe;
}

export const fensterFuerAnmeldung = (mitUpdateDialog = false) => nacheinander(() => anmeldePlatz(mitUpdateDialog));
export const fensterFuerSitzung = () => nacheinander(sitzungsPlatz);

async function anmeldePlatz(mitUpdateDialog: boolean): Promise<void> {
  if (mitUpdateDialog) {
    await still(fenster.setMinSize(ANMELDE_BREITE, ANMELDE_HOEHE));
    await still(fenster.setSize(560, 640));
    await still(fenster.center());
    return;
  }
  await still(fenster.unmaximize());
  await still(fenster.setResizable(false));
  await still(fenster.setMaximizable(false));
  await still(fenster.setMinSize(ANMELDE_BREITE, ANMELDE_HOEHE));
  await still(fenster.setSize(ANMELDE_BREITE, ANMELDE_HOEHE));
  await still(fenster.center());
}

async function sitzungsPlatz(): Promise<void> {
  const platz = gespeichertenPlatzPruefen(jsonLesen(SCHLUESSEL));
  await still(fenster.setResizable(true));
  await still(fenster.setMaximizable(true));
  await still(fenster.setMinSize(MIN_BREITE, MIN_HOEHE));
  if (!platz) {
    await still(fenster.setSize(1100, 720));
    await still(fenster.center());
    return;
  }
  await still(fenster.setSize(platz.w, platz.h));
  if (liegtAufMonitor(platz, await monitoreLesen())) await still(fenster.setPosition(platz.x, platz.y));
  else await still(fenster.center());
  if (platz.max) await still(fenster.maximize());
}

/**
 * Saves the placement while signed in: moves and resizes in the first 1.5 s
 * are ignored, later ones saved after 600 ms of quiet. Returns the function
 * that stops.
 */
export function platzMerken(): () => void {
  const beginn = Date.now();
  let zeitgeber: ReturnType<typeof setTimeout> | undefined;
  let aus = false;
  const speichern = async () => {
    // The window's own values where the back end gives none of the right type.
    const fuellt = () => window.outerWidth >= screen.availWidth && window.outerHeight >= screen.availHeight;
    const maximiert = await fenster.isMaximized().then((m: unknown) => (typeof m === 'boolean' ? m : fuellt()), fuellt);
    const groesse = await fenster.innerSize().then(
      (g: unknown) => ({ w: zahl(satz(g).width, window.innerWidth), h: zahl(satz(g).height, window.innerHeight) }),
      () => ({ w: window.innerWidth, h: window.innerHeight }),
    );
    const position = await fenster.outerPosition().then(
      (p: unknown) => ({ x: zahl(satz(p).x, window.screenX), y: zahl(satz(p).y, window.screenY) }),
      () => ({ x: window.screenX, y: window.screenY }),
    );
    if (aus) return;
    const neu = zuSpeichernderPlatz(maximiert, gespeichertenPlatzPruefen(jsonLesen(SCHLUESSEL)), groesse, position);
    if (neu) schreiben(SCHLUESSEL, JSON.stringify(neu));
  };
  const geaendert = () => {
    if (Date.now() - beginn < 1500) return;
    clearTimeout(zeitgeber);
    zeitgeber = setTimeout(() => void speichern(), 600);
  };
  // Resizes reach the page as its own resize event, moves from the window back end.
  window.addEventListener('resize', geaendert);
  let bewegungAus: (() => void) | undefined;
  fenster.beiBewegung(geaendert).then(
    (weg) => (aus ? weg() : (bewegungAus = weg)),
    () => undefined,
  );
  return () => {
    aus = true;
    clearTimeout(zeitgeber);
    bewegungAus?.();
    window.removeEventListener('resize', geaendert);
  };
}
