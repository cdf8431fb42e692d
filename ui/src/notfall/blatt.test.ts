import { describe, expect, it } from 'vitest';
import { blattLesen, istAlt, istGeaendert, istVollstaendig, leeresBlatt, pdfName, pinAktion, pinEingabe, warnungDazu } from './blatt';

const mitName = (vorname: string, nachname: string) => {
  const b = leeresBlatt();
  return { ...b, person: { ...b.person, vorname, nachname } };
};

describe('emergency sheet rules', () => {
  it.each([
    ['Müller-Lüdenscheidt', 'Anna', false, 'Notfallblatt-Müller-Lüdenscheidt.pdf'],
    ['van der Berg', 'Anna', false, 'Notfallblatt-vanderBerg.pdf'],
    ['', 'Anna', true, 'Notfallblatt-Karte-Anna.pdf'],
    ['', '', false, 'Notfallblatt.pdf'],
    ['', '', true, 'Notfallblatt-Karte.pdf'],
    ['O’Brien/../x', '', false, 'Notfallblatt-OBrienx.pdf'],
  ])('surname %j, first name %j, card %s: %s', (nachname, vorname, karte, name) => expect(pdfName(mitName(vorname, nachname), karte)).toBe(name));

  it.each([
    ['behalten', '', '', { art: 'behalten' }],
    ['kein', '12', '', { art: 'entfernen' }],
    ['neu', '', '', { art: 'behalten' }],
    ['neu', '1234', '1234', { art: 'neu', pin: '1234' }],
    ['neu', '123456', '123456', { art: 'neu', pin: '123456' }],
    ['neu', '123', '123', { fehler: ['Der PIN muss 4 bis 6 Ziffern haben.', 'The PIN must have 4 to 6 digits.'] }],
    ['neu', '1234', '4321', { fehler: ['Die beiden PIN-Eingaben stimmen nicht überein.', 'The two PIN entries do not match.'] }],
  ] as const)('PIN %s %j/%j gives %j', (art, pin, wdh, erwartet) => expect(pinAktion(art, pin, wdh)).toEqual(erwartet));

  it('PIN fields take digits only, at most six', () => expect(pinEingabe('1a2 34567')).toBe('123456'));

  it.each([
    ['2024-03-01', new Date(2025, 2, 1), false],
    ['2024-03-01', new Date(2025, 2, 1, 12, 30), false],
    ['2024-03-01', new Date(2025, 2, 1, 23, 59), false],
    ['2024-03-01', new Date(2025, 2, 2), true],
    ['2024-03-01', new Date(2025, 0, 31), false],
    ['', new Date(2030, 0, 1), false],
  ])('stand %s on %s is old: %s', (stand, heute, alt) => expect(istAlt(stand, heute)).toBe(alt));

  it('complete needs a name and a contact with a phone', () => {
    const b = mitName('Anna', '');
    expect(istVollstaendig(b)).toBe(false);
    expect(istVollstaendig({ ...b, kontakte: [{ ...b.kontakte[0], telefon: '079' }] })).toBe(true);
    expect(istVollstaendig({ ...mitName('', ''), kontakte: [{ ...b.kontakte[0], telefon: '079' }] })).toBe(false);
  });

  it('a removed PIN is a change even when nothing else changed; a kept one is not', () => {
    const gespeichert = { ...mitName('Anna', 'M'), pinGesetzt: true, stand: '2024-01-01' };
    const form = { ...gespeichert };
    expect(istGeaendert(form, gespeichert, { art: 'behalten' })).toBe(false);
    expect(istGeaendert(form, gespeichert, { art: 'entfernen' })).toBe(true);
    expect(istGeaendert({ ...form, sonstiges: 'x' }, gespeichert, { art: 'behalten' })).toBe(true);
    expect(istGeaendert(form, null, { art: 'behalten' })).toBe(true);
  });

  it('reads the stored sheet with the defaults of missing parts; null is no sheet', () => {
    expect(blattLesen(null)).toBeNull();
    const b = blattLesen({ person: { vorname: 'A' }, frei: { aerzte: true }, pinGesetzt: true })!;
    expect(b.person.vorname).toBe('A');
    expect(b.frei.aerzte).toBe(true);
    expect(b.frei.kontakte).toBe(true);
    expect(b.frei.dokumente).toBe(false);
    expect(b.kontakte).toEqual([]);
    expect(b.sprache).toBe('de');
  });

  it('warning words are added with ", "', () => {
    expect(warnungDazu('', 'Asthma')).toBe('Asthma');
    expect(warnungDazu('Diabetes ', 'Asthma')).toBe('Diabetes, Asthma');
  });
});
