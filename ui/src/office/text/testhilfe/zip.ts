// Archives built by hand for the cases that no office program writes:
// replaced entries, lying sizes, entries that inflate without end.
import { createDeflateRaw } from 'node:zlib';
import JSZip from 'jszip';

export interface RohEintrag {
  name: string;
  gepackt: Uint8Array; // raw deflate data
  groesse: number; // the inflated size the archive declares
}

/** A ZIP of deflated entries with the sizes as given (the CRC is not checked by readers here). */
export function zipRoh(eintraege: RohEintrag[]): Uint8Array {
  const teile: Buffer[] = [];
  const verzeichnis: Buffer[] = [];
  let stelle = 0;
  for (const e of eintraege) {
    const name = Buffer.from(e.name, 'utf8');
    const kopf = Buffer.alloc(30);
    kopf.writeUInt32LE(0x04034b50, 0);
    kopf.writeUInt16LE(20, 4);
    kopf.writeUInt16LE(8, 8);
    kopf.writeUInt16LE(0x21, 12);
    kopf.writeUInt32LE(e.gepackt.length, 18);
    kopf.writeUInt32LE(e.groesse, 22);
    kopf.writeUInt16LE(name.length, 26);
    const eintrag = Buffer.alloc(46);
    eintrag.writeUInt32LE(0x02014b50, 0);
    eintrag.writeUInt16LE(20, 4);
    eintrag.writeUInt16LE(20, 6);
    eintrag.writeUInt16LE(8, 10);
    eintrag.writeUInt16LE(0x21, 14);
    eintrag.writeUInt32LE(e.gepackt.length, 20);
    eintrag.writeUInt32LE(e.groesse, 24);
    eintrag.writeUInt16LE(name.length, 28);
    eintrag.writeUInt32LE(stelle, 42);
    teile.push(kopf, name, Buffer.from(e.gepackt));
    verzeichnis.push(eintrag, name);
    stelle += 30 + name.length + e.gepackt.length;
  }
  const vz = Buffer.concat(verzeichnis);
  const ende = Buffer.alloc(22);
  ende.writeUInt32LE(0x06054b50, 0);
  ende.writeUInt16LE(eintraege.length, 8);
  ende.writeUInt16LE(eintraege.length, 10);
  ende.writeUInt32LE(vz.length, 12);
  ende.writeUInt32LE(stelle, 16);
  return new Uint8Array(Buffer.concat([...teile, vz, ende]));
}

/** Raw deflate data of the given number of zero bytes, made piece by piece. */
export function nullenGepackt(anzahl: number): Promise<Uint8Array> {
  return new Promise((fertig, scheitern) => {
    const aus: Buffer[] = [];
    const d = createDeflateRaw({ level: 9 });
    d.on('data', (b: Buffer) => aus.push(b));
    d.on('end', () => fertig(new Uint8Array(Buffer.concat(aus))));
    d.on('error', scheitern);
    const stueck = Buffer.alloc(1 << 20);
    let rest = anzahl;
    const schreiben = () => {
      while (rest > 0) {
        const n = Math.min(rest, stueck.length);
        rest -= n;
        if (!d.write(n === stueck.length ? stueck : stueck.subarray(0, n))) return void d.once('drain', schreiben);
      }
      d.end();
    };
    schreiben();
  });
}

/** The archive with some entries' texts changed, by a function of the old text. */
export async function zipAendern(bytes: Uint8Array, aenderungen: Record<string, (alt: string) => string>): Promise<Uint8Array> {
  const zip = await JSZip.loadAsync(bytes);
  for (const [name, f] of Object.entries(aenderungen)) zip.file(name, f((await zip.file(name)?.async('string')) ?? ''));
  return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
}

/** An archive of text entries. */
export async function zipAus(eintraege: Record<string, string | Uint8Array>): Promise<Uint8Array> {
  const zip = new JSZip();
  for (const [name, inhalt] of Object.entries(eintraege)) zip.file(name, inhalt);
  return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
}
