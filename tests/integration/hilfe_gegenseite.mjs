// The other side of the remote-help window runs: the built page in Debian's
// Chromium (its own peer connection and screen capture), whose bridge hands
// the commands that need the back end to a korvane-headless of its own; the
// long poll goes to a second one, because a shell answers in call order.
// Everything else the page asks of its window is answered here.
//
// node hilfe_gegenseite.mjs <ui folder> <built page folder> <korvane-headless> <data folder> <screenshot folder>
//
// Reads one JSON line per request from stdin and answers each with the same
// "nr": {nr, js: body of an async function run in the page} → {nr, ok} or
// {nr, err}; {nr, foto: name} writes the page's screenshot as <name>.png;
// {nr, maus: [[x, y] | "down" | "up" …]} moves and presses Chromium's mouse;
// {nr, tasten: [key names]} presses keys, {nr, halten: [key names]} holds them down. Every request ends within 90 s.
// Ends when stdin closes.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { extname, join, normalize } from 'node:path';
import { createInterface } from 'node:readline';

const [ui, dist, headlessProgramm, daten, fotos] = process.argv.slice(2);
if (!fotos) throw new Error('usage: node hilfe_gegenseite.mjs <ui> <dist> <korvane-headless> <data> <screenshots>');
const { chromium } = createRequire(join(ui, 'package.json'))('playwright-core');
mkdirSync(fotos, { recursive: true });
const GRENZE_MS = 90000;

const ausgeben = (j) => process.stdout.write(JSON.stringify(j) + '\n');
const protokoll = (...t) => process.stderr.write(`[gegenseite] ${t.join(' ')}\n`);

// A headless shell: calls answered in their order, events and channel messages as they come.
function schale(name, beiZeile) {
  const ordner = join(daten, name);
  mkdirSync(ordner, { recursive: true });
  const kind = spawn(headlessProgramm, [ordner], { stdio: ['pipe', 'pipe', 'inherit'], env: process.env });
  const wartend = [];
  createInterface({ input: kind.stdout }).on('line', (zeile) => {
    let j;
    try {
      j = JSON.parse(zeile);
    } catch {
      return;
    }
    if ('ok' in j || 'err' in j) wartend.shift()?.(j);
    else beiZeile(j);
  });
  return {
    kind,
    rufen: (cmd, args) =>
      new Promise((fertig) => {
        wartend.push(fertig);
        kind.stdin.write(JSON.stringify({ cmd, args, window: 'main', local: true }) + '\n');
      }),
  };
}

let page = null;
const anPage = (fn, arg) => page?.evaluate(fn, arg).catch((e) => protokoll('page:', e.message));
const haupt = schale('haupt', (j) => {
  if ('channel' in j) void anPage(([n, t]) => window.__kvKanal?.([n, t]), [j.channel, typeof j.message === 'string' ? j.message : JSON.stringify(j.message)]);
  else if ('event' in j) void anPage(([n, p]) => window.__kvEreignis?.(n, p), [j.event, j.payload]);
});
const warten = schale('warten', () => {});

// What the page asks of its own window and of the screen: answered here.
const HIER = {
  hilfe_teilen_vorbereiten: null,
  hilfe_hinweis: null,
  hilfe_aufmerksamkeit: null,
  hilfe_steuerung: null,
  hilfe_steuerung_entziehen: null,
  hilfe_not_aus: null,
  hilfe_bildschirme: [{ x: 0, y: 0, breite: 1280, hoehe: 720, primaer: true }],
  hilfe_steuerung_moeglich: { moeglich: false, grund: 'nicht hier' },
  hilfe_eingabe: null,
};
const aufrufe = [];
async function beantworten(cmd, args) {
  aufrufe.push({ cmd, args });
  if (cmd.includes('|')) return { ok: true, wert: null };
  if (cmd in HIER) return { ok: true, wert: HIER[cmd] };
  if (cmd === 'login') {
    // The long-poll shell signs in with the same account.
    const w = await warten.rufen('login', args);
    if ('err' in w) return { ok: false, wert: w.err };
  }
  const ziel = cmd === 'konto' && args?.path === 'konto/hilfe/warten' ? warten : haupt;
  const a = await ziel.rufen(cmd, args);
  return 'ok' in a ? { ok: true, wert: a.ok } : { ok: false, wert: a.err };
}

const TYPEN = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png', '.woff2': 'font/woff2' };
const server = createServer((req, res) => {
  const pfad = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
  const datei = join(dist, pfad === '/' ? 'index.html' : pfad);
  if (!existsSync(datei)) return res.writeHead(404).end();
  res.writeHead(200, { 'content-type': TYPEN[extname(datei)] ?? 'application/octet-stream' });
  res.end(readFileSync(datei));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--allow-loopback-in-peer-connection',
    '--disable-features=WebRtcHideLocalIpsWithMdns',
    '--use-fake-ui-for-media-stream',
    '--autoplay-policy=no-user-gesture-required',
  ],
});
const kontext = await browser.newContext({ locale: 'de-CH', viewport: { width: 1100, height: 900 } });
page = await kontext.newPage();
page.on('pageerror', (e) => protokoll('pageerror:', String(e)));
page.on('console', (m) => m.type() === 'error' && protokoll('console:', m.text()));
await page.exposeFunction('__kvFake', async (text) => {
  const { cmd, args } = JSON.parse(text);
  return JSON.stringify(await beantworten(cmd, args));
});
// The test's hold on the page: every peer connection made while
// window.__nurRelay is set uses relay candidates only, and the screen capture
// is a canvas in one colour with a moving square.
await page.addInitScript(() => {
  localStorage.setItem('kv-sprache', 'de');
  window.webkit = { messageHandlers: { kv: { postMessage: (t) => window.__kvFake(t) } } };
  const Echt = window.RTCPeerConnection;
  window.__verbindungen = [];
  window.RTCPeerConnection = function (konfig = {}) {
    const pc = new Echt(window.__nurRelay ? { ...konfig, iceTransportPolicy: 'relay' } : konfig);
    window.__verbindungen.push(pc);
    return pc;
  };
  window.RTCPeerConnection.prototype = Echt.prototype;
  navigator.mediaDevices.getDisplayMedia = async () => {
    const c = document.createElement('canvas');
    c.width = 1280;
    c.height = 720;
    const g = c.getContext('2d');
    let n = 0;
    const malen = () => {
      g.fillStyle = 'rgb(200, 40, 160)';
      g.fillRect(0, 0, c.width, c.height);
      g.fillStyle = 'rgb(250, 250, 250)';
      g.fillRect((n++ * 8) % (c.width - 100), 300, 100, 100);
    };
    malen();
    setInterval(malen, 1000 / 15);
    window.__aufnahme = c;
    return c.captureStream(15);
  };
});
await page.goto(`http://127.0.0.1:${server.address().port}/`);

async function ausfuehren(a) {
  if (a.js !== undefined) return page.evaluate(`(async () => { ${a.js} })()`);
  if (a.foto !== undefined) {
    await page.screenshot({ path: join(fotos, `${a.foto}.png`) });
    return true;
  }
  if (a.maus !== undefined) {
    for (const s of a.maus) {
      if (s === 'down') await page.mouse.down();
      else if (s === 'up') await page.mouse.up();
      else await page.mouse.move(s[0], s[1]);
    }
    return true;
  }
  if (a.tasten !== undefined) {
    for (const t of a.tasten) await page.keyboard.press(t);
    return true;
  }
  if (a.halten !== undefined) {
    for (const t of a.halten) await page.keyboard.down(t);
    return true;
  }
  if (a.aufrufe !== undefined) return aufrufe.filter((x) => x.cmd === a.aufrufe).map((x) => x.args);
  throw new Error('unknown request ' + JSON.stringify(a));
}

let ende = false;
const zeilen = createInterface({ input: process.stdin });
zeilen.on('line', async (zeile) => {
  let a;
  try {
    a = JSON.parse(zeile);
  } catch {
    return;
  }
  let zeit;
  const frist = new Promise((_, fehl) => (zeit = setTimeout(() => fehl(new Error('request took longer than 90 s')), GRENZE_MS)));
  try {
    ausgeben({ nr: a.nr, ok: (await Promise.race([ausfuehren(a), frist])) ?? null });
  } catch (e) {
    ausgeben({ nr: a.nr, err: String(e?.message ?? e) });
  } finally {
    clearTimeout(zeit);
  }
});
zeilen.on('close', async () => {
  if (ende) return;
  ende = true;
  await browser.close().catch(() => {});
  server.close();
  for (const s of [haupt, warten]) s.kind.stdin.end();
  setTimeout(() => {
    for (const s of [haupt, warten]) if (s.kind.exitCode === null) s.kind.kill('SIGKILL');
    process.exit(0);
  }, 3000).unref();
});
ausgeben({ bereit: true });
