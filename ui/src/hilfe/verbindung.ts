// One help session's peer connection with the browser engine's standard
// real-time interfaces: the sharing side captures the screen and offers, the
// watching side answers; signals go through the account service. Local and
// remote descriptions are rewritten (sdp.ts) before use; candidates that come
// before the remote description wait for it.
import { invoke } from '../bruecke';
import { satz, text } from '../lib/antwort';
import { t } from '../lib/sprache';
import { sdpUmschreiben } from './sdp';

export type Rolle = 'teilend' | 'zusehend';
export interface SitzungDaten {
  id: string;
  partner: string;
  rolle: Rolle;
}

export const CHAT_MAX = 1000;
export const EINGABEN_MAX = 200;

export interface Rueckrufe {
  zustand(text: string): void;
  bild(stream: MediaStream): void;
  chat(text: string): void;
  eingaben(liste: unknown[]): void;
  kanalFehler(text: string): void;
  // The session cannot go on (a second failure, the capture ended).
  aus(grund: string, text: string): void;
}

type Signal = (typ: string, daten: string) => Promise<unknown>;

// A signal's data: the JSON text of an object, or the object itself.
function signalSatz(daten: unknown): Record<string, unknown> {
  if (typeof daten !== 'string') return satz(daten);
  try {
    return satz(JSON.parse(daten));
  } catch {
    return {};
  }
}

function beschreibungLesen(daten: unknown): RTCSessionDescriptionInit | null {
  const s = signalSatz(daten);
  const typ = text(s.type);
  if ((typ !== 'offer' && typ !== 'answer') || typeof s.sdp !== 'string') return null;
  return { type: typ, sdp: sdpUmschreiben(s.sdp) };
}

function kandidatLesen(daten: unknown): RTCIceCandidateInit | null {
  const s = signalSatz(daten);
  if (typeof s.candidate !== 'string') return null;
  return {
    candidate: s.candidate,
    sdpMid: typeof s.sdpMid === 'string' ? s.sdpMid : null,
    sdpMLineIndex: typeof s.sdpMLineIndex === 'number' ? s.sdpMLineIndex : null,
  };
}

/** The chat message of a channel message; null for anything else (dropped). */
export function chatLesen(daten: unknown): string | null {
  if (typeof daten !== 'string') return null;
  try {
    const s = satz(JSON.parse(daten));
    return typeof s.text === 'string' && s.text.length > 0 && s.text.length <= CHAT_MAX ? s.text : null;
  } catch {
    return null;
  }
}

/** The input events of a channel message, at most the first 200; null when it is no list. */
export function eingabenLesen(daten: unknown): unknown[] | null {
  if (typeof daten !== 'string') return null;
  try {
    const l = JSON.parse(daten);
    return Array.isArray(l) ? l.slice(0, EINGABEN_MAX) : null;
  } catch {
    return null;
  }
}

export class Verbindung {
  readonly pc: RTCPeerConnection;
  track: MediaStreamTrack | null = null;
  private chat: RTCDataChannel | null = null;
  private steuerung: RTCDataChannel | null = null;
  private wartend: RTCIceCandidateInit[] = [];
  private fehlschlaege = 0;
  private zu = false;
  gesendet = 0;
  letzterKanalFehler = '';

  constructor(
    readonly sitzung: SitzungDaten,
    iceServers: RTCIceServer[],
    private readonly rueckrufe: Rueckrufe,
    private readonly signal: Signal,
  ) {
    this.pc = new RTCPeerConnection({ iceServers });
    this.pc.onicecandidate = (e) => {
      if (e.candidate && !this.zu) void this.signal('ice', JSON.stringify(e.candidate.toJSON())).catch(() => undefined);
    };
    this.pc.onconnectionstatechange = () => void this.zustandGeaendert();
    this.pc.ontrack = (e) => this.rueckrufe.bild(e.streams[0] ?? new MediaStream([e.track]));
    this.pc.ondatachannel = (e) => this.kanalNehmen(e.channel);
  }

  private kanalNehmen(k: RTCDataChannel) {
    if (k.label === 'chat') this.chat = k;
    else if (k.label === 'steuerung') this.steuerung = k;
    else return;
    k.onerror = (e) => {
      this.letzterKanalFehler = text(satz(satz(e).error).message, 'error');
      this.rueckrufe.kanalFehler(this.letzterKanalFehler);
    };
    k.onmessage = (e) => {
      if (k.label === 'chat') {
        const m = chatLesen(e.data);
        if (m !== null) this.rueckrufe.chat(m);
      } else if (this.sitzung.rolle === 'teilend') {
        const l = eingabenLesen(e.data);
        if (l !== null) this.rueckrufe.eingaben(l);
      }
    };
  }

  /** The sharing side: capture, channels, offer. */
  async teilen(): Promise<void> {
    await invoke('hilfe_teilen_vorbereiten');
    const strom = await navigator.mediaDevices.getDisplayMedia({ video: { frameRate: { ideal: 15, max: 30 } }, audio: false });
    if (this.zu) {
      strom.getTracks().forEach((s) => s.stop());
      return;
    }
    const track = strom.getVideoTracks()[0];
    this.track = track;
    track.contentHint = 'detail';
    track.addEventListener('ended', () => this.rueckrufe.aus('Teilen beendet', t('Teilen beendet.', 'Sharing ended.')));
    const sender = this.pc.addTrack(track, strom);
    try {
      const p = sender.getParameters();
      const e = satz(track.getSettings());
      const breite = typeof e.width === 'number' ? e.width : 0;
      const hoehe = typeof e.height === 'number' ? e.height : 0;
      if (!p.encodings || p.encodings.length === 0) p.encodings = [{}];
      p.encodings[0].maxBitrate = 4_000_000;
      p.encodings[0].scaleResolutionDownBy = Math.max(1, breite / 1920, hoehe / 1080);
      await sender.setParameters(p);
    } catch {
      // The engine keeps its own limits.
    }
    this.kanalNehmen(this.pc.createDataChannel('chat'));
    this.kanalNehmen(this.pc.createDataChannel('steuerung'));
    await this.anbieten(false);
    void invoke('hilfe_hinweis', { text: `🔴 ${this.sitzung.partner} ${t('sieht deinen Bildschirm', 'sees your screen')}`, steuerung: false }).catch(
      () => undefined,
    );
  }

  private async anbieten(neustart: boolean) {
    const angebot = await this.pc.createOffer(neustart ? { iceRestart: true } : undefined);
    await this.pc.setLocalDescription({ type: 'offer', sdp: sdpUmschreiben(angebot.sdp ?? '') });
    await this.signal('offer', JSON.stringify(this.pc.localDescription));
  }

  /** A signal of this session from the other side. */
  async signalNehmen(art: string, daten: unknown): Promise<void> {
    if (this.zu) return;
    if (art === 'ice') {
      const k = kandidatLesen(daten);
      if (!k) return;
      if (!this.pc.remoteDescription) this.wartend.push(k);
      else await this.pc.addIceCandidate(k).catch(() => undefined);
      return;
    }
    if (art === 'neustart') {
      if (this.sitzung.rolle === 'teilend') await this.anbieten(true).catch(() => this.ohneNeustart());
      return;
    }
    const b = beschreibungLesen(daten);
    if (!b || (art !== 'offer' && art !== 'answer') || b.type !== art) return;
    if (art === 'offer' && this.sitzung.rolle !== 'zusehend') return;
    if (art === 'answer' && this.sitzung.rolle !== 'teilend') return;
    // A later offer is the other side's ICE restart.
    const neustart = art === 'offer' && this.pc.remoteDescription !== null;
    try {
      await this.pc.setRemoteDescription(b);
    } catch (e) {
      if (neustart) return this.ohneNeustart();
      throw e;
    }
    for (const k of this.wartend.splice(0)) await this.pc.addIceCandidate(k).catch(() => undefined);
    if (art === 'offer') {
      const antwort = await this.pc.createAnswer();
      await this.pc.setLocalDescription({ type: 'answer', sdp: sdpUmschreiben(antwort.sdp ?? '') });
      await this.signal('answer', JSON.stringify(this.pc.localDescription));
    }
  }

  private async zustandGeaendert() {
    const z = this.pc.connectionState;
    if (this.zu) return;
    if (z === 'connected') {
      this.rueckrufe.zustand(
        (await this.ueberRelay()) ? t('Verbunden · über unseren Server (TURN)', 'Connected · via our server (TURN)') : t('Verbunden · direkt', 'Connected · direct'),
      );
    } else if (z === 'disconnected') this.rueckrufe.zustand(t('Unterbrochen …', 'Interrupted …'));
    else if (z === 'failed') {
      this.fehlschlaege++;
      if (this.fehlschlaege >= 2) {
        this.rueckrufe.zustand(t('Verbindung fehlgeschlagen', 'Connection failed'));
        this.rueckrufe.aus('Verbindung fehlgeschlagen', t('Verbindung fehlgeschlagen', 'Connection failed'));
        return;
      }
      this.rueckrufe.zustand(t('Unterbrochen …', 'Interrupted …'));
      if (this.sitzung.rolle === 'teilend') await this.anbieten(true).catch(() => this.ohneNeustart());
      else await this.signal('neustart', '').catch(() => undefined);
    } else if (z === 'new' || z === 'connecting') this.rueckrufe.zustand(t('Verbinde …', 'Connecting …'));
  }

  /** An engine that cannot restart ICE: the failure ends the session as a second one would. */
  private ohneNeustart(): void {
    if (this.zu) return;
    this.rueckrufe.zustand(t('Verbindung fehlgeschlagen', 'Connection failed'));
    this.rueckrufe.aus('Verbindung fehlgeschlagen', t('Verbindung fehlgeschlagen', 'Connection failed'));
  }

  /** Whether the chosen candidate pair goes through a relay. */
  async ueberRelay(): Promise<boolean> {
    try {
      const stats = await this.pc.getStats();
      let paar: any = null;
      stats.forEach((s: any) => {
        if (s.type === 'transport' && s.selectedCandidatePairId) paar = stats.get(s.selectedCandidatePairId) ?? paar;
      });
      if (!paar)
        stats.forEach((s: any) => {
          if (s.type === 'candidate-pair' && (s.selected || (s.nominated && s.state === 'succeeded'))) paar = s;
        });
      if (!paar) return false;
      const lokal: any = stats.get(paar.localCandidateId);
      const fern: any = stats.get(paar.remoteCandidateId);
      return lokal?.candidateType === 'relay' || fern?.candidateType === 'relay';
    } catch {
      return false;
    }
  }

  chatSenden(nachricht: string): boolean {
    if (!this.chat || this.chat.readyState !== 'open' || nachricht.length === 0 || nachricht.length > CHAT_MAX) return false;
    this.chat.send(JSON.stringify({ text: nachricht }));
    return true;
  }

  eingabenSenden(liste: unknown[]): void {
    if (!this.steuerung || this.steuerung.readyState !== 'open' || liste.length === 0) return;
    try {
      this.steuerung.send(JSON.stringify(liste));
      this.gesendet++;
    } catch (e) {
      this.letzterKanalFehler = String(e);
    }
  }

  schliessen(): void {
    if (this.zu) return;
    this.zu = true;
    this.track?.stop();
    this.pc.close();
  }
}
