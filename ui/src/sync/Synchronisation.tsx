// The sub-tab "⇄ Synchronisation": the one-way mirror of local folders into
// the personal area. The configuration is edited and saved as a whole record;
// the state shown is the back end's status, followed through `sync-changed`.
import { useEffect, useRef, useState } from 'react';
import { dialog, fehlerText, listen } from '../bruecke';
import { Frage, ZielWahl } from '../dateien/Dialoge';
import { anmeldung, sync } from '../lib/befehle';
import { t } from '../lib/sprache';
import {
  PERSO,
  imPapierkorb,
  mitAusschluss,
  neuesPaar,
  syncConfigLesen,
  syncStatusLesen,
  zielAnzeige,
  zustandsZeile,
  type PaarStatus,
  type SyncConfig,
  type SyncPaar,
  type SyncStatus,
} from './logik';

const ANMELDUNG_FEHLT = t(
  'Dafür muss die Anmeldung gespeichert sein: abmelden und mit „Angemeldet bleiben“ neu anmelden.',
  'This needs a saved sign-in: sign out and sign in again with “Stay signed in”.',
);

export function Synchronisation() {
  const [config, setConfig] = useState<SyncConfig | null>(null);
  const [status, setStatus] = useState<SyncStatus | null>(null);
  const [gespeichert, setGespeichert] = useState(false);
  const [fehler, setFehler] = useState('');
  const [entfernen, setEntfernen] = useState<SyncPaar | null>(null);
  const [zielFuer, setZielFuer] = useState<SyncPaar | null>(null);
  const lebt = useRef(true);
  // The newest record (the last answer), and the saves one after another:
  // each change is made to the record the save before it left.
  const neuester = useRef<SyncConfig | null>(null);
  const kette = useRef<Promise<unknown>>(Promise.resolve());

  useEffect(() => {
    lebt.current = true;
    sync.config().then(
      (c) => {
        neuester.current = syncConfigLesen(c);
        if (lebt.current) setConfig(neuester.current);
      },
      (e) => lebt.current && setFehler(fehlerText(e)),
    );
    sync.status().then((s) => lebt.current && setStatus(syncStatusLesen(s)), () => undefined);
    anmeldung.hatGespeicherteAnmeldung().then((g) => lebt.current && setGespeichert(g === true), () => undefined);
    const weg = listen('sync-changed', (e) => lebt.current && setStatus(syncStatusLesen(e.payload)));
    return () => {
      lebt.current = false;
      void weg.then((f) => f(), () => undefined);
    };
  }, []);

  /** Saves the change made to the newest record, after the saves before it; the answer replaces the record, a failure keeps it. */
  const speichernOderWerfen = (aenderung: (c: SyncConfig) => SyncConfig): Promise<void> => {
    const lauf = kette.current.then(async () => {
      if (!neuester.current) return;
      const antwort = syncConfigLesen(await sync.speichern(aenderung(neuester.current)));
      neuester.current = antwort;
      if (lebt.current) setConfig(antwort);
    });
    kette.current = lauf.catch(() => undefined);
    return lauf;
  };
  const speichern = async (aenderung: (c: SyncConfig) => SyncConfig): Promise<void> => {
    setFehler('');
    await speichernOderWerfen(aenderung).catch((e) => lebt.current && setFehler(fehlerText(e)));
  };

  if (!config) return fehler ? <p className="fehler">{fehler}</p> : <p className="leise">{t('Lade …', 'Loading …')}</p>;

  const pausiert = status?.paused === true;
  // Pairs are told apart by their folder: no two overlap.
  const paarAendern = (paar: SyncPaar, aenderung: Partial<SyncPaar>) =>
    void speichern((c) => ({ ...c, pairs: c.pairs.map((p) => (p.localDir === paar.localDir ? { ...p, ...aenderung } : p)) }));

  const ordnerHinzufuegen = async () => {
    setFehler('');
    let wahl: string | string[] | null;
    try {
      wahl = await dialog.open({ directory: true, title: t('Ordner zum Synchronisieren wählen', 'Choose a folder to synchronise') });
    } catch (e) {
      setFehler(fehlerText(e));
      return;
    }
    const ordner = Array.isArray(wahl) ? wahl[0] : wahl;
    if (!ordner) return;
    await speichern((c) => ({
      ...c,
      enabled: c.enabled || (c.pairs.length === 0 && gespeichert),
      pairs: [...c.pairs, neuesPaar(ordner)],
    }));
  };

  const paarEntfernen = (paar: SyncPaar) =>
    speichernOderWerfen((c) => {
      const rest = c.pairs.filter((p) => p.localDir !== paar.localDir);
      return { ...c, enabled: rest.length > 0 && c.enabled, pairs: rest };
    });

  const einschaltbar = gespeichert && config.pairs.length > 0;
  return (
    <section className="karte sync">
      <h2>{t('⇄ Ordner synchronisieren', '⇄ Synchronise folders')}</h2>
      <label className="haken">
        <input
          type="checkbox"
          checked={config.enabled}
          disabled={!config.enabled && !einschaltbar}
          onChange={(e) => {
            const an = e.target.checked;
            void speichern((c) => ({ ...c, enabled: an }));
          }}
        />{' '}
        {t('Synchronisation aktivieren', 'Turn on synchronisation')}
      </label>
      <p className="leise">
        {t(
          'Änderungen in den gewählten Ordnern auf diesem Computer werden automatisch in den persönlichen Bereich hochgeladen. Die Richtung ist nur PC → Cloud: Auf dem Computer wird nie etwas gelöscht oder verändert.',
          'Changes in the chosen folders on this computer are uploaded to the personal area automatically. The direction is PC → cloud only: nothing is ever deleted or changed on the computer.',
        )}
        {config.enabled &&
          t(
            ' Beim Schliessen des Fensters läuft das Programm im Infobereich (Tray) weiter.',
            ' When the window is closed, the program keeps running in the notification area (tray).',
          )}
      </p>
      {!config.enabled && !gespeichert && <p className="hinweis">{ANMELDUNG_FEHLT}</p>}
      {!config.enabled && gespeichert && config.pairs.length === 0 && (
        <p className="hinweis">{t('Zuerst unten einen Ordner hinzufügen.', 'First add a folder below.')}</p>
      )}
      <label className="haken">
        <input
          type="checkbox"
          checked={config.autostart}
          onChange={(e) => {
            const an = e.target.checked;
            void speichern((c) => ({ ...c, autostart: an }));
          }}
        />{' '}
        {t('Mit dem Computer starten (im Infobereich)', 'Start with the computer (in the notification area)')}
      </label>
      {config.enabled && (
        <div className="knoepfe links">
          <button disabled={pausiert} onClick={() => void sync.jetzt().catch((e) => setFehler(fehlerText(e)))}>
            {t('⟳ Jetzt abgleichen', '⟳ Sync now')}
          </button>
          <button onClick={() => void sync.pausieren(!pausiert).catch((e) => setFehler(fehlerText(e)))}>
            {pausiert ? t('▶ Fortsetzen', '▶ Resume') : t('⏸ Alles pausieren', '⏸ Pause all')}
          </button>
        </div>
      )}
      {fehler && (
        <p className="fehler" role="alert">
          {fehler}
        </p>
      )}

      {config.pairs.map((paar, i) => (
        <Paar
          key={paar.id || `neu-${i}`}
          paar={paar}
          status={status?.pairs.find((s) => s.id === paar.id) ?? null}
          an={config.enabled}
          einschaltbar={gespeichert}
          einschalten={() => void speichern((c) => ({ ...c, enabled: true }))}
          aendern={(a) => paarAendern(paar, a)}
          zielAendern={() => setZielFuer(paar)}
          entfernen={() => setEntfernen(paar)}
          fehlerSetzen={setFehler}
        />
      ))}
      <div className="knoepfe links">
        <button onClick={() => void ordnerHinzufuegen()}>{t('＋ Ordner hinzufügen', '＋ Add folder')}</button>
      </div>

      {status && status.log.length > 0 && (
        <details className="protokoll">
          <summary>{t('Letzte Ereignisse', 'Recent events')}</summary>
          <ul>
            {status.log.map((z, i) => (
              <li key={i}>{z}</li>
            ))}
          </ul>
        </details>
      )}

      {entfernen && (
        <Frage
          titel={t('Ordner entfernen?', 'Remove folder?')}
          knopf={t('Entfernen', 'Remove')}
          bestaetigen={() => paarEntfernen(entfernen)}
          schliessen={() => setEntfernen(null)}
        >
          <p>
            {t(
              `„${entfernen.localDir}“ wird nicht mehr synchronisiert. Die Dateien bleiben auf dem Computer und im persönlichen Bereich erhalten.`,
              `“${entfernen.localDir}” will no longer be synchronised. The files stay on the computer and in the personal area.`,
            )}
          </p>
        </Frage>
      )}
      {zielFuer && (
        <ZielWahl
          titel={t('Ziel im persönlichen Bereich', 'Target in the personal area')}
          knopf={t('Als Ziel wählen', 'Choose as target')}
          wurzel={PERSO}
          start={zielFuer.remoteDir}
          hinweis={t(
            `Bisheriges Ziel: ${zielFuer.remoteDir}. Ein neues Ziel beginnt den Abgleich von vorn; bereits gleiche Dateien werden nicht erneut hochgeladen.`,
            `Current target: ${zielFuer.remoteDir}. A new target starts the comparison afresh; files that are already the same are not uploaded again.`,
          )}
          pruefen={(z) => (imPapierkorb(z) ? t('Der Papierkorb kann kein Ziel sein.', "The trash can't be a target.") : null)}
          bestaetigen={(ziel) =>
            speichernOderWerfen((c) => ({
              ...c,
              pairs: c.pairs.map((p) => (p.localDir === zielFuer.localDir ? { ...p, remoteDir: ziel } : p)),
            }))
          }
          schliessen={() => setZielFuer(null)}
        />
      )}
    </section>
  );
}

interface PaarProps {
  paar: SyncPaar;
  status: PaarStatus | null;
  an: boolean;
  einschaltbar: boolean;
  einschalten: () => void;
  aendern: (a: Partial<SyncPaar>) => void;
  zielAendern: () => void;
  entfernen: () => void;
  fehlerSetzen: (text: string) => void;
}

function Paar({ paar, status, an, einschaltbar, einschalten, aendern, zielAendern, entfernen, fehlerSetzen }: PaarProps) {
  const [hinweis, setHinweis] = useState('');
  const ausschliessen = async () => {
    setHinweis('');
    let wahl: string | string[] | null;
    try {
      wahl = await dialog.open({ directory: true, defaultPath: paar.localDir, title: t('Unterordner ausschliessen', 'Exclude a sub-folder') });
    } catch (e) {
      fehlerSetzen(fehlerText(e));
      return;
    }
    const ordner = Array.isArray(wahl) ? wahl[0] : wahl;
    if (!ordner) return;
    const exclude = mitAusschluss(paar, ordner);
    if (exclude === null)
      return setHinweis(
        t('Bitte einen Unterordner innerhalb des synchronisierten Ordners wählen.', 'Please choose a sub-folder inside the synchronised folder.'),
      );
    if (exclude !== paar.exclude) aendern({ exclude });
  };
  const s = status;
  return (
    <div className="paar" data-ordner={paar.localDir}>
      <div className="paar-kopf">
        <div className="fuell">
          <div className="pfad">💻 {paar.localDir}</div>
          <div className="leise">
            {t('→ 🏠 Persönlicher Bereich', '→ 🏠 Personal area')}
            {zielAnzeige(paar.remoteDir)}
          </div>
        </div>
        <button onClick={zielAendern}>{t('Ziel ändern', 'Change target')}</button>
        <button onClick={() => aendern({ paused: !paar.paused })}>{paar.paused ? t('▶ Fortsetzen', '▶ Resume') : t('⏸ Pausieren', '⏸ Pause')}</button>
        <button onClick={entfernen}>{t('Entfernen', 'Remove')}</button>
      </div>
      {an ? (
        <p className="paar-zustand" role="status">
          {zustandsZeile(s ?? { id: paar.id, state: paar.paused ? 'paused' : 'idle', message: null, done: 0, total: 0, files: 0, localFiles: 0, lastSync: null, pendingDeletes: 0, problems: [] })}
        </p>
      ) : (
        <p className="paar-zustand hinweis">
          {t('Synchronisation ist ausgeschaltet – aus diesem Ordner wird nichts hochgeladen.', 'Sync is off – nothing is uploaded from this folder.')}{' '}
          {einschaltbar ? <button onClick={einschalten}>{t('Jetzt einschalten', 'Turn on now')}</button> : ANMELDUNG_FEHLT}
        </p>
      )}
      {s && s.pendingDeletes > 0 && (
        <div className="frage">
          <p>
            {t(
              `${s.pendingDeletes} Dateien wurden auf dem Computer gelöscht. Auch im persönlichen Bereich löschen? Sie kommen dort in den Ordner „_Papierkorb“ (30 Tage).`,
              `${s.pendingDeletes} files were deleted on the computer. Delete them in the personal area too? They go to the folder “_Papierkorb” there (30 days).`,
            )}
          </p>
          <div className="knoepfe links">
            <button onClick={() => void sync.loeschungenBeantworten(paar.id, false).catch((e) => fehlerSetzen(fehlerText(e)))}>
              {t('Auf dem Server behalten', 'Keep on the server')}
            </button>
            <button onClick={() => void sync.loeschungenBeantworten(paar.id, true).catch((e) => fehlerSetzen(fehlerText(e)))}>
              {t('In den Papierkorb', 'Move to the trash')}
            </button>
          </div>
        </div>
      )}
      <label className="haken" title={t('Lokal gelöschte Dateien kommen auf dem Server in den Papierkorb (30 Tage)', 'Files deleted locally go to the trash on the server (30 days)')}>
        <input type="checkbox" checked={paar.mirrorDeletes} onChange={(e) => aendern({ mirrorDeletes: e.target.checked })} />{' '}
        {t('Löschungen übernehmen (in den Papierkorb)', 'Mirror deletions (to the trash)')}
      </label>
      <label className="haken">
        <input type="checkbox" checked={paar.skipHidden} onChange={(e) => aendern({ skipHidden: e.target.checked })} />{' '}
        {t('Versteckte Dateien überspringen', 'Skip hidden files')}
      </label>
      <div className="knoepfe links">
        <button onClick={() => void ausschliessen()}>{t('🚫 Unterordner ausschliessen …', '🚫 Exclude a sub-folder …')}</button>
      </div>
      {hinweis && (
        <p className="fehler" role="alert">
          {hinweis}
        </p>
      )}
      {paar.exclude.length > 0 && (
        <div className="ausschluesse">
          <span>{t('Nicht synchronisiert:', 'Not synchronised:')}</span>
          <ul>
            {paar.exclude.map((x) => (
              <li key={x}>
                <span className="pfad">{x}</span>{' '}
                <button className="link" onClick={() => aendern({ exclude: paar.exclude.filter((y) => y !== x) })}>
                  {t('Wieder synchronisieren', 'Synchronise again')}
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
      {s && s.problems.length > 0 && (
        <details className="probleme" open>
          <summary>{t(`⚠ ${s.problems.length} Datei(en) nicht in der Cloud`, `⚠ ${s.problems.length} file(s) not in the cloud`)}</summary>
          <ul>
            {s.problems.map((p, i) => (
              <li key={`${i}:${p.path}`}>
                <span className="pfad">{p.path || paar.localDir}</span> – {p.reason}{' '}
                {p.retry && (
                  <button onClick={() => void sync.erneut(paar.id, p.path).catch((e) => fehlerSetzen(fehlerText(e)))}>
                    {t('⟳ Erneut hochladen', '⟳ Upload again')}
                  </button>
                )}
              </li>
            ))}
          </ul>
        </details>
      )}
    </div>
  );
}
