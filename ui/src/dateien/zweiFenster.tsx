// The moderators' two panes over the archive: which one is active, the
// stored mode, moving the selection across (buttons and F6), swapping, and
// the names both folders hold.
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { zahl } from '../lib/antwort';
import { dateien } from '../lib/befehle';
import { lesen, schreiben } from '../lib/speicher';
import { t } from '../lib/sprache';
import { Eingang } from '../uploads/Uploadliste';
import type { Fenster } from './fenster';
import { elternOrdner, liegtIn, UPLOAD, zielPruefen } from './regeln';
import { elementeVon, verschobenText, type Umgebung } from './umgebung';

export interface ZweiFenster {
  links: Fenster;
  rechts: Fenster;
  zwei: boolean;
  rechtsAktiv: boolean;
  setRechtsAktiv: (r: boolean) => void;
  umschalten: () => void;
  /** The pane the toolbar acts on. */
  aktiv: Fenster;
  /** Names in both folders, while two panes show. */
  gemeinsam: Set<string> | undefined;
}

export function useZweiFenster(links: Fenster, rechts: Fenster, moeglich: boolean): ZweiFenster {
  const [zwei, setZwei] = useState(false);
  const [rechtsAktiv, setRechtsAktiv] = useState(false);
  // The stored mode comes back once the moderator right is known.
  useEffect(() => {
    if (!moeglich || zwei || lesen('kv-zwei-fenster') !== '1') return;
    rechts.oeffnen(links.pfad);
    setZwei(true);
    // Only when the right becomes known.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [moeglich]);
  const umschalten = () => {
    if (!zwei) rechts.oeffnen(links.pfad);
    schreiben('kv-zwei-fenster', zwei ? '0' : '1');
    setZwei(!zwei);
    setRechtsAktiv(false);
  };
  const gemeinsam = useMemo(() => {
    if (!zwei) return undefined;
    const rechtsNamen = new Set((rechts.alle ?? []).map((e) => e.name));
    return new Set((links.alle ?? []).map((e) => e.name).filter((n) => rechtsNamen.has(n)));
  }, [zwei, links.alle, rechts.alle]);
  return { links, rechts, zwei, rechtsAktiv, setRechtsAktiv, umschalten, aktiv: zwei && rechtsAktiv ? rechts : links, gemeinsam };
}

interface Ansicht {
  liste: (fenster: Fenster, rechte: boolean) => ReactNode;
  groessenZeile: (rechte: boolean) => ReactNode;
}

/** Both panes side by side with the buttons between them; F6 moves the active pane's selection across. */
export function useZweiFensterAnsicht(u: Umgebung, z: ZweiFenster, { liste, groessenZeile }: Ansicht): ReactNode {
  const inAnderesFenster = async (vonRechts: boolean) => {
    const von = vonRechts ? z.rechts : z.links;
    const nach = vonRechts ? z.links : z.rechts;
    const was = elementeVon(von);
    if (!was.length) return u.melden(vonRechts ? t('Bitte im rechten Fenster etwas auswählen.', 'Please select something in the right pane.') : t('Bitte im linken Fenster etwas auswählen.', 'Please select something in the left pane.'));
    if (von.pfad === nach.pfad) return u.melden(t('Beide Fenster zeigen denselben Ordner.', 'Both panes show the same folder.'));
    if ([von.pfad, nach.pfad].some((x) => x === '/' || liegtIn(x, UPLOAD)))
      return u.melden(t('Hauptordner werden nicht verändert – bitte auf beiden Seiten einen Unterordner öffnen.', 'Top folders are not changed – please open a sub-folder on both sides.'));
    const grund = zielPruefen(nach.pfad, von.pfad, was);
    if (grund) return u.melden(grund);
    try {
      const n = zahl(await dateien.modMove(was, nach.pfad), was.length);
      u.geaendert();
      u.melden(verschobenText(n, nach.pfad));
    } catch (e) {
      u.fehlerMelden(e);
    }
  };
  useEffect(() => {
    if (!z.zwei) return;
    const taste = (e: KeyboardEvent) => {
      if (e.key !== 'F6' || document.querySelector('.dialog-grund')) return;
      e.preventDefault();
      void inAnderesFenster(z.rechtsAktiv);
    };
    window.addEventListener('keydown', taste);
    return () => window.removeEventListener('keydown', taste);
  });

  if (!z.zwei) return null;
  return (
    <div className="zwei-fenster">
      {[z.links, z.rechts].map((fenster, k) => (
        <div key={k} className={`fensterhaelfte${(k === 1) === z.rechtsAktiv ? ' aktiv' : ''}`} onMouseDown={() => z.setRechtsAktiv(k === 1)}>
          <div className="pfadleiste">
            <button title={t('Übergeordneter Ordner', 'Parent folder')} disabled={fenster.pfad === '/'} onClick={() => fenster.oeffnen(elternOrdner(fenster.pfad))}>
              ⬆
            </button>
            <Brotkrumen pfad={fenster.pfad} oeffnen={fenster.oeffnen} />
          </div>
          {groessenZeile(k === 1)}
          {fenster.pfad === UPLOAD ? <Eingang fallen={k === 0 || z.links.pfad !== UPLOAD} /> : liste(fenster, k === 1)}
        </div>
      ))}
      <div className="zwischen">
        <button title={t('Auswahl nach rechts verschieben', 'Move the selection to the right')} onClick={() => void inAnderesFenster(false)}>→</button>
        <button title={t('Auswahl nach links verschieben', 'Move the selection to the left')} onClick={() => void inAnderesFenster(true)}>←</button>
        <button
          title={t('Ordner tauschen', 'Swap folders')}
          onClick={() => {
            const l = z.links.pfad;
            z.links.oeffnen(z.rechts.pfad);
            z.rechts.oeffnen(l);
          }}
        >
          ⇄
        </button>
        <span className="leise">≡ {z.gemeinsam?.size ?? 0}</span>
      </div>
    </div>
  );
}

function Brotkrumen({ pfad, oeffnen }: { pfad: string; oeffnen: (p: string) => void }) {
  const teile = pfad.split('/').filter(Boolean);
  return (
    <span className="brotkrumen">
      <button className="link" onClick={() => oeffnen('/')}>
        {t('Archiv', 'Archive')}
      </button>
      {teile.map((teil, i) => (
        <span key={i}>
          {' › '}
          <button className="link" onClick={() => oeffnen('/' + teile.slice(0, i + 1).join('/'))}>
            {teil}
          </button>
        </span>
      ))}
    </span>
  );
}
