// ZIP archives of documents, read with limits: no entry set inflates past
// 512 MiB (declared sizes are checked first, the real ones while inflating),
// and no XML entry may declare a document type or entities.
import JSZip from 'jszip';
import { fehler } from './fehler';

export const ENTPACKT_GRENZE = 512 * 1024 * 1024;

interface Gepackt {
  uncompressedSize?: number;
  compression?: { magic?: string };
}
const gepackt = (datei: JSZip.JSZipObject) => (datei as unknown as { _data?: Gepackt })._data;

/** The archive of the bytes; a damaged or truncated one fails. */
export async function zipOeffnen(bytes: Uint8Array): Promise<JSZip> {
  try {
    return await JSZip.loadAsync(bytes);
  } catch {
    throw fehler.beschaedigt();
  }
}

const IST_XML = /\.(xml|rels)$/i;
const DEKLARATION = /<!(DOCTYPE|ENTITY)/i;
// One character per byte, decoded natively; the declarations looked for are ASCII.
const EIN_BYTE = new TextDecoder('windows-1252');

interface Strom {
  on(ereignis: 'data', fn: (stueck: Uint8Array) => void): Strom;
  on(ereignis: 'error', fn: (e: unknown) => void): Strom;
  on(ereignis: 'end', fn: () => void): Strom;
  resume(): Strom;
  pause(): Strom;
}

/**
 * Inflates every entry once, counting the bytes against the limit and
 * checking XML entries for declarations; gives the bytes of the entries that
 * `behalten` names. Nothing else is kept.
 */
export async function zipPruefen(zip: JSZip, behalten: (name: string) => boolean, grenze = ENTPACKT_GRENZE): Promise<Map<string, Uint8Array>> {
  const dateien = Object.values(zip.files).filter((d) => !d.dir);
  let angegeben = 0;
  for (const d of dateien) angegeben += gepackt(d)?.uncompressedSize ?? 0;
  if (angegeben > grenze) throw fehler.zuGross();
  const ergebnis = new Map<string, Uint8Array>();
  let gesamt = 0;
  for (const d of dateien) {
    const xml = IST_XML.test(d.name);
    const stuecke: Uint8Array[] | null = behalten(d.name) ? [] : null;
    await new Promise<void>((fertig, scheitern) => {
      const strom = (d as unknown as { internalStream(typ: 'uint8array'): Strom }).internalStream('uint8array');
      let rest = '';
      let aus = false;
      const abbrechen = (e: Error) => {
        aus = true;
        strom.pause();
        scheitern(e);
      };
      strom
        .on('data', (stueck) => {
          if (aus) return;
          gesamt += stueck.length;
          if (gesamt > grenze) return abbrechen(fehler.zuGross());
          if (xml) {
            const text = rest + EIN_BYTE.decode(stueck);
            if (DEKLARATION.test(text)) return abbrechen(fehler.deklaration());
            rest = text.slice(-9);
          }
          stuecke?.push(stueck);
        })
        .on('error', () => aus || ((aus = true), scheitern(fehler.beschaedigt())))
        .on('end', () => aus || fertig())
        .resume();
    });
    if (stuecke) ergebnis.set(d.name, verbinden(stuecke));
  }
  return ergebnis;
}

/** Every byte as the character of the same value. */
export function latin1(b: Uint8Array): string {
  let s = '';
  for (let i = 0; i < b.length; i += 8192) s += String.fromCharCode(...b.subarray(i, i + 8192));
  return s;
}

function verbinden(stuecke: Uint8Array[]): Uint8Array {
  if (stuecke.length === 1) return stuecke[0]!;
  const ganz = new Uint8Array(stuecke.reduce((n, s) => n + s.length, 0));
  let i = 0;
  for (const s of stuecke) {
    ganz.set(s, i);
    i += s.length;
  }
  return ganz;
}

/**
 * The archive again with one entry replaced; every other entry keeps its
 * compressed bytes (each is written with its own method, so nothing is
 * packed anew).
 */
export async function zipMitErsetzt(zip: JSZip, name: string, inhalt: string): Promise<Uint8Array> {
  for (const d of Object.values(zip.files)) {
    const art = gepackt(d)?.compression?.magic;
    (d.options as { compression?: string }).compression = art === '\x00\x00' ? 'STORE' : 'DEFLATE';
  }
  zip.file(name, inhalt, { compression: 'DEFLATE', createFolders: false });
  return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
}

export const utf8 = (b: Uint8Array) => new TextDecoder('utf-8').decode(b);
