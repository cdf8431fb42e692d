// Sharing a moving screen to Chromium through the back end's peer connection,
// beside gst-launch-1.0 with the same capture and VP8 settings into fakesink:
// CPU of each, frames encoded against frames Chromium decoded, and the back
// end's memory at the start and the end of a longer share.
// Run by hand in the release tree, in a namespace with loopback only:
//   unshare -n sh -c 'ip link set lo up && node bench/rtc_teilen_vergleich.mjs \
//     build/release/tests/korvane-headless [seconds per measurement] [seconds of the memory run]'
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { bis, gestellStarten, nurLoopback } from '../ui/tests/rtc_gestell.mjs';

const programm = process.argv[2];
if (!programm) throw new Error('usage: node bench/rtc_teilen_vergleich.mjs <korvane-headless> [s] [memory s]');
const SEKUNDEN = Number(process.argv[3] ?? 20);
const SPEICHER_S = Number(process.argv[4] ?? 600);
nurLoopback();

const TAKT = 100; // clock ticks per second of /proc/<pid>/stat
const cpuSekunden = (pid) => {
  const f = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(f[11]) + Number(f[12])) / TAKT;
};
const rssKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const warten = (ms) => new Promise((r) => setTimeout(r, ms));

// A screen that changes everywhere in every frame.
const BEWEGT = `<body style="margin:0;overflow:hidden"><canvas id=c></canvas><script>
const c=document.getElementById('c');c.width=innerWidth;c.height=innerHeight;const g=c.getContext('2d');let n=0;
(function f(){n++;g.fillStyle='hsl('+(n*3%360)+' 70% 45%)';g.fillRect(0,0,c.width,c.height);
g.fillStyle='#fff';g.font='64px sans-serif';for(let y=80;y<c.height;y+=120)g.fillText('Korvane '+n+' '+y,(n*7+y)%c.width,y);
requestAnimationFrame(f)})();</script>`;

const FPS = 15;
const BITRATE = 4_000_000;

async function messen(breite, hoehe, speicher) {
  const r = await gestellStarten({ programm, breite, hoehe, fensterHtml: BEWEGT });
  await warten(3000);
  // The reference: the same capture and encoder settings into fakesink.
  const gst = spawn(
    'gst-launch-1.0',
    [
      '-q', 'ximagesrc', `display-name=${r.ANZEIGE}`, 'use-damage=false', 'show-pointer=true', '!',
      `video/x-raw,framerate=${FPS}/1`, '!', 'videoconvert', '!', 'videoscale', '!',
      'video/x-raw,format=I420,width=[16,1920],height=[16,1080],pixel-aspect-ratio=1/1', '!',
      'vp8enc', 'deadline=1', 'threads=1', `target-bitrate=${BITRATE}`, 'end-usage=cbr', `keyframe-max-dist=${FPS * 3}`, '!',
      'fakesink', 'sync=false',
    ],
    { stdio: 'ignore' },
  );
  r.kinder.push(gst);
  await warten(2000);
  const g0 = cpuSekunden(gst.pid);
  await warten(SEKUNDEN * 1000);
  const referenz = (cpuSekunden(gst.pid) - g0) / SEKUNDEN;
  gst.kill('SIGKILL');

  const p = await r.paar('b1');
  await r.ok('hilfe_teilen_vorbereiten', {});
  await r.ok('rtc_freigabe', {});
  await r.ok('rtc_teilen', { id: 'b1', bilder_pro_s: FPS, bitrate: BITRATE, max_breite: 1920, max_hoehe: 1080 });
  await r.ok('rtc_anbieten', { id: 'b1' });
  let nr = 1;
  const zaehlen = async () => {
    const n = nr++;
    await r.ok('rtc_statistik', { id: 'b1', nr: n });
    const s = await bis(() => p.nachrichten.find((m) => m.typ === 'statistik' && m.nr === n), 10000, 'stats');
    const kodiert = s.berichte.find((b) => b.type === 'korvane-video').framesEncoded;
    const dekodiert = await p.page.evaluate(async () => {
      let d = 0;
      (await window.pc.getStats()).forEach((x) => {
        if (x.type === 'inbound-rtp' && x.kind === 'video') d = x.framesDecoded ?? 0;
      });
      return d;
    });
    return { kodiert, dekodiert };
  };
  await bis(async () => (await zaehlen()).dekodiert > FPS, 30000, 'frames decoded');
  const pid = r.headless.pid;
  const a = await zaehlen();
  const c0 = cpuSekunden(pid);
  await warten(SEKUNDEN * 1000);
  const unser = (cpuSekunden(pid) - c0) / SEKUNDEN;
  const b = await zaehlen();
  const zeile = {
    groesse: `${breite}x${hoehe}`,
    cpu_gst_launch: +referenz.toFixed(3),
    cpu_korvane: +unser.toFixed(3),
    verhaeltnis: +(unser / referenz).toFixed(2),
    kodiert: b.kodiert - a.kodiert,
    dekodiert: b.dekodiert - a.dekodiert,
    dekodiert_anteil: +((b.dekodiert - a.dekodiert) / Math.max(1, b.kodiert - a.kodiert)).toFixed(3),
  };
  if (speicher) {
    const m0 = rssKiB(pid);
    const proben = [m0];
    for (let t = 0; t < SPEICHER_S; t += 30) {
      await warten(Math.min(30, SPEICHER_S - t) * 1000);
      proben.push(rssKiB(pid));
    }
    zeile.rss_kib_verlauf = proben;
    zeile.speicher_s = SPEICHER_S;
  }
  console.log(JSON.stringify(zeile));
  await p.schliessen();
  await r.aufraeumen();
}

await messen(1280, 800, true);
await messen(1920, 1080, false);
process.exit(0);
