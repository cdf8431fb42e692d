import { describe, expect, it } from 'vitest';
import { spracheFuerTest } from '../lib/sprache';
import {
  anmeldeart,
  einfuegenPruefen,
  elternOrdner,
  formPruefen,
  MAX_VERSUCHE,
  meldungLesen,
  naechsterVersuch,
  Portmelder,
  portLesen,
  rechteText,
  serverLesen,
  steuerzeichenEntfernen,
  tmuxName,
  tunnelLesen,
  tunnelZustimmungLesen,
} from './logik';

describe('reconnect schedule', () => {
  it.each([
    [0, { versuch: 1, sekunden: 3 }],
    [1, { versuch: 2, sekunden: 6 }],
    [4, { versuch: 5, sekunden: 15 }],
    [5, { versuch: 6, sekunden: 18 }],
  ])('after %i attempts the next one comes', (bisher, naechster) => {
    expect(naechsterVersuch(bisher)).toEqual(naechster);
  });
  it('ends after the sixth retry: the seventh failure in a row', () => {
    expect(MAX_VERSUCHE).toBe(6);
    expect(naechsterVersuch(6)).toBeNull();
    expect(naechsterVersuch(9)).toBeNull();
  });
});

describe('tmux names', () => {
  it.each([
    [[], 'korvane-1'],
    [['korvane-1'], 'korvane-2'],
    [['korvane-2', null], 'korvane-1'], // the first one was closed: its number is free again
    [['korvane-1', 'korvane-3'], 'korvane-2'],
    [['korvane-2', 'korvane-1', 'korvane-3'], 'korvane-4'],
  ])('used %j gives %s', (belegt, name) => {
    expect(tmuxName(belegt)).toBe(name);
  });
});

describe('port detector', () => {
  const melder = () => {
    const uhr = { jetzt: 0 };
    return { uhr, m: new Portmelder(() => uhr.jetzt) };
  };
  it.each([
    ['program output', 'KORVANE-TUNNEL: 8080\r\n', [8080]],
    ['no blank', 'KORVANE-TUNNEL:3000\n', [3000]],
    ['with colour codes', '\x1b[32mKORVANE-TUNNEL: \x1b[1m5173\x1b[0m\r\n', [5173]],
    ['typed echo', 'anna@web:~$ echo KORVANE-TUNNEL: 8080\r\n', []],
    ['typed printf', '$ printf "KORVANE-TUNNEL: 8080\\n"\r\n', []],
    ['quoted', "$ x='KORVANE-TUNNEL: 8080'\r\n", []],
    ['PowerShell', 'PS> Write-Host KORVANE-TUNNEL: 8080\r\n', []],
    ['port 0', 'KORVANE-TUNNEL: 0\n', []],
    ['port 70000', 'KORVANE-TUNNEL: 70000\n', []],
    ['six digits', 'KORVANE-TUNNEL: 123456\n', []],
    ['digits not ended yet', 'KORVANE-TUNNEL: 80', []],
    ['two ports', 'KORVANE-TUNNEL: 80\nKORVANE-TUNNEL: 443\n', [80, 443]],
  ])('%s', (_fall, ausgabe, ports) => {
    expect(melder().m.einspeisen(ausgabe)).toEqual(ports);
  });
  it('an echo line typed piece by piece is still an echo line', () => {
    const { m } = melder();
    for (const z of '$ echo KORVANE-TUNNEL: 9000') expect(m.einspeisen(z)).toEqual([]);
    expect(m.einspeisen('\r\n')).toEqual([]);
  });
  it('a marker split over two chunks is found once the digits end', () => {
    const { m } = melder();
    expect(m.einspeisen('KORVANE-TUN')).toEqual([]);
    expect(m.einspeisen('NEL: 80')).toEqual([]);
    expect(m.einspeisen('81\r\n')).toEqual([8081]);
  });
  it('finds a marker inside a long piece of output, and after a long piece without one', () => {
    const { m } = melder();
    expect(m.einspeisen('x'.repeat(20_000) + '\nKORVANE-TUNNEL: 8080\n' + 'y'.repeat(20_000))).toEqual([8080]);
    expect(m.einspeisen('z'.repeat(50_000))).toEqual([]);
    expect(m.einspeisen('\x1b[0m\nKORVANE-TUNNEL: 9090\n')).toEqual([9090]);
  });
  it('a long piece ending in a typed echo still counts as the line of the marker that follows', () => {
    const { m } = melder();
    expect(m.einspeisen('a'.repeat(5000) + '\n$ echo KORVANE')).toEqual([]);
    expect(m.einspeisen('-TUNNEL: 7070\n')).toEqual([]);
  });
  it('takes the same port once per 120 s', () => {
    const { uhr, m } = melder();
    expect(m.einspeisen('KORVANE-TUNNEL: 8080\n')).toEqual([8080]);
    uhr.jetzt = 119_999;
    expect(m.einspeisen('KORVANE-TUNNEL: 8080\n')).toEqual([]);
    expect(m.einspeisen('KORVANE-TUNNEL: 8081\n')).toEqual([8081]);
    uhr.jetzt = 120_000;
    expect(m.einspeisen('KORVANE-TUNNEL: 8080\n')).toEqual([8080]);
  });
  it('a marker already reported is not reported again by the following output', () => {
    const { uhr, m } = melder();
    expect(m.einspeisen('KORVANE-TUNNEL: 8080\n')).toEqual([8080]);
    uhr.jetzt = 200_000;
    expect(m.einspeisen('weiter\n')).toEqual([]);
  });
});

describe('paste rules', () => {
  it.each([
    ['plain', 'ls -la', false, 'ls -la'],
    ['tab kept', 'a\tb', false, 'a\tb'],
    ['ESC sequences dropped', 'rm \x1b[201~-rf\x1b]0;x\x07 x', false, 'rm [201~-rf]0;x x'],
    ['C1 controls dropped', 'a\u009bb\u0085c\u007fd', false, 'abcd'],
    ['NUL, BS and CTRL-C dropped', 'a\x00b\x08c\x03', false, 'abc'],
    ['one trailing line end removed', 'uptime\n', false, 'uptime'],
    ['CR LF at the end removed', 'uptime\r\n\r\n', false, 'uptime'],
    ['multi-line when bracketed', 'a\r\nb', true, 'a\nb'],
  ])('%s', (_fall, roh, bracketed, text) => {
    expect(einfuegenPruefen(roh, bracketed)).toEqual({ ok: true, text });
  });
  it.each([
    ['two lines', 'cd /\nrm -rf *'],
    ['CR alone', 'cd /\rrm -rf *'],
    ['an escaped line end does not pass', 'a\x1b\nb'],
  ])('multi-line without bracketed paste is refused: %s', (_fall, roh) => {
    spracheFuerTest('de');
    expect(einfuegenPruefen(roh, false)).toEqual({ ok: false, fehler: expect.stringContaining('Mehrzeiliger Text') });
    spracheFuerTest('en');
    expect(einfuegenPruefen(roh, false)).toEqual({ ok: false, fehler: expect.stringContaining('Multi-line text') });
    spracheFuerTest('de');
  });
  it('keeps printable text beyond ASCII', () => {
    expect(steuerzeichenEntfernen('grüße – ✓')).toBe('grüße – ✓');
  });
});

describe('server form', () => {
  const gut = { titel: 'Web', host: 'web.example.ch', port: '22', benutzer: 'anna' };
  it.each([
    ['complete', gut, null],
    ['port 1', { ...gut, port: '1' }, null],
    ['port 65535', { ...gut, port: '65535' }, null],
    ['no name', { ...gut, titel: '  ' }, ['Bitte Name, Adresse und Benutzer angeben.', 'Please enter name, address and user.']],
    ['no address', { ...gut, host: '' }, ['Bitte Name, Adresse und Benutzer angeben.', 'Please enter name, address and user.']],
    ['no user', { ...gut, benutzer: '' }, ['Bitte Name, Adresse und Benutzer angeben.', 'Please enter name, address and user.']],
    ['blank in the address', { ...gut, host: 'web 1' }, ['Die Adresse darf keine Leerzeichen enthalten.', 'The address must not contain blanks.']],
    ['port 0', { ...gut, port: '0' }, ['Bitte einen Port zwischen 1 und 65535 angeben.', 'Please enter a port between 1 and 65535.']],
    ['port 70000', { ...gut, port: '70000' }, ['Bitte einen Port zwischen 1 und 65535 angeben.', 'Please enter a port between 1 and 65535.']],
    ['port 65536', { ...gut, port: '65536' }, ['Bitte einen Port zwischen 1 und 65535 angeben.', 'Please enter a port between 1 and 65535.']],
    ['port with a fraction', { ...gut, port: '22.5' }, ['Bitte einen Port zwischen 1 und 65535 angeben.', 'Please enter a port between 1 and 65535.']],
    ['port empty', { ...gut, port: '' }, ['Bitte einen Port zwischen 1 und 65535 angeben.', 'Please enter a port between 1 and 65535.']],
  ])('%s', (_fall, werte, texte) => {
    spracheFuerTest('de');
    expect(formPruefen(werte)).toBe(texte ? texte[0] : null);
    spracheFuerTest('en');
    expect(formPruefen(werte)).toBe(texte ? texte[1] : null);
    spracheFuerTest('de');
  });
  it.each([
    ['22', 22],
    [' 2222 ', 2222],
    ['0', null],
    ['-1', null],
    ['1e3', null],
  ])('port %j reads as %j', (eingabe, port) => {
    expect(portLesen(eingabe)).toBe(port);
  });
});

describe('records', () => {
  it.each([
    [{ oeffentlich: 'ssh-ed25519 AAAA korvane-anna', schluesselDatei: '' }, 'schluessel'],
    [{ oeffentlich: 'ssh-ed25519 AAAA korvane-anna', schluesselDatei: '/k' }, 'schluessel'],
    [{ oeffentlich: null, schluesselDatei: '/home/anna/.ssh/id_ed25519' }, 'datei'],
    [{ oeffentlich: null, schluesselDatei: '  ' }, 'passwort'],
    [{ oeffentlich: null, schluesselDatei: '' }, 'passwort'],
  ])('sign-in kind of %j is %s', (s, art) => {
    expect(anmeldeart(s)).toBe(art);
  });
  it('reads a listed server and drops one without id', () => {
    expect(serverLesen({ id: 'a', titel: 'W', host: 'h', port: 2222, benutzer: 'u', hatPasswort: true, oeffentlich: null, schluesselDatei: '' })).toEqual({
      id: 'a',
      titel: 'W',
      host: 'h',
      port: 2222,
      benutzer: 'u',
      hatPasswort: true,
      oeffentlich: null,
      schluesselDatei: '',
    });
    expect(serverLesen({ titel: 'W' })).toBeNull();
  });
  it('reads the host-key question with its changed flag and the prompts', () => {
    expect(meldungLesen({ art: 'hostschluessel', fingerabdruck: 'SHA256:x', algorithmus: 'ssh-ed25519', geaendert: true })).toEqual({
      art: 'hostschluessel',
      fingerabdruck: 'SHA256:x',
      algorithmus: 'ssh-ed25519',
      geaendert: true,
    });
    expect(meldungLesen({ art: 'abfrage', name: '', anleitung: '', fragen: [{ text: 'Code:', echo: false }] })).toEqual({
      art: 'abfrage',
      name: '',
      anleitung: '',
      fragen: [{ text: 'Code:', echo: false }],
    });
    expect(meldungLesen({ art: 'neu' })).toBeNull();
  });
  it('reads a tunnel with its failure count', () => {
    expect(tunnelLesen({ lokalPort: 8080, zielPort: 80, url: 'http://localhost:8080/', aufrufe: 3, fehler: 1, letzterFehler: 'x' })).toEqual({
      lokalPort: 8080,
      zielPort: 80,
      url: 'http://localhost:8080/',
      aufrufe: 3,
      fehler: 1,
      letzterFehler: 'x',
    });
  });
  it.each([
    [null, []],
    ['1', []], // a global consent of old is no consent for any server
    ['["a","b"]', ['a', 'b']],
    ['{"a":1}', []],
  ])('stored tunnel consent %j', (roh, ids) => {
    expect(tunnelZustimmungLesen(roh)).toEqual(ids);
  });
  it.each([
    ['/home/anna/x', '/home/anna'],
    ['/home', '/'],
    ['/', '/'],
    ['/srv/', '/'],
  ])('the folder above %s is %s', (pfad, oben) => {
    expect(elternOrdner(pfad)).toBe(oben);
  });
  it.each([
    [0o755, 'rwxr-xr-x'],
    [0o640, 'rw-r-----'],
    [null, ''],
  ])('rights %j read %s', (r, s) => {
    expect(rechteText(r)).toBe(s);
  });
});
