// The question before quitting while encrypted containers are open. It belongs
// to the main window as a whole, signed in or not: the back end may put it
// before anyone has signed in, or to a main window it has just opened again.
import { useEffect, useState } from 'react';
import { fehlerText, listen } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { ja } from '../lib/antwort';
import { sonstige } from '../lib/befehle';
import { t } from '../lib/sprache';

const titel = () => t('Container noch geöffnet', 'Container still open');

/**
 * Follows `container-beenden-frage`, and on mounting asks the back end for a
 * question put while no page listened; shows the question, or the failure of
 * the chosen way out.
 */
export function BeendenFrageWaechter() {
  const [offen, setOffen] = useState(false);
  const [fehler, setFehler] = useState('');
  useEffect(() => {
    let lebt = true;
    // Taking the pending question also clears it, so that a page mounted later
    // does not ask again; its answer counts even when it arrives after a
    // development re-mount, which keeps this component's state.
    const abholen = () =>
      sonstige.beendenFrageAbholen().then(
        (frage) => ja(frage) && setOffen(true),
        () => undefined,
      );
    const weg = listen('container-beenden-frage', () => {
      if (!lebt) return;
      setFehler('');
      setOffen(true);
      void abholen();
    });
    void weg.then(abholen, abholen);
    return () => {
      lebt = false;
      void weg.then((f) => f(), () => undefined);
    };
  }, []);

  if (fehler)
    return (
      <Dialog titel={titel()}>
        <Fehlerzeile text={fehler} />
        <div className="knoepfe">
          <button className="haupt" onClick={() => setFehler('')}>
            {t('Schliessen', 'Close')}
          </button>
        </div>
      </Dialog>
    );
  if (!offen) return null;
  return (
    <BeendenFrage
      schliessen={() => setOffen(false)}
      fehler={(text) => {
        setOffen(false);
        setFehler(text);
      }}
    />
  );
}

function BeendenFrage({ schliessen, fehler }: { schliessen: () => void; fehler: (text: string) => void }) {
  const [laeuft, setLaeuft] = useState(false);
  const alleSchliessen = async () => {
    setLaeuft(true);
    try {
      await sonstige.containerAlleSchliessen();
      await sonstige.appBeenden();
    } catch (e) {
      fehler(fehlerText(e));
    }
  };
  return (
    <Dialog titel={titel()}>
      <p>
        {t(
          'Mindestens ein verschlüsselter Container ist noch geöffnet. Beim Schliessen werden Änderungen hochgeladen und die Sperre für andere Geräte gelöst.',
          'At least one encrypted container is still open. Closing it uploads the changes and releases the lock for other devices.',
        )}
      </p>
      <div className="knoepfe">
        <button disabled={laeuft} onClick={schliessen}>
          {t('Abbrechen', 'Cancel')}
        </button>
        <button disabled={laeuft} onClick={() => void sonstige.appBeenden().catch((e) => fehler(fehlerText(e)))}>
          {t('Offen lassen und beenden', 'Leave open and quit')}
        </button>
        <button className="haupt" disabled={laeuft} onClick={() => void alleSchliessen()}>
          {laeuft ? t('Schliesse …', 'Closing …') : t('Schliessen, hochladen, beenden', 'Close, upload, quit')}
        </button>
      </div>
    </Dialog>
  );
}
