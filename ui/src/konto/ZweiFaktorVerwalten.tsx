// The state of the second factor: recovery codes left, trusted devices, turning it off.
import { useCallback, useEffect, useState } from 'react';
import { fehlerText } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { ja, liste, satz, text, textOderNull, zahl } from '../lib/antwort';
import { konto } from '../lib/befehle';
import { datumZeit } from '../lib/format';
import { istAppCode } from '../lib/regeln';
import { t, tr } from '../lib/sprache';

export interface Geraet {
  id: string;
  bezeichnung: string;
  dieses: boolean;
  zuletzt: string | null;
  gueltig_bis: string | null;
}
export interface ZweiFaktorStatus {
  aktiv: boolean;
  pflicht: boolean;
  codes_uebrig: number;
  geraete: Geraet[];
}

/** GET "konto/2fa" as this dialog shows it; devices without an id cannot be signed out and are left out. */
export function zweiFaktorStatusLesen(antwort: unknown): ZweiFaktorStatus {
  const a = satz(antwort);
  return {
    aktiv: ja(a.aktiv),
    pflicht: ja(a.pflicht),
    codes_uebrig: zahl(a.codes_uebrig),
    geraete: liste(a.geraete, (e) => {
      const g = satz(e);
      const id = text(g.id);
      if (!id) return null;
      return { id, bezeichnung: text(g.bezeichnung), dieses: ja(g.dieses), zuletzt: textOderNull(g.zuletzt), gueltig_bis: textOderNull(g.gueltig_bis) };
    }),
  };
}

export function ZweiFaktorVerwalten({ schliessen, einrichten }: { schliessen: () => void; einrichten: (pflicht: boolean) => void }) {
  const [status, setStatus] = useState<ZweiFaktorStatus | null>(null);
  const [fehler, setFehler] = useState('');
  const [code, setCode] = useState('');
  const [laeuft, setLaeuft] = useState(false);

  const laden = useCallback(() => {
    konto('GET', 'konto/2fa').then(
      (s) => {
        setStatus(zweiFaktorStatusLesen(s));
        setFehler('');
      },
      (e) => setFehler(fehlerText(e)),
    );
  }, []);
  useEffect(laden, [laden]);

  const ausfuehren = async (pfad: string, body: unknown = null) => {
    setLaeuft(true);
    setFehler('');
    try {
      await konto('POST', pfad, body);
      setCode('');
      laden();
    } catch (e) {
      setFehler(fehlerText(e));
    }
    setLaeuft(false);
  };

  const titel = t('🔐 2-Faktor-Anmeldung', '🔐 Two-factor sign-in');
  if (!status)
    return (
      <Dialog titel={titel}>
        {fehler ? <Fehlerzeile text={fehler} /> : <p>{t('Lade …', 'Loading …')}</p>}
        <div className="knoepfe">
          <button onClick={schliessen}>{t('Schliessen', 'Close')}</button>
        </div>
      </Dialog>
    );

  if (!status.aktiv)
    return (
      <Dialog titel={titel}>
        <p>
          {tr(<>2FA ist <b>aus</b>.</>, <>Two-factor sign-in is <b>off</b>.</>)}{' '}
          {status.pflicht
            ? t('Für dein Konto (Moderator/Admin) ist sie Pflicht.', 'It is mandatory for your account (moderator/admin).')
            : t('Empfohlen für mehr Sicherheit.', 'Recommended for more security.')}
        </p>
        <Fehlerzeile text={fehler} />
        <div className="knoepfe">
          <button onClick={schliessen}>{t('Schliessen', 'Close')}</button>
          <button className="haupt" onClick={() => einrichten(status.pflicht)}>
            {t('Einrichten', 'Set up')}
          </button>
        </div>
      </Dialog>
    );

  return (
    <Dialog titel={titel} breit>
      <p>
        {tr(<>2FA ist <b>aktiv</b>. Übrige Wiederherstellungscodes: </>, <>Two-factor sign-in is <b>active</b>. Recovery codes left: </>)}
        {status.codes_uebrig}
        {status.codes_uebrig < 3 &&
          t(' – bitte bald neu einrichten (Admin kann zurücksetzen).', ' – please set it up again soon (an admin can reset it).')}
      </p>
      <h3>{t('Vertrauenswürdige Geräte (7 Tage, an den Rechner gebunden)', 'Trusted devices (7 days, bound to the computer)')}</h3>
      {status.geraete.length === 0 ? (
        <p>{t('Keine.', 'None.')}</p>
      ) : (
        <ul>
          {status.geraete.map((g) => (
            <li key={g.id}>
              {g.bezeichnung} {g.dieses && t('(dieses Gerät)', '(this device)')}{' '}
              <span className="leise">
                · {t('zuletzt', 'last')} {datumZeit(g.zuletzt)} · {t('bis', 'until')} {datumZeit(g.gueltig_bis)}
              </span>{' '}
              <button disabled={laeuft} onClick={() => void ausfuehren(`konto/2fa/geraete/${encodeURIComponent(g.id)}/abmelden`)}>
                {t('Abmelden', 'Sign out')}
              </button>
            </li>
          ))}
        </ul>
      )}
      {!status.pflicht && (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            if (istAppCode(code)) void ausfuehren('konto/2fa/aus', { code: code.trim() });
          }}
        >
          <label htmlFor="zf-aus">{t('Ausschalten', 'Turn off')}</label>
          <input id="zf-aus" type="text" inputMode="numeric" placeholder="123456" value={code} onChange={(e) => setCode(e.target.value)} />
          <div className="knoepfe">
            <button type="submit" disabled={!istAppCode(code) || laeuft}>
              {t('2FA ausschalten', 'Turn off two-factor sign-in')}
            </button>
          </div>
        </form>
      )}
      <Fehlerzeile text={fehler} />
      <div className="knoepfe">
        <button onClick={schliessen}>{t('Schliessen', 'Close')}</button>
      </div>
    </Dialog>
  );
}
