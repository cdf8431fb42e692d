// The assistant's two dialogs: what it remembers about the user, and pairing
// it as an agent with a computer of the user's.
import { useEffect, useState } from 'react';
import { Dialog, Fehlerzeile } from '../Dialog';
import { fehlerText } from '../bruecke';
import { satz, text } from '../lib/antwort';
import { useAktion } from '../lib/aktion';
import { konto } from '../lib/befehle';
import { datumZeit } from '../lib/format';
import { t } from '../lib/sprache';
import { Codekasten } from './Codekasten';
import type { Rueckmeldung } from './einfuegen';
import { gedaechtnisLesen, geraeteLesen, type Geraet } from './ki';
import type { SshSteuerung } from './steuerung';

export function Gedaechtnis({ name, schliessen }: { name: string; schliessen: () => void }) {
  const [stand, setStand] = useState<{ notizen: string[]; regeln: string } | null>(null);
  const [meldung, setMeldung] = useState('');
  const { laeuft, fehler, setFehler, ausfuehren } = useAktion();

  useEffect(() => {
    let lebt = true;
    konto('GET', 'konto/ki/gedaechtnis').then(
      (a) => lebt && setStand(gedaechtnisLesen(a)),
      (e) => lebt && setFehler(fehlerText(e)),
    );
    return () => void (lebt = false);
  }, []);

  const vergessen = () =>
    ausfuehren(async () => {
      const neu = gedaechtnisLesen(await konto('POST', 'konto/ki/vergessen'));
      setStand((s) => ({ notizen: neu.notizen, regeln: neu.regeln || s?.regeln || '' }));
      setMeldung(t(`${name} hat alles Gemerkte vergessen.`, `${name} has forgotten everything it remembered.`));
    });

  return (
    <Dialog titel={t(`🧠 Was ${name} über dich weiss`, `🧠 What ${name} knows about you`)} breit>
      {!stand && !fehler && <p className="leise">{t('Lade …', 'Loading …')}</p>}
      {stand && (
        <>
          {stand.notizen.length === 0 ? (
            <p className="leise">{t('Noch nichts gemerkt. Sag zum Beispiel: „Merk dir, dass web01 Debian 13 hat.“', 'Nothing remembered yet. Say for example: “Remember that web01 runs Debian 13.”')}</p>
          ) : (
            <ul className="gedaechtnis">
              {stand.notizen.map((n, i) => (
                <li key={i}>{n}</li>
              ))}
            </ul>
          )}
          <h3>{t('Persönlichkeit und Regeln (vom Admin festgelegt)', 'Personality and rules (set by the admin)')}</h3>
          {stand.regeln ? <pre className="notizen">{stand.regeln}</pre> : <p className="leise">{t('Keine festgelegt.', 'None set.')}</p>}
        </>
      )}
      {meldung && <p role="status">{meldung}</p>}
      <Fehlerzeile text={fehler} />
      <div className="knoepfe">
        <button type="button" disabled={laeuft || !stand || stand.notizen.length === 0} onClick={() => void vergessen()}>
          {t('Alles vergessen', 'Forget everything')}
        </button>
        <button type="button" onClick={schliessen}>
          {t('Schliessen', 'Close')}
        </button>
      </div>
    </Dialog>
  );
}

interface Kopplung {
  code: string;
  linux: string;
  windows: string;
}

export function Koppeln({ name, steuerung, schliessen }: { name: string; steuerung: SshSteuerung; schliessen: () => void }) {
  const [kopplung, setKopplung] = useState<Kopplung | null>(null);
  const [geraete, setGeraete] = useState<Geraet[] | null>(null);
  const [rueckmeldung, setRueckmeldung] = useState<Rueckmeldung | null>(null);
  const { laeuft, fehler, setFehler, ausfuehren } = useAktion();

  const geraeteLaden = () =>
    konto('GET', 'konto/ki/geraete').then(
      (a) => setGeraete(geraeteLesen(a)),
      (e) => setFehler(fehlerText(e)),
    );
  useEffect(() => void geraeteLaden(), []);

  const erstellen = () =>
    ausfuehren(async () => {
      const a = satz(await konto('POST', 'konto/ki/koppeln'));
      setKopplung({ code: text(a.code), linux: text(a.linux), windows: text(a.windows) });
    });
  const entkoppeln = (id: string) =>
    ausfuehren(async () => {
      await konto('POST', `konto/ki/geraete/${encodeURIComponent(id)}/entfernen`);
      await geraeteLaden();
    });

  const sitzung = steuerung.aktiveSitzung();
  const befehl = (titel: string, code: string) =>
    code && (
      <div className="kopplung-befehl">
        <h4>{titel}</h4>
        <Codekasten
          code={code}
          steuerung={steuerung}
          einfuegenText={sitzung ? t(`⌨ In „${sitzung.titel}“ einfügen`, `⌨ Paste into “${sitzung.titel}”`) : null}
          kopierenText={t('📋 Kopieren', '📋 Copy')}
          sitzungId={sitzung?.id}
          melden={setRueckmeldung}
        />
      </div>
    );

  return (
    <Dialog titel={t(`🔗 ${name} auf deinem PC/Server`, `🔗 ${name} on your PC/server`)} breit>
      <p>
        <button type="button" className="haupt" disabled={laeuft} onClick={() => void erstellen()}>
          {t('Kopplungs-Code erstellen (10 Minuten gültig)', 'Create a pairing code (valid for 10 minutes)')}
        </button>
      </p>
      {kopplung && (
        <>
          <p>
            {t('Code', 'Code')}: <code>{kopplung.code}</code>
          </p>
          {befehl('Linux/macOS', kopplung.linux)}
          {befehl('Windows (PowerShell)', kopplung.windows)}
        </>
      )}
      {rueckmeldung && (
        <p className={rueckmeldung.ok ? 'leise' : 'fehler'} role={rueckmeldung.ok ? 'status' : 'alert'}>
          {rueckmeldung.text}
        </p>
      )}
      <p className="leise">
        {t(
          'Der Code gilt einmal und 10 Minuten lang. Der Computer bekommt damit ein eigenes Token; der Schlüssel des Dienstes bleibt auf dem Server. Das Agenten-Programm (Claude Code) holt der Befehl über den Installer seines Herstellers.',
          "The code works once, for 10 minutes. With it the computer gets a token of its own; the service's key stays on the server. The command fetches the agent program (Claude Code) through its maker's installer.",
        )}
      </p>
      <h3>{t('Gekoppelte Geräte', 'Paired devices')}</h3>
      {geraete === null ? (
        <p className="leise">{t('Lade …', 'Loading …')}</p>
      ) : geraete.length === 0 ? (
        <p className="leise">{t('Noch keine Geräte gekoppelt.', 'No devices paired yet.')}</p>
      ) : (
        <ul className="geraete">
          {geraete.map((g) => (
            <li key={g.id}>
              {g.name} {g.zuletzt && <span className="leise">· {datumZeit(g.zuletzt)}</span>}{' '}
              <button type="button" disabled={laeuft} onClick={() => void entkoppeln(g.id)}>
                {t('Entkoppeln', 'Unpair')}
              </button>
            </li>
          ))}
        </ul>
      )}
      <Fehlerzeile text={fehler} />
      <div className="knoepfe">
        <button type="button" onClick={schliessen}>
          {t('Schliessen', 'Close')}
        </button>
      </div>
    </Dialog>
  );
}
