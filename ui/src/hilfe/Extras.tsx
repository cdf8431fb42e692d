// Below the people list: quick-support links for guests, the connection
// test and the blocked people.
import { useState } from 'react';
import { fehlerText, invoke } from '../bruecke';
import { liste, satz, text, zahl, type Satz } from '../lib/antwort';
import { konto } from '../lib/befehle';
import { kopieren } from '../lib/kopieren';
import { t } from '../lib/sprache';

/** A time of day from seconds since the epoch. */
export const uhrzeit = (s: number) => new Date(s * 1000).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });

const BILDTEST_MS = 5000;

/** The code read aloud: groups of four characters joined by hyphens. */
export const codeGruppen = (code: string) => (code.match(/.{1,4}/g) ?? []).join('-');

export function Extras({ status, neuLesen }: { status: { zweiFaktorNoetig: boolean; qsLinks: Satz[] }; neuLesen: () => void }) {
  const [link, setLink] = useState<Satz | null>(null);
  const [meldung, setMeldung] = useState('');
  const [test, setTest] = useState<string[]>([]);
  const [gesperrt, setGesperrt] = useState<string[] | null>(null);
  const fehler = (e: unknown) => setMeldung(fehlerText(e));

  const linkErzeugen = () =>
    konto('POST', 'konto/hilfe/qs/link').then((a) => {
      setLink(satz(a));
      neuLesen();
    }, fehler);

  const verbindungPruefen = async () => {
    const zeilen: string[] = [];
    const echtzeit = typeof window.RTCPeerConnection === 'function';
    zeilen.push(echtzeit ? t('Echtzeit-Übertragung vorhanden.', 'Real-time media available.') : t('Echtzeit-Übertragung fehlt.', 'Real-time media missing.'));
    zeilen.push(
      typeof navigator.mediaDevices?.getDisplayMedia === 'function' ? t('Bildschirmaufnahme vorhanden.', 'Screen capture available.') : t('Bildschirmaufnahme fehlt.', 'Screen capture missing.'),
    );
    setTest([...zeilen, t('Prüfe …', 'Checking …')]);
    if (!echtzeit) return setTest(zeilen);
    try {
      const ice = liste(satz(await konto('GET', 'konto/hilfe/turn')).ice_servers, (s) => satz(s) as unknown as RTCIceServer);
      const pc = new RTCPeerConnection({ iceServers: ice });
      const arten = new Set<string>();
      pc.createDataChannel('test');
      await new Promise<void>((fertig) => {
        const ende = setTimeout(fertig, 5000);
        pc.onicecandidate = (e) => {
          if (!e.candidate) {
            clearTimeout(ende);
            fertig();
          } else if (e.candidate.type) arten.add(e.candidate.type);
        };
        void pc.createOffer().then((o) => pc.setLocalDescription(o));
      });
      pc.close();
      if (arten.has('host')) zeilen.push(t('Verbindung im gleichen Netz möglich', 'Connection within the same network possible'));
      if (arten.has('srflx')) zeilen.push(t('Öffentliche Adresse ermittelt (STUN)', 'Public address found (STUN)'));
      if (arten.has('relay')) zeilen.push(t('Weiterleitung über unseren Server (TURN)', 'Relay through our server (TURN)'));
      else
        zeilen.push(
          t(
            '→ Ohne TURN klappt die Hilfe nur, wenn eine direkte Verbindung möglich ist (z. B. gleiches Netz).',
            '→ Without TURN, help works only when a direct connection is possible (e.g. the same network).',
          ),
        );
    } catch (e) {
      zeilen.push(fehlerText(e));
    }
    if (mitBild) zeilen.push(await bildschirmTest());
    setTest(zeilen);
  };

  const [mitBild, setMitBild] = useState(false);
  // The capture sent between two local peer connections: how many pictures the receiving one decoded.
  const bildschirmTest = async (): Promise<string> => {
    const a = new RTCPeerConnection();
    const b = new RTCPeerConnection();
    let strom: MediaStream | null = null;
    try {
      a.onicecandidate = (e) => e.candidate && void b.addIceCandidate(e.candidate).catch(() => undefined);
      b.onicecandidate = (e) => e.candidate && void a.addIceCandidate(e.candidate).catch(() => undefined);
      await invoke('hilfe_teilen_vorbereiten');
      strom = await navigator.mediaDevices.getDisplayMedia({ video: { frameRate: { ideal: 15, max: 30 } }, audio: false });
      a.addTrack(strom.getVideoTracks()[0], strom);
      const angebot = await a.createOffer();
      await a.setLocalDescription(angebot);
      await b.setRemoteDescription(angebot);
      const antwort = await b.createAnswer();
      await b.setLocalDescription(antwort);
      await a.setRemoteDescription(antwort);
      await new Promise((r) => setTimeout(r, BILDTEST_MS));
      let bilder = 0;
      (await b.getStats()).forEach((s: any) => {
        if (s.type === 'inbound-rtp' && s.kind === 'video') bilder = zahl(s.framesDecoded);
      });
      return t(`Bildschirm-Test: ${bilder} Bilder dekodiert.`, `Screen test: ${bilder} pictures decoded.`);
    } catch (e) {
      return t('Bildschirm-Test fehlgeschlagen: ', 'Screen test failed: ') + fehlerText(e);
    } finally {
      strom?.getTracks().forEach((s) => s.stop());
      a.close();
      b.close();
    }
  };

  const sperrenLesen = () => konto('GET', 'konto/hilfe/sperren').then((a) => setGesperrt(liste(a, (p) => text(satz(p).name) || null)), fehler);

  return (
    <div className="hilfe-extras">
      {meldung && <p className="meldung">{meldung}</p>}
      <details>
        <summary>{t('⚡ Quick Support – jemandem ohne Korvane helfen', '⚡ Quick Support – help someone without Korvane')}</summary>
        {status.zweiFaktorNoetig ? (
          <p>{t('Dafür ist die 2-Faktor-Anmeldung nötig.', 'This needs two-factor sign-in.')}</p>
        ) : (
          <>
            <p className="leise">
              {t(
                'Der Link gilt 1 Stunde und genau einmal. Die Person lädt darüber ein kleines Programm (ohne Installation), startet es und klickt auf „Bildschirm teilen“ – dann erscheint hier die Anfrage. Sie sieht deinen Korvane-Namen und entscheidet selbst, was sie zeigt.',
                'The link is valid for 1 hour and exactly once. The person downloads a small program through it (no installation), starts it and clicks “Share screen” – then the request appears here. They see your Korvane name and decide themselves what they show.',
              )}
            </p>
            <button onClick={() => void linkErzeugen()}>{t('Link erzeugen', 'Create link')}</button>
            {link && (
              <div className="hilfe-link">
                <button onClick={() => void kopieren(text(link.url)).catch(fehler)}>{t('📋 Link kopieren', '📋 Copy link')}</button>
                <code>{codeGruppen(text(link.code))}</code> <span>{t(`gültig bis ${uhrzeit(zahl(link.ablauf))}`, `valid until ${uhrzeit(zahl(link.ablauf))}`)}</span>
              </div>
            )}
            <ul>
              {status.qsLinks.map((l) => (
                <li key={text(l.id)}>
                  {t(`erzeugt ${uhrzeit(zahl(l.erzeugt))} · verfällt ${uhrzeit(zahl(l.ablauf))}`, `created ${uhrzeit(zahl(l.erzeugt))} · expires ${uhrzeit(zahl(l.ablauf))}`)}{' '}
                  <button onClick={() => void konto('POST', `konto/hilfe/qs/link/${text(l.id)}/zurueck`).then(neuLesen, fehler)}>{t('Zurückziehen', 'Withdraw')}</button>
                </li>
              ))}
            </ul>
          </>
        )}
      </details>
      <details>
        <summary>{t('🔧 Verbindungstest', '🔧 Connection test')}</summary>
        <label>
          <input type="checkbox" checked={mitBild} onChange={(e) => setMitBild(e.target.checked)} />
          {t('Mit Bildschirm-Test', 'With screen test')}
        </label>
        <button onClick={() => void verbindungPruefen()}>{t('Verbindung prüfen', 'Check connection')}</button>
        <ul aria-label={t('Ergebnis', 'Result')}>
          {test.map((z) => (
            <li key={z}>{z}</li>
          ))}
        </ul>
      </details>
      <details onToggle={(e) => (e.currentTarget as HTMLDetailsElement).open && void sperrenLesen()}>
        <summary>{t('Gesperrt', 'Blocked')}</summary>
        <p className="leise">{t('Diese Personen sehen dich nicht und können dir keine Anfragen schicken.', 'These people do not see you and cannot send you requests.')}</p>
        <ul>
          {(gesperrt ?? []).map((n) => (
            <li key={n}>
              {n} <button onClick={() => void konto('POST', 'konto/hilfe/sperren', { name: n, an: false }).then(sperrenLesen, fehler)}>{t('Entsperren', 'Unblock')}</button>
            </li>
          ))}
        </ul>
      </details>
    </div>
  );
}
