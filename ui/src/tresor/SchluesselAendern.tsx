// Changing the vault's master password, or dropping its key file.
import { useState } from 'react';
import { fehlerText } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { tresor } from '../lib/befehle';
import { t } from '../lib/sprache';
import { staerkeBits, staerkeProzent, staerkeStufe, staerkeText } from './logik';

/** The strength line and bar of a new password. */
export function Staerke({ pw }: { pw: string }) {
  const bits = staerkeBits(pw);
  return (
    <div className="staerke">
      <span>
        {t(`Stärke: etwa ${bits} Bit`, `Strength: about ${bits} bits`)} ({staerkeText(bits)})
      </span>
      <div className={`staerke-balken ${staerkeStufe(bits)}`}>
        <div style={{ width: `${staerkeProzent(bits)}%` }} />
      </div>
    </div>
  );
}

export function SchluesselAendern({
  mitSchluesseldatei,
  entfernen: anfangsEntfernen,
  statusSetzen,
  blattOeffnen,
  schliessen,
}: {
  mitSchluesseldatei: boolean;
  entfernen: boolean;
  statusSetzen: (roh: unknown) => void;
  blattOeffnen: () => void;
  schliessen: () => void;
}) {
  const [alt, setAlt] = useState('');
  const [neu, setNeu] = useState('');
  const [wiederholung, setWiederholung] = useState('');
  const [entfernen, setEntfernen] = useState(anfangsEntfernen);
  const [notiert, setNotiert] = useState(false);
  const [laeuft, setLaeuft] = useState(false);
  const [fehler, setFehler] = useState('');
  const [fertig, setFertig] = useState(false);
  const titel = mitSchluesseldatei ? t('🔑 Schlüssel ändern', '🔑 Change key') : t('🔑 Master-Passwort ändern', '🔑 Change master password');

  const hindernis = (): string | null => {
    if (neu !== wiederholung) return t('Die Passwörter stimmen nicht überein.', 'The passwords do not match.');
    if ((neu || !mitSchluesseldatei) && [...neu].length < 10) return t('Das Master-Passwort muss mindestens 10 Zeichen haben.', 'The master password must have at least 10 characters.');
    if (!notiert) return t('Bitte bestätige, dass du das neue Master-Passwort aufgeschrieben hast.', 'Please confirm that you wrote down the new master password.');
    return null;
  };
  const aendern = async () => {
    const h = hindernis();
    if (h) return setFehler(h);
    setLaeuft(true);
    setFehler('');
    try {
      statusSetzen(await tresor.schluesselAendern(alt, neu, entfernen ? 'entfernen' : 'behalten'));
      setFertig(true);
    } catch (e) {
      setFehler(fehlerText(e));
    }
    setLaeuft(false);
  };

  if (fertig)
    return (
      <Dialog titel={titel}>
        <p>{t('Fertig – der Tresor hat den neuen Schlüssel.', 'Done – the vault has its new key.')}</p>
        <p>{t('Drucke das Notfallblatt und trage das neue Master-Passwort von Hand ein.', 'Print the emergency sheet and write the new master password on it by hand.')}</p>
        <div className="knoepfe">
          <button
            className="haupt"
            onClick={() => {
              schliessen();
              blattOeffnen();
            }}
          >
            {t('🖨 Tresor-Notfallblatt', '🖨 Vault emergency sheet')}
          </button>
          <button onClick={schliessen}>{t('Schliessen', 'Close')}</button>
        </div>
      </Dialog>
    );

  return (
    <Dialog titel={titel}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (!laeuft) void aendern();
        }}
      >
        <label htmlFor="sa-alt">{t('Bisheriges Master-Passwort', 'Current master password')}</label>
        <input id="sa-alt" type="password" autoFocus value={alt} onChange={(e) => setAlt(e.target.value)} />
        {mitSchluesseldatei && (
          <label className="haken">
            <input type="checkbox" checked={entfernen} onChange={(e) => setEntfernen(e.target.checked)} />{' '}
            {t('Schlüsseldatei nicht mehr verwenden (nur noch Master-Passwort)', 'Stop using the key file (master password only)')}
          </label>
        )}
        <label htmlFor="sa-neu">
          {mitSchluesseldatei
            ? t('Neues Master-Passwort (freiwillig – leer lassen behält das bisherige)', 'New master password (optional – leave empty to keep the current one)')
            : t('Neues Master-Passwort (mindestens 10 Zeichen)', 'New master password (at least 10 characters)')}
        </label>
        <input id="sa-neu" type="password" autoComplete="new-password" value={neu} onChange={(e) => setNeu(e.target.value)} />
        {neu && <Staerke pw={neu} />}
        <label htmlFor="sa-wdh">{t('Wiederholen', 'Repeat')}</label>
        <input id="sa-wdh" type="password" autoComplete="new-password" value={wiederholung} onChange={(e) => setWiederholung(e.target.value)} />
        {wiederholung && neu !== wiederholung && <p className="fehler">{t('Die Passwörter stimmen nicht überein.', 'The passwords do not match.')}</p>}
        <p className="leise">
          {t(
            'Vor dem Ändern wird eine Sicherung des Tresors mit dem bisherigen Schlüssel angelegt. Deine anderen Geräte brauchen danach den neuen Schlüssel.',
            'Before the change, a backup of the vault with the current key is made. Your other devices need the new key afterwards.',
          )}
        </p>
        <label className="haken">
          <input type="checkbox" checked={notiert} onChange={(e) => setNotiert(e.target.checked)} />{' '}
          {t('Ich habe das neue Master-Passwort aufgeschrieben.', 'I have written down the new master password.')}
        </label>
        <Fehlerzeile text={fehler} />
        <div className="knoepfe">
          <button type="submit" className="haupt" disabled={laeuft}>
            {laeuft ? t('Ändere …', 'Changing …') : t('Ändern', 'Change')}
          </button>
          <button type="button" onClick={schliessen}>
            {t('Abbrechen', 'Cancel')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
