// Adding or changing a mail account: provider tiles, then the sign-in form of
// the chosen provider (browser sign-in for Microsoft, address and password otherwise).
import { Fragment, useState, type ReactNode } from 'react';
import { Fehlerzeile } from '../Dialog';
import { openUrl } from '../bruecke';
import { satz, text } from '../lib/antwort';
import { t } from '../lib/sprache';
import { ANBIETER, anbieterNach, MANUELL, NICHT_UNTERSTUETZT, type Anbieter } from './anbieter';
import { useAktion } from '../lib/aktion';
import { mail } from './befehle';
import type { Konto, Server, Tls } from './logik';

/** The guide's simple Markdown: lines, "- " items and **bold**. */
function kurzanleitung(md: string): ReactNode {
  const fett = (zeile: string) => zeile.split(/\*\*(.+?)\*\*/g).map((teil, i) => (i % 2 ? <strong key={i}>{teil}</strong> : <Fragment key={i}>{teil}</Fragment>));
  const zeilen = md.split('\n');
  const punkte = zeilen.filter((z) => z.startsWith('- '));
  return (
    <>
      {zeilen
        .filter((z) => !z.startsWith('- ') && z.trim())
        .map((z, i) => (
          <p key={i}>{fett(z)}</p>
        ))}
      {punkte.length > 0 && (
        <ul>
          {punkte.map((z, i) => (
            <li key={i}>{fett(z.slice(2))}</li>
          ))}
        </ul>
      )}
    </>
  );
}

function ServerWahl({ art, wert, setzen }: { art: 'imap' | 'smtp'; wert: Server; setzen: (s: Server) => void }) {
  const ports: Record<Tls, number> = art === 'imap' ? { ssl: 993, starttls: 143 } : { ssl: 465, starttls: 587 };
  return (
    <fieldset>
      <legend>{art.toUpperCase()}</legend>
      <label>
        {t(`${art.toUpperCase()}-Server`, `${art.toUpperCase()} server`)}
        <input value={wert.host} onChange={(e) => setzen({ ...wert, host: e.target.value.trim() })} />
      </label>
      {(['ssl', 'starttls'] as const).map((tls) => (
        <label key={tls} className="haken">
          <input type="radio" name={`${art}-tls`} checked={wert.tls === tls} onChange={() => setzen({ ...wert, tls, port: ports[tls] })} />
          {tls === 'ssl' ? `SSL (${ports.ssl})` : `STARTTLS (${ports.starttls})`}
        </label>
      ))}
    </fieldset>
  );
}

interface Props {
  /** The account to change, or null for a new one. */
  konto: Konto | null;
  fertig: (meldung: string, id: string | null) => void;
  abbrechen: () => void;
}

export function KontoForm({ konto, fertig, abbrechen }: Props) {
  const [anbieter, setAnbieter] = useState<Anbieter | null>(konto ? anbieterNach(konto.anbieterId) : null);
  const [adresse, setAdresse] = useState(konto?.adresse ?? '');
  const [passwort, setPasswort] = useState('');
  const [anzeigename, setAnzeigename] = useState(konto?.anzeigename ?? '');
  const [imap, setImap] = useState<Server | null>(konto?.imap ?? null);
  const [smtp, setSmtp] = useState<Server | null>(konto?.smtp ?? null);
  const [erweitert, setErweitert] = useState(false);
  const [meldung, setMeldung] = useState('');
  const { laeuft, fehler, setFehler, ausfuehren: aktion } = useAktion();

  const waehlen = (a: Anbieter) => {
    setAnbieter(a);
    setImap(a.imap);
    setSmtp(a.smtp);
    setErweitert(a.id === 'manuell');
    setFehler('');
  };

  if (!anbieter)
    return (
      <section className="mail-konto-form">
        <h3>{t('Mailkonto hinzufügen', 'Add mail account')}</h3>
        <p className="leise">
          {t(
            'Deine Mails und Passwörter bleiben auf diesem Gerät. Korvane verbindet sich direkt mit deinem Anbieter.',
            'Your mail and passwords stay on this device. Korvane connects directly to your provider.',
          )}
        </p>
        <div className="mail-kacheln">
          {ANBIETER.map((a) => (
            <button key={a.id} type="button" className="kachel" onClick={() => waehlen(a)}>
              {a.name}
              {a.unbestaetigt && <span className="abzeichen">{t('Serverdaten noch nicht bestätigt', 'Server data not yet confirmed')}</span>}
            </button>
          ))}
          {NICHT_UNTERSTUETZT.map((a) => (
            <button key={a.id} type="button" className="kachel" disabled title={a.grund}>
              {a.name}
              <span className="abzeichen">{t('nicht unterstützt', 'not supported')}</span>
              <span className="leise klein">{a.grund}</span>
            </button>
          ))}
          <button type="button" className="kachel" onClick={() => waehlen(MANUELL)}>
            {t('Anderer Anbieter (manuell)', 'Other provider (manual)')}
          </button>
        </div>
        <button type="button" onClick={abbrechen}>
          {t('Abbrechen', 'Cancel')}
        </button>
      </section>
    );

  const oauth = anbieter.auth === 'oauth2';
  const name = anbieter.id === 'manuell' ? t('Anderer Anbieter', 'Other provider') : anbieter.name;
  const daten = () => ({
    anzeigename: anzeigename.trim() || adresse.trim(),
    adresse: adresse.trim(),
    imap: imap ?? anbieter.imap,
    smtp: smtp ?? anbieter.smtp,
  });
  const ausfuehren = (fn: () => Promise<void>) => {
    setMeldung('');
    return aktion(fn);
  };
  const speichern = () =>
    ausfuehren(async () => {
      const id = text(
        await mail.speichern({
          id: konto?.id ?? null,
          anbieterId: anbieter.id,
          ...daten(),
          auth: anbieter.auth,
          passwort: passwort === '' && konto ? null : passwort,
          signatur: konto?.signatur ?? '',
          oauthRefresh: null,
          shared: null,
        }),
      );
      fertig(t('Konto gespeichert.', 'Account saved.'), id || konto?.id || null);
    });
  const testen = () =>
    ausfuehren(async () => {
      if (!konto) return;
      const r = satz(await mail.test(konto.id));
      setMeldung(text(r.meldung));
    });
  const anmelden = () =>
    ausfuehren(async () => {
      setMeldung(t('Warte auf Anmeldung im Browser …', 'Waiting for sign-in in the browser …'));
      const r = await mail.oauthLogin(anbieter.id, konto?.id ?? null, konto ? null : { ...daten(), anbieterId: anbieter.id, auth: 'oauth2', signatur: '' });
      fertig(t('Konto verbunden.', 'Account connected.'), typeof r === 'string' ? r : (konto?.id ?? null));
    });

  return (
    <section className="mail-konto-form">
      <h3>{name}</h3>
      <label>
        {t('E-Mail-Adresse', 'E-mail address')}
        <input type="email" value={adresse} onChange={(e) => setAdresse(e.target.value)} />
      </label>
      {oauth ? (
        <>
          <p>
            {t(
              'Melde dich im Browser bei deinem Anbieter an. Adresse und Passwort gibst du hier nicht ein – das übernimmt die Anmeldung.',
              'Sign in with your provider in the browser. You do not enter address and password here – the sign-in takes care of that.',
            )}
          </p>
          <button type="button" className="primaer" disabled={laeuft || !adresse.trim()} onClick={() => void anmelden()}>
            {t(`Mit ${name} anmelden`, `Sign in with ${name}`)}
          </button>
        </>
      ) : (
        <>
          <label>
            {anbieter.auth === 'app-password' ? t('App-Passwort', 'App password') : t('Passwort', 'Password')}
            <input
              type="password"
              value={passwort}
              placeholder={konto ? t('leer lassen = unverändert', 'leave empty = unchanged') : ''}
              onChange={(e) => setPasswort(e.target.value)}
            />
          </label>
          <label>
            {t('Anzeigename (optional)', 'Display name (optional)')}
            <input value={anzeigename} onChange={(e) => setAnzeigename(e.target.value)} />
          </label>
          {anbieter.id !== 'manuell' && (
            <p className="leise">
              {anbieter.unbestaetigt
                ? t('Serverdaten noch nicht bestätigt – bitte Verbindung testen.', 'Server data not yet confirmed – please test the connection.')
                : t(
                    `Serverdaten für ${name} (IMAP/SMTP, Ports, Verschlüsselung) sind hinterlegt – du musst nur Adresse und Passwort eingeben.`,
                    `Server data for ${name} (IMAP/SMTP, ports, encryption) is stored – you only need to enter address and password.`,
                  )}
            </p>
          )}
          <details open={erweitert} onToggle={(e) => setErweitert((e.target as HTMLDetailsElement).open)}>
            <summary>{t('Erweitert (Serverdaten)', 'Advanced (server data)')}</summary>
            <ServerWahl art="imap" wert={imap ?? anbieter.imap} setzen={setImap} />
            <ServerWahl art="smtp" wert={smtp ?? anbieter.smtp} setzen={setSmtp} />
          </details>
          <div className="knopfzeile">
            <button type="button" className="primaer" disabled={laeuft} onClick={() => void speichern()}>
              {t('Speichern', 'Save')}
            </button>
            {konto && (
              <button type="button" disabled={laeuft} onClick={() => void testen()}>
                {t('Verbindung testen', 'Test connection')}
              </button>
            )}
          </div>
        </>
      )}
      <details className="kurzanleitung">
        <summary>{t('Kurzanleitung', 'Quick guide')}</summary>
        {kurzanleitung(anbieter.howtoMd)}
        {anbieter.howtoUrl && (
          <button type="button" onClick={() => void openUrl(anbieter.howtoUrl).catch(() => undefined)}>
            {t('Offizielle Anleitung öffnen', 'Open official guide')}
          </button>
        )}
      </details>
      {meldung && <p role="status">{meldung}</p>}
      <Fehlerzeile text={fehler} />
      <button type="button" onClick={abbrechen}>
        {t('Abbrechen', 'Cancel')}
      </button>
    </section>
  );
}
