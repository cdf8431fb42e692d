// The back end's peer connection (korvane-headless, the rtc_* commands and
// their page channel) against a plain page in Debian's Chromium, in a network
// namespace with loopback only: offers either way with both data channels
// both ways, relay-only through a local coturn whose user holds ":", the
// Xvfb screen decoded in Chromium, and Chromium's VP8 passed on to the page.
// unshare -n sh -c 'ip link set lo up && node tests/rtc_schicht.mjs <korvane-headless>'
import assert from 'node:assert/strict';
import { bis, frist, gestellStarten, notieren, nurLoopback, testsLaufen, turnStarten, vp8Anbieten } from './rtc_gestell.mjs';

const programm = process.argv[2];
if (!programm) throw new Error('usage: node tests/rtc_schicht.mjs <korvane-headless>');
nurLoopback();
// The test window in one colour.
const FARBE = [20, 200, 60];
const { kinder, aufruf, ok, paar, aufraeumen } = await gestellStarten({
  programm,
  fensterHtml: '<body style="margin:0;background:rgb(20,200,60)">',
});

const hat = (liste, teil) => liste.some((n) => Object.entries(teil).every(([k, v]) => n[k] === v));

async function kanaeleBeideRichtungen(id, p) {
  await bis(
    () => hat(p.nachrichten, { typ: 'kanal_offen', kanal: 'chat' }) && hat(p.nachrichten, { typ: 'kanal_offen', kanal: 'steuerung' }),
    20000,
    `${id}: layer channels open`,
  );
  await bis(() => p.page.evaluate(() => ['chat', 'steuerung'].every((l) => window.kanaele[l]?.readyState === 'open')), 20000, `${id}: page channels open`);
  for (const kanal of ['chat', 'steuerung']) {
    await ok('rtc_senden', { id, kanal, text: `schicht auf ${kanal}` });
    await frist(p.page.evaluate((l) => window.kanaele[l].send(`seite auf ${l}`), kanal), 30000, `${id}: the page sends on ${kanal}`);
  }
  await bis(() => hat(p.nachrichten, { typ: 'nachricht', kanal: 'chat', text: 'seite auf chat' }), 10000, 'chat to the layer');
  await bis(() => hat(p.nachrichten, { typ: 'nachricht', kanal: 'steuerung', text: 'seite auf steuerung' }), 10000, 'control to the layer');
  const seite = await bis(
    async () => {
      const e = await p.page.evaluate(() => window.empfangen);
      return e.length >= 2 ? e : null;
    },
    10000,
    'both channels to the page',
  );
  assert.deepEqual(new Set(seite.map((e) => e.join('|'))), new Set(['chat|schicht auf chat', 'steuerung|schicht auf steuerung']));
}

async function gewaehlterKandidat(page) {
  const stats = page.evaluate(async () => {
    const s = await window.pc.getStats();
    let paar = null;
    s.forEach((r) => {
      if (r.type === 'transport' && r.selectedCandidatePairId) paar = s.get(r.selectedCandidatePairId);
    });
    return paar ? s.get(paar.localCandidateId)?.candidateType : null;
  });
  return frist(stats, 30000, "the page's statistics");
}

/**
 * The layer's statistics records (through the channel, with its own
 * counters) and the local candidate type of its chosen pair, chained as the
 * engine's records are: transport → candidate-pair → local-candidate.
 */
async function schichtKandidat(id, p, nr) {
  await ok('rtc_statistik', { id, nr });
  const stat = await bis(() => p.nachrichten.find((n) => n.typ === 'statistik' && n.nr === nr), 10000, 'layer stats');
  assert.ok(stat.berichte.some((r) => r.type === 'peer-connection'));
  assert.ok(stat.berichte.some((r) => r.type === 'korvane-video'));
  const nach = new Map(stat.berichte.map((r) => [r.id, r]));
  const transport = stat.berichte.find((r) => r.type === 'transport' && r.selectedCandidatePairId);
  return nach.get(nach.get(transport?.selectedCandidatePairId)?.localCandidateId)?.candidateType;
}

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

test('the layer offers: both channels both ways', async () => {
  // Only the main window makes connections.
  const fremd = await aufruf('rtc_verbinden', { id: 'a1', kanal: { channel: 999 } }, 'player');
  assert.ok('err' in fremd, JSON.stringify(fremd));
  const p = await paar('a1');
  await ok('rtc_anbieten', { id: 'a1' });
  await kanaeleBeideRichtungen('a1', p);
  assert.ok(hat(p.nachrichten, { typ: 'beschreibung', art: 'offer' }));
  assert.equal(await schichtKandidat('a1', p, 1), 'host');
  await p.schliessen();
});

test('the page offers: both channels both ways', async () => {
  const p = await paar('b1');
  const angebot = p.page.evaluate(async () => {
    for (const l of ['chat', 'steuerung']) window.nehmen(window.pc.createDataChannel(l));
    await window.pc.setLocalDescription(await window.pc.createOffer());
    window.anSchicht({ typ: 'beschreibung', art: 'offer', sdp: window.pc.localDescription.sdp });
  });
  await frist(angebot, 30000, 'the page offers');
  await kanaeleBeideRichtungen('b1', p);
  assert.ok(hat(p.nachrichten, { typ: 'beschreibung', art: 'answer' }));
  await p.schliessen();
});

test('relay only through coturn, a user holding ":"', async () => {
  const t = await turnStarten(kinder);
  const { credential } = t.server;
  const iceServers = [t.server];
  const p = await paar('c1', { iceServers, relay: true });
  await ok('rtc_anbieten', { id: 'c1' });
  await kanaeleBeideRichtungen('c1', p);
  assert.equal(await gewaehlterKandidat(p.page), 'relay');
  // The layer gathered relayed candidates only.
  const lokal = p.nachrichten.filter((n) => n.typ === 'kandidat').map((n) => / typ (\w+)/.exec(n.kandidat)?.[1]);
  assert.ok(lokal.length > 0 && lokal.every((t) => t === 'relay'), JSON.stringify(lokal));
  assert.equal(await schichtKandidat('c1', p, 7), 'relay');
  // Neither the credential nor the layer's ICE password went into an error or report text.
  const alles = JSON.stringify(p.nachrichten.filter((n) => n.typ !== 'beschreibung'));
  assert.ok(!alles.includes(credential));
  // Closing the layer's side (the page's stays open) gives its allocation back at once.
  assert.ok(!/lifetime=0/.test(t.log));
  await ok('rtc_schliessen', { id: 'c1' });
  await bis(() => /refreshed, .*lifetime=0/.test(t.log), 5000, 'the relay allocation given back');
  await p.schliessen();
  t.turn.kill('SIGTERM');
});

test('the Xvfb screen plays in Chromium: frames grow, the picture shows the window', async () => {
  // Made as the page's stand-in makes every connection: ready to receive video too.
  const p = await paar('d1', { empfangen: true });
  // Without the shell's grant no capture starts.
  assert.ok('err' in (await aufruf('rtc_freigabe', {})));
  assert.ok('err' in (await aufruf('rtc_teilen', { id: 'd1' })));
  await ok('hilfe_teilen_vorbereiten', {});
  await ok('rtc_freigabe', {});
  await ok('rtc_teilen', { id: 'd1', bilder_pro_s: 15, bitrate: 4000000, max_breite: 1920, max_hoehe: 1080 });
  await ok('rtc_anbieten', { id: 'd1' });
  const groesse = await bis(() => p.nachrichten.find((n) => n.typ === 'teilen_groesse'), 20000, 'capture size');
  assert.deepEqual([groesse.breite, groesse.hoehe], [1280, 800]);
  const frames = () =>
    p.page.evaluate(() => (window.video ? window.video.getVideoPlaybackQuality().totalVideoFrames : 0));
  await bis(async () => (await frames()) > 5, 30000, 'frames decoded');
  // The page's picture of the track: a JPEG of the capture about once a second.
  const vorschau = await bis(() => p.nachrichten.filter((n) => n.typ === 'vorschau')[1], 10000, 'previews');
  assert.deepEqual([...Buffer.from(vorschau.jpeg, 'base64').subarray(0, 2)], [0xff, 0xd8]);
  const vorher = await frames();
  await bis(async () => (await frames()) > vorher + 5, 20000, 'frames keep growing');
  const bildLesen = () =>
    p.page.evaluate(() => {
      const v = window.video;
      const c = document.createElement('canvas');
      c.width = v.videoWidth;
      c.height = v.videoHeight;
      const g = c.getContext('2d');
      g.drawImage(v, 0, 0);
      return { b: v.videoWidth, h: v.videoHeight, px: [...g.getImageData(200, 150, 1, 1).data] };
    });
  // The test window is on the screen before the tests start, but its page
  // may be painted only a little later.
  const gleich = (b) => [0, 1, 2].every((i) => Math.abs(b.px[i] - FARBE[i]) < 40);
  let bild = await bildLesen();
  await bis(async () => gleich((bild = await bildLesen())), 20000, 'the picture shows the test window').catch((e) => {
    throw new Error(`${e.message}: pixel ${bild.px} vs ${FARBE}`);
  });
  assert.deepEqual([bild.b, bild.h], [1280, 800]);
  // Stopping the capture ends the track's source.
  await ok('rtc_teilen_beenden', { id: 'd1' });
  await bis(() => hat(p.nachrichten, { typ: 'teilen_zu' }), 5000, 'capture ended');
  await p.schliessen();
});

test('the emergency off ends every connection, the sharing one too', async () => {
  const p = await paar('f1');
  const q = await paar('f2');
  await ok('hilfe_teilen_vorbereiten', {});
  await ok('rtc_freigabe', {});
  await ok('rtc_teilen', { id: 'f1' });
  await ok('rtc_anbieten', { id: 'f1' });
  await bis(() => p.nachrichten.find((n) => n.typ === 'teilen_groesse'), 20000, 'capture running');
  await ok('hilfe_not_aus', {});
  for (const id of ['f1', 'f2'])
    await bis(async () => 'err' in (await aufruf('rtc_senden', { id, kanal: 'chat', text: 'x' })), 5000, `${id} ended`);
  for (const x of [p, q]) await x.schliessen();
});

test('signing out ends every connection', async () => {
  const p = await paar('g1');
  await ok('rtc_anbieten', { id: 'g1' });
  await bis(() => hat(p.nachrichten, { typ: 'kanal_offen', kanal: 'chat' }), 20000, 'g1 connected');
  await ok('logout', { forget: false });
  await bis(async () => 'err' in (await aufruf('rtc_senden', { id: 'g1', kanal: 'chat', text: 'x' })), 5000, 'g1 ended');
  await p.schliessen();
});

test("Chromium's VP8 reaches the page as frames", async () => {
  const p = await paar('e1', { empfangen: true });
  await vp8Anbieten(p.page);
  const bilder = () => p.nachrichten.filter((n) => n.typ === 'bild');
  // A page that takes nothing gets a bounded number of frames, not a flood:
  // the frames that keep coming are dropped (the layer's count, which it
  // answers after every frame passed on before it).
  await bis(() => bilder().length >= 8, 30000, 'frames from Chromium');
  let nr = 100;
  await bis(
    async () => {
      await ok('rtc_statistik', { id: 'e1', nr: ++nr });
      const stat = await bis(() => p.nachrichten.find((n) => n.typ === 'statistik' && n.nr === nr), 10000, 'layer stats');
      return stat.berichte.find((r) => r.type === 'korvane-video').framesDropped >= 10;
    },
    30000,
    'frames dropped while the page takes none',
  );
  assert.equal(bilder().length, 8);
  // Once it takes them, frames flow again from the next key frame.
  const quittung = setInterval(() => aufruf('rtc_bild_genommen', { id: 'e1', anzahl: 8 }).catch((e) => notieren(e.message)), 100);
  try {
    await bis(() => bilder().length > 30, 30000, 'frames flow again');
  } finally {
    clearInterval(quittung);
  }
  assert.ok(bilder()[8].schluessel, 'the first frame after the drop is a key frame');
  const schluessel = bilder().find((b) => b.schluessel);
  assert.ok(schluessel, 'a key frame');
  const d = Buffer.from(schluessel.daten, 'base64');
  // A VP8 key frame: start code 9d 01 2a, then width and height.
  assert.deepEqual([...d.subarray(3, 6)], [0x9d, 0x01, 0x2a]);
  assert.deepEqual([d.readUInt16LE(6) & 0x3fff, d.readUInt16LE(8) & 0x3fff], [320, 240]);
  await p.schliessen();
});

const fehler = await testsLaufen(tests);
await aufraeumen();
process.exit(fehler ? 1 : 0);
