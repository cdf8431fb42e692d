// The sign-in form of the main window.
import { useEffect, useRef, useState } from 'react';
import { fehlerText } from './bruecke';
import { PasswortVergessen } from './konto/PasswortVergessen';
import { anmeldung } from './lib/befehle';
import { sprache, spracheWaehlen, t } from './lib/sprache';

export function Anmeldung({ meldung, angemeldet }: { meldung: string; angemeldet: (name: string) => void }) {
  const [benutzer, setBenutzer] = useState('');
  const [passwort, setPasswort] = useState('');
  const [bleiben, setBleiben] = useState(false);
  const [laeuft, setLaeuft] = useState(false);
  const [fehler, setFehler] = useState(meldung);
  const [vergessen, setVergessen] = useState(false);
  const feld = useRef<HTMLInputElement>(null);
  useEffect(() => feld.current?.focus(), []);

  const senden = async () => {
    if (laeuft || !benutzer || !passwort) return;
    const name = benutzer.trim();
    setLaeuft(true);
    setFehler('');
    try {
      await anmeldung.login(name, passwort, bleiben);
      angemeldet(name);
    } catch (e) {
      setFehler(fehlerText(e));
      setPasswort('');
      setLaeuft(false);
    }
  };

  // The forgotten-password dialog has a form of its own: it stays outside this one.
  return (
    <>
      <form
        className="anmeldung"
        onSubmit={(e) => {
          e.preventDefault();
          void senden();
        }}
      >
        <h1>Korvane Download</h1>
        <div className="sprachen">
          <button type="button" aria-pressed={sprache() === 'de'} onClick={() => spracheWaehlen('de')}>
            Deutsch
          </button>
          <button type="button" aria-pressed={sprache() === 'en'} onClick={() => spracheWaehlen('en')}>
            English
          </button>
        </div>
        <label htmlFor="benutzer">{t('Benutzer', 'User')}</label>
        <input id="benutzer" ref={feld} type="text" autoComplete="username" value={benutzer} onChange={(e) => setBenutzer(e.target.value)} />
        <label htmlFor="passwort">{t('Passwort', 'Password')}</label>
        <input id="passwort" type="password" autoComplete="current-password" value={passwort} onChange={(e) => setPasswort(e.target.value)} />
        <label className="zeile">
          <input type="checkbox" checked={bleiben} onChange={(e) => setBleiben(e.target.checked)} />
          {t('Angemeldet bleiben', 'Stay signed in')}
        </label>
        {fehler && (
          <p className="fehler" role="alert">
            {fehler}
          </p>
        )}
        <div className="knoepfe">
          <button type="button" className="link" onClick={() => setVergessen(true)}>
            {t('Passwort vergessen?', 'Forgot password?')}
          </button>
          <button type="submit" className="haupt" disabled={laeuft || !benutzer || !passwort}>
            {laeuft ? t('Anmelden …', 'Signing in …') : t('Anmelden', 'Sign in')}
          </button>
        </div>
      </form>
      {vergessen && <PasswortVergessen benutzer={benutzer.trim()} schliessen={() => setVergessen(false)} />}
    </>
  );
}
