// One pane of the file browser: its folder, the listing from the cache, the
// selection, the filter and the sort order. Answers that arrive after the
// pane moved on are dropped.
import { useEffect, useMemo, useRef, useState } from 'react';
import { ablageVersion, auflisten, beiAenderung } from './ablage';
import { UPLOAD, sichtbareEintraege, sortieren, typklasse, type Eintrag, type Sortierung, type Typfilter } from './regeln';

export interface Fenster {
  pfad: string;
  /** The folder shown now, also for answers to a render long past. */
  pfadJetzt: () => string;
  oeffnen: (pfad: string) => void;
  alle: Eintrag[] | null; // null while the first listing runs
  gezeigt: Eintrag[];
  fehler: unknown;
  auswahl: Set<string>;
  setAuswahl: (s: Set<string>) => void;
  anker: number;
  setAnker: (i: number) => void;
  filter: string;
  setFilter: (s: string) => void;
  typ: Typfilter;
  setTyp: (t: Typfilter) => void;
  sortierung: Sortierung;
  setSortierung: (s: Sortierung) => void;
  ordnerGroessen: Map<string, number>;
  setOrdnerGroessen: (m: Map<string, number>) => void;
  gefiltert: number;
}

export function useFenster(start: string, fehlerMelden: (e: unknown) => void): Fenster {
  const [pfad, setPfad] = useState(start);
  const pfadRef = useRef(start);
  const [alle, setAlle] = useState<Eintrag[] | null>(null);
  const [fehler, setFehler] = useState<unknown>(null);
  const [auswahl, setAuswahl] = useState<Set<string>>(new Set());
  const [anker, setAnker] = useState(-1);
  const [filter, setFilter] = useState('');
  const [typ, setTyp] = useState<Typfilter>('alle');
  const [sortierung, setSortierung] = useState<Sortierung>({ spalte: 'name', ab: false });
  const [ordnerGroessen, setOrdnerGroessen] = useState<Map<string, number>>(new Map());
  const [version, setVersion] = useState(ablageVersion());
  const folge = useRef(0);
  const melden = useRef(fehlerMelden);
  melden.current = fehlerMelden;

  useEffect(() => beiAenderung(setVersion), []);
  useEffect(() => {
    const nummer = ++folge.current;
    // The inbox shows the upload list instead of a listing.
    if (pfad === UPLOAD) {
      setAlle([]);
      setFehler(null);
      return;
    }
    auflisten(pfad).then(
      (e) => {
        if (nummer !== folge.current) return;
        setAlle(sichtbareEintraege(pfad, e));
        setFehler(null);
      },
      (f) => {
        if (nummer !== folge.current) return;
        setAlle([]);
        setFehler(f);
        melden.current(f);
      },
    );
  }, [pfad, version]);

  const oeffnen = (neu: string) => {
    if (neu === pfad) return;
    pfadRef.current = neu;
    // The listing is asked for at once, while the view renders its
    // placeholder; the effect below takes the same call over (and its failure).
    if (neu !== UPLOAD) auflisten(neu).catch(() => undefined);
    setPfad(neu);
    setAlle(null);
    setAuswahl(new Set());
    setAnker(-1);
    setOrdnerGroessen(new Map());
  };

  const gezeigt = useMemo(() => {
    const nadel = filter.trim().toLowerCase();
    // Without a filter the listing goes to the sort as it is (the sort copies).
    const passt =
      !nadel && typ === 'alle'
        ? (alle ?? [])
        : (alle ?? []).filter((e) => (!nadel || e.name.toLowerCase().includes(nadel)) && (typ === 'alle' || typklasse(e) === typ));
    return sortieren(passt, sortierung, ordnerGroessen);
  }, [alle, filter, typ, sortierung, ordnerGroessen]);

  return {
    pfad,
    pfadJetzt: () => pfadRef.current,
    oeffnen,
    alle,
    gezeigt,
    fehler,
    auswahl,
    setAuswahl,
    anker,
    setAnker,
    filter,
    setFilter,
    typ,
    setTyp,
    sortierung,
    setSortierung,
    ordnerGroessen,
    setOrdnerGroessen,
    gefiltert: (alle?.length ?? 0) - gezeigt.length,
  };
}

/** The selection after a click: alone, Ctrl toggles, Shift adds the range from the anchor. */
export function auswahlNachKlick(
  namen: string[],
  alt: Set<string>,
  anker: number,
  i: number,
  taste: { ctrl: boolean; shift: boolean },
): Set<string> {
  if (taste.shift && anker >= 0) {
    const neu = new Set(alt);
    for (let k = Math.min(anker, i); k <= Math.max(anker, i); k++) neu.add(namen[k]);
    return neu;
  }
  if (taste.ctrl) {
    const neu = new Set(alt);
    if (neu.has(namen[i])) neu.delete(namen[i]);
    else neu.add(namen[i]);
    return neu;
  }
  return new Set([namen[i]]);
}
