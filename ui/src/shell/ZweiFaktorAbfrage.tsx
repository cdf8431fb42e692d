// The second-factor prompt: a code from the app or a recovery code.
import { useEffect, useRef, useState } from 'react';
import { fehlerText } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { zweiFaktor } from '../lib/befehle';
import { istAppCode, istWiederherstellungscode } from '../lib/regeln';
import { t } from '../lib/sprache';

export function ZweiFaktorAbfrage({ bestaetigt, abmelden }: { bestaetigt: () => void; abmelden: () => void }) {
  const [wiederherstellung, setWiederherstellung] = useState(false);
  const [code, setCode] = useState('');
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const feld = useRef<HTMLInputElement>(null);
  useEffect(() => feld.current?.focus(), [wiederherstellung]);

  const gueltig = wiederherstellung ? istWiederherstellungscode(code) : istAppCode(code);
  const senden = async () => {
    if (!gueltig || laeuft) return;
    setLaeuft(true);
    setFehler('');
    try {
      await zweiFaktor.token('anmelden', code.trim());
      bestaetigt();
    } catch (e) {
      setFehler(fehlerText(e));
      setLaeuft(false);
    }
  };

  return (
    <Dialog titel={t('🔐 2-Faktor-Anmeldung', '🔐 Two-factor sign-in')}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void senden();
        }}
      >
        <p>
          {wiederherstellung
            ? t(
                'Gib einen deiner Wiederherstellungscodes ein (jeder Code funktioniert nur einmal).',
                'Enter one of your recovery codes (each code works only once).',
              )
            : t(
                'Gib den 6-stelligen Code aus deiner Authenticator-App ein. Dieses Gerät wird danach 7 Tage lang nicht mehr gefragt.',
                'Enter the 6-digit code from your authenticator app. This device will then not be asked again for 7 days.',
              )}
        </p>
        <input
          ref={feld}
          type="text"
          name="zf-code"
          autoComplete="one-time-code"
          inputMode={wiederherstellung ? 'text' : 'numeric'}
          placeholder={wiederherstellung ? 'xxxx-xxxx-xxxx' : '123456'}
          value={code}
          onChange={(e) => setCode(e.target.value)}
        />
        <Fehlerzeile text={fehler} />
        <p>
          <button
            type="button"
            className="link"
            onClick={() => {
              setWiederherstellung(!wiederherstellung);
              setCode('');
              setFehler('');
            }}
          >
            {wiederherstellung
              ? t('Code aus der App verwenden', 'Use a code from the app')
              : t('Handy nicht zur Hand? Wiederherstellungscode verwenden', 'Phone not at hand? Use a recovery code')}
          </button>
        </p>
        <div className="knoepfe">
          <button type="button" onClick={abmelden}>
            {t('Abmelden', 'Sign out')}
          </button>
          <button type="submit" className="haupt" disabled={!gueltig || laeuft}>
            {t('Bestätigen', 'Confirm')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
