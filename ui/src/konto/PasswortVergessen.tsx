// "Passwort vergessen?": a reset link by e-mail, or a request to the admins.
import { useEffect, useState } from 'react';
import { fehlerText } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { text } from '../lib/antwort';
import { kennwort } from '../lib/befehle';
import { t } from '../lib/sprache';

type Art = 'mail' | 'admin';

export function PasswortVergessen({ benutzer, schliessen }: { benutzer: string; schliessen: () => void }) {
  const [mailMoeglich, setMailMoeglich] = useState<boolean | null>(null);
  const [art, setArt] = useState<Art>('admin');
  const [kontoName, setKontoName] = useState(benutzer);
  const [nachricht, setNachricht] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const [fehler, setFehler] = useState('');
  const [antwort, setAntwort] = useState<{ art: Art; text: string } | null>(null);

  useEffect(() => {
    kennwort.resetStatus().then(
      (ja) => {
        setMailMoeglich(ja === true);
        setArt(ja === true ? 'mail' : 'admin');
      },
      () => setMailMoeglich(false),
    );
  }, []);

  const gueltig = art === 'mail' ? kontoName.trim().length >= 3 : kontoName.trim().length >= 2 && nachricht.length <= 500;
  const senden = async () => {
    if (!gueltig || laeuft) return;
    setLaeuft(true);
    setFehler('');
    try {
      const a =
        art === 'mail'
          ? await kennwort.resetAnfordern(kontoName.trim())
          : await kennwort.supportAnfrage(kontoName.trim(), nachricht.trim());
      setAntwort({ art, text: text(a) });
    } catch (e) {
      setFehler(fehlerText(e));
    }
    setLaeuft(false);
  };

  const modusWechseln = (a: Art) => {
    setArt(a);
    setAntwort(null);
    setFehler('');
  };

  return (
    <Dialog titel={t('Passwort vergessen?', 'Forgot password?')}>
      {mailMoeglich && (
        <div className="sprachen">
          <button type="button" aria-pressed={art === 'mail'} onClick={() => modusWechseln('mail')}>
            {t('✉ Link per E-Mail', '✉ Link by e-mail')}
          </button>
          <button type="button" aria-pressed={art === 'admin'} onClick={() => modusWechseln('admin')}>
            {t('🤝 Anfrage an die Admins', '🤝 Request to the admins')}
          </button>
        </div>
      )}
      {antwort ? (
        <>
          <p>{antwort.text}</p>
          <p>
            {antwort.art === 'mail'
              ? t(
                  'Öffne den Link aus der E-Mail und wähle ein neues Passwort. Keine E-Mail bekommen? Dann hat dein Konto keine Adresse – nutze die Anfrage an die Admins.',
                  'Open the link from the e-mail and choose a new password. No e-mail received? Then your account has no address – use the request to the admins.',
                )
              : t('Ein Admin meldet sich bei dir und setzt das Passwort zurück.', 'An admin will contact you and reset the password.')}
          </p>
          <div className="knoepfe">
            {antwort.art === 'mail' && (
              <button type="button" onClick={() => modusWechseln('admin')}>
                {t('Anfrage an die Admins', 'Request to the admins')}
              </button>
            )}
            <button type="button" className="haupt" onClick={schliessen}>
              {t('Schliessen', 'Close')}
            </button>
          </div>
        </>
      ) : (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void senden();
          }}
        >
          {art === 'mail' ? (
            <>
              <p>
                {t(
                  'Du bekommst einen Link an die E-Mail-Adresse, die bei deinem Konto hinterlegt ist (🔑 → ✉ E-Mail-Adresse). Der Link gilt 30 Minuten.',
                  'You get a link at the e-mail address stored with your account (🔑 → ✉ E-mail address). The link is valid for 30 minutes.',
                )}
              </p>
              <label htmlFor="reset-konto">{t('Benutzername oder E-Mail-Adresse', 'User name or e-mail address')}</label>
              <input id="reset-konto" type="text" value={kontoName} onChange={(e) => setKontoName(e.target.value)} />
            </>
          ) : (
            <>
              <p>
                {t(
                  'Die Anfrage geht an die Admins. Gib an, wie sie dich erreichen können (z. B. Telefon, Messenger) – das neue Passwort wird nie automatisch verschickt.',
                  'The request goes to the admins. Say how they can reach you (e.g. phone, messenger) – the new password is never sent automatically.',
                )}
              </p>
              <label htmlFor="reset-name">{t('Benutzername', 'User name')}</label>
              <input id="reset-name" type="text" value={kontoName} onChange={(e) => setKontoName(e.target.value)} />
              <label htmlFor="reset-nachricht">{t('Nachricht / Kontakt (optional)', 'Message / contact (optional)')}</label>
              <textarea id="reset-nachricht" rows={3} maxLength={500} value={nachricht} onChange={(e) => setNachricht(e.target.value)} />
            </>
          )}
          <Fehlerzeile text={fehler} />
          <div className="knoepfe">
            <button type="button" onClick={schliessen}>
              {t('Abbrechen', 'Cancel')}
            </button>
            <button type="submit" className="haupt" disabled={!gueltig || laeuft}>
              {laeuft
                ? t('Wird gesendet …', 'Sending …')
                : art === 'mail'
                  ? t('Link schicken', 'Send link')
                  : t('Anfrage senden', 'Send request')}
            </button>
          </div>
        </form>
      )}
    </Dialog>
  );
}
