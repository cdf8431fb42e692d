// The sortable file list with virtual rows: only the visible rows and ten
// above and below are built.
import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from 'react';
import { datumZeit, gebietsschema, groesse } from '../lib/format';
import { t } from '../lib/sprache';
import { nameUndTyp, symbol, type Eintrag, type Sortierung, type Spalte } from './regeln';

export const ZEILE = 26;
const REICHWEITE = 10;
const GEMERKT_HOECHSTENS = 4096;

// Locale formatting is slow per call and the same rows come back on every
// render and scroll, so the texts of sizes and times are kept per locale.
const gemerkt = { sprache: '', groessen: new Map<number, string>(), zeiten: new Map<string, string>() };
function merken<K>(karte: Map<K, string>, wert: K, bilden: (w: K) => string): string {
  const sprache = gebietsschema();
  if (gemerkt.sprache !== sprache) {
    gemerkt.sprache = sprache;
    gemerkt.groessen.clear();
    gemerkt.zeiten.clear();
  }
  let text = karte.get(wert);
  if (text === undefined) {
    if (karte.size >= GEMERKT_HOECHSTENS) karte.clear();
    text = bilden(wert);
    karte.set(wert, text);
  }
  return text;
}
const groesseText = (bytes: number) => merken(gemerkt.groessen, bytes, groesse);
const zeitText = (wert: string) => merken(gemerkt.zeiten, wert, (w) => datumZeit(w) || w);

interface Props {
  eintraege: Eintrag[];
  auswahl: Set<string>;
  sortierung: Sortierung;
  sortieren: (s: Sortierung) => void;
  ordnerGroessen: Map<string, number>;
  klick: (i: number, e: MouseEvent) => void;
  doppelklick: (e: Eintrag) => void;
  alleWaehlen: () => void;
  leerText: string;
  markiert?: Set<string>;
  aktiv?: () => void;
}

/** The rows to build for a scroll position: the visible ones and ten on each side. */
export function sichtbarerBereich(scrollTop: number, hoehe: number, anzahl: number): [number, number] {
  const von = Math.max(0, Math.floor(scrollTop / ZEILE) - REICHWEITE);
  const bis = Math.min(anzahl, Math.ceil((scrollTop + hoehe) / ZEILE) + REICHWEITE);
  return [von, bis];
}

export function Dateiliste(p: Props) {
  const rahmen = useRef<HTMLDivElement>(null);
  const [oben, setOben] = useState(0);
  const [hoehe, setHoehe] = useState(600);

  // A new listing starts at the top, before it is painted; a list already
  // there is not rendered a second time.
  useLayoutEffect(() => {
    const el = rahmen.current;
    if (el && el.scrollTop !== 0) el.scrollTop = 0;
    setOben((o) => (o === 0 ? o : 0));
  }, [p.eintraege]);
  useEffect(() => {
    const el = rahmen.current;
    if (!el) return;
    const messen = () => setHoehe(el.clientHeight || 600);
    messen();
    const beobachter = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(messen) : null;
    beobachter?.observe(el);
    return () => beobachter?.disconnect();
  }, []);

  const [von, bis] = sichtbarerBereich(oben, hoehe, p.eintraege.length);
  const kopf = (spalte: Spalte, text: string) => (
    <button
      className={`spalte ${spalte}`}
      onClick={() => p.sortieren({ spalte, ab: p.sortierung.spalte === spalte ? !p.sortierung.ab : false })}
    >
      {text}
      {p.sortierung.spalte === spalte ? (p.sortierung.ab ? ' ▼' : ' ▲') : ''}
    </button>
  );

  return (
    <div className="dateiliste" onMouseDown={p.aktiv}>
      <div className="dateiliste-kopf">
        {kopf('name', t('Name', 'Name'))}
        {kopf('typ', t('Typ', 'Type'))}
        {kopf('groesse', t('Grösse', 'Size'))}
        {kopf('geaendert', t('Geändert', 'Modified'))}
      </div>
      <div
        className="dateiliste-rumpf"
        ref={rahmen}
        tabIndex={0}
        role="listbox"
        aria-multiselectable="true"
        onScroll={(e) => setOben(e.currentTarget.scrollTop)}
        onKeyDown={(e) => {
          if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'a') {
            e.preventDefault();
            p.alleWaehlen();
          }
        }}
      >
        {p.eintraege.length === 0 ? (
          <div className="leer leise">{p.leerText}</div>
        ) : (
          <div style={{ height: p.eintraege.length * ZEILE, position: 'relative' }}>
            {p.eintraege.slice(von, bis).map((e, k) => {
              const i = von + k;
              const { anzeige, typ } = nameUndTyp(e.name);
              const g = e.isDir ? p.ordnerGroessen.get(e.name) : e.size;
              return (
                <div
                  key={e.name}
                  className="zeile"
                  role="option"
                  aria-selected={p.auswahl.has(e.name)}
                  data-name={e.name}
                  style={{ top: i * ZEILE, height: ZEILE }}
                  onClick={(ev) => p.klick(i, ev)}
                  onDoubleClick={() => p.doppelklick(e)}
                >
                  <span className="name" title={e.name}>
                    {symbol(e)} {typ ? anzeige : e.name}
                    {p.markiert?.has(e.name) ? ' ≡' : ''}
                  </span>
                  <span className="typ">{typ}</span>
                  <span className="groesse">{g === undefined ? '' : groesseText(g)}</span>
                  <span className="geaendert">{e.lastModified === null ? '' : zeitText(e.lastModified)}</span>
                </div>
              );
            })}
          </div>
        )}
      </div>
    </div>
  );
}
