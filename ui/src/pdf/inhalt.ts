// What the emergency sheet shows, in its own language: the sections with their
// lines and the text of its QR code. No drawing here, so the preview can use it.
import type { Blatt, FreiSchluessel } from '../notfall/blatt';
import { datumPunkte, label } from './beschriftung';

export interface Zeile {
  text: string;
  bold: boolean;
  red: boolean;
}
export interface Abschnitt {
  schluessel: FreiSchluessel;
  titel: string;
  zeilen: Zeile[];
  warnung: boolean;
}

/** The parts that are not empty after trimming, joined with " · ". */
export const verbinden = (...teile: string[]): string =>
  teile
    .map((t) => t.trim())
    .filter(Boolean)
    .join(' · ');

const zeile = (text: string, bold = false, red = false): Zeile => ({ text, bold, red });

export const vollerName = (b: Blatt): string => `${b.person.vorname.trim()} ${b.person.nachname.trim()}`.trim();

/** Shown without the PIN: everything while no PIN is set, else the sections marked free. */
export const sichtbar = (b: Blatt, ohnePin: boolean, k: FreiSchluessel): boolean => !ohnePin || !b.pinGesetzt || b.frei[k];

export function abschnitte(b: Blatt, sprache: string, ohnePin: boolean, dokumente: string[]): Abschnitt[] {
  const L = (k: string) => label(k, sprache);
  const mit = (k: string, wert: string) => (wert.trim() ? `${L(k)}: ${wert.trim()}` : '');
  const alle: [FreiSchluessel, string, Zeile[], boolean][] = [
    ['warnhinweise', 'warn', b.warnhinweise.trim() ? [zeile(b.warnhinweise.trim(), true, true)] : [], true],
    [
      'allergien',
      'allergien',
      b.allergien.map((a) => {
        const schwer = a.schwere === 'schwer';
        const stufe = ['leicht', 'mittel', 'schwer'].includes(a.schwere) ? L(a.schwere) : '';
        return zeile(verbinden(a.stoff, a.reaktion, stufe), schwer, schwer);
      }),
      true,
    ],
    [
      'medikamente',
      'medikamente',
      b.medikamente.map((m) => {
        const text = verbinden(m.name, m.wirkstoff.trim() ? `(${m.wirkstoff.trim()})` : '', m.dosis, m.rhythmus);
        return m.nichtAbsetzen ? zeile(`${text} – ${L('nichtAbsetzen')}`, true) : zeile(text);
      }),
      false,
    ],
    ['diagnosen', 'diagnosen', b.diagnosen.map((d) => zeile(verbinden(d.bezeichnung, d.seit.trim() ? `${L('seit')} ${d.seit.trim()}` : '', d.hinweis))), false],
    ['implantate', 'implantate', b.implantate.map((i) => zeile(verbinden(i.bezeichnung, i.hinweis))), false],
    [
      'kontakte',
      'kontakte',
      b.kontakte.flatMap((k) => {
        const nummern = [k.telefon, k.telefon2].map((t) => t.trim()).filter(Boolean);
        return [
          zeile(verbinden(k.name, k.beziehung), true),
          zeile(nummern.length ? `Tel. ${nummern.join(' · ')}` : ''),
          zeile(k.hinweis.trim()),
        ];
      }),
      false,
    ],
    ['aerzte', 'aerzte', b.aerzte.map((a) => zeile(verbinden(a.name, a.fach, a.telefon.trim() ? `Tel. ${a.telefon.trim()}` : ''))), false],
    [
      'versicherung',
      'versicherung',
      [mit('kasse', b.versicherung.krankenkasse), mit('nummer', b.versicherung.nummer), mit('unfall', b.versicherung.unfall)].map((t) => zeile(t)),
      false,
    ],
    [
      'verfuegungen',
      'verfuegungen',
      [
        b.verfuegungen.patientenverfuegung ? verbinden(L('patientenverfuegung'), mit('ort', b.verfuegungen.ort)) : '',
        mit('organspende', b.verfuegungen.organspende),
        mit('vertretung', b.verfuegungen.vertretung),
      ].map((t) => zeile(t)),
      false,
    ],
    ['dokumente', 'dokumente', dokumente.map((d) => zeile(`${d} – ${L('imHandy')}`)), false],
    ['sonstiges', 'sonstiges', b.sonstiges.trim() ? [zeile(b.sonstiges.trim())] : [], false],
  ];
  return alle
    .map(([schluessel, titel, zeilen, warnung]) => ({ schluessel, titel: L(titel), zeilen: zeilen.filter((z) => z.text.trim() !== ''), warnung }))
    .filter((a) => a.zeilen.length > 0 && sichtbar(b, ohnePin, a.schluessel));
}

export const QR_HOECHSTENS = 700;
/** The most bytes a QR code of error correction level M holds. */
export const QR_BYTES = 2331;

const utf8Laenge = (c: string) => {
  const n = c.codePointAt(0)!;
  return n < 0x80 ? 1 : n < 0x800 ? 2 : n < 0x10000 ? 3 : 4;
};

/**
 * At most QR_HOECHSTENS code points, else cut to three fewer and "…"; cut
 * further while the UTF-8 form would not fit a QR code. Cuts fall between
 * code points, never inside a surrogate pair.
 */
function qrKuerzen(text: string): string {
  const zeichen = [...text];
  let bytes = 0;
  for (const z of zeichen) bytes += utf8Laenge(z);
  if (zeichen.length <= QR_HOECHSTENS && bytes <= QR_BYTES) return text;
  let out = '';
  bytes = 3; // the "…"
  for (const z of zeichen.slice(0, QR_HOECHSTENS - 3)) {
    if (bytes + utf8Laenge(z) > QR_BYTES) break;
    bytes += utf8Laenge(z);
    out += z;
  }
  return `${out}…`;
}

export function qrText(b: Blatt, sprache: string, ohnePin: boolean): string {
  const L = (k: string) => label(k, sprache);
  const liste = (k: FreiSchluessel, titel: string, teile: string[]) => {
    const voll = teile.filter(Boolean);
    return voll.length && sichtbar(b, ohnePin, k) ? `${L(titel)}: ${voll.join('; ')}` : '';
  };
  const ice = b.kontakte.find((k) => k.telefon.trim());
  const geboren = b.person.geburtsdatum.trim() ? `${L('geboren')} ${datumPunkte(b.person.geburtsdatum.trim())}` : '';
  const zeilen = [
    `${L('titel')} / EMERGENCY`,
    verbinden(vollerName(b), geboren),
    b.person.blutgruppe.trim() ? `${L('blutgruppe')}: ${b.person.blutgruppe.trim()}` : '',
    b.warnhinweise.trim() && sichtbar(b, ohnePin, 'warnhinweise') ? `${L('warn')}: ${b.warnhinweise.trim().replace(/\r?\n/g, '; ')}` : '',
    liste('allergien', 'allergien', b.allergien.map((a) => verbinden(a.stoff, a.reaktion))),
    liste('medikamente', 'medikamente', b.medikamente.map((m) => verbinden(m.name, m.dosis))),
    ice && sichtbar(b, ohnePin, 'kontakte') ? `ICE: ${verbinden(ice.name, ice.beziehung)} ${ice.telefon.trim()}`.replace('ICE:  ', 'ICE: ') : '',
    b.stand.trim() ? `${L('stand')}: ${datumPunkte(b.stand.trim())}` : '',
  ];
  return qrKuerzen(zeilen.filter((z) => z.trim() !== '').join('\n'));
}

const BILDZEICHEN = /[\u{1F000}-\u{1FAFF}\u{2600}-\u{27BF}\uFE0F\u200D]/gu;

/**
 * A text as the standard font can draw it: pictographs go, the minus sign of a
 * blood type becomes a hyphen, tabs and other white space but line feeds
 * become blanks, other characters the font lacks become "?", runs of blanks
 * become one.
 */
export function zeichnbar(text: string, kann: (codepunkt: number) => boolean): string {
  let out = '';
  for (const z of text.replace(BILDZEICHEN, '').replace(/\u2212/g, '-').replace(/\r\n?/g, '\n').replace(/[^\S\n]/g, ' ')) {
    const c = z.codePointAt(0)!;
    out += z === '\n' || kann(c) ? z : '?';
  }
  return out.replace(/[ \t]+/g, ' ');
}

/** Lines no wider than `breite`: word by word per line of the text; over-long words are cut. */
export function umbrechen(text: string, breite: number, mass: (s: string) => number): string[] {
  const out: string[] = [];
  for (const absatz of text.split('\n')) {
    let aktuell = '';
    for (const wort of absatz.split(/\s+/).filter(Boolean)) {
      const probe = aktuell ? `${aktuell} ${wort}` : wort;
      if (mass(probe) <= breite) {
        aktuell = probe;
        continue;
      }
      if (aktuell) out.push(aktuell);
      aktuell = '';
      let rest = wort;
      while (mass(rest) > breite) {
        let n = rest.length - 1;
        while (n > 1 && mass(rest.slice(0, n)) > breite) n--;
        out.push(rest.slice(0, n));
        rest = rest.slice(n);
      }
      aktuell = rest;
    }
    if (aktuell) out.push(aktuell);
  }
  return out;
}
