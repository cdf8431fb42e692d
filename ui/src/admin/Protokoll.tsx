// The tab "📜 Protokoll": one log of the service per kind.
import { useState } from 'react';
import { Fehlerzeile } from '../Dialog';
import { satz, text } from '../lib/antwort';
import { datumZeit } from '../lib/format';
import { useAbfrage } from './abfrage';
import { admin } from './befehle';
import { PROTOKOLL_ARTEN, listeAus } from './logik';

/** A log line: a text as it is, or a record's time, user and text. */
function zeile(x: unknown): string {
  if (typeof x === 'string') return x;
  const s = satz(x);
  return [datumZeit(text(s.zeit)), text(s.benutzer), text(s.text)].filter(Boolean).join(' · ');
}

export function Protokollseite() {
  const [art, setArt] = useState(PROTOKOLL_ARTEN[0][0]);
  const log = useAbfrage(() => admin.lesen(`protokoll/${art}`).then(listeAus), null, art);
  const zeilen = (log.wert ?? []).map(zeile).filter(Boolean);
  return (
    <div className="admin-seite">
      <div className="zeile-knoepfe">
        <label>
          Protokoll{' '}
          <select value={art} onChange={(e) => setArt(e.target.value)}>
            {PROTOKOLL_ARTEN.map(([id, name]) => (
              <option key={id} value={id}>
                {name}
              </option>
            ))}
          </select>
        </label>
        <button onClick={() => void log.neuLaden()}>⟳</button>
      </div>
      <Fehlerzeile text={log.fehler} />
      {log.wert !== null && zeilen.length === 0 && <p className="leise">Keine Einträge.</p>}
      <ol className="admin-log">
        {zeilen.map((z, i) => (
          <li key={i} className="dienst-text">
            {z}
          </li>
        ))}
      </ol>
    </div>
  );
}
