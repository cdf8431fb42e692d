// The sub-tab "🔐 Passwörter": reads the vault's status and shows the view it
// calls for; while the vault is open the status is read again every 4 s.
import { useCallback, useEffect, useRef, useState } from 'react';
import { tresor } from '../lib/befehle';
import { t } from '../lib/sprache';
import { Anlegen, Entsperren } from './Gesperrt';
import { ansicht, pollGeaendert, statusLesen, type TresorStatus } from './logik';
import { Notfallblatt } from './Notfallblatt';
import { Offen } from './Offen';

const POLL_MS = 4000;

export function Passwoerter() {
  const [status, setStatus] = useState<TresorStatus | null>(null);
  const [laedt, setLaedt] = useState(false);
  const [blatt, setBlatt] = useState(false);
  const lebt = useRef(true);
  const folge = useRef(0);

  const setzen = useCallback((roh: unknown) => {
    folge.current++;
    setStatus(statusLesen(roh));
  }, []);
  const lesen = useCallback(async () => {
    const nummer = ++folge.current;
    setLaedt(true);
    const roh = await tresor.status().catch(() => null);
    if (!lebt.current || nummer !== folge.current) return;
    setLaedt(false);
    if (roh !== null) setStatus(statusLesen(roh));
    else setStatus((s) => s ?? statusLesen({ unklar: true }));
  }, []);

  useEffect(() => {
    lebt.current = true;
    void lesen();
    const gesperrt = () => void lesen();
    window.addEventListener('korvane:tresor-gesperrt', gesperrt);
    return () => {
      lebt.current = false;
      window.removeEventListener('korvane:tresor-gesperrt', gesperrt);
    };
  }, [lesen]);

  const offen = status?.open === true;
  useEffect(() => {
    if (!offen) return;
    const uhr = window.setInterval(async () => {
      const nummer = folge.current;
      const roh = await tresor.status().catch(() => null);
      if (roh === null || !lebt.current || nummer !== folge.current) return; // a failed poll is ignored
      const neu = statusLesen(roh);
      setStatus((alt) => (alt && (pollGeaendert(alt, neu) || alt.open !== neu.open) ? neu : alt));
    }, POLL_MS);
    return () => window.clearInterval(uhr);
  }, [offen]);

  // The full-storage variant of the unsaved banner raises the storage banner too.
  useEffect(() => {
    if (status?.ungespeichert && status.speicherVoll) window.dispatchEvent(new CustomEvent('kv-speicher', { detail: { voll: true } }));
  }, [status?.ungespeichert, status?.speicherVoll]);

  if (!status) return <p className="leise">{t('Lade …', 'Loading …')}</p>;
  const blattOeffnen = () => setBlatt(true);
  let inhalt;
  switch (ansicht(status)) {
    case 'unerreichbar':
      inhalt = (
        <section className="tresor-form">
          <h2>{t('🔐 Passwort-Tresor', '🔐 Password vault')}</h2>
          <p>
            {t(
              'Der Server ist gerade nicht erreichbar. Sobald die Verbindung steht, kannst du deinen Tresor öffnen.',
              'The server cannot be reached right now. As soon as the connection is back, you can open your vault.',
            )}
          </p>
          <button disabled={laedt} onClick={() => void lesen()}>
            {t('Erneut versuchen', 'Try again')}
          </button>
        </section>
      );
      break;
    case 'offen':
      inhalt = <Offen status={status} statusSetzen={setzen} statusLesen={lesen} blattOeffnen={blattOeffnen} />;
      break;
    case 'entsperren':
      inhalt = <Entsperren status={status} statusSetzen={setzen} />;
      break;
    default:
      inhalt = <Anlegen status={status} statusSetzen={setzen} blattOeffnen={blattOeffnen} />;
  }
  return (
    <div className="tresor">
      {inhalt}
      {blatt && <Notfallblatt pfad={status.path} schliessen={() => setBlatt(false)} />}
    </div>
  );
}
