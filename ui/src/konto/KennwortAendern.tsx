// Changing the account's password.
import { useEffect, useState } from 'react';
import { fehlerText } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { satz, text, texte } from '../lib/antwort';
import { kennwort, konto } from '../lib/befehle';
import { kennwortFormPruefen } from '../lib/regeln';
import { t } from '../lib/sprache';

export function KennwortAendern({ benutzer, schliessen }: { benutzer: string; schliessen: () => void }) {
  const [quelle, setQuelle] = useState<string | null>(null);
  const [alt, setAlt] = useState('');
  const [neu, setNeu] = useState('');
  const [wiederholung, setWiederholung] = useState('');
  const [hoerbuecher, setHoerbuecher] = useState(true);
  const [laeuft, setLaeuft] = useState(false);
  const [fehler, setFehler] = useState('');
  const [fertig, setFertig] = useState<string | null>(null);
  const [warnungen, setWarnungen] = useState<string[]>([]);

  useEffect(() => {
    konto('GET', 'konto/ich').then((ich) => setQuelle(text(satz(ich).quelle)), () => setQuelle(''));
  }, []);
  const jellyfin = quelle === 'jellyfin';
  const regel = kennwortFormPruefen(neu, wiederholung, benutzer);
  const bereit = !!alt && !!neu && !!wiederholung && regel === null && !laeuft;

  const senden = async () => {
    if (!bereit) return;
    setLaeuft(true);
    setFehler('');
    try {
      const a = satz(await konto('POST', 'konto/kennwort', { alt, neu, abs: jellyfin ? hoerbuecher : true }));
      const uebernommen = await kennwort.geaendert(neu).catch(() => null);
      setWarnungen(texte(satz(uebernommen).warnungen));
      setFertig(text(a.meldung));
    } catch (e) {
      setFehler(fehlerText(e));
    }
    setLaeuft(false);
  };

  if (fertig !== null)
    return (
      <Dialog titel={t('Kennwort ändern', 'Change password')}>
        <p>{fertig}</p>
        {warnungen.map((w) => (
          <Fehlerzeile key={w} text={w} />
        ))}
        <p>
          {t(
            'Bei „Angemeldet bleiben“ bitte einmal ab- und mit dem neuen Passwort wieder anmelden.',
            'With “Stay signed in”, please sign out once and sign in again with the new password.',
          )}
        </p>
        <div className="knoepfe">
          <button className="haupt" onClick={schliessen}>
            {t('Fertig', 'Done')}
          </button>
        </div>
      </Dialog>
    );

  return (
    <Dialog titel={t('Kennwort ändern', 'Change password')}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void senden();
        }}
      >
        {quelle !== null && (
          <p className="leise">
            {jellyfin
              ? t('Das neue Passwort gilt für dein ganzes Korvane-Konto.', 'The new password applies to your whole Korvane account.')
              : t('Lokales Korvane-Konto.', 'Local Korvane account.')}
          </p>
        )}
        <label htmlFor="kw-alt">{t('Aktuelles Passwort', 'Current password')}</label>
        <input id="kw-alt" type="password" autoComplete="current-password" value={alt} onChange={(e) => setAlt(e.target.value)} />
        <label htmlFor="kw-neu">{t('Neues Passwort (mind. 10 Zeichen)', 'New password (at least 10 characters)')}</label>
        <input id="kw-neu" type="password" autoComplete="new-password" value={neu} onChange={(e) => setNeu(e.target.value)} />
        <label htmlFor="kw-wdh">{t('Neues Passwort wiederholen', 'Repeat new password')}</label>
        <input id="kw-wdh" type="password" autoComplete="new-password" value={wiederholung} onChange={(e) => setWiederholung(e.target.value)} />
        {jellyfin && (
          <label className="zeile">
            <input type="checkbox" checked={hoerbuecher} onChange={(e) => setHoerbuecher(e.target.checked)} />
            {t('auch für die Hörbücher übernehmen', 'also use it for the audiobooks')}
          </label>
        )}
        <Fehlerzeile text={regel ?? fehler} />
        <div className="knoepfe">
          <button type="button" onClick={schliessen}>
            {t('Abbrechen', 'Cancel')}
          </button>
          <button type="submit" className="haupt" disabled={!bereit}>
            {t('Ändern', 'Change')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
