// The watching side's input while it controls the shared screen: pointer
// positions as fractions of the letter-boxed picture, wheel steps, and keys
// as the sharing side replays them.

export interface Rechteck {
  x: number;
  y: number;
  breite: number;
  hoehe: number;
}

/** Where a picture of the given size is shown inside an element with object-fit: contain. */
export function bildFlaeche(bildBreite: number, bildHoehe: number, element: Rechteck): Rechteck | null {
  if (bildBreite <= 0 || bildHoehe <= 0 || element.breite <= 0 || element.hoehe <= 0) return null;
  const mass = Math.min(element.breite / bildBreite, element.hoehe / bildHoehe);
  const breite = bildBreite * mass;
  const hoehe = bildHoehe * mass;
  return { x: element.x + (element.breite - breite) / 2, y: element.y + (element.hoehe - hoehe) / 2, breite, hoehe };
}

/** The pointer as fractions 0 to 1 of the picture; null outside it. */
export function zeigerAnteil(px: number, py: number, flaeche: Rechteck | null): { x: number; y: number } | null {
  if (!flaeche) return null;
  const x = (px - flaeche.x) / flaeche.breite;
  const y = (py - flaeche.y) / flaeche.hoehe;
  if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1)) return null;
  return { x, y };
}

/** A wheel delta as steps: sign × min(10, max(1, round(|delta| / 100))); 0 stays 0. */
export function radSchritte(delta: number): number {
  if (!Number.isFinite(delta) || delta === 0) return 0;
  return Math.sign(delta) * Math.min(10, Math.max(1, Math.round(Math.abs(delta) / 100)));
}

const NICHT_SENDEN = new Set(['Dead', 'Unidentified', 'AltGraph', 'CapsLock', 'NumLock', 'ScrollLock', 'Process']);

export type Eingabe =
  | { t: 'm'; x: number; y: number }
  | { t: 'b'; b: number; d: boolean }
  | { t: 'k'; k: string; d: boolean }
  | { t: 'w'; dx: number; dy: number };

/**
 * The keys held down, by physical key: a repeat sends the value recorded at
 * the first press, a release the recorded value (a layout or modifier change
 * in between changes nothing). AltGraph first releases a pending left Control
 * (the system reports AltGr as Control + Alt).
 */
export class Tasten {
  private gedrueckt = new Map<string, string>();

  druecken(code: string, key: string): Eingabe[] {
    if (key === 'AltGraph') {
      const strg = this.gedrueckt.get('ControlLeft');
      if (strg === undefined) return [];
      this.gedrueckt.delete('ControlLeft');
      return [{ t: 'k', k: strg, d: false }];
    }
    if (NICHT_SENDEN.has(key)) return [];
    const wert = this.gedrueckt.get(code) ?? key;
    this.gedrueckt.set(code, wert);
    return [{ t: 'k', k: wert, d: true }];
  }

  loslassen(code: string): Eingabe[] {
    const wert = this.gedrueckt.get(code);
    if (wert === undefined) return [];
    this.gedrueckt.delete(code);
    return [{ t: 'k', k: wert, d: false }];
  }

  /** Releases every key still held (giving up control). */
  alleLoslassen(): Eingabe[] {
    const aus: Eingabe[] = [...this.gedrueckt.values()].map((k) => ({ t: 'k', k, d: false }) as Eingabe);
    this.gedrueckt.clear();
    return aus;
  }
}
