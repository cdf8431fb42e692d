// RTF into editor HTML: paragraphs with bold, italic and underline; every
// other destination is skipped. One pass over the text with an explicit
// stack of group states, so deep nesting costs memory, not the call stack.
import { windows1252 } from '../../klartext';
import { escapen } from './odt';

interface Zustand {
  fett: boolean;
  kursiv: boolean;
  unter: boolean;
  ueberspringen: boolean;
  uc: number;
}

const AUSGELASSEN = new Set([
  'fonttbl', 'colortbl', 'stylesheet', 'info', 'pict', 'header', 'footer', 'headerl', 'headerr', 'footerl', 'footerr', 'object',
  'listtable', 'listoverridetable', 'rsidtbl', 'generator', 'themedata', 'datastore', 'latentstyles', 'xmlnstbl', 'fldinst',
]);
const ZEICHEN: Record<string, string> = { emdash: '—', endash: '–', bullet: '•', lquote: '‘', rquote: '’', ldblquote: '“', rdblquote: '”' };
const istBuchstabe = (c: number) => (c >= 97 && c <= 122) || (c >= 65 && c <= 90);
const istZiffer = (c: number) => c >= 48 && c <= 57;
const hexWert = (c: string | undefined) => (c !== undefined && /^[0-9a-f]$/i.test(c) ? parseInt(c, 16) : -1);

/** The HTML of an RTF document's bytes (not yet sanitised). */
export function rtfZuHtml(bytes: Uint8Array): string {
  // Latin-1: every byte its own character.
  let s = '';
  for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode(...bytes.subarray(i, i + 8192));

  const stapel: Zustand[] = [];
  let z: Zustand = { fett: false, kursiv: false, unter: false, ueberspringen: false, uc: 1 };
  let gruppenAnfang = false;
  let auslassen = 0; // characters still to skip after \u
  const absaetze: string[] = [];
  let absatz = '';
  let lauf = '';
  let laufStil = '';

  const stilVon = () => (z.fett ? 'b' : '') + (z.kursiv ? 'i' : '') + (z.unter ? 'u' : '');
  const laufSchliessen = () => {
    if (!lauf) return;
    let h = escapen(lauf);
    if (laufStil.includes('u')) h = `<u>${h}</u>`;
    if (laufStil.includes('i')) h = `<em>${h}</em>`;
    if (laufStil.includes('b')) h = `<strong>${h}</strong>`;
    absatz += h;
    lauf = '';
  };
  const ausgeben = (text: string) => {
    if (z.ueberspringen) return;
    if (auslassen > 0) {
      auslassen--;
      return;
    }
    const stil = stilVon();
    if (stil !== laufStil) {
      laufSchliessen();
      laufStil = stil;
    }
    lauf += text;
  };
  const roh = (html: string) => {
    if (z.ueberspringen) return;
    laufSchliessen();
    absatz += html;
  };
  const absatzEnde = () => {
    if (z.ueberspringen) return;
    laufSchliessen();
    absaetze.push(`<p>${absatz}</p>`);
    absatz = '';
  };

  let i = 0;
  while (i < s.length) {
    const c = s[i]!;
    if (c === '{') {
      stapel.push(z);
      z = { ...z };
      gruppenAnfang = true;
      auslassen = 0;
      i++;
      continue;
    }
    if (c === '}') {
      const vorher = stapel.pop();
      // The document ends with its outermost group.
      if (!vorher || stapel.length === 0) break;
      z = vorher;
      gruppenAnfang = false;
      auslassen = 0;
      i++;
      continue;
    }
    if (c === '\r' || c === '\n') {
      i++;
      continue;
    }
    const amAnfang = gruppenAnfang;
    gruppenAnfang = false;
    if (c !== '\\') {
      ausgeben(c === '\t' ? ' ' : c);
      i++;
      continue;
    }
    const n = s[i + 1];
    if (n === undefined) break;
    const code = n.charCodeAt(0);
    if (!istBuchstabe(code)) {
      i += 2;
      if (n === '\\' || n === '{' || n === '}') ausgeben(n);
      else if (n === '~') ausgeben('\u00a0');
      else if (n === '\r' || n === '\n') {
        if (auslassen === 0) absatzEnde();
      } else if (n === '*') {
        if (amAnfang) z.ueberspringen = true;
      } else if (n === "'") {
        const hoch = hexWert(s[i]);
        const tief = hexWert(s[i + 1]);
        if (hoch < 0 || tief < 0) {
          // A broken escape: the hex digits that are there are dropped with it.
          if (hoch >= 0) i++;
          continue;
        }
        i += 2;
        ausgeben(windows1252(Uint8Array.of(hoch * 16 + tief)));
      } else if (auslassen > 0) auslassen--;
      continue;
    }
    // A control word: letters, an optional signed number, an optional blank.
    let j = i + 1;
    while (j < s.length && istBuchstabe(s.charCodeAt(j))) j++;
    const wort = s.slice(i + 1, j);
    let k = j;
    if (s[k] === '-' && istZiffer(s.charCodeAt(k + 1))) k++;
    while (k < s.length && istZiffer(s.charCodeAt(k))) k++;
    const zahlText = s.slice(j, k);
    const zahl = zahlText ? Number(zahlText) : null;
    if (s[k] === ' ') k++;
    i = k;
    if (amAnfang && AUSGELASSEN.has(wort)) {
      z.ueberspringen = true;
      continue;
    }
    if (wort === 'u') {
      const wert = zahl === null ? NaN : zahl < 0 ? zahl + 65536 : zahl;
      ausgeben(wert >= 0 && wert <= 0xffff ? String.fromCharCode(wert) : '\uFFFD');
      if (!z.ueberspringen) auslassen = z.uc;
      continue;
    }
    if (auslassen > 0) {
      auslassen--;
      continue;
    }
    switch (wort) {
      case 'par':
      case 'sect':
      case 'page':
      case 'row':
        absatzEnde();
        break;
      case 'line':
        roh('<br>');
        break;
      case 'tab':
        ausgeben(' ');
        break;
      case 'cell':
        ausgeben(' · ');
        break;
      case 'b':
        z.fett = zahl !== 0;
        break;
      case 'i':
        z.kursiv = zahl !== 0;
        break;
      case 'ul':
        z.unter = zahl !== 0;
        break;
      case 'ulnone':
        z.unter = false;
        break;
      case 'plain':
        z.fett = z.kursiv = z.unter = false;
        break;
      case 'uc':
        z.uc = zahl !== null && zahl >= 0 && zahl <= 10 ? zahl : 1;
        break;
      default:
        if (ZEICHEN[wort]) ausgeben(ZEICHEN[wort]);
    }
  }
  laufSchliessen();
  if (absatz) absaetze.push(`<p>${absatz}</p>`);
  // Lone halves of surrogate pairs from \u become the replacement character.
  const html = absaetze.join('').replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
  return html || '<p></p>';
}
