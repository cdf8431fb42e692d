import { describe, expect, it } from 'vitest';
import { rtfZuHtml } from './rtf';

const latin1 = (s: string) => Uint8Array.from(s, (z) => z.charCodeAt(0));
const rtf = (inhalt: string) => rtfZuHtml(latin1(`{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}${inhalt}}`));

describe('RTF conversion', () => {
  it.each([
    ['paragraphs', 'eins\\par zwei\\par', '<p>eins</p><p>zwei</p>'],
    ['text after the last paragraph end', 'eins\\par zwei', '<p>eins</p><p>zwei</p>'],
    ['bold, italic and underline runs', 'a\\b b\\i c\\b0 d\\ul e\\ulnone f\\plain g\\par', '<p>a<strong>b</strong><strong><em>c</em></strong><em>d</em><em><u>e</u></em><em>f</em>g</p>'],
    ['formatting ends with its group', '{\\b fett}normal\\par', '<p><strong>fett</strong>normal</p>'],
    ['escaped characters', '\\\\ \\{ \\} a\\~b <&>\\par', '<p>\\ { } a\u00a0b &lt;&amp;&gt;</p>'],
    ['Windows-1252 for 80 to 9F', "\\'80\\'85\\'8a\\'93\\'94\\'9f\\par", '<p>€…Š“”Ÿ</p>'],
    ['Latin-1 above 9F', "Gr\\'fc\\'dfe \\'e9\\par", '<p>Grüße é</p>'],
    ['\\u with its replacement skipped', 'Preis 5\\u8364? netto\\par', '<p>Preis 5€ netto</p>'],
    ['negative \\u values', '\\u-3913?\\par', '<p>\uf0b7</p>'],
    ['\\uc0 skips nothing', '\\uc0\\u8364 x\\par', '<p>€x</p>'],
    ['\\uc2 skips an escape and a character', "\\uc2\\u252\\'fcu x\\par", '<p>ü x</p>'],
    ['a surrogate pair from two \\u', '\\u-10179?\\u-8704?\\par', '<p>😀</p>'],
    ['huge \\u values', '\\u99999999999999999999?\\u70000?.\\par', '<p>\ufffd\ufffd.</p>'],
    ['a lone surrogate half', '\\u55357?x\\par', '<p>\ufffdx</p>'],
    ['broken escapes', "a\\'zzb\\'4xc\\'\\par", '<p>azzbxc</p>'],
    ['an escape cut at the end', "a\\'4", '<p>a</p>'],
    ['control words for characters', '\\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\par', '<p>—–•‘’“”</p>'],
    ['line, tab and cell', 'a\\line b\\tab c\\cell d\\row', '<p>a<br>b c · d</p>'],
    ['sect and page end paragraphs', 'a\\sect b\\page c', '<p>a</p><p>b</p><p>c</p>'],
    ['a backslash before a line end ends the paragraph', 'a\\\r\nb', '<p>a</p><p>b</p>'],
    ['raw line ends are ignored', 'ei\r\nns\\par', '<p>eins</p>'],
    ['skipped destinations', '{\\info{\\title T}}{\\*\\generator X;}{\\pict\\pngblip 89504e47}{\\header Kopf}{\\*\\unknown u}Text{\\fldinst HYPERLINK x}\\par', '<p>Text</p>'],
    ['\\* not at a group start does not skip', '{a\\*b}\\par', '<p>ab</p>'],
    ['unbalanced closing groups', 'a}}}b\\par', '<p>a</p>'],
    ['an empty document', '', '<p></p>'],
  ])('%s', (_name, inhalt, html) => expect(rtf(inhalt)).toBe(html));

  it('takes 100,000 nested groups without a stack overflow', () => {
    const tief = '{'.repeat(100_000) + 'tief' + '}'.repeat(100_000);
    expect(rtf(`${tief}\\par`)).toBe('<p>tief</p>');
    // Never closed: the text still comes out.
    expect(rtfZuHtml(latin1(`{\\rtf1 ${'{\\b '.repeat(100_000)}x`))).toBe('<p><strong>x</strong></p>');
  });

  it('reads a long run of escapes and control words in one pass', () => {
    const viel = "\\'e4".repeat(200_000) + '\\u8364?'.repeat(100_000);
    expect(rtf(viel)).toBe(`<p>${'ä'.repeat(200_000)}${'€'.repeat(100_000)}</p>`);
  });
});
