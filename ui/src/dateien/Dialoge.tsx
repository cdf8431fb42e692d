// The small dialogs of the file browser: a name, a question, a target folder.
// Each keeps its input, shows the failing command's text in its own error
// line and disables its confirm button while the command runs.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Dialog, Fehlerzeile } from '../Dialog';
import { fehlerText } from '../bruecke';
import { t } from '../lib/sprache';
import { Ordnerbaum } from './Ordnerbaum';
import { namePruefen } from './regeln';

/** Runs the confirmed action; on success the dialog closes, on failure it shows the text. */
function useAusfuehren(schliessen: () => void) {
  const [laeuft, setLaeuft] = useState(false);
  const [fehler, setFehler] = useState('');
  const ausfuehren = async (fn: () => Promise<unknown>) => {
    setLaeuft(true);
    setFehler('');
    try {
      await fn();
      schliessen();
    } catch (e) {
      setFehler(fehlerText(e));
      setLaeuft(false);
    }
  };
  return { laeuft, fehler, setFehler, ausfuehren };
}

interface NameProps {
  titel: string;
  knopf: string;
  start: string;
  endung?: string;
  vorhanden: string[];
  /** The name the entry has now (renaming to itself is no clash). */
  eigener?: string;
  bestaetigen: (name: string) => Promise<unknown>;
  schliessen: () => void;
}

export function NamenDialog(p: NameProps) {
  const [name, setName] = useState(p.start);
  const { laeuft, fehler, setFehler, ausfuehren } = useAusfuehren(p.schliessen);
  const feld = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const el = feld.current;
    if (!el) return;
    el.focus();
    const punkt = p.endung ? -1 : p.start.lastIndexOf('.');
    el.setSelectionRange(0, punkt > 0 ? punkt : p.start.length);
    // Only when the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const senden = () => {
    if (laeuft) return;
    const voll = name.trim() + (p.endung ?? '');
    const falsch = name.trim() ? namePruefen(voll, p.vorhanden, p.eigener) : t('Bitte einen Namen eingeben.', 'Please enter a name.');
    if (falsch) return setFehler(falsch);
    void ausfuehren(() => p.bestaetigen(voll));
  };
  return (
    <Dialog titel={p.titel}>
      <label className="zeile">
        <input
          ref={feld}
          type="text"
          aria-label={t('Name', 'Name')}
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && senden()}
        />
        {p.endung && <span className="endung">{p.endung}</span>}
      </label>
      <Fehlerzeile text={fehler} />
      <div className="knoepfe">
        <button onClick={p.schliessen}>{t('Abbrechen', 'Cancel')}</button>
        <button className="haupt" disabled={laeuft} onClick={senden}>
          {p.knopf}
        </button>
      </div>
    </Dialog>
  );
}

interface FrageProps {
  titel: string;
  children: ReactNode;
  knopf: string;
  bestaetigen: () => Promise<unknown>;
  schliessen: () => void;
}

export function Frage(p: FrageProps) {
  const { laeuft, fehler, ausfuehren } = useAusfuehren(p.schliessen);
  return (
    <Dialog titel={p.titel}>
      {p.children}
      <Fehlerzeile text={fehler} />
      <div className="knoepfe">
        <button onClick={p.schliessen}>{t('Abbrechen', 'Cancel')}</button>
        <button className="haupt" disabled={laeuft} onClick={() => void ausfuehren(p.bestaetigen)}>
          {p.knopf}
        </button>
      </div>
    </Dialog>
  );
}

interface ZielProps {
  titel: string;
  /** The confirm button; "Hierher verschieben" unless given. */
  knopf?: string;
  /** A line above the tree. */
  hinweis?: string;
  wurzel: string;
  start: string;
  /** Why a target is refused, or null. */
  pruefen: (ziel: string) => string | null;
  bestaetigen: (ziel: string) => Promise<unknown>;
  schliessen: () => void;
}

/** A folder picker with "Hierher verschieben" (or another confirm button). */
export function ZielWahl(p: ZielProps) {
  const [ziel, setZiel] = useState(p.start);
  const { laeuft, fehler, ausfuehren } = useAusfuehren(p.schliessen);
  const grund = p.pruefen(ziel);
  return (
    <Dialog titel={p.titel} breit>
      {p.hinweis && <p>{p.hinweis}</p>}
      <div className="zielbaum">
        <Ordnerbaum wurzel={p.wurzel} gezeigt={ziel} waehlen={setZiel} />
      </div>
      <p className="leise">{ziel}</p>
      {grund && <p className="hinweis">{grund}</p>}
      <Fehlerzeile text={fehler} />
      <div className="knoepfe">
        <button onClick={p.schliessen}>{t('Abbrechen', 'Cancel')}</button>
        <button className="haupt" disabled={laeuft || grund !== null} onClick={() => void ausfuehren(() => p.bestaetigen(ziel))}>
          {p.knopf ?? t('Hierher verschieben', 'Move here')}
        </button>
      </div>
    </Dialog>
  );
}
