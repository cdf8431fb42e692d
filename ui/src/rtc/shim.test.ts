import { describe, expect, it, vi } from 'vitest';
import { getDisplayMedia, installieren, KvDataChannel, KvPeerConnection, leinwandAus, type Flaeche, type Meldung, type Rueckseite, type Umgebung } from './shim';

/**
 * A scripted back end: records every call, answers from `antworten` (a
 * function may throw), and lets the test push reports on a connection's
 * channel.
 */
function rueckseite(antworten: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const aufrufe: { befehl: string; args: Record<string, unknown> }[] = [];
  const kanaele: ((m: Meldung) => void)[] = [];
  const r: Rueckseite = {
    async aufrufen(befehl, args) {
      aufrufe.push({ befehl, args });
      const a = antworten[befehl];
      return a ? a(args) : null;
    },
    kanal(rueckruf) {
      kanaele.push(rueckruf);
      let offen = true;
      const k = (m: Meldung) => offen && rueckruf(m);
      kanaele[kanaele.length - 1] = k;
      return { toJSON: () => ({ channel: kanaele.length }), close: () => (offen = false) };
    },
  };
  const melden = (m: Meldung, n = kanaele.length - 1) => kanaele[n](m);
  const von = (befehl: string) => aufrufe.filter((a) => a.befehl === befehl).map((a) => a.args);
  return { r, aufrufe, melden, von };
}

const tick = () => new Promise((f) => setTimeout(f, 0));

/** Canvas and decoder stand-ins that record what they were given. */
function umgebung() {
  const gezeichnet: unknown[] = [];
  const dekodiert: { type: string; data: Uint8Array }[] = [];
  const flaechen: number[][] = [];
  const vorschauen: number[][] = [];
  let gestoppt = 0;
  const track = () =>
    Object.assign(new EventTarget(), {
      kind: 'video',
      readyState: 'live' as 'live' | 'ended',
      stop() {
        this.readyState = 'ended';
        ++gestoppt;
      },
      getSettings: () => ({ width: 1280, height: 800 }),
    });
  const u: Umgebung = {
    leinwand() {
      const t = track();
      return {
        strom: { getVideoTracks: () => [t], getTracks: () => [t] } as unknown as MediaStream,
        zeichnen: (b) => gezeichnet.push(b),
        flaeche: (b, h) => flaechen.push([b, h]),
        vorschau: (jpeg) => vorschauen.push([...jpeg]),
      };
    },
    dekodierer: (ausgabe) => ({
      decodeQueueSize: 0,
      configure() {},
      decode(chunk) {
        dekodiert.push(chunk as never);
        ausgabe({ displayWidth: 4, displayHeight: 2, close() {} } as never);
      },
      close() {},
    }),
    stueck: (init) => init,
  };
  return { u, gezeichnet, dekodiert, flaechen, vorschauen, gestoppt: () => gestoppt };
}

describe('KvPeerConnection', () => {
  it('offers through the back end: the offer promise waits for its report, candidates become events', async () => {
    const b = rueckseite();
    const pc = new KvPeerConnection({ iceServers: [{ urls: 'stun:x' }], iceTransportPolicy: 'relay' }, b.r, null);
    const kandidaten: unknown[] = [];
    pc.onicecandidate = (e) => kandidaten.push((e as unknown as { candidate: { candidate: string } }).candidate.candidate);
    const chat = pc.createDataChannel('chat');
    expect(chat.readyState).toBe('connecting');
    const angebot = pc.createOffer();
    await tick();
    expect(b.von('rtc_verbinden')[0]).toMatchObject({ ice_servers: [{ urls: 'stun:x' }], richtlinie: 'relay' });
    expect(b.von('rtc_anbieten')).toHaveLength(1);
    let fertig = false;
    angebot.then(() => (fertig = true));
    await tick();
    expect(fertig).toBe(false);
    b.melden({ typ: 'beschreibung', art: 'offer', sdp: 'v=0 A' });
    expect(await angebot).toEqual({ type: 'offer', sdp: 'v=0 A' });
    b.melden({ typ: 'kandidat', mline: 0, kandidat: 'candidate:1 1 udp 1 127.0.0.1 5000 typ host' });
    expect(kandidaten).toEqual(['candidate:1 1 udp 1 127.0.0.1 5000 typ host']);
  });

  it('answers a remote offer with the description the back end made at once', async () => {
    const b = rueckseite();
    const pc = new KvPeerConnection({}, b.r, null);
    const remote = pc.setRemoteDescription({ type: 'offer', sdp: 'v=0 O' });
    await tick();
    // The back end reports its answer before the page asks for it.
    b.melden({ typ: 'beschreibung', art: 'answer', sdp: 'v=0 B' });
    await remote;
    expect(pc.signalingState).toBe('have-remote-offer');
    expect(await pc.createAnswer()).toEqual({ type: 'answer', sdp: 'v=0 B' });
    expect(b.von('rtc_beschreibung')).toEqual([expect.objectContaining({ art: 'offer', sdp: 'v=0 O' })]);
  });

  it('rejects a refused description and a bad type; the connection lives on', async () => {
    const b = rueckseite({
      rtc_beschreibung: () => {
        throw { code: 'other', message: 'Die Sitzungsbeschreibung ist ungültig.' };
      },
    });
    const pc = new KvPeerConnection({}, b.r, null);
    await expect(pc.setRemoteDescription({ type: 'offer', sdp: 'kaputt' })).rejects.toMatchObject({
      name: 'OperationError',
      message: 'Die Sitzungsbeschreibung ist ungültig.',
    });
    await expect(pc.setRemoteDescription({ type: 'pranswer', sdp: 'x' })).rejects.toMatchObject({ name: 'TypeError' });
    await expect(pc.createAnswer()).rejects.toMatchObject({ name: 'InvalidStateError' });
    expect(pc.signalingState).toBe('stable');
  });

  it('refuses restart offers (the first failure ends the session) and makes no offer for them', async () => {
    const b = rueckseite();
    const pc = new KvPeerConnection({}, b.r, null);
    await expect(pc.createOffer({ iceRestart: true })).rejects.toMatchObject({ name: 'OperationError' });
    pc.restartIce();
    await expect(pc.createOffer()).rejects.toMatchObject({ name: 'OperationError' });
    expect(b.von('rtc_anbieten')).toEqual([]);
  });

  it("refuses the other side's restart offer after the first and passes it nowhere", async () => {
    const b = rueckseite();
    const pc = new KvPeerConnection({}, b.r, null);
    await pc.setRemoteDescription({ type: 'offer', sdp: 'v=0 erste' });
    await expect(pc.setRemoteDescription({ type: 'offer', sdp: 'v=0 neustart' })).rejects.toMatchObject({ name: 'OperationError' });
    expect(b.von('rtc_beschreibung').map((a) => a.sdp)).toEqual(['v=0 erste']);
    expect(pc.remoteDescription?.sdp).toBe('v=0 erste');
  });

  it('maps ICE states onto connection states with events, once per change', async () => {
    const b = rueckseite();
    const pc = new KvPeerConnection({}, b.r, null);
    const gesehen: string[] = [];
    pc.onconnectionstatechange = () => gesehen.push(pc.connectionState);
    for (const ice of ['checking', 'connected', 'completed', 'disconnected', 'failed']) b.melden({ typ: 'zustand', ice });
    expect(gesehen).toEqual(['connecting', 'connected', 'disconnected', 'failed']);
    expect(pc.iceConnectionState).toBe('failed');
  });

  it('opens channels the other side made, carries text both ways, refuses binary and closed sends', async () => {
    const b = rueckseite();
    const pc = new KvPeerConnection({}, b.r, null);
    const neu: string[] = [];
    const nachrichten: string[] = [];
    pc.ondatachannel = (e) => {
      const k = (e as unknown as { channel: KvDataChannel }).channel;
      neu.push(k.label);
      k.onmessage = (m) => nachrichten.push(`${k.label}:${m.data}`);
    };
    b.melden({ typ: 'kanal_offen', kanal: 'chat' });
    b.melden({ typ: 'kanal_offen', kanal: 'chat' });
    b.melden({ typ: 'nachricht', kanal: 'chat', text: 'hallo' });
    expect(neu).toEqual(['chat']);
    expect(nachrichten).toEqual(['chat:hallo']);
    const chat = pc.createDataChannel('chat');
    expect(chat.readyState).toBe('open');
    chat.send('zurück');
    await tick();
    expect(b.von('rtc_senden')).toEqual([expect.objectContaining({ kanal: 'chat', text: 'zurück' })]);
    expect(() => chat.send(new Uint8Array(2) as never)).toThrow(TypeError);
    expect(() => pc.createDataChannel('anderer')).toThrow(/anderer/);
    const zu: string[] = [];
    chat.onclose = () => zu.push('zu');
    b.melden({ typ: 'kanal_zu', kanal: 'chat' });
    expect(zu).toEqual(['zu']);
    expect(() => chat.send('x')).toThrow(/not open/);
  });

  it('close stops the back end connection, closes channels, rejects a pending offer, ignores later reports', async () => {
    const b = rueckseite();
    const pc = new KvPeerConnection({}, b.r, null);
    b.melden({ typ: 'kanal_offen', kanal: 'steuerung' });
    const k = pc.createDataChannel('steuerung');
    const angebot = pc.createOffer();
    await tick();
    pc.close();
    await expect(angebot).rejects.toMatchObject({ name: 'InvalidStateError' });
    await tick();
    expect(b.von('rtc_schliessen')).toHaveLength(1);
    expect(k.readyState).toBe('closed');
    expect(pc.connectionState).toBe('closed');
    const zustand = pc.connectionState;
    b.melden({ typ: 'zustand', ice: 'connected' });
    expect(pc.connectionState).toBe(zustand);
    await expect(pc.addIceCandidate({ candidate: 'candidate:x' })).rejects.toMatchObject({ name: 'InvalidStateError' });
    pc.close();
    expect(b.von('rtc_schliessen')).toHaveLength(1);
  });

  it('a connection the back end refused fails', async () => {
    const b = rueckseite({
      rtc_verbinden: () => {
        throw { code: 'other', message: 'Eintrag 1 der Relay-Server ist ungültig.' };
      },
    });
    const pc = new KvPeerConnection({}, b.r, null);
    await tick();
    await tick();
    expect(pc.connectionState).toBe('failed');
    await expect(pc.createOffer()).rejects.toBeTruthy();
  });

  it('getStats answers the records of its own request', async () => {
    const b = rueckseite();
    const pc = new KvPeerConnection({}, b.r, null);
    const a = pc.getStats();
    const c = pc.getStats();
    await tick();
    const [n1, n2] = b.von('rtc_statistik').map((x) => x.nr as number);
    b.melden({ typ: 'statistik', nr: n2, berichte: [{ type: 'korvane-video', id: 'v', framesEncoded: 2 }] });
    b.melden({ typ: 'statistik', nr: n1, berichte: [{ type: 'peer-connection', id: 'pc' }] });
    expect([...(await a).keys()]).toEqual(['pc']);
    expect((await c).get('v')).toMatchObject({ framesEncoded: 2 });
  });

  it('decodes received VP8 from a key frame onto the track, acknowledging frames in batches', async () => {
    const b = rueckseite();
    const m = umgebung();
    const pc = new KvPeerConnection({}, b.r, m.u);
    const spuren: unknown[] = [];
    pc.ontrack = (e) => spuren.push((e as unknown as { streams: unknown[] }).streams[0]);
    b.melden({ typ: 'bild', schluessel: false, zeit_us: 1, daten: btoa('\x01') });
    expect(m.dekodiert).toEqual([]); // no decoding before a key frame
    b.melden({ typ: 'bild', schluessel: true, zeit_us: 2, daten: btoa('\x9d\x01\x2a') });
    b.melden({ typ: 'bild', schluessel: false, zeit_us: 3, daten: btoa('\x02') });
    b.melden({ typ: 'bild', schluessel: false, zeit_us: 4, daten: btoa('\x03') });
    expect(spuren).toHaveLength(1);
    expect(m.dekodiert.map((d) => [d.type, [...d.data]])).toEqual([
      ['key', [0x9d, 0x01, 0x2a]],
      ['delta', [2]],
      ['delta', [3]],
    ]);
    expect(m.gezeichnet).toHaveLength(3);
    await tick();
    // The frame before the key frame asked for one at once; the rest wait for a batch of four.
    expect(b.von('rtc_bild_genommen')).toEqual([expect.objectContaining({ anzahl: 1, schluesselbild: true })]);
    b.melden({ typ: 'bild', schluessel: false, zeit_us: 5, daten: btoa('\x04') });
    await tick();
    expect(b.von('rtc_bild_genommen')[1]).toEqual(expect.objectContaining({ anzahl: 4 }));
    expect(b.von('rtc_bild_genommen')[1].schluesselbild).toBeUndefined();
    // The diagnosis reads the decoded frames where the back end's records have none.
    const s = pc.getStats();
    await tick();
    const nr = b.von('rtc_statistik')[0].nr as number;
    b.melden({ typ: 'statistik', nr, berichte: [{ type: 'korvane-video', id: 'v', framesReceived: 4 }] });
    expect([...(await s).values()].find((r) => r.type === 'inbound-rtp')).toMatchObject({
      framesReceived: 4,
      framesDecoded: 4,
      frameWidth: 4,
      frameHeight: 2,
    });
  });

  it('a decoder that fails asks the back end for a key frame, at most every half second, and starts anew from it', async () => {
    const b = rueckseite();
    const m = umgebung();
    let fehler: ((e: unknown) => void) | null = null;
    let neu = 0;
    m.u.dekodierer = (ausgabe, fehl) => {
      ++neu;
      fehler = fehl;
      return { decodeQueueSize: 0, configure() {}, decode: () => ausgabe({ displayWidth: 4, displayHeight: 2, close() {} } as never), close() {} };
    };
    let jetzt = 10_000;
    const uhr = vi.spyOn(Date, 'now').mockImplementation(() => jetzt);
    try {
      const pc = new KvPeerConnection({}, b.r, m.u);
      void pc;
      const anfragen = () => b.von('rtc_bild_genommen').filter((a) => a.schluesselbild === true).length;
      b.melden({ typ: 'bild', schluessel: true, zeit_us: 1, daten: btoa('\x9d') });
      b.melden({ typ: 'bild', schluessel: false, zeit_us: 2, daten: btoa('\x01') });
      await tick();
      expect(anfragen()).toBe(0);
      fehler!(new Error('corrupt frame'));
      for (let i = 0; i < 5; ++i) b.melden({ typ: 'bild', schluessel: false, zeit_us: 3 + i, daten: btoa('\x02') });
      await tick();
      expect(anfragen()).toBe(1);
      jetzt += 500;
      b.melden({ typ: 'bild', schluessel: false, zeit_us: 9, daten: btoa('\x02') });
      await tick();
      expect(anfragen()).toBe(2);
      expect(m.gezeichnet).toHaveLength(2);
      b.melden({ typ: 'bild', schluessel: true, zeit_us: 10, daten: btoa('\x9d') });
      expect(neu).toBe(2);
      expect(m.gezeichnet).toHaveLength(3);
    } finally {
      uhr.mockRestore();
    }
  });
});

describe('getDisplayMedia', () => {
  it("asks the shell's grant first; refused is NotAllowedError and no track", async () => {
    const b = rueckseite({
      rtc_freigabe: () => {
        throw { code: 'other', message: 'Die Bildschirmfreigabe wurde nicht erlaubt.' };
      },
    });
    await expect(getDisplayMedia({ video: true }, b.r, umgebung().u)).rejects.toMatchObject({ name: 'NotAllowedError' });
    await expect(getDisplayMedia({}, b.r, umgebung().u)).rejects.toMatchObject({ name: 'TypeError' });
  });

  it('the track is sent at the asked frame rate and bitrate, is a monitor at the capture size, and ends with the capture', async () => {
    const b = rueckseite();
    const m = umgebung();
    const strom = await getDisplayMedia({ video: { frameRate: { ideal: 15, max: 30 } } }, b.r, m.u);
    const track = strom.getVideoTracks()[0] as MediaStreamTrack & EventTarget;
    const pc = new KvPeerConnection({}, b.r, null);
    const sender = pc.addTrack(track);
    await sender.setParameters({ encodings: [{ maxBitrate: 4_000_000, scaleResolutionDownBy: 2 }] });
    const angebot = pc.createOffer();
    await tick();
    await tick();
    expect(b.von('rtc_teilen')).toEqual([
      expect.objectContaining({ bilder_pro_s: 15, bitrate: 4_000_000, max_breite: 960, max_hoehe: 540 }),
    ]);
    b.melden({ typ: 'beschreibung', art: 'offer', sdp: 'v=0' });
    await angebot;
    b.melden({ typ: 'teilen_groesse', breite: 960, hoehe: 600 });
    expect(track.getSettings()).toMatchObject({ displaySurface: 'monitor', width: 960, height: 600 });
    // The capture's pictures paint the track's canvas.
    b.melden({ typ: 'vorschau', jpeg: btoa('\xff\xd8\xff') });
    expect(m.flaechen).toEqual([[960, 600]]);
    expect(m.vorschauen).toEqual([[0xff, 0xd8, 0xff]]);
    const s = pc.getStats();
    await tick();
    const nr = b.von('rtc_statistik')[0].nr as number;
    b.melden({ typ: 'statistik', nr, berichte: [{ type: 'korvane-video', id: 'v', framesEncoded: 9, frameWidth: 960 }] });
    expect([...(await s).values()].find((r) => r.type === 'outbound-rtp')).toMatchObject({ framesSent: 9, frameWidth: 960 });
    let geendet = 0;
    track.addEventListener('ended', () => ++geendet);
    b.melden({ typ: 'teilen_zu', text: 'Die Bildschirmaufnahme ist abgebrochen.' });
    expect(geendet).toBe(1);
    expect(track.readyState).toBe('ended');
    b.melden({ typ: 'vorschau', jpeg: btoa('\xff') });
    expect(m.vorschauen).toHaveLength(1); // nothing painted after the end
    // A track that is not a capture is refused.
    expect(() => pc.addTrack({} as MediaStreamTrack)).toThrow(/screen capture/);
  });

  it('stopping the track stops the capture of its connection', async () => {
    const b = rueckseite();
    const m = umgebung();
    const strom = await getDisplayMedia({ video: true }, b.r, m.u);
    const track = strom.getVideoTracks()[0];
    const pc = new KvPeerConnection({}, b.r, null);
    pc.addTrack(track);
    const angebot = pc.createOffer();
    await tick();
    await tick();
    b.melden({ typ: 'beschreibung', art: 'offer', sdp: 'v=0' });
    await angebot;
    track.stop();
    await tick();
    await tick();
    expect(b.von('rtc_teilen_beenden')).toHaveLength(1);
  });
});

describe('installieren', () => {
  it('only where the engine has no peer connection', () => {
    const eigen = function Eigen() {};
    const mit: Record<string, unknown> = { RTCPeerConnection: eigen, navigator: {} };
    expect(installieren(mit)).toBe(false);
    expect(mit.RTCPeerConnection).toBe(eigen);
    const ohne: Record<string, unknown> & { navigator: { mediaDevices?: Record<string, unknown> } } = { navigator: {} };
    expect(installieren(ohne)).toBe(true);
    expect(ohne.RTCPeerConnection).toBe(KvPeerConnection);
    expect(typeof ohne.navigator.mediaDevices?.getDisplayMedia).toBe('function');
  });

  it("replaces the engine's own capture request on its prototype, so a media-devices object made anew has the shim's", async () => {
    class Geraete {
      getDisplayMedia(): Promise<string> {
        return Promise.resolve('die eigene');
      }
    }
    const w: Record<string, unknown> & { navigator: { mediaDevices?: Record<string, unknown> } } = {
      navigator: { mediaDevices: new Geraete() as unknown as Record<string, unknown> },
    };
    try {
      expect(installieren(w)).toBe(true);
      const neu = new Geraete();
      // The shim's request (the engine's would answer 'die eigene').
      await expect(neu.getDisplayMedia()).rejects.toMatchObject({ name: 'TypeError', message: 'video is required' });
      expect(Object.getOwnPropertyNames(Object.prototype)).not.toContain('getDisplayMedia');
    } finally {
      delete (Geraete.prototype as unknown as Record<string, unknown>).getDisplayMedia;
    }
  });
});

/**
 * A canvas as the engine has it: what is painted and which frames its tracks
 * take, in order; `aufAnfrage` says whether its tracks take frames on request.
 */
function flaeche(aufAnfrage: boolean) {
  const log: string[] = [];
  const raten: (number | undefined)[] = [];
  const tracks: { readyState: string }[] = [];
  const c = {
    width: 300,
    height: 150,
    getContext: () => ({
      set fillStyle(f: string) {
        log.push(`farbe ${f}`);
      },
      fillRect: (_x: number, _y: number, b: number, h: number) => log.push(`fuellen ${b}x${h}`),
      drawImage: (b: { name: string }) => log.push(`malen ${b.name} auf ${c.width}x${c.height}`),
    }),
    captureStream(rate?: number) {
      raten.push(rate);
      const n = tracks.length;
      const t = {
        readyState: 'live',
        stop() {
          this.readyState = 'ended';
        },
        ...(aufAnfrage
          ? {
              requestFrame() {
                if (t.readyState === 'ended') throw new Error('InvalidStateError');
                log.push(`bild ${n}`);
              },
            }
          : {}),
      };
      tracks.push(t);
      return { getVideoTracks: () => [t] } as unknown as MediaStream;
    },
  };
  return { c: c as unknown as Flaeche, log, raten, tracks };
}

describe('leinwandAus', () => {
  it('hands each picture painted onto the canvas to its track as a frame: decoded frames, the capture size, previews', async () => {
    const f = flaeche(true);
    const bitmap = vi.fn(async () => ({ name: 'jpeg', close() {} }) as unknown as ImageBitmap);
    const l = leinwandAus(f.c, bitmap);
    expect(f.raten).toEqual([0]);
    expect(l.strom.getVideoTracks()[0]).toBe(f.tracks[0]);
    const bild = (name: string, b: number, h: number) => ({ name, displayWidth: b, displayHeight: h, close: () => f.log.push(`zu ${name}`) });
    l.zeichnen(bild('eins', 1280, 720));
    l.zeichnen(bild('zwei', 1280, 720));
    l.flaeche(640, 400);
    l.vorschau(new Uint8Array([0xff, 0xd8]));
    await vi.waitFor(() => expect(f.log.at(-1)).toBe('bild 0'));
    expect(f.log.filter((z) => z.startsWith('bild'))).toHaveLength(5);
    expect(f.log).toEqual([
      'farbe #000', 'fuellen 1280x800', 'bild 0',
      'malen eins auf 1280x720', 'zu eins', 'bild 0',
      'malen zwei auf 1280x720', 'zu zwei', 'bild 0',
      'farbe #202020', 'fuellen 640x400', 'bild 0',
      'malen jpeg auf 640x400', 'bild 0',
    ]);
    // An ended track takes no frames; painting goes on without an error.
    (f.tracks[0] as unknown as MediaStreamTrack).stop();
    expect(() => l.zeichnen(bild('drei', 1280, 720))).not.toThrow();
    expect(f.log.at(-1)).toBe('zu drei');
  });

  it('an engine without frames on request captures the canvas by itself, with the track asked for first stopped', () => {
    const f = flaeche(false);
    const l = leinwandAus(f.c, vi.fn());
    expect(f.raten).toEqual([0, undefined]);
    expect(f.tracks.map((t) => t.readyState)).toEqual(['ended', 'live']);
    expect(l.strom.getVideoTracks()[0]).toBe(f.tracks[1]);
    expect(() => l.zeichnen({ displayWidth: 2, displayHeight: 2, close() {}, name: 'x' } as never)).not.toThrow();
    expect(f.log.filter((z) => z.startsWith('bild'))).toEqual([]);
  });
});
