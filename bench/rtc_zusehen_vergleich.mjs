// Watching Chromium's moving 1280 × 800 VP8 at 30 fps through the back end's
// peer connection, beside a second Chromium watching the same stream: frames
// shown on each side, and CPU of each side over the same seconds.
//   - Our side: korvane-headless receives the track and hands its frames to a
//     page, which decodes them with WebCodecs onto a canvas as the main
//     window's page does. The page runs in a Chromium of its own (the headless
//     shell has no web view), so its renderer and GPU processes stand for the
//     web process and count with the back end.
//   - Chromium's side: a peer connection in a Chromium of its own, the track
//     playing in a <video>; its renderer and GPU processes count.
// The sender is one page with two peer connections on the same canvas track.
// KV_ZUSEHEN_SEITE splits our page's part: "shim" draws as the shim does (a
// canvas outside the document, its captureStream() playing in a <video>);
// "dekodieren" decodes without drawing; "transport" only takes the frames.
// Run by hand in the release tree, in a namespace with loopback only:
//   unshare -n sh -c 'ip link set lo up && node bench/rtc_zusehen_vergleich.mjs \
//     build/release/tests/korvane-headless [seconds]'
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from '../ui/node_modules/playwright-core/index.mjs';
import { bis, gestellStarten, nurLoopback } from '../ui/tests/rtc_gestell.mjs';

const programm = process.argv[2];
if (!programm) throw new Error('usage: node bench/rtc_zusehen_vergleich.mjs <korvane-headless> [s]');
const SEKUNDEN = Number(process.argv[3] ?? 20);
nurLoopback();
// Chromium gathers no loopback candidates, so two Chromiums would never meet:
// a veth pair inside this namespace gives them a host address.
for (const a of [['link', 'add', 'kv0', 'type', 'veth', 'peer', 'name', 'kv1'], ['link', 'set', 'kv1', 'up'], ['addr', 'add', '10.213.0.1/24', 'dev', 'kv0'], ['link', 'set', 'kv0', 'up'], ['route', 'add', 'default', 'dev', 'kv0']])
  if (spawnSync('ip', a).status !== 0) throw new Error(`ip ${a.join(' ')} failed`);

const BREITE = 1280;
const HOEHE = 800;
const FPS = 30;
const BITRATE = 4_000_000;
const TAKT = 100; // clock ticks per second of /proc/<pid>/stat
const warten = (ms) => new Promise((r) => setTimeout(r, ms));
const SEITE = process.env.KV_ZUSEHEN_SEITE ?? '';

const cpuSekunden = (pid) => {
  try {
    const f = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return (Number(f[11]) + Number(f[12])) / TAKT;
  } catch {
    return 0; // gone in between
  }
};

/** The processes of the Chromium with profile `profil` (its browser process and all below it), by their --type. */
function prozesse(profil) {
  const eltern = new Map();
  const befehl = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      eltern.set(Number(d), Number(readFileSync(`/proc/${d}/stat`, 'utf8').split(') ')[1].split(' ')[1]));
      befehl.set(Number(d), readFileSync(`/proc/${d}/cmdline`, 'utf8').split('\0'));
    } catch {
      // gone in between
    }
  }
  const art = new Map();
  for (const [pid, cmd] of befehl)
    if (cmd.includes(`--user-data-dir=${profil}`) && !cmd.some((a) => a.startsWith('--type='))) art.set(pid, 'browser');
  for (let neu = true; neu; ) {
    neu = false;
    for (const [pid, vater] of eltern)
      if (!art.has(pid) && art.has(vater)) {
        // Renderers rewrite their command line as one string: the type is matched, not split.
        art.set(pid, /--type=([\w-]+)/.exec(befehl.get(pid)?.join(' ') ?? '')?.[1] ?? 'other');
        neu = true;
      }
  }
  return art;
}

/** CPU seconds so far of one Chromium: renderer + GPU, and every process of it. */
function chromiumCpu(profil) {
  let renderGpu = 0;
  let alle = 0;
  for (const [pid, typ] of prozesse(profil)) {
    const s = cpuSekunden(pid);
    alle += s;
    if (typ === 'renderer' || typ === 'gpu-process') renderGpu += s;
  }
  return { renderGpu, alle };
}

const CHROMIUM_ARGE = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--allow-loopback-in-peer-connection',
  '--disable-features=WebRtcHideLocalIpsWithMdns',
];

// WebCodecs wants a secure context: the pages come from loopback.
const leer = createServer((_q, a) => a.end('<!doctype html><body style="margin:0">'));
await new Promise((f) => leer.listen(0, '127.0.0.1', f));
const LEER_URL = `http://127.0.0.1:${leer.address().port}/`;

async function eigenerChromium() {
  const profil = mkdtempSync(join(tmpdir(), 'kv-rtc-zusehen-'));
  const kontext = await chromium.launchPersistentContext(profil, {
    executablePath: '/usr/bin/chromium',
    args: CHROMIUM_ARGE,
  });
  const page = kontext.pages()[0] ?? (await kontext.newPage());
  await page.goto(LEER_URL);
  return { profil, kontext, page };
}

const r = await gestellStarten({ programm, breite: BREITE, hoehe: HOEHE, fensterHtml: '<body style="background:#345">' });
const { aufruf } = r;

// The sender: a canvas that changes everywhere in every frame, and its track
// on the connection to the layer (VP8, resolution kept).
const sender = await r.paar('z1', { empfangen: true });
await sender.page.evaluate(
  async ({ BREITE, HOEHE, FPS, BITRATE }) => {
    const c = document.createElement('canvas');
    c.width = BREITE;
    c.height = HOEHE;
    document.body.append(c);
    const g = c.getContext('2d');
    let n = 0;
    setInterval(() => {
      n++;
      g.fillStyle = `hsl(${(n * 3) % 360} 70% 45%)`;
      g.fillRect(0, 0, BREITE, HOEHE);
      g.fillStyle = '#fff';
      g.font = '64px sans-serif';
      for (let y = 80; y < HOEHE; y += 120) g.fillText(`Korvane ${n} ${y}`, (n * 7 + y) % BREITE, y);
    }, 1000 / FPS);
    window.strom = c.captureStream(FPS);
    window.senden = async (pc) => {
      const tr = pc.addTransceiver(window.strom.getVideoTracks()[0], { direction: 'sendonly', streams: [window.strom] });
      tr.setCodecPreferences(RTCRtpSender.getCapabilities('video').codecs.filter((k) => k.mimeType === 'video/VP8'));
      const p = tr.sender.getParameters();
      p.degradationPreference = 'maintain-resolution';
      if (p.encodings?.[0]) p.encodings[0].maxBitrate = BITRATE;
      await tr.sender.setParameters(p).catch(() => {});
      return tr;
    };
    // The sender's view of one connection: frames encoded, and what holds
    // the encoder back (bandwidth estimate, CPU) with the receiver's feedback.
    window.kodiert = async (pc) => {
      let k = 0;
      let groesse = '';
      const sender = {};
      (await pc.getStats()).forEach((x) => {
        if (x.type === 'outbound-rtp' && x.kind === 'video') {
          k = x.framesEncoded ?? 0;
          groesse = `${x.frameWidth}x${x.frameHeight}`;
          for (const f of ['qualityLimitationReason', 'targetBitrate', 'nackCount', 'pliCount', 'firCount', 'retransmittedPacketsSent'])
            sender[f] = x[f];
          sender.qualityLimitationDurations = x.qualityLimitationDurations;
        }
        if (x.type === 'candidate-pair' && x.nominated && x.availableOutgoingBitrate !== undefined)
          sender.availableOutgoingBitrate = x.availableOutgoingBitrate;
      });
      // The feedback the answer agreed to for the video.
      const video = (pc.remoteDescription?.sdp ?? '').split('m=video')[1]?.split('\nm=')[0] ?? '';
      sender.rueckmeldung = video.split(/\r?\n/).filter((z) => /^a=(rtcp-fb|extmap):/.test(z)).join(' | ');
      return { k, groesse, sender };
    };
    await window.senden(window.pc);
    await window.pc.setLocalDescription(await window.pc.createOffer());
    window.anSchicht({ typ: 'beschreibung', art: 'offer', sdp: window.pc.localDescription.sdp });
  },
  { BREITE, HOEHE, FPS, BITRATE },
);

// Our side's page: the frames the layer hands over, decoded and drawn; each
// frame acknowledged once taken, as the main window's page does.
const dekodierer = await eigenerChromium();
await dekodierer.page.evaluate((SEITE) => {
  const c = document.createElement('canvas');
  if (SEITE === 'shim') {
    const v = document.createElement('video');
    v.muted = true;
    v.autoplay = true;
    v.srcObject = c.captureStream();
    document.body.append(v);
  } else document.body.append(c);
  const g = c.getContext('2d');
  window.gezeigt = 0;
  window.groesse = '';
  window.dec = null;
  const neu = () => {
    window.dec = new VideoDecoder({
      output: (b) => {
        if (c.width !== b.displayWidth || c.height !== b.displayHeight) {
          c.width = b.displayWidth;
          c.height = b.displayHeight;
        }
        if (SEITE !== 'dekodieren') g.drawImage(b, 0, 0);
        window.groesse = `${b.displayWidth}x${b.displayHeight}`;
        b.close();
        ++window.gezeigt;
      },
      error: () => {
        window.dec = null;
      },
    });
    window.dec.configure({ codec: 'vp8' });
  };
  window.nehmen = (bilder) => {
    for (const m of bilder) {
      if (!window.dec) {
        if (!m.schluessel) continue;
        neu();
      }
      const roh = atob(m.daten);
      if (SEITE === 'transport') {
        ++window.gezeigt;
        continue;
      }
      const d = new Uint8Array(roh.length);
      for (let i = 0; i < roh.length; i++) d[i] = roh.charCodeAt(i);
      try {
        window.dec.decode(new EncodedVideoChunk({ type: m.schluessel ? 'key' : 'delta', timestamp: m.zeit_us, data: d }));
      } catch {
        window.dec = null;
      }
    }
    return bilder.length;
  };
}, SEITE);
let weitergegeben = 0;
let reicht = true;
(async () => {
  while (reicht) {
    const neu = sender.nachrichten.slice(weitergegeben).filter((n) => n.typ === 'bild');
    weitergegeben = sender.nachrichten.length;
    if (neu.length) {
      const n = await dekodierer.page.evaluate((b) => window.nehmen(b), neu);
      aufruf('rtc_bild_genommen', { id: 'z1', anzahl: n });
    }
    await warten(5);
  }
})();

// Chromium's side: the same track on a second connection from the sender.
const zuschauer = await eigenerChromium();
await zuschauer.page.exposeFunction('anSender', (s) => sender.page.evaluate((s) => window.vonZuschauer(s), s));
await sender.page.exposeFunction('anZuschauer', (s) => zuschauer.page.evaluate((s) => window.vonSender(s), s));
await zuschauer.page.evaluate(() => {
  const pc = new RTCPeerConnection();
  window.pc = pc;
  pc.onicecandidate = (e) => e.candidate?.candidate && window.anSender({ kandidat: e.candidate.toJSON() });
  pc.ontrack = (e) => {
    const v = document.createElement('video');
    v.muted = true;
    v.autoplay = true;
    v.srcObject = e.streams[0] ?? new MediaStream([e.track]);
    document.body.append(v);
    // Frames handed to the compositor, beside those decoded.
    const gemalt = () => {
      ++window.praesentiert;
      v.requestVideoFrameCallback(gemalt);
    };
    v.requestVideoFrameCallback(gemalt);
  };
  // Candidates that come before the offer wait for it.
  let offerDa = null;
  const offerGesetzt = new Promise((f) => (offerDa = f));
  window.vonSender = async (s) => {
    if (s.kandidat) return offerGesetzt.then(() => pc.addIceCandidate(s.kandidat));
    await pc.setRemoteDescription(s.beschreibung);
    offerDa();
    await pc.setLocalDescription(await pc.createAnswer());
    window.anSender({ beschreibung: { type: 'answer', sdp: pc.localDescription.sdp } });
  };
  window.praesentiert = 0;
  window.dekodiert = async () => {
    let d = 0;
    let groesse = '';
    (await pc.getStats()).forEach((x) => {
      if (x.type === 'inbound-rtp' && x.kind === 'video') {
        d = x.framesDecoded ?? 0;
        groesse = `${x.frameWidth}x${x.frameHeight}`;
      }
    });
    return { d, groesse, p: window.praesentiert };
  };
});
await sender.page.evaluate(async () => {
  const pc = new RTCPeerConnection();
  window.pc2 = pc;
  pc.onicecandidate = (e) => e.candidate?.candidate && window.anZuschauer({ kandidat: e.candidate.toJSON() });
  let antwortDa = null;
  const antwortGesetzt = new Promise((f) => (antwortDa = f));
  window.vonZuschauer = async (s) => {
    if (s.kandidat) return antwortGesetzt.then(() => pc.addIceCandidate(s.kandidat));
    await pc.setRemoteDescription(s.beschreibung);
    antwortDa();
  };
  await window.senden(pc);
  await pc.setLocalDescription(await pc.createOffer());
  window.anZuschauer({ beschreibung: { type: 'offer', sdp: pc.localDescription.sdp } });
});

let nr = 1;
async function zaehlen() {
  const n = nr++;
  await r.ok('rtc_statistik', { id: 'z1', nr: n });
  const s = await bis(() => sender.nachrichten.find((m) => m.typ === 'statistik' && m.nr === n), 10000, 'stats');
  const v = s.berichte.find((b) => b.type === 'korvane-video');
  const [an_uns, an_chromium] = await sender.page.evaluate(async () => [
    await window.kodiert(window.pc),
    await window.kodiert(window.pc2),
  ]);
  const unser = await dekodierer.page.evaluate(() => ({ g: window.gezeigt, groesse: window.groesse }));
  const ihr = await zuschauer.page.evaluate(() => window.dekodiert());
  return {
    an_uns,
    an_chromium,
    empfangen: v.framesReceived,
    verworfen: v.framesDropped,
    gezeigt: unser.g,
    groesse_unser: unser.groesse,
    dekodiert_chromium: ihr.d,
    groesse_chromium: ihr.groesse,
    praesentiert_chromium: ihr.p,
  };
}

await bis(async () => {
  const z = await zaehlen();
  if (process.env.KV_ZEIGEN) console.error(JSON.stringify(z));
  return z.gezeigt > FPS && z.dekodiert_chromium > FPS;
}, 60000, 'frames shown on both sides');
await warten(5000); // both encoders past their start-up ramp
const last0 = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const a = await zaehlen();
const k0 = cpuSekunden(r.headless.pid);
const d0 = chromiumCpu(dekodierer.profil);
const z0 = chromiumCpu(zuschauer.profil);
await warten(SEKUNDEN * 1000);
const k1 = cpuSekunden(r.headless.pid);
const d1 = chromiumCpu(dekodierer.profil);
const z1 = chromiumCpu(zuschauer.profil);
const b = await zaehlen();
const last1 = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

const proS = (x) => +(x / SEKUNDEN).toFixed(3);
const cpuKorvane = (k1 - k0) / SEKUNDEN;
const cpuSeite = (d1.renderGpu - d0.renderGpu) / SEKUNDEN;
const cpuChromium = (z1.renderGpu - z0.renderGpu) / SEKUNDEN;
const gezeigt = b.gezeigt - a.gezeigt;
const dekodiertChromium = b.dekodiert_chromium - a.dekodiert_chromium;
console.log(
  JSON.stringify({
    sekunden: SEKUNDEN,
    seite: SEITE || 'leinwand',
    groesse_gesendet: b.an_uns.groesse,
    groesse_unser: b.groesse_unser,
    groesse_chromium: b.groesse_chromium,
    sender_an_uns: b.an_uns.sender,
    sender_an_chromium: b.an_chromium.sender,
    kodiert_an_uns: b.an_uns.k - a.an_uns.k,
    empfangen_schicht: b.empfangen - a.empfangen,
    verworfen_schicht: b.verworfen - a.verworfen,
    gezeigt_unser: gezeigt,
    kodiert_an_chromium: b.an_chromium.k - a.an_chromium.k,
    dekodiert_chromium: dekodiertChromium,
    praesentiert_chromium: b.praesentiert_chromium - a.praesentiert_chromium,
    gezeigt_anteil_unser: +(gezeigt / Math.max(1, b.an_uns.k - a.an_uns.k)).toFixed(3),
    dekodiert_anteil_chromium: +(dekodiertChromium / Math.max(1, b.an_chromium.k - a.an_chromium.k)).toFixed(3),
    bilder_verhaeltnis: +(gezeigt / Math.max(1, dekodiertChromium)).toFixed(3),
    cpu_korvane: +cpuKorvane.toFixed(3),
    cpu_seite_renderer_gpu: +cpuSeite.toFixed(3),
    cpu_unser_gesamt: +(cpuKorvane + cpuSeite).toFixed(3),
    cpu_chromium_renderer_gpu: +cpuChromium.toFixed(3),
    cpu_verhaeltnis: +((cpuKorvane + cpuSeite) / cpuChromium).toFixed(2),
    prozesse_seite: [...prozesse(dekodierer.profil).values()].sort().join(','),
    prozesse_chromium: [...prozesse(zuschauer.profil).values()].sort().join(','),
    cpu_seite_alle_prozesse: proS(d1.alle - d0.alle),
    cpu_chromium_alle_prozesse: proS(z1.alle - z0.alle),
    last_vorher: last0,
    last_nachher: last1,
    kerne: readFileSync('/proc/cpuinfo', 'utf8').match(/^processor/gm).length,
  }),
);

reicht = false;
await warten(50);
await sender.schliessen().catch(() => {});
for (const c of [dekodierer, zuschauer]) {
  await c.kontext.close();
  rmSync(c.profil, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
leer.close();
await r.aufraeumen();
process.exit(0);
