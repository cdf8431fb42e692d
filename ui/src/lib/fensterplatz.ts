// Size and placement of the main window: fixed while signing in, the saved
// placement (or 1100 x 720 centred) once signed in, saved after quiet moves.
import { fenster, invoke } from '../bruecke';
import { jsonLesen, schreiben } from './speicher';

export interface Platz {
  w: number;
  h: number;
  x: number;
  y: number;
  max: boolean;
}
export interface Monitor {
  x: number;
  y: number;
  breite: number;
  hoehe: number;
  skala: number;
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

const still = <T>(p: Promise<T>) => p.catch(() => undefined);

/** The monitors as the window back end reports them; the page's screen otherwise. */
async function monitoreLesen(): Promise<Monitor[] | null> {
  try {
    return await invoke<Monitor[]>('window|available_monitors');
  } catch {
    const s = globalThis.screen;
    if (!s) return null;
    return [{ x: 0, y: 0, breite: s.width, hoehe: s.height, skala: 1 }];
  }
}

export async function fensterFuerAnmeldung(mitUpdateDialog = false): Promise<void> {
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

export async function fensterFuerSitzung(): Promise<void> {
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
 * Saves the placement while signed in: changes in the first 1.5 s are
 * ignored, later ones after 600 ms of quiet. Returns the function that stops.
 */
export function platzMerken(): () => void {
  const beginn = Date.now();
  let zeitgeber: ReturnType<typeof setTimeout> | undefined;
  const speichern = async () => {
    const maximiert = await invoke<boolean>('window|is_maximized').catch(
      () => window.outerWidth >= screen.availWidth && window.outerHeight >= screen.availHeight,
    );
    const groesse = await fenster.innerSize().then(
      (g) => ({ w: g.width, h: g.height }),
      () => ({ w: window.innerWidth, h: window.innerHeight }),
    );
    const position = await invoke<{ x: number; y: number }>('window|outer_position').catch(() => ({
      x: window.screenX,
      y: window.screenY,
    }));
    const neu = zuSpeichernderPlatz(maximiert, gespeichertenPlatzPruefen(jsonLesen(SCHLUESSEL)), groesse, position);
    if (neu) schreiben(SCHLUESSEL, JSON.stringify(neu));
  };
  const geaendert = () => {
    if (Date.now() - beginn < 1500) return;
    clearTimeout(zeitgeber);
    zeitgeber = setTimeout(() => void speichern(), 600);
  };
  // The page sees no move events; the position is taken with every resize
  // and when the window is hidden (closing the main window hides it).
  const verborgen = () => {
    if (document.visibilityState === 'hidden' && Date.now() - beginn >= 1500) void speichern();
  };
  window.addEventListener('resize', geaendert);
  document.addEventListener('visibilitychange', verborgen);
  return () => {
    clearTimeout(zeitgeber);
    window.removeEventListener('resize', geaendert);
    document.removeEventListener('visibilitychange', verborgen);
  };
}
