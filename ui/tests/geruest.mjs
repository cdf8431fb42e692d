// The harness of the page tests: the built page in Debian's Chromium, served
// under the program's security policy, with a scripted bridge in place of the
// back end. A test script imports it and ends with `await ausfuehren()`.
// node tests/<script>.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';

const [dist, fotosOrdner] = process.argv.slice(2);
export const fotos = fotosOrdner;
if (!dist || !existsSync(join(dist, 'index.html'))) throw new Error('usage: node tests/seite.mjs <built page folder> <screenshot folder>');
const BROWSER = '/usr/bin/chromium';
if (!existsSync(BROWSER)) throw new Error('Chromium is missing: install it with scripts/install-deps.sh (Debian package chromium)');
mkdirSync(fotos, { recursive: true });

// The policy of the program's own pages (the bundles have no inline scripts).
const CSP =
  "default-src 'self'; script-src 'self'; worker-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; " +
  "img-src 'self' data: blob: https://korvane.ch; media-src 'self' blob: http://127.0.0.1:*; connect-src 'self' http://127.0.0.1:*; frame-src kv-nachricht:";
const TYPEN = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png' };
// Binary command results, fetched by the page from its own origin.
const binaer = new Map();
let binaerNummer = 0;
const server = createServer((req, res) => {
  const ergebnis = /^\/__kv\/ergebnis\/(.+)$/.exec(new URL(req.url, 'http://x').pathname);
  if (ergebnis) {
    const bytes = binaer.get(decodeURIComponent(ergebnis[1]));
    binaer.delete(decodeURIComponent(ergebnis[1]));
    if (!bytes) return res.writeHead(404).end();
    res.writeHead(200, { 'content-type': 'application/octet-stream' });
    return res.end(bytes);
  }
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
  // Playwright gives the browser a fresh profile folder of its own.
});
// The pages a test opened; closed when it ends, so their timers and polls stop
// taking the browser's time from the tests after it.
const offeneKontexte = [];
const cspFehler = [];
const cspErwartet = [];
/** A test that provokes a refusal of the policy on purpose names it here; nothing else is excused. */
export const cspErlauben = (muster) => cspErwartet.push(muster);
const cspMelden = (text) => cspErwartet.some((m) => m.test(text)) || cspFehler.push(text);

/**
 * A page with a scripted back end; `antworten` maps a command to a function of
 * its arguments. A function that gives a Buffer answers with bytes. Calls of
 * the framework ("window|…", "dialog|…") are recorded in `rahmen`.
 */
export async function seiteOeffnen(antworten, { sprache = 'de', uhr = false, speicher = {}, fragment = '', agent } = {}) {
  const kontext = await browser.newContext({ locale: sprache === 'en' ? 'en-GB' : 'de-CH', viewport: { width: 1100, height: 720 }, ...(agent ? { userAgent: agent } : {}) });
  offeneKontexte.push(kontext);
  const page = await kontext.newPage();
  page.on('console', (m) => m.text().includes('Content Security Policy') && cspMelden(m.text()));
  page.on('pageerror', (e) => cspFehler.push(String(e)));
  // `uhr: 'steht'` stops the clock before the page loads, so only runFor moves it.
  if (uhr) await page.clock.install();
  if (uhr === 'steht') await page.clock.pauseAt(new Date(Date.now() + 1000));
  const aufrufe = [];
  const rahmen = [];
  const beantworten = async (cmd, args) => {
    (cmd.includes('|') ? rahmen : aufrufe).push({ cmd, args });
    const fn = antworten[cmd];
    if (!fn) return { ok: true, wert: null };
    try {
      return { ok: true, wert: (await fn(args)) ?? null };
    } catch (fehler) {
      return { ok: false, wert: fehler };
    }
  };
  await page.exposeFunction('__kvFake', async (text) => {
    const { cmd, args } = JSON.parse(text);
    const { ok, wert } = await beantworten(cmd, args);
    if (ok && Buffer.isBuffer(wert)) {
      const kennung = `b${++binaerNummer}`;
      binaer.set(kennung, wert);
      return JSON.stringify({ ok, binaer: kennung });
    }
    return JSON.stringify({ ok, wert });
  });
  // Raw-body calls: the arguments are the decoded headers and `koerper`, the body.
  await page.route('**/__kv/aufruf/**', async (route) => {
    const anfrage = route.request();
    const cmd = decodeURIComponent(new URL(anfrage.url()).pathname.slice('/__kv/aufruf/'.length));
    const args = {};
    for (const [k, v] of Object.entries(anfrage.headers())) if (k !== 'content-type') args[k] = decodeURIComponent(v);
    args.koerper = anfrage.postDataBuffer() ?? Buffer.alloc(0);
    const { ok, wert } = await beantworten(cmd, args);
    if (ok && Buffer.isBuffer(wert)) return route.fulfill({ status: 200, contentType: 'application/octet-stream', body: wert });
    return route.fulfill({ status: ok ? 200 : 400, contentType: 'application/json', body: JSON.stringify(wert) });
  });
  await page.addInitScript((eintraege) => {
    for (const [k, v] of Object.entries(eintraege)) localStorage.setItem(k, v);
    window.webkit = { messageHandlers: { kv: { postMessage: (t) => window.__kvFake(t) } } };
  }, speicher);
  await page.goto(adresse + fragment);
  return { page, aufrufe, rahmen, kontext, ereignis: (name, nutzlast) => page.evaluate(([n, p]) => window.__kvEreignis(n, p), [name, nutzlast]) };
}

export const befehle = (aufrufe) => aufrufe.map((a) => a.cmd);
export const kontoPfade = (aufrufe) => aufrufe.filter((a) => a.cmd === 'konto').map((a) => `${a.args.method} ${a.args.path}`);
// Waits for a condition on the recorded calls: a page may call on after what it shows.
// The limit is as generous as the browser's own, so a loaded machine only waits longer.
export async function bis(bedingung, text, ms = 30000) {
  for (const ende = Date.now() + ms; !bedingung(); await new Promise((r) => setTimeout(r, 20)))
    if (Date.now() > ende) assert.fail(text);
}
export const kontoAntwort = (tabelle) => (args) => {
  const f = tabelle[`${args.method} ${args.path}`];
  return typeof f === 'function' ? f(args.body) : f;
};
export const grundKonto = { 'GET konto/ich': { name: 'anna', quelle: 'lokal', admin: false }, 'GET konto/2fa': { aktiv: false, pflicht: false, geraet_ok: true }, 'GET konto/sprache': { sprache: null } };
export const grund = (mehr = {}, konto = {}) => ({
  auto_login: () => null,
  login: () => null,
  list_dir: () => [{ name: 'a' }],
  perso_quota: () => 10 * 1024 ** 3,
  perso_usage: () => 1024,
  is_moderator: () => false,
  queue: () => [],
  konto: kontoAntwort({ ...grundKonto, ...konto }),
  ...mehr,
});
export async function anmelden(page, name = 'anna', passwort = 'geheim') {
  await page.getByLabel(/^(Benutzer|User)$/).fill(name);
  await page.getByLabel(/^(Passwort|Password)$/).fill(passwort);
  await page.getByRole('button', { name: /^(Anmelden|Sign in)$/ }).click();
}
const tests = [];
export const test = (name, fn) => tests.push({ name, fn });

/** Runs the registered tests; ends the process with 1 when any failed. */
export async function ausfuehren() {
let fehlgeschlagen = 0;
try {
  // KV_SEITE_NUR=<part of a name> runs only the tests whose names hold it.
  const nur = process.env.KV_SEITE_NUR;
  for (const { name, fn } of tests) {
    if (nur && !name.includes(nur)) continue;
    const beginn = performance.now();
    const dauer = () => `(${((performance.now() - beginn) / 1000).toFixed(1)} s)`;
    try {
      await fn();
      console.log(`ok   ${name} ${dauer()}`);
    } catch (e) {
      fehlgeschlagen++;
      console.log(`FAIL ${name} ${dauer()}\n${e.stack ?? e}`);
    }
    await Promise.all(offeneKontexte.splice(0).map((k) => k.close()));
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
