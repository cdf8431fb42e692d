// Picture addresses of the editor's document as the writers take them: only
// base64 data URLs of pictures, and of those only PNG, JPEG and GIF as they are.
// Shared by the DOCX writer and the PDF output, and kept free of either.

/** A whole data URL of a picture: its type and its base64 text, nothing else. */
export const DATEN_BILD = /^data:image\/([a-z+.-]+);base64,([A-Za-z0-9+/=\s]*)$/i;

export function base64Bytes(text: string): Uint8Array {
  const roh = atob(text.replace(/\s/g, ''));
  const bytes = new Uint8Array(roh.length);
  for (let i = 0; i < roh.length; i++) bytes[i] = roh.charCodeAt(i);
  return bytes;
}

// Pictures of opened documents held as object URLs, each with the data URL
// of its bytes for the writers. Short addresses keep the document's HTML,
// the editor's nodes and the page's elements free of the pictures' text.
const objektbilder = new Map<string, string>();

/** An object URL for a picture's bytes, standing for its data URL until released. */
export function bildAblegen(bytes: Uint8Array, typ: string, daten: string): string {
  const adresse = URL.createObjectURL(new Blob([bytes as BlobPart], { type: typ }));
  objektbilder.set(adresse, daten);
  return adresse;
}

/** Releases object URLs of `bildAblegen`; the writers no longer resolve them. */
export function bilderFreigeben(adressen: string[]): void {
  for (const a of adressen.splice(0)) {
    objektbilder.delete(a);
    URL.revokeObjectURL(a);
  }
}

/** PNG, JPEG and GIF data URLs stay (held object URLs count as their data URLs); other data-URL pictures are drawn as PNG where a canvas exists; anything else is "". */
export async function bildAdresseNormal(adresse: unknown): Promise<string> {
  if (typeof adresse !== 'string') return '';
  const src = adresse.startsWith('blob:') ? (objektbilder.get(adresse) ?? '') : adresse;
  const m = DATEN_BILD.exec(src);
  if (!m) return '';
  if (/^(png|jpe?g|gif)$/i.test(m[1])) return src;
  if (typeof document === 'undefined') return '';
  try {
    const img = new Image();
    img.src = src;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth || 400;
    canvas.height = img.naturalHeight || 300;
    canvas.getContext('2d')?.drawImage(img, 0, 0, canvas.width, canvas.height);
    return canvas.toDataURL('image/png');
  } catch {
    return '';
  }
}
