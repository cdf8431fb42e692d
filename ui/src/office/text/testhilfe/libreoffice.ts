// Test documents made by LibreOffice from HTML, all files of a format in one
// call (each call takes seconds), with a profile of their own.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const FILTER = { docx: 'docx:MS Word 2007 XML', odt: 'odt:writer8', rtf: 'rtf:Rich Text Format' } as const;
export type Format = keyof typeof FILTER;

/** The documents of the HTML sources, by source name and format. */
export function ausHtml(quellen: Record<string, string>, formate: Format[]): Record<string, Record<Format, Uint8Array>> {
  const ordner = mkdtempSync(join(tmpdir(), 'kv-lo-'));
  const ein = join(ordner, 'ein');
  mkdirSync(ein);
  const dateien = Object.entries(quellen).map(([name, html]) => {
    const datei = join(ein, `${name}.html`);
    writeFileSync(datei, `<!doctype html><html><head><meta charset="utf-8"></head><body>${html}</body></html>`);
    return datei;
  });
  const ergebnis: Record<string, Record<Format, Uint8Array>> = {};
  for (const format of formate) {
    const aus = join(ordner, format);
    execFileSync(
      'soffice',
      [
        '--headless',
        '--norestore',
        `-env:UserInstallation=file://${join(ordner, 'profil')}`,
        // Read as a text document, not as a web page.
        '--infilter=HTML (StarWriter)',
        '--convert-to',
        FILTER[format],
        '--outdir',
        aus,
        ...dateien,
      ],
      { stdio: 'ignore', timeout: 600_000 },
    );
    for (const name of Object.keys(quellen)) (ergebnis[name] ??= {} as Record<Format, Uint8Array>)[format] = new Uint8Array(readFileSync(join(aus, `${name}.${format}`)));
  }
  return ergebnis;
}
