// The two searches of the file browser: the personal area's whole-area
// search by name through the listing cache, and the moderators' pattern
// search from the shown archive folder with actions on its hits.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { ja, liste, satz, text, zahl } from '../lib/antwort';
import { dateien, modKi, type Element } from '../lib/befehle';
import { groesse } from '../lib/format';
import { t } from '../lib/sprache';
import { bereichDurchsuchen, SUCHE_GRENZE, type Treffer } from './ablage';
import { ZielWahl } from './Dialoge';
import { auswahlNachKlick } from './fenster';
import { modLoeschenFragen } from './modAktionen';
import { elternOrdner, letzterTeil, vollerPfad } from './regeln';
import { archivZiel, verschobenText, type Umgebung } from './umgebung';

const MUSTER_GRENZE = 1000;
const DOPPELKLICK_MS = 300;

interface MusterTreffer {
  pfad: string;
  name: string;
  groesse: number;
  geaendert: string;
  istOrdner: boolean;
}

/** The whole-area search: its field, its state for the status bar, and the hit list that replaces the listing. */
export function useBereichSuche(u: Umgebung) {
  const { f } = u;
  const [suchtext, setSuchtext] = useState('');
  const [suche, setSuche] = useState<{ laeuft: boolean; treffer: Treffer[]; text: string } | null>(null);
  const suchFolge = useRef(0);
  // A click on a hit ends the search in its folder once no second click of a double-click follows.
  const trefferKlick = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(trefferKlick.current), []);

  // The whole-area search: from 2 characters, 350 ms after the last keystroke.
  useEffect(() => {
    const nummer = ++suchFolge.current;
    const s = suchtext.trim();
    if (s.length < 2) {
      setSuche(null);
      return;
    }
    const zeit = setTimeout(() => {
      setSuche({ laeuft: true, treffer: [], text: s });
      bereichDurchsuchen(s, () => nummer === suchFolge.current).then((treffer) => {
        if (nummer === suchFolge.current) setSuche({ laeuft: false, treffer, text: s });
      });
    }, 350);
    return () => clearTimeout(zeit);
  }, [suchtext]);

  const feld = (
    <input
      type="search"
      className="suche"
      placeholder={t('🔍 Im ganzen Bereich suchen …', '🔍 Search the whole area …')}
      aria-label={t('Im ganzen Bereich suchen', 'Search the whole area')}
      value={suchtext}
      onChange={(e) => setSuchtext(e.target.value)}
      onKeyDown={(e) => e.key === 'Escape' && setSuchtext('')}
    />
  );
  const ansicht = suche && (
    <div className="trefferliste">
      <p className="trefferkopf">
        {suche.laeuft ? t('Suche läuft …', 'Searching …') : t(`${suche.treffer.length} Treffer für „${suche.text}“`, `${suche.treffer.length} hits for “${suche.text}”`)}
        {suche.treffer.length >= SUCHE_GRENZE ? t(` (nur die ersten ${SUCHE_GRENZE})`, ` (only the first ${SUCHE_GRENZE})`) : ''}{' '}
        {t('– Esc oder Feld leeren beendet die Suche', '– Esc or clearing the field ends the search')}
      </p>
      {suche.treffer.map((x) => (
        <div
          key={vollerPfad(x.ordner, x.eintrag.name)}
          className="treffer"
          role="option"
          aria-selected={false}
          onClick={(ev) => {
            if (ev.detail > 1) return;
            clearTimeout(trefferKlick.current);
            trefferKlick.current = setTimeout(() => {
              setSuchtext('');
              f.oeffnen(x.ordner);
              f.setAuswahl(new Set([x.eintrag.name]));
            }, DOPPELKLICK_MS);
          }}
          onDoubleClick={() => {
            clearTimeout(trefferKlick.current);
            u.oeffnen(f, x.ordner, x.eintrag);
          }}
        >
          <span>{x.eintrag.isDir ? '📁' : '📄'} {x.eintrag.name}</span> <span className="leise">{x.ordner}</span>
        </div>
      ))}
    </div>
  );
  return { suche, feld, ansicht };
}

/** The pattern search: Enter searches the shown folder and below, Esc ends it; hits can be moved, deleted or downloaded. */
export function useMusterSuche(u: Umgebung) {
  const { f } = u;
  const [muster, setMuster] = useState('');
  const [ergebnis, setErgebnis] = useState<{ treffer: MusterTreffer[]; unvollstaendig: boolean; laeuft: boolean } | null>(null);
  const [auswahl, setAuswahl] = useState<Set<string>>(new Set());
  const [anker, setAnker] = useState(-1);
  const folge = useRef(0);

  // Enter passes the field's own text: a render still pending must not search the pattern before it.
  const musterSuchen = async (eingabe: string) => {
    const m = eingabe.trim();
    if (!m) return;
    const nummer = ++folge.current;
    setErgebnis({ treffer: [], unvollstaendig: false, laeuft: true });
    setAuswahl(new Set());
    try {
      const a = satz(await modKi('POST', 'suche', { pfad: f.pfad, muster: m }));
      if (nummer !== folge.current) return;
      const treffer = liste(a.treffer, (x) => {
        const s = satz(x);
        return text(s.pfad) ? { pfad: text(s.pfad), name: text(s.name) || letzterTeil(text(s.pfad)), groesse: zahl(s.groesse), geaendert: text(s.geaendert), istOrdner: ja(s.ist_ordner) } : null;
      });
      setErgebnis({ treffer, unvollstaendig: ja(a.unvollstaendig), laeuft: false });
    } catch (e) {
      if (nummer !== folge.current) return;
      setErgebnis(null);
      u.fehlerMelden(e);
    }
  };
  const musterBeenden = () => {
    folge.current++;
    setErgebnis(null);
    setMuster('');
  };
  const gewaehlteTreffer = (ergebnis?.treffer ?? []).filter((x) => auswahl.has(x.pfad));
  const trefferElemente = (was: MusterTreffer[]): Element[] => was.map((x) => ({ path: x.pfad, isDir: x.istOrdner, size: x.groesse }));
  const trefferEntfernen = (weg: Set<string>) => {
    setErgebnis((e) => e && { ...e, treffer: e.treffer.filter((x) => !weg.has(x.pfad)) });
    setAuswahl(new Set());
  };

  const trefferVerschieben = () => {
    const was = gewaehlteTreffer;
    if (!was.length) return;
    u.zeigen(
      <ZielWahl
        titel={t('⇄ Verschieben …', '⇄ Move …')}
        wurzel="/"
        start={f.pfad}
        pruefen={(ziel) => archivZiel(ziel, '', trefferElemente(was))}
        schliessen={u.schliessen}
        bestaetigen={async (ziel) => {
          const gehen = was.filter((x) => elternOrdner(x.pfad) !== ziel);
          const n = gehen.length ? zahl(await dateien.modMove(trefferElemente(gehen), ziel), gehen.length) : 0;
          trefferEntfernen(new Set(gehen.map((x) => x.pfad)));
          u.geaendert();
          u.melden(verschobenText(n, ziel));
        }}
      />,
    );
  };
  const trefferHerunterladen = async () => {
    const nachOrdner = new Map<string, Element[]>();
    for (const e of trefferElemente(gewaehlteTreffer)) nachOrdner.set(elternOrdner(e.path), [...(nachOrdner.get(elternOrdner(e.path)) ?? []), e]);
    await u.herunterladenIn([...nachOrdner.values()]);
  };

  const feld = (
    <input
      type="search"
      className="suche"
      placeholder={t('🔎 Muster ab hier, z. B. *.mkv ⏎', '🔎 Pattern from here, e.g. *.mkv ⏎')}
      aria-label={t('Muster ab hier', 'Pattern from here')}
      value={muster}
      onChange={(e) => setMuster(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') void musterSuchen(e.currentTarget.value);
        else if (e.key === 'Escape') musterBeenden();
      }}
    />
  );
  let ansicht: ReactNode = null;
  if (ergebnis) {
    const tr = ergebnis.treffer;
    ansicht = (
      <div
        className="trefferliste"
        tabIndex={0}
        onKeyDown={(e) => {
          if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'a') {
            e.preventDefault();
            setAuswahl(new Set(tr.map((x) => x.pfad)));
          } else if (e.key === 'Escape') {
            if (auswahl.size) setAuswahl(new Set());
            else musterBeenden();
          }
        }}
      >
        <p className="trefferkopf">
          {ergebnis.laeuft
            ? t('Suche läuft …', 'Searching …')
            : t(`${tr.length} Treffer`, `${tr.length} hits`) +
              (tr.length >= MUSTER_GRENZE ? t(` (nur die ersten ${MUSTER_GRENZE})`, ` (only the first ${MUSTER_GRENZE})`) : '') +
              (ergebnis.unvollstaendig
                ? t(
                    ' – nicht vollständig (Zeit-/Mengengrenze oder nicht lesbare Ordner), bitte tiefer im Baum suchen',
                    ' – not complete (time or count limit, or unreadable folders), please search deeper in the tree',
                  )
                : '')}
          <button onClick={musterBeenden}>✕</button>
        </p>
        <div className="knoepfe links">
          <button disabled={!gewaehlteTreffer.length} onClick={trefferVerschieben}>{t('⇄ Verschieben …', '⇄ Move …')}</button>
          <button disabled={!gewaehlteTreffer.length} onClick={() => modLoeschenFragen(u, trefferElemente(gewaehlteTreffer), () => {
            trefferEntfernen(new Set(gewaehlteTreffer.map((x) => x.pfad)));
            u.geaendert();
          })}>{t('🗑 Löschen …', '🗑 Delete …')}</button>
          <button disabled={!gewaehlteTreffer.length} onClick={() => void trefferHerunterladen()}>{t('⇩ Herunterladen', '⇩ Download')}</button>
        </div>
        {tr.map((x, i) => (
          <div
            key={x.pfad}
            className="treffer"
            role="option"
            aria-selected={auswahl.has(x.pfad)}
            onClick={(ev) => {
              setAuswahl(auswahlNachKlick(tr.map((y) => y.pfad), auswahl, anker, i, { ctrl: ev.ctrlKey || ev.metaKey, shift: ev.shiftKey }));
              if (!ev.shiftKey) setAnker(i);
            }}
            onDoubleClick={() =>
              u.oeffnen(f, elternOrdner(x.pfad), { name: x.name, size: x.groesse, isDir: x.istOrdner, lastModified: x.geaendert || null })
            }
          >
            <span>{x.istOrdner ? '📁' : '📄'} {x.name}</span> <span className="leise">{elternOrdner(x.pfad)}</span> <span>{groesse(x.groesse)}</span>
          </div>
        ))}
      </div>
    );
  }
  return { feld, ansicht };
}
