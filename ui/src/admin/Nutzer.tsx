// The tab "👥 Nutzer": the users with search, local accounts, the user dialog
// and the addresses blocked after too many failed sign-ins.
import { useEffect, useState } from 'react';
import { Dialog, Fehlerzeile } from '../Dialog';
import { satz, text, zahl } from '../lib/antwort';
import { useAktion } from '../lib/aktion';
import { datumZeit, groesse, namenSortieren } from '../lib/format';
import { useAbfrage } from './abfrage';
import { admin } from './befehle';
import { Einmalpasswort } from './Einmalpasswort';
import { listeAus } from './logik';
import { NutzerDialog } from './NutzerDialog';
import { nutzerListe, passtZurSuche } from './nutzerdaten';

interface Props {
  benutzer: string;
  /** A user to open at once (from a support request). */
  oeffnen: string | null;
  geoeffnet: () => void;
}

export function Nutzerseite({ benutzer, oeffnen, geoeffnet }: Props) {
  const liste = useAbfrage(() => admin.lesen('nutzer').then(listeAus), null);
  const [suche, setSuche] = useState('');
  const [offen, setOffen] = useState<string | null>(null);
  const [anlegen, setAnlegen] = useState(false);
  const [fehler, setFehler] = useState('');
  const [meldung, setMeldung] = useState('');
  const nutzer = namenSortieren(nutzerListe(liste.wert ?? []), (n) => n.name);

  useEffect(() => {
    if (!oeffnen || liste.wert === null) return;
    if (nutzer.some((n) => n.name === oeffnen)) setOffen(oeffnen);
    else setFehler(`Kein Konto „${oeffnen}“ gefunden.`);
    geoeffnet();
  }, [oeffnen, liste.wert]); // eslint-disable-line react-hooks/exhaustive-deps

  const gewaehlt = nutzer.find((n) => n.name === offen) ?? null;
  return (
    <div className="admin-seite">
      <div className="zeile-knoepfe">
        <input type="search" aria-label="Nutzer suchen" placeholder="Nutzer suchen …" value={suche} onChange={(e) => setSuche(e.target.value)} />
        <button onClick={() => void liste.neuLaden()}>⟳</button>
        <button onClick={() => setAnlegen(true)}>Lokales Konto anlegen</button>
      </div>
      <Fehlerzeile text={liste.fehler || fehler} />
      {meldung && <p className="admin-meldung">{meldung}</p>}
      <table className="admin-tabelle">
        <thead>
          <tr>
            <th>Name</th>
            <th>Konto</th>
            <th>Rechte</th>
            <th>2FA</th>
            <th>Speicher</th>
            <th>Letzte Anmeldung</th>
          </tr>
        </thead>
        <tbody>
          {nutzer
            .filter((n) => passtZurSuche(n, suche))
            .map((n) => (
              <tr key={n.name} className={n.aktiv ? '' : 'gesperrt'}>
                <td>
                  <button className="verweis" onClick={() => setOffen(n.name)}>
                    {n.name}
                  </button>
                  {!n.aktiv && <span className="marke">gesperrt</span>}
                </td>
                <td>{n.quelle === 'jellyfin' ? 'Jellyfin' : 'lokal'}</td>
                <td>{[n.admin && 'Admin', n.moderator && 'Moderator', (n.archiv || n.moderator) && 'Archiv'].filter(Boolean).join(', ')}</td>
                <td>{n.zweiFaktor ? '✓' : ''}</td>
                <td>
                  {n.belegt !== null ? groesse(n.belegt) : '?'} / {n.grenze !== null ? groesse(n.grenze) : '–'}
                </td>
                <td>{n.letzteAnmeldung ? datumZeit(n.letzteAnmeldung) : 'nie'}</td>
              </tr>
            ))}
        </tbody>
      </table>
      {liste.wert !== null && nutzer.length === 0 && <p className="leise">Keine Nutzer.</p>}
      <GesperrteIps />
      {gewaehlt && <NutzerDialog nutzer={gewaehlt} benutzer={benutzer} geaendert={liste.neuLaden} schliessen={() => setOffen(null)} geloescht={setMeldung} />}
      {anlegen && (
        <LokalesKonto
          schliessen={() => setAnlegen(false)}
          angelegt={() => void liste.neuLaden()}
        />
      )}
    </div>
  );
}

function LokalesKonto({ schliessen, angelegt }: { schliessen: () => void; angelegt: () => void }) {
  const [name, setName] = useState('');
  const [passwort, setPasswort] = useState('');
  const [meldung, setMeldung] = useState('');
  const { laeuft, fehler, setFehler, ausfuehren } = useAktion();
  const senden = () => {
    if (!name.trim()) return setFehler('Bitte einen Namen eingeben.');
    void ausfuehren(async () => {
      const a = satz(await admin.senden('nutzer', { name: name.trim() }));
      setMeldung(text(a.meldung));
      setPasswort(text(a.passwort));
      angelegt();
    });
  };
  return (
    <Dialog titel="Lokales Konto anlegen">
      {passwort || meldung ? (
        <>
          {meldung && <p>{meldung}</p>}
          {passwort && <Einmalpasswort passwort={passwort} />}
        </>
      ) : (
        <>
          <p className="leise">Lokale Konten sehen nur den persönlichen Bereich. Archiv-Zugang danach bei Bedarf im Nutzer-Dialog geben.</p>
          <label>
            Name
            <input value={name} autoFocus onChange={(e) => setName(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && senden()} />
          </label>
        </>
      )}
      <Fehlerzeile text={fehler} />
      <div className="knoepfe">
        {passwort || meldung ? (
          <button className="haupt" onClick={schliessen}>
            Fertig
          </button>
        ) : (
          <>
            <button onClick={schliessen}>Abbrechen</button>
            <button className="haupt" disabled={laeuft} onClick={senden}>
              Anlegen
            </button>
          </>
        )}
      </div>
    </Dialog>
  );
}

function GesperrteIps() {
  const ips = useAbfrage(() => admin.lesen('ips').then(listeAus), null);
  const { laeuft, fehler, ausfuehren } = useAktion();
  const [meldung, setMeldung] = useState('');
  const zeilen = (ips.wert ?? []).map(satz).filter((s) => text(s.ip));
  return (
    <section className="admin-block">
      <h3>Gesperrte IPs (zu viele Fehlversuche)</h3>
      <Fehlerzeile text={ips.fehler || fehler} />
      {meldung && <p>{meldung}</p>}
      {ips.wert !== null && zeilen.length === 0 ? (
        <p className="leise">Keine IP gesperrt.</p>
      ) : (
        <ul className="admin-liste">
          {zeilen.map((s) => (
            <li key={text(s.ip)}>
              <code>{text(s.ip)}</code> · {zahl(s.fehlversuche)} Fehlversuche{text(s.bis) && ` · bis ${datumZeit(text(s.bis))}`}
            </li>
          ))}
        </ul>
      )}
      {zeilen.length > 0 && (
        <button
          disabled={laeuft}
          onClick={() =>
            void ausfuehren(async () => {
              setMeldung(text(satz(await admin.senden('ips/freigeben', {})).meldung));
              await ips.neuLaden();
            })
          }
        >
          Alle freigeben
        </button>
      )}
    </section>
  );
}
