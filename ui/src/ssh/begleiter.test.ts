import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { spracheFuerTest } from '../lib/sprache';
import { geheimnisseEntfernen } from './geheimnisse';
import { modellVorschlag, vorschlagText, type Modelllage, type Stufe } from './modellwahl';
import { beideBehalten, Nachlauf, NOTIZ_PAUSE_MS, pruefendSpeichern, TRENNLINIE } from './notizspeicher';

beforeEach(() => spracheFuerTest('de'));

describe('secret scrubber', () => {
  const schluessel = '-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\nQyNTUxOQAAACBmZXN0\n';
  it.each([
    ['password assignment', 'mysql -u root password=Hunter2! danach', 'mysql -u root password=[entfernt] danach'],
    ['quoted value with blanks', 'DB_PASSWORD="zwei worte" ok', 'DB_PASSWORD=[entfernt] ok'],
    ['colon and blanks', 'Passwort:   geheim123 weiter', 'Passwort:   [entfernt] weiter'],
    ['api key variants', 'api_key=abc api-key: def API KEY=ghi access_key=jkl secret=mno token=pqr pwd=stu pass=vwx',
      'api_key=[entfernt] api-key: [entfernt] API KEY=[entfernt] access_key=[entfernt] secret=[entfernt] token=[entfernt] pwd=[entfernt] pass=[entfernt]'],
    ['a word that only ends like one stays', 'bypass=ja compass: nord', 'bypass=ja compass: nord'],
    ['bearer token', 'curl -H "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.abc" x', 'curl -H "Authorization: Bearer [entfernt]" x'],
    ['bearer alone', 'bearer 0123456789abcdef', 'bearer [entfernt]'],
    ['short bearer word stays', 'the bearer of news', 'the bearer of news'],
    ['private key block', `vorher\n${schluessel}-----END OPENSSH PRIVATE KEY-----\nnachher`, 'vorher\n[privater Schlüssel entfernt]\nnachher'],
    ['private key without end line', `Schlüssel:\n${schluessel}und noch mehr Text`, 'Schlüssel:\n[privater Schlüssel entfernt]'],
    ['cloud key id', 'id AKIAIOSFODNN7EXAMPLE ende', 'id [Token entfernt] ende'],
    ['cloud id too short stays', 'AKIAIOSFODNN7EXAMP', 'AKIAIOSFODNN7EXAMP'],
    ['code-host token', 'git clone https://ghp_abcdefghijklmnopqrstuvwxyz0123456789@host/x', 'git clone https://[Token entfernt]@host/x'],
    ['code-host fine-grained token', 'github_pat_11ABCDEFG0123456789_abcdefghijklmnop', '[Token entfernt]'],
    ['AI key', 'export KEY sk-ant-api03-abcdefghijklmnopqrstuv', 'export KEY [Token entfernt]'],
    ['AI key too short stays', 'sk-abc', 'sk-abc'],
    ['plain text stays', 'ls -la /etc && df -h', 'ls -la /etc && df -h'],
  ])('%s', (_name, ein, aus) => {
    expect(geheimnisseEntfernen(ein)).toBe(aus);
  });
  it('speaks English in English', () => {
    spracheFuerTest('en');
    expect(geheimnisseEntfernen(`password=x ${'-----BEGIN RSA PRIVATE KEY-----'}\nabc`)).toBe('password=[removed] [private key removed]');
  });
});

describe('model suggestions', () => {
  const lage = (auslastung: Record<string, Stufe>): Modelllage => ({
    modelle: [
      { id: 'a', name: 'Alpha', name_en: 'Alpha EN' },
      { id: 'b', name: 'Beta', name_en: 'Beta' },
      { id: 'c', name: 'Gamma', name_en: 'Gamma' },
    ],
    standard: 'a',
    auslastung,
  });
  it.each([
    ['automatic never gets one', { b: 'voll' }, '', '', null],
    ['the default chosen gets none', { a: 'voll' }, 'a', '', null],
    ['a free chosen model gets none', {}, 'b', '', null],
    ['busy: switch, preferring a model that is not the default', { b: 'hoch' }, 'b', '', ['wechseln', 'b', 'c']],
    ['full: the default when it is the only free one', { b: 'voll', c: 'voll' }, 'b', '', ['wechseln', 'b', 'a']],
    ['nothing free: none', { a: 'hoch', b: 'voll', c: 'hoch' }, 'b', '', null],
    ['the left model free again: back', { b: 'frei', c: 'frei' }, 'c', 'b', ['zurueck', 'c', 'b']],
    ['the left model still busy: none while the chosen is free', { b: 'hoch' }, 'c', 'b', null],
  ] as const)('%s', (_name, auslastung, gewaehlt, zurueck, erwartet) => {
    const v = modellVorschlag(lage(auslastung as Record<string, Stufe>), gewaehlt, zurueck, '');
    expect(v && [v.art, v.von, v.zu]).toEqual(erwartet);
  });
  it('a declined suggestion stays hidden until a load level changes', () => {
    const v = modellVorschlag(lage({ b: 'hoch' }), 'b', '', '')!;
    expect(modellVorschlag(lage({ b: 'hoch' }), 'b', '', v.schluessel)).toBeNull();
    expect(modellVorschlag(lage({ b: 'hoch', a: 'hoch' }), 'b', '', v.schluessel)).not.toBeNull();
    expect(modellVorschlag(lage({ b: 'voll' }), 'b', '', v.schluessel)).not.toBeNull();
  });
  it('texts in both languages', () => {
    const l = lage({ b: 'voll' });
    const v = modellVorschlag(l, 'b', '', '')!;
    expect(vorschlagText(l, v)).toBe('Beta ist gerade voll ausgelastet – zu Gamma wechseln?');
    spracheFuerTest('en');
    const z = modellVorschlag(lage({}), 'c', 'a', '')!;
    expect(vorschlagText(l, z)).toBe('Alpha EN is free again – back to Alpha EN?');
  });
});

describe('notes saving', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('typed quickly: saved once, 1200 ms after the last key', () => {
    const gespeichert: number[] = [];
    const n = new Nachlauf(NOTIZ_PAUSE_MS, () => gespeichert.push(Date.now()));
    const beginn = Date.now();
    for (let i = 0; i < 10; i++) {
      n.anstossen();
      vi.advanceTimersByTime(150);
    }
    const letzteTaste = beginn + 9 * 150;
    vi.advanceTimersByTime(NOTIZ_PAUSE_MS - 150 - 1);
    expect(gespeichert).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(gespeichert).toEqual([letzteTaste + NOTIZ_PAUSE_MS]);
    vi.advanceTimersByTime(10_000);
    expect(gespeichert).toHaveLength(1);
  });

  it('a waiting save can be run at once, and only once', () => {
    let n = 0;
    const l = new Nachlauf(NOTIZ_PAUSE_MS, () => n++);
    l.sofort();
    expect(n).toBe(0);
    l.anstossen();
    l.sofort();
    vi.advanceTimersByTime(5000);
    expect(n).toBe(1);
  });

  const ablage = (gespeichert: string) => {
    const geschrieben: string[] = [];
    return { geschrieben, lesen: async () => gespeichert, schreiben: async (t: string) => void geschrieben.push(t) };
  };
  it.each([
    ['unchanged elsewhere: written', 'alt', 'alt', 'neu', { art: 'gespeichert' }, ['neu']],
    ['changed elsewhere: nothing written, the other text handed back', 'anderswo', 'alt', 'neu', { art: 'konflikt', andere: 'anderswo' }, []],
    ['changed elsewhere to the same text: nothing to do', 'neu', 'alt', 'neu', { art: 'unveraendert' }, []],
    ['no change at all', 'alt', 'alt', 'alt', { art: 'unveraendert' }, []],
  ])('%s', async (_name, gespeichert, geladen, text, ergebnis, geschrieben) => {
    const a = ablage(gespeichert);
    expect(await pruefendSpeichern(a, geladen, text)).toEqual(ergebnis);
    expect(a.geschrieben).toEqual(geschrieben);
  });

  it('keeping both puts the other text first, then a separator line', () => {
    expect(beideBehalten('von dort', 'von hier')).toBe('von dort' + TRENNLINIE + 'von hier');
    expect(TRENNLINIE.trim()).toMatch(/^-+$/);
  });
});
