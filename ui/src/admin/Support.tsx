// The tab "🆘 Support": requests "Passwort vergessen" from the sign-in page.
// The name in a request is whatever someone typed there.
import { useState } from 'react';
import { Fehlerzeile } from '../Dialog';
import { satz, text, type Satz } from '../lib/antwort';
import { useAktion } from '../lib/aktion';
import { datumZeit } from '../lib/format';
import type { Abfrage } from './abfrage';
import { admin } from './befehle';

/** The requests of an answer that carry an id. */
export const anfragenLesen = (liste: unknown[] | null): Satz[] => (liste ?? []).map(satz).filter((a) => text(a.id));

export function Supportseite({ abfrage, kontoOeffnen }: { abfrage: Abfrage<unknown[]>; kontoOeffnen: (name: string) => void }) {
  const { laeuft, fehler, ausfuehren } = useAktion();
  const [meldung, setMeldung] = useState('');
  const anfragen = anfragenLesen(abfrage.wert);
  return (
    <div className="admin-seite">
      <h3>Anfragen „Passwort vergessen“</h3>
      <Fehlerzeile text={abfrage.fehler || fehler} />
      {meldung && <p className="admin-meldung">{meldung}</p>}
      {abfrage.wert !== null && anfragen.length === 0 && <p className="leise">Keine offenen Anfragen.</p>}
      {anfragen.map((a) => (
        <article key={text(a.id)} className="karte support-anfrage">
          <p>
            <strong>{text(a.name, '?')}</strong> <span className="leise">{datumZeit(text(a.zeit))}</span>
          </p>
          <p className="warnung">Name nicht geprüft – die Person vor dem Zurücksetzen auf sicherem Weg bestätigen.</p>
          {text(a.nachricht) && <p className="dienst-text">{text(a.nachricht)}</p>}
          <div className="zeile-knoepfe">
            <button onClick={() => kontoOeffnen(text(a.name))}>Konto öffnen</button>
            <button
              disabled={laeuft}
              onClick={() =>
                void ausfuehren(async () => {
                  setMeldung(text(satz(await admin.senden(`support/${text(a.id)}/erledigt`, {})).meldung));
                  await abfrage.neuLaden();
                })
              }
            >
              ✓ Erledigt
            </button>
          </div>
        </article>
      ))}
    </div>
  );
}
