import { describe, expect, it } from 'vitest';
import { spracheFuerTest } from '../lib/sprache';
import { diagnoseWarnungen, type Messung } from './diagnose';
import { codeGruppen } from './Extras';
import { endeText, minutenText } from './Hilfe';
import { sdpUmschreiben } from './sdp';
import { passendeMonitore } from './Sitzung';
import { bildFlaeche, radSchritte, Tasten, zeigerAnteil } from './steuern';
import { chatLesen, eingabenLesen } from './verbindung';
import { beendetWarten, wartenLesen } from './warten';

const B = 'x-google-start-bitrate=1500;x-google-min-bitrate=600;x-google-max-bitrate=4000';

describe('sdpUmschreiben', () => {
  const vorlage = [
    'v=0',
    'm=audio 9 UDP/TLS/RTP/SAVPF 111',
    'a=rtpmap:111 opus/48000/2',
    'a=fmtp:111 minptime=10',
    'm=video 9 UDP/TLS/RTP/SAVPF 96 97 98 102',
    'a=rtpmap:96 VP8/90000',
    'a=rtpmap:97 rtx/90000',
    'a=fmtp:97 apt=96',
    'a=rtpmap:98 VP9/90000',
    'a=fmtp:98 profile-id=0',
    'a=rtpmap:102 H264/90000',
    'a=fmtp:102 level-asymmetry-allowed=1;x-google-max-bitrate=2000',
    '',
  ];
  const erwartet = [
    'v=0',
    'm=audio 9 UDP/TLS/RTP/SAVPF 111',
    'a=rtpmap:111 opus/48000/2',
    'a=fmtp:111 minptime=10',
    'm=video 9 UDP/TLS/RTP/SAVPF 96 97 98 102',
    'a=rtpmap:96 VP8/90000',
    `a=fmtp:96 ${B}`,
    'a=rtpmap:97 rtx/90000',
    'a=fmtp:97 apt=96',
    'a=rtpmap:98 VP9/90000',
    `a=fmtp:98 profile-id=0;${B}`,
    'a=rtpmap:102 H264/90000',
    'a=fmtp:102 level-asymmetry-allowed=1;x-google-max-bitrate=2000',
    '',
  ];
  it.each([
    ['LF', '\n'],
    ['CRLF', '\r\n'],
  ])('video codecs get the bitrates, lines with x-google- and other codecs stay (%s kept)', (_, ende) => {
    expect(sdpUmschreiben(vorlage.join(ende))).toBe(erwartet.join(ende));
  });
  it('an already rewritten description stays the same', () => {
    expect(sdpUmschreiben(erwartet.join('\r\n'))).toBe(erwartet.join('\r\n'));
  });
});

describe('the watcher mapping', () => {
  // A 16:9 picture in a 1000 × 400 element: pillar-boxed, 711.1 wide from x 144.4.
  const feld = { x: 0, y: 0, breite: 1000, hoehe: 400 };
  it.each([
    [500, 200, { x: 0.5, y: 0.5 }],
    [1000 / 2 - (400 * 16) / 9 / 2, 0, { x: 0, y: 0 }],
    [100, 200, null],
    [900, 200, null],
    [500, 401, null],
  ])('pointer %s,%s', (px, py, anteil) => {
    const r = zeigerAnteil(px, py, bildFlaeche(1920, 1080, feld));
    if (anteil === null) expect(r).toBeNull();
    else {
      expect(r!.x).toBeCloseTo(anteil.x, 6);
      expect(r!.y).toBeCloseTo(anteil.y, 6);
    }
  });
  it('a picture taller than the element is letter-boxed at the top and bottom', () => {
    const f = bildFlaeche(800, 800, { x: 10, y: 20, breite: 400, hoehe: 200 })!;
    expect(f).toEqual({ x: 110, y: 20, breite: 200, hoehe: 200 });
    expect(bildFlaeche(0, 0, feld)).toBeNull();
  });
  it.each([
    [0, 0],
    [1, 1],
    [-1, -1],
    [149, 1],
    [150, 2],
    [-250, -3],
    [5000, 10],
    [-99999, -10],
    [NaN, 0],
  ])('wheel %s → %s steps', (delta, schritte) => expect(radSchritte(delta)).toBe(schritte));

  it('a repeat reuses the value of its physical key, the release sends it, locks and dead keys are not sent', () => {
    const k = new Tasten();
    expect(k.druecken('KeyQ', 'q')).toEqual([{ t: 'k', k: 'q', d: true }]);
    expect(k.druecken('KeyQ', 'Q')).toEqual([{ t: 'k', k: 'q', d: true }]);
    expect(k.loslassen('KeyQ')).toEqual([{ t: 'k', k: 'q', d: false }]);
    expect(k.loslassen('KeyQ')).toEqual([]);
    for (const key of ['Dead', 'Unidentified', 'CapsLock', 'NumLock', 'ScrollLock', 'Process']) expect(k.druecken('X', key)).toEqual([]);
    expect(k.loslassen('X')).toEqual([]);
  });
  it('AltGraph releases a pending left Control and is not sent itself; giving up releases every held key', () => {
    const k = new Tasten();
    expect(k.druecken('ControlLeft', 'Control')).toEqual([{ t: 'k', k: 'Control', d: true }]);
    expect(k.druecken('AltRight', 'AltGraph')).toEqual([{ t: 'k', k: 'Control', d: false }]);
    expect(k.druecken('KeyE', '€')).toEqual([{ t: 'k', k: '€', d: true }]);
    expect(k.loslassen('ControlLeft')).toEqual([]);
    expect(k.druecken('AltRight', 'AltGraph')).toEqual([]);
    k.druecken('ShiftLeft', 'Shift');
    expect(k.alleLoslassen()).toEqual([
      { t: 'k', k: '€', d: false },
      { t: 'k', k: 'Shift', d: false },
    ]);
    expect(k.alleLoslassen()).toEqual([]);
  });
});

describe('channel messages', () => {
  it.each([
    [JSON.stringify({ text: 'a'.repeat(1000) }), 'a'.repeat(1000)],
    [JSON.stringify({ text: 'a'.repeat(1001) }), null],
    [JSON.stringify({ text: '' }), null],
    [JSON.stringify({ text: 5 }), null],
    ['kein json', null],
    [new ArrayBuffer(4), null],
  ])('chat %#', (daten, text) => expect(chatLesen(daten)).toBe(text));
  it('input lists keep their first 200 events; anything else is dropped', () => {
    const l = Array.from({ length: 250 }, (_, i) => ({ t: 'w', dx: 0, dy: i }));
    expect(eingabenLesen(JSON.stringify(l))).toEqual(l.slice(0, 200));
    expect(eingabenLesen(JSON.stringify({ t: 'm' }))).toBeNull();
    expect(eingabenLesen('[')).toBeNull();
    expect(eingabenLesen(new Uint8Array([91, 93]))).toBeNull();
  });
});

describe('the long poll', () => {
  it.each([
    [{ nr: 3, ereignisse: [{ typ: 'anfrage' }, { x: 1 }], nochmal_s: 2 }, 1, { nr: 3, ereignisse: [{ typ: 'anfrage' }], nochmalMs: 2000 }],
    [{ nr: 3, ereignisse: [] }, 3, { nr: 3, ereignisse: [], nochmalMs: 0 }],
    [{ nr: 2, ereignisse: [{ typ: 'ende' }] }, 5, { nr: 5, ereignisse: [], nochmalMs: 0 }],
    [{ ereignisse: [] }, 1, null],
    [{ nr: 4 }, 1, null],
    [{ nr: '4', ereignisse: [] }, 1, null],
    [{ nr: 1.5, ereignisse: [] }, 1, null],
    [null, 0, null],
  ])('%j after %s', (antwort, letzte, erwartet) => expect(wartenLesen(antwort, letzte)).toEqual(erwartet));
  it.each([
    ['Die Hilfe ist für dein Konto nicht freigeschaltet.', true],
    ['Help is not enabled for this account.', true],
    ['2-Faktor-Anmeldung nötig.', true],
    ['Two-factor sign-in required.', true],
    ['Die Sitzung ist abgelaufen.', true],
    ['Your state has expired.', true],
    ['Du darfst nicht helfen.', true],
    ['You are not allowed to help.', true],
    ['Server nicht erreichbar. Bitte Internetverbindung prüfen. (timeout)', false],
    ['Serverfehler (HTTP 502).', false],
  ])('%s ends the loop: %s', (text, ende) => expect(beendetWarten(text)).toBe(ende));
});

describe('texts', () => {
  it.each([
    ['de', '', 'beendet', 'Sitzung beendet.'],
    ['de', 'bert', 'beendet', 'Sitzung beendet von bert.'],
    ['de', 'bert', 'Not-Aus', 'Sitzung beendet von bert (Not-Aus).'],
    ['de', '', 'abgemeldet', 'Sitzung beendet (abgemeldet).'],
    ['en', 'bert', 'Not-Aus', 'Session ended by bert (Not-Aus).'],
    ['en', '', '', 'Session ended.'],
  ] as const)('%s: ende %s %s', (sprache, durch, grund, text) => {
    spracheFuerTest(sprache);
    expect(endeText(durch, grund)).toBe(text);
  });
  it('minutes, hours and the read-aloud code', () => {
    spracheFuerTest('de');
    expect([30, 60, 120, 240].map(minutenText)).toEqual(['30 Minuten', '1 Stunde', '2 Stunden', '4 Stunden']);
    spracheFuerTest('en');
    expect([30, 60, 120].map(minutenText)).toEqual(['30 minutes', '1 hour', '2 hours']);
    expect(codeGruppen('ABCDEFGHIJ')).toBe('ABCD-EFGH-IJ');
  });
});

describe('the shared monitor and the diagnosis', () => {
  const m = (breite: number, hoehe: number, primaer = false, x = 0) => ({ x, y: 0, breite, hoehe, primaer });
  it('monitors within 2 pixels, primary first; a single monitor when none fits', () => {
    expect(passendeMonitore([m(1920, 1080, false, 1920), m(1918, 1082, true)], 1920, 1080)).toEqual([m(1918, 1082, true), m(1920, 1080, false, 1920)]);
    expect(passendeMonitore([m(1280, 800)], 1920, 1080)).toEqual([m(1280, 800)]);
    expect(passendeMonitore([m(1280, 800), m(1024, 768)], 1917, 1080)).toEqual([]);
  });
  const basis: Messung = { teilend: false, verbundenMs: 11000, bytesEmpfangen: 1000, framesDekodiert: 40, bytesGesendet: 0, framesGesendet: 0, helligkeit: 80, gezeigt: true };
  it.each([
    ['before 10 s nothing', { verbundenMs: 9000, bytesEmpfangen: 0 }, []],
    ['no data', { bytesEmpfangen: 0 }, ['Es kommen keine Bilddaten an.']],
    ['not decoded', { framesDekodiert: 0 }, ['Bilddaten kommen an, werden aber nicht dekodiert.']],
    ['black', { helligkeit: 1.5 }, ['Das Bild kommt an, ist aber schwarz.']],
    ['few frames are no black picture yet', { helligkeit: 1, framesDekodiert: 30 }, []],
    ['not shown', { gezeigt: false }, ['Das Bild kommt an, wird aber nicht angezeigt.']],
    ['fine', {}, []],
    ['own capture black, nothing sent', { teilend: true, helligkeit: 0 }, ['Dein eigenes Bild ist schwarz. Teile ein einzelnes Fenster, stelle das Programm in den Windows-Grafikeinstellungen auf Energiesparen oder schliesse Programme, die den Bildschirm schützen.', 'Es wird kein Bild gesendet.']],
    ['sharing fine', { teilend: true, bytesGesendet: 5, framesGesendet: 5 }, []],
  ] as const)('%s', (_, aenderung, warnungen) => {
    spracheFuerTest('de');
    expect(diagnoseWarnungen({ ...basis, ...aenderung })).toEqual(warnungen);
  });
  it('the warnings in English', () => {
    spracheFuerTest('en');
    expect(diagnoseWarnungen({ ...basis, bytesEmpfangen: 0 })).toEqual(['No video data arrives.']);
    expect(diagnoseWarnungen({ ...basis, teilend: true, bytesGesendet: 1, framesGesendet: 1, helligkeit: 0 })[0]).toMatch(/^Your own picture is black/);
  });
});
