// The guides' text markup, read line by line into blocks and drawn as React
// elements. Markup that is not closed stays as plain text.
import { Fragment, type ReactNode } from 'react';

export type Inline = string | { art: 'fett'; teile: Inline[] } | { art: 'code'; text: string } | { art: 'link'; id: string; text: string };

export type Tippart = 'tipp' | 'warnung' | 'sicher';

export type Block =
  | { art: 'absatz'; text: string }
  | { art: 'frage'; text: string }
  | { art: 'titel'; text: string }
  | { art: 'tipp'; stil: Tippart; text: string }
  | { art: 'punkte'; eintraege: string[] }
  | { art: 'nummern'; start: number; eintraege: string[] };

const PUNKT = /^[-•] (.*)$/;
const NUMMER = /^(\d{1,3})\. (.*)$/;

function tippart(text: string): Tippart {
  if (text.startsWith('Achtung:') || text.startsWith('Warning:')) return 'warnung';
  if (text.startsWith('Sicher:') || text.startsWith('Safe:')) return 'sicher';
  return 'tipp';
}

const anhaengen = (a: string, b: string) => (a ? `${a} ${b}` : b);

/** The blocks of a text: paragraphs, headings, questions, tip boxes and lists. */
export function bloecke(quelle: string): Block[] {
  const aus: Block[] = [];
  // The block that a following plain line continues; a heading is never continued.
  let offen: Block | null = null;
  const beginnen = (b: Block) => {
    aus.push(b);
    offen = b.art === 'titel' ? null : b;
  };
  for (const roh of quelle.split(/\r\n|\r|\n/)) {
    const zeile = roh.trim();
    const o = offen as Block | null;
    let treffer: RegExpExecArray | null;
    if (zeile === '') offen = null;
    else if (zeile.startsWith('## ')) beginnen({ art: 'titel', text: zeile.slice(3).trim() });
    else if (zeile.startsWith('? ')) beginnen({ art: 'frage', text: zeile.slice(2).trim() });
    else if (zeile.startsWith('> ')) {
      const text = zeile.slice(2).trim();
      if (o?.art === 'tipp') o.text = anhaengen(o.text, text);
      else beginnen({ art: 'tipp', stil: tippart(text), text });
    } else if ((treffer = PUNKT.exec(zeile))) {
      const text = treffer[1].trim();
      if (o?.art === 'punkte') o.eintraege.push(text);
      else beginnen({ art: 'punkte', eintraege: [text] });
    } else if ((treffer = NUMMER.exec(zeile))) {
      const text = treffer[2].trim();
      if (o?.art === 'nummern') o.eintraege.push(text);
      else beginnen({ art: 'nummern', start: Number(treffer[1]), eintraege: [text] });
    } else if (o === null) beginnen({ art: 'absatz', text: zeile });
    else if (o.art === 'punkte' || o.art === 'nummern') {
      const i = o.eintraege.length - 1;
      o.eintraege[i] = anhaengen(o.eintraege[i], zeile);
    } else if (o.art !== 'titel') o.text = anhaengen(o.text, zeile);
  }
  return aus;
}

const GUIDE_ID = /^[a-z0-9-]+$/;

/** Bold, code and guide links inside one block's text. */
export function inline(text: string): Inline[] {
  const aus: Inline[] = [];
  let puffer = '';
  const leeren = () => {
    if (puffer) aus.push(puffer);
    puffer = '';
  };
  for (let i = 0; i < text.length; ) {
    if (text.startsWith('**', i)) {
      const ende = text.indexOf('**', i + 2);
      if (ende > i + 2) {
        leeren();
        aus.push({ art: 'fett', teile: inline(text.slice(i + 2, ende)) });
        i = ende + 2;
        continue;
      }
    } else if (text[i] === '`') {
      const ende = text.indexOf('`', i + 1);
      if (ende > i + 1) {
        leeren();
        aus.push({ art: 'code', text: text.slice(i + 1, ende) });
        i = ende + 1;
        continue;
      }
    } else if (text.startsWith('[[', i)) {
      const ende = text.indexOf(']]', i + 2);
      const innen = ende < 0 ? '' : text.slice(i + 2, ende);
      const strich = innen.indexOf('|');
      const id = innen.slice(0, strich).trim();
      const anzeige = innen.slice(strich + 1).trim();
      if (strich > 0 && GUIDE_ID.test(id) && anzeige) {
        leeren();
        aus.push({ art: 'link', id, text: anzeige });
        i = ende + 2;
        continue;
      }
    }
    puffer += text[i];
    i++;
  }
  leeren();
  return aus;
}

/** Every guide id that a text links to, in order. */
export function linkZiele(quelle: string): string[] {
  const ziele: string[] = [];
  const sammeln = (teile: Inline[]) => {
    for (const t of teile)
      if (typeof t === 'string' || t.art === 'code') continue;
      else if (t.art === 'link') ziele.push(t.id);
      else sammeln(t.teile);
  };
  for (const b of bloecke(quelle)) {
    if (b.art === 'punkte' || b.art === 'nummern') b.eintraege.forEach((e) => sammeln(inline(e)));
    else sammeln(inline(b.text));
  }
  return ziele;
}

/** One line of inline markup (bold, code, guide links). */
export function InlineTeile({ text, oeffnen }: { text: string; oeffnen: (id: string) => void }) {
  const zeichnen = (teile: Inline[]): ReactNode =>
    teile.map((t, i) =>
      typeof t === 'string' ? (
        <Fragment key={i}>{t}</Fragment>
      ) : t.art === 'fett' ? (
        <strong key={i}>{zeichnen(t.teile)}</strong>
      ) : t.art === 'code' ? (
        <code key={i}>{t.text}</code>
      ) : (
        <a
          key={i}
          href={`#${t.id}`}
          onClick={(e) => {
            e.preventDefault();
            oeffnen(t.id);
          }}
        >
          {t.text}
        </a>
      ),
    );
  return <>{zeichnen(inline(text))}</>;
}

/** A guide's text drawn from its markup; a link calls `oeffnen` with the guide id. */
export function Auszeichnung({ text, oeffnen }: { text: string; oeffnen: (id: string) => void }) {
  return (
    <div className="guide-text">
      {bloecke(text).map((b, i) => {
        switch (b.art) {
          case 'titel':
            return (
              <h3 key={i}>
                <InlineTeile text={b.text} oeffnen={oeffnen} />
              </h3>
            );
          case 'frage':
            return (
              <p key={i} className="guide-frage">
                <InlineTeile text={b.text} oeffnen={oeffnen} />
              </p>
            );
          case 'tipp':
            return (
              <aside key={i} className={`guide-tipp ${b.stil}`}>
                <InlineTeile text={b.text} oeffnen={oeffnen} />
              </aside>
            );
          case 'punkte':
            return (
              <ul key={i}>
                {b.eintraege.map((e, k) => (
                  <li key={k}>
                    <InlineTeile text={e} oeffnen={oeffnen} />
                  </li>
                ))}
              </ul>
            );
          case 'nummern':
            return (
              <ol key={i} start={b.start}>
                {b.eintraege.map((e, k) => (
                  <li key={k}>
                    <InlineTeile text={e} oeffnen={oeffnen} />
                  </li>
                ))}
              </ol>
            );
          default:
            return (
              <p key={i}>
                <InlineTeile text={b.text} oeffnen={oeffnen} />
              </p>
            );
        }
      })}
    </div>
  );
}
