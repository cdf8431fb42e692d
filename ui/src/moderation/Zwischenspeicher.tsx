// "💾 Zwischenspeicher": the server's staging cache, read every 5 s.
import { useState } from 'react';
import { fehlerText } from '../bruecke';
import { ja, liste, satz, text, zahl } from '../lib/antwort';
import { datumZeit, groesse } from '../lib/format';
import { useAbfrage } from './abfrage';
import { dienst } from './befehle';
import { Rueckmeldung } from './Diensttext';

export function Zwischenspeicher() {
  const [stand, setStand] = useState<ReturnType<typeof satz> | null>(null);
  const [meldung, setMeldung] = useState('');
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  useAbfrage(() => dienst.holen('zwischenspeicher'), (a) => setStand(satz(a)), 5000, true);
  const aktion = async (body: unknown, pfad: string) => {
    setLaeuft(true);
    setFehler('');
    try {
      setMeldung(text(satz(await dienst.senden(pfad, body)).meldung));
    } catch (e) {
      setFehler(fehlerText(e));
    }
    setLaeuft(false);
  };
  if (!stand) return null;
  const ue = satz(stand.uebertragung);
  const kopiert = zahl(ue.kopiert), gesamt = zahl(ue.gesamt), seit = zahl(ue.seit_s);
  const rest = seit > 10 && kopiert > 0 ? Math.max(1, Math.round(((gesamt - kopiert) / (kopiert / seit)) / 60)) : null;
  const fertige = liste(stand.fertige, (f) => (text(satz(f).id) ? { quelle: text(satz(f).quelle), id: text(satz(f).id), name: text(satz(f).name) } : null));
  return (
    <section className="mod-zwischenspeicher">
      <h3>💾 Zwischenspeicher</h3>
      <p>{Math.round(zahl(stand.belegt_prozent))} % belegt</p>
      {ja(stand.fast_voll) && (
        <p className="hinweis">Zwischenspeicher fast voll – neue Downloads sind angehalten, bis die Übertragung ins Archiv Platz geschaffen hat.</p>
      )}
      {gesamt > 0 && (
        <p>
          {groesse(kopiert)} von {groesse(gesamt)} kopiert{rest !== null && ` – noch etwa ${rest} min`}
        </p>
      )}
      {text(stand.naechstes_buendel) && <p className="leise">Nächstes Bündel spätestens {datumZeit(text(stand.naechstes_buendel))}</p>}
      <div className="knoepfe">
        <button disabled={laeuft} onClick={() => void aktion({}, 'zwischenspeicher/jetzt')}>⇪ ins Archiv</button>
        <button disabled={laeuft} onClick={() => void aktion({}, 'zwischenspeicher/leeren')}>🗑 Fehlgeschlagene und abgebrochene löschen</button>
      </div>
      <ul>
        {fertige.map((f) => (
          <li key={f.quelle + f.id}>
            {f.name} <button disabled={laeuft} onClick={() => void aktion({ quelle: f.quelle, id: f.id }, 'zwischenspeicher/jetzt')}>⇪ jetzt ins Archiv</button>
          </li>
        ))}
      </ul>
      <Rueckmeldung meldung={meldung} fehler={fehler} />
    </section>
  );
}
