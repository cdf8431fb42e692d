// The document window's address ("#office=" and a percent-encoded JSON
// object), the document classes by file name, and the names the copy dialog
// proposes and accepts.
import { t } from '../lib/sprache';

export type Bereich = 'perso' | 'archiv';
export type Klasse = 'pdf' | 'tabelle' | 'text' | 'grafik';

export interface DokumentAdresse {
  bereich: Bereich;
  ordner: string;
  datei: string;
  neu: boolean;
  bildschirmfoto?: string;
}

const PRAEFIX = '#office=';

/** The address of a fragment; null for anything that is no document. */
export function adresseLesen(fragment: string): DokumentAdresse | null {
  if (!fragment.startsWith(PRAEFIX)) return null;
  let roh: unknown;
  try {
    // Decoded as the value of a URL query parameter.
    const wert = new URLSearchParams(`a=${fragment.slice(PRAEFIX.length)}`).get('a') ?? '';
    roh = JSON.parse(wert);
  } catch {
    return null;
  }
  if (!roh || typeof roh !== 'object' || Array.isArray(roh)) return null;
  const a = roh as Record<string, unknown>;
  if (a.bereich !== 'perso' && a.bereich !== 'archiv') return null;
  if (typeof a.ordner !== 'string' || typeof a.datei !== 'string') return null;
  const adresse: DokumentAdresse = { bereich: a.bereich, ordner: a.ordner, datei: a.datei, neu: a.neu === true };
  if (typeof a.bildschirmfoto === 'string') adresse.bildschirmfoto = a.bildschirmfoto;
  return adresse;
}

/** The text after the last ".", lower case; empty without a ".". */
export function endung(name: string): string {
  const i = name.lastIndexOf('.');
  return i < 0 ? '' : name.slice(i + 1).toLowerCase();
}

const KLASSEN: [Klasse, string[]][] = [
  ['pdf', ['pdf']],
  ['tabelle', ['xlsx', 'xls', 'ods', 'csv']],
  ['text', ['docx', 'txt', 'odt', 'rtf', 'doc']],
  ['grafik', ['jpg', 'jpeg', 'png', 'webp', 'gif', 'bmp']],
];

export function dokumentKlasse(name: string): Klasse | null {
  const e = endung(name);
  for (const [klasse, endungen] of KLASSEN) if (endungen.includes(e)) return klasse;
  return null;
}

const STANDARD_ENDUNG: Record<Klasse, string> = { tabelle: 'xlsx', text: 'docx', grafik: 'png', pdf: 'pdf' };

/** The name's own extension, else the class's default. */
export function dokumentEndung(name: string, klasse: Klasse | null): string {
  const e = name.includes('.') ? endung(name) : '';
  return e || STANDARD_ENDUNG[klasse ?? 'pdf'];
}

/** The window title. */
export function fensterTitel(datei: string): string {
  return `${datei || t('Neues Dokument', 'New document')} – Korvane`;
}

/** The name the copy dialog proposes for a copy with the extension `ziel`. */
export function kopieVorschlag(datei: string, eigeneEndung: string, ziel: string): string {
  if (ziel.toLowerCase() === eigeneEndung.toLowerCase()) {
    if (!datei) return `${t('Dokument', 'Document')}.${ziel}`;
    const ohne = datei.toLowerCase().endsWith(`.${eigeneEndung.toLowerCase()}`)
      ? datei.slice(0, datei.length - eigeneEndung.length - 1)
      : datei;
    return `${ohne} (${t('Kopie', 'Copy')}).${ziel}`;
  }
  const i = datei.lastIndexOf('.');
  const stamm = (i >= 0 ? datei.slice(0, i) : datei) || t('Dokument', 'Document');
  return `${stamm}.${ziel}`;
}

const NAME_HOECHSTENS = 200;

/**
 * The name the copy is written under: trimmed, the extension appended unless
 * it ends in it; null for an empty name (nothing happens), or the refusal.
 */
export function kopieName(eingabe: string, ziel: string): { name: string } | { fehler: string } | null {
  const roh = eingabe.trim();
  if (!roh) return null;
  if (/[/\\\u0000-\u001f\u007f]/.test(roh) || roh.startsWith('.'))
    return { fehler: t('Ungültiger Dateiname.', 'Invalid file name.') };
  const name = roh.toLowerCase().endsWith(`.${ziel.toLowerCase()}`) ? roh : `${roh}.${ziel}`;
  if ([...name].length > NAME_HOECHSTENS) return { fehler: t('Name ist zu lang.', 'The name is too long.') };
  return { name };
}
