import { describe, expect, it } from 'vitest';
import { angebotTexte, codecSperre, direktExtern, fortsetzenBei, lautstaerkeLesen, playerAdresse, playliste, positionMerken } from './regeln';

describe('player address', () => {
  it.each([
    ['#player=%7B%22bereich%22%3A%22perso%22%2C%22datei%22%3A%22Urlaub+1.mkv%22%2C%22ordner%22%3A%22%2FPersoenlich%22%7D', { bereich: 'perso', ordner: '/Persoenlich', datei: 'Urlaub 1.mkv' }],
    ['#player=' + encodeURIComponent('{"bereich":"archiv","ordner":"/Filme","datei":"ä.webm"}'), { bereich: 'archiv', ordner: '/Filme', datei: 'ä.webm' }],
    ['#player=' + encodeURIComponent('{"bereich":"privat","ordner":"/","datei":"a"}'), null],
    ['#player=' + encodeURIComponent('{"bereich":"perso","ordner":1,"datei":"a"}'), null],
    ['#player=' + encodeURIComponent('{"bereich":"perso","ordner":"/"'), null],
    ['#player=%E4', null],
    ['#player=null', null],
    ['#office=x', null],
  ])('%s', (f, soll) => expect(playerAdresse(f)).toEqual(soll));
});

describe('play list and gate', () => {
  it('keeps audio and video files sorted by name', () => {
    const l = playliste([
      { name: 'b10.webm', isDir: false }, { name: 'b2.mp4', isDir: false }, { name: 'A.mp3', isDir: false },
      { name: 'x.txt', isDir: false }, { name: 'Ordner.mp4', isDir: true },
    ]);
    expect(l).toEqual(['A.mp3', 'b2.mp4', 'b10.webm']);
  });
  it.each([
    ['a.mkv', true], ['a.AVI', true], ['a.ts', true], ['a.f4v', true], ['a.webm', false], ['a.mp4', false], ['a.xyz', true],
  ])('%s goes straight to the offer: %s', (n, soll) => expect(direktExtern(n, (e) => ['webm', 'mp4', 'mkv', 'avi', 'ts', 'f4v'].includes(e))).toBe(soll));
  const kann = (c: string) => ['vp8', 'vp9', 'h264', 'av1', 'theora'].includes(c);
  it.each([
    [{ bekannt: true, video: [{ codec: 'vp9' }], audio: [{ codec: 'opus' }] }, null],
    [{ bekannt: true, video: [{ codec: 'mpeg4' }], audio: [] }, 'Video mpeg4'],
    [{ bekannt: true, video: [{ codec: 'hevc' }], audio: [] }, 'Video hevc'],
    [{ bekannt: true, video: [{ codec: 'h264' }], audio: [{ codec: 'aac' }, { codec: 'eac3' }] }, 'Tonspur eac3'],
    [{ bekannt: true, video: [], audio: [{ codec: 'dts' }] }, 'Tonspur dts'],
    [{ bekannt: false, video: [{ codec: 'mpeg4' }], audio: [] }, null],
    [null, null],
  ])('%j → %s', (f, soll) => expect(codecSperre(f, kann)).toBe(soll));
});

describe('resume and volume', () => {
  it.each([
    [3, 100, null], [5, 100, null], [6, 100, 6], [89, 100, 89], [90, 100, null], [92, 100, null], [null, 100, null],
  ])('stored %s of %s resumes at %s', (g, d, soll) => expect(fortsetzenBei(g, d)).toBe(soll));
  it.each([
    [10.4, 100, { art: 'speichern', sekunden: 10 }], [11, 100, null], [0.2, 100, null], [80, 100, { art: 'entfernen' }],
    [95, 100, { art: 'entfernen' }], [10, 59, null], [55, 60, { art: 'entfernen' }], [35, 60, { art: 'speichern', sekunden: 35 }],
  ])('at %s of %s: %j', (z, d, soll) => expect(positionMerken(z, d)).toEqual(soll));
  it.each([['0.5', 0.5], ['0.05', 0.05], ['1', 1], ['0.04', null], ['1.1', null], ['x', null], [null, null]])(
    'volume %s → %s', (w, soll) => expect(lautstaerkeLesen(w)).toBe(soll));
});

describe('external-player offer', () => {
  it('offers the found player, else the store, else the web site', () => {
    expect(angebotTexte('Film.mkv', 'Video mpeg4', 'mpv', false)).toEqual({
      titel: 'In mpv abspielen?', grund: '„Film.mkv“ kann der eingebaute Player nicht abspielen (Video mpeg4).', knopf: { art: 'extern', text: '▶ In mpv öffnen' },
    });
    expect(angebotTexte('Film.mkv', '', null, true).knopf).toEqual({ art: 'store', text: '📦 Aus unserem Software Store installieren' });
    const w = angebotTexte('Film.mkv', '', null, false);
    expect(w.titel).toBe('In VLC abspielen?');
    expect(w.knopf.art).toBe('webseite');
  });
});
