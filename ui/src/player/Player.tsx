// The player window (route "#player="): the folder's audio and video files as
// a play list beside a video element that streams through the local media
// server; files the engine cannot play go to the external-player offer.
import { useCallback, useEffect, useRef, useState } from 'react';
import { fehlerText, invoke } from '../bruecke';
import { dateien } from '../lib/befehle';
import { t } from '../lib/sprache';
import { pfadVerbinden } from '../lib/format';
import {
  angebotTexte, codecSperre, direktExtern, fortsetzenBei, lautstaerkeLesen, playerAdresse, playliste, positionMerken,
  STORE_IDS, zeitText, type Format, type PlayerAdresse,
} from './regeln';
import './player.css';

const RATEN = [0.75, 1, 1.25, 1.5, 2];
const TYPEN: Record<string, string> = {
  mp4: 'video/mp4', m4v: 'video/mp4', mov: 'video/quicktime', webm: 'video/webm', ogv: 'video/ogg', mp3: 'audio/mpeg',
  m4a: 'audio/mp4', m4b: 'audio/mp4', aac: 'audio/aac', ogg: 'audio/ogg', oga: 'audio/ogg', opus: 'audio/ogg; codecs=opus',
  wav: 'audio/wav', flac: 'audio/flac', '3gp': 'video/3gpp',
};
const VIDEO_CODECS: Record<string, string> = {
  vp8: 'video/webm; codecs="vp8"', vp9: 'video/webm; codecs="vp9"', av1: 'video/mp4; codecs="av01.0.05M.08"',
  h264: 'video/mp4; codecs="avc1.42E01E"', theora: 'video/ogg; codecs="theora"', hevc: 'video/mp4; codecs="hvc1.1.6.L93.B0"',
};

function kannTyp(endung: string): boolean {
  const typ = TYPEN[endung];
  return !!typ && document.createElement('video').canPlayType(typ) !== '';
}
function kannVideo(codec: string): boolean {
  const typ = VIDEO_CODECS[codec];
  return !!typ && document.createElement('video').canPlayType(typ) !== '';
}

function mitFrist<T>(p: Promise<T>, ms: number): Promise<T | null> {
  return Promise.race([p.catch(() => null), new Promise<null>((fertig) => setTimeout(() => fertig(null), ms))]);
}

const posSchluessel = (a: PlayerAdresse, datei: string) => `kv-player-pos:${pfadVerbinden(a.ordner, datei)}`;

interface Offer {
  datei: string;
  grund: string;
  player: string | null;
  storeFrei: boolean;
}

export function Player() {
  const [adresse, setAdresse] = useState(() => playerAdresse(location.hash));
  const [liste, setListe] = useState<string[]>([]);
  const [datei, setDatei] = useState<string | null>(adresse?.datei ?? null);
  const [quelle, setQuelle] = useState<string | null>(null);
  const [angebot, setAngebot] = useState<Offer | null>(null);
  const [meldung, setMeldung] = useState('');
  const video = useRef<HTMLVideoElement>(null);

  useEffect(() => {
    const neu = () => {
      const a = playerAdresse(location.hash);
      setAdresse(a);
      setDatei(a?.datei ?? null);
    };
    addEventListener('hashchange', neu);
    return () => removeEventListener('hashchange', neu);
  }, []);

  useEffect(() => {
    if (!adresse) return;
    let weg = false;
    dateien.liste(adresse.ordner).then(
      (antwort) => {
        if (weg || !Array.isArray(antwort)) return;
        const l = playliste(antwort as { name: string; isDir: boolean }[]);
        setListe(l.includes(adresse.datei) ? l : [...l, adresse.datei]);
      },
      () => !weg && setListe([adresse.datei]),
    );
    return () => { weg = true; };
  }, [adresse]);

  const anbieten = useCallback(async (name: string, grund: string) => {
    const status = await invoke<{ vorhanden: boolean; name: string }>('media_extern_status').catch(() => null);
    const player = status?.vorhanden ? status.name : null;
    const storeFrei = player ? false : await invoke<boolean>('media_store_freigabe').catch(() => false);
    setAngebot({ datei: name, grund, player, storeFrei });
  }, []);

  useEffect(() => {
    if (!adresse || !datei) return;
    let weg = false;
    setQuelle(null);
    setAngebot(null);
    setMeldung('');
    document.title = `${datei} – Korvane Player`;
    const pfad = pfadVerbinden(adresse.ordner, datei);
    void (async () => {
      if (direktExtern(datei, kannTyp)) return void (!weg && anbieten(datei, ''));
      const format = await mitFrist(invoke<Format>('media_format', { bereich: adresse.bereich, path: pfad }), 2500);
      const grund = codecSperre(format, kannVideo);
      if (weg) return;
      if (grund) return void anbieten(datei, grund);
      try {
        const url = await invoke<string>('media_url', { bereich: adresse.bereich, path: pfad });
        if (!weg) setQuelle(url);
      } catch (e) {
        if (!weg) setMeldung(fehlerText(e));
      }
    })();
    return () => { weg = true; };
  }, [adresse, datei, anbieten]);

  const weiter = (schritt: number) => {
    if (!datei) return;
    const i = liste.indexOf(datei) + schritt;
    if (i >= 0 && i < liste.length) setDatei(liste[i]);
  };

  const geladen = () => {
    const v = video.current;
    if (!v || !adresse || !datei) return;
    const gespeichert = localStorage.getItem(posSchluessel(adresse, datei));
    const bei = fortsetzenBei(gespeichert === null ? null : Number(gespeichert), v.duration);
    if (bei !== null) {
      v.currentTime = bei;
      setMeldung(t(`Fortgesetzt bei ${zeitText(bei)}.`, `Resumed at ${zeitText(bei)}.`));
      setTimeout(() => setMeldung(''), 4000);
    }
    const lautstaerke = lautstaerkeLesen(localStorage.getItem('kv-player-volume'));
    if (lautstaerke !== null) v.volume = lautstaerke;
  };

  const zeitGeaendert = () => {
    const v = video.current;
    if (!v || !adresse || !datei) return;
    const schritt = positionMerken(v.currentTime, v.duration);
    const schluessel = posSchluessel(adresse, datei);
    try {
      if (schritt?.art === 'speichern') localStorage.setItem(schluessel, String(schritt.sekunden));
      else if (schritt?.art === 'entfernen') localStorage.removeItem(schluessel);
    } catch { /* storage full or off */ }
  };

  const fehler = () => {
    const e = video.current?.error;
    if (!e || !datei) return;
    if (e.code === MediaError.MEDIA_ERR_SRC_NOT_SUPPORTED || e.code === MediaError.MEDIA_ERR_DECODE) void anbieten(datei, '');
    else setMeldung(t(`Wiedergabe-Fehler: ${e.message}`, `Playback error: ${e.message}`));
  };

  const tasten = (ev: React.KeyboardEvent) => {
    const v = video.current;
    if (angebot && ev.key === 'Escape') return setAngebot(null);
    if (!v) return;
    const k = ev.key;
    if (k === ' ' || k === 'k') v.paused ? void v.play() : v.pause();
    else if (k === 'ArrowLeft') v.currentTime = Math.max(0, v.currentTime - 10);
    else if (k === 'ArrowRight') v.currentTime = Math.min(v.duration || Infinity, v.currentTime + 10);
    else if (k === 'f') void (document.fullscreenElement ? document.exitFullscreen() : v.requestFullscreen());
    else if (k === 'm') v.muted = !v.muted;
    else if (k === 'n') weiter(1);
    else if (k === 'p') weiter(-1);
    else return;
    ev.preventDefault();
  };

  const extern = async () => {
    if (!adresse || !angebot) return;
    try {
      const name = await invoke<string>('media_extern', { bereich: adresse.bereich, path: pfadVerbinden(adresse.ordner, angebot.datei) });
      setAngebot(null);
      setMeldung(t(`In ${name} geöffnet.`, `Opened in ${name}.`));
    } catch (e) {
      setMeldung(fehlerText(e));
    }
  };

  if (!adresse) return null;
  const texte = angebot && angebotTexte(angebot.datei, angebot.grund, angebot.player, angebot.storeFrei);
  return (
    <div className="player" tabIndex={0} onKeyDown={tasten}>
      <ul className="playliste" aria-label={t('Wiedergabeliste', 'Play list')}>
        {liste.map((n) => (
          <li key={n} className={n === datei ? 'aktiv' : ''} onClick={() => setDatei(n)} title={n}>{n}</li>
        ))}
      </ul>
      <div className="buehne">
        {quelle && (
          <video
            ref={video}
            src={quelle}
            controls
            autoPlay
            onLoadedMetadata={geladen}
            onTimeUpdate={zeitGeaendert}
            onVolumeChange={() => {
              const v = video.current;
              if (v && v.volume >= 0.05) localStorage.setItem('kv-player-volume', String(v.volume));
            }}
            onEnded={() => weiter(1)}
            onError={fehler}
          />
        )}
        <div className="leiste">
          <select aria-label={t('Geschwindigkeit', 'Speed')} defaultValue="1" onChange={(e) => video.current && (video.current.playbackRate = Number(e.target.value))}>
            {RATEN.map((r) => <option key={r} value={r}>{r}×</option>)}
          </select>
          <span className="meldung">{meldung}</span>
        </div>
        {texte && angebot && (
          <div className="angebot" role="dialog" aria-label={texte.titel}>
            <h2>{texte.titel}</h2>
            <p>{texte.grund}</p>
            {texte.knopf.art === 'extern' && <button onClick={() => void extern()}>{texte.knopf.text}</button>}
            {texte.knopf.art === 'store' && (
              <button onClick={() => void invoke('store_oeffnen', { ids: STORE_IDS, name: 'VLC' }).catch((e) => setMeldung(fehlerText(e)))}>{texte.knopf.text}</button>
            )}
            {texte.knopf.art === 'webseite' && (
              <button onClick={() => void invoke('link_oeffnen', { url: texte.knopf.art === 'webseite' ? texte.knopf.url : '' }).catch(() => undefined)}>{texte.knopf.text}</button>
            )}
            <button onClick={() => setAngebot(null)}>{t('Schliessen', 'Close')}</button>
          </div>
        )}
      </div>
    </div>
  );
}
