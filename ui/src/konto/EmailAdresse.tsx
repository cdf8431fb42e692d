// The e-mail address stored for password resets.
import { useEffect, useState } from 'react';
import { fehlerText } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { satz, text } from '../lib/antwort';
import { konto } from '../lib/befehle';
import { emailGueltig } from '../lib/regeln';
import { t } from '../lib/sprache';

export function EmailAdresse({ schliessen }: { schliessen: () => void }) {
  const [gespeichert, setGespeichert] = useState<{ email: string; reset_verfuegbar: boolean } | null>(null);
  const [wert, setWert] = useState('');
  const [fehler, setFehler] = useState('');
  const [meldung, setMeldung] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const [geaendert, setGeaendert] = useState(false);

  useEffect(() => {
    konto('GET', 'konto/email').then(
      (antwort) => {
        const a = satz(antwort);
        const email = text(a.email);
        setGespeichert({ email, reset_verfuegbar: a.reset_verfuegbar !== false });
        setWert(email);
      },
      (e) => setFehler(fehlerText(e)),
    );
  }, []);

  const gueltig = emailGueltig(wert);
  const bereit = !!gespeichert && gueltig && wert.trim() !== gespeichert.email && !laeuft;
  const speichern = async () => {
    if (!bereit) return;
    setLaeuft(true);
    setFehler('');
    try {
      const a = satz(await konto('POST', 'konto/email', { email: wert.trim() }));
      setMeldung(text(a.meldung));
      const email = text(a.email);
      setGespeichert((g) => (g ? { ...g, email } : g));
      setWert(email);
      setGeaendert(true);
    } catch (e) {
      setFehler(fehlerText(e));
    }
    setLaeuft(false);
  };

  return (
    <Dialog titel={t('✉ E-Mail-Adresse', '✉ E-mail address')}>
      {!gespeichert ? (
        fehler ? <Fehlerzeile text={fehler} /> : <p>{t('Lade …', 'Loading …')}</p>
      ) : (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void speichern();
          }}
        >
          <p>
            {t(
              'Mit einer hinterlegten Adresse kannst du dein Passwort selbst zurücksetzen („Passwort vergessen?“ im Anmeldefenster → Link per E-Mail). Sonst wird die Adresse für nichts verwendet.',
              'With an address on file you can reset your password yourself (“Forgot password?” in the sign-in window → link by e-mail). The address is used for nothing else.',
            )}
            {!gespeichert.reset_verfuegbar &&
              t(
                ' Hinweis: Der Server hat zurzeit keinen Mailversand – die Adresse wird gespeichert, der Reset-Link folgt, sobald er eingerichtet ist.',
                ' Note: the server cannot send mail at the moment – the address is saved, and the reset link follows once mail is set up.',
              )}
          </p>
          <label htmlFor="email">{t('E-Mail-Adresse (leer lassen = entfernen)', 'E-mail address (leave empty = remove)')}</label>
          <input id="email" type="text" autoComplete="email" value={wert} onChange={(e) => setWert(e.target.value)} />
          {!gueltig && (
            <p className="fehler">
              {t('Das sieht nicht nach einer gültigen E-Mail-Adresse aus.', 'That does not look like a valid e-mail address.')}
            </p>
          )}
          {meldung && <p>{meldung}</p>}
          <Fehlerzeile text={fehler} />
          <div className="knoepfe">
            <button type="button" onClick={schliessen}>
              {geaendert ? t('Schliessen', 'Close') : t('Abbrechen', 'Cancel')}
            </button>
            <button type="submit" className="haupt" disabled={!bereit}>
              {t('Speichern', 'Save')}
            </button>
          </div>
        </form>
      )}
    </Dialog>
  );
}
