// The two-sided transfer view of a cloud connection: the cloud on the left,
// the personal area on the right. Folders open by double-click; a selection
// is copied (or moved) into the folder open on the other side. When a job
// stops running both sides are listed again, the personal side a little later.
// Names already taken in the target folder (equal up to ASCII case, as the
// service compares them) are replaced only after a question; what was there is
// then kept under a new name beside it.
import { useCallback, useEffect, useRef, useState } from 'react';
import { fehlerText } from '../bruecke';
import { auflisten, bereichGeaendert } from '../dateien/ablage';
import { cloud } from '../lib/befehle';
import { groesse, namenSortieren, pfadVerbinden } from '../lib/format';
import { t } from '../lib/sprache';
import { Frage } from '../dateien/Dialoge';
import { PERSO, SYMBOL, cloudEintraegeLesen, cloudEltern, cloudPfad, type Verbindung } from './logik';

const PERSO_NACHLAUF_MS = 300;

interface Zeile {
  name: string;
  size: number;
  isDir: boolean;
}

interface Posten {
  name: string;
  isDir: boolean;
}

interface Ersetzen {
  toKorvane: boolean;
  items: Posten[];
  belegt: string[];
}

const asciiKlein = (s: string): string => s.replace(/[A-Z]/g, (z) => z.toLowerCase());

/** The names of the items that the target folder already holds. */
function belegteNamen(items: Posten[], ziel: Zeile[]): string[] {
  const da = new Set(ziel.map((z) => asciiKlein(z.name)));
  return items.filter((i) => da.has(asciiKlein(i.name))).map((i) => i.name);
}

interface Props {
  verbindung: Verbindung;
  /** Counts the jobs that stopped running. */
  jobEnde: number;
  laeuft: boolean;
  zurueck: () => void;
}

export function Uebertragung({ verbindung, jobEnde, laeuft, zurueck }: Props) {
  const [cloudOrdner, setCloudOrdner] = useState('');
  const [persoOrdner, setPersoOrdner] = useState(PERSO);
  const [cloudZeilen, setCloudZeilen] = useState<Zeile[] | null>(null);
  const [persoZeilen, setPersoZeilen] = useState<Zeile[] | null>(null);
  const [cloudWahl, setCloudWahl] = useState<Set<string>>(new Set());
  const [persoWahl, setPersoWahl] = useState<Set<string>>(new Set());
  const [verschieben, setVerschieben] = useState(false);
  const [fehler, setFehler] = useState('');
  const [ersetzen, setErsetzen] = useState<Ersetzen | null>(null);
  const lebt = useRef(true);
  const cloudFolge = useRef(0);
  const persoFolge = useRef(0);
  useEffect(() => {
    lebt.current = true;
    return () => {
      lebt.current = false;
    };
  }, []);

  const cloudLesen = useCallback(
    (ordner: string) => {
      const nummer = ++cloudFolge.current;
      setCloudZeilen(null);
      cloud.liste(verbindung.name, ordner).then(
        (roh) => lebt.current && nummer === cloudFolge.current && setCloudZeilen(cloudEintraegeLesen(roh)),
        (e) => {
          if (!lebt.current || nummer !== cloudFolge.current) return;
          setCloudZeilen([]);
          setFehler(fehlerText(e));
        },
      );
    },
    [verbindung.name],
  );
  const persoLesen = useCallback((ordner: string) => {
    const nummer = ++persoFolge.current;
    setPersoZeilen(null);
    auflisten(ordner, true).then(
      (e) => lebt.current && nummer === persoFolge.current && setPersoZeilen(e),
      (e) => {
        if (!lebt.current || nummer !== persoFolge.current) return;
        setPersoZeilen([]);
        setFehler(fehlerText(e));
      },
    );
  }, []);

  useEffect(() => {
    setCloudWahl(new Set());
    cloudLesen(cloudOrdner);
  }, [cloudOrdner, cloudLesen]);
  useEffect(() => {
    setPersoWahl(new Set());
    persoLesen(persoOrdner);
  }, [persoOrdner, persoLesen]);

  // A job stopped: both sides again, the personal area counts as changed.
  const erstesEnde = useRef(jobEnde);
  useEffect(() => {
    if (jobEnde === erstesEnde.current) return;
    cloudLesen(cloudOrdner);
    const uhr = window.setTimeout(() => {
      bereichGeaendert('perso');
      persoLesen(persoOrdner);
    }, PERSO_NACHLAUF_MS);
    return () => window.clearTimeout(uhr);
    // Only the end of a job lists again, not a change of folder.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [jobEnde]);

  const senden = (toKorvane: boolean, items: Posten[], ersetzt: boolean) =>
    toKorvane
      ? cloud.uebertragen(verbindung.name, true, items, cloudOrdner, persoOrdner, verschieben, ersetzt)
      : cloud.uebertragen(verbindung.name, false, items, persoOrdner, cloudOrdner, verschieben, ersetzt);

  const uebertragen = async (toKorvane: boolean) => {
    setFehler('');
    const zeilen = (toKorvane ? cloudZeilen : persoZeilen) ?? [];
    const wahl = toKorvane ? cloudWahl : persoWahl;
    const items = zeilen.filter((z) => wahl.has(z.name)).map((z) => ({ name: z.name, isDir: z.isDir }));
    if (items.length === 0) return;
    const belegt = belegteNamen(items, (toKorvane ? persoZeilen : cloudZeilen) ?? []);
    if (belegt.length > 0) {
      setErsetzen({ toKorvane, items, belegt });
      return;
    }
    try {
      await senden(toKorvane, items, false);
    } catch (e) {
      if (!lebt.current) return;
      setFehler(fehlerText(e));
      // The target may hold more than was shown: list it again, so the next try asks.
      if (toKorvane) persoLesen(persoOrdner);
      else cloudLesen(cloudOrdner);
    }
  };

  return (
    <div className="uebertragung">
      <div className="zeile-mit-knopf">
        <strong className="fuell">
          {SYMBOL[verbindung.kind] ?? '☁'} {verbindung.name} {t('⇄ Persönlicher Bereich', '⇄ Personal area')}
        </strong>
        <button onClick={zurueck}>{t('← Zurück', '← Back')}</button>
      </div>
      <p className="leise">
        {t(
          'Ordner mit Doppelklick öffnen. Kopiert wird in den gerade geöffneten Ordner der anderen Seite. Die Speichergrenze wird vorher geprüft.',
          'Open folders with a double-click. Copies go into the folder open on the other side. The storage limit is checked first.',
        )}
      </p>
      <div className="seiten">
        <Seite
          kennung="cloud"
          titel={`${SYMBOL[verbindung.kind] ?? '☁'} ${verbindung.name}`}
          ordner={cloudOrdner === '' ? '/' : `/${cloudOrdner}`}
          zeilen={cloudZeilen}
          wahl={cloudWahl}
          waehlen={setCloudWahl}
          hoch={cloudOrdner === '' ? null : () => setCloudOrdner(cloudEltern(cloudOrdner))}
          oeffnen={(n) => setCloudOrdner(cloudPfad(cloudOrdner, n))}
        />
        <div className="seiten-mitte">
          <button disabled={laeuft || cloudWahl.size === 0} onClick={() => void uebertragen(true)}>
            {t('nach Korvane', 'to Korvane')}
          </button>
          <button disabled={laeuft || persoWahl.size === 0} onClick={() => void uebertragen(false)}>
            {t('in die Cloud', 'to the cloud')}
          </button>
          <label className="haken">
            <input type="checkbox" checked={verschieben} onChange={(e) => setVerschieben(e.target.checked)} />{' '}
            {t('verschieben statt kopieren', 'move instead of copy')}
          </label>
        </div>
        <Seite
          kennung="perso"
          titel={t('🏠 Persönlicher Bereich', '🏠 Personal area')}
          ordner={persoOrdner}
          zeilen={persoZeilen}
          wahl={persoWahl}
          waehlen={setPersoWahl}
          hoch={persoOrdner === PERSO ? null : () => setPersoOrdner(persoOrdner.slice(0, persoOrdner.lastIndexOf('/')))}
          oeffnen={(n) => setPersoOrdner(pfadVerbinden(persoOrdner, n))}
        />
      </div>
      {fehler && (
        <p className="fehler" role="alert">
          {fehler}
        </p>
      )}
      {ersetzen && (
        <Frage
          titel={t('Ersetzen?', 'Replace?')}
          knopf={t('Ersetzen', 'Replace')}
          bestaetigen={() => senden(ersetzen.toKorvane, ersetzen.items, true)}
          schliessen={() => setErsetzen(null)}
        >
          <p>
            {t(
              `Am Ziel gibt es schon ${ersetzen.belegt.map((n) => `„${n}“`).join(', ')}. Beim Ersetzen bleibt das Vorhandene daneben erhalten, mit „(alt)“ im Namen.`,
              `Already at the destination: ${ersetzen.belegt.map((n) => `“${n}”`).join(', ')}. Replacing keeps what is there beside it, with “(old)” in its name.`,
            )}
          </p>
        </Frage>
      )}
    </div>
  );
}

interface SeiteProps {
  kennung: string;
  titel: string;
  ordner: string;
  zeilen: Zeile[] | null;
  wahl: Set<string>;
  waehlen: (w: Set<string>) => void;
  hoch: (() => void) | null;
  oeffnen: (name: string) => void;
}

function Seite({ kennung, titel, ordner, zeilen, wahl, waehlen, hoch, oeffnen }: SeiteProps) {
  const sortiert = zeilen ? [...namenSortieren(zeilen.filter((z) => z.isDir), (z) => z.name), ...namenSortieren(zeilen.filter((z) => !z.isDir), (z) => z.name)] : null;
  const umschalten = (name: string) => {
    const neu = new Set(wahl);
    if (neu.has(name)) neu.delete(name);
    else neu.add(name);
    waehlen(neu);
  };
  return (
    <div className={`seite seite-${kennung}`} data-seite={kennung}>
      <div className="seite-kopf">
        <strong>{titel}</strong> <span className="pfad leise">{ordner}</span>
      </div>
      <ul className="seite-liste" role="listbox" aria-multiselectable="true" aria-label={titel}>
        {hoch && (
          <li className="seite-zeile" data-hoch onDoubleClick={hoch}>
            ⬆ ..
          </li>
        )}
        {sortiert === null ? (
          <li className="leise">{t('Lade …', 'Loading …')}</li>
        ) : (
          sortiert.map((z) => (
            <li
              key={z.name}
              className="seite-zeile"
              role="option"
              aria-selected={wahl.has(z.name)}
              data-name={z.name}
              onClick={() => umschalten(z.name)}
              onDoubleClick={() => z.isDir && oeffnen(z.name)}
            >
              <span className="fuell">
                {z.isDir ? '📁' : '📄'} {z.name}
              </span>
              {!z.isDir && z.size >= 0 && <span className="leise">{groesse(z.size)}</span>}
            </li>
          ))
        )}
      </ul>
    </div>
  );
}
