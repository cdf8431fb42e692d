// The player window's rules apart from the page: its address, the play list,
// which files go straight to the external-player offer, the codec gate, the
// resume position and the stored volume.
import { istAudio, istVideo } from '../dateien/regeln';
import { t } from '../lib/sprache';

export interface PlayerAdresse {
  bereich: 'perso' | 'archiv';
  ordner: string;
  datei: string;
}

/** The file of "#player=<encoded JSON>"; null for a broken text, another area or missing strings. */
export function playerAdresse(fragment: string): PlayerAdresse | null {
  if (!fragment.startsWith('#player=')) return null;
  let j: unknown;
  try {
    j = JSON.parse(decodeURIComponent(fragment.slice(8).replace(/\+/g, ' ')));
  } catch {
    return null;
  }
  if (!j || typeof j !== 'object') return null;
  const o = j as Record<string, unknown>;
  if ((o.bereich !== 'perso' && o.bereich !== 'archiv') || typeof o.ordner !== 'string' || typeof o.datei !== 'string') return null;
  return { bereich: o.bereich, ordner: o.ordner, datei: o.datei };
}

/** The folder's audio and video files, sorted by name. */
export function playliste(eintraege: { name: string; isDir: boolean }[]): string[] {
  return eintraege
    .filter((e) => !e.isDir && (istAudio(e.name) || istVideo(e.name)))
    .map((e) => e.name)
    .sort((a, b) => a.localeCompare(b, undefined, { numeric: true, sensitivity: 'base' }));
}

const endung = (name: string) => {
  const i = name.lastIndexOf('.');
  return i < 0 ? '' : name.slice(i + 1).toLowerCase();
};

const NUR_EXTERN = new Set('mkv avi wmv flv vob divx mpg mpeg mpe ts m2ts mts rm rmvb asf ogm m2p 3g2 f4v'.split(' '));
const GESPERRTE_CODECS = new Set(['mpeg4', 'mpeg2video', 'msmpeg4', 'vc1', 'wmv3', 'rv10', 'rv20', 'rv30', 'rv40', 'ac3', 'eac3', 'dts', 'truehd', 'mlp']);

/** Files the built-in player does not try: these extensions, or a type the engine says it cannot play. */
export function direktExtern(name: string, kannTyp: (endung: string) => boolean): boolean {
  const e = endung(name);
  return NUR_EXTERN.has(e) || !kannTyp(e);
}

export interface Format {
  bekannt: boolean;
  video: { codec: string }[];
  audio: { codec: string }[];
}

/**
 * The reason a known format goes to the offer: a video codec the engine cannot
 * play or one of the blocked codecs ("Video <codec>"), a blocked audio codec
 * ("Tonspur <codec>"); null when it may play here.
 */
export function codecSperre(f: Format | null, kannVideo: (codec: string) => boolean): string | null {
  if (!f || !f.bekannt) return null;
  for (const v of f.video) {
    const c = v.codec.toLowerCase();
    if (GESPERRTE_CODECS.has(c) || c.startsWith('msmpeg4') || !kannVideo(c)) return `Video ${v.codec}`;
  }
  for (const a of f.audio) if (GESPERRTE_CODECS.has(a.codec.toLowerCase())) return `${t('Tonspur', 'Audio track')} ${a.codec}`;
  return null;
}

/** Where to resume: a stored position above 5 s and more than 10 s before the end. */
export function fortsetzenBei(gespeichert: number | null, dauer: number): number | null {
  if (gespeichert === null || !Number.isFinite(gespeichert) || !Number.isFinite(dauer)) return null;
  return gespeichert > 5 && gespeichert < dauer - 10 ? gespeichert : null;
}

/** What to do with the stored position at time `zeit`: store whole seconds every 5 s, remove it in the last 20 s; nothing for files under 60 s. */
export function positionMerken(zeit: number, dauer: number): { art: 'speichern'; sekunden: number } | { art: 'entfernen' } | null {
  if (!Number.isFinite(dauer) || dauer < 60) return null;
  if (zeit >= dauer - 20) return { art: 'entfernen' };
  const s = Math.floor(zeit);
  return s > 0 && s % 5 === 0 ? { art: 'speichern', sekunden: s } : null;
}

/** A stored volume between 0.05 and 1, else none. */
export function lautstaerkeLesen(text: string | null): number | null {
  if (text === null) return null;
  const v = Number(text);
  return Number.isFinite(v) && v >= 0.05 && v <= 1 ? v : null;
}

/** m:ss */
export function zeitText(sekunden: number): string {
  const s = Math.max(0, Math.floor(sekunden));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export const STORE_IDS = ['VideoLAN.VLC', 'mpv.net', 'shinchiro.mpv'];

export interface Angebot {
  titel: string;
  grund: string;
  knopf: { art: 'extern'; text: string } | { art: 'store'; text: string } | { art: 'webseite'; text: string; url: string };
}

/** The external-player offer's texts: its heading, the reason, and the one way out it offers. */
export function angebotTexte(datei: string, grund: string, player: string | null, storeFrei: boolean): Angebot {
  const name = player ?? 'VLC';
  const titel = t(`In ${name} abspielen?`, `Play in ${name}?`);
  const warum = t(`„${datei}“ kann der eingebaute Player nicht abspielen`, `The built-in player can't play “${datei}”`) + (grund ? ` (${grund}).` : '.');
  if (player) return { titel, grund: warum, knopf: { art: 'extern', text: t(`▶ In ${player} öffnen`, `▶ Open in ${player}`) } };
  if (storeFrei) return { titel, grund: warum, knopf: { art: 'store', text: t('📦 Aus unserem Software Store installieren', '📦 Install from our software store') } };
  return { titel, grund: warum, knopf: { art: 'webseite', text: t('⬇ VLC herunterladen (videolan.org)', '⬇ Download VLC (videolan.org)'), url: 'https://www.videolan.org/vlc/' } };
}
