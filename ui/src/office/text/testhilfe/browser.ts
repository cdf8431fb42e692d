// The import bundled as the page bundles it and run in Chromium, where the
// sanitiser has a real DOM.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { build } from 'vite';

export interface Importiert {
  html?: string;
  fehler?: string;
}

export interface Importeur {
  importieren(bytes: Uint8Array): Promise<Importiert>;
  verlustteile(bytes: Uint8Array): Promise<boolean>;
  mitObjekten(bytes: Uint8Array): Promise<{ html: string; bilder: { adresse: string; gezeigt: string; geschrieben: string }[]; danach: string[] }>;
  sprache(s: 'de' | 'en'): Promise<void>;
  schliessen(): Promise<void>;
}

const b64 = (b: Uint8Array) => Buffer.from(b).toString('base64');

export async function importeurStarten(): Promise<Importeur> {
  const aus = mkdtempSync(join(tmpdir(), 'kv-import-'));
  await build({
    configFile: false,
    logLevel: 'error',
    root: join(import.meta.dirname, '../../../..'),
    build: {
      outDir: aus,
      emptyOutDir: true,
      minify: false,
      target: 'es2022',
      lib: { entry: join(import.meta.dirname, 'seite.ts'), formats: ['iife'], name: 'kvImport', fileName: () => 'import.js' },
    },
  });
  const skript = readFileSync(join(aus, 'import.js'), 'utf8');
  rmSync(aus, { recursive: true, force: true });
  const browser: Browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu'] });
  const page: Page = await browser.newPage();
  const fehler: string[] = [];
  page.on('pageerror', (e) => fehler.push(String(e)));
  // As in the program's pages, no eval: the bundle's own script is admitted inline, nothing more;
  // pictures as the program's pages take them.
  await page.setContent(`<!doctype html><html><head><meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline'; img-src data: blob:"></head><body></body></html>`);
  await page.addScriptTag({ content: skript });
  if (fehler.length) throw new Error(fehler.join('\n'));
  return {
    importieren: (bytes) => page.evaluate((d) => (window as unknown as { kvImportieren(d: string): Promise<Importiert> }).kvImportieren(d), b64(bytes)),
    verlustteile: (bytes) => page.evaluate((d) => (window as unknown as { kvVerlustteile(d: string): Promise<boolean> }).kvVerlustteile(d), b64(bytes)),
    mitObjekten: (bytes) => page.evaluate((d) => (window as unknown as { kvImportierenMitObjekten(d: string): ReturnType<Importeur['mitObjekten']> }).kvImportierenMitObjekten(d), b64(bytes)),
    sprache: (s) => page.evaluate((x) => (window as unknown as { kvSprache(s: string): void }).kvSprache(x), s),
    schliessen: () => browser.close(),
  };
}
