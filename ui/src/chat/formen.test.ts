import { beforeEach, describe, expect, it } from 'vitest';
import { spracheFuerTest } from '../lib/sprache';
import { brueckenLesen, chatKontoLesen, schrittLesen } from './formen';

beforeEach(() => spracheFuerTest('de'));

describe('the chat account and its bridges as the service answers them', () => {
  it.each([
    [{ vorhanden: true, gesperrt: false, name: 'anna', name_gueltig: true, matrix_id: '@anna:chat.localhost' }, { vorhanden: true, gesperrt: false, name: 'anna', kennung: '@anna:chat.localhost', nameGueltig: true }],
    [{ vorhanden: false, gesperrt: false, name: 'Jörg', name_gueltig: false, matrix_id: null }, { vorhanden: false, gesperrt: false, name: 'Jörg', kennung: '', nameGueltig: false }],
    [{ vorhanden: 'ja', gesperrt: 1 }, { vorhanden: false, gesperrt: false, name: 'benutzer', kennung: '', nameGueltig: true }],
  ])('%j', (antwort, erwartet) => expect(chatKontoLesen(antwort, 'benutzer')).toEqual(erwartet));

  it.each([
    ['states and ways in the page order', { zwei_faktor: true, dienste: [
      { dienst: 'telegram', status: 'verbindet', wege: ['telefon', 'qr', 'fax'], vorgang: 't1' },
      { dienst: 'signal', status: 'verknuepft', wege: ['qr'], vorgang: null },
    ] }, false, [['signal', 'verknuepft', ['qr'], null], ['telegram', 'verbindet', ['telefon', 'qr'], 't1']]],
    ['an unknown state is not linked, a missing messenger not available', { zwei_faktor: false, dienste: [{ dienst: 'signal', status: 'neu', wege: [] }, { dienst: 'icq', status: 'verknuepft' }] }, true,
      [['signal', 'getrennt', ['qr'], null], ['telegram', 'nicht_verfuegbar', [], null]]],
    ['no answer', null, false, [['signal', 'nicht_verfuegbar', [], null], ['telegram', 'nicht_verfuegbar', [], null]]],
  ])('%s', (_, antwort, zweiFaktorFehlt, dienste) => {
    const b = brueckenLesen(antwort);
    expect(b.zweiFaktorFehlt).toBe(zweiFaktorFehlt);
    expect(b.dienste.map((d) => [d.dienst, d.zustand, d.wege, d.vorgang])).toEqual(dienste);
  });
});

describe('linking steps', () => {
  const UNBEKANNT = { art: 'fehler', meldung: 'Der Dienst hat einen unbekannten Schritt geschickt.' };
  it.each([
    [{ id: 'b1', art: 'qr', qr: 'sgnl://linkdevice?uuid=b1' }, { art: 'qr', qr: 'sgnl://linkdevice?uuid=b1' }],
    [{ id: 'b1', art: 'telefon' }, { art: 'telefon' }],
    [{ id: 'b1', art: 'code' }, { art: 'code' }],
    [{ id: 'b1', art: 'passwort' }, { art: 'passwort' }],
    [{ id: 'b1', art: 'warten' }, { art: 'warten' }],
    [{ id: 'b1', art: 'fertig' }, { art: 'fertig' }],
    [{ id: 'b1', art: 'fehler', fehler: 'Der Code ist falsch.' }, { art: 'fehler', meldung: 'Der Code ist falsch.' }],
    [{ id: 'b1', art: 'fehler' }, { art: 'fehler', meldung: 'Das Verknüpfen ist fehlgeschlagen.' }],
    [{ id: 'b1', art: 'qr' }, UNBEKANNT],
    [{ id: 'b1', art: 'brieftaube' }, UNBEKANNT],
    [{ id: 'b1' }, UNBEKANNT],
    ['fertig', UNBEKANNT],
  ])('%j', (antwort, schritt) => expect(schrittLesen(antwort).schritt).toEqual(schritt));
  it('the id comes with the step', () => expect(schrittLesen({ id: 'b7', art: 'warten' }).id).toBe('b7'));
});
