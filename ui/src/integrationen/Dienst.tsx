// The selected service on the right: its status, the instance address, the
// actions for its window and the sign-in data kept in the vault.
import { useState } from 'react';
import { t } from '../lib/sprache';
import { integ } from './befehle';
import { anmeldeArt, beispielAdresse, codeMeldung, statusText, type Integ } from './logik';

/**
 * Runs one action and shows `erfolg` after it; true when it succeeded. A
 * `lang` action (the browser sign-in) leaves the other buttons usable.
 */
export type Ausfuehren = (fn: () => Promise<unknown>, erfolg: string | (() => string), lang?: boolean) => Promise<boolean>;

interface Props {
  d: Integ;
  laeuft: boolean;
  wartet: boolean;
  ausfuehren: Ausfuehren;
  warten: (id: string | null) => void;
  ablehnen: (text: string) => void;
}

export function Dienst({ d, laeuft, wartet, ausfuehren, warten, ablehnen }: Props) {
  const [basis, setBasis] = useState(d.basis ?? '');
  const [benutzer, setBenutzer] = useState('');
  const [passwort, setPasswort] = useState('');
  const [schluessel, setSchluessel] = useState('');
  const [apikey, setApikey] = useState('');
  const folgt = d.status === 'folgt';
  const eingerichtet = d.status === 'verbunden' || d.status === 'loginNoetig' || d.offen;

  const verbinden = () => {
    // An own instance needs its address before anything is asked of the back end.
    if (d.basisWaehlbar && !basis.trim()) {
      ablehnen(t('Bitte zuerst die Adresse der Instanz eintragen (rechts).', 'Please enter the instance address first (on the right).'));
      return;
    }
    const b = d.basisWaehlbar ? basis.trim() : null;
    if (d.treiber === 'oauth2') {
      warten(d.id);
      void ausfuehren(
        () => integ.verbinden(d.id, b),
        () => t('Verbunden. „Öffnen“ zeigt die Webseite.', 'Connected. “Open” shows the web page.'),
        true,
      ).finally(() => warten(null));
    } else if (d.treiber === 'session')
      void ausfuehren(
        () => integ.verbinden(d.id, b),
        () => t('Melde dich im neuen Fenster an. Beim Schliessen wird die Sitzung im Tresor gesichert.', 'Sign in in the new window. When it closes, the session is saved in the vault.'),
      );
    else void ausfuehren(() => integ.verbinden(d.id, b), '');
  };

  const fuellen = () => {
    if (!d.hatZugang) {
      ablehnen(t('Zuerst unten Zugangsdaten speichern.', 'Save credentials below first.'));
      return;
    }
    void ausfuehren(() => integ.fuellen(d.id), '');
  };

  const codeEinfuegen = () => {
    let antwort: unknown = null;
    void ausfuehren(
      async () => {
        antwort = await integ.totpEinfuegen(d.id);
      },
      () => codeMeldung(antwort),
    );
  };

  const trennen = () => {
    if (
      !window.confirm(
        t(
          `„${d.name}“ trennen? Sitzung, Zugangsdaten und Token werden aus dem Tresor gelöscht.`,
          `Disconnect “${d.name}”? Session, credentials and tokens are deleted from the vault.`,
        ),
      )
    )
      return;
    void ausfuehren(() => integ.trennen(d.id), () => t('Getrennt.', 'Disconnected.'));
  };

  const totpEntfernen = () => {
    if (!window.confirm(t('2FA-Schlüssel aus dem Tresor entfernen?', 'Remove the 2FA key from the vault?'))) return;
    void ausfuehren(() => integ.totpSpeichern(d.id, ''), () => t('2FA-Schlüssel entfernt.', '2FA key removed.'));
  };

  const oeffnenText = d.offen ? t('Neu laden', 'Reload') : d.status === 'verbunden' ? t('Öffnen', 'Open') : d.status === 'loginNoetig' ? t('Trotzdem öffnen', 'Open anyway') : null;

  return (
    <div className="integ-dienst">
      <h2>{d.name}</h2>
      <p>
        <span className={`integ-status ${d.status}`}>{statusText(d.status)}</span>
        {d.offen && <span className="leise"> · {t('Fenster offen', 'window open')}</span>}
        <span className="leise"> · {anmeldeArt(d.treiber)}</span>
        {d.origin && <span className="leise"> · {d.origin}</span>}
      </p>
      {d.hinweis && <p className="integ-hinweis">{d.hinweis}</p>}
      {folgt ? (
        <p className="leise">{t('Dieser Dienst folgt – er lässt sich noch nicht verbinden oder öffnen.', 'This service is coming – it cannot be connected or opened yet.')}</p>
      ) : (
        <>
          {d.basisWaehlbar && (
            <label className="integ-feld">
              {t('Adresse deiner Instanz', 'Address of your instance')}
              <input type="url" value={basis} placeholder={beispielAdresse(d.hinweis)} onChange={(e) => setBasis(e.target.value)} />
            </label>
          )}
          {d.treiber === 'apikey' && (
            <form
              className="integ-form"
              onSubmit={(e) => {
                e.preventDefault();
                void ausfuehren(() => integ.apikeySpeichern(d.id, apikey), () => t('Schlüssel gespeichert.', 'Key saved.')).then((ok) => ok && setApikey(''));
              }}
            >
              <label className="integ-feld">
                {t('API-Schlüssel', 'API key')}
                <input
                  type="password"
                  autoComplete="off"
                  value={apikey}
                  placeholder={d.status === 'verbunden' ? t('gespeichert – neu eingeben zum Ersetzen', 'stored – type a new one to replace it') : (d.apikeyHeader ?? '')}
                  onChange={(e) => setApikey(e.target.value)}
                />
              </label>
              <button type="submit" disabled={laeuft || !apikey.trim()}>
                {t('Speichern', 'Save')}
              </button>
            </form>
          )}
          {wartet ? (
            <div className="integ-warten" role="status">
              <p>
                {t(
                  `Warte auf die Anmeldung bei ${d.name} im Browser … Nach dem Login muss der Browser die Seite „Anmeldung abgeschlossen“ zeigen.`,
                  `Waiting for the sign-in at ${d.name} in the browser … After the login the browser must show the page “Sign-in complete”.`,
                )}
              </p>
              <button onClick={() => void integ.abbrechen().catch(() => undefined)}>{t('Abbrechen', 'Cancel')}</button>
            </div>
          ) : (
            <div className="integ-knoepfe">
              {d.status !== 'verbunden' && (
                <button className="primaer" disabled={laeuft} onClick={verbinden}>
                  {t('Verbinden', 'Connect')}
                </button>
              )}
              {oeffnenText && (
                <button disabled={laeuft} onClick={() => void ausfuehren(() => integ.oeffnen(d.id), '')}>
                  {oeffnenText}
                </button>
              )}
              <button disabled={laeuft} onClick={() => void ausfuehren(() => integ.imBrowser(d.id), '')}>
                {t('Im Browser öffnen', 'Open in the browser')}
              </button>
              {eingerichtet && (
                <button disabled={laeuft} onClick={trennen}>
                  {t('Trennen', 'Disconnect')}
                </button>
              )}
            </div>
          )}
          {d.offen && (
            <div className="integ-knoepfe integ-offen">
              {d.fuellenMoeglich && (
                <button
                  disabled={laeuft}
                  title={t(
                    'Füllt das Anmeldeformular mit den Zugangsdaten aus dem Tresor – nur auf der Anmeldeseite des Anbieters.',
                    "Fills the sign-in form with the credentials from the vault – only on the provider's sign-in page.",
                  )}
                  onClick={fuellen}
                >
                  {t('Anmelden aus Wallet', 'Sign in from wallet')}
                </button>
              )}
              {(d.treiber === 'session' || d.hatTotp) && (
                <button disabled={laeuft} onClick={codeEinfuegen}>
                  {t('2FA-Code einfügen', 'Insert 2FA code')}
                </button>
              )}
              <button
                disabled={laeuft}
                onClick={() => void ausfuehren(() => integ.schliessen(d.id), () => t('Sitzung gesichert, Fenster geschlossen.', 'Session saved, window closed.'))}
              >
                {t('Sitzung sichern & schliessen', 'Save session & close')}
              </button>
            </div>
          )}
          {d.treiber === 'session' && (
            <>
              <form
                className="integ-form"
                onSubmit={(e) => {
                  e.preventDefault();
                  void ausfuehren(
                    () => integ.zugangSpeichern(d.id, benutzer.trim(), passwort === '' ? null : passwort),
                    () => t('Zugangsdaten gespeichert.', 'Credentials saved.'),
                  ).then((ok) => ok && setPasswort(''));
                }}
              >
                <h3>
                  {t('Zugangsdaten', 'Credentials')}
                  {d.hatZugang && <span className="leise"> · {t('gespeichert', 'stored')}</span>}
                </h3>
                <label className="integ-feld">
                  {t('Benutzername', 'User name')}
                  <input type="text" autoComplete="off" value={benutzer} onChange={(e) => setBenutzer(e.target.value)} />
                </label>
                <label className="integ-feld">
                  {t('Passwort', 'Password')}
                  <input
                    type="password"
                    autoComplete="new-password"
                    value={passwort}
                    placeholder={t('leer lassen = unverändert', 'leave empty = unchanged')}
                    onChange={(e) => setPasswort(e.target.value)}
                  />
                </label>
                {/* A blank user name would wipe the stored one. */}
                <button type="submit" disabled={laeuft || !benutzer.trim()}>
                  {t('Zugangsdaten speichern', 'Save credentials')}
                </button>
              </form>
              <form
                className="integ-form"
                onSubmit={(e) => {
                  e.preventDefault();
                  void ausfuehren(() => integ.totpSpeichern(d.id, schluessel), () => t('2FA-Schlüssel gespeichert.', '2FA key saved.')).then(
                    (ok) => ok && setSchluessel(''),
                  );
                }}
              >
                <label className="integ-feld">
                  <span>
                    {t('2FA-Schlüssel (TOTP)', '2FA key (TOTP)')}
                    {d.hatTotp && <span className="leise"> · {t('gespeichert', 'stored')}</span>}
                  </span>
                  <input
                    type="text"
                    autoComplete="off"
                    value={schluessel}
                    placeholder={t('Text-Schlüssel oder otpauth://-Adresse', 'text key or otpauth:// address')}
                    onChange={(e) => setSchluessel(e.target.value)}
                  />
                </label>
                <div className="integ-knoepfe">
                  {/* An empty key removes the stored one: only the removal button sends it. */}
                  <button type="submit" disabled={laeuft || !schluessel.trim()}>
                    {t('2FA-Schlüssel speichern', 'Save 2FA key')}
                  </button>
                  {d.hatTotp && (
                    <button type="button" disabled={laeuft} onClick={totpEntfernen}>
                      {t('2FA-Schlüssel entfernen', 'Remove 2FA key')}
                    </button>
                  )}
                </div>
              </form>
            </>
          )}
        </>
      )}
    </div>
  );
}
