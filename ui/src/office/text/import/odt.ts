// ODT into editor HTML: paragraphs, headings, lists, tables, text styles
// (bold, italic, underline, strike-through), links and pictures.
import { bildgroesse } from '../bildgroesse';
import { fehler } from './fehler';
import { kinderElemente, xmlLesen, type XmlElement, type XmlKnoten } from './xml';
import { utf8 } from './zip';

interface Stil {
  fett: boolean;
  kursiv: boolean;
  unter: boolean;
  durch: boolean;
}

export const escapen = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const attrEscapen = (s: string) => escapen(s).replace(/"/g, '&quot;');

function stileSammeln(wurzel: XmlElement | null, stile: Map<string, Stil>): void {
  if (!wurzel) return;
  const offen = [wurzel];
  while (offen.length) {
    const e = offen.pop()!;
    if (e.name === 'style:style') {
      const name = e.attrs.get('style:name');
      const tp = kinderElemente(e).find((k) => k.name === 'style:text-properties');
      if (name && tp) {
        const linie = (a: string) => {
          const w = tp.attrs.get(a);
          return w !== undefined && w !== 'none';
        };
        stile.set(name, {
          fett: tp.attrs.get('fo:font-weight') === 'bold',
          kursiv: tp.attrs.get('fo:font-style') === 'italic',
          unter: linie('style:text-underline-style'),
          durch: linie('style:text-line-through-style'),
        });
      }
    } else offen.push(...kinderElemente(e));
  }
}

const BILD = /^Pictures\/.*\.(png|jpe?g|gif)$/i;
const bildTyp = (name: string) => (/\.png$/i.test(name) ? 'image/png' : /\.gif$/i.test(name) ? 'image/gif' : 'image/jpeg');

function base64(b: Uint8Array): string {
  let s = '';
  for (let i = 0; i < b.length; i += 8192) s += String.fromCharCode(...b.subarray(i, i + 8192));
  return btoa(s);
}

class Wandler {
  constructor(
    private stile: Map<string, Stil>,
    private bilder: Map<string, string>,
  ) {}

  private rahmen(html: string, stil: Stil | undefined, mitLinien: boolean): string {
    if (!stil) return html;
    if (mitLinien && stil.durch) html = `<s>${html}</s>`;
    if (mitLinien && stil.unter) html = `<u>${html}</u>`;
    if (stil.kursiv) html = `<em>${html}</em>`;
    if (stil.fett) html = `<strong>${html}</strong>`;
    return html;
  }

  inline(knoten: XmlKnoten[]): string {
    let html = '';
    for (const k of knoten) {
      if (typeof k === 'string') {
        // Line ends and tabs in the XML text are white space to collapse, as in the document itself.
        html += escapen(k.replace(/[\r\n\t]/g, ' '));
        continue;
      }
      switch (k.name) {
        case 'text:line-break':
          html += '<br>';
          break;
        case 'text:tab':
          html += ' ';
          break;
        case 'text:s': {
          const n = Number(k.attrs.get('text:c') ?? 1);
          html += ' '.repeat(Number.isFinite(n) ? Math.min(Math.max(1, Math.floor(n)), 1000) : 1);
          break;
        }
        case 'text:span':
          html += this.rahmen(this.inline(k.kinder), this.stile.get(k.attrs.get('text:style-name') ?? ''), true);
          break;
        case 'text:a': {
          const ziel = k.attrs.get('xlink:href') ?? '';
          const inhalt = this.inline(k.kinder);
          html += /^(https?|mailto):/i.test(ziel.trim()) ? `<a href="${attrEscapen(ziel.trim())}">${inhalt}</a>` : inhalt;
          break;
        }
        case 'draw:frame': {
          const bild = kinderElemente(k).find((b) => b.name === 'draw:image');
          const daten = bild ? this.bilder.get((bild.attrs.get('xlink:href') ?? '').replace(/^\.\//, '')) : undefined;
          if (daten) html += `<img src="${daten}">`;
          break;
        }
        case 'text:note':
        case 'office:annotation':
        case 'office:annotation-end':
          break;
        default:
          html += this.inline(k.kinder);
      }
    }
    return html;
  }

  bloecke(knoten: XmlKnoten[]): string {
    let html = '';
    for (const k of knoten) {
      if (typeof k === 'string') continue;
      switch (k.name) {
        case 'text:p':
          html += `<p>${this.rahmen(this.inline(k.kinder), this.stile.get(k.attrs.get('text:style-name') ?? ''), false)}</p>`;
          break;
        case 'text:h': {
          const stufe = Math.min(3, Math.max(1, Math.floor(Number(k.attrs.get('text:outline-level') ?? 1)) || 1));
          html += `<h${stufe}>${this.inline(k.kinder)}</h${stufe}>`;
          break;
        }
        case 'text:list':
          html += `<ul>${kinderElemente(k)
            .filter((e) => e.name === 'text:list-item' || e.name === 'text:list-header')
            .map((e) => `<li>${this.bloecke(e.kinder) || '<p></p>'}</li>`)
            .join('')}</ul>`;
          break;
        case 'table:table':
          html += `<table><tbody>${this.zeilen(k)
            .map((z) => `<tr>${kinderElemente(z).filter((c) => c.name === 'table:table-cell').map((c) => this.zelle(c)).join('')}</tr>`)
            .join('')}</tbody></table>`;
          break;
        case 'text:tracked-changes':
        case 'office:forms':
        case 'text:sequence-decls':
        case 'text:variable-decls':
        case 'text:user-field-decls':
          break;
        default:
          html += this.bloecke(k.kinder);
      }
    }
    return html;
  }

  /** The rows of a table, through its row groups, but not those of nested tables. */
  private zeilen(tabelle: XmlElement): XmlElement[] {
    const zeilen: XmlElement[] = [];
    const gruppen = [tabelle];
    while (gruppen.length) {
      for (const k of kinderElemente(gruppen.shift()!)) {
        if (k.name === 'table:table-row') zeilen.push(k);
        else if (/^table:table-(header-rows|rows|row-group)$/.test(k.name)) gruppen.push(k);
      }
    }
    return zeilen;
  }

  private zelle(c: XmlElement): string {
    const spanne = (a: string) => {
      const n = Math.floor(Number(c.attrs.get(a) ?? 1));
      return n > 1 && n <= 1000 ? n : 0;
    };
    const spalten = spanne('table:number-columns-spanned');
    const reihen = spanne('table:number-rows-spanned');
    return `<td${spalten ? ` colspan="${spalten}"` : ''}${reihen ? ` rowspan="${reihen}"` : ''}>${this.bloecke(c.kinder) || '<p></p>'}</td>`;
  }
}

/** The HTML of an ODT archive's entries (not yet sanitised). */
export function odtZuHtml(eintraege: Map<string, Uint8Array>): string {
  const inhalt = eintraege.get('content.xml');
  if (!inhalt) throw fehler.ohneInhalt();
  const dokument = xmlLesen(utf8(inhalt));
  const vorlagen = eintraege.get('styles.xml');
  const stile = new Map<string, Stil>();
  stileSammeln(vorlagen ? xmlLesen(utf8(vorlagen)) : null, stile);
  stileSammeln(dokument, stile);
  const bilder = new Map<string, string>();
  for (const [name, bytes] of eintraege) if (BILD.test(name) && bildgroesse(bytes)) bilder.set(name, `data:${bildTyp(name)};base64,${base64(bytes)}`);
  const text = kinderElemente(dokument)
    .filter((k) => k.name === 'office:body')
    .flatMap(kinderElemente)
    .find((k) => k.name === 'office:text');
  return (text ? new Wandler(stile, bilder).bloecke(text.kinder) : '') || '<p></p>';
}

export const istOdtBild = (name: string) => BILD.test(name);
