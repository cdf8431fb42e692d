import { describe, expect, it } from 'vitest';
import { spracheFuerTest } from '../../lib/sprache';
import { containerLesen, kodiert, nameAusDatei, nameOk, passwortOk, phasenText, werkzeugLesen, zielImContainerOrdner } from './logik';

describe('container rules', () => {
  it('names: letters of any script and digits, blanks inside, 40 characters counted as characters', () => {
    const faelle: [string, boolean][] = [
      ['Steuer 2025', true],
      ['Übersicht_Ärzte-Öl', true],
      ['ä'.repeat(40), true],
      ['a'.repeat(41), false],
      ['', false],
      [' Steuer', false],
      ['Steuer ', false],
      ['a.b', false],
      ['a/b', false],
    ];
    for (const [name, gut] of faelle) expect(nameOk(name), name).toBe(gut);
  });

  it('passwords: ten characters, or none at all with a key file', () => {
    expect(passwortOk('123456789', false)).toBe(false);
    expect(passwortOk('ääääääääää', false)).toBe(true);
    expect(passwortOk('', true)).toBe(true);
    expect(passwortOk('12345', true)).toBe(false);
    expect(passwortOk('', false)).toBe(false);
  });

  it('the two coded prefixes are stripped with their blank', () => {
    expect(kodiert({ code: 'other', message: 'GESPERRT: Der Container ist auf „BUERO“ geöffnet (seit 2025-01-31 09:30).' })).toEqual({
      art: 'gesperrt',
      rest: 'Der Container ist auf „BUERO“ geöffnet (seit 2025-01-31 09:30).',
    });
    expect(kodiert({ code: 'other', message: 'NOCH_EINGEHAENGT: V: lässt sich nicht trennen' })).toEqual({ art: 'eingehaengt', rest: 'V: lässt sich nicht trennen' });
    expect(kodiert({ code: 'other', message: 'Der Container ist nicht geöffnet.' })).toBeNull();
  });

  it('file names lose one ".hc" or ".tc"; personal-area files move to the container folder as ".hc"', () => {
    expect(nameAusDatei('/home/anna/Alt.tc')).toBe('Alt');
    expect(nameAusDatei('C:\\Daten\\Steuer.HC')).toBe('Steuer');
    expect(zielImContainerOrdner('/Persoenlich/Archiv/Akte.tc')).toEqual({ name: 'Akte', ziel: '/Persoenlich/Container/Akte.hc' });
  });

  it('answers: mounted is the target, a missing lock is null, progress labels in both languages', () => {
    const [z] = containerLesen([{ name: 'A', size: 5, modified: null, lock: null, lockOwn: false, mounted: 'V:', readonly: true }]);
    expect(z).toMatchObject({ name: 'A', mounted: 'V:', readonly: true, lock: null });
    expect(werkzeugLesen(null)).toBeNull();
    expect(werkzeugLesen({ installed: true, windows: true, adminPrompt: false, hint: null, haengend: ['E:', 'Z:'] })?.haengend).toEqual(['E:', 'Z:']);
    spracheFuerTest('de');
    expect(phasenText('hochladen')).toBe('Wird hochgeladen …');
    spracheFuerTest('en');
    expect(phasenText('pruefen')).toBe('Checking …');
    spracheFuerTest('de');
  });
});
