// The folder tree: the root row open, a row opens itself when the shown
// folder lies inside it, children listed on first opening; a failing listing
// marks only its own row.
import { useEffect, useState } from 'react';
import { namenSortieren } from '../lib/format';
import { t } from '../lib/sprache';
import { auflisten, ablageVersion, beiAenderung } from './ablage';
import { PERSO, UPLOAD, liegtIn, sichtbareEintraege, vollerPfad } from './regeln';

interface Props {
  wurzel: string;
  gezeigt: string;
  waehlen: (pfad: string) => void;
  /** Rows that cannot be chosen (a move picker's own folder stays visible but inactive). */
  gesperrt?: (pfad: string) => boolean;
}

export function Ordnerbaum({ wurzel, gezeigt, waehlen, gesperrt }: Props) {
  const [version, setVersion] = useState(ablageVersion());
  useEffect(() => beiAenderung(setVersion), []);
  return (
    <div className="ordnerbaum" role="tree">
      <BaumZeile key={version} pfad={wurzel} tiefe={0} gezeigt={gezeigt} waehlen={waehlen} gesperrt={gesperrt} />
    </div>
  );
}

function wurzelName(pfad: string): string {
  if (pfad === '/') return t('📁 Archiv', '📁 Archive');
  if (pfad === PERSO) return t('🏠 Persönlicher Bereich', '🏠 Personal area');
  return '📁 ' + pfad.slice(pfad.lastIndexOf('/') + 1);
}

function BaumZeile({ pfad, tiefe, gezeigt, waehlen, gesperrt }: { pfad: string; tiefe: number } & Omit<Props, 'wurzel'>) {
  const [offen, setOffen] = useState(tiefe === 0 || (gezeigt !== pfad && liegtIn(gezeigt, pfad)));
  const [kinder, setKinder] = useState<string[] | null>(null);
  const [fehler, setFehler] = useState(false);

  useEffect(() => {
    if (gezeigt !== pfad && liegtIn(gezeigt, pfad)) setOffen(true);
  }, [gezeigt, pfad]);
  useEffect(() => {
    if (!offen || kinder !== null) return;
    if (pfad === UPLOAD) {
      setKinder([]);
      return;
    }
    let lebt = true;
    auflisten(pfad).then(
      (e) => {
        if (!lebt) return;
        const ordner = sichtbareEintraege(pfad, e).filter((x) => x.isDir);
        setKinder(namenSortieren(ordner, (x) => x.name).map((x) => vollerPfad(pfad, x.name)));
      },
      () => lebt && setFehler(true),
    );
    return () => {
      lebt = false;
    };
  }, [offen, kinder, pfad]);

  const ohneKinder = kinder !== null && kinder.length === 0;
  return (
    <>
      <div
        className="baumzeile"
        role="treeitem"
        aria-selected={gezeigt === pfad}
        aria-expanded={ohneKinder ? undefined : offen}
        aria-disabled={gesperrt?.(pfad) || undefined}
        data-pfad={pfad}
        style={{ paddingLeft: 6 + 14 * tiefe }}
        onClick={() => !gesperrt?.(pfad) && waehlen(pfad)}
      >
        <span
          className="twisty"
          onClick={(e) => {
            e.stopPropagation();
            setOffen(!offen);
          }}
        >
          {ohneKinder || fehler ? '' : offen ? '▾' : '▸'}
        </span>
        {tiefe === 0 ? wurzelName(pfad) : (pfad === UPLOAD ? '📥 ' : '📁 ') + pfad.slice(pfad.lastIndexOf('/') + 1)}
        {fehler && <span className="fehler"> {t('Fehler beim Laden', 'Error while loading')}</span>}
      </div>
      {offen &&
        kinder?.map((k) => <BaumZeile key={k} pfad={k} tiefe={tiefe + 1} gezeigt={gezeigt} waehlen={waehlen} gesperrt={gesperrt} />)}
    </>
  );
}
