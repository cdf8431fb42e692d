// The back end's peer connections end with the page that made them: the main
// window closed by the user while one connection shares the screen through
// coturn and another receives Chromium's video, and the main window's page
// gone without closing its idle connection. Each time no thread of the
// connections, no UDP socket and no relay allocation is left, and
// korvane-headless then ends with code 0 (no leak under ASan). A closed
// connection whose relay server no longer answers leaves no socket either.
// unshare -n sh -c 'ip link set lo up && node tests/rtc_ende.mjs <korvane-headless>'
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { bis, gestellStarten, nurLoopback, testsLaufen, turnStarten, vp8Anbieten } from './rtc_gestell.mjs';

const programm = process.argv[2];
if (!programm) throw new Error('usage: node tests/rtc_ende.mjs <korvane-headless>');
nurLoopback();

const fadenzahl = (pid) => readdirSync(`/proc/${pid}/task`).length;
const fadennamen = (pid) =>
  readdirSync(`/proc/${pid}/task`).map((t) => {
    try {
      return readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').trim();
    } catch {
      return '?';
    }
  });

/** The process's UDP sockets: its socket descriptors found in the UDP tables. */
function udpSockets(pid) {
  const knoten = new Set();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const m = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (m) knoten.add(m[1]);
    } catch {
      // closed meanwhile
    }
  }
  let n = 0;
  for (const tabelle of ['udp', 'udp6'])
    for (const zeile of readFileSync(`/proc/${pid}/net/${tabelle}`, 'utf8').split('\n').slice(1))
      if (knoten.has(zeile.trim().split(/\s+/)[9])) ++n;
  return n;
}

const hat = (liste, teil) => liste.some((n) => Object.entries(teil).every(([k, v]) => n[k] === v));
// Allocations the layer gave back (coturn logs a refresh to lifetime 0).
const zurueck = (t) => (t.log.match(/refreshed, .*lifetime=0/g) ?? []).length;

/**
 * A running session: `s` shares the screen relay-only through coturn, and,
 * when `empfangen`, `e` receives Chromium's VP8 directly. Waits until the
 * capture runs, both channels are open and frames arrive.
 */
async function sitzung(g, t, n, { teilen = true, empfangen = true } = {}) {
  const paare = [];
  const s = await g.paar(`s${n}`, { iceServers: [t.server], relay: true });
  paare.push(s);
  if (teilen) {
    await g.ok('hilfe_teilen_vorbereiten', {});
    await g.ok('rtc_freigabe', {});
    await g.ok('rtc_teilen', { id: `s${n}`, bilder_pro_s: 15 });
  }
  await g.ok('rtc_anbieten', { id: `s${n}` });
  if (empfangen) {
    const e = await g.paar(`e${n}`, { empfangen: true });
    paare.push(e);
    await vp8Anbieten(e.page);
    await bis(() => e.nachrichten.filter((m) => m.typ === 'bild').length >= 3, 30000, 'frames from Chromium');
  }
  await bis(() => hat(s.nachrichten, { typ: 'kanal_offen', kanal: 'chat' }), 20000, 'relayed connection open');
  if (teilen) await bis(() => s.nachrichten.find((m) => m.typ === 'teilen_groesse'), 20000, 'capture running');
  return paare;
}

/**
 * Starts a rig, runs one session and closes it (the process-wide pools of
 * GLib and GStreamer start and stay), then reads the threads and UDP sockets
 * left: the measure for what must be left after the test's session.
 */
async function gestellMitMass(sitzungsArt) {
  const g = await gestellStarten({ programm, fensterHtml: '<body style="background:rgb(40,60,200)">' });
  assert.deepEqual(await g.zeile({ open: 'main' }), { ok: null });
  const t = await turnStarten(g.kinder);
  for (const p of await sitzung(g, t, 0, sitzungsArt)) await p.schliessen();
  await bis(() => zurueck(t) >= 1, 5000, 'first allocation given back');
  // Threads of the first session may still be on their way out: the measure
  // is taken once threads and sockets stayed the same for a second.
  const pid = g.headless.pid;
  const stand = () => `${fadenzahl(pid)} ${udpSockets(pid)}`;
  let zuletzt = '';
  let seit = Date.now();
  await bis(
    () => {
      const jetzt = stand();
      if (jetzt !== zuletzt) [zuletzt, seit] = [jetzt, Date.now()];
      return Date.now() - seit >= 1000;
    },
    20000,
    'threads and sockets settled after the first session',
  );
  return { g, t, pid, faeden: fadenzahl(pid), udp: udpSockets(pid) };
}

/** Nothing of the session is left, and the program ends cleanly at the end of its input. */
async function nichtsUebrig({ g, t, pid, faeden, udp }, ids, vorher) {
  const stand = () =>
    `threads ${fadenzahl(pid)} (${faeden} before), udp ${udpSockets(pid)} (${udp} before): ${fadennamen(pid).join(', ')}`;
  await bis(() => fadenzahl(pid) <= faeden && udpSockets(pid) <= udp, 10000, 'connections stopped').catch((e) => {
    throw new Error(`${e.message}: ${stand()}`);
  });
  await bis(() => zurueck(t) > vorher, 5000, `relay allocation given back:\n${t.log.slice(-3000)}`);
  for (const id of ids) {
    const a = await g.aufruf('rtc_senden', { id, kanal: 'chat', text: 'x' });
    assert.ok('err' in a, `${id} still runs: ${JSON.stringify(a)}`);
  }
  const ende = new Promise((r) => g.headless.once('exit', (code, signal) => r({ code, signal })));
  g.headless.stdin.end();
  const grenze = new Promise((r) => setTimeout(() => r({ code: 'timeout' }), 60000));
  assert.deepEqual(await Promise.race([ende, grenze]), { code: 0, signal: null });
}

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

test('closing the main window ends a sharing and a receiving connection and frees the capture', async () => {
  const m = await gestellMitMass({});
  try {
    const paare = await sitzung(m.g, m.t, 1);
    assert.ok(fadenzahl(m.pid) > m.faeden && udpSockets(m.pid) > m.udp, 'the session runs threads and sockets');
    const vorher = zurueck(m.t);
    // The user's close request, through the window handler, which does not hold it back.
    assert.deepEqual(await m.g.zeile({ close: 'main' }), { ok: false });
    await nichtsUebrig(m, ['s1', 'e1'], vorher);
    for (const p of paare) await p.seiteSchliessen();
  } finally {
    await m.g.aufraeumen();
  }
});

test("an idle connection ends once its channel's page is gone without closing it", async () => {
  const m = await gestellMitMass({ teilen: false, empfangen: false });
  try {
    const [p] = await sitzung(m.g, m.t, 1, { teilen: false, empfangen: false });
    const vorher = zurueck(m.t);
    // The page goes (its window destroyed without the close handler); the
    // connection was never closed.
    assert.deepEqual(await m.g.zeile({ destroy: 'main' }), { ok: null });
    await nichtsUebrig(m, ['s1'], vorher);
    await p.seiteSchliessen();
  } finally {
    await m.g.aufraeumen();
  }
});

test('a relay server that no longer answers does not keep the sockets of a closed connection', async () => {
  const m = await gestellMitMass({ teilen: false, empfangen: false });
  try {
    await sitzung(m.g, m.t, 1, { teilen: false, empfangen: false });
    m.t.turn.kill('SIGSTOP');
    await m.g.ok('rtc_schliessen', { id: 's1' });
    await bis(() => fadenzahl(m.pid) <= m.faeden && udpSockets(m.pid) <= m.udp, 10000, 'connection stopped').catch((e) => {
      throw new Error(`${e.message}: udp ${udpSockets(m.pid)} (${m.udp} before)`);
    });
  } finally {
    await m.g.aufraeumen();
  }
});

const fehler = await testsLaufen(tests);
process.exit(fehler ? 1 : 0);
