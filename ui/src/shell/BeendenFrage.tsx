// The question before quitting while encrypted containers are open.
import { useState } from 'react';
import { fehlerText } from '../bruecke';
import { Dialog } from '../Dialog';
import { sonstige } from '../lib/befehle';
import { t } from '../lib/sprache';

export function BeendenFrage({ schliessen, fehler }: { schliessen: () => void; fehler: (text: string) => void }) {
  const [laeuft, setLaeuft] = useState(false);
  const alleSchliessen = async () => {
    setLaeuft(true);
    try {
      await sonstige.containerAlleSchliessen();
      await sonstige.appBeenden();
    } catch (e) {
      schliessen();
      fehler(fehlerText(e));
    }
  };
  return (
    <Dialog titel={t('Container noch geöffnet', 'Container still open')}>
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
        <button
          disabled={laeuft}
          onClick={() =>
            void sonstige.appBeenden().catch((e) => {
              schliessen();
              fehler(fehlerText(e));
            })
          }
        >
          {t('Offen lassen und beenden', 'Leave open and quit')}
        </button>
        <button className="haupt" disabled={laeuft} onClick={() => void alleSchliessen()}>
          {laeuft ? t('Schliesse …', 'Closing …') : t('Schliessen, hochladen, beenden', 'Close, upload, quit')}
        </button>
      </div>
    </Dialog>
  );
}
