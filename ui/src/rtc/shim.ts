// Peer connections for an engine without its own: the subset of
// RTCPeerConnection, RTCDataChannel, tracks and getDisplayMedia the help
// section uses, carried by the back end's connection commands (rtc_*), whose
// reports arrive in order on one page channel per connection. Installed only
// where RTCPeerConnection is missing.
import { invoke, Kanal } from '../bruecke';

/** What the shim needs of the back end. */
export interface Rueckseite {
  aufrufen(befehl: string, args: Record<string, unknown>): Promise<unknown>;
  /** A page channel: `toJSON` is what a call passes. */
  kanal(rueckruf: (meldung: Meldung) => void): { toJSON(): unknown; close(): void };
}

/** What the page has of media: a canvas stream and a VP8 decoder. */
export interface Leinwand {
  strom: MediaStream;
  /** Draws a decoded frame (and closes it). */
  zeichnen(bild: { displayWidth: number; displayHeight: number; close(): void }): void;
  /** Sets the capture's size. */
  flaeche(breite: number, hoehe: number): void;
  /** Paints a picture of the capture (JPEG). */
  vorschau(jpeg: Uint8Array): void;
}
export interface Dekodierer {
  configure(c: { codec: string }): void;
  decode(chunk: unknown): void;
  close(): void;
  readonly decodeQueueSize: number;
}
export interface Umgebung {
  leinwand(): Leinwand;
  dekodierer?(ausgabe: (bild: never) => void, fehler: (e: unknown) => void): Dekodierer;
  stueck?(init: { type: 'key' | 'delta'; timestamp: number; data: Uint8Array }): unknown;
}

export type Meldung =
  | { typ: 'beschreibung'; art: 'offer' | 'answer'; sdp: string }
  | { typ: 'kandidat'; mline: number; kandidat: string }
  | { typ: 'zustand'; ice: string }
  | { typ: 'kanal_offen' | 'kanal_zu'; kanal: string }
  | { typ: 'nachricht'; kanal: string; text: string }
  | { typ: 'fehler'; text: string }
  | { typ: 'teilen_zu'; text: string }
  | { typ: 'teilen_groesse'; breite: number; hoehe: number }
  | { typ: 'vorschau'; jpeg: string }
  | { typ: 'statistik'; nr: number; berichte: Record<string, unknown>[] }
  | { typ: 'bild'; schluessel: boolean; zeit_us: number; daten: string };

const KANAELE = ['chat', 'steuerung'];
let naechsteId = 1;

function basis64(text: string): Uint8Array {
  const roh = atob(text);
  const out = new Uint8Array(roh.length);
  for (let i = 0; i < roh.length; ++i) out[i] = roh.charCodeAt(i);
  return out;
}

function fehler(name: string, text: string): Error {
  const e = name === 'TypeError' ? new TypeError(text) : new Error(text);
  e.name = name;
  return e;
}

class KvEreignisse extends EventTarget {
  /** Dispatches `e` and calls the `on<type>` handler, as the engine's objects do. */
  melden(e: Event): void {
    this.dispatchEvent(e);
    const h = (this as unknown as Record<string, unknown>)['on' + e.type];
    if (typeof h === 'function') h.call(this, e);
  }
}

export class KvDataChannel extends KvEreignisse {
  readyState: 'connecting' | 'open' | 'closing' | 'closed' = 'connecting';
  onopen: ((e: Event) => void) | null = null;
  onclose: ((e: Event) => void) | null = null;
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: ((e: Event) => void) | null = null;
  constructor(
    readonly label: string,
    private pc: KvPeerConnection,
  ) {
    super();
  }
  send(daten: unknown): void {
    if (this.readyState !== 'open') throw fehler('InvalidStateError', 'the channel is not open');
    if (typeof daten !== 'string') throw fehler('TypeError', 'only text is carried');
    this.pc.befehl('rtc_senden', { kanal: this.label, text: daten }).catch((e) => this.fehlschlag(e));
  }
  close(): void {
    if (this.readyState === 'closed') return;
    this.zu();
  }
  fehlschlag(e: unknown): void {
    const ev = new Event('error') as Event & { error?: unknown };
    ev.error = e;
    this.melden(ev);
  }
  auf(): void {
    if (this.readyState !== 'connecting') return;
    this.readyState = 'open';
    this.melden(new Event('open'));
  }
  zu(): void {
    if (this.readyState === 'closed') return;
    this.readyState = 'closed';
    this.melden(new Event('close'));
  }
}

/** The sender of the screen track: its encoding limits reach the capture. */
export class KvSender {
  private parameter: { encodings: { maxBitrate?: number; scaleResolutionDownBy?: number; maxFramerate?: number }[] } = {
    encodings: [{}],
  };
  constructor(readonly track: MediaStreamTrack | null) {}
  getParameters() {
    return structuredClone(this.parameter);
  }
  async setParameters(p: { encodings: { maxBitrate?: number; scaleResolutionDownBy?: number; maxFramerate?: number }[] }) {
    this.parameter = structuredClone(p);
  }
}

type Zustand = 'new' | 'connecting' | 'connected' | 'disconnected' | 'failed' | 'closed';
const ICE_ZU_VERBINDUNG: Record<string, Zustand> = {
  new: 'new',
  checking: 'connecting',
  connected: 'connected',
  completed: 'connected',
  disconnected: 'disconnected',
  failed: 'failed',
  closed: 'closed',
};

export class KvPeerConnection extends KvEreignisse {
  connectionState: Zustand = 'new';
  iceConnectionState = 'new';
  signalingState: 'stable' | 'have-local-offer' | 'have-remote-offer' | 'closed' = 'stable';
  localDescription: { type: string; sdp: string } | null = null;
  remoteDescription: { type: string; sdp: string } | null = null;
  onicecandidate: ((e: Event) => void) | null = null;
  ontrack: ((e: Event) => void) | null = null;
  ondatachannel: ((e: Event) => void) | null = null;
  onconnectionstatechange: ((e: Event) => void) | null = null;
  oniceconnectionstatechange: ((e: Event) => void) | null = null;

  private readonly id = `rtc-${Date.now().toString(36)}-${naechsteId++}`;
  private readonly bereit: Promise<unknown>;
  private readonly kanal: { close(): void };
  private readonly kanaele = new Map<string, KvDataChannel>();
  private senderListe: KvSender[] = [];
  private beschreibungWartet: { art: string; fertig: (sdp: string) => void; fehl: (e: Error) => void } | null = null;
  private statistikWartet = new Map<number, (b: Record<string, unknown>[]) => void>();
  private statistikNr = 1;
  private empfang: {
    leinwand: Leinwand;
    dekodierer: Dekodierer | null;
    genommen: number;
    dekodiert: number;
    breite: number;
    hoehe: number;
    angefordert: number; // when a key frame was last asked for (ms)
  } | null = null;

  constructor(
    konfig: { iceServers?: unknown[]; iceTransportPolicy?: string } = {},
    private rueckseite: Rueckseite = standardRueckseite,
    private umgebung: Umgebung | null = standardUmgebung(),
  ) {
    super();
    const kanal = rueckseite.kanal((m) => this.meldung(m));
    this.kanal = kanal;
    this.bereit = rueckseite.aufrufen('rtc_verbinden', {
      id: this.id,
      ice_servers: konfig.iceServers ?? [],
      richtlinie: konfig.iceTransportPolicy ?? 'all',
      empfangen: true,
      kanal,
    });
    // A connection the back end refused fails as a whole.
    this.bereit.catch(() => this.zustandSetzen('failed'));
  }

  /** A command of this connection, once it exists. */
  async befehl(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
    if (this.signalingState === 'closed') throw fehler('InvalidStateError', 'the connection is closed');
    await this.bereit;
    return this.rueckseite.aufrufen(name, { id: this.id, ...args });
  }

  createDataChannel(label: string): KvDataChannel {
    if (this.signalingState === 'closed') throw fehler('InvalidStateError', 'the connection is closed');
    if (!KANAELE.includes(label)) throw fehler('NotSupportedError', `no channel "${label}" here`);
    return this.kanalFuer(label);
  }

  addTrack(track: MediaStreamTrack): KvSender {
    if (this.signalingState === 'closed') throw fehler('InvalidStateError', 'the connection is closed');
    if (!aufnahmen.has(track)) throw fehler('NotSupportedError', 'only the screen capture can be sent');
    const s = new KvSender(track);
    this.senderListe.push(s);
    return s;
  }
  getSenders(): KvSender[] {
    return [...this.senderListe];
  }

  /**
   * An ICE restart needs new credentials, which the back end's peer (as its
   * WebRTC library stands) cannot give: restart offers are refused, so the
   * first failed connection ends the session like a second would.
   */
  restartIce(): void {
    this.neustartGewollt = true;
  }
  private neustartGewollt = false;

  async createOffer(o: { iceRestart?: boolean } = {}): Promise<{ type: 'offer'; sdp: string }> {
    if (o.iceRestart || this.neustartGewollt) {
      this.neustartGewollt = false;
      throw fehler('OperationError', 'ICE restart is not available');
    }
    const sender = this.senderListe[0];
    if (sender && !this.teilt) {
      const enc = sender.getParameters().encodings[0] ?? {};
      const skala = Math.max(1, enc.scaleResolutionDownBy ?? 1);
      await this.befehl('rtc_teilen', {
        bilder_pro_s: Math.round(enc.maxFramerate ?? aufnahmen.get(sender.track!)?.bilderProS ?? 15),
        bitrate: Math.round(enc.maxBitrate ?? 4_000_000),
        max_breite: Math.floor(1920 / skala),
        max_hoehe: Math.floor(1080 / skala),
      });
      this.teilt = true;
      aufnahmen.get(sender.track!)?.verbinden(this);
    }
    return { type: 'offer', sdp: await this.beschreibung('offer', () => this.befehl('rtc_anbieten')) };
  }
  private teilt = false;

  async createAnswer(): Promise<{ type: 'answer'; sdp: string }> {
    if (this.signalingState !== 'have-remote-offer') throw fehler('InvalidStateError', 'no remote offer');
    return { type: 'answer', sdp: await this.beschreibung('answer', async () => {}) };
  }

  /** The description the back end made (it sets it locally itself). */
  async setLocalDescription(d?: { type: string; sdp: string }): Promise<void> {
    if (!d) throw fehler('OperationError', 'a description is needed');
    this.localDescription = { type: d.type, sdp: d.sdp };
    this.signalingState = d.type === 'offer' ? 'have-local-offer' : 'stable';
  }

  async setRemoteDescription(d: { type: string; sdp: string }): Promise<void> {
    if (d.type !== 'offer' && d.type !== 'answer') throw fehler('TypeError', `unknown description type ${d.type}`);
    // A later offer is a restart or renegotiation, which the back end's peer cannot follow (see restartIce).
    if (d.type === 'offer' && this.remoteDescription) throw fehler('OperationError', 'ICE restart is not available');
    if (d.type === 'offer') {
      // The back end answers an offer at once; the answer waits for createAnswer.
      this.beschreibungWartet = null;
      this.vorab = new Promise<string>((fertig, fehl) => {
        this.beschreibungWartet = { art: 'answer', fertig, fehl };
      });
      this.vorab.catch(() => {});
    }
    try {
      await this.befehl('rtc_beschreibung', { art: d.type, sdp: d.sdp });
    } catch (e) {
      this.beschreibungWartet?.fehl(fehler('OperationError', textVon(e)));
      this.beschreibungWartet = null;
      this.vorab = null;
      throw fehler('OperationError', textVon(e));
    }
    this.remoteDescription = { type: d.type, sdp: d.sdp };
    this.signalingState = d.type === 'offer' ? 'have-remote-offer' : 'stable';
  }
  private vorab: Promise<string> | null = null;

  async addIceCandidate(c?: { candidate?: string; sdpMLineIndex?: number | null } | null): Promise<void> {
    if (!c?.candidate) return;
    await this.befehl('rtc_kandidat', { mline: c.sdpMLineIndex ?? 0, kandidat: c.candidate });
  }

  async getStats(): Promise<Map<string, Record<string, unknown>>> {
    const nr = this.statistikNr++;
    const berichte = await new Promise<Record<string, unknown>[]>((fertig, fehl) => {
      this.statistikWartet.set(nr, fertig);
      this.befehl('rtc_statistik', { nr }).catch((e) => {
        this.statistikWartet.delete(nr);
        fehl(e);
      });
    });
    return new Map(this.ergaenzt(berichte).map((b) => [String(b.id ?? b.type), b]));
  }

  /** The video records the diagnosis reads, where webrtcbin has none: from the layer's and the decoder's counts. */
  private ergaenzt(berichte: Record<string, unknown>[]): Record<string, unknown>[] {
    const eigen = berichte.find((b) => b.type === 'korvane-video') ?? {};
    const out = [...berichte];
    const video = (typ: string) => out.find((b) => b.type === typ && (b.kind ?? 'video') === 'video');
    if (this.teilt) {
      const o = video('outbound-rtp') ?? (out.push({ type: 'outbound-rtp', id: 'korvane-gesendet', kind: 'video' }), out[out.length - 1]);
      o.framesEncoded ??= eigen.framesEncoded;
      o.framesSent ??= eigen.framesEncoded;
      o.frameWidth ??= eigen.frameWidth;
      o.frameHeight ??= eigen.frameHeight;
    }
    if (this.empfang) {
      const i = video('inbound-rtp') ?? (out.push({ type: 'inbound-rtp', id: 'korvane-empfangen', kind: 'video' }), out[out.length - 1]);
      i.framesReceived ??= eigen.framesReceived;
      i.framesDecoded = this.empfang.dekodiert;
      i.frameWidth = this.empfang.breite;
      i.frameHeight = this.empfang.hoehe;
    }
    return out;
  }

  close(): void {
    if (this.signalingState === 'closed') return;
    this.bereit.then(() => this.rueckseite.aufrufen('rtc_schliessen', { id: this.id })).catch(() => {});
    this.signalingState = 'closed';
    this.connectionState = 'closed';
    this.iceConnectionState = 'closed';
    for (const k of this.kanaele.values()) k.zu();
    this.beschreibungWartet?.fehl(fehler('InvalidStateError', 'the connection is closed'));
    this.beschreibungWartet = null;
    this.empfang?.dekodierer?.close();
    for (const s of this.senderListe) if (s.track) aufnahmen.get(s.track)?.trennen(this);
    this.kanal.close();
  }

  private async beschreibung(art: 'offer' | 'answer', start: () => Promise<unknown>): Promise<string> {
    if (art === 'answer' && this.vorab) {
      const v = this.vorab;
      this.vorab = null;
      return v;
    }
    const p = new Promise<string>((fertig, fehl) => {
      this.beschreibungWartet = { art, fertig, fehl };
    });
    try {
      await start();
    } catch (e) {
      this.beschreibungWartet = null;
      throw fehler('OperationError', textVon(e));
    }
    return p;
  }

  private kanalFuer(label: string): KvDataChannel {
    let k = this.kanaele.get(label);
    if (!k) {
      k = new KvDataChannel(label, this);
      this.kanaele.set(label, k);
    }
    return k;
  }

  private zustandSetzen(z: Zustand): void {
    if (this.connectionState === z || this.connectionState === 'closed') return;
    this.connectionState = z;
    this.melden(new Event('connectionstatechange'));
  }

  /** One report of the back end, in order. */
  private meldung(m: Meldung): void {
    if (this.signalingState === 'closed') return;
    switch (m.typ) {
      case 'beschreibung':
        if (this.beschreibungWartet?.art === m.art) {
          this.beschreibungWartet.fertig(m.sdp);
          this.beschreibungWartet = null;
        }
        break;
      case 'kandidat': {
        const e = new Event('icecandidate') as Event & { candidate: unknown };
        e.candidate = { candidate: m.kandidat, sdpMLineIndex: m.mline, sdpMid: null, toJSON: () => ({ candidate: m.kandidat, sdpMLineIndex: m.mline }) };
        this.melden(e);
        break;
      }
      case 'zustand':
        this.iceConnectionState = m.ice;
        this.melden(new Event('iceconnectionstatechange'));
        this.zustandSetzen(ICE_ZU_VERBINDUNG[m.ice] ?? 'new');
        break;
      case 'kanal_offen': {
        const neu = !this.kanaele.has(m.kanal);
        const k = this.kanalFuer(m.kanal);
        if (neu) {
          const e = new Event('datachannel') as Event & { channel: KvDataChannel };
          e.channel = k;
          this.melden(e);
        }
        k.auf();
        break;
      }
      case 'kanal_zu':
        this.kanaele.get(m.kanal)?.zu();
        break;
      case 'nachricht': {
        const k = this.kanaele.get(m.kanal);
        if (k?.readyState === 'open') k.melden(new MessageEvent('message', { data: m.text }));
        break;
      }
      case 'fehler':
        for (const k of this.kanaele.values()) if (k.readyState === 'open') k.fehlschlag(m.text);
        if (this.beschreibungWartet) {
          this.beschreibungWartet.fehl(fehler('OperationError', m.text));
          this.beschreibungWartet = null;
        }
        break;
      case 'teilen_zu':
        for (const s of this.senderListe) if (s.track) aufnahmen.get(s.track)?.beenden();
        break;
      case 'teilen_groesse':
        for (const s of this.senderListe) if (s.track) aufnahmen.get(s.track)?.groesse(m.breite, m.hoehe);
        break;
      case 'vorschau':
        for (const s of this.senderListe) if (s.track) aufnahmen.get(s.track)?.vorschau(basis64(m.jpeg));
        break;
      case 'statistik':
        this.statistikWartet.get(m.nr)?.(m.berichte);
        this.statistikWartet.delete(m.nr);
        break;
      case 'bild':
        this.bild(m);
        break;
    }
  }

  /** A received VP8 frame: decoded onto the canvas whose stream is the track. */
  private bild(m: { schluessel: boolean; zeit_us: number; daten: string }): void {
    const u = this.umgebung;
    if (!u?.dekodierer || !u.stueck) return;
    if (!this.empfang) {
      const leinwand = u.leinwand();
      this.empfang = { leinwand, dekodierer: null, genommen: 0, dekodiert: 0, breite: 0, hoehe: 0, angefordert: -Infinity };
      const track = leinwand.strom.getVideoTracks()[0];
      const e = new Event('track') as Event & { track: unknown; streams: unknown[] };
      e.track = track;
      e.streams = [leinwand.strom];
      this.melden(e);
    }
    const emp = this.empfang;
    if (!emp.dekodierer) {
      // Without a key frame there is nothing to decode from: the sender is
      // asked for one rather than waiting for its next by itself.
      if (!m.schluessel) return this.genommen(true);
      emp.dekodierer = u.dekodierer(
        (bild: never) => {
          const b = bild as { displayWidth: number; displayHeight: number };
          ++emp.dekodiert;
          emp.breite = b.displayWidth;
          emp.hoehe = b.displayHeight;
          emp.leinwand.zeichnen(bild);
        },
        () => {
          emp.dekodierer?.close();
          emp.dekodierer = null; // the next key frame starts anew
        },
      );
      emp.dekodierer.configure({ codec: 'vp8' });
    }
    try {
      emp.dekodierer.decode(u.stueck({ type: m.schluessel ? 'key' : 'delta', timestamp: m.zeit_us, data: basis64(m.daten) }));
    } catch {
      emp.dekodierer = null;
    }
    this.genommen();
  }

  private genommen(schluesselFehlt = false): void {
    // Acknowledged in small batches: the back end holds frames back while
    // too many are unacknowledged, and drops to the next key frame.
    const emp = this.empfang!;
    const jetzt = Date.now();
    const anfordern = schluesselFehlt && jetzt - emp.angefordert >= 500;
    if (++emp.genommen < 4 && !anfordern) return;
    const n = emp.genommen;
    emp.genommen = 0;
    if (anfordern) emp.angefordert = jetzt;
    this.befehl('rtc_bild_genommen', anfordern ? { anzahl: n, schluesselbild: true } : { anzahl: n }).catch(() => {});
  }
}

function textVon(e: unknown): string {
  if (e && typeof e === 'object' && 'message' in e) return String((e as { message: unknown }).message);
  return String(e);
}

/** A screen capture handed out by getDisplayMedia, until a connection sends it. */
class Aufnahme {
  private verbindung: KvPeerConnection | null = null;
  private zu = false;
  constructor(
    readonly track: MediaStreamTrack & { getSettings?: () => Record<string, unknown> },
    readonly bilderProS: number,
    private leinwand: Leinwand,
  ) {}
  verbinden(pc: KvPeerConnection) {
    this.verbindung = pc;
  }
  trennen(pc: KvPeerConnection) {
    if (this.verbindung === pc) this.beenden();
  }
  groesse(b: number, h: number) {
    this.leinwand.flaeche(b, h);
    einstellungen.set(this.track, { displaySurface: 'monitor', width: b, height: h, frameRate: this.bilderProS });
  }
  vorschau(jpeg: Uint8Array) {
    if (!this.zu) this.leinwand.vorschau(jpeg);
  }
  /** The capture stopped: the track ends. */
  beenden() {
    if (this.zu) return;
    this.zu = true;
    const v = this.verbindung;
    this.verbindung = null;
    if (v && v.signalingState !== 'closed') v.befehl('rtc_teilen_beenden').catch(() => {});
    if (this.track.readyState !== 'ended') {
      this.track.stop();
      this.track.dispatchEvent(new Event('ended'));
    }
    aufnahmen.delete(this.track);
  }
}
const aufnahmen = new Map<MediaStreamTrack, Aufnahme>();
const einstellungen = new WeakMap<MediaStreamTrack, Record<string, unknown>>();

/**
 * The screen-capture request: the shell's grant first (refused: the engine's
 * NotAllowedError), then a canvas track standing for the main window's
 * monitor, sent by the connection it is added to.
 */
export async function getDisplayMedia(
  c: { video?: boolean | { frameRate?: { ideal?: number; max?: number } | number } } = {},
  rueckseite: Rueckseite = standardRueckseite,
  umgebung: Umgebung | null = standardUmgebung(),
): Promise<MediaStream> {
  if (!c.video) throw fehler('TypeError', 'video is required');
  if (!umgebung) throw fehler('NotSupportedError', 'no canvas here');
  try {
    await rueckseite.aufrufen('rtc_freigabe', {});
  } catch (e) {
    throw fehler('NotAllowedError', textVon(e));
  }
  const v = typeof c.video === 'object' ? c.video.frameRate : undefined;
  const fps = typeof v === 'number' ? v : Math.min(v?.ideal ?? 15, v?.max ?? 30);
  const leinwand = umgebung.leinwand();
  const track = leinwand.strom.getVideoTracks()[0] as MediaStreamTrack & { getSettings?: () => Record<string, unknown> };
  einstellungen.set(track, { displaySurface: 'monitor', frameRate: fps });
  const eigene = track.getSettings?.bind(track);
  track.getSettings = () => ({ ...(eigene?.() ?? {}), ...einstellungen.get(track) }) as never;
  const a = new Aufnahme(track, fps, leinwand);
  aufnahmen.set(track, a);
  const stop = track.stop.bind(track);
  track.stop = () => {
    stop();
    a.beenden();
  };
  return leinwand.strom;
}

const standardRueckseite: Rueckseite = {
  aufrufen: (befehl, args) => invoke(befehl, args),
  kanal: (rueckruf) => new Kanal<Meldung>(rueckruf),
};

/** What a canvas track needs of the engine's canvas. */
export interface Flaeche {
  width: number;
  height: number;
  getContext(art: '2d'): CanvasRenderingContext2D | null;
  captureStream(bilderProS?: number): MediaStream;
}

/**
 * A canvas whose stream is a track. Each picture painted onto it is handed
 * to the track as a frame of its own: the engine's capture of changes by
 * itself can stop after the first frames for a canvas outside the document
 * (WebKitGTK), and the video showing the track then stands still.
 */
export function leinwandAus(c: Flaeche, bild = createImageBitmap): Leinwand {
  c.width = 1280;
  c.height = 800;
  const g = c.getContext('2d')!;
  g.fillStyle = '#000';
  g.fillRect(0, 0, c.width, c.height);
  type Track = MediaStreamTrack & { requestFrame?: () => void };
  let strom = c.captureStream(0);
  let track = strom.getVideoTracks()[0] as Track;
  const vonHand = typeof track.requestFrame === 'function';
  if (!vonHand) {
    // An engine without frames on request captures changes by itself.
    track.stop();
    strom = c.captureStream();
    track = strom.getVideoTracks()[0] as Track;
  }
  const gemalt = () => {
    if (vonHand && track.readyState !== 'ended') track.requestFrame!();
  };
  gemalt();
  return {
    strom,
    zeichnen(b) {
      if (c.width !== b.displayWidth || c.height !== b.displayHeight) {
        c.width = b.displayWidth;
        c.height = b.displayHeight;
      }
      g.drawImage(b as unknown as CanvasImageSource, 0, 0);
      b.close();
      gemalt();
    },
    flaeche(b, h) {
      c.width = b;
      c.height = h;
      g.fillStyle = '#202020';
      g.fillRect(0, 0, b, h);
      gemalt();
    },
    vorschau(jpeg) {
      bild(new Blob([jpeg as BlobPart], { type: 'image/jpeg' }))
        .then((b) => {
          g.drawImage(b, 0, 0, c.width, c.height);
          b.close();
          gemalt();
        })
        .catch(() => {});
    },
  };
}

/** The engine's canvas and WebCodecs; null where there is no document. */
function standardUmgebung(): Umgebung | null {
  if (typeof document === 'undefined') return null;
  return {
    leinwand: () => leinwandAus(document.createElement('canvas')),
    dekodierer:
      typeof VideoDecoder === 'undefined'
        ? undefined
        : (ausgabe, fehl) => new VideoDecoder({ output: ausgabe as never, error: fehl }) as unknown as Dekodierer,
    stueck: typeof EncodedVideoChunk === 'undefined' ? undefined : (init) => new EncodedVideoChunk(init),
  };
}

/** Installs the shim where the engine has no peer connections of its own. */
export function installieren(w: Record<string, unknown> & { navigator?: { mediaDevices?: Record<string, unknown> } }): boolean {
  if (typeof w.RTCPeerConnection !== 'undefined') return false;
  w.RTCPeerConnection = KvPeerConnection;
  const md = (w.navigator ??= {}).mediaDevices ?? (w.navigator.mediaDevices = {});
  const ersatz = (c: Parameters<typeof getDisplayMedia>[0]) => getDisplayMedia(c);
  md.getDisplayMedia = ersatz;
  // The engine may drop the expandos of its media-devices wrapper and make a
  // new one; its prototype stays, so the capture request is replaced there too.
  const proto = Object.getPrototypeOf(md) as Record<string, unknown> | null;
  if (proto && proto !== Object.prototype && 'getDisplayMedia' in proto)
    Object.defineProperty(proto, 'getDisplayMedia', { value: ersatz, configurable: true, writable: true });
  return true;
}
