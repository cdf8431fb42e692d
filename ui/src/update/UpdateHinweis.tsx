// The update notice at the root of the page: silent checks 3 s after start
// and every 6 hours, manual checks on request, the update dialog.
import { useEffect, useRef, useState } from 'react';
import { fehlerText, listen, openUrl } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { satz, zahl } from '../lib/antwort';
import { aktualisierung } from '../lib/befehle';
import { groesse } from '../lib/format';
import { fensterFuerAnmeldung } from '../lib/fensterplatz';
import { t } from '../lib/sprache';
import { angebotLesen, dialogZeigen, PRUEF_ABSTAND, verschieben, type Angebot } from './angebot';

export function UpdateHinweis({ anmeldeseite }: { anmeldeseite: boolean }) {
  const [angebot, setAngebot] = useState<Angebot | null>(null);
  const [offen, setOffen] = useState(false);
  const [kleinerDialog, setKleinerDialog] = useState<string | null>(null);
  const [laeuft, setLaeuft] = useState(false);
  const [fehler, setFehler] = useState('');
  const [fortschritt, setFortschritt] = useState<{ downloaded: number; total: number } | null>(null);
  const vergroessert = useRef(false);

  useEffect(() => {
    let lebt = true;
    const pruefen = async (manuell: boolean) => {
      try {
        const a = angebotLesen(await aktualisierung.pruefen());
        if (!lebt) return;
        if (a.available && a.version) {
          setAngebot(a);
          if (dialogZeigen(a, manuell, Date.now())) setOffen(true);
        } else if (manuell) setKleinerDialog(t(`Du hast die neueste Version (${a.current}).`, `You have the latest version (${a.current}).`));
      } catch (e) {
        if (lebt && manuell) setKleinerDialog(t('Prüfung fehlgeschlagen: ', 'Check failed: ') + fehlerText(e));
      }
    };
    const erst = setTimeout(() => void pruefen(false), 3000);
    const immer = setInterval(() => void pruefen(false), PRUEF_ABSTAND);
    const manuell = () => void pruefen(true);
    window.addEventListener('kv-update-check', manuell);
    const weg = listen('update-progress', (e) => {
      const s = satz(e.payload);
      if (lebt) setFortschritt({ downloaded: zahl(s.downloaded), total: zahl(s.total) });
    });
    return () => {
      lebt = false;
      clearTimeout(erst);
      clearInterval(immer);
      window.removeEventListener('kv-update-check', manuell);
      void weg.then((f) => f(), () => undefined);
    };
  }, []);

  // On the sign-in page the window grows while the dialog is open.
  useEffect(() => {
    const gross = offen && anmeldeseite;
    if (gross === vergroessert.current) return;
    vergroessert.current = gross;
    if (anmeldeseite) void fensterFuerAnmeldung(gross);
  }, [offen, anmeldeseite]);

  const installieren = async () => {
    setLaeuft(true);
    setFehler('');
    try {
      await aktualisierung.installieren();
    } catch (e) {
      setFehler(fehlerText(e));
      setLaeuft(false);
    }
  };

  const a = angebot;
  return (
    <>
      {a && !offen && anmeldeseite && (
        <button className="update-knopf" title={t('Neuerungen anzeigen und aktualisieren', 'Show what is new and update')} onClick={() => setOffen(true)}>
          {t(`🎉 Version ${a.version} verfügbar – anzeigen`, `🎉 Version ${a.version} available – show`)}
        </button>
      )}
      {a && offen && (
        <Dialog titel={a.mandatory ? t('⚠ Wichtiges Update', '⚠ Important update') : t('🎉 Neue Version verfügbar', '🎉 New version available')} breit>
          <p>
            {t(`Version ${a.version} ist da (installiert: ${a.current}).`, `Version ${a.version} is here (installed: ${a.current}).`)}
            {a.mandatory ? t(' Dieses Update ist nötig, damit Korvane Download weiter funktioniert.', ' This update is needed for Korvane Download to keep working.') : ''}
          </p>
          {a.notes && <pre className="notizen">{a.notes}</pre>}
          {laeuft && (
            <p>
              <progress max={100} value={fortschritt && fortschritt.total > 0 ? Math.min(100, (fortschritt.downloaded / fortschritt.total) * 100) : 0} />{' '}
              {fortschritt && fortschritt.total > 0
                ? t(`${groesse(fortschritt.downloaded)} von ${groesse(fortschritt.total)}`, `${groesse(fortschritt.downloaded)} of ${groesse(fortschritt.total)}`)
                : t('Starte …', 'Starting …')}
            </p>
          )}
          {!a.canInstall && (
            <p className="hinweis">
              {t(
                'Diese Installation kann sich nicht selbst aktualisieren – bitte das neue Paket von der Download-Seite installieren.',
                'This installation cannot update itself – please install the new package from the download page.',
              )}
            </p>
          )}
          {a.canInstall && a.fragtKennwort && (
            <p className="leise">{t('Linux fragt beim Aktualisieren einmal nach deinem Kennwort (Installation des Pakets).', 'Linux asks once for your password while updating (installation of the package).')}</p>
          )}
          <Fehlerzeile text={fehler} />
          <div className="knoepfe">
            {!a.mandatory && (
              <button
                disabled={laeuft}
                onClick={() => {
                  verschieben(a.version, Date.now());
                  setOffen(false);
                }}
              >
                {t('Später erinnern', 'Remind me later')}
              </button>
            )}
            {a.canInstall ? (
              <button className="haupt" disabled={laeuft} onClick={() => void installieren()}>
                {laeuft ? t('Wird aktualisiert …', 'Updating …') : t('Jetzt aktualisieren', 'Update now')}
              </button>
            ) : (
              <button className="haupt" onClick={() => void openUrl(a.downloadPage).catch((e) => setFehler(fehlerText(e)))}>
                {t('Download-Seite öffnen', 'Open download page')}
              </button>
            )}
          </div>
        </Dialog>
      )}
      {kleinerDialog !== null && (
        <Dialog titel="Updates">
          <p>{kleinerDialog}</p>
          <div className="knoepfe">
            <button className="haupt" onClick={() => setKleinerDialog(null)}>
              OK
            </button>
          </div>
        </Dialog>
      )}
    </>
  );
}
