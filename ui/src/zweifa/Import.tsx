// Taking over the codes of another app: an export file, Google's export QR
// codes (several parts add up), an encrypted export with its password.
import { useEffect, useRef, useState } from 'react';
import { dialog, fehlerText } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { zahl } from '../lib/antwort';
import { englisch, t } from '../lib/sprache';
import { auth, type Quelle } from './befehle';
import { BildWaehlen, qrAusBild } from './Hinzufuegen';
import { formatName, pruefungLesen, type ImportPruefung } from './logik';

export function Import({ anfang, schliessen }: { anfang: string | null; schliessen: () => void }) {
  const [quelle, setQuelle] = useState<Quelle | null>(null);
  const [pruefung, setPruefung] = useState<ImportPruefung | null>(null);
  const [gewaehlt, setGewaehlt] = useState<Set<number>>(new Set());
  const [passwort, setPasswort] = useState('');
  const [fehler, setFehler] = useState('');
  const [fertig, setFertig] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const begonnen = useRef(false);

  const pruefen = async (q: Quelle, pw: string | null, anhaengen: boolean) => {
    setLaeuft(true);
    setFehler('');
    try {
      const p = pruefungLesen(await auth.importPruefen(q, pw, anhaengen));
      setQuelle(q);
      setPruefung(p);
      setGewaehlt(new Set(p.eintraege.filter((e) => !e.doppelt).map((e) => e.nr)));
    } catch (e) {
      setFehler(fehlerText(e));
    }
    setLaeuft(false);
  };
  useEffect(() => {
    if (anfang && !begonnen.current) {
      begonnen.current = true;
      void pruefen({ text: anfang }, null, false);
    }
  }, [anfang]);

  const dateiWaehlen = async () => {
    const pfad = await dialog.open({ title: t('Export-Datei wählen', 'Choose the export file') }).catch((e) => {
      setFehler(fehlerText(e));
      return null;
    });
    if (typeof pfad === 'string') await pruefen({ pfad }, null, false);
  };
  const bild = async (f: File, anhaengen: boolean) => {
    setFehler('');
    const r = await qrAusBild(f);
    if ('fehler' in r) return setFehler(r.fehler);
    await pruefen({ text: r.text }, null, anhaengen);
  };
  const uebernehmen = async () => {
    setLaeuft(true);
    setFehler('');
    try {
      const n = zahl(await auth.importUebernehmen([...gewaehlt]), gewaehlt.size);
      const loeschen = quelle && 'pfad' in quelle ? t('Lösche jetzt die Export-Datei – sie enthält deine Schlüssel. ', 'Delete the export file now – it holds your keys. ') : '';
      setFertig(
        t(`${n} 2FA-Code(s) übernommen.`, `${n} 2FA code(s) taken over.`) +
          ' ' +
          loeschen +
          t(
            'Die Codes in der alten App erst entfernen, wenn du hier eine Anmeldung ausprobiert hast.',
            'Remove the codes from the old app only after you have tried a sign-in here.',
          ),
      );
    } catch (e) {
      setFehler(fehlerText(e));
    }
    setLaeuft(false);
  };
  const zu = () => {
    void auth.importVerwerfen().catch(() => undefined);
    schliessen();
  };

  const format = pruefung ? formatName(pruefung.format, englisch()) : '';
  return (
    <Dialog titel={t('⤓ 2FA-Codes aus anderer App übernehmen', '⤓ Take over 2FA codes from another app')} breit>
      {fertig ? (
        <p role="status">{fertig}</p>
      ) : !pruefung ? (
        <>
          <div className="knoepfe links">
            <button disabled={laeuft} onClick={() => void dateiWaehlen()}>
              {t('Export-Datei wählen …', 'Choose export file …')}
            </button>
            <BildWaehlen text={t('Export-QR-Code aus Bild …', 'Export QR code from picture …')} disabled={laeuft} gewaehlt={(f) => void bild(f, false)} />
          </div>
          <ul className="leise">
            <li>{t('Google Authenticator: ⋮ → Konten übertragen → Konten exportieren (QR-Codes)', 'Google Authenticator: ⋮ → Transfer accounts → Export accounts (QR codes)')}</li>
            <li>{t('Aegis: Einstellungen → Import & Export → Exportieren', 'Aegis: Settings → Import & Export → Export')}</li>
            <li>{t('2FAS: Einstellungen → 2FAS-Sicherung → Exportieren', '2FAS: Settings → 2FAS Backup → Export')}</li>
            <li>{t('andOTP: Sicherungen → Exportieren (JSON)', 'andOTP: Backups → Export (JSON)')}</li>
            <li>{t('FreeOTP+: ⋮ → Exportieren (JSON oder URI-Liste)', 'FreeOTP+: ⋮ → Export (JSON or URI list)')}</li>
            <li>{t('Bitwarden: Werkzeuge → Tresor exportieren (.json, unverschlüsselt)', 'Bitwarden: Tools → Export vault (.json, unencrypted)')}</li>
            <li>{t('Ente Auth und Proton Pass: Export als Liste mit otpauth://-Adressen', 'Ente Auth and Proton Pass: export as a list of otpauth:// addresses')}</li>
            <li>{t('Authy und Microsoft Authenticator bieten keinen Export.', 'Authy and Microsoft Authenticator offer no export.')}</li>
          </ul>
        </>
      ) : pruefung.passwortNoetig ? (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            if (quelle) void pruefen(quelle, passwort, false);
          }}
        >
          <p>
            {t(
              `Der ${format}-Export ist verschlüsselt. Bitte das Passwort eingeben, das du beim Exportieren gewählt hast.`,
              `The ${format} export is encrypted. Please enter the password you chose when exporting.`,
            )}
          </p>
          <label htmlFor="zf-export-pw">{t('Passwort des Exports', "The export's password")}</label>
          <input id="zf-export-pw" type="password" autoFocus value={passwort} onChange={(e) => setPasswort(e.target.value)} />
          <div className="knoepfe links">
            <button type="submit" className="haupt" disabled={!passwort || laeuft}>
              {t('Entschlüsseln', 'Decrypt')}
            </button>
          </div>
        </form>
      ) : (
        <>
          <p role="status">{t(`${format}: ${pruefung.eintraege.length} 2FA-Code(s) gefunden.`, `${format}: ${pruefung.eintraege.length} 2FA code(s) found.`)}</p>
          {pruefung.von > 1 && (
            <div className="knoepfe links">
              <span>
                {t(
                  `QR-Code ${pruefung.teil} von ${pruefung.von} eingelesen. Bitte auch die übrigen QR-Codes einlesen – die Liste wächst mit.`,
                  `QR code ${pruefung.teil} of ${pruefung.von} read. Please read the other QR codes too – the list grows with them.`,
                )}
              </span>
              <BildWaehlen text={t('Nächsten QR-Code aus Bild …', 'Next QR code from picture …')} disabled={laeuft} gewaehlt={(f) => void bild(f, true)} />
            </div>
          )}
          <div className="import-liste">
            {pruefung.eintraege.map((e) => (
              <label key={e.nr} className="import-zeile">
                <input
                  type="checkbox"
                  checked={gewaehlt.has(e.nr)}
                  onChange={(x) =>
                    setGewaehlt((g) => {
                      const n = new Set(g);
                      if (x.target.checked) n.add(e.nr);
                      else n.delete(e.nr);
                      return n;
                    })
                  }
                />{' '}
                <strong>{e.titel}</strong> <span className="leise">{e.konto}</span>
                {e.doppelt && <span className="warnung"> {t('schon vorhanden', 'already there')}</span>}
              </label>
            ))}
          </div>
          {pruefung.uebersprungen.length > 0 && (
            <details className="import-uebersprungen" open>
              <summary>{t(`${pruefung.uebersprungen.length} übersprungen`, `${pruefung.uebersprungen.length} skipped`)}</summary>
              <ul>
                {pruefung.uebersprungen.map((u, i) => (
                  <li key={i}>{u}</li>
                ))}
              </ul>
            </details>
          )}
          <div className="knoepfe links">
            <button className="haupt" disabled={gewaehlt.size === 0 || laeuft} onClick={() => void uebernehmen()}>
              {t(`${gewaehlt.size} übernehmen`, `Take over ${gewaehlt.size}`)}
            </button>
          </div>
        </>
      )}
      <Fehlerzeile text={fehler} />
      <div className="knoepfe">
        <button onClick={zu}>{t('Schliessen', 'Close')}</button>
      </div>
    </Dialog>
  );
}
