// The frame of the page tests: the built page served under the program's
// security policy, Debian's Chromium, pages with a scripted bridge in place of
// the back end, and the run of a list of tests.
import { createServer } from 'node:http';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';

const BROWSER = '/usr/bin/chromium';
const CSP =
  "default-src 'self'; script-src 'self'; worker-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; " +
  "img-src 'self' data: blob: https://korvane.ch; media-src 'self' blob: http://127.0.0.1:*; connect-src 'self' http://127.0.0.1:*";
const TYPEN = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png' };

export async function geruestStarten(dist, fotos) {
  if (!dist || !existsSync(join(dist, 'index.html'))) throw new Error('usage: node <test>.mjs <built page folder> <screenshot folder>');
  if (!existsSync(BROWSER)) throw new Error('Chromium is missing: install it with scripts/install-deps.sh (Debian package chromium)');
  mkdirSync(fotos, { recursive: true });
  const server = createServer((req, res) => {
    const pfad = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    const datei = join(dist, pfad === '/' ? 'index.html' : pfad);
    if (!existsSync(datei)) return res.writeHead(404).end();
    res.writeHead(200, { 'content-type': TYPEN[extname(datei)] ?? 'application/octet-stream', 'content-security-policy': CSP });
    res.end(readFileSync(datei));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const adresse = `http://127.0.0.1:${server.address().port}/`;
  const browser = await chromium.launch({
    executablePath: BROWSER,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const cspFehler = [];

  /** A page at `fragment` whose commands `antworten` answers (a function of the arguments per command). */
  async function seiteOeffnen(antworten, { sprache = 'de', speicher = {}, fragment = '' } = {}) {
    const kontext = await browser.newContext({ locale: sprache === 'en' ? 'en-GB' : 'de-CH', viewport: { width: 1000, height: 700 } });
    const page = await kontext.newPage();
    page.on('console', (m) => m.text().includes('Content Security Policy') && cspFehler.push(m.text()));
    page.on('pageerror', (e) => cspFehler.push(String(e)));
    const aufrufe = [];
    await page.exposeFunction('__kvFake', async (text) => {
      const { cmd, args } = JSON.parse(text);
      aufrufe.push({ cmd, args });
      const fn = antworten[cmd];
      if (!fn) return JSON.stringify({ ok: true, wert: null });
      try {
        return JSON.stringify({ ok: true, wert: (await fn(args)) ?? null });
      } catch (fehler) {
        return JSON.stringify({ ok: false, wert: fehler });
      }
    });
    await page.addInitScript((eintraege) => {
      for (const [k, v] of Object.entries(eintraege)) localStorage.setItem(k, v);
      window.webkit = { messageHandlers: { kv: { postMessage: (t) => window.__kvFake(t) } } };
    }, speicher);
    await page.goto(adresse + fragment);
    return { page, aufrufe, kontext };
  }

  /** Runs the tests one after another; the exit code says whether all passed. */
  async function laufen(tests) {
    let fehlgeschlagen = 0;
    try {
      for (const { name, fn } of tests) {
        try {
          await fn();
          console.log(`ok   ${name}`);
        } catch (e) {
          fehlgeschlagen++;
          console.log(`FAIL ${name}\n${e.stack ?? e}`);
        }
      }
      if (cspFehler.length) {
        fehlgeschlagen++;
        console.log(`FAIL the page ran into the security policy or threw:\n${cspFehler.join('\n')}`);
      }
    } finally {
      await browser.close();
      server.close();
    }
    process.exit(fehlgeschlagen ? 1 : 0);
  }

  return { seiteOeffnen, laufen, fotos };
}

/** Waits for a condition on recorded calls: a page may call on after what it shows. */
export async function bis(bedingung, text, ms = 5000) {
  for (const ende = Date.now() + ms; !bedingung(); await new Promise((r) => setTimeout(r, 20)))
    if (Date.now() > ende) throw new Error(text);
}
