// A small XML reader for document parts: elements, attributes and text, with
// the five predefined entities and character references. Document types and
// entity declarations are refused, never expanded; parsing is iterative.
import { fehler } from './fehler';

export interface XmlElement {
  name: string; // the qualified name with the usual prefix of its namespace
  attrs: Map<string, string>;
  kinder: XmlKnoten[];
}
export type XmlKnoten = XmlElement | string;

// Namespaces by their usual prefixes, so documents with other prefixes read the same.
const PRAEFIXE: Record<string, string> = {
  'urn:oasis:names:tc:opendocument:xmlns:office:1.0': 'office',
  'urn:oasis:names:tc:opendocument:xmlns:style:1.0': 'style',
  'urn:oasis:names:tc:opendocument:xmlns:text:1.0': 'text',
  'urn:oasis:names:tc:opendocument:xmlns:table:1.0': 'table',
  'urn:oasis:names:tc:opendocument:xmlns:drawing:1.0': 'draw',
  'urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0': 'fo',
  'http://www.w3.org/1999/xlink': 'xlink',
};
// Deeper documents are refused, so that reading them never exhausts the stack.
const TIEFE_GRENZE = 1000;
const ENTITAETEN: Record<string, string> = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };

function entschluesseln(s: string): string {
  if (!s.includes('&')) return s;
  return s.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);?/gi, (ganz, e: string) => {
    if (e[0] === '#') {
      const n = e[1] === 'x' || e[1] === 'X' ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10);
      return n > 0 && n <= 0x10ffff && !(n >= 0xd800 && n <= 0xdfff) ? String.fromCodePoint(n) : '\uFFFD';
    }
    const wert = ENTITAETEN[e];
    if (wert === undefined) throw fehler.beschaedigt();
    return wert;
  });
}

interface Offen {
  element: XmlElement;
  ns: Map<string, string>;
  roh: string; // the name as written, for the end tag
}

function qualifiziert(roh: string, ns: Map<string, string>): string {
  const i = roh.indexOf(':');
  if (i < 0) return roh;
  const praefix = roh.slice(0, i);
  if (praefix === 'xmlns' || praefix === 'xml') return roh;
  const uri = ns.get(praefix);
  const ueblich = uri !== undefined ? PRAEFIXE[uri] : undefined;
  return ueblich ? `${ueblich}:${roh.slice(i + 1)}` : roh;
}

const ATTRIBUT = /\s*([^\s=/>]+)\s*=\s*("([^"]*)"|'([^']*)')/y;

/** The root element of an XML text; a malformed text fails. */
export function xmlLesen(text: string): XmlElement {
  const wurzel: XmlElement = { name: '', attrs: new Map(), kinder: [] };
  const stapel: Offen[] = [{ element: wurzel, ns: new Map(), roh: '' }];
  let i = 0;
  while (i < text.length) {
    const lt = text.indexOf('<', i);
    const oben = stapel[stapel.length - 1]!;
    if (lt < 0 || lt > i) {
      const stueck = text.slice(i, lt < 0 ? text.length : lt);
      if (stapel.length > 1) oben.element.kinder.push(entschluesseln(stueck));
      if (lt < 0) break;
    }
    if (text.startsWith('<!--', lt)) {
      const e = text.indexOf('-->', lt + 4);
      if (e < 0) throw fehler.beschaedigt();
      i = e + 3;
    } else if (text.startsWith('<![CDATA[', lt)) {
      const e = text.indexOf(']]>', lt + 9);
      if (e < 0) throw fehler.beschaedigt();
      oben.element.kinder.push(text.slice(lt + 9, e));
      i = e + 3;
    } else if (text.startsWith('<?', lt)) {
      const e = text.indexOf('?>', lt + 2);
      if (e < 0) throw fehler.beschaedigt();
      i = e + 2;
    } else if (text.startsWith('<!', lt)) {
      throw fehler.deklaration();
    } else if (text[lt + 1] === '/') {
      const e = text.indexOf('>', lt);
      if (e < 0) throw fehler.beschaedigt();
      if (stapel.length < 2 || text.slice(lt + 2, e).trim() !== oben.roh) throw fehler.beschaedigt();
      stapel.pop();
      i = e + 1;
    } else {
      const name = /[^\s/>]+/y;
      name.lastIndex = lt + 1;
      const n = name.exec(text);
      if (!n) throw fehler.beschaedigt();
      let j = lt + 1 + n[0].length;
      const roh: [string, string][] = [];
      for (;;) {
        ATTRIBUT.lastIndex = j;
        const a = ATTRIBUT.exec(text);
        if (!a) break;
        roh.push([a[1]!, entschluesseln(a[3] ?? a[4] ?? '')]);
        j = ATTRIBUT.lastIndex;
      }
      while (j < text.length && /\s/.test(text[j]!)) j++;
      const leer = text[j] === '/';
      if (leer) j++;
      if (text[j] !== '>') throw fehler.beschaedigt();
      let ns = oben.ns;
      for (const [k, v] of roh)
        if (k.startsWith('xmlns:')) {
          if (ns === oben.ns) ns = new Map(ns);
          ns.set(k.slice(6), v);
        }
      const attrs = new Map<string, string>();
      for (const [k, v] of roh) attrs.set(qualifiziert(k, ns), v);
      const element: XmlElement = { name: qualifiziert(n[0], ns), attrs, kinder: [] };
      oben.element.kinder.push(element);
      if (!leer) {
        if (stapel.length > TIEFE_GRENZE) throw fehler.zuTief();
        stapel.push({ element, ns, roh: n[0] });
      }
      i = j + 1;
    }
  }
  if (stapel.length !== 1) throw fehler.beschaedigt();
  const kopf = wurzel.kinder.find((k): k is XmlElement => typeof k !== 'string');
  if (!kopf) throw fehler.beschaedigt();
  return kopf;
}

export const kinderElemente = (e: XmlElement) => e.kinder.filter((k): k is XmlElement => typeof k !== 'string');
