// The tab "🔑 Download-Konten": premium hosters, usenet servers and the
// indexers of the download service's search. Typed passwords and keys live
// only in the form's fields and are emptied after each save.
import { useState } from 'react';
import { Fehlerzeile } from '../Dialog';
import { ja, liste, satz, text, zahl, zahlOderNull, type Satz } from '../lib/antwort';
import { useAktion } from '../lib/aktion';
import { useAbfrage } from './abfrage';
import { konten } from './befehle';
import { listeAus } from './logik';

export function DownloadKonten() {
  const stand = useAbfrage(() => konten.lesen(), null);
  const vorlagen = useAbfrage(() => konten.lesen('prowlarr/vorlagen').then(listeAus), null);
  const { laeuft, fehler, setFehler, ausfuehren } = useAktion();
  const [meldung, setMeldung] = useState('');
  const k = satz(stand.wert);
  const senden = (pfad: string, body: unknown, danach?: () => void) =>
    void ausfuehren(async () => {
      setMeldung(text(satz(await konten.senden(pfad, body)).meldung));
      danach?.();
      await stand.neuLaden();
    });
  const teil = { laeuft, senden, setFehler };
  return (
    <div className="admin-seite">
      <Fehlerzeile text={stand.fehler || fehler} />
      {meldung && <p className="admin-meldung">{meldung}</p>}
      <Hoster konten={liste(k.hoster, (x) => (text(satz(x).hoster) ? satz(x) : null))} {...teil} />
      <Usenet server={liste(k.usenet, (x) => (text(satz(x).name) ? satz(x) : null))} {...teil} />
      <Sammelsuche
        indexer={liste(k.prowlarr, (x) => (text(satz(x).id) ? satz(x) : null))}
        vorlagen={(vorlagen.wert ?? []).map(satz).filter((v) => text(v.id))}
        einzeln={text(satz(k.indexer).url) !== ''}
        {...teil}
      />
      <EinzelIndexer indexer={k.indexer ? satz(k.indexer) : null} {...teil} />
    </div>
  );
}

interface Teil {
  laeuft: boolean;
  senden: (pfad: string, body: unknown, danach?: () => void) => void;
  setFehler: (t: string) => void;
}

const leer = (s: string) => s.trim() === '';

function Hoster({ konten: liste, laeuft, senden, setFehler }: Teil & { konten: Satz[] }) {
  const [hoster, setHoster] = useState('');
  const [benutzer, setBenutzer] = useState('');
  const [passwort, setPasswort] = useState('');
  const speichern = () => {
    if (leer(hoster) || leer(benutzer) || leer(passwort)) return setFehler('Hoster, Benutzer und Passwort angeben.');
    senden('hoster', { hoster: hoster.trim(), benutzer: benutzer.trim(), passwort }, () => {
      setHoster('');
      setBenutzer('');
      setPasswort('');
    });
  };
  return (
    <section className="admin-block">
      <h3>📦 Premium-Hoster (JDownloader)</h3>
      <p className="leise">Ein Konto pro Hoster; erneut speichern ändert es.</p>
      <ul className="admin-liste">
        {liste.map((h) => (
          <li key={text(h.id)}>
            <strong>{text(h.hoster)}</strong> · {text(h.benutzer)} {h.gueltig === false && <span className="marke">ungültig</span>}{' '}
            <button
              onClick={() => {
                setHoster(text(h.hoster));
                setBenutzer(text(h.benutzer));
                setPasswort('');
              }}
            >
              Ändern
            </button>{' '}
            <button disabled={laeuft} onClick={() => senden(`hoster/${text(h.id)}/entfernen`, {})}>
              Entfernen
            </button>
          </li>
        ))}
      </ul>
      <div className="zeile-knoepfe">
        <input aria-label="Hoster" placeholder="Hoster (z. B. rapidgator.net)" value={hoster} onChange={(e) => setHoster(e.target.value)} />
        <input aria-label="Hoster-Benutzer" placeholder="Benutzer" value={benutzer} onChange={(e) => setBenutzer(e.target.value)} />
        <input aria-label="Hoster-Passwort" type="password" autoComplete="new-password" placeholder="Passwort" value={passwort} onChange={(e) => setPasswort(e.target.value)} />
        <button disabled={laeuft} onClick={speichern}>
          Speichern
        </button>
      </div>
    </section>
  );
}

function Usenet({ server, laeuft, senden, setFehler }: Teil & { server: Satz[] }) {
  const [host, setHost] = useState('');
  const [benutzer, setBenutzer] = useState('');
  const [passwort, setPasswort] = useState('');
  const [verbindungen, setVerbindungen] = useState('8');
  const [name, setName] = useState('');
  const [reserve, setReserve] = useState(false);
  const hinzufuegen = () => {
    const n = Number(verbindungen);
    if (leer(host) || leer(benutzer) || leer(passwort) || leer(name)) return setFehler('Server, Benutzer, Passwort und Name angeben.');
    if (!Number.isInteger(n) || n < 1 || n > 100) return setFehler('Verbindungen: eine ganze Zahl von 1 bis 100.');
    senden(
      'usenet',
      { host: host.trim(), port: 563, ssl: true, benutzer: benutzer.trim(), passwort, verbindungen: n, name: name.trim(), prioritaet: reserve ? 1 : 0 },
      () => {
        setHost('');
        setBenutzer('');
        setPasswort('');
        setName('');
      },
    );
  };
  return (
    <section className="admin-block">
      <h3>📰 Usenet-Server (SABnzbd)</h3>
      <table className="admin-tabelle">
        <tbody>
          {server.map((s) => (
            <tr key={text(s.name)}>
              <td>{zahl(s.prioritaet) > 0 ? 'Reserve-Server' : 'Haupt-Server'}</td>
              <td>
                <strong>{text(s.name)}</strong> {text(s.host)}
              </td>
              <td>{text(s.benutzer)}</td>
              <td>{zahlOderNull(s.verbindungen) ?? '?'} Verbindungen</td>
              <td>{text(s.status)}</td>
              <td>
                <button disabled={laeuft} onClick={() => senden(`usenet/${text(s.name)}/schalten`, { an: !ja(s.an) })}>
                  {ja(s.an) ? 'Ausschalten' : 'Einschalten'}
                </button>{' '}
                <button disabled={laeuft} onClick={() => senden(`usenet/${text(s.name)}/entfernen`, {})}>
                  Server entfernen
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className="leise">Neue Server nutzen Port 563 mit TLS.</p>
      <div className="zeile-knoepfe">
        <input aria-label="Usenet-Server" placeholder="Server (news.example.net)" value={host} onChange={(e) => setHost(e.target.value)} />
        <input aria-label="Usenet-Benutzer" placeholder="Benutzer" value={benutzer} onChange={(e) => setBenutzer(e.target.value)} />
        <input aria-label="Usenet-Passwort" type="password" autoComplete="new-password" placeholder="Passwort" value={passwort} onChange={(e) => setPasswort(e.target.value)} />
        <input aria-label="Verbindungen" className="schmal" value={verbindungen} onChange={(e) => setVerbindungen(e.target.value)} />
        <input aria-label="Servername" placeholder="Name" value={name} onChange={(e) => setName(e.target.value)} />
        <label className="auswahl">
          <input type="checkbox" checked={reserve} onChange={(e) => setReserve(e.target.checked)} /> Reserve-Server
        </label>
        <button disabled={laeuft} onClick={hinzufuegen}>
          Server hinzufügen
        </button>
      </div>
    </section>
  );
}

function Sammelsuche({ indexer, vorlagen, einzeln, laeuft, senden, setFehler }: Teil & { indexer: Satz[]; vorlagen: Satz[]; einzeln: boolean }) {
  const [vorlage, setVorlage] = useState('');
  const [schluessel, setSchluessel] = useState('');
  const [adresse, setAdresse] = useState('');
  const v = vorlagen.find((x) => text(x.id) === vorlage);
  const mitAdresse = ja(v?.adresse_noetig);
  const hinzufuegen = () => {
    if (!v) return setFehler('Bitte einen Indexer wählen.');
    if (leer(schluessel)) return setFehler('API-Schlüssel angeben.');
    if (mitAdresse && leer(adresse)) return setFehler('Dieser Indexer braucht eine Adresse.');
    senden('prowlarr', { vorlage, schluessel: schluessel.trim(), adresse: mitAdresse ? adresse.trim() : '', name: text(v.name) }, () => {
      setSchluessel('');
      setAdresse('');
    });
  };
  return (
    <section className="admin-block">
      <h3>🔎 Indexer für die Suche „Alle Indexer“</h3>
      <ul className="admin-liste">
        {indexer.map((i) => (
          <li key={text(i.id)}>
            <strong>{text(i.name)}</strong> <span className="leise">{text(i.vorlage)}</span>{' '}
            <button disabled={laeuft} onClick={() => senden(`prowlarr/${text(i.id)}/entfernen`, {})}>
              Entfernen
            </button>
          </li>
        ))}
      </ul>
      <div className="zeile-knoepfe">
        <select aria-label="Indexer-Vorlage" value={vorlage} onChange={(e) => setVorlage(e.target.value)}>
          <option value="">Indexer wählen …</option>
          {vorlagen.map((x) => (
            <option key={text(x.id)} value={text(x.id)}>
              {text(x.name)}
            </option>
          ))}
        </select>
        <input aria-label="API-Schlüssel" type="password" autoComplete="new-password" placeholder="API-Schlüssel" value={schluessel} onChange={(e) => setSchluessel(e.target.value)} />
        {mitAdresse && <input aria-label="Indexer-Adresse" placeholder="https://…" value={adresse} onChange={(e) => setAdresse(e.target.value)} />}
        <button disabled={laeuft} onClick={hinzufuegen}>
          Testen + hinzufügen
        </button>
      </div>
      {einzeln && (
        <p>
          <button disabled={laeuft} onClick={() => senden('prowlarr/uebernehmen', {})}>
            Einzelnen Indexer übernehmen
          </button>{' '}
          <span className="leise">Der gespeicherte Schlüssel wird direkt übernommen.</span>
        </p>
      )}
    </section>
  );
}

function EinzelIndexer({ indexer, laeuft, senden, setFehler }: Teil & { indexer: Satz | null }) {
  const [url, setUrl] = useState('');
  const [name, setName] = useState('');
  const [schluessel, setSchluessel] = useState('');
  const speichern = () => {
    if (!/^https?:\/\/\S+$/.test(url.trim()) || leer(name) || leer(schluessel)) return setFehler('Adresse (http/https), Name und Schlüssel angeben.');
    senden('indexer', { url: url.trim(), name: name.trim(), schluessel: schluessel.trim() }, () => setSchluessel(''));
  };
  return (
    <section className="admin-block">
      <h3>🔎 Einzelner Indexer (bisher)</h3>
      {indexer && text(indexer.url) ? (
        <p>
          <strong>{text(indexer.name)}</strong> <code>{text(indexer.url)}</code>{' '}
          <button disabled={laeuft} onClick={() => senden('indexer/entfernen', {})}>
            Entfernen
          </button>
        </p>
      ) : (
        <p className="leise">Kein einzelner Indexer eingerichtet.</p>
      )}
      <div className="zeile-knoepfe">
        <input aria-label="Indexer-URL" placeholder="Adresse" value={url} onChange={(e) => setUrl(e.target.value)} />
        <input aria-label="Indexer-Name" placeholder="Name" value={name} onChange={(e) => setName(e.target.value)} />
        <input aria-label="Indexer-Schlüssel" type="password" autoComplete="new-password" placeholder="Schlüssel" value={schluessel} onChange={(e) => setSchluessel(e.target.value)} />
        <button disabled={laeuft} onClick={speichern}>
          Testen + speichern
        </button>
      </div>
    </section>
  );
}
