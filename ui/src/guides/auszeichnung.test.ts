import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { Auszeichnung, linkZiele } from './auszeichnung';

const html = (text: string) => renderToStaticMarkup(createElement(Auszeichnung, { text, oeffnen: () => undefined })).replace(/^<div class="guide-text">|<\/div>$/g, '');

describe('guide markup', () => {
  const faelle: [string, string, string][] = [
    ['lines join into one paragraph', 'eins\nzwei', '<p>eins zwei</p>'],
    ['an empty line ends the paragraph', 'eins\n\nzwei', '<p>eins</p><p>zwei</p>'],
    ['a heading, and the next line starts a paragraph', '## Titel\ntext', '<h3>Titel</h3><p>text</p>'],
    ['"##" without a blank is text', '##Titel', '<p>##Titel</p>'],
    ['a question paragraph, continued by a plain line', '? Wie?\nSo.', '<p class="guide-frage">Wie? So.</p>'],
    ['a question right after a paragraph starts its own block', 'Text\n? Frage', '<p>Text</p><p class="guide-frage">Frage</p>'],
    ['a tip box', '> Tipp: leise', '<aside class="guide-tipp tipp">Tipp: leise</aside>'],
    ['following tip lines stay in the box', '> eins\n> zwei', '<aside class="guide-tipp tipp">eins zwei</aside>'],
    ['Achtung: makes a warning', '> Achtung: heiss', '<aside class="guide-tipp warnung">Achtung: heiss</aside>'],
    ['Warning: makes a warning', '> Warning: hot', '<aside class="guide-tipp warnung">Warning: hot</aside>'],
    ['Sicher: makes a safe box', '> Sicher: ruhig', '<aside class="guide-tipp sicher">Sicher: ruhig</aside>'],
    ['Safe: makes a safe box', '> Safe: calm', '<aside class="guide-tipp sicher">Safe: calm</aside>'],
    ['the word must open the box', '> Kein Achtung: hier', '<aside class="guide-tipp tipp">Kein Achtung: hier</aside>'],
    ['bullets with "- " and "• "', '- a\n• b', '<ul><li>a</li><li>b</li></ul>'],
    ['a plain line continues a bullet', '- a\n  weiter\n- b', '<ul><li>a weiter</li><li>b</li></ul>'],
    ['numbered items keep their first number', '3. drei\n4. vier', '<ol start="3"><li>drei</li><li>vier</li></ol>'],
    ['a plain line continues a numbered item', '1. eins\nmehr\n2. zwei', '<ol start="1"><li>eins mehr</li><li>zwei</li></ol>'],
    ['an empty line ends a list', '- a\n\nText', '<ul><li>a</li></ul><p>Text</p>'],
    ['a numbered item after bullets starts a new list', '- a\n1. b', '<ul><li>a</li></ul><ol start="1"><li>b</li></ol>'],
    ['"1.x" without a blank is text', '1.x', '<p>1.x</p>'],
    ['bold and code', 'ein **fettes** und `code` Wort', '<p>ein <strong>fettes</strong> und <code>code</code> Wort</p>'],
    ['code keeps asterisks and brackets', '`**a** [[x|y]]`', '<p><code>**a** [[x|y]]</code></p>'],
    ['bold may hold code and a link', '**a `b` [[tresor|T]]**', '<p><strong>a <code>b</code> <a href="#tresor">T</a></strong></p>'],
    ['a guide link', 'siehe [[tresor|den Tresor]].', '<p>siehe <a href="#tresor">den Tresor</a>.</p>'],
    ['unclosed bold stays text', '**offen', '<p>**offen</p>'],
    ['empty bold stays text', 'a **** b', '<p>a **** b</p>'],
    ['unclosed code stays text', 'a `b', '<p>a `b</p>'],
    ['an unclosed link stays text', '[[tresor|Tresor', '<p>[[tresor|Tresor</p>'],
    ['a link without a bar stays text', '[[tresor]]', '<p>[[tresor]]</p>'],
    ['a link without an id stays text', '[[|Tresor]]', '<p>[[|Tresor]]</p>'],
    ['a link without a text stays text', '[[tresor|]]', '<p>[[tresor|]]</p>'],
    ['a link with a foreign id form stays text', '[[a b|x]]', '<p>[[a b|x]]</p>'],
    ['markup is never HTML', '<b onclick="x">a</b> & **<i>**', '<p>&lt;b onclick=&quot;x&quot;&gt;a&lt;/b&gt; &amp; <strong>&lt;i&gt;</strong></p>'],
    ['Windows line ends', 'a\r\nb\r\n\r\nc', '<p>a b</p><p>c</p>'],
    ['markers without content are text', '## \n> \n- \n1. ', '<p>## &gt; - 1.</p>'],
    ['empty text', '', ''],
  ];
  it.each(faelle)('%s', (_name, quelle, erwartet) => {
    expect(html(quelle)).toBe(erwartet);
  });

  it('link targets are found in every kind of block, and nothing else counts', () => {
    expect(linkZiele('[[a|x]]\n## [[b|y]]\n? [[c|z]]\n> **[[d|w]]**\n- [[e|v]]\n1. [[f|u]]\n`[[g|t]]` [[h|]] [[i j|s]]')).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);
  });

  it('long unclosed markup stays text', () => {
    const lang = `${'[[tresor|T '.repeat(5000)}**a \`b`;
    expect(html(lang) === `<p>${lang}</p>`).toBe(true);
  });
});
