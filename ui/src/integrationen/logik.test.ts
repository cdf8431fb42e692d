import { describe, expect, it } from 'vitest';
import { beispielAdresse, gruppieren, integLesen, type Integ } from './logik';

describe('beispielAdresse', () => {
  it.each([
    ['Eigene Instanz: Adresse einmal eintragen, z. B. https://git.example.org, dann anmelden.', 'https://git.example.org'],
    ['Adresse eintragen, z. B. https://a.example.org:8443/pfad.', 'https://a.example.org:8443/pfad'],
    ['Siehe https://vorher.example.org, z. B. https://nachher.example.org dann', 'https://nachher.example.org'],
    ['z. B. die Adresse https://weiter.example.org)', 'https://weiter.example.org'],
    ['z. B. http://nur-http.example.org', 'https://'],
    ['Eigene Nextcloud-Instanz: Adresse einmal eintragen.', 'https://'],
    ['https://ohne-beispiel.example.org', 'https://'],
    [null, 'https://'],
  ])('%s', (hinweis, erwartet) => expect(beispielAdresse(hinweis)).toBe(erwartet));
});

describe('gruppieren', () => {
  const d = (id: string, kategorie: string | null, mehr: Partial<Integ> = {}): Integ => ({ ...(integLesen({ id, name: id, kategorie }) as Integ), ...mehr });
  it.each([
    ['nothing', [], []],
    ['only without category', [d('a', null)], [['Weitere', ['a']]]],
    ['categories in first-seen order, "Weitere" last', [d('a', null), d('b', 'Y'), d('c', 'X'), d('e', 'Y')], [['Y', ['b', 'e']], ['X', ['c']], ['Weitere', ['a']]]],
    [
      'own services first and only there',
      [d('a', 'X', { status: 'verbunden' }), d('b', 'X'), d('c', null, { offen: true }), d('e', 'X', { status: 'loginNoetig' }), d('f', 'X', { status: 'folgt' })],
      [['Meine Dienste', ['a', 'c', 'e']], ['X', ['b', 'f']]],
    ],
  ])('%s', (_, dienste, erwartet) => {
    expect(gruppieren(dienste as Integ[]).map((g) => [g.schluessel, g.dienste.map((x) => x.id)])).toEqual(erwartet);
  });
});
