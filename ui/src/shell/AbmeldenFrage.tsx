// The sign-out confirmation; the order of the steps is in `abmelden` of the shell.
import { useEffect, useState } from 'react';
import { Dialog, Fehlerzeile } from '../Dialog';
import { ja } from '../lib/antwort';
import { anmeldung } from '../lib/befehle';
import { t } from '../lib/sprache';

export function AbmeldenFrage({
  bestaetigen,
  abbrechen,
}: {
  bestaetigen: (vergessen: boolean) => Promise<string | null>;
  abbrechen: () => void;
}) {
  const [gespeichert, setGespeichert] = useState(false);
  const [vergessen, setVergessen] = useState(true);
  const [laeuft, setLaeuft] = useState(false);
  const [fehler, setFehler] = useState('');
  useEffect(() => {
    anmeldung.hatGespeicherteAnmeldung().then((a) => setGespeichert(ja(a)), () => setGespeichert(false));
  }, []);
  return (
    <Dialog titel={t('Abmelden?', 'Sign out?')}>
      <p>
        {t(
          'Laufende Downloads und Uploads werden angehalten. Downloads können nach der nächsten Anmeldung fortgesetzt werden.',
          'Running downloads and uploads are paused. Downloads can be resumed after the next sign-in.',
        )}
      </p>
      {gespeichert && (
        <label className="zeile">
          <input type="checkbox" checked={vergessen} onChange={(e) => setVergessen(e.target.checked)} />
          {t('Gespeicherte Anmeldedaten löschen', 'Delete saved sign-in details')}
        </label>
      )}
      <Fehlerzeile text={fehler} />
      <div className="knoepfe">
        <button disabled={laeuft} onClick={abbrechen}>
          {t('Abbrechen', 'Cancel')}
        </button>
        <button
          className="haupt"
          disabled={laeuft}
          onClick={async () => {
            setLaeuft(true);
            setFehler('');
            const f = await bestaetigen(gespeichert && vergessen);
            if (f !== null) {
              setFehler(f);
              setLaeuft(false);
            }
          }}
        >
          {t('Abmelden', 'Sign out')}
        </button>
      </div>
    </Dialog>
  );
}
