// The import as the page runs it, for the tests in a browser.
import { docxVerlustteile, dokumentImportieren } from '../importieren';

const bytesVon = (b64: string) => Uint8Array.from(atob(b64), (z) => z.charCodeAt(0));

Object.assign(window, {
  kvImportieren: async (b64: string) => {
    try {
      return { html: await dokumentImportieren(bytesVon(b64)) };
    } catch (e) {
      return { fehler: (e as Error).message };
    }
  },
  kvVerlustteile: (b64: string) => docxVerlustteile(bytesVon(b64)),
});
