// The import of a text document (DOCX, ODT, RTF, plain text) into the
// editor's HTML.
import { htmlSaeubern } from '../../mail/saeubern';
import { klartextLesen } from '../klartext';
import { docxVorbereiten, docxZuHtml, HAUPTTEIL, verlustteileIn } from './import/docx';
import { fehler } from './import/fehler';
import { escapen, istOdtBild, odtZuHtml } from './import/odt';
import { rtfZuHtml } from './import/rtf';
import { utf8, zipOeffnen, zipPruefen } from './import/zip';

const ODT_TYP = 'application/vnd.oasis.opendocument.text';
const beginntMit = (b: Uint8Array, ...zeichen: number[]) => b.length >= zeichen.length && zeichen.every((z, i) => b[i] === z);

/** The editor HTML of plain text: one paragraph per line. */
export function klartextZuHtml(text: string): string {
  return text
    .split('\n')
    .map((zeile) => `<p>${escapen(zeile)}</p>`)
    .join('');
}

/**
 * The editor HTML of a document's bytes; throws Error("doc-binaer") for old
 * binary Word files. With `objektbilder` a DOCX's pictures are object URLs,
 * collected there for `bilderFreigeben`.
 */
export async function dokumentImportieren(bytes: Uint8Array, objektbilder?: string[]): Promise<string> {
  if (bytes.length === 0) return '<p></p>';
  if (beginntMit(bytes, 0xd0, 0xcf, 0x11, 0xe0)) throw new Error('doc-binaer');
  if (bytes.length > 5 && beginntMit(bytes, 0x7b, 0x5c, 0x72, 0x74, 0x66)) return htmlSaeubern(rtfZuHtml(bytes));
  if (!beginntMit(bytes, 0x50, 0x4b)) {
    const gelesen = klartextLesen(bytes);
    return 'text' in gelesen ? klartextZuHtml(gelesen.text) : '<p></p>';
  }
  const zip = await zipOeffnen(bytes);
  const eintraege = await zipPruefen(zip, (name) => name === 'mimetype' || name === HAUPTTEIL || name === 'content.xml' || name === 'styles.xml' || istOdtBild(name));
  const mimetype = eintraege.get('mimetype');
  if (mimetype && utf8(mimetype).trim() === ODT_TYP) return htmlSaeubern(odtZuHtml(eintraege));
  if (!eintraege.has(HAUPTTEIL) && !zip.file('_rels/.rels')) throw fehler.unbekannt();
  return docxZuHtml(await docxVorbereiten(bytes, zip, eintraege.get(HAUPTTEIL)), objektbilder);
}

/**
 * Whether a DOCX holds parts that the editor drops on saving (headers and
 * footers, notes, comments, tracked changes, fields, text boxes, charts and
 * objects, several sections). Bytes that are no DOCX hold none; a DOCX whose
 * document part cannot be read counts as holding some.
 */
export async function docxVerlustteile(bytes: Uint8Array): Promise<boolean> {
  if (!beginntMit(bytes, 0x50, 0x4b)) return false;
  let zip;
  try {
    zip = await zipOeffnen(bytes);
  } catch {
    return false;
  }
  if (!zip.file(HAUPTTEIL)) return false;
  try {
    const haupt = (await zipPruefen(zip, (name) => name === HAUPTTEIL)).get(HAUPTTEIL)!;
    return verlustteileIn(utf8(haupt));
  } catch {
    return true;
  }
}
