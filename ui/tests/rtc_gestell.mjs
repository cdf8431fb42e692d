// The rig of the back end's peer-connection runs: an Xvfb screen with a test
// window, korvane-headless (one JSON call per line, page channels as lines),
// and Debian's Chromium whose pages hold the other peer. Run in a network
// namespace with loopback only (unshare -n).
import { spawn, spawnSync } from 'node:child_process';
import { createHmac } from 'node:crypto';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

// What the rig saw lately (calls, answers, channel messages, waits), for the
// report of a failing test; emptied when a test starts.
const protokoll = [];
let protokollStart = Date.now();
// Faults of the signalling between the layer and a page (a description or
// candidate the page refused): each fails the running test.
const signalFehler = [];

/** Notes `text` in the rig's record (the last 400 entries are kept). */
export function notieren(text) {
  protokoll.push(`${String(Date.now() - protokollStart).padStart(6)} ms  ${text}`);
  if (protokoll.length > 400) protokoll.shift();
}

// Long or secret values are left out of the record.
const KURZ = new Set(['sdp', 'daten', 'jpeg', 'credential', 'berichte', 'ice_servers']);
function kurz(j) {
  return JSON.stringify(j, (k, v) => {
    if (KURZ.has(k)) return Array.isArray(v) ? `<${v.length} entries>` : `<${String(v).length} chars>`;
    return typeof v === 'string' && v.length > 120 ? `${v.slice(0, 120)}…` : v;
  });
}

/** `p`, or a failure naming `was` once `ms` passed. */
export function frist(p, ms, was) {
  let uhr;
  const ablauf = new Promise((_, fehl) => {
    uhr = setTimeout(() => fehl(new Error(`timed out after ${ms} ms: ${was}`)), ms);
  });
  return Promise.race([p, ablauf]).finally(() => clearTimeout(uhr));
}

/** Waits until `fn` holds (checked every 50 ms), at most `ms`. */
export async function bis(fn, ms, was) {
  const start = Date.now();
  const grenze = start + ms;
  notieren(`wait: ${was}`);
  for (;;) {
    // A check that hangs (a page that no longer answers) ends at the limit too.
    const w = await frist(Promise.resolve(fn()), Math.max(grenze - Date.now(), 1000), was);
    if (w) {
      notieren(`done after ${Date.now() - start} ms: ${was}`);
      return w;
    }
    if (Date.now() > grenze) throw new Error(`timed out after ${ms} ms: ${was}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/**
 * Runs the tests {name, fn} in turn (those whose name holds $KV_RTC_NUR when
 * set); how many failed. A failing test prints what the rig saw last.
 */
export async function testsLaufen(tests) {
  let fehler = 0;
  for (const t of tests.filter((t) => !process.env.KV_RTC_NUR || t.name.includes(process.env.KV_RTC_NUR))) {
    protokoll.length = 0;
    signalFehler.length = 0;
    protokollStart = Date.now();
    try {
      await t.fn();
      if (signalFehler.length) throw new Error(`signalling failed:\n${signalFehler.join('\n')}`);
      console.log(`ok   ${t.name} (${Date.now() - protokollStart} ms)`);
    } catch (e) {
      ++fehler;
      console.log(`FAIL ${t.name} (${Date.now() - protokollStart} ms)\n${e.stack ?? e}`);
      console.log(`-- what the rig saw last:\n${protokoll.slice(-120).join('\n')}\n--`);
    }
  }
  return fehler;
}

/** The page's peer connection offers a 320 × 240 canvas of changing colour as VP8 (send only). */
export async function vp8Anbieten(page) {
  const angebot = page.evaluate(async () => {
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
  await frist(angebot, 30000, 'the page offers VP8');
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
  const ip = spawnSync('ip', ['-o', 'addr'], { encoding: 'utf8', timeout: 10000 }).stdout ?? '';
  if (/inet (?!127\.)/.test(ip)) throw new Error('run in a namespace with loopback only (unshare -n)');
}

/** The processes of group `gruppe` that still run (zombies left out). */
function gruppeLaeuft(gruppe) {
  const laufend = [];
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      // pid (comm) state ppid pgrp …; comm may hold spaces and parentheses.
      const [zustand, , pgrp] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(pgrp) === gruppe && zustand !== 'Z') laufend.push(pid);
    } catch {
      // ended meanwhile
    }
  }
  return laufend;
}

const beendet = (k) => k.exitCode !== null || k.signalCode !== null;

/**
 * Starts the rig: `programm` is korvane-headless, the screen `breite` ×
 * `hoehe`, `fensterHtml` the test window's page. Returns the calls, the
 * pairing of a layer connection with a Chromium page, and the clean-up.
 */
export async function gestellStarten({ programm, breite = 1280, hoehe = 800, fensterHtml }) {
  const kinder = [];
  // Chromium's helpers (renderers, GPU, network) write into its profile after
  // its main process is gone: the test window runs in a process group of its
  // own, which is ended as a whole. The X server goes last.
  let fensterGruppe = 0;
  const ende = () => {
    if (fensterGruppe) {
      try {
        process.kill(-fensterGruppe, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    for (const k of [...kinder].reverse()) if (!beendet(k)) k.kill('SIGKILL');
  };
  process.on('exit', ende);
  // The X server for the screen.
  // The server picks a free display itself and names it on fd 3: a number
  // chosen here could be another test's server, whose windows this rig would see.
  // Without -noreset it resets when its last client leaves (the probe
  // below): a client connecting meanwhile (the test window, the capture) is
  // left unanswered or refused, and the server may not come back at all.
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', `${breite}x${hoehe}x24`, '-nolisten', 'tcp'], {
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
  await bis(() => spawnSync('xdpyinfo', ['-display', ANZEIGE], { stdio: 'ignore', timeout: 5000 }).status === 0, 20000, 'Xvfb');
  // A test window covering the screen (a second Chromium on the X server).
  const testfenster = mkdtempSync(join(tmpdir(), 'kv-rtc-fenster-'));
  const fenster = spawn(
    '/usr/bin/chromium',
    [
      `--display=${ANZEIGE}`, '--no-sandbox', '--disable-gpu', '--no-first-run', `--user-data-dir=${testfenster}`,
      '--window-position=0,0', `--window-size=${breite},${hoehe}`, '--kiosk',
      'data:text/html,' + fensterHtml,
    ],
    { stdio: ['ignore', 'ignore', 'pipe'], detached: true },
  );
  kinder.push(fenster);
  fensterGruppe = fenster.pid;
  // What it says last, for a window that does not come.
  let fensterAusgabe = '';
  fenster.stderr.on('data', (d) => (fensterAusgabe = (fensterAusgabe + d).slice(-3000)));

  // The back end, one JSON call per line.
  const daten = mkdtempSync(join(tmpdir(), 'kv-rtc-'));
  const headless = spawn(programm, [daten], {
    env: { ...process.env, KORVANE_ICE_LOOPBACK: '1', DISPLAY: ANZEIGE },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  kinder.push(headless);
  // A call after its end fails at its limit instead of ending the run.
  headless.stdin.on('error', (e) => notieren(`input of the back end: ${e.message}`));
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
      const n = typeof j.message === 'string' ? JSON.parse(j.message) : j.message;
      kanaele.get(j.channel).push(n);
      notieren(`channel ${j.channel}: ${kurz(n)}`);
    } else if ('ok' in j || 'err' in j) {
      const w = wartend.shift();
      notieren(`answer to ${w?.was ?? '?'}: ${kurz(j)}`);
      w?.fertig(j);
    }
  });
  // Answers come in call order; one that does not come within ANTWORT_MS
  // fails the call (its place in the order is kept for a late answer).
  const ANTWORT_MS = 60000;
  function senden(j, was) {
    notieren(`call ${was}: ${kurz(j)}`);
    const antwort = new Promise((fertig) => {
      wartend.push({ fertig, was });
      headless.stdin.write(JSON.stringify(j) + '\n');
    });
    return frist(antwort, ANTWORT_MS, `answer to ${was}`);
  }
  function aufruf(cmd, args = {}, window = 'main') {
    return senden({ cmd, args, window, local: true }, cmd);
  }
  /** A line for the user's side (close, destroy …), answered in call order. */
  function zeile(j) {
    return senden(j, Object.keys(j)[0]);
  }
  async function ok(cmd, args) {
    const a = await aufruf(cmd, args);
    assert.ok('ok' in a, `${cmd}: ${JSON.stringify(a.err)}`);
    return a.ok;
  }

  const browser = await chromium.launch({
    timeout: 60000,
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

  // A capture started before the test window is mapped would show a black
  // screen: the rig is ready once the window is on the screen.
  const fensterDa = () =>
    spawnSync('xdotool', ['search', '--onlyvisible', '--class', 'chromium'], {
      env: { ...process.env, DISPLAY: ANZEIGE },
      encoding: 'utf8',
      timeout: 5000,
    }).stdout?.trim();
  await bis(fensterDa, 60000, 'the test window on the screen').catch((e) => {
    const fenster_ = spawnSync('xwininfo', ['-root', '-tree', '-display', ANZEIGE], { encoding: 'utf8', timeout: 5000 }).stdout;
    throw new Error(
      `${e.message} (test window ${beendet(fenster) ? `ended: ${fenster.exitCode ?? fenster.signalCode}` : 'runs'})\n` +
        `windows: ${fenster_}\ntest window's output: ${fensterAusgabe}`,
    );
  });

  let naechsteNummer = 1;
  /**
   * One layer connection `id` and one peer connection in a fresh page, their
   * signals wired to each other. Returns the channel's messages and the page.
   */
  async function paar(id, { iceServers = [], relay = false, empfangen = false } = {}) {
    const page = await frist(browser.newPage(), 30000, `${id}: new page`);
    const nummer = naechsteNummer++;
    kanaele.set(nummer, []);
    const nachrichten = kanaele.get(nummer);
    await frist(
      page.exposeFunction('anSchicht', async (s) => {
        notieren(`${id} page signals: ${kurz(s)}`);
        if (s.typ === 'beschreibung') await ok('rtc_beschreibung', { id, art: s.art, sdp: s.sdp });
        if (s.typ === 'kandidat') await ok('rtc_kandidat', { id, mline: s.mline, kandidat: s.kandidat });
      }),
      30000,
      `${id}: page bridge`,
    );
    const seitenStart = page.evaluate(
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
    await frist(seitenStart, 30000, `${id}: peer connection in the page`);
    await ok('rtc_verbinden', {
      id,
      ice_servers: iceServers,
      richtlinie: relay ? 'relay' : 'all',
      empfangen,
      kanal: { channel: nummer },
    });
    // What the layer reports goes to the page as a remote peer would signal
    // it, one message after the other. A message the page refuses fails the
    // running test; once the page is closed nothing more is passed on.
    let gesehen = 0;
    let pumpe = Promise.resolve();
    const weitergeben = async () => {
      while (gesehen < nachrichten.length && !page.isClosed()) {
        const n = nachrichten[gesehen++];
        try {
          if (n.typ === 'beschreibung')
            await frist(
              page.evaluate(async ({ art, sdp }) => {
                await window.pc.setRemoteDescription({ type: art, sdp });
                if (art === 'offer') {
                  await window.pc.setLocalDescription(await window.pc.createAnswer());
                  window.anSchicht({ typ: 'beschreibung', art: 'answer', sdp: window.pc.localDescription.sdp });
                }
              }, n),
              30000,
              `${id}: the page takes the ${n.art}`,
            );
          if (n.typ === 'kandidat')
            await frist(
              page.evaluate(
                ({ mline, kandidat }) => window.pc.addIceCandidate({ candidate: kandidat, sdpMLineIndex: mline }),
                n,
              ),
              30000,
              `${id}: the page takes a candidate`,
            );
        } catch (e) {
          if (page.isClosed()) return;
          const text = `${id}: the page refused ${kurz(n)}: ${e.message}`;
          notieren(text);
          signalFehler.push(text);
        }
      }
    };
    const weiter = setInterval(() => {
      pumpe = pumpe.then(weitergeben);
    }, 20);
    /** Closes the page only (its connection is left as it is). */
    const seiteSchliessen = async () => {
      clearInterval(weiter);
      await frist(pumpe, 30000, `${id}: the page's last signals`);
      await frist(page.close(), 30000, `${id}: closing the page`);
    };
    const schliessen = async () => {
      clearInterval(weiter);
      await frist(pumpe, 30000, `${id}: the page's last signals`);
      await ok('rtc_schliessen', { id });
      await seiteSchliessen();
    };
    return { page, nachrichten, schliessen, seiteSchliessen };
  }

  // Ends every process of the rig and waits for them, then removes their folders.
  const aufraeumen = async () => {
    await frist(browser.close(), 30000, 'closing the browser');
    headless.stdin.end();
    ende();
    await bis(() => kinder.every(beendet) && gruppeLaeuft(fensterGruppe).length === 0, 20000, 'the rig\'s processes ended').catch(
      (e) => {
        throw new Error(`${e.message}: test window's group still runs ${gruppeLaeuft(fensterGruppe).join(' ')}`);
      },
    );
    // The group's number is free now and may be given to another.
    fensterGruppe = 0;
    process.off('exit', ende);
    rmSync(daten, { recursive: true, force: true });
    rmSync(testfenster, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  };
  return { ANZEIGE, kinder, headless, aufruf, zeile, ok, paar, aufraeumen };
}
