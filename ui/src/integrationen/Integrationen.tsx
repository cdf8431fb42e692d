// The section "🔗 Integrationen": web services in windows of their own with
// automatic sign-in. Their sign-in data lives in the vault, so it opens first.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Fehlerzeile } from '../Dialog';
import { fehlerText, listen } from '../bruecke';
import { tresor } from '../lib/befehle';
import { t } from '../lib/sprache';
import { statusLesen, type TresorStatus } from '../tresor/logik';
import { integ } from './befehle';
import { Dienst, type Ausfuehren } from './Dienst';
import { Entsperren } from './Entsperren';
import { anfangsbuchstabe, gruppieren, listeLesen, statusText, suchen, zuLesen, zuUmschalten, type Integ } from './logik';
import './integrationen.css';

export function Integrationen() {
  const [status, setStatus] = useState<TresorStatus | null>(null);
  const [dienste, setDienste] = useState<Integ[] | null>(null);
  const [gewaehlt, setGewaehlt] = useState<string | null>(null);
  const [suche, setSuche] = useState('');
  const [zu, setZu] = useState<string[]>(zuLesen);
  const [meldung, setMeldung] = useState('');
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const [wartet, setWartet] = useState<string | null>(null);
  const folge = useRef(0);
  const lebt = useRef(true);
  useEffect(() => {
    lebt.current = true;
    return () => {
      lebt.current = false;
    };
  }, []);

  const listeLaden = useCallback(async () => {
    const nummer = ++folge.current;
    try {
      const l = listeLesen(await integ.liste());
      if (lebt.current && nummer === folge.current) setDienste(l);
    } catch (e) {
      if (lebt.current && nummer === folge.current) setFehler(fehlerText(e));
    }
  }, []);

  const statusLaden = useCallback(async () => {
    const roh = await tresor.status().catch((e: unknown) => {
      if (lebt.current) setFehler(fehlerText(e));
      return null;
    });
    if (!lebt.current || roh === null) return;
    const s = statusLesen(roh);
    setStatus(s);
    if (s.open) void listeLaden();
  }, [listeLaden]);

  useEffect(() => {
    void statusLaden();
    const gesperrt = () => {
      folge.current++;
      setDienste(null);
      void statusLaden();
    };
    window.addEventListener('korvane:tresor-gesperrt', gesperrt);
    const weg = listen('integ-geaendert', () => lebt.current && void listeLaden());
    return () => {
      window.removeEventListener('korvane:tresor-gesperrt', gesperrt);
      void weg.then((f) => f(), () => undefined);
    };
  }, [statusLaden, listeLaden]);

  /** One user action: its message or its error in the section's line, then the list anew. */
  const ausfuehren: Ausfuehren = async (fn, erfolg, lang = false) => {
    if (!lang) setLaeuft(true);
    setFehler('');
    setMeldung('');
    let ok = false;
    try {
      await fn();
      ok = true;
      if (lebt.current) setMeldung(typeof erfolg === 'function' ? erfolg() : erfolg);
    } catch (e) {
      if (lebt.current) {
        setMeldung('');
        setFehler(fehlerText(e));
      }
    }
    if (!lebt.current) return ok;
    if (!lang) setLaeuft(false);
    void listeLaden();
    return ok;
  };
  const ablehnen = (text: string) => {
    setMeldung('');
    setFehler(text);
  };

  if (!status) return fehler ? <Fehlerzeile text={fehler} /> : <p className="leise">{t('Lade …', 'Loading …')}</p>;
  if (!status.exists && !status.open)
    return (
      <p className="integ-hinweis">
        {t(
          'Du brauchst zuerst einen Passwort-Tresor – dort werden Zugangsdaten und Sitzungen deiner Integrationen sicher gespeichert. Lege ihn einmalig unter „🔐 Passwörter“ an und komm dann hierher zurück.',
          'You need a password vault first – the credentials and sessions of your integrations are stored there safely. Create it once under “🔐 Passwords” and then come back here.',
        )}
      </p>
    );
  if (!status.open) return <Entsperren geoeffnet={() => void statusLaden()} />;

  const alle = dienste ?? [];
  const treffer = suchen(alle, suche);
  const sucht = suche.trim() !== '';
  const gruppen = gruppieren(treffer);
  const auswahl = alle.find((d) => d.id === gewaehlt) ?? null;

  return (
    <div className="integ">
      <aside className="integ-liste">
        <input
          type="search"
          aria-label={t('Dienste durchsuchen', 'Search services')}
          placeholder={t(`🔍 ${alle.length} Dienste durchsuchen …`, `🔍 Search ${alle.length} services …`)}
          value={suche}
          onChange={(e) => setSuche(e.target.value)}
        />
        {sucht && (
          <p className="leise integ-treffer" role="status">
            {treffer.length ? t(`${treffer.length} Treffer`, `${treffer.length} found`) : t('Kein Dienst gefunden.', 'No service found.')}
          </p>
        )}
        {dienste === null && !fehler && <p className="leise">{t('Lade …', 'Loading …')}</p>}
        {gruppen.map((g) => {
          // A search shows its hits in collapsed groups too, without changing what is stored.
          const offen = sucht || !zu.includes(g.schluessel);
          return (
            <section key={g.schluessel} className="integ-gruppe" data-gruppe={g.schluessel}>
              <h3>
                <button aria-expanded={offen} onClick={() => setZu((z) => zuUmschalten(z, g.schluessel))}>
                  {offen ? '▾' : '▸'} {g.titel} <span className="leise">({g.dienste.length})</span>
                </button>
              </h3>
              {offen && (
                <ul className="integ-kacheln">
                  {g.dienste.map((d) => (
                    <li key={d.id}>
                      <button
                        className={d.status === 'folgt' ? 'integ-kachel folgt' : 'integ-kachel'}
                        aria-current={d.id === gewaehlt}
                        data-id={d.id}
                        onClick={() => {
                          setGewaehlt(d.id);
                          setMeldung('');
                          setFehler('');
                        }}
                      >
                        <span className="integ-initiale" aria-hidden="true">
                          {anfangsbuchstabe(d.name)}
                        </span>
                        <span className="integ-name">
                          {d.name}
                          {d.status !== 'nichtVerbunden' && <span className={`integ-status ${d.status}`}>{statusText(d.status)}</span>}
                        </span>
                      </button>
                    </li>
                  ))}
                </ul>
              )}
            </section>
          );
        })}
      </aside>
      <section className="integ-rechts">
        {meldung && (
          <p className="integ-meldung" role="status">
            {meldung}
          </p>
        )}
        <Fehlerzeile text={fehler} />
        {auswahl ? (
          <Dienst
            key={auswahl.id}
            d={auswahl}
            laeuft={laeuft}
            wartet={wartet === auswahl.id}
            ausfuehren={ausfuehren}
            warten={(id) => lebt.current && setWartet(id)}
            ablehnen={ablehnen}
          />
        ) : (
          <p className="leise">{t('Wähle links einen Dienst.', 'Choose a service on the left.')}</p>
        )}
        <div className="integ-notizen leise">
          <p>
            {t(
              'Anmeldung nur beim Anbieter, in einem eigenen abgeschotteten Fenster. Zugangsdaten und Sitzung bleiben im Passwort-Tresor auf diesem Gerät – nie auf einem Korvane-Server.',
              'You sign in only with the provider, in a separate isolated window. Credentials and session stay in the password vault on this device – never on a Korvane server.',
            )}
          </p>
          <p>
            {t(
              'Passkeys werden im eingebauten Fenster unter Linux nicht unterstützt. Fremde Links öffnen sich im normalen Browser. Unter Windows teilen sich offene Integrationsfenster ihre Sitzung.',
              'Passkeys are not supported in the built-in window under Linux. Foreign links open in the normal browser. Under Windows, open integration windows share their session.',
            )}
          </p>
        </div>
      </section>
    </div>
  );
}
