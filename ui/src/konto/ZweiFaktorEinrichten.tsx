// Setting up the second factor: QR code of the key, first code, recovery codes.
import { useEffect, useRef, useState } from 'react';
import { fehlerText } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { satz, text, texte } from '../lib/antwort';
import { konto, zweiFaktor } from '../lib/befehle';
import { kopieren } from '../lib/kopieren';
import { istAppCode } from '../lib/regeln';
import { t } from '../lib/sprache';
import { qrBild } from './qr';

type Schritt = { art: 'start' } | { art: 'scannen'; geheimnis: string; uri: string } | { art: 'codes'; codes: string[] };

/** The set-up answer {geheimnis, uri}; null when either is missing, since then nothing can be scanned or typed. */
export function einrichtungLesen(antwort: unknown): { geheimnis: string; uri: string } | null {
  const a = satz(antwort);
  const geheimnis = text(a.geheimnis);
  const uri = text(a.uri);
  return geheimnis && uri ? { geheimnis, uri } : null;
}

export function ZweiFaktorEinrichten({ pflicht, schliessen, fertig }: { pflicht: boolean; schliessen: () => void; fertig: () => void }) {
  const [schritt, setSchritt] = useState<Schritt>({ art: 'start' });
  const [bild, setBild] = useState('');
  const [code, setCode] = useState('');
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const codeFeld = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (schritt.art !== 'scannen') return;
    let gilt = true;
    qrBild(schritt.uri).then((b) => gilt && setBild(b), (e) => gilt && setFehler(fehlerText(e)));
    codeFeld.current?.focus();
    return () => {
      gilt = false;
    };
  }, [schritt]);

  const einrichten = async () => {
    setLaeuft(true);
    setFehler('');
    try {
      const a = einrichtungLesen(await konto('POST', 'konto/2fa/einrichten'));
      if (a) setSchritt({ art: 'scannen', ...a });
      else setFehler(t('Die Antwort des Servers ist unvollständig.', 'The server’s answer is incomplete.'));
    } catch (e) {
      setFehler(fehlerText(e));
    }
    setLaeuft(false);
  };
  const bestaetigen = async () => {
    if (!istAppCode(code) || laeuft) return;
    setLaeuft(true);
    setFehler('');
    try {
      const a = await zweiFaktor.token('bestaetigen', code.trim());
      setSchritt({ art: 'codes', codes: texte(satz(a).wiederherstellungscodes) });
    } catch (e) {
      setFehler(fehlerText(e));
    }
    setLaeuft(false);
  };

  const titel = t('🔐 2-Faktor-Anmeldung einrichten', '🔐 Set up two-factor sign-in');
  if (schritt.art === 'codes')
    return (
      <Dialog titel={titel}>
        <p>
          {t(
            'Deine Wiederherstellungscodes – sie werden nur jetzt angezeigt. Bewahre sie sicher auf; jeder Code funktioniert einmal.',
            'Your recovery codes – they are shown only now. Keep them safe; each code works once.',
          )}
        </p>
        <pre className="codes">{schritt.codes.join('\n')}</pre>
        <div className="knoepfe">
          <button onClick={() => void kopieren(schritt.codes.join('\n'))}>{t('Kopieren', 'Copy')}</button>
          <button className="haupt" onClick={fertig}>
            {t('Fertig', 'Done')}
          </button>
        </div>
      </Dialog>
    );

  if (schritt.art === 'scannen')
    return (
      <Dialog titel={titel} breit>
        <p>
          {t(
            '1. Scanne den QR-Code in deiner Authenticator-App (dort auf „+“ bzw. „Konto hinzufügen“) – nicht mit der Handy-Kamera, die meldet ein nicht unterstütztes URL-Schema. Microsoft Authenticator: Kontotyp „Anderes Konto“.',
            '1. Scan the QR code inside your authenticator app (“+” or “Add account” there) – not with the phone camera, which reports an unsupported URL scheme. Microsoft Authenticator: account type “Other account”.',
          )}
        </p>
        <div className="qr">
          {bild && <img src={bild} width={280} height={280} alt={t('QR-Code des Schlüssels', 'QR code of the key')} />}
          <div>
            <p>
              {t(
                'Oder von Hand eingeben: Name „Korvane“, Typ zeitbasiert, Schlüssel:',
                'Or enter it by hand: name “Korvane”, type time-based, key:',
              )}
            </p>
            <p className="geheimnis">{schritt.geheimnis}</p>
          </div>
        </div>
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void bestaetigen();
          }}
        >
          <label htmlFor="zf-erster-code">{t('2. Den angezeigten 6-stelligen Code eingeben:', '2. Enter the 6-digit code shown:')}</label>
          <input id="zf-erster-code" ref={codeFeld} type="text" inputMode="numeric" autoComplete="one-time-code" placeholder="123456" value={code} onChange={(e) => setCode(e.target.value)} />
          <Fehlerzeile text={fehler} />
          <div className="knoepfe">
            <button type="button" onClick={schliessen}>
              {pflicht ? t('Später', 'Later') : t('Abbrechen', 'Cancel')}
            </button>
            <button type="submit" className="haupt" disabled={!istAppCode(code) || laeuft}>
              {t('Bestätigen', 'Confirm')}
            </button>
          </div>
        </form>
      </Dialog>
    );

  return (
    <Dialog titel={titel}>
      <p>
        {t(
          'Mit der 2-Faktor-Anmeldung fragt das Programm auf neuen Geräten nach einem Code aus einer Authenticator-App; danach gilt das Gerät 7 Tage lang als vertrauenswürdig.',
          'With two-factor sign-in, new devices are asked for a code from an authenticator app; the device is then trusted for 7 days.',
        )}
      </p>
      <p>
        {t(
          'Installiere zuerst eine Authenticator-App auf deinem Handy (z. B. Aegis, Google oder Microsoft Authenticator).',
          'First install an authenticator app on your phone (e.g. Aegis, Google or Microsoft Authenticator).',
        )}
      </p>
      {pflicht && (
        <p>
          <b>
            {t(
              'Für Moderatoren und Admins ist 2FA Pflicht. Bis zur Einrichtung sind Moderation und Admin-Tab gesperrt.',
              'Two-factor sign-in is mandatory for moderators and admins. Until it is set up, moderation and the admin tab are locked.',
            )}
          </b>
        </p>
      )}
      <Fehlerzeile text={fehler} />
      <div className="knoepfe">
        <button onClick={schliessen}>{pflicht ? t('Später', 'Later') : t('Abbrechen', 'Cancel')}</button>
        <button className="haupt" disabled={laeuft} onClick={() => void einrichten()}>
          {t('Einrichten', 'Set up')}
        </button>
      </div>
    </Dialog>
  );
}
