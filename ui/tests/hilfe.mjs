// The help section "🤝 Hilfe" in Debian's Chromium against a scripted back
// end (tests/geruest.mjs): the long poll, requests both ways, a session on
// the sharing and on the watching side with a stand-in peer connection, the
// watcher's input, the chat, and the way to the browser when real-time media
// is missing.
// node tests/hilfe.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ausfuehren, bis, fotos, grund, kontoPfade, seiteOeffnen, test } from './geruest.mjs';

const bricht = (message) => {
  throw { code: 'other', message };
};
const aufrufeVon = (aufrufe, cmd) => aufrufe.filter((a) => a.cmd === cmd).map((a) => a.args);
const kontoVon = (aufrufe, pfad) => aufrufe.filter((a) => a.cmd === 'konto' && a.args.path === pfad).map((a) => a.args.body);
const B = 'x-google-start-bitrate=1500;x-google-min-bitrate=600;x-google-max-bitrate=4000';
const SITZUNG = 'sitzung1234';

// The long poll as the test answers it: each call waits until the test gives
// it an answer or a failure.
function warteschlange() {
  const offen = [];
  let nr = 0;
  const q = {
    koerper: [],
    warten(body) {
      q.koerper.push(body);
      return new Promise((ok, nein) => offen.push({ ok, nein }));
    },
    async naechste(n) {
      await bis(() => q.koerper.length >= n && offen.length > 0, `poll ${n} arrives`);
    },
    async ereignisse(...e) {
      await bis(() => offen.length > 0, 'a poll is waiting');
      nr += e.length;
      offen.shift().ok({ nr, ereignisse: e });
    },
    async roh(antwort) {
      await bis(() => offen.length > 0, 'a poll is waiting');
      if (typeof antwort?.nr === 'number' && antwort.nr > nr) nr = antwort.nr;
      offen.shift().ok(antwort);
    },
    async fehler(text) {
      await bis(() => offen.length > 0, 'a poll is waiting');
      offen.shift().nein({ code: 'other', message: text });
    },
  };
  return q;
}

// A peer connection, data channels and the screen capture standing in for the engine's.
function stellvertreter() {
  window.__pcs = [];
  class Kanal {
    constructor(label) {
      this.label = label;
      this.readyState = 'open';
      this.gesendet = [];
    }
    send(d) {
      this.gesendet.push(d);
    }
    close() {
      this.readyState = 'closed';
    }
  }
  window.__Kanal = Kanal;
  class PC {
    constructor(cfg) {
      this.cfg = cfg;
      this.lokal = null;
      this.fern = null;
      this.fernAlle = [];
      this.kandidaten = [];
      this.kanaele = [];
      this.tracks = [];
      this.connectionState = 'new';
      this.iceConnectionState = 'new';
      this.stats = window.__standardStats ?? [];
      window.__pcs.push(this);
    }
    get localDescription() {
      return this.lokal;
    }
    get remoteDescription() {
      return this.fern;
    }
    async createOffer(o) {
      this.angebotOptionen = o;
      if (window.__ohneNeustart && o?.iceRestart) throw new Error('ICE restart is not available');
      return { type: 'offer', sdp: window.__sdp };
    }
    async createAnswer() {
      return { type: 'answer', sdp: window.__sdp };
    }
    async setLocalDescription(d) {
      this.lokal = { type: d.type, sdp: d.sdp };
      // Gathering as the test asks: the candidates' types, then the end.
      if (window.__kandidaten)
        setTimeout(() => {
          for (const type of window.__kandidaten) this.onicecandidate?.({ candidate: { type, toJSON: () => ({ candidate: type }) } });
          this.onicecandidate?.({ candidate: null });
        }, 0);
    }
    async setRemoteDescription(d) {
      if (window.__ohneNeustart && d.type === 'offer' && this.fern) throw new Error('ICE restart is not available');
      this.fern = d;
      this.fernAlle.push(d);
    }
    async addIceCandidate(c) {
      this.kandidaten.push(c);
    }
    createDataChannel(l) {
      const k = new Kanal(l);
      this.kanaele.push(k);
      return k;
    }
    addTrack(track) {
      this.tracks.push(track);
      return {
        getParameters: () => ({ encodings: [{}] }),
        setParameters: async (p) => void (this.senderParameter = p),
      };
    }
    async getStats() {
      return new Map(this.stats);
    }
    close() {
      this.connectionState = 'closed';
      this.zu = true;
    }
  }
  window.RTCPeerConnection = PC;
  Object.defineProperty(navigator.mediaDevices, 'getDisplayMedia', {
    configurable: true,
    value: async (c) => {
      window.__aufnahme = { c };
      // Recorded among the commands, so the test sees what came before.
      await window.__kvFake(JSON.stringify({ cmd: 'bildschirm_aufnahme', args: {} }));
      const cv = document.createElement('canvas');
      cv.width = 1920;
      cv.height = 1080;
      cv.getContext('2d').fillRect(0, 0, 1920, 1080);
      const strom = cv.captureStream(5);
      const track = strom.getVideoTracks()[0];
      const echt = track.getSettings.bind(track);
      track.getSettings = () => ({ ...echt(), width: 1920, height: 1080, ...(window.__einstellungen ?? {}) });
      return strom;
    },
  });
}

async function hilfeOeffnen({ status = {}, konto = {}, mehr = {}, sprache = 'de', uhr = false, ohneEchtzeit = false } = {}) {
  const q = warteschlange();
  const st = { erlaubt: true, zwei_faktor_noetig: false, erreichbar_bis: Math.floor(Date.now() / 1000) + 3600, steuerung_erlaubt: true, qs_links: [], letzte: null, ...status };
  const s = await seiteOeffnen(
    grund(
      {
        auto_login: () => 'anna',
        hilfe_teilen_vorbereiten: () => null,
        ...mehr,
      },
      {
        'GET konto/hilfe': () => st,
        'GET konto/hilfe/liste': [],
        'POST konto/hilfe/warten': (b) => q.warten(b),
        [`GET konto/hilfe/sitzung/${SITZUNG}/turn`]: { ice_servers: [{ urls: 'turn:127.0.0.1:3478', username: '1:x', credential: 'k' }] },
        ...konto,
      },
    ),
    { sprache, uhr },
  );
  await s.page.evaluate(stellvertreter);
  if (ohneEchtzeit) await s.page.evaluate(() => delete window.RTCPeerConnection);
  await s.page.getByRole('tab', { name: sprache === 'en' ? '🤝 Help' : '🤝 Hilfe' }).click();
  return { ...s, q, pc: (f, arg) => s.page.evaluate(f, arg) };
}

test('the long poll sends the last number, waits nochmal_s, drops answers without fields or going back, retries after 5 s and ends on a stop text', async () => {
  const { page, aufrufe, q } = await hilfeOeffnen({ uhr: true });
  await q.naechste(1);
  assert.deepEqual(q.koerper[0], { nach: 0 });
  const anfrage = (id, von) => ({ typ: 'anfrage', anfrage: { id, von, an: 'anna', art: 'zeigen', text: '', gast: false, gueltig_s: 600 } });
  await q.roh({ nr: 2, ereignisse: [anfrage('a1', 'bert'), { typ: 'anfrage_weg', anfrage: 'a1' }], nochmal_s: 3 });
  await page.clock.runFor(2900);
  assert.equal(q.koerper.length, 1, 'no poll before nochmal_s');
  await page.clock.runFor(200);
  await q.naechste(2);
  assert.deepEqual(q.koerper[1], { nach: 2 });
  assert.equal(await page.getByText('Hilfe-Anfrage von bert').count(), 0, 'the withdrawn request is gone');

  // Missing fields: dropped, the next poll after 5 s with the same number.
  await q.roh({ ereignisse: [anfrage('a2', 'carla')] });
  await page.clock.runFor(4900);
  assert.equal(q.koerper.length, 2);
  await page.clock.runFor(200);
  await q.naechste(3);
  assert.deepEqual(q.koerper[2], { nach: 2 });
  // A number going back: its events are not taken, the number stays.
  await q.roh({ nr: 1, ereignisse: [anfrage('a3', 'dora')] });
  await q.naechste(4);
  assert.deepEqual(q.koerper[3], { nach: 2 });
  await q.ereignisse({ typ: 'unbekannt' }, anfrage('a4', 'emil'));
  await page.getByText('🤝 Hilfe-Anfrage von emil').waitFor();
  await page.screenshot({ path: join(fotos, 'hilfe-eingang-de.png') });
  assert.equal(await page.getByText(/carla|dora/).count(), 0);
  await q.naechste(5);
  assert.deepEqual(q.koerper[4], { nach: 4 });

  // Another failure: its text, and again after 5 s.
  await q.fehler('Serverfehler (HTTP 502).');
  await page.getByText('Serverfehler (HTTP 502).').waitFor();
  await page.clock.runFor(5100);
  await q.naechste(6);
  const statusVorher = kontoPfade(aufrufe).filter((p) => p === 'GET konto/hilfe').length;
  await q.fehler('Die Hilfe ist für dein Konto nicht freigeschaltet.');
  await bis(() => kontoPfade(aufrufe).filter((p) => p === 'GET konto/hilfe').length > statusVorher, 'the status is read again');
  await page.clock.runFor(20000);
  assert.equal(q.koerper.length, 6, 'the loop ended');
});

test('requests: the people, "Anfrage senden", busy and expired answers, every text in German and English', async () => {
  for (const sprache of ['de', 'en']) {
    const de = sprache === 'de';
    const bert = [{ name: 'bert', rolle: 'admin', notiz: 'Windows', in_sitzung: true, letzte: null }];
    let leute = [];
    const { page, aufrufe, q } = await hilfeOeffnen({
      sprache,
      uhr: true,
      konto: { 'GET konto/hilfe/liste': () => leute, 'POST konto/hilfe/anfrage': { id: 'a9abcdefgh', gueltig_s: 30 } },
    });
    await page.getByText(de ? 'Im Moment ist niemand erreichbar.' : 'Nobody is available at the moment.').waitFor();
    leute = bert;
    await page.clock.runFor(15000);
    await page.getByText(de ? 'in einer Sitzung' : 'in a session').waitFor();
    await page.getByText('„Windows“').waitFor();
    await page.getByRole('button', { name: de ? 'Anfragen …' : 'Request …' }).click();
    const dialog = page.getByRole('dialog', { name: de ? 'Anfrage an bert' : 'Request to bert' });
    await dialog.getByLabel(de ? 'Meinen Bildschirm zeigen' : 'Show my screen').check();
    await dialog.getByLabel(de ? 'Worum geht es? (optional)' : 'What is it about? (optional)').fill('Drucker');
    await dialog.getByRole('button', { name: de ? 'Anfrage senden' : 'Send request' }).click();
    await page.getByText(de ? 'Warte auf Antwort … (30 s)' : 'Waiting for an answer … (30 s)').waitFor();
    assert.deepEqual(kontoVon(aufrufe, 'konto/hilfe/anfrage'), [{ an: 'bert', art: 'zeigen', text: 'Drucker' }]);
    await q.ereignisse({ typ: 'antwort', anfrage: 'a9abcdefgh', angenommen: false, sitzung: null, grund: 'beschäftigt' });
    await page.getByText(de ? 'bert ist gerade in einer anderen Sitzung.' : 'bert is in another session right now.').waitFor();

    await page.getByRole('button', { name: de ? 'Anfragen …' : 'Request …' }).click();
    await page.getByRole('button', { name: de ? 'Anfrage senden' : 'Send request' }).click();
    await page.getByText(de ? 'Warte auf Antwort … (30 s)' : 'Waiting for an answer … (30 s)').waitFor();
    await page.clock.runFor(31000);
    await page.getByText(de ? 'bert hat nicht geantwortet.' : 'bert did not answer.').waitFor();
    // A late answer of the expired request changes nothing.
    await q.ereignisse({ typ: 'antwort', anfrage: 'a9abcdefgh', angenommen: false, sitzung: null, grund: 'abgelehnt' });
    await q.naechste(3);
    assert.equal(await page.getByText(de ? 'bert hat abgelehnt.' : 'bert declined.').count(), 0);
    await page.screenshot({ path: join(fotos, `hilfe-anfrage-${sprache}.png`) });
    await page.context().close();
  }
});

test('without the right or the second factor the section says so, in German and English', async () => {
  const faelle = [
    ['de', { erlaubt: false, zwei_faktor_noetig: true }, 'Für die Hilfe ist die 2-Faktor-Anmeldung nötig – bitte oben unter 🔑 Konto einrichten.'],
    ['en', { erlaubt: false, zwei_faktor_noetig: true }, 'Help needs two-factor sign-in – please set it up above under 🔑 Account.'],
  ];
  for (const [sprache, status, text] of faelle) {
    const { page, q } = await hilfeOeffnen({ sprache, status });
    await page.getByText(text).waitFor();
    assert.equal(q.koerper.length, 0, 'no poll');
    await page.context().close();
  }
  for (const [sprache, text] of [
    ['de', 'Die Hilfe ist für dein Konto noch nicht freigeschaltet.'],
    ['en', 'Help is not enabled for your account yet.'],
  ]) {
    // The shell saw the right; the section's own read finds it gone.
    let lesungen = 0;
    const { page, q } = await hilfeOeffnen({ sprache, konto: { 'GET konto/hilfe': () => ({ erlaubt: ++lesungen === 1 }) } });
    await page.getByText(text).waitFor();
    assert.equal(q.koerper.length, 0, 'no poll');
    await page.context().close();
  }
});

test('the sharing side: "Annehmen", capture after preparing, the rewritten offer, held candidates, foreign signals dropped, control with the first 200 events, the end', async () => {
  const { page, aufrufe, q, pc } = await hilfeOeffnen({
    mehr: {
      hilfe_steuerung_moeglich: () => ({ moeglich: true, grund: '' }),
      hilfe_bildschirme: () => [
        { x: 1920, y: 0, breite: 1280, hoehe: 800, primaer: false },
        { x: 0, y: 0, breite: 1920, hoehe: 1080, primaer: true },
      ],
    },
  });
  await page.evaluate(() => (window.__sdp = ['v=0', 'm=video 9 UDP/TLS/RTP/SAVPF 96', 'a=rtpmap:96 VP8/90000', ''].join('\r\n')));
  await q.ereignisse({ typ: 'anfrage', anfrage: { id: 'a1abcdefgh', von: 'bert', an: 'anna', art: 'ansehen', text: 'Drucker', gast: false, gueltig_s: 60 } });
  const karte = page.getByRole('dialog', { name: 'Hilfe-Anfrage' });
  await karte.getByText('🤝 Hilfe-Anfrage von bert').waitFor();
  await karte.getByText('bert möchte deinen Bildschirm sehen, um dir zu helfen.').waitFor();
  await karte.getByText(/^Verfällt in (60|59) s\.$/).waitFor();
  await bis(() => aufrufeVon(aufrufe, 'hilfe_aufmerksamkeit').length === 1, 'attention is drawn');
  await karte.getByRole('button', { name: 'Annehmen' }).click();
  await bis(() => kontoVon(aufrufe, 'konto/hilfe/anfrage/a1abcdefgh/antwort').length === 1, 'the answer is posted');
  assert.deepEqual(kontoVon(aufrufe, 'konto/hilfe/anfrage/a1abcdefgh/antwort'), [{ annehmen: true }]);

  await q.ereignisse({ typ: 'sitzung', sitzung: { id: SITZUNG, partner: 'bert', rolle: 'teilend' } });
  const signal = `konto/hilfe/sitzung/${SITZUNG}/signal`;
  await bis(() => kontoVon(aufrufe, signal).length === 1, 'the offer is sent');
  const [angebot] = kontoVon(aufrufe, signal);
  assert.equal(angebot.typ, 'offer');
  assert.deepEqual(JSON.parse(angebot.daten), { type: 'offer', sdp: ['v=0', 'm=video 9 UDP/TLS/RTP/SAVPF 96', 'a=rtpmap:96 VP8/90000', `a=fmtp:96 ${B}`, ''].join('\r\n') });
  const befehle = aufrufe.map((a) => a.cmd);
  assert.ok(befehle.indexOf('hilfe_teilen_vorbereiten') >= 0 && befehle.indexOf('hilfe_teilen_vorbereiten') < befehle.indexOf('bildschirm_aufnahme'), 'prepared before the capture');
  const stand = await pc(() => {
    const p = window.__pcs[0];
    return { ice: p.cfg.iceServers, c: window.__aufnahme.c, kanaele: p.kanaele.map((k) => k.label), hint: p.tracks[0].contentHint, max: p.senderParameter.encodings[0].maxBitrate };
  });
  assert.deepEqual(stand, {
    ice: [{ urls: 'turn:127.0.0.1:3478', username: '1:x', credential: 'k' }],
    c: { video: { frameRate: { ideal: 15, max: 30 } }, audio: false },
    kanaele: ['chat', 'steuerung'],
    hint: 'detail',
    max: 4000000,
  });
  await bis(() => aufrufeVon(aufrufe, 'hilfe_hinweis').length === 1, 'the notice shows');
  assert.deepEqual(aufrufeVon(aufrufe, 'hilfe_hinweis'), [{ text: '🔴 bert sieht deinen Bildschirm', steuerung: false }]);

  // A candidate before the answer waits for it; signals of another session are dropped.
  const kandidat = JSON.stringify({ candidate: 'candidate:1 1 udp 1 127.0.0.1 5000 typ host', sdpMid: '0', sdpMLineIndex: 0 });
  const antwort = (sdp) => JSON.stringify({ type: 'answer', sdp });
  await q.ereignisse(
    { typ: 'signal', sitzung: SITZUNG, signal: 'ice', daten: kandidat },
    { typ: 'signal', sitzung: 'andere12345', signal: 'answer', daten: antwort('v=0\r\nfremd\r\n') },
  );
  await q.naechste(4);
  assert.deepEqual(await pc(() => [window.__pcs[0].kandidaten.length, window.__pcs[0].fern]), [0, null]);
  await q.ereignisse({ typ: 'signal', sitzung: SITZUNG, signal: 'answer', daten: antwort('v=0\nm=video 9 UDP/TLS/RTP/SAVPF 97\na=rtpmap:97 VP8/90000\n') });
  await page.waitForFunction(() => window.__pcs[0].kandidaten.length === 1);
  assert.equal(await pc(() => window.__pcs[0].fern.sdp), `v=0\nm=video 9 UDP/TLS/RTP/SAVPF 97\na=rtpmap:97 VP8/90000\na=fmtp:97 ${B}\n`);

  // Control: input before the grant goes nowhere, afterwards the first 200 events.
  const eingaben = (n) => JSON.stringify(Array.from({ length: n }, (_, i) => ({ t: 'w', dx: 0, dy: i % 3 })));
  const steuerKanal = (daten) => pc((d) => window.__pcs[0].kanaele.find((k) => k.label === 'steuerung').onmessage({ data: d }), daten);
  await steuerKanal(eingaben(2));
  await q.ereignisse({ typ: 'steuerung', sitzung: SITZUNG, aktion: 'anfragen', durch: 'bert' });
  const frage = page.getByRole('dialog', { name: 'Steuerung' });
  await frage.getByText('🖱 bert möchte steuern').waitFor();
  // Only the monitor of the capture's size is offered.
  assert.equal(await frage.getByText('Welcher Bildschirm wird geteilt?').count(), 0);
  await frage.getByRole('button', { name: 'Erlauben' }).click();
  await bis(() => aufrufeVon(aufrufe, 'hilfe_steuerung').length === 1, 'the area is granted');
  assert.deepEqual(aufrufeVon(aufrufe, 'hilfe_steuerung'), [{ bereich: { x: 0, y: 0, breite: 1920, hoehe: 1080 } }]);
  assert.deepEqual(kontoVon(aufrufe, `konto/hilfe/sitzung/${SITZUNG}/steuerung`), [{ aktion: 'erlauben' }]);
  await bis(() => aufrufeVon(aufrufe, 'hilfe_hinweis').length === 2, 'the notice names control');
  assert.deepEqual(aufrufeVon(aufrufe, 'hilfe_hinweis')[1], { text: '🔴 bert sieht deinen Bildschirm · 🖱 bert steuert', steuerung: true });
  assert.equal(aufrufeVon(aufrufe, 'hilfe_eingabe').length, 0);
  await steuerKanal(eingaben(250));
  await steuerKanal('{"t":"m"}');
  await steuerKanal('kein json');
  await steuerKanal(eingaben(1));
  await bis(() => aufrufeVon(aufrufe, 'hilfe_eingabe').length === 2, 'the lists reach the back end');
  const listen = aufrufeVon(aufrufe, 'hilfe_eingabe').map((a) => a.eingaben.length);
  assert.deepEqual(listen, [200, 1]);

  // Withdrawn by the notice bar's button (the back end's event).
  await page.evaluate(() => window.__kvEreignis('hilfe-steuerung-entzogen', null));
  await bis(() => aufrufeVon(aufrufe, 'hilfe_steuerung').length === 2, 'the grant ends');
  assert.deepEqual(aufrufeVon(aufrufe, 'hilfe_steuerung')[1], { bereich: null });
  await bis(() => kontoVon(aufrufe, `konto/hilfe/sitzung/${SITZUNG}/steuerung`).length === 2, 'withdrawing is posted');
  await steuerKanal(eingaben(3));
  await page.screenshot({ path: join(fotos, 'hilfe-teilen-de.png') });

  // The partner ends it.
  await q.ereignisse({ typ: 'ende', sitzung: SITZUNG, durch: 'bert', grund: 'Not-Aus' });
  await page.getByText('Sitzung beendet von bert (Not-Aus).').waitFor();
  await bis(() => aufrufeVon(aufrufe, 'hilfe_hinweis').some((a) => a.text === null), 'the notice closes');
  assert.equal(await pc(() => window.__pcs[0].zu), true);
  assert.equal(aufrufeVon(aufrufe, 'hilfe_eingabe').length, 2, 'nothing after the withdrawal');
});

test('the watching side: the rewritten answer, letter-boxed pointer, wheel steps, key repeats and AltGraph, the chat limit, the emergency off', async () => {
  const { page, aufrufe, q, pc } = await hilfeOeffnen();
  const angebot = ['v=0', 'm=video 9 UDP/TLS/RTP/SAVPF 96 102', 'a=rtpmap:96 VP8/90000', 'a=rtpmap:102 H264/90000', 'a=fmtp:102 profile-level-id=42e01f;x-google-start-bitrate=900', ''].join('\n');
  await page.evaluate(() => (window.__sdp = 'v=0\nm=video 9 UDP/TLS/RTP/SAVPF 96\na=rtpmap:96 VP8/90000\na=fmtp:96 max-fr=30\n'));
  await q.ereignisse({ typ: 'sitzung', sitzung: { id: SITZUNG, partner: 'bert', rolle: 'zusehend' } });
  await page.waitForFunction(() => window.__pcs.length === 1);
  await q.ereignisse(
    { typ: 'signal', sitzung: SITZUNG, signal: 'offer', daten: JSON.stringify({ type: 'offer', sdp: angebot }) },
    { typ: 'signal', sitzung: 'andere12345', signal: 'offer', daten: JSON.stringify({ type: 'offer', sdp: 'v=0\n' }) },
  );
  const signal = `konto/hilfe/sitzung/${SITZUNG}/signal`;
  await bis(() => kontoVon(aufrufe, signal).length === 1, 'the answer is sent');
  assert.equal(await pc(() => window.__pcs[0].fern.sdp), angebot.replace('a=rtpmap:96 VP8/90000\n', `a=rtpmap:96 VP8/90000\na=fmtp:96 ${B}\n`));
  assert.deepEqual(JSON.parse(kontoVon(aufrufe, signal)[0].daten), { type: 'answer', sdp: `v=0\nm=video 9 UDP/TLS/RTP/SAVPF 96\na=rtpmap:96 VP8/90000\na=fmtp:96 max-fr=30;${B}\n` });
  await q.naechste(3);
  assert.equal(await pc(() => window.__pcs[0].fernAlle.length), 1, 'the other session’s offer is dropped');
  assert.equal(aufrufeVon(aufrufe, 'hilfe_teilen_vorbereiten').length, 0);

  // Channels and a 1600 × 900 picture arrive.
  await pc(() => {
    const p = window.__pcs[0];
    for (const l of ['chat', 'steuerung']) {
      const k = new window.__Kanal(l);
      p.kanaele.push(k);
      p.ondatachannel({ channel: k });
    }
    const cv = document.createElement('canvas');
    cv.width = 1600;
    cv.height = 900;
    const g = cv.getContext('2d');
    setInterval(() => g.fillRect(0, 0, 10, 10), 50);
    const s = cv.captureStream(10);
    p.ontrack({ streams: [s], track: s.getVideoTracks()[0] });
  });
  await page.waitForFunction(() => document.querySelector('.hilfe-bild video').videoWidth === 1600);

  // Chat: 1000 characters go, 1001 do not; an incoming one over the limit is dropped.
  const chat = (d) => pc((x) => window.__pcs[0].kanaele.find((k) => k.label === 'chat').onmessage({ data: x }), d);
  const gesendet = (label) => pc((l) => window.__pcs[0].kanaele.find((k) => k.label === l).gesendet, label);
  await chat(JSON.stringify({ text: 'x'.repeat(1001) }));
  await chat(JSON.stringify({ text: 'Hallo Anna' }));
  await page.getByText('Hallo Anna').waitFor();
  assert.equal(await page.getByText('x'.repeat(1001)).count(), 0);
  await page.getByText('Chat – Nachrichten gehen direkt an bert, nichts wird gespeichert.').waitFor();
  const feld = page.getByLabel('Nachricht');
  await feld.fill('y'.repeat(1001));
  await feld.press('Enter');
  await page.getByText('Höchstens 1000 Zeichen.').waitFor();
  await feld.fill('z'.repeat(1000));
  await feld.press('Enter');
  assert.deepEqual(await gesendet('chat'), [JSON.stringify({ text: 'z'.repeat(1000) })]);

  // Control.
  await page.getByRole('button', { name: '🖱 Steuerung anfragen' }).click();
  await page.getByRole('button', { name: '⏳ Angefragt – abbrechen' }).waitFor();
  assert.deepEqual(kontoVon(aufrufe, `konto/hilfe/sitzung/${SITZUNG}/steuerung`), [{ aktion: 'anfragen' }]);
  await q.ereignisse({ typ: 'steuerung', sitzung: SITZUNG, aktion: 'erlauben', durch: 'bert' });
  await page.getByText('🖱 Du steuerst: Klicke ins Bild – Maus und Tastatur gehen an bert. Beenden mit „Steuerung abgeben“.').waitFor();
  const r = await page.locator('.hilfe-bild video').boundingBox();
  const mass = Math.min(r.width / 1600, r.height / 900);
  const bild = { x: r.x + (r.width - 1600 * mass) / 2, y: r.y + (r.height - 900 * mass) / 2, w: 1600 * mass, h: 900 * mass };
  assert.ok(bild.x - r.x > 20, 'the picture is pillar-boxed');
  const pakete = async () => (await gesendet('steuerung')).map((p) => JSON.parse(p));
  // Outside the picture (in the black bar) nothing moves.
  await page.mouse.move(r.x + 5, r.y + r.height / 2);
  await page.mouse.move(bild.x + bild.w * 0.25, bild.y + bild.h * 0.75);
  await page.waitForFunction(() => window.__pcs[0].kanaele.find((k) => k.label === 'steuerung').gesendet.length === 1);
  const [[m]] = await pakete();
  assert.equal(m.t, 'm');
  assert.ok(Math.abs(m.x - 0.25) < 0.01 && Math.abs(m.y - 0.75) < 0.01, JSON.stringify(m));
  await page.mouse.down();
  await page.mouse.up();
  await page.mouse.wheel(0, 250);
  await page.mouse.wheel(-40, 0);
  await page.keyboard.down('KeyQ');
  await page.keyboard.down('Shift');
  await page.keyboard.down('KeyQ');
  await page.keyboard.up('KeyQ');
  await page.keyboard.down('Control');
  await page.keyboard.down('AltGraph');
  await page.keyboard.up('AltGraph');
  await page.keyboard.down('CapsLock');
  await page.waitForFunction(() => window.__pcs[0].kanaele.find((k) => k.label === 'steuerung').gesendet.length >= 11);
  const rest = (await pakete()).slice(1).map((l) => l.map((e) => (e.t === 'm' ? 'm' : e)));
  assert.deepEqual(rest, [
    ['m', { t: 'b', b: 0, d: true }],
    ['m', { t: 'b', b: 0, d: false }],
    [{ t: 'w', dx: 0, dy: 3 }],
    [{ t: 'w', dx: -1, dy: 0 }],
    [{ t: 'k', k: 'q', d: true }],
    [{ t: 'k', k: 'Shift', d: true }],
    [{ t: 'k', k: 'q', d: true }],
    [{ t: 'k', k: 'q', d: false }],
    [{ t: 'k', k: 'Control', d: true }],
    [{ t: 'k', k: 'Control', d: false }],
  ]);
  // Giving up control releases what is still held.
  await page.getByRole('button', { name: 'Steuerung abgeben' }).click();
  assert.deepEqual((await pakete()).at(-1), [{ t: 'k', k: 'Shift', d: false }]);
  await page.screenshot({ path: join(fotos, 'hilfe-zusehen-de.png') });

  // The emergency off ends the session with its reason.
  await page.evaluate(() => window.__kvEreignis('hilfe-not-aus', null));
  await bis(() => kontoVon(aufrufe, `konto/hilfe/sitzung/${SITZUNG}/ende`).length === 1, 'the end is posted');
  assert.deepEqual(kontoVon(aufrufe, `konto/hilfe/sitzung/${SITZUNG}/ende`), [{ grund: 'Not-Aus' }]);
  await page.getByText('Sitzung beendet (Not-Aus).').waitFor();
  assert.equal(await pc(() => window.__pcs[0].zu), true);
});

test('without real-time media the section says so and "Im Browser weitermachen" calls hilfe_im_browser, in German and English', async () => {
  for (const sprache of ['de', 'en']) {
    let versuche = 0;
    const { page, aufrufe } = await hilfeOeffnen({
      sprache,
      ohneEchtzeit: true,
      mehr: { hilfe_im_browser: () => (++versuche === 1 ? bricht(sprache === 'de' ? 'Remote-Hilfe im Browser nicht möglich.' : 'Remote help in the browser not possible.') : null) },
    });
    await page
      .getByText(
        sprache === 'de'
          ? 'Bildschirmübertragung ist in diesem Programm gerade nicht möglich (RTCPeerConnection fehlt). Du kannst die Hilfe im Browser weitermachen.'
          : 'Screen sharing is not possible in this program right now (RTCPeerConnection is missing). You can continue the help in the browser.',
      )
      .waitFor();
    const knopf = page.getByRole('button', { name: sprache === 'de' ? 'Im Browser weitermachen' : 'Continue in the browser' });
    await knopf.click();
    await page.getByText(sprache === 'de' ? 'Remote-Hilfe im Browser nicht möglich.' : 'Remote help in the browser not possible.').waitFor();
    await knopf.click();
    await bis(() => aufrufeVon(aufrufe, 'hilfe_im_browser').length === 2, 'the command is called again');
    await page.getByText(sprache === 'de' ? 'Remote-Hilfe im Browser nicht möglich.' : 'Remote help in the browser not possible.').waitFor({ state: 'detached' });
    if (sprache === 'de') await page.screenshot({ path: join(fotos, 'hilfe-ohne-echtzeit-de.png') });
    await page.context().close();
  }
});

test('control asked on the sharing side: the monitor is matched, or the reason why not, in German and English', async () => {
  const zwei = [
    { x: 1920, y: 0, breite: 1921, hoehe: 1080, primaer: false },
    { x: 0, y: 0, breite: 1920, hoehe: 1079, primaer: true },
  ];
  const faelle = [
    { sprache: 'de', moeglich: { moeglich: false, grund: 'Fernsteuerung ist nicht möglich: kein Display' }, text: 'Fernsteuerung ist nicht möglich: kein Display' },
    { sprache: 'de', moeglich: { moeglich: false }, text: 'Fernsteuerung ist nicht verfügbar.' },
    { sprache: 'en', moeglich: { moeglich: false }, text: 'Remote control is not available.' },
    { sprache: 'de', einstellungen: { displaySurface: 'window' }, text: 'Du teilst nur ein Fenster – Steuerung geht nur, wenn der ganze Bildschirm geteilt wird.' },
    { sprache: 'en', einstellungen: { displaySurface: 'window' }, text: 'You share only a window – control works only when the whole screen is shared.' },
    { sprache: 'de', monitore: [{ x: 0, y: 0, breite: 1280, hoehe: 800, primaer: true }, { x: 1280, y: 0, breite: 1024, hoehe: 768, primaer: false }], text: 'Der geteilte Bildschirm konnte keinem Monitor zugeordnet werden.' },
    { sprache: 'en', monitore: [{ x: 0, y: 0, breite: 1280, hoehe: 800, primaer: true }, { x: 1280, y: 0, breite: 1024, hoehe: 768, primaer: false }], text: 'The shared screen could not be matched to a monitor.' },
    { sprache: 'de', monitore: zwei, wahl: 'Bildschirm 2', frage: 'Welcher Bildschirm wird geteilt?', erste: 'Bildschirm 1, Hauptbildschirm', bereich: { x: 1920, y: 0, breite: 1921, hoehe: 1080 } },
    { sprache: 'en', monitore: zwei, wahl: 'Screen 1, main screen', frage: 'Which screen is shared?', erste: 'Screen 1, main screen', bereich: { x: 0, y: 0, breite: 1920, hoehe: 1079 } },
  ];
  for (const f of faelle) {
    const de = f.sprache === 'de';
    const { page, aufrufe, q } = await hilfeOeffnen({
      sprache: f.sprache,
      mehr: { hilfe_steuerung_moeglich: () => f.moeglich ?? { moeglich: true, grund: '' }, hilfe_bildschirme: () => f.monitore ?? [] },
    });
    await page.evaluate((e) => (window.__sdp = 'v=0\r\n', (window.__einstellungen = e)), f.einstellungen ?? {});
    await q.ereignisse({ typ: 'sitzung', sitzung: { id: SITZUNG, partner: 'bert', rolle: 'teilend' } });
    await bis(() => kontoVon(aufrufe, `konto/hilfe/sitzung/${SITZUNG}/signal`).length === 1, 'the offer is sent');
    await q.ereignisse({ typ: 'steuerung', sitzung: SITZUNG, aktion: 'anfragen', durch: 'bert' });
    const frage = page.getByRole('dialog', { name: de ? 'Steuerung' : 'Control' });
    await frage.getByText(de ? '🖱 bert möchte steuern' : '🖱 bert would like to take control').waitFor();
    if (f.text) {
      await frage.getByText(f.text, { exact: true }).waitFor();
      assert.equal(await frage.getByRole('button', { name: de ? 'Erlauben' : 'Allow' }).count(), 0, f.text);
      await frage.getByRole('button', { name: de ? 'Ablehnen' : 'Decline' }).click();
      await bis(() => kontoVon(aufrufe, `konto/hilfe/sitzung/${SITZUNG}/steuerung`).length === 1, 'declining is posted');
      assert.deepEqual(kontoVon(aufrufe, `konto/hilfe/sitzung/${SITZUNG}/steuerung`), [{ aktion: 'ablehnen' }]);
      assert.equal(aufrufeVon(aufrufe, 'hilfe_steuerung').length, 0);
    } else {
      await frage.getByText(f.frage).waitFor();
      await frage.getByText(f.erste, { exact: true }).waitFor();
      await frage.getByLabel(f.wahl, { exact: true }).check();
      await frage.getByRole('button', { name: de ? 'Erlauben' : 'Allow' }).click();
      await bis(() => aufrufeVon(aufrufe, 'hilfe_steuerung').length === 1, 'the chosen monitor is granted');
      assert.deepEqual(aufrufeVon(aufrufe, 'hilfe_steuerung'), [{ bereich: f.bereich }]);
      if (de) await page.screenshot({ path: join(fotos, 'hilfe-steuerung-de.png') });
    }
    await page.context().close();
  }
});

test('the diagnosis: connection kind from the chosen pair, warnings after 10 s, the text sent to the service', async () => {
  const { page, aufrufe, q, pc } = await hilfeOeffnen({ uhr: true });
  await q.ereignisse({ typ: 'sitzung', sitzung: { id: SITZUNG, partner: 'bert', rolle: 'zusehend' } });
  await page.waitForFunction(() => window.__pcs.length === 1);
  const zustand = (stats) =>
    pc((s) => {
      const p = window.__pcs[0];
      p.stats = s;
      p.connectionState = 'connected';
      p.onconnectionstatechange();
    }, stats);
  const ueberTurn = [
    ['T1', { type: 'transport', selectedCandidatePairId: 'P1' }],
    ['P1', { type: 'candidate-pair', localCandidateId: 'L1', remoteCandidateId: 'R1' }],
    ['L1', { type: 'local-candidate', candidateType: 'relay' }],
    ['R1', { type: 'remote-candidate', candidateType: 'host' }],
  ];
  await zustand([['I1', { type: 'inbound-rtp', kind: 'video', bytesReceived: 0, framesDecoded: 0 }]]);
  await page.getByText('Verbunden · direkt', { exact: true }).waitFor();
  await page.clock.runFor(9000);
  assert.equal(await page.getByRole('alert').filter({ hasText: 'Bilddaten' }).count(), 0, 'no warning before 10 s');
  await page.clock.runFor(3000);
  await page.getByText('Es kommen keine Bilddaten an.').waitFor();
  await zustand([...ueberTurn, ['I1', { type: 'inbound-rtp', kind: 'video', bytesReceived: 5000, framesDecoded: 0 }]]);
  await page.getByText('Verbunden · über unseren Server (TURN)', { exact: true }).waitFor();
  await page.clock.runFor(3000);
  await page.getByText('Bilddaten kommen an, werden aber nicht dekodiert.').waitFor();
  await page.getByText('Diagnose der Bildübertragung (aktualisiert alle 3 s)').click();
  await page.getByText(/^Verbindung: connected · ICE: new · Kandidat: relay$/).waitFor();
  await page.getByRole('button', { name: 'Diagnose senden' }).click();
  await bis(() => kontoVon(aufrufe, `konto/hilfe/sitzung/${SITZUNG}/diag`).length === 1, 'the diagnosis is sent');
  const [{ text }] = kontoVon(aufrufe, `konto/hilfe/sitzung/${SITZUNG}/diag`);
  assert.ok(text.length <= 400 && text.includes('Bilddaten kommen an, werden aber nicht dekodiert.'), text);
});

test('failures restart once and then end; the capture ending and leaving the section end the session with their reasons', async () => {
  // Watching: the first failure asks for a restart, the second ends it.
  const z = await hilfeOeffnen();
  await z.q.ereignisse({ typ: 'sitzung', sitzung: { id: SITZUNG, partner: 'bert', rolle: 'zusehend' } });
  await z.page.waitForFunction(() => window.__pcs.length === 1);
  const scheitern = () =>
    z.pc(() => {
      const p = window.__pcs[0];
      p.connectionState = 'failed';
      p.onconnectionstatechange();
    });
  const signal = `konto/hilfe/sitzung/${SITZUNG}/signal`;
  await scheitern();
  await bis(() => kontoVon(z.aufrufe, signal).length === 1, 'a restart is asked for');
  assert.equal(kontoVon(z.aufrufe, signal)[0].typ, 'neustart');
  await z.page.getByText('Unterbrochen …').waitFor();
  await scheitern();
  await bis(() => kontoVon(z.aufrufe, `konto/hilfe/sitzung/${SITZUNG}/ende`).length === 1, 'the end is posted');
  assert.deepEqual(kontoVon(z.aufrufe, `konto/hilfe/sitzung/${SITZUNG}/ende`), [{ grund: 'Verbindung fehlgeschlagen' }]);
  await z.page.getByText('Verbindung fehlgeschlagen', { exact: true }).waitFor();
  await z.page.context().close();

  // Sharing: a restart request makes a new offer with ICE restart; the capture ending ends the session.
  const t1 = await hilfeOeffnen();
  await t1.page.evaluate(() => (window.__sdp = 'v=0\r\n'));
  await t1.q.ereignisse({ typ: 'sitzung', sitzung: { id: SITZUNG, partner: 'bert', rolle: 'teilend' } });
  await bis(() => kontoVon(t1.aufrufe, signal).length === 1, 'the offer is sent');
  await t1.q.ereignisse({ typ: 'signal', sitzung: SITZUNG, signal: 'neustart', daten: '' });
  await bis(() => kontoVon(t1.aufrufe, signal).length === 2, 'the restart offer is sent');
  assert.deepEqual(await t1.pc(() => window.__pcs[0].angebotOptionen), { iceRestart: true });
  assert.equal(kontoVon(t1.aufrufe, signal)[1].typ, 'offer');
  await t1.pc(() => window.__pcs[0].tracks[0].dispatchEvent(new Event('ended')));
  await bis(() => kontoVon(t1.aufrufe, `konto/hilfe/sitzung/${SITZUNG}/ende`).length === 1, 'the end is posted');
  assert.deepEqual(kontoVon(t1.aufrufe, `konto/hilfe/sitzung/${SITZUNG}/ende`), [{ grund: 'Teilen beendet' }]);
  await t1.page.getByText('Teilen beendet.').waitFor();
  await t1.page.context().close();

  // Leaving the section.
  const w = await hilfeOeffnen({ sprache: 'en' });
  await w.q.ereignisse({ typ: 'sitzung', sitzung: { id: SITZUNG, partner: 'bert', rolle: 'zusehend' } });
  await w.page.getByText('Screen of bert').waitFor();
  await w.page.getByRole('tab', { name: '🛟 Support' }).click();
  await bis(() => kontoVon(w.aufrufe, `konto/hilfe/sitzung/${SITZUNG}/ende`).length === 1, 'the end is posted');
  assert.deepEqual(kontoVon(w.aufrufe, `konto/hilfe/sitzung/${SITZUNG}/ende`), [{ grund: 'abgemeldet' }]);
  assert.equal(await w.pc(() => window.__pcs[0].zu), true);
});

test('an engine that cannot restart ICE ends the session at the first failure, on either side', async () => {
  const signal = `konto/hilfe/sitzung/${SITZUNG}/signal`;
  const ende = `konto/hilfe/sitzung/${SITZUNG}/ende`;
  const angebot = JSON.stringify({ type: 'offer', sdp: 'v=0\r\n' });
  const faelle = [
    ['sharing, its own connection failed', 'teilend', (s) => s.pc(() => ((window.__pcs[0].connectionState = 'failed'), window.__pcs[0].onconnectionstatechange()))],
    ['sharing, asked to restart', 'teilend', (s) => s.q.ereignisse({ typ: 'signal', sitzung: SITZUNG, signal: 'neustart', daten: '' })],
    ['watching, offered a restart', 'zusehend', (s) => s.q.ereignisse({ typ: 'signal', sitzung: SITZUNG, signal: 'offer', daten: angebot })],
  ];
  for (const [fall, rolle, scheitern] of faelle) {
    const s = await hilfeOeffnen();
    await s.page.evaluate(() => ((window.__sdp = 'v=0\r\n'), (window.__ohneNeustart = true)));
    await s.q.ereignisse({ typ: 'sitzung', sitzung: { id: SITZUNG, partner: 'bert', rolle } });
    await s.page.waitForFunction(() => window.__pcs.length === 1);
    if (rolle === 'teilend') await bis(() => kontoVon(s.aufrufe, signal).length === 1, `${fall}: the offer is sent`);
    else {
      await s.q.ereignisse({ typ: 'signal', sitzung: SITZUNG, signal: 'offer', daten: angebot });
      await bis(() => kontoVon(s.aufrufe, signal).some((b) => b.typ === 'answer'), `${fall}: the answer is sent`);
    }
    await scheitern(s);
    await bis(() => kontoVon(s.aufrufe, ende).length === 1, `${fall}: the end is posted`);
    assert.deepEqual(kontoVon(s.aufrufe, ende), [{ grund: 'Verbindung fehlgeschlagen' }], fall);
    await s.page.getByText('Verbindung fehlgeschlagen', { exact: true }).waitFor();
    assert.equal(await s.pc(() => window.__pcs[0].zu), true, `${fall}: the connection is closed`);
    await s.page.context().close();
  }
});

test('quick support, the connection test and the blocked people', async () => {
  const jetzt = Math.floor(Date.now() / 1000);
  let links = [];
  let gesperrt = [{ name: 'carla' }];
  const { page, aufrufe } = await hilfeOeffnen({
    konto: {
      'GET konto/hilfe': () => ({ erlaubt: true, zwei_faktor_noetig: false, erreichbar_bis: null, qs_links: links }),
      'POST konto/hilfe/qs/link': () => {
        links = [{ id: '0a1b2c3d', code: 'ABCDEFGHJKLM', url: 'https://korvane.example/qs/#ABCDEFGHJKLM', ablauf: jetzt + 3600, erzeugt: jetzt }];
        return { id: '0a1b2c3d', code: 'ABCDEFGHJKLM', url: links[0].url, ablauf: jetzt + 3600 };
      },
      'POST konto/hilfe/qs/link/0a1b2c3d/zurueck': () => void (links = []),
      'GET konto/hilfe/turn': { ice_servers: [{ urls: 'stun:127.0.0.1:3478' }] },
      'GET konto/hilfe/sperren': () => gesperrt,
      'POST konto/hilfe/sperren': (b) => void (gesperrt = gesperrt.filter((g) => g.name !== b.name)),
    },
  });
  await page.evaluate(() => {
    window.__kopiert = [];
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (t) => void window.__kopiert.push(t) }, configurable: true });
  });
  await page.getByText('⚡ Quick Support – jemandem ohne Korvane helfen').click();
  await page.getByText(/^Der Link gilt 1 Stunde und genau einmal\./).waitFor();
  await page.getByRole('button', { name: 'Link erzeugen' }).click();
  await page.getByText('ABCD-EFGH-JKLM', { exact: true }).waitFor();
  await page.getByText(/^gültig bis \d\d:\d\d$/).waitFor();
  await page.getByRole('button', { name: '📋 Link kopieren' }).click();
  await page.waitForFunction(() => window.__kopiert.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__kopiert), ['https://korvane.example/qs/#ABCDEFGHJKLM']);
  await page.getByText(/^erzeugt \d\d:\d\d · verfällt \d\d:\d\d/).waitFor();
  // An open link keeps the event loop running, so the guest's request can arrive.
  await bis(() => kontoPfade(aufrufe).includes('POST konto/hilfe/warten'), 'the loop runs for the open link');
  await page.getByRole('button', { name: 'Zurückziehen' }).click();
  await page.getByText(/^erzeugt /).waitFor({ state: 'detached' });

  await page.evaluate(() => (window.__kandidaten = ['host', 'srflx']));
  await page.getByText('🔧 Verbindungstest').click();
  await page.getByRole('button', { name: 'Verbindung prüfen' }).click();
  const ergebnis = page.getByRole('list', { name: 'Ergebnis' });
  await ergebnis.getByText('Öffentliche Adresse ermittelt (STUN)').waitFor();
  assert.deepEqual(await ergebnis.locator('li').allInnerTexts(), [
    'Echtzeit-Übertragung vorhanden.',
    'Bildschirmaufnahme vorhanden.',
    'Verbindung im gleichen Netz möglich',
    'Öffentliche Adresse ermittelt (STUN)',
    '→ Ohne TURN klappt die Hilfe nur, wenn eine direkte Verbindung möglich ist (z. B. gleiches Netz).',
  ]);
  assert.deepEqual(await page.evaluate(() => window.__pcs.at(-1).cfg.iceServers), [{ urls: 'stun:127.0.0.1:3478' }]);

  await page.getByText('Gesperrt', { exact: true }).click();
  await page.getByText('Diese Personen sehen dich nicht und können dir keine Anfragen schicken.').waitFor();
  await page.getByRole('button', { name: 'Entsperren' }).click();
  await bis(() => aufrufe.some((a) => a.cmd === 'konto' && a.args.path === 'konto/hilfe/sperren' && a.args.method === 'POST'), 'unblocking is posted');
  assert.deepEqual(kontoVon(aufrufe, 'konto/hilfe/sperren').filter(Boolean), [{ name: 'carla', an: false }]);
  await page.getByText('carla').waitFor({ state: 'detached' });
});

test('a part of real-time media missing when the session starts: its text and "Im Browser weitermachen"', async () => {
  for (const [sprache, meldung, text, knopf] of [
    ['de', 'Das GStreamer-Element „vp8enc“ fehlt.', 'Bildschirmübertragung ist in diesem Programm gerade nicht möglich (Das GStreamer-Element „vp8enc“ fehlt.). Du kannst die Hilfe im Browser weitermachen.', 'Im Browser weitermachen'],
    ['en', 'The GStreamer element “vp8enc” is missing.', 'Screen sharing is not possible in this program right now (The GStreamer element “vp8enc” is missing.). You can continue the help in the browser.', 'Continue in the browser'],
  ]) {
    const { page, aufrufe, q } = await hilfeOeffnen({ sprache });
    await page.evaluate((m) => {
      window.RTCPeerConnection = class {
        constructor() {
          throw new Error(m);
        }
      };
    }, meldung);
    await q.ereignisse({ typ: 'sitzung', sitzung: { id: SITZUNG, partner: 'bert', rolle: 'zusehend' } });
    await page.getByText(text, { exact: true }).waitFor();
    await page.getByRole('button', { name: knopf }).click();
    await bis(() => aufrufeVon(aufrufe, 'hilfe_im_browser').length === 1, 'the command is called');
    await page.context().close();
  }
});

test('the session texts in English: watching with control and chat, sharing with its notice, ending', async () => {
  const w = await hilfeOeffnen({ sprache: 'en' });
  await w.q.ereignisse({ typ: 'anfrage', anfrage: { id: 'a1abcdefgh', von: 'bert', an: 'anna', art: 'zeigen', text: '', gast: false, gueltig_s: 60 } });
  await w.page.getByText('🤝 Help request from bert').waitFor();
  await w.page.getByText('bert would like to show you their own screen and needs help.').waitFor();
  await w.page.getByText(/^Expires in (60|59) s\.$/).waitFor();
  await w.q.ereignisse({ typ: 'anfrage', anfrage: { id: 'a2abcdefgh', von: '', an: 'anna', art: 'zeigen', text: '', gast: true, gueltig_s: 60 } });
  await w.page.getByText('⚡ Quick Support – a guest is ready').waitFor();
  await w.page.getByText('A guest would like to show you their screen through your quick-support link.').waitFor();
  assert.equal(await w.page.locator('.abzeichen').innerText(), '2', 'the badge counts the open requests');
  await w.q.ereignisse({ typ: 'sitzung', sitzung: { id: SITZUNG, partner: 'bert', rolle: 'zusehend' } });
  await w.page.getByText('Screen of bert').waitFor();
  await w.page.getByText('Connecting …').waitFor();
  await w.page.getByText('Chat – messages go straight to bert, nothing is stored.').waitFor();
  await w.page.getByText('Diagnosis of the picture transfer (updated every 3 s)').waitFor();
  await w.page.getByRole('button', { name: '🖱 Request control' }).click();
  await w.page.getByRole('button', { name: '⏳ Requested – cancel' }).waitFor();
  await w.q.ereignisse({ typ: 'steuerung', sitzung: SITZUNG, aktion: 'ablehnen', durch: 'bert' });
  await w.page.getByText('bert declined control.').waitFor();
  await w.page.getByRole('button', { name: '🖱 Request control' }).click();
  await w.q.ereignisse({ typ: 'steuerung', sitzung: SITZUNG, aktion: 'erlauben', durch: 'bert' });
  await w.page.getByText('🖱 You are in control: click into the picture – mouse and keyboard go to bert. End with “Give up control”.').waitFor();
  await w.page.getByRole('button', { name: 'Report' }).click();
  await w.page.getByText('The admin sees who, when and your text – no pictures or chat contents.').waitFor();
  await w.page.getByRole('dialog', { name: 'Report the session with bert' }).getByLabel('Text').fill('rude');
  await w.page.getByRole('dialog', { name: 'Report the session with bert' }).getByRole('button', { name: 'Report' }).click();
  await bis(() => kontoVon(w.aufrufe, 'konto/hilfe/melden').length === 1, 'the report is posted');
  assert.deepEqual(kontoVon(w.aufrufe, 'konto/hilfe/melden'), [{ sitzung: SITZUNG, text: 'rude' }]);
  await w.page.getByRole('button', { name: 'End', exact: true }).click();
  await w.page.getByText('Session with bert ended.').waitFor();
  assert.deepEqual(kontoVon(w.aufrufe, `konto/hilfe/sitzung/${SITZUNG}/ende`), [{ grund: 'beendet' }]);
  await w.page.context().close();

  const t1 = await hilfeOeffnen({
    sprache: 'en',
    mehr: { hilfe_steuerung_moeglich: () => ({ moeglich: true }), hilfe_bildschirme: () => [{ x: 0, y: 0, breite: 1920, hoehe: 1080, primaer: true }] },
  });
  await t1.page.evaluate(() => (window.__sdp = 'v=0\r\n'));
  await t1.q.ereignisse({ typ: 'sitzung', sitzung: { id: SITZUNG, partner: 'bert', rolle: 'teilend' } });
  await t1.page.getByText('You share your screen with bert').waitFor();
  await bis(() => aufrufeVon(t1.aufrufe, 'hilfe_hinweis').length === 1, 'the notice shows');
  await t1.q.ereignisse({ typ: 'steuerung', sitzung: SITZUNG, aktion: 'anfragen', durch: 'bert' });
  await t1.page.getByRole('button', { name: 'Allow' }).click();
  await bis(() => aufrufeVon(t1.aufrufe, 'hilfe_hinweis').length === 2, 'the notice names control');
  assert.deepEqual(aufrufeVon(t1.aufrufe, 'hilfe_hinweis'), [
    { text: '🔴 bert sees your screen', steuerung: false },
    { text: '🔴 bert sees your screen · 🖱 bert is in control', steuerung: true },
  ]);
  await t1.page.getByRole('button', { name: 'Withdraw control' }).click();
  await bis(() => aufrufeVon(t1.aufrufe, 'hilfe_steuerung').length === 2, 'the grant ends');
  assert.deepEqual(aufrufeVon(t1.aufrufe, 'hilfe_hinweis')[2], { text: '🔴 bert sees your screen', steuerung: false });
  await t1.q.ereignisse({ typ: 'ende', sitzung: SITZUNG, durch: '', grund: 'beendet' });
  await t1.page.getByText('Session ended.', { exact: true }).waitFor();
});

test('the connection test with the screen test: the capture between two local connections and the pictures decoded', async () => {
  for (const sprache of ['de', 'en']) {
    const de = sprache === 'de';
    const { page, aufrufe } = await hilfeOeffnen({ sprache, uhr: true, konto: { 'GET konto/hilfe/turn': { ice_servers: [] } } });
    await page.evaluate(() => {
      window.__kandidaten = ['host'];
      window.__standardStats = [['I1', { type: 'inbound-rtp', kind: 'video', framesDecoded: 42 }]];
    });
    await page.getByText(de ? '🔧 Verbindungstest' : '🔧 Connection test').click();
    await page.getByLabel(de ? 'Mit Bildschirm-Test' : 'With screen test').check();
    await page.getByRole('button', { name: de ? 'Verbindung prüfen' : 'Check connection' }).click();
    await page.waitForFunction(() => window.__pcs.length === 3);
    await page.clock.runFor(6000);
    const ergebnis = page.getByRole('list', { name: de ? 'Ergebnis' : 'Result' });
    await ergebnis.getByText(de ? 'Bildschirm-Test: 42 Bilder dekodiert.' : 'Screen test: 42 pictures decoded.').waitFor();
    assert.ok(aufrufe.findIndex((a) => a.cmd === 'hilfe_teilen_vorbereiten') < aufrufe.findIndex((a) => a.cmd === 'bildschirm_aufnahme'));
    assert.deepEqual(await page.evaluate(() => window.__pcs.map((p) => p.zu === true)), [true, true, true], 'every test connection is closed');
    await page.context().close();
  }
});

test('availability: the durations, the note, "Ich bin erreichbar", extending and ending it', async () => {
  let bis_ = null;
  const { page, aufrufe } = await hilfeOeffnen({
    konto: {
      'GET konto/hilfe': () => ({ erlaubt: true, zwei_faktor_noetig: false, erreichbar_bis: bis_, qs_links: [] }),
      'POST konto/hilfe/erreichbar': (b) => void (bis_ = b.an ? Math.floor(Date.now() / 1000) + b.minuten * 60 : null),
    },
  });
  const dauer = page.getByLabel('Dauer');
  assert.deepEqual(await dauer.locator('option').allInnerTexts(), ['30 Minuten', '1 Stunde', '2 Stunden', '4 Stunden']);
  await dauer.selectOption({ label: '2 Stunden' });
  await page.getByPlaceholder('Notiz, z. B. „kenne mich mit Windows aus“').fill('Drucker');
  await page.getByRole('button', { name: 'Ich bin erreichbar' }).click();
  await page.getByText(/^✓ Du bist erreichbar bis \d\d:\d\d$/).waitFor();
  await page.getByRole('button', { name: 'Verlängern' }).click();
  await bis(() => kontoVon(aufrufe, 'konto/hilfe/erreichbar').length === 2, 'extending is posted');
  await page.getByRole('button', { name: 'Zeit neu starten' }).click();
  await bis(() => kontoVon(aufrufe, 'konto/hilfe/erreichbar').length === 3, 'restarting is posted');
  await page.getByRole('button', { name: 'Nicht mehr erreichbar' }).click();
  await page.getByRole('button', { name: 'Ich bin erreichbar' }).waitFor();
  const posts = kontoVon(aufrufe, 'konto/hilfe/erreichbar');
  assert.deepEqual(posts[0], { an: true, minuten: 120, notiz: 'Drucker' });
  assert.ok(posts[1].minuten >= 239 && posts[1].minuten <= 240, JSON.stringify(posts[1]));
  assert.deepEqual(posts[2], { an: true, minuten: 120, notiz: 'Drucker' });
  assert.deepEqual(posts[3], { an: false });
});

await ausfuehren();
