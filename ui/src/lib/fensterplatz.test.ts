import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The window as the back end answers for it, and the calls the page makes.
const w = vi.hoisted(() => ({
  aufrufe: [] as string[],
  maximiert: false,
  groesse: { width: 900, height: 600 },
  position: { x: 0, y: 0 },
  monitore: [] as unknown,
  monitorFehler: false,
  bewegt: undefined as undefined | ((p: { x: number; y: number }) => void),
}));
vi.mock('../bruecke', () => {
  const merken = (name: string) => (...a: unknown[]) => {
    w.aufrufe.push([name, ...a].join(' '));
    return Promise.resolve();
  };
  return {
    fenster: {
      setSize: merken('setSize'),
      setPosition: merken('setPosition'),
      center: merken('center'),
      maximize: merken('maximize'),
      unmaximize: merken('unmaximize'),
      setMinSize: () => Promise.resolve(),
      setResizable: () => Promise.resolve(),
      setMaximizable: () => Promise.resolve(),
      innerSize: () => Promise.resolve(w.groesse),
      outerPosition: () => Promise.resolve(w.position),
      isMaximized: () => Promise.resolve(w.maximiert),
      availableMonitors: () => (w.monitorFehler ? Promise.reject('no monitors') : Promise.resolve(w.monitore)),
      beiBewegung: (fn: (p: { x: number; y: number }) => void) => {
        w.bewegt = fn;
        return Promise.resolve(() => (w.bewegt = undefined));
      },
    },
  };
});

const speicher = new Map<string, string>();
Object.assign(globalThis, {
  window: new EventTarget(),
  localStorage: {
    getItem: (k: string) => speicher.get(k) ?? null,
    setItem: (k: string, v: string) => void speicher.set(k, v),
    removeItem: (k: string) => void speicher.delete(k),
  },
});

const { fensterFuerAnmeldung, fensterFuerSitzung, monitoreAusAntwort, platzMerken } = await import('./fensterplatz');
const gespeichert = () => JSON.parse(speicher.get('kv-fenster') ?? 'null');

beforeEach(() => {
  speicher.clear();
  w.aufrufe.length = 0;
  Object.assign(w, { maximiert: false, groesse: { width: 900, height: 600 }, position: { x: 0, y: 0 } });
  Object.assign(w, { monitore: [], monitorFehler: false });
});

describe('monitor answers', () => {
  const m = { x: 0, y: 0, breite: 1920, hoehe: 1080, skala: 1 };
  it.each([
    [[m], [m]],
    [[m, { ...m, skala: 0 }, { ...m, breite: -1 }, { ...m, x: '0' }, { ...m, y: Infinity }, null, 7], [m]],
    [[], []],
    [{ monitore: [m] }, null],
    [null, null],
  ])('%j', (roh, erwartet) => expect(monitoreAusAntwort(roh)).toEqual(erwartet));
});

describe('restoring the placement after sign-in', () => {
  const bildschirm = [{ x: 0, y: 0, breite: 2560, hoehe: 1600, skala: 2 }];
  it.each([
    ['nothing saved', null, bildschirm, ['setSize 1100 720', 'center']],
    ['on a monitor', { w: 900, h: 600, x: 100, y: 80, max: false }, bildschirm, ['setSize 900 600', 'setPosition 100 80']],
    ['monitor gone', { w: 900, h: 600, x: 1500, y: 80, max: false }, bildschirm, ['setSize 900 600', 'center']],
    ['query fails', { w: 900, h: 600, x: 1500, y: 80, max: false }, 'fehler', ['setSize 900 600', 'setPosition 1500 80']],
    ['no usable monitor', { w: 900, h: 600, x: 1500, y: 80, max: false }, [{ skala: 1 }], ['setSize 900 600', 'setPosition 1500 80']],
    ['maximized', { w: 900, h: 600, x: 10, y: 20, max: true }, bildschirm, ['setSize 900 600', 'setPosition 10 20', 'maximize']],
    ['too small', { w: 700, h: 600, x: 10, y: 20, max: false }, bildschirm, ['setSize 1100 720', 'center']],
  ])('%s', async (_, platz, monitore, erwartet) => {
    if (platz) speicher.set('kv-fenster', JSON.stringify(platz));
    if (monitore === 'fehler') w.monitorFehler = true;
    else w.monitore = monitore;
    await fensterFuerSitzung();
    expect(w.aufrufe).toEqual(erwartet);
  });
  it('an automatic sign-in answering early restores after the sign-in placement, not within it', async () => {
    speicher.set('kv-fenster', JSON.stringify({ w: 900, h: 600, x: 100, y: 80, max: false }));
    w.monitore = bildschirm;
    const anmeldung = fensterFuerAnmeldung();
    await fensterFuerSitzung();
    await anmeldung;
    expect(w.aufrufe).toEqual(['unmaximize', 'setSize 380 460', 'center', 'setSize 900 600', 'setPosition 100 80']);
  });
});

describe('saving the placement while signed in', () => {
  let stopp: () => void;
  beforeEach(async () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-01-01T10:00:00Z'));
    stopp = platzMerken();
    await vi.advanceTimersByTimeAsync(0);
  });
  afterEach(() => {
    stopp();
    vi.useRealTimers();
  });
  const bewegen = (x: number, y: number) => {
    w.position = { x, y };
    w.bewegt?.({ x, y });
  };

  it('a pure move is saved after 600 ms of quiet, changes in the first 1.5 s are not', async () => {
    bewegen(10, 10);
    await vi.advanceTimersByTimeAsync(1499);
    expect(gespeichert()).toBeNull();
    bewegen(40, 30);
    await vi.advanceTimersByTimeAsync(300);
    bewegen(120.6, 64.2);
    await vi.advanceTimersByTimeAsync(599);
    expect(gespeichert()).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(gespeichert()).toEqual({ w: 900, h: 600, x: 121, y: 64, max: false });
  });

  it('maximizing keeps the saved record and marks it; resizes count like moves', async () => {
    speicher.set('kv-fenster', JSON.stringify({ w: 1000, h: 700, x: 5, y: 6, max: false }));
    await vi.advanceTimersByTimeAsync(1500);
    w.maximiert = true;
    w.groesse = { width: 2000, height: 1200 };
    window.dispatchEvent(new Event('resize'));
    await vi.advanceTimersByTimeAsync(600);
    expect(gespeichert()).toEqual({ w: 1000, h: 700, x: 5, y: 6, max: true });
  });

  it("answers of another type give the window's own values instead of an error", async () => {
    Object.assign(window, { innerWidth: 1000, innerHeight: 700, outerWidth: 1010, outerHeight: 730, screenX: 3, screenY: 4 });
    Object.assign(globalThis, { screen: { availWidth: 1920, availHeight: 1080 } });
    Object.assign(w, { groesse: null, position: { x: '7' }, maximiert: 'nein' });
    await vi.advanceTimersByTimeAsync(1500);
    window.dispatchEvent(new Event('resize'));
    await vi.advanceTimersByTimeAsync(600);
    expect(gespeichert()).toEqual({ w: 1000, h: 700, x: 3, y: 4, max: false });
  });

  it('nothing is saved after it stopped', async () => {
    await vi.advanceTimersByTimeAsync(1500);
    bewegen(50, 50);
    stopp();
    expect(w.bewegt).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1000);
    expect(gespeichert()).toBeNull();
  });
});
