// The rig of the back end's peer-connection runs: an Xvfb screen with a test
// window, korvane-headless (one JSON call per line, page channels as lines),
// and Debian's Chromium whose pages hold the other peer. Run in a network
// namespace with loopback only (unshare -n).
import { spawn, spawnSync } from 'node:child_process';
import { createHmac } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

/** Waits until `fn` holds (checked every 50 ms), at most `ms`. */
export async function bis(fn, ms, was) {
  const grenze = Date.now() + ms;
  for (;;) {
    const w = await fn();
    if (w) return w;
    if (Date.now() > grenze) throw new Error(`timed out: ${was}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** Runs the tests {name, fn} in turn (those whose name holds $KV_RTC_NUR when set); how many failed. */
export async function testsLaufen(tests) {
  let fehler = 0;
  for (const t of tests.filter((t) => !process.env.KV_RTC_NUR || t.name.includes(process.env.KV_RTC_NUR))) {
    try {
      await t.fn();
      console.log(`ok   ${t.name}`);
    } catch (e) {
      ++fehler;
      console.log(`FAIL ${t.name}\n${e.stack ?? e}`);
    }
  }
  return fehler;
}

/** The page's peer connection offers a 320 × 240 canvas of changing colour as VP8 (send only). */
export async function vp8Anbieten(page) {
  await page.evaluate(async () => {
    const c = document.createElement('canvas');
    c.width = 320;
    c.height = 240;
    const g = c.getContext('2d');
    let n = 0;
    setInterval(() => {
      g.fillStyle = `hsl(${(n += 7) % 360} 80% 50%)`;
      g.fillRect(0, 0, 320, 240);
    }, 30);
    const s = c.captureStream(30);
    const tr = window.pc.addTransceiver(s.getVideoTracks()[0], { direction: 'sendonly', streams: [s] });
    const vp8 = RTCRtpSender.getCapabilities('video').codecs.filter((k) => k.mimeType === 'video/VP8');
    tr.setCodecPreferences(vp8);
    await window.pc.setLocalDescription(await window.pc.createOffer());
    window.anSchicht({ typ: 'beschreibung', art: 'offer', sdp: window.pc.localDescription.sdp });
  });
}

/**
 * A local coturn with REST-style users (the service's form "<expiry>:<name>",
 * the credential its HMAC), its log gathered. Returns the process, the log,
 * and the ICE server entry for `name`.
 */
export async function turnStarten(kinder, name = 'anna') {
  const geheim = 'turn-geheimnis';
  const turn = spawn(
    'turnserver',
    [
      '-n', '--listening-ip=127.0.0.1', '--relay-ip=127.0.0.1', '--listening-port=3478', '--allow-loopback-peers',
      '--use-auth-secret', `--static-auth-secret=${geheim}`, '--realm=korvane.test', '--no-tls', '--no-dtls',
      '--no-cli', '--log-file=stdout', '--simple-log', '-v',
    ],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  kinder.push(turn);
  const t = { turn, log: '' };
  turn.stdout.on('data', (d) => (t.log += d));
  await bis(() => /listener opened on|Relay address to use/.test(t.log) || t.log.includes('IPv4. UDP listener'), 10000, 'coturn up');
  const username = `${Math.floor(Date.now() / 1000) + 3600}:${name}`;
  const credential = createHmac('sha1', geheim).update(username).digest('base64');
  t.server = { urls: ['turn:127.0.0.1:3478?transport=udp'], username, credential };
  return t;
}

/** Refuses to run with any address but loopback. */
export function nurLoopback() {
  const ip = spawnSync('ip', ['-o', 'addr'], { encoding: 'utf8' }).stdout;
  if (/inet (?!127\.)/.test(ip)) throw new Error('run in a namespace with loopback only (unshare -n)');
}

/**
 * Starts the rig: `programm` is korvane-headless, the screen `breite` ×
 * `hoehe`, `fensterHtml` the test window's page. Returns the calls, the
 * pairing of a layer connection with a Chromium page, and the clean-up.
 */
export async function gestellStarten({ programm, breite = 1280, hoehe = 800, fensterHtml }) {
  const kinder = [];
  const ende = () => {
    for (const k of kinder) if (k.exitCode === null) k.kill('SIGKILL');
  };
  process.on('exit', ende);
  // The X server for the screen.
  // The server picks a free display itself and names it on fd 3: a number
  // chosen here could be another test's server, whose windows this rig would see.
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${breite}x${hoehe}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  kinder.push(xvfb);
  const ANZEIGE = await new Promise((fertig, fehl) => {
    let text = '';
    const uhr = setTimeout(() => fehl(new Error('Xvfb named no display within 20 s')), 20000);
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) {
        clearTimeout(uhr);
        fertig(':' + text.trim());
      }
    });
    xvfb.on('exit', () => fehl(new Error('Xvfb ended')));
  });
  await bis(() => spawnSync('xdpyinfo', ['-display', ANZEIGE]).status === 0, 20000, 'Xvfb');
  // A test window covering the screen (a second Chromium on the X server).
  const testfenster = mkdtempSync(join(tmpdir(), 'kv-rtc-fenster-'));
  const fenster = spawn(
    '/usr/bin/chromium',
    [
      `--display=${ANZEIGE}`, '--no-sandbox', '--disable-gpu', '--no-first-run', `--user-data-dir=${testfenster}`,
      '--window-position=0,0', `--window-size=${breite},${hoehe}`, '--kiosk',
      'data:text/html,' + fensterHtml,
    ],
    { stdio: 'ignore' },
  );
  kinder.push(fenster);

  // The back end, one JSON call per line.
  const daten = mkdtempSync(join(tmpdir(), 'kv-rtc-'));
  const headless = spawn(programm, [daten], {
    env: { ...process.env, KORVANE_ICE_LOOPBACK: '1', DISPLAY: ANZEIGE },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  kinder.push(headless);
  const kanaele = new Map(); // channel number -> messages
  const wartend = [];
  createInterface({ input: headless.stdout }).on('line', (zeile) => {
    let j;
    try {
      j = JSON.parse(zeile);
    } catch {
      return;
    }
    if ('channel' in j) {
      if (!kanaele.has(j.channel)) kanaele.set(j.channel, []);
      kanaele.get(j.channel).push(typeof j.message === "string" ? JSON.parse(j.message) : j.message);
    } else if ('ok' in j || 'err' in j) {
      wartend.shift()?.(j);
    }
  });
  function aufruf(cmd, args = {}, window = 'main') {
    return new Promise((fertig) => {
      wartend.push(fertig);
      headless.stdin.write(JSON.stringify({ cmd, args, window, local: true }) + '\n');
    });
  }
  /** A line for the user's side (close, destroy …), answered in call order. */
  function zeile(j) {
    return new Promise((fertig) => {
      wartend.push(fertig);
      headless.stdin.write(JSON.stringify(j) + '\n');
    });
  }
  async function ok(cmd, args) {
    const a = await aufruf(cmd, args);
    assert.ok('ok' in a, `${cmd}: ${JSON.stringify(a.err)}`);
    return a.ok;
  }

  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--allow-loopback-in-peer-connection',
      '--disable-features=WebRtcHideLocalIpsWithMdns',
      '--use-fake-ui-for-media-stream',
    ],
  });

  let naechsteNummer = 1;
  /**
   * One layer connection `id` and one peer connection in a fresh page, their
   * signals wired to each other. Returns the channel's messages and the page.
   */
  async function paar(id, { iceServers = [], relay = false, empfangen = false } = {}) {
    const page = await browser.newPage();
    const nummer = naechsteNummer++;
    kanaele.set(nummer, []);
    const nachrichten = kanaele.get(nummer);
    await page.exposeFunction('anSchicht', async (s) => {
      if (s.typ === 'beschreibung') await ok('rtc_beschreibung', { id, art: s.art, sdp: s.sdp });
      if (s.typ === 'kandidat') await ok('rtc_kandidat', { id, mline: s.mline, kandidat: s.kandidat });
    });
    await page.evaluate(
      ({ iceServers, relay }) => {
        const pc = new RTCPeerConnection({ iceServers, iceTransportPolicy: relay ? 'relay' : 'all' });
        window.pc = pc;
        window.empfangen = [];
        window.offen = [];
        window.kanaele = {};
        pc.onicecandidate = (e) => {
          if (e.candidate?.candidate)
            window.anSchicht({ typ: 'kandidat', mline: e.candidate.sdpMLineIndex ?? 0, kandidat: e.candidate.candidate });
        };
        const nehmen = (k) => {
          window.kanaele[k.label] = k;
          k.onopen = () => window.offen.push(k.label);
          if (k.readyState === 'open') window.offen.push(k.label);
          k.onmessage = (e) => window.empfangen.push([k.label, e.data]);
        };
        window.nehmen = nehmen;
        pc.ondatachannel = (e) => nehmen(e.channel);
        pc.ontrack = (e) => {
          const v = document.createElement('video');
          v.muted = true;
          v.autoplay = true;
          v.srcObject = e.streams[0] ?? new MediaStream([e.track]);
          document.body.append(v);
          window.video = v;
        };
      },
      { iceServers, relay },
    );
    await ok('rtc_verbinden', {
      id,
      ice_servers: iceServers,
      richtlinie: relay ? 'relay' : 'all',
      empfangen,
      kanal: { channel: nummer },
    });
    // What the layer reports goes to the page as a remote peer would signal it.
    let gesehen = 0;
    const weiter = setInterval(async () => {
      while (gesehen < nachrichten.length) {
        const n = nachrichten[gesehen++];
        if (n.typ === 'beschreibung')
          await page.evaluate(async ({ art, sdp }) => {
            await window.pc.setRemoteDescription({ type: art, sdp });
            if (art === 'offer') {
              await window.pc.setLocalDescription(await window.pc.createAnswer());
              window.anSchicht({ typ: 'beschreibung', art: 'answer', sdp: window.pc.localDescription.sdp });
            }
          }, n);
        if (n.typ === 'kandidat')
          await page.evaluate(
            ({ mline, kandidat }) => window.pc.addIceCandidate({ candidate: kandidat, sdpMLineIndex: mline }),
            n,
          );
      }
    }, 20);
    const schliessen = async () => {
      clearInterval(weiter);
      await ok('rtc_schliessen', { id });
      await page.close();
    };
    return { page, nachrichten, schliessen };
  }

  const aufraeumen = async () => {
    await browser.close();
    headless.stdin.end();
    ende();
    await new Promise((r) => setTimeout(r, 300));
    rmSync(daten, { recursive: true, force: true });
    rmSync(testfenster, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  };
  return { ANZEIGE, kinder, headless, aufruf, zeile, ok, paar, aufraeumen };
}
