// The import as the page runs it, for the tests in a browser.
import { spracheFuerTest, type Sprache } from '../../../lib/sprache';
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
  kvSprache: (s: Sprache) => spracheFuerTest(s),
  kvVerlustteile: (b64: string) => docxVerlustteile(bytesVon(b64)),
});
