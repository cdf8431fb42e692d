// The entries of a ZIP container, read from its central directory and inflated
// with the browser's own decompression, with a limit on the inflated total: a
// crafted container stops at the limit instead of filling the memory.
import { t } from '../../lib/sprache';

export const ENTPACKT_GRENZE = 512 * 1024 * 1024;

const fehler = (de: string, en: string) => ({ code: 'other', message: t(de, en) });
const zuGross = () => fehler('Die Datei entpackt sich auf mehr als 512 MB.', 'The file unpacks to more than 512 MB.');
const kaputt = () => fehler('Die Datei ist beschädigt (ZIP).', 'The file is damaged (ZIP).');

interface Eintrag {
  name: string;
  methode: number;
  gepackt: number;
  entpackt: number;
  kopf: number;
}

function verzeichnis(b: Uint8Array): Eintrag[] {
  const dv = new DataView(b.buffer, b.byteOffset, b.byteLength);
  let ende = -1;
  for (let i = b.length - 22; i >= Math.max(0, b.length - 22 - 65535); i--)
    if (dv.getUint32(i, true) === 0x06054b50) {
      ende = i;
      break;
    }
  if (ende < 0) throw kaputt();
  const anzahl = dv.getUint16(ende + 10, true);
  let p = dv.getUint32(ende + 16, true);
  const namen = new TextDecoder();
  const aus: Eintrag[] = [];
  for (let n = 0; n < anzahl; n++) {
    if (p + 46 > b.length || dv.getUint32(p, true) !== 0x02014b50) throw kaputt();
    const laenge = dv.getUint16(p + 28, true);
    const extra = dv.getUint16(p + 30, true);
    const kommentar = dv.getUint16(p + 32, true);
    aus.push({
      name: namen.decode(b.subarray(p + 46, p + 46 + laenge)),
      methode: dv.getUint16(p + 10, true),
      gepackt: dv.getUint32(p + 20, true),
      entpackt: dv.getUint32(p + 24, true),
      kopf: dv.getUint32(p + 42, true),
    });
    p += 46 + laenge + extra + kommentar;
  }
  return aus;
}

async function entpacken(daten: Uint8Array, rest: number): Promise<Uint8Array> {
  const leser = new Blob([daten as BlobPart]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
  const teile: Uint8Array[] = [];
  let summe = 0;
  for (;;) {
    const { done, value } = await leser.read();
    if (done) break;
    summe += value.length;
    if (summe > rest) {
      await leser.cancel().catch(() => undefined);
      throw zuGross();
    }
    teile.push(value);
  }
  const aus = new Uint8Array(summe);
  let o = 0;
  for (const s of teile) {
    aus.set(s, o);
    o += s.length;
  }
  return aus;
}

/** Every entry by name with its inflated bytes; at most `grenze` bytes in all. */
export async function zipEintraege(b: Uint8Array, grenze = ENTPACKT_GRENZE): Promise<Map<string, Uint8Array>> {
  const eintraege = verzeichnis(b);
  // The declared sizes already tell most crafted containers.
  if (eintraege.reduce((s, e) => s + e.entpackt, 0) > grenze) throw zuGross();
  const dv = new DataView(b.buffer, b.byteOffset, b.byteLength);
  const aus = new Map<string, Uint8Array>();
  let rest = grenze;
  for (const e of eintraege) {
    if (e.name.endsWith('/')) continue;
    if (e.kopf + 30 > b.length || dv.getUint32(e.kopf, true) !== 0x04034b50) throw kaputt();
    const start = e.kopf + 30 + dv.getUint16(e.kopf + 26, true) + dv.getUint16(e.kopf + 28, true);
    const daten = b.subarray(start, start + e.gepackt);
    let inhalt: Uint8Array;
    if (e.methode === 0) inhalt = daten;
    else if (e.methode === 8) {
      try {
        inhalt = await entpacken(daten, rest);
      } catch (x) {
        if ((x as { message?: string }).message === zuGross().message) throw x;
        throw kaputt();
      }
    } else throw kaputt();
    if (inhalt.length > rest) throw zuGross();
    rest -= inhalt.length;
    aus.set(e.name, inhalt);
  }
  return aus;
}
