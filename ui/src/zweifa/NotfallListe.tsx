// The printable list of every 2FA key, after the master password is confirmed.
import { useState } from 'react';
import { fehlerText } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { liste, satz, text } from '../lib/antwort';
import { DruckKnoepfe } from '../notfall/DruckKnoepfe';
import { sprache, t } from '../lib/sprache';
import { auth } from './befehle';

interface Zeile {
  titel: string;
  konto: string;
  uri: string;
  schluessel: string;
}

export function NotfallListe({ schliessen }: { schliessen: () => void }) {
  const [master, setMaster] = useState('');
  const [zeilen, setZeilen] = useState<Zeile[] | null>(null);
  const [zeit, setZeit] = useState('');
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const holen = async () => {
    setLaeuft(true);
    setFehler('');
    try {
      const roh = await auth.notfall(master);
      setZeilen(liste(roh, (e) => ({ titel: text(satz(e).titel), konto: text(satz(e).konto), uri: text(satz(e).uri), schluessel: text(satz(e).schluessel) })));
      setZeit(new Date().toLocaleString(sprache() === 'en' ? 'en-GB' : 'de-CH', { day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit' }));
      setMaster('');
    } catch (e) {
      setFehler(fehlerText(e));
    }
    setLaeuft(false);
  };
  if (!zeilen)
    return (
      <Dialog titel={t('🖨 Notfallliste', '🖨 Emergency list')}>
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void holen();
          }}
        >
          <label htmlFor="zf-master">{t('Master-Passwort zur Bestätigung', 'Master password to confirm')}</label>
          <input id="zf-master" type="password" autoFocus value={master} onChange={(e) => setMaster(e.target.value)} />
          <Fehlerzeile text={fehler} />
          <div className="knoepfe">
            <button type="submit" className="haupt" disabled={laeuft}>
              {t('Anzeigen', 'Show')}
            </button>
            <button type="button" onClick={schliessen}>
              {t('Abbrechen', 'Cancel')}
            </button>
          </div>
        </form>
      </Dialog>
    );
  return (
    <Dialog titel={t('2FA-Notfallliste – Korvane', '2FA emergency list – Korvane')} breit>
      <p>{t(`Stand: ${zeit} · ${zeilen.length} Dienste`, `As of: ${zeit} · ${zeilen.length} services`)}</p>
      <table className="notfallliste">
        <tbody>
          {zeilen.map((z, i) => (
            <tr key={i}>
              <td>
                <strong>{z.titel}</strong>
                <br />
                <span className="leise">{z.konto}</span>
              </td>
              <td>
                <code>{z.schluessel}</code>
                <br />
                <code className="leise">{z.uri}</code>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <DruckKnoepfe schliessen={schliessen} />
    </Dialog>
  );
}
