import { beforeEach, expect, it } from 'vitest';
import { spracheFuerTest } from '../lib/sprache';
import { supportMail, systemAusKennung } from './angaben';

beforeEach(() => spracheFuerTest('de'));

it.each([
  ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0', 'Linux x86_64', 'X11; Linux x86_64'],
  ['Mozilla/5.0 ( ) Gecko', 'Linux x86_64', 'Linux x86_64'],
  ['Mozilla/5.0', '', '?'],
])('the system of %j', (kennung, plattform, system) => expect(systemAusKennung(kennung, plattform)).toBe(system));

it('the support mail keeps its characters through the address: ampersands, line breaks and non-ASCII text', () => {
  const url = supportMail({ benutzer: 'anna & jörg', version: '1.2.3', system: 'Linux #1' });
  const [vorn, abfrage] = url.split('?');
  expect(vorn).toBe('mailto:support@korvane.ch');
  expect(abfrage).not.toMatch(/[ \n#]/);
  const werte = new URLSearchParams(abfrage);
  expect(werte.get('subject')).toBe('Support-Anfrage von anna & jörg');
  expect(werte.get('body')?.split('\r\n').slice(4)).toEqual(['---', 'Benutzer: anna & jörg', 'Programm: Korvane 1.2.3', 'System: Linux #1']);
});
