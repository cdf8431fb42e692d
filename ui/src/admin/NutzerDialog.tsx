// The dialog of one user: source, last sign-in and groups, and the actions
// posted to "admin/nutzer/<name>/<aktion>" {wert, abs}.
import { useState } from 'react';
import { Dialog, Fehlerzeile } from '../Dialog';
import { satz, text } from '../lib/antwort';
import { useAktion } from '../lib/aktion';
import { datumZeit, groesse } from '../lib/format';
import { admin } from './befehle';
import { Einmalpasswort } from './Einmalpasswort';
import { grenzeLesen } from './logik';
import type { NutzerSatz } from './nutzerdaten';

interface Props {
  nutzer: NutzerSatz;
  benutzer: string;
  geaendert: () => Promise<void>;
  schliessen: () => void;
  /** The account is gone; the service's answer. */
  geloescht: (meldung: string) => void;
}

export function NutzerDialog({ nutzer: n, benutzer, geaendert, schliessen, geloescht }: Props) {
  const { laeuft, fehler, setFehler, ausfuehren } = useAktion();
  const [meldung, setMeldung] = useState('');
  const [grenze, setGrenze] = useState('');
  const [abs, setAbs] = useState(true);
  const [passwort, setPasswort] = useState('');
  const [loeschName, setLoeschName] = useState('');
  const selbst = n.name.toLowerCase() === benutzer.toLowerCase();
  const jellyfin = n.quelle === 'jellyfin';

  const aktion = (name: string, wert: string | null, danach?: (a: Record<string, unknown>) => void) =>
    void ausfuehren(async () => {
      setMeldung('');
      const a = satz(await admin.senden(`nutzer/${n.name}/${name}`, { wert, abs: name === 'passwort' ? abs && jellyfin : false }));
      setMeldung(text(a.meldung));
      danach?.(a);
      await geaendert();
    });
  const an = (b: boolean) => (b ? 'aus' : 'an');

  const grenzeSetzen = () => {
    const wert = grenzeLesen(grenze);
    if (wert === null) return setFehler('Grenze als Zahl direkt mit M, G oder T angeben, z. B. 5G, 1.5T oder -500M.');
    aktion('speicher', wert, () => setGrenze(''));
  };
  const loeschbar = loeschName === n.name;

  return (
    <Dialog titel={`Nutzer ${n.name}`} breit>
      <p>
        {jellyfin ? 'Jellyfin-Konto' : 'lokales Konto'} · Letzte Anmeldung: {n.letzteAnmeldung ? datumZeit(n.letzteAnmeldung) : 'nie'}
        {n.gruppen.length > 0 && ` · Gruppen: ${n.gruppen.join(', ')}`}
        {!n.aktiv && ' · gesperrt'}
      </p>
      {meldung && <p className="admin-meldung">{meldung}</p>}
      <Fehlerzeile text={fehler} />

      <section className="admin-block">
        <h3>Persönlicher Bereich</h3>
        <p>
          Belegt {n.belegt !== null ? groesse(n.belegt) : '?'} von {n.grenze !== null ? groesse(n.grenze) : '–'}
          {n.eigeneGrenze ? ' (eigene Grenze)' : ' (Standard)'}
        </p>
        <div className="zeile-knoepfe">
          <input
            aria-label="Speichergrenze"
            placeholder="z. B. 5G, 1.5T, -500M"
            value={grenze}
            onChange={(e) => setGrenze(e.target.value)}
            onKeyDown={(e) => e.key === 'Enter' && grenzeSetzen()}
          />
          <button disabled={laeuft || grenzeLesen(grenze) === null} onClick={grenzeSetzen}>
            Setzen
          </button>
          {n.eigeneGrenze && (
            <button disabled={laeuft} onClick={() => aktion('speicher', 'standard')}>
              Standard
            </button>
          )}
        </div>
        {grenze.trim() !== '' && grenzeLesen(grenze) === null && <p className="leise">Zahl direkt mit M, G oder T, z. B. 5G oder 1.5T.</p>}
      </section>

      <section className="admin-block">
        <h3>Rechte</h3>
        <div className="zeile-knoepfe">
          {!selbst && (
            <button disabled={laeuft} onClick={() => aktion('sperren', n.aktiv ? 'an' : 'aus')}>
              {n.aktiv ? '🔒 Sperren' : '🔓 Entsperren'}
            </button>
          )}
          {n.moderator ? (
            <span className="leise">Moderatoren haben immer Archiv-Zugang</span>
          ) : (
            <button disabled={laeuft} onClick={() => aktion('archiv', an(n.archiv))}>
              {n.archiv ? 'Archiv-Zugang entziehen' : 'Archiv-Zugang geben'}
            </button>
          )}
          <button disabled={laeuft} onClick={() => aktion('moderator', an(n.moderator))}>
            {n.moderator ? '🛡 Moderator-Recht entziehen' : '🛡 Zum Moderator machen'}
          </button>
          {!(selbst && n.admin) && (
            <button disabled={laeuft} onClick={() => aktion('admin', an(n.admin))}>
              {n.admin ? '⚙ Admin-Recht entziehen' : '⚙ Zum Admin machen'}
            </button>
          )}
          {n.zweiFaktor && (
            <button disabled={laeuft} title="z. B. wenn das Handy verloren ist – alle Geräte werden abgemeldet" onClick={() => aktion('2fa-zuruecksetzen', null)}>
              2FA zurücksetzen
            </button>
          )}
        </div>
        {jellyfin && <p className="leise">Rollen gelten bei Jellyfin-Konten nach der nächsten Anmeldung vollständig.</p>}
      </section>

      <section className="admin-block">
        <h3>Passwort</h3>
        <p className="leise">{jellyfin ? 'Setzt das Jellyfin-Passwort (gilt auch für Korvane Download).' : 'Setzt das Passwort des lokalen Kontos.'}</p>
        <div className="zeile-knoepfe">
          {jellyfin && (
            <label className="auswahl">
              <input type="checkbox" checked={abs} onChange={(e) => setAbs(e.target.checked)} /> auch für die Hörbücher übernehmen
            </label>
          )}
          <button disabled={laeuft} onClick={() => aktion('passwort', null, (a) => setPasswort(text(a.passwort)))}>
            🔑 Neues Passwort erzeugen
          </button>
        </div>
        {passwort && <Einmalpasswort passwort={passwort} />}
      </section>

      {!selbst && (
        <section className="admin-block">
          <h3>Konto löschen</h3>
          <p className="leise">Der persönliche Bereich kommt 30 Tage in den Papierkorb.</p>
          <div className="zeile-knoepfe">
            <input aria-label="Name zum Bestätigen" placeholder={`zum Bestätigen „${n.name}“ eingeben`} value={loeschName} onChange={(e) => setLoeschName(e.target.value)} />
            <button
              className="gefahr"
              disabled={laeuft || !loeschbar}
              onClick={() =>
                void ausfuehren(async () => {
                  const a = satz(await admin.senden(`nutzer/${n.name}/loeschen`, { wert: n.name, abs: false }));
                  geloescht(text(a.meldung));
                  schliessen();
                  await geaendert();
                })
              }
            >
              Konto löschen
            </button>
          </div>
        </section>
      )}

      <div className="knoepfe">
        <button onClick={schliessen}>Schliessen</button>
      </div>
    </Dialog>
  );
}
