import { describe, expect, it } from 'vitest';
import { spracheFuerTest } from '../lib/sprache';
import { einfuegenPruefen } from './logik';
import { steuerungBauen, type Steuerbar } from './steuerungBauen';

/** A console that applies the real paste rules to a prompt of its own. */
function konsole(id: string, bracketed = false) {
  const k = {
    id,
    titel: `T-${id}`,
    prompt: '',
    auswahlText: `Auswahl ${id}`,
    einfuegen(text: string, mehrzeilig: () => string) {
      const r = einfuegenPruefen(text, bracketed, mehrzeilig);
      if (!r.ok) return r;
      k.prompt += r.text;
      return { ok: true as const, titel: k.titel };
    },
    auswahl: () => k.auswahlText,
  };
  return k;
}

function aufbau(konsolen: (Steuerbar & { prompt: string })[], vorne: string | null) {
  const gezeigt: string[] = [];
  const s = steuerungBauen({ konsolen: () => konsolen, vorne: () => vorne, zeigen: (k) => gezeigt.push(k.id), serverOeffnen: async () => undefined });
  return { s, gezeigt };
}

describe('companion interface', () => {
  it.each([
    ['de', 'Keine offene SSH-Sitzung – bitte zuerst verbinden oder „📋 Kopieren“ nutzen.'],
    ['en', 'No open SSH session – please connect first or use “📋 Copy”.'],
  ] as const)('without a console nothing is pasted (%s)', (sprache, text) => {
    spracheFuerTest(sprache);
    const { s } = aufbau([], null);
    expect(s.aktiveSitzung()).toBeNull();
    expect(s.einfuegen('ls')).toEqual({ ok: false, fehler: text });
    expect(s.auswahl()).toBe('');
    spracheFuerTest('de');
  });
  it('pastes into the console in front without controls and shows it', () => {
    const a = konsole('a');
    const b = konsole('b');
    const { s, gezeigt } = aufbau([a, b], 'a');
    expect(s.aktiveSitzung()).toEqual({ id: 'a', titel: 'T-a' });
    expect(s.einfuegen('echo \x1b[2Jhi\n')).toEqual({ ok: true, titel: 'T-a' });
    expect(a.prompt).toBe('echo [2Jhi');
    expect(b.prompt).toBe('');
    expect(gezeigt).toEqual(['a']);
    expect(s.auswahl()).toBe('Auswahl a');
    expect(s.sitzungen()).toEqual([
      { id: 'a', titel: 'T-a' },
      { id: 'b', titel: 'T-b' },
    ]);
  });
  it('a given id picks that console; an unknown one pastes nowhere', () => {
    const a = konsole('a');
    const b = konsole('b');
    const { s } = aufbau([a, b], 'a');
    expect(s.einfuegen('pwd', 'b')).toEqual({ ok: true, titel: 'T-b' });
    expect(b.prompt).toBe('pwd');
    expect(s.einfuegen('pwd', 'weg').ok).toBe(false);
    expect(a.prompt).toBe('');
  });
  it('multi-line commands are refused with the assistant text unless the shell pastes bracketed', () => {
    const a = konsole('a');
    const b = konsole('b', true);
    const { s, gezeigt } = aufbau([a, b], null);
    expect(s.einfuegen('cd /\nrm -rf *', 'a')).toEqual({
      ok: false,
      fehler: 'Mehrzeilige Befehle werden nur eingefügt, wenn die Shell sie nicht sofort ausführt. Bitte „📋 Kopieren“ und selbst einfügen.',
    });
    expect(a.prompt).toBe('');
    expect(gezeigt).toEqual([]);
    // Without a front console the last tab counts.
    expect(s.einfuegen('a\nb')).toEqual({ ok: true, titel: 'T-b' });
    expect(b.prompt).toBe('a\nb');
  });
});
