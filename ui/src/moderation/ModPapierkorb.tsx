// The moderation trash "/_Papierkorb-Moderation": its folders listed, entries
// restored only from inside one of its folders.
import { useEffect, useState } from 'react';
import { fehlerText } from '../bruecke';
import { Fehlerzeile } from '../Dialog';
import { dateien } from '../lib/befehle';
import { groesse } from '../lib/format';
import { bereichGeaendert, eintraegeLesen } from '../dateien/ablage';
import type { Eintrag } from '../dateien/regeln';
import { lokal } from './befehle';

export const PAPIERKORB = '/_Papierkorb-Moderation';

export function ModPapierkorb() {
  const [pfad, setPfad] = useState(PAPIERKORB);
  const [eintraege, setEintraege] = useState<Eintrag[]>([]);
  const [auswahl, setAuswahl] = useState<Set<string>>(new Set());
  const [meldung, setMeldung] = useState('');
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const [stand, setStand] = useState(0);

  useEffect(() => {
    let lebt = true;
    setAuswahl(new Set());
    dateien.liste(pfad).then(
      (a) => lebt && setEintraege(eintraegeLesen(a)),
      // A trash that does not exist yet is an empty one.
      () => lebt && setEintraege([]),
    );
    return () => {
      lebt = false;
    };
  }, [pfad, stand]);

  const teile = pfad.slice(PAPIERKORB.length).split('/').filter(Boolean);
  const oben = pfad === PAPIERKORB;
  const wiederherstellen = async () => {
    setLaeuft(true);
    setFehler('');
    setMeldung('');
    try {
      const items = eintraege.filter((e) => auswahl.has(e.name)).map((e) => ({ path: `${pfad}/${e.name}`, isDir: e.isDir, size: e.size }));
      const n = Number(await lokal.wiederherstellen(items)) || items.length;
      setMeldung(`${n} ${n === 1 ? 'Eintrag' : 'Einträge'} wiederhergestellt.`);
      bereichGeaendert('archiv');
      setStand((x) => x + 1);
    } catch (e) {
      setFehler(fehlerText(e));
    }
    setLaeuft(false);
  };
  return (
    <div className="mod-papierkorb">
      <nav className="pfadleiste">
        <button onClick={() => setPfad(PAPIERKORB)}>Papierkorb</button>
        {teile.map((t, i) => (
          <span key={i}>
            {' › '}
            <button onClick={() => setPfad(PAPIERKORB + '/' + teile.slice(0, i + 1).join('/'))}>{t}</button>
          </span>
        ))}
      </nav>
      {eintraege.length === 0 ? (
        <p className="leise">Leer.</p>
      ) : (
        <ul className="mod-eintraege">
          {eintraege.map((e) => (
            <li key={e.name}>
              {!oben && (
                <input
                  type="checkbox"
                  aria-label={e.name}
                  checked={auswahl.has(e.name)}
                  onChange={(x) => {
                    const neu = new Set(auswahl);
                    if (x.target.checked) neu.add(e.name);
                    else neu.delete(e.name);
                    setAuswahl(neu);
                  }}
                />
              )}
              {e.isDir ? <button onClick={() => setPfad(`${pfad}/${e.name}`)}>📁 {e.name}</button> : <span>📄 {e.name}</span>}{' '}
              {!e.isDir && <span className="leise">{groesse(e.size)}</span>}
            </li>
          ))}
        </ul>
      )}
      {oben && <p className="leise">Wiederherstellen geht nur innerhalb eines Ordners des Papierkorbs.</p>}
      <button disabled={oben || auswahl.size === 0 || laeuft} onClick={() => void wiederherstellen()}>
        ↩ Wiederherstellen
      </button>
      {meldung && <p role="status">{meldung}</p>}
      <Fehlerzeile text={fehler} />
    </div>
  );
}
