// A running help session: the connection's state, the picture (shared or
// watched), the chat, remote control on both sides and the diagnosis.
import { useEffect, useImperativeHandle, useRef, useState, type MutableRefObject } from 'react';
import { fehlerText, invoke, listen } from '../bruecke';
import { liste, satz, text, ja, zahl, type Satz } from '../lib/antwort';
import { konto } from '../lib/befehle';
import { t } from '../lib/sprache';
import { diagnoseWarnungen, helligkeit, type Messung } from './diagnose';
import { bildFlaeche, radSchritte, Tasten, zeigerAnteil, type Eingabe } from './steuern';
import { CHAT_MAX, Verbindung, type SitzungDaten } from './verbindung';

const CHAT_BEHALTEN = 200;
const DIAGNOSE_MS = 3000;

export interface SitzungSteuerung {
  ereignis(e: Satz): void;
}

interface Monitor {
  x: number;
  y: number;
  breite: number;
  hoehe: number;
  primaer: boolean;
}

function monitorLesen(m: unknown): Monitor | null {
  const s = satz(m);
  if (typeof s.breite !== 'number' || typeof s.hoehe !== 'number') return null;
  return { x: zahl(s.x), y: zahl(s.y), breite: s.breite, hoehe: s.hoehe, primaer: ja(s.primaer) };
}

/** The monitors that fit the capture's size within 2 pixels (primary first); a single monitor when none fits. */
export function passendeMonitore(monitore: Monitor[], breite: number, hoehe: number): Monitor[] {
  const sortiert = [...monitore].sort((a, b) => Number(b.primaer) - Number(a.primaer));
  const passend = sortiert.filter((m) => Math.abs(m.breite - breite) <= 2 && Math.abs(m.hoehe - hoehe) <= 2);
  if (passend.length === 0 && monitore.length === 1) return monitore;
  return passend;
}

type Fernsteuerung =
  | { art: 'aus' }
  | { art: 'angefragt' } // watching: asked
  | { art: 'aktiv' } // watching: controlling / sharing: allowed
  | { art: 'frage'; monitore: Monitor[]; wahl: number; hinweis: string }; // sharing: asked by the partner

export function Sitzung({
  sitzung,
  steuerungRef,
  beenden,
}: {
  sitzung: SitzungDaten;
  steuerungRef: MutableRefObject<SitzungSteuerung | null>;
  beenden: (grund: string, text: string) => void;
}) {
  const [zustand, setZustand] = useState(t('Verbinde …', 'Connecting …'));
  const [fehler, setFehler] = useState('');
  const [nachrichten, setNachrichten] = useState<{ von: string; text: string }[]>([]);
  const [entwurf, setEntwurf] = useState('');
  const [fern, setFern] = useState<Fernsteuerung>({ art: 'aus' });
  const [meldung, setMeldung] = useState('');
  const [diagnose, setDiagnose] = useState<string[]>([]);
  const [warnungen, setWarnungen] = useState<string[]>([]);
  const [ohneEchtzeit, setOhneEchtzeit] = useState('');
  const verbindung = useRef<Verbindung | null>(null);
  const video = useRef<HTMLVideoElement | null>(null);
  const fernRef = useRef(fern);
  fernRef.current = fern;
  const tasten = useRef(new Tasten());
  const verbundenSeit = useRef<number | null>(null);
  const teilend = sitzung.rolle === 'teilend';
  const partner = sitzung.partner;
  const pfad = `konto/hilfe/sitzung/${sitzung.id}`;
  const hinweisText = `🔴 ${partner} ${t('sieht deinen Bildschirm', 'sees your screen')}`;

  const steuerungBeenden = (posten: boolean) => {
    if (fernRef.current.art !== 'aktiv') return;
    setFern({ art: 'aus' });
    void invoke('hilfe_steuerung', { bereich: null }).catch(() => undefined);
    void invoke('hilfe_hinweis', { text: hinweisText, steuerung: false }).catch(() => undefined);
    if (posten) void konto('POST', `${pfad}/steuerung`, { aktion: 'entziehen' }).catch(() => undefined);
  };

  useImperativeHandle(steuerungRef, () => ({
    ereignis(e: Satz) {
      if (e.typ === 'signal') {
        void verbindung.current?.signalNehmen(text(e.signal), e.daten).catch((f) => setFehler(fehlerText(f)));
        return;
      }
      if (e.typ !== 'steuerung') return;
      const aktion = text(e.aktion);
      if (teilend && aktion === 'anfragen') void steuerungPruefen();
      if (!teilend && aktion === 'erlauben' && fernRef.current.art === 'angefragt') setFern({ art: 'aktiv' });
      if (!teilend && aktion === 'ablehnen') {
        setFern({ art: 'aus' });
        setMeldung(`${partner} ${t('hat die Steuerung abgelehnt.', 'declined control.')}`);
      }
      if (!teilend && aktion === 'entziehen') abgeben();
    },
  }));

  // The connection: relay servers first, then the peer connection.
  useEffect(() => {
    let lebt = true;
    if (typeof window.RTCPeerConnection !== 'function') {
      setOhneEchtzeit(t('RTCPeerConnection fehlt', 'RTCPeerConnection is missing'));
      return;
    }
    (async () => {
      const ice = liste(satz(await konto('GET', `${pfad}/turn`)).ice_servers, (s) => {
        const e = satz(s);
        return typeof e.urls === 'string' || Array.isArray(e.urls) ? (e as unknown as RTCIceServer) : null;
      });
      if (!lebt) return;
      const v = new Verbindung(sitzung, ice, {
        zustand: (z) => {
          setZustand(z);
          if (z.startsWith(t('Verbunden', 'Connected')) && verbundenSeit.current === null) verbundenSeit.current = Date.now();
        },
        bild: (s) => {
          if (video.current) video.current.srcObject = s;
        },
        chat: (m) => setNachrichten((l) => [...l, { von: partner, text: m }].slice(-CHAT_BEHALTEN)),
        eingaben: (l) => {
          if (fernRef.current.art === 'aktiv') void invoke('hilfe_eingabe', { eingaben: l }).catch(() => undefined);
        },
        kanalFehler: () => undefined,
        aus: (grund, meldung) => beenden(grund, meldung),
      }, (typ, daten) => konto('POST', `${pfad}/signal`, { typ, daten }));
      verbindung.current = v;
      if (teilend) {
        await v.teilen();
        if (video.current && v.track) video.current.srcObject = new MediaStream([v.track]);
      }
    })().catch((f) => {
      // Real-time media could not start here (a missing part of the engine,
      // the capture refused): the help can go on in the browser.
      if (lebt) setOhneEchtzeit(fehlerText(f));
    });
    const aus = listen('hilfe-steuerung-entzogen', () => steuerungBeenden(true));
    return () => {
      lebt = false;
      verbindung.current?.schliessen();
      verbindung.current = null;
      void aus.then((f) => f());
      if (teilend) {
        if (fernRef.current.art === 'aktiv') void invoke('hilfe_steuerung', { bereich: null }).catch(() => undefined);
        void invoke('hilfe_hinweis', { text: null }).catch(() => undefined);
      }
    };
    // One connection per session.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sitzung.id]);

  // The diagnosis, every 3 s.
  useEffect(() => {
    const zeit = setInterval(() => void diagnoseLesen(), DIAGNOSE_MS);
    return () => clearInterval(zeit);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sitzung.id]);

  const diagnoseLesen = async () => {
    const v = verbindung.current;
    if (!v) return;
    const stats = await v.pc.getStats().catch(() => null);
    if (!stats) return;
    let ein: any = null;
    let aus: any = null;
    let codec = '';
    stats.forEach((s: any) => {
      if (s.type === 'inbound-rtp' && s.kind === 'video') ein = s;
      if (s.type === 'outbound-rtp' && s.kind === 'video') aus = s;
    });
    const rtp = teilend ? aus : ein;
    if (rtp?.codecId) codec = text(satz(stats.get(rtp.codecId)).mimeType);
    let hell: number | null = null;
    const el = video.current;
    if (el && el.videoWidth > 0) {
      const c = document.createElement('canvas');
      c.width = 64;
      c.height = 36;
      const g = c.getContext('2d', { willReadFrequently: true });
      if (g) {
        g.drawImage(el, 0, 0, 64, 36);
        hell = helligkeit(g.getImageData(0, 0, 64, 36).data);
      }
    }
    const m: Messung = {
      teilend,
      verbundenMs: verbundenSeit.current === null ? 0 : Date.now() - verbundenSeit.current,
      bytesEmpfangen: zahl(ein?.bytesReceived),
      framesDekodiert: zahl(ein?.framesDecoded),
      bytesGesendet: zahl(aus?.bytesSent),
      framesGesendet: zahl(aus?.framesSent ?? aus?.framesEncoded),
      helligkeit: hell,
      gezeigt: !!el && el.videoWidth > 0,
    };
    const relay = await v.ueberRelay();
    setDiagnose([
      `${t('Verbindung', 'Connection')}: ${v.pc.connectionState} · ICE: ${v.pc.iceConnectionState} · ${t('Kandidat', 'Candidate')}: ${relay ? 'relay' : t('direkt', 'direct')}`,
      `Codec: ${codec || '–'} · ${t('Auflösung', 'Resolution')}: ${zahl(rtp?.frameWidth)} × ${zahl(rtp?.frameHeight)} · ${zahl(rtp?.framesPerSecond)} fps`,
      teilend
        ? `${t('Frames gesendet', 'Frames sent')}: ${m.framesGesendet} · ${Math.round(m.bytesGesendet / 1024)} KB · ${t('Begrenzung', 'Limitation')}: ${text(aus?.qualityLimitationReason, '–')}`
        : `${t('Frames dekodiert', 'Frames decoded')}: ${m.framesDekodiert} · ${Math.round(m.bytesEmpfangen / 1024)} KB`,
      `${t('Helligkeit', 'Brightness')}: ${hell === null ? '–' : Math.round(hell)}`,
      ...(teilend ? [] : [`${t('Steuerpakete gesendet', 'Control packets sent')}: ${v.gesendet}${v.letzterKanalFehler ? ` · ${t('Kanalfehler', 'Channel error')}: ${v.letzterKanalFehler}` : ''}`]),
    ]);
    setWarnungen(diagnoseWarnungen(m));
  };

  // Sharing side: which monitor is shared, before control is allowed.
  const steuerungPruefen = async () => {
    const frage = (monitore: Monitor[], hinweis: string) => setFern({ art: 'frage', monitore, wahl: 0, hinweis });
    try {
      const moeglich = satz(await invoke('hilfe_steuerung_moeglich'));
      if (!ja(moeglich.moeglich)) return frage([], text(moeglich.grund) || t('Fernsteuerung ist nicht verfügbar.', 'Remote control is not available.'));
      const e = satz(verbindung.current?.track?.getSettings());
      if (typeof e.displaySurface === 'string' && e.displaySurface !== 'monitor')
        return frage(
          [],
          t(
            'Du teilst nur ein Fenster – Steuerung geht nur, wenn der ganze Bildschirm geteilt wird.',
            'You share only a window – control works only when the whole screen is shared.',
          ),
        );
      const alle = liste(await invoke('hilfe_bildschirme'), monitorLesen);
      const passend = passendeMonitore(alle, zahl(e.width), zahl(e.height));
      if (passend.length === 0)
        return frage([], t('Der geteilte Bildschirm konnte keinem Monitor zugeordnet werden.', 'The shared screen could not be matched to a monitor.'));
      frage(passend, '');
    } catch (f) {
      frage([], fehlerText(f));
    }
  };

  const erlauben = async (m: Monitor) => {
    try {
      await konto('POST', `${pfad}/steuerung`, { aktion: 'erlauben' });
      await invoke('hilfe_steuerung', { bereich: { x: m.x, y: m.y, breite: m.breite, hoehe: m.hoehe } });
      setFern({ art: 'aktiv' });
      await invoke('hilfe_hinweis', { text: `${hinweisText} · 🖱 ${partner} ${t('steuert', 'is in control')}`, steuerung: true });
    } catch (f) {
      setMeldung(fehlerText(f));
    }
  };
  const ablehnen = () => {
    setFern({ art: 'aus' });
    void konto('POST', `${pfad}/steuerung`, { aktion: 'ablehnen' }).catch((f) => setMeldung(fehlerText(f)));
  };

  // Watching side: input into the letter-boxed picture.
  const senden = (l: Eingabe[]) => verbindung.current?.eingabenSenden(l);
  const offen = useRef<{ x: number; y: number } | null>(null);
  const bildPlan = useRef(0);
  const anteil = (e: { clientX: number; clientY: number }) => {
    const el = video.current;
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return zeigerAnteil(e.clientX, e.clientY, bildFlaeche(el.videoWidth, el.videoHeight, { x: r.left, y: r.top, breite: r.width, hoehe: r.height }));
  };
  const abgeben = () => {
    const los = tasten.current.alleLoslassen();
    if (los.length) senden(los);
    setFern({ art: 'aus' });
  };
  const steuernd = !teilend && fern.art === 'aktiv';
  const bewegen = (e: React.PointerEvent) => {
    if (!steuernd) return;
    const p = anteil(e);
    if (!p) return;
    offen.current = p;
    if (bildPlan.current) return;
    bildPlan.current = requestAnimationFrame(() => {
      bildPlan.current = 0;
      if (offen.current) senden([{ t: 'm', ...offen.current }]);
    });
  };
  const knopf = (e: React.PointerEvent, d: boolean) => {
    if (!steuernd) return;
    const p = anteil(e);
    if (!p && d) return;
    const b = e.button === 1 ? 1 : e.button === 2 ? 2 : 0;
    const l: Eingabe[] = p ? [{ t: 'm', ...p }] : [];
    l.push({ t: 'b', b, d });
    senden(l);
    if (d) (e.currentTarget as HTMLElement).focus();
  };

  useEffect(() => {
    const el = video.current?.parentElement;
    if (!el || !steuernd) return;
    const rad = (e: WheelEvent) => {
      e.preventDefault();
      const dx = radSchritte(e.deltaX);
      const dy = radSchritte(e.deltaY);
      if (dx || dy) senden([{ t: 'w', dx, dy }]);
    };
    el.addEventListener('wheel', rad, { passive: false });
    return () => el.removeEventListener('wheel', rad);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [steuernd]);

  const chatSenden = () => {
    const m = entwurf.trim();
    if (!m) return;
    if (m.length > CHAT_MAX) return setMeldung(t(`Höchstens ${CHAT_MAX} Zeichen.`, `At most ${CHAT_MAX} characters.`));
    if (verbindung.current?.chatSenden(m)) {
      setNachrichten((l) => [...l, { von: t('Ich', 'Me'), text: m }].slice(-CHAT_BEHALTEN));
      setEntwurf('');
      setMeldung('');
    } else setMeldung(t('Der Chat ist noch nicht verbunden.', 'The chat is not connected yet.'));
  };

  const [melden, setMelden] = useState<string | null>(null);

  return (
    <section className="hilfe-sitzung" aria-label={t('Sitzung', 'Session')}>
      <h3>
        {teilend ? t(`Du teilst deinen Bildschirm mit ${partner}`, `You share your screen with ${partner}`) : t(`Bildschirm von ${partner}`, `Screen of ${partner}`)}
      </h3>
      <p className="hilfe-zustand" role="status">
        {zustand}
      </p>
      {fehler && <p className="fehler">{fehler}</p>}
      {ohneEchtzeit && <OhneEchtzeit grund={ohneEchtzeit} />}
      <div
        className={`hilfe-bild${steuernd ? ' steuernd' : ''}`}
        tabIndex={0}
        onPointerMove={bewegen}
        onPointerDown={(e) => knopf(e, true)}
        onPointerUp={(e) => knopf(e, false)}
        onContextMenu={(e) => steuernd && e.preventDefault()}
        onKeyDown={(e) => {
          if (!steuernd) return;
          e.preventDefault();
          senden(tasten.current.druecken(e.code, e.key));
        }}
        onKeyUp={(e) => {
          if (!steuernd) return;
          e.preventDefault();
          senden(tasten.current.loslassen(e.code));
        }}
      >
        <video ref={video} autoPlay muted playsInline />
      </div>
      <div className="hilfe-knoepfe">
        {!teilend && fern.art === 'aus' && (
          <button
            onClick={() => {
              setFern({ art: 'angefragt' });
              void konto('POST', `${pfad}/steuerung`, { aktion: 'anfragen' }).catch((f) => {
                setFern({ art: 'aus' });
                setMeldung(fehlerText(f));
              });
            }}
          >
            {t('🖱 Steuerung anfragen', '🖱 Request control')}
          </button>
        )}
        {!teilend && fern.art === 'angefragt' && <button onClick={() => setFern({ art: 'aus' })}>{t('⏳ Angefragt – abbrechen', '⏳ Requested – cancel')}</button>}
        {steuernd && <button onClick={abgeben}>{t('Steuerung abgeben', 'Give up control')}</button>}
        {teilend && fern.art === 'aktiv' && <button onClick={() => steuerungBeenden(true)}>{t('Steuerung entziehen', 'Withdraw control')}</button>}
        <button onClick={() => void video.current?.parentElement?.requestFullscreen?.().catch(() => undefined)}>{t('⛶ Vollbild', '⛶ Full screen')}</button>
        <button onClick={() => setMelden('')}>{t('Melden', 'Report')}</button>
        <button onClick={() => beenden('beendet', t(`Sitzung mit ${partner} beendet.`, `Session with ${partner} ended.`))}>{t('Beenden', 'End')}</button>
      </div>
      {steuernd && (
        <p className="hinweis">
          {t(
            `🖱 Du steuerst: Klicke ins Bild – Maus und Tastatur gehen an ${partner}. Beenden mit „Steuerung abgeben“.`,
            `🖱 You are in control: click into the picture – mouse and keyboard go to ${partner}. End with “Give up control”.`,
          )}
        </p>
      )}
      {fern.art === 'frage' && (
        <div className="hilfe-frage" role="dialog" aria-label={t('Steuerung', 'Control')}>
          <p>{t(`🖱 ${partner} möchte steuern`, `🖱 ${partner} would like to take control`)}</p>
          {fern.hinweis && <p className="fehler">{fern.hinweis}</p>}
          {fern.monitore.length > 1 && (
            <fieldset>
              <legend>{t('Welcher Bildschirm wird geteilt?', 'Which screen is shared?')}</legend>
              {fern.monitore.map((m, i) => (
                <label key={i}>
                  <input type="radio" checked={fern.wahl === i} onChange={() => setFern({ ...fern, wahl: i })} />
                  {t(`Bildschirm ${i + 1}`, `Screen ${i + 1}`)}
                  {m.primaer ? t(', Hauptbildschirm', ', main screen') : ''}
                </label>
              ))}
            </fieldset>
          )}
          {fern.monitore.length > 0 && <button onClick={() => void erlauben(fern.monitore[fern.wahl])}>{t('Erlauben', 'Allow')}</button>}
          <button onClick={ablehnen}>{t('Ablehnen', 'Decline')}</button>
        </div>
      )}
      {meldung && <p className="meldung">{meldung}</p>}
      <div className="hilfe-chat">
        <p className="leise">
          {t(`Chat – Nachrichten gehen direkt an ${partner}, nichts wird gespeichert.`, `Chat – messages go straight to ${partner}, nothing is stored.`)}
        </p>
        <ul aria-label="Chat">
          {nachrichten.map((n, i) => (
            <li key={i}>
              <b>{n.von}:</b> {n.text}
            </li>
          ))}
        </ul>
        <input
          aria-label={t('Nachricht', 'Message')}
          value={entwurf}
          onChange={(e) => setEntwurf(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && chatSenden()}
        />
      </div>
      <details className="hilfe-diagnose">
        <summary>{t('Diagnose der Bildübertragung (aktualisiert alle 3 s)', 'Diagnosis of the picture transfer (updated every 3 s)')}</summary>
        {diagnose.map((z) => (
          <div key={z}>{z}</div>
        ))}
        <button
          onClick={() =>
            void konto('POST', `${pfad}/diag`, { text: [...diagnose, ...warnungen].join('\n').slice(0, 400) }).then(
              () => setMeldung(t('Diagnose gesendet.', 'Diagnosis sent.')),
              (f) => setMeldung(fehlerText(f)),
            )
          }
        >
          {t('Diagnose senden', 'Send diagnosis')}
        </button>
      </details>
      {warnungen.map((w) => (
        <p key={w} className="warnung" role="alert">
          {w}
        </p>
      ))}
      {melden !== null && (
        <div role="dialog" aria-label={t(`Sitzung mit ${partner} melden`, `Report the session with ${partner}`)}>
          <p>{t(`Sitzung mit ${partner} melden`, `Report the session with ${partner}`)}</p>
          <p className="leise">{t('Der Admin sieht wer, wann und deinen Text – keine Bilder oder Chat-Inhalte.', 'The admin sees who, when and your text – no pictures or chat contents.')}</p>
          <textarea aria-label={t('Text', 'Text')} value={melden} onChange={(e) => setMelden(e.target.value)} />
          <button
            onClick={() =>
              void konto('POST', 'konto/hilfe/melden', { sitzung: sitzung.id, text: melden }).then(
                () => {
                  setMelden(null);
                  setMeldung(t('Gemeldet.', 'Reported.'));
                },
                (f) => setMeldung(fehlerText(f)),
              )
            }
          >
            {t('Melden', 'Report')}
          </button>
          <button onClick={() => setMelden(null)}>{t('Abbrechen', 'Cancel')}</button>
        </div>
      )}
    </section>
  );
}

/** Real-time media is missing here: say so, and offer the web help page. */
export function OhneEchtzeit({ grund }: { grund: string }) {
  const [fehler, setFehler] = useState('');
  return (
    <div className="hilfe-ohne" role="alert">
      <p>
        {t(
          `Bildschirmübertragung ist in diesem Programm gerade nicht möglich (${grund}). Du kannst die Hilfe im Browser weitermachen.`,
          `Screen sharing is not possible in this program right now (${grund}). You can continue the help in the browser.`,
        )}
      </p>
      <button onClick={() => void invoke('hilfe_im_browser').then(() => setFehler(''), (f) => setFehler(fehlerText(f)))}>
        {t('Im Browser weitermachen', 'Continue in the browser')}
      </button>
      {fehler && <p className="fehler">{fehler}</p>}
    </div>
  );
}
