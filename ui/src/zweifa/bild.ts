// Pictures handled in the page: QR codes read from images, photos and scanned
// documents scaled down on white and stored as JPEG.
import jsQR from 'jsqr';

/** A canvas with the picture scaled to fit w × h (never enlarged), on white. */
async function aufWeiss(quelle: Blob, maxW: number, maxH: number): Promise<HTMLCanvasElement> {
  const bild = await createImageBitmap(quelle);
  const massstab = Math.min(1, maxW / bild.width, maxH / bild.height);
  const leinwand = document.createElement('canvas');
  leinwand.width = Math.max(1, Math.round(bild.width * massstab));
  leinwand.height = Math.max(1, Math.round(bild.height * massstab));
  const g = leinwand.getContext('2d', { willReadFrequently: true })!;
  g.fillStyle = '#fff';
  g.fillRect(0, 0, leinwand.width, leinwand.height);
  g.drawImage(bild, 0, 0, leinwand.width, leinwand.height);
  bild.close();
  return leinwand;
}

/** The text of the QR code in a picture (scaled to at most 1600 pixels on the longer side), or null. */
export async function qrLesen(quelle: Blob): Promise<string | null> {
  const l = await aufWeiss(quelle, 1600, 1600);
  const d = l.getContext('2d')!.getImageData(0, 0, l.width, l.height);
  return jsQR(d.data, d.width, d.height)?.data ?? null;
}

const alsJpeg = (l: HTMLCanvasElement, qualitaet: number) => l.toDataURL('image/jpeg', qualitaet);

/** A photo of the person: fits 360 × 450, JPEG data URL of quality 0.82. */
export async function fotoSkalieren(quelle: Blob): Promise<string> {
  return alsJpeg(await aufWeiss(quelle, 360, 450), 0.82);
}

/** A picture attached as document: at most 2000 pixels on the longer side, JPEG of quality 0.85. */
export async function dokumentBild(quelle: Blob): Promise<Uint8Array> {
  const l = await aufWeiss(quelle, 2000, 2000);
  const blob = await new Promise<Blob | null>((r) => l.toBlob(r, 'image/jpeg', 0.85));
  if (!blob) throw new Error('JPEG');
  return new Uint8Array(await blob.arrayBuffer());
}

/** The first image of a paste, or null. */
export function eingefuegtesBild(e: ClipboardEvent | React.ClipboardEvent): File | null {
  for (const item of Array.from(e.clipboardData?.items ?? [])) if (item.kind === 'file' && item.type.startsWith('image/')) return item.getAsFile();
  return null;
}
