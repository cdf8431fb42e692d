// The emergency sheet's PDFs, read back with poppler-utils and zbarimg.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it, vi } from 'vitest';

// poppler and zbarimg take their time on a loaded machine; nothing here measures it.
vi.setConfig({ testTimeout: 120_000 });
import { leeresBlatt, type Blatt } from '../notfall/blatt';
import { label } from './beschriftung';
import { abschnitte, pdfA4, pdfKarte, qrText } from './index';

const ordner = mkdtempSync(join(tmpdir(), 'kv-blatt-'));
let nummer = 0;
function ablegen(bytes: Uint8Array): string {
  const datei = join(ordner, `b${++nummer}.pdf`);
  writeFileSync(datei, bytes);
  return datei;
}
const werkzeug = (prog: string, ...args: string[]) => execFileSync(prog, args, { encoding: 'utf8' });
/** The text of a PDF with every run of white space as one blank (wrapped lines join). */
const textVon = (datei: string) => werkzeug('pdftotext', '-layout', datei, '-').replace(/\s+/g, ' ');
/** The QR code on page 1, rendered at 150 dpi and read with zbarimg. */
function qrVon(datei: string): string {
  const bild = join(ordner, `qr${nummer}`);
  werkzeug('pdftoppm', '-r', '150', '-f', '1', '-l', '1', '-png', '-singlefile', datei, bild);
  return werkzeug('zbarimg', '--quiet', '--raw', '-Sbinary', `${bild}.png`).replace(/\n$/, '');
}

function beispiel(mehr: Partial<Blatt> = {}): Blatt {
  const b = leeresBlatt();
  return {
    ...b,
    stand: '2025-03-01',
    person: { ...b.person, vorname: 'Anna', nachname: 'Muster-Äbi', geburtsdatum: '1980-04-02', blutgruppe: 'A−', gewicht: '60 kg', groesse: '170 cm', sprachen: 'Deutsch' },
    kontakte: [
      { name: 'Beat', beziehung: 'Partner', telefon: '+41 79 111 22 33', telefon2: '', hinweis: '' },
      { name: 'Cla', beziehung: 'Bruder', telefon: '+41 79 444 55 66', telefon2: '', hinweis: '' },
    ],
    allergien: [{ stoff: 'Penicillin', reaktion: 'Schock', schwere: 'schwer' }],
    medikamente: [{ name: 'Marcoumar', wirkstoff: 'Phenprocoumon', dosis: '3 mg', rhythmus: 'abends', nichtAbsetzen: true }],
    diagnosen: [{ bezeichnung: 'Vorhofflimmern', seit: '2019', hinweis: '' }],
    warnhinweise: 'Blutverdünner 💊',
    aerzte: [{ name: 'Dr. Zoller', fach: 'Kardiologie', telefon: '044 000 00 00' }],
    sonstiges: 'Schlüssel beim Nachbarn ℞',
    ...mehr,
  };
}

describe('the A4 sheet', () => {
  it('has title, producer, A4 size and only Helvetica; labels in the sheet language whatever the page language', async () => {
    for (const sprache of ['de', 'fr', 'it', 'en', 'es']) {
      const datei = ablegen(await pdfA4(beispiel({ sprache }), sprache, false, ['Patientenverfügung']));
      const info = werkzeug('pdfinfo', datei);
      expect(info).toMatch(/^Title:\s+Notfallblatt$/m);
      expect(info).toMatch(/^Producer:\s+Korvane$/m);
      expect(info).toMatch(/^Creator:\s+Korvane$/m);
      expect(info).toMatch(/^Page size:\s+595\.28 x 841\.89 pts/m);
      const schriften = werkzeug('pdffonts', datei).split('\n').slice(2).filter(Boolean).map((z) => z.split(/\s+/)[0]);
      expect(new Set(schriften)).toEqual(new Set(['Helvetica', 'Helvetica-Bold']));
      const text = textVon(datei);
      for (const k of ['titel', 'allergien', 'medikamente', 'kontakte', 'aerzte']) expect(text).toContain(label(k, sprache).toUpperCase());
      for (const k of ['gesundheit', 'imHandy', 'schwer', 'nichtAbsetzen']) expect(text).toContain(label(k, sprache));
    }
  });

  it('an unknown language prints German; emoji vanish, unencodable letters become "?"; the blood type keeps its sign', async () => {
    const text = textVon(ablegen(await pdfA4(beispiel({ sprache: 'xx' }), 'xx', false, [])));
    expect(text).toContain('NOTFALLBLATT');
    expect(text).toContain('Blutverdünner');
    expect(text).not.toContain('💊');
    expect(text).toContain('Schlüssel beim Nachbarn ?');
    expect(text).toContain('Blutgruppe: A-');
    expect(text).toContain('Geb. 02.04.1980');
    expect(text).toContain('Stand: 01.03.2025');
  });

  it('without PIN hides unmarked sections in the text and in the QR code; with all data both are there', async () => {
    const b = beispiel({ pinGesetzt: true, frei: { ...leeresBlatt().frei, allergien: false } });
    const ohne = ablegen(await pdfA4(b, 'de', true, ['Patientenverfügung']));
    const textOhne = textVon(ohne);
    expect(textOhne).not.toContain('Penicillin');
    expect(textOhne).not.toContain('Dr. Zoller');
    expect(textOhne).not.toContain('Patientenverfügung');
    expect(textOhne).toContain('Marcoumar');
    expect(qrVon(ohne)).toBe(qrText(b, 'de', true));
    expect(qrText(b, 'de', true)).not.toContain('Penicillin');

    const alles = ablegen(await pdfA4(b, 'de', false, ['Patientenverfügung']));
    expect(textVon(alles)).toContain('Penicillin');
    const qr = qrVon(alles);
    expect(qr).toBe(qrText(b, 'de', false));
    expect(qr).toContain('Allergien: Penicillin · Schock');
    expect(qr).toContain('ICE: Beat · Partner +41 79 111 22 33');
  });

  it('a long sheet flows over columns and pages with the title repeated', async () => {
    const viele = Array.from({ length: 90 }, (_, i) => ({ name: `Mittel${i}`, wirkstoff: '', dosis: '1 mg', rhythmus: '', nichtAbsetzen: false }));
    const datei = ablegen(await pdfA4(beispiel({ medikamente: viele }), 'en', false, []));
    expect(werkzeug('pdfinfo', datei)).toMatch(/^Pages:\s+2$/m);
    const text = textVon(datei);
    expect(text).toContain('MEDICATIONS (…)');
    expect(text).toContain('Mittel89');
  });
});

describe('the wallet card', () => {
  it('is two card-sized pages; a medication list too long for the back ends with "…"', async () => {
    const viele = Array.from({ length: 120 }, (_, i) => ({ name: `Mittel${i}`, wirkstoff: '', dosis: '1 mg', rhythmus: '', nichtAbsetzen: i === 0 }));
    const datei = ablegen(await pdfKarte(beispiel({ medikamente: viele }), 'it'));
    const info = werkzeug('pdfinfo', datei);
    expect(info).toMatch(/^Pages:\s+2$/m);
    expect(info).toMatch(/^Page size:\s+242\.65 x 153\.07 pts/m);
    const text = textVon(datei);
    expect(text).toContain('SCHEDA DI EMERGENZA / EMERGENCY');
    expect(text).toContain('ICE: Cla · Bruder');
    expect(text).toContain('NON SOSPENDERE');
    expect(text).toContain('…');
    expect(text).not.toContain('Mittel119');
  });
});

describe('sections and QR text', () => {
  it('cuts a QR text over 700 characters to 697 and "…"', () => {
    const t = qrText(beispiel({ warnhinweise: 'x'.repeat(750) }), 'de', false);
    expect(t.length).toBe(698);
    expect(t.endsWith('…')).toBe(true);
  });
  it('cuts by code points and to what a QR code holds: no half character among pictographs, and both A4 printouts build', async () => {
    const halb = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
    const bytes = (s: string) => new TextEncoder().encode(s).length;
    for (const [warnhinweise, zeichen] of [
      [`${'x'.repeat(640)}${'🚑'.repeat(100)}`, 698],
      [`x${'x'.repeat(640)}${'🚑'.repeat(100)}`, 698],
      ['🚑'.repeat(800), 0],
    ] as const) {
      const b = beispiel({ warnhinweise });
      const t = qrText(b, 'de', false);
      if (zeichen) expect([...t].length).toBe(zeichen);
      expect(bytes(t)).toBeLessThanOrEqual(2331);
      expect(t.endsWith('…')).toBe(true);
      expect(halb.test(t)).toBe(false);
      for (const ohnePin of [false, true]) expect((await pdfA4(b, 'de', ohnePin, [])).length).toBeGreaterThan(1000);
    }
  });
  it('a tab is printed as a blank, not as "?"', async () => {
    const text = textVon(ablegen(await pdfA4(beispiel({ sonstiges: 'Schlüssel\tbeim Nachbarn\r\nHaus 2' }), 'de', false, [])));
    expect(text).toContain('Schlüssel beim Nachbarn Haus 2');
    expect(text).not.toContain('?');
  });
  it('a severe allergy is bold and red with the label in capitals; sections without lines are left out', () => {
    const a = abschnitte(beispiel({ sonstiges: '' }), 'de', false, []);
    expect(a.map((x) => x.schluessel)).toEqual(['warnhinweise', 'allergien', 'medikamente', 'diagnosen', 'kontakte', 'aerzte']);
    expect(a[1].zeilen[0]).toEqual({ text: 'Penicillin · Schock · SCHWER', bold: true, red: true });
    expect(a[2].zeilen[0]).toEqual({ text: 'Marcoumar · (Phenprocoumon) · 3 mg · abends – NICHT ABSETZEN', bold: true, red: false });
    expect(a[3].zeilen[0].text).toBe('Vorhofflimmern · seit 2019');
  });
});

/** The height of a word's box on the page, from pdftotext's word boxes. */
function wortHoehe(datei: string, wort: string): number {
  const m = new RegExp(`yMin="([\\d.]+)" xMax="[\\d.]+" yMax="([\\d.]+)">${wort}<`).exec(werkzeug('pdftotext', '-bbox', datei, '-'));
  if (!m) throw new Error(`${wort} not on the page`);
  return Number(m[2]) - Number(m[1]);
}

it('a name too wide for 26 points is printed at 20', async () => {
  const lang = 'Maximiliane-Konstantina Wolkenstein-Trostberg';
  const breit = ablegen(await pdfA4(beispiel({ person: { ...beispiel().person, vorname: 'Anna', nachname: lang } }), 'de', false, []));
  const kurz = ablegen(await pdfA4(beispiel(), 'de', false, []));
  expect(textVon(breit)).toContain(lang);
  expect(wortHoehe(breit, 'Anna') / wortHoehe(kurz, 'Anna')).toBeCloseTo(20 / 26, 2);
});

afterAll(() => rmSync(ordner, { recursive: true, force: true }));
