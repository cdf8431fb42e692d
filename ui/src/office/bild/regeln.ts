// The image editor's format rules: in which format a picture is saved, the
// quality steps and the export name, and the background removal's input
// planes and mask length.
export type Bildformat = 'jpeg' | 'webp' | 'png';

const endung = (name: string) => {
  const i = name.lastIndexOf('.');
  return i < 0 ? '' : name.slice(i + 1).toLowerCase();
};

/** The save format of a file name and whether it is the file's own format. */
export function speicherformat(name: string): { format: Bildformat; eigen: boolean } {
  const e = endung(name);
  if (e === 'jpg' || e === 'jpeg') return { format: 'jpeg', eigen: true };
  if (e === 'webp') return { format: 'webp', eigen: true };
  if (e === 'png') return { format: 'png', eigen: true };
  return { format: 'png', eigen: false };
}

/** After a background removal a JPEG is saved as PNG (JPEG has no transparency). */
export function wirksamesFormat(name: string, freigestellt: boolean): Bildformat {
  const { format } = speicherformat(name);
  return freigestellt && format === 'jpeg' ? 'png' : format;
}

export const QUALITAETEN: { wert: number; de: string; en: string }[] = [
  { wert: 0.98, de: 'sehr hoch', en: 'very high' },
  { wert: 0.92, de: 'hoch', en: 'high' },
  { wert: 0.8, de: 'mittel', en: 'medium' },
  { wert: 0.6, de: 'klein', en: 'small' },
];

/** What "💾 Speichern" does: save in the own format, or go to save-as with PNG. */
export function speichernWeg(name: string, freigestellt: boolean): 'speichern' | 'als-png' {
  const { format, eigen } = speicherformat(name);
  return !eigen || wirksamesFormat(name, freigestellt) !== format ? 'als-png' : 'speichern';
}

/** The component's extension for a format. */
export const komponentenEndung = (f: Bildformat) => (f === 'jpeg' ? 'jpg' : f);

export const MASKE_BYTES = 1024 * 1024;

/** Three planes of 1024 × 1024 floats (red, green, blue), each byte / 255, from RGBA pixels of that size. */
export function eingabeEbenen(rgba: Uint8ClampedArray): Float32Array {
  const n = 1024 * 1024;
  const out = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    out[i] = rgba[i * 4] / 255;
    out[n + i] = rgba[i * 4 + 1] / 255;
    out[2 * n + i] = rgba[i * 4 + 2] / 255;
  }
  return out;
}

/** Bytes of a data URL or of bare base64. */
export function base64Bytes(text: string): Uint8Array {
  const roh = atob(text.slice(text.indexOf(',') + 1));
  const out = new Uint8Array(roh.length);
  for (let i = 0; i < roh.length; i++) out[i] = roh.charCodeAt(i);
  return out;
}

/** A white picture of 1600 × 1000 as PNG, the start of a new picture. */
export function leereGrafik(): string {
  const c = document.createElement('canvas');
  c.width = 1600;
  c.height = 1000;
  const g = c.getContext('2d')!;
  g.fillStyle = '#ffffff';
  g.fillRect(0, 0, c.width, c.height);
  return c.toDataURL('image/png');
}
