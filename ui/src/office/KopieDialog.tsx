// "Als Kopie speichern": a name for a copy in the same personal folder. An
// existing name is answered "veraltet" by the back end; the dialog then stays
// open and says so.
import { useId, useState } from 'react';
import { fehlerText } from '../bruecke';
import { Fehlerzeile } from '../Dialog';
import { t } from '../lib/sprache';
import { kopieName } from './adresse';
import type { Speicherergebnis } from './dokumente';

export function KopieDialog({
  vorschlag,
  ziel,
  eigen,
  speichern,
  gespeichert,
  schliessen,
}: {
  vorschlag: string;
  ziel: string;
  eigen: boolean;
  speichern: (name: string) => Promise<Speicherergebnis>;
  gespeichert: (name: string) => void;
  schliessen: () => void;
}) {
  const kennung = useId();
  const [name, setName] = useState(vorschlag);
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);

  async function bestaetigen() {
    if (laeuft) return;
    const geprueft = kopieName(name, ziel);
    if (!geprueft) return;
    if ('fehler' in geprueft) return setFehler(geprueft.fehler);
    setLaeuft(true);
    setFehler('');
    try {
      const antwort = await speichern(geprueft.name);
      if (antwort === 'veraltet') setFehler(t('Diesen Namen gibt es hier schon.', 'This name already exists here.'));
      else gespeichert(geprueft.name);
    } catch (e) {
      setFehler(fehlerText(e));
    } finally {
      setLaeuft(false);
    }
  }

  return (
    <div className="dialog-grund" onMouseDown={(e) => e.target === e.currentTarget && !laeuft && schliessen()}>
      <div className="dialog" role="dialog" aria-modal="true" aria-labelledby={kennung}>
        <h2 id={kennung}>{eigen ? t('Als Kopie speichern', 'Save as copy') : t(`Als .${ziel} speichern`, `Save as .${ziel}`)}</h2>
        <p>{t('Die Kopie landet im selben Ordner im persönlichen Bereich.', 'The copy goes into the same folder in the personal area.')}</p>
        <input
          autoFocus
          aria-label={t('Dateiname', 'File name')}
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && void bestaetigen()}
        />
        <Fehlerzeile text={fehler} />
        <div className="knoepfe">
          <button disabled={laeuft} onClick={schliessen}>
            {t('Abbrechen', 'Cancel')}
          </button>
          <button className="haupt" disabled={laeuft} onClick={() => void bestaetigen()}>
            {t('Speichern', 'Save')}
          </button>
        </div>
      </div>
    </div>
  );
}
