// The card "🔒 Verschlüsselte Container (VeraCrypt)": the containers kept in
// the personal area with their locks and mounts, and the actions on them.
// The back end downloads, mounts, uploads and locks; the card picks names,
// sizes, algorithms and letters, checks them, and answers the two coded
// errors (another device's lock, a drive that stays mounted) with a question.
import { useState } from 'react';
import { Dialog, Fehlerzeile } from '../../Dialog';
import { dialog, fehlerText, openUrl } from '../../bruecke';
import { container } from '../../lib/befehle';
import { groesse } from '../../lib/format';
import { t } from '../../lib/sprache';
import { AusDemBereich, Erstellen, Loeschen, Oeffnen, Uebernehmen, Vorfassung } from './ContainerDialoge';
import { kodiert, phasenText, type ContainerZeile } from './logik';
import { useContainer } from './useContainer';

const VERACRYPT_SEITE = 'https://www.veracrypt.fr/en/Downloads.html';

type Offen =
  | { art: 'oeffnen'; zeile: ContainerZeile; readonly: boolean }
  | { art: 'erstellen' }
  | { art: 'uebernehmen'; pfad: string }
  | { art: 'bereich' }
  | { art: 'loeschen'; zeile: ContainerZeile }
  | { art: 'vorfassung'; zeile: ContainerZeile }
  | { art: 'trennen' }
  | { art: 'eingehaengt'; rest: string; nochmal: (force: boolean) => Promise<void> };

export function ContainerKarte() {
  const d = useContainer();
  const [offen, setOffen] = useState<Offen | null>(null);
  const [meldung, setMeldung] = useState('');
  const [schliesst, setSchliesst] = useState<string | null>(null);
  const [laeuft, setLaeuft] = useState(false);
  const w = d.werkzeug;
  const gesperrt = w !== null && !w.installed;

  /** Runs an action; its message shows, a drive that stays mounted asks, and everything is read again. */
  const aktion = async (fn: () => Promise<string>, nochmal?: (force: boolean) => Promise<void>) => {
    d.setFehler('');
    setMeldung('');
    try {
      setMeldung(await fn());
      setOffen(null);
    } catch (e) {
      const k = kodiert(e);
      if (k?.art === 'eingehaengt' && nochmal) setOffen({ art: 'eingehaengt', rest: k.rest, nochmal });
      else {
        setOffen(null);
        d.setFehler(fehlerText(e));
      }
    } finally {
      await d.neuLaden();
    }
  };

  const schliessen = (name: string, force: boolean): Promise<void> => {
    setSchliesst(name);
    return aktion(
      async () => {
        const hoch = (await container.schliessen(name, force)) === true;
        return hoch ? t(`„${name}“ geschlossen und hochgeladen.`, `“${name}” closed and uploaded.`)
          : t(`„${name}“ geschlossen (unverändert, kein Upload nötig).`, `“${name}” closed (unchanged, no upload needed).`);
      },
      (f) => schliessen(name, f),
    ).finally(() => {
      setSchliesst(null);
      d.fertig(name);
    });
  };

  const retten = (force: boolean): Promise<void> => {
    setLaeuft(true);
    return aktion(
      async () => String(await container.retten(force)),
      (f) => retten(f),
    ).finally(() => setLaeuft(false));
  };

  const dateiWaehlen = async () => {
    try {
      const wahl = await dialog.open({ title: t('Vorhandenen VeraCrypt-Container wählen', 'Choose an existing VeraCrypt container'), filters: [{ name: t('Alle Dateien', 'All files'), extensions: ['*'] }] });
      const pfad = Array.isArray(wahl) ? wahl[0] : wahl;
      if (pfad) setOffen({ art: 'uebernehmen', pfad });
    } catch (e) {
      d.setFehler(fehlerText(e));
    }
  };

  const fertigMit = (text: string, name?: string) => {
    setOffen(null);
    setMeldung(text);
    if (name) d.fertig(name);
    void d.neuLaden();
  };

  return (
    <section className="karte container">
      <h2>{t('🔒 Verschlüsselte Container (VeraCrypt)', '🔒 Encrypted containers (VeraCrypt)')}</h2>
      <p className="leise">
        {t(
          'Ein Container ist eine verschlüsselte Datei im persönlichen Bereich; geöffnet erscheint er als Laufwerk. Nur wer das Passwort kennt, sieht den Inhalt.',
          'A container is an encrypted file in the personal area; opened, it appears as a drive. Only who knows the password sees its content.',
        )}
      </p>
      {gesperrt && (
        <div className="hinweis">
          <p>{w.hint}</p>
          <div className="knoepfe links">
            <button onClick={() => void openUrl(VERACRYPT_SEITE).catch((e) => d.setFehler(fehlerText(e)))}>{t('VeraCrypt herunterladen', 'Download VeraCrypt')}</button>
            <button onClick={() => void d.neuLaden()}>{t('Erneut prüfen', 'Check again')}</button>
          </div>
        </div>
      )}
      {w?.adminPrompt && <p className="leise">{t('Linux: Beim Öffnen und Schliessen fragt das System nach dem Admin-Passwort.', 'Linux: opening and closing asks for the administrator password.')}</p>}
      {w && w.haengend.length > 0 && (
        <div className="hinweis" role="status">
          <p>
            {t(
              `VeraCrypt-Laufwerk ${w.haengend.join(', ')} ist eingehängt, aber Korvane führt es nicht als offen (z. B. nach einem Fehler). Bitte trennen, damit Änderungen hochgeladen werden.`,
              `VeraCrypt drive ${w.haengend.join(', ')} is mounted, but Korvane doesn't list it as open (e.g. after an error). Please disconnect it so that changes are uploaded.`,
            )}
          </p>
          <button disabled={laeuft || gesperrt} onClick={() => void retten(false)}>{t('Jetzt trennen', 'Disconnect now')}</button>
        </div>
      )}
      {d.zeilen === null ? (
        <p className="leise">{t('Lade …', 'Loading …')}</p>
      ) : d.zeilen.length === 0 ? (
        <p className="leise">{t('Noch keine Container.', 'No containers yet.')}</p>
      ) : (
        <ul className="container-liste">
          {d.zeilen.map((z) => {
            const f = d.fortschritt[z.name];
            const hatVorfassung = d.vorfassungen.some((v) => v.name === z.name);
            return (
              <li key={z.name} data-name={z.name}>
                <span className="fuell">
                  <strong>{z.name}</strong> <span className="leise">{groesse(z.size)}</span>
                  {z.mounted !== null ? (
                    <span>
                      {t(` · geöffnet als ${z.mounted}`, ` · open as ${z.mounted}`)}
                      {z.readonly && ` ${t('(nur lesen)', '(read-only)')}`}
                    </span>
                  ) : z.lock ? (
                    z.lockOwn ? (
                      <span> · {t('Sperre von diesem Gerät', 'Lock of this device')}</span>
                    ) : (
                      <span className="fehler"> · {t(`offen auf „${z.lock.geraet}“`, `open on “${z.lock.geraet}”`)}</span>
                    )
                  ) : null}
                  {f && (
                    <span className="fortschritt">
                      {' '}
                      {phasenText(f.phase)}
                      {f.total > 0 && ` ${t(`${f.done} von ${f.total}`, `${f.done} of ${f.total}`)}`}
                    </span>
                  )}
                </span>
                {z.mounted !== null ? (
                  <button disabled={gesperrt || schliesst === z.name} onClick={() => void schliessen(z.name, false)}>
                    {schliesst === z.name ? t('Schliesse …', 'Closing …') : t('Schliessen', 'Close')}
                  </button>
                ) : (
                  <>
                    <button disabled={gesperrt} onClick={() => setOffen({ art: 'oeffnen', zeile: z, readonly: false })}>{t('Öffnen', 'Open')}</button>
                    <button disabled={gesperrt} onClick={() => setOffen({ art: 'oeffnen', zeile: z, readonly: true })}>{t('Nur lesen', 'Read-only')}</button>
                    {hatVorfassung && (
                      <button
                        disabled={gesperrt}
                        title={t('Eine frühere Fassung dieses Containers vom Server zurückholen (Sicherung der letzten 24 Stunden)', 'Bring back an earlier version of this container from the server (backup of the last 24 hours)')}
                        onClick={() => setOffen({ art: 'vorfassung', zeile: z })}
                      >
                        {t('↩ Vorherige Fassung', '↩ Previous version')}
                      </button>
                    )}
                    <button disabled={gesperrt} onClick={() => setOffen({ art: 'loeschen', zeile: z })}>{t('Löschen', 'Delete')}</button>
                  </>
                )}
              </li>
            );
          })}
        </ul>
      )}
      <div className="knoepfe links">
        <button className="haupt" disabled={gesperrt} onClick={() => setOffen({ art: 'erstellen' })}>{t('＋ Neuer Container', '＋ New container')}</button>
        <button disabled={gesperrt} onClick={() => void dateiWaehlen()}>{t('Vorhandenen Container übernehmen …', 'Take over an existing container …')}</button>
        <button disabled={gesperrt} onClick={() => setOffen({ art: 'bereich' })}>{t('Aus dem persönlichen Bereich übernehmen …', 'Take over from the personal area …')}</button>
        <button disabled={gesperrt || laeuft} onClick={() => setOffen({ art: 'trennen' })}>{t('⏏ Alle Container-Laufwerke trennen', '⏏ Disconnect all container drives')}</button>
      </div>
      {meldung && <p className="hinweis" role="status">{meldung}</p>}
      <Fehlerzeile text={d.fehler} />

      {offen?.art === 'oeffnen' && (
        <Oeffnen zeile={offen.zeile} readonly={offen.readonly} werkzeug={w} schliessen={() => setOffen(null)}
          fertig={(text) => fertigMit(text, offen.zeile.name)} />
      )}
      {offen?.art === 'erstellen' && <Erstellen schliessen={() => setOffen(null)} fertig={(text, name) => fertigMit(text, name)} />}
      {offen?.art === 'uebernehmen' && <Uebernehmen pfad={offen.pfad} schliessen={() => setOffen(null)} fertig={(text, name) => fertigMit(text, name)} />}
      {offen?.art === 'bereich' && <AusDemBereich schliessen={() => setOffen(null)} fertig={(text) => fertigMit(text)} />}
      {offen?.art === 'loeschen' && <Loeschen zeile={offen.zeile} schliessen={() => setOffen(null)} fertig={(text) => fertigMit(text)} />}
      {offen?.art === 'vorfassung' && (
        <Vorfassung zeile={offen.zeile} versionen={d.vorfassungen.filter((v) => v.name === offen.zeile.name)} schliessen={() => setOffen(null)} fertig={(text) => fertigMit(text)} />
      )}
      {offen?.art === 'trennen' && (
        <Dialog titel={t('Alle Container-Laufwerke trennen?', 'Disconnect all container drives?')}>
          <p>
            {t(
              'Alle VeraCrypt-Laufwerke dieses Computers werden getrennt, auch solche, die hier nicht als offen angezeigt sind. Danach werden geänderte Container hochgeladen und die Sperren freigegeben.',
              'All VeraCrypt drives of this computer are disconnected, also those not shown as open here. Then changed containers are uploaded and the locks released.',
            )}
          </p>
          <div className="knoepfe">
            <button onClick={() => setOffen(null)}>{t('Abbrechen', 'Cancel')}</button>
            <button className="haupt" disabled={laeuft} onClick={() => void retten(false)}>{t('Trennen', 'Disconnect')}</button>
          </div>
        </Dialog>
      )}
      {offen?.art === 'eingehaengt' && <Eingehaengt rest={offen.rest} nochmal={offen.nochmal} schliessen={() => setOffen(null)} />}
    </section>
  );
}

/** A drive that stays mounted: try again, or force it. */
function Eingehaengt({ rest, nochmal, schliessen }: { rest: string; nochmal: (force: boolean) => Promise<void>; schliessen: () => void }) {
  const [laeuft, setLaeuft] = useState(false);
  const los = (force: boolean) => {
    setLaeuft(true);
    void nochmal(force).finally(() => setLaeuft(false));
  };
  return (
    <Dialog titel={t('Laufwerk lässt sich nicht trennen', "The drive can't be disconnected")}>
      <p>{rest}</p>
      <p className="leise">
        {t(
          'Bitte darin geöffnete Dateien, Ordner und Programme schliessen und erneut versuchen – oder das Trennen erzwingen (ungespeicherte Änderungen darin gehen dann verloren).',
          'Please close files, folders and programs open in it and try again – or force the disconnection (unsaved changes in it are then lost).',
        )}
      </p>
      <div className="knoepfe">
        <button onClick={schliessen}>{t('Abbrechen', 'Cancel')}</button>
        <button disabled={laeuft} onClick={() => los(false)}>{t('Erneut versuchen', 'Try again')}</button>
        <button className="haupt" disabled={laeuft} onClick={() => los(true)}>{t('Erzwingen', 'Force')}</button>
      </div>
    </Dialog>
  );
}
