// The import as the page runs it, for the tests in a browser.
import { spracheFuerTest, type Sprache } from '../../../lib/sprache';
import { bildAdresseNormal, bilderFreigeben } from '../bildadresse';
import { docxVerlustteile, dokumentImportieren } from '../importieren';

spracheFuerTest('de');

const bytesVon = (b64: string) => Uint8Array.from(atob(b64), (z) => z.charCodeAt(0));

Object.assign(window, {
  kvImportieren: async (b64: string) => {
    try {
      return { html: await dokumentImportieren(bytesVon(b64)) };
    } catch (e) {
      return { fehler: (e as Error).message };
    }
  },
  // With the pictures as object URLs: the HTML, what each address shows, what
  // the writers take for it while held and after the release.
  kvImportierenMitObjekten: async (b64: string) => {
    const adressen: string[] = [];
    const html = await dokumentImportieren(bytesVon(b64), adressen);
    const bilder = [];
    for (const a of adressen) {
      const img = new Image();
      img.src = a;
      await img.decode();
      bilder.push({ adresse: a, gezeigt: `${img.naturalWidth}x${img.naturalHeight}`, geschrieben: await bildAdresseNormal(a) });
    }
    bilderFreigeben(adressen);
    return { html, bilder, danach: await Promise.all(bilder.map((b) => bildAdresseNormal(b.adresse))) };
  },
  kvSprache: (s: Sprache) => spracheFuerTest(s),
  kvVerlustteile: (b64: string) => docxVerlustteile(bytesVon(b64)),
});
