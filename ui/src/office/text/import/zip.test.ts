import { deflateRawSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { zipRoh } from '../testhilfe/zip';
import { zipOeffnen, zipPruefen } from './zip';

const ZU_GROSS = 'Die Datei entpackt sich auf mehr als 512 MiB.';
const gepackt = (n: number) => new Uint8Array(deflateRawSync(Buffer.alloc(n, 0x61)));

describe('archive limits', () => {
  it('refuses declared sizes past the limit before inflating anything', async () => {
    // The data would not even inflate: only the declared sizes are read.
    const zip = await zipOeffnen(zipRoh([{ name: 'a.xml', gepackt: Uint8Array.of(0xff, 0xff, 0xff), groesse: 600 }, { name: 'b', gepackt: Uint8Array.of(3, 0), groesse: 500 }]));
    await expect(zipPruefen(zip, () => true, 1000)).rejects.toThrow(ZU_GROSS);
  });

  // The last entry declares one byte and inflates to more.
  it.each([
    ['one entry', [2000], 1000, false],
    ['the sum of entries', [600, 600], 1000, false],
    ['entries within the limit', [600, 400], 1000, true],
  ])('counts what really inflates: %s', async (_name, groessen, grenze, gut) => {
    const zip = await zipOeffnen(zipRoh(groessen.map((n, i) => ({ name: `e${i}`, gepackt: gepackt(n), groesse: i === groessen.length - 1 && !gut ? 1 : n }))));
    const pruefung = zipPruefen(zip, () => true, grenze);
    if (gut) expect([...(await pruefung).values()].map((b) => b.length)).toEqual(groessen);
    else await expect(pruefung).rejects.toThrow(ZU_GROSS);
  });

  it.each([
    ['a document type', '<?xml version="1.0"?><!DOCTYPE w:document SYSTEM "x.dtd"><w:document/>'],
    ['an entity declaration', '<?xml version="1.0"?><!ENTITY x "y"><a/>'],
    ['a declaration split over inflated pieces', `${'<a/>'.repeat(40_000)}<!DOCTYPE a>`],
  ])('refuses XML entries with %s', async (_name, xml) => {
    const zip = await zipOeffnen(zipRoh([{ name: 'word/document.xml', gepackt: new Uint8Array(deflateRawSync(Buffer.from(xml))), groesse: xml.length }]));
    await expect(zipPruefen(zip, () => false)).rejects.toThrow('Die Datei enthält XML-Deklarationen');
  });

  it('reads the same text outside XML entries', async () => {
    const zip = await zipOeffnen(zipRoh([{ name: 'media/bild.bin', gepackt: new Uint8Array(deflateRawSync(Buffer.from('<!DOCTYPE x>'))), groesse: 12 }]));
    expect((await zipPruefen(zip, () => true)).get('media/bild.bin')?.length).toBe(12);
  });
});
