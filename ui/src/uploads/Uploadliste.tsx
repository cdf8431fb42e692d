// The upload list of one area (the archive's inbox or the personal area), the
// list followed through its event, and the archive's inbox.
import { useEffect, useRef, useState } from 'react';
import { dialog, fehlerText, fenster, listen } from '../bruecke';
import { satz, texte, zahl } from '../lib/antwort';
import { uploads as befehle } from '../lib/befehle';
import { t } from '../lib/sprache';
import { alsFehler, anteil, eingangErgebnis, gewaehltePfade, offen, uploadsLesen, zeilenTexte, ziehenLesen, type Upload } from './liste';

/** The whole upload list: `uploads` once, then every `uploads-changed`; null until the first answer. */
export function useUploads(): Upload[] | null {
  const [eintraege, setEintraege] = useState<Upload[] | null>(null);
  useEffect(() => {
    let lebt = true;
    let ereignisDa = false;
    const weg = listen('uploads-changed', (e) => {
      if (!lebt) return;
      ereignisDa = true;
      setEintraege(uploadsLesen(e.payload));
    });
    // An answer that comes after an event is older than it.
    befehle.liste().then((a) => lebt && !ereignisDa && setEintraege(uploadsLesen(a)), () => undefined);
    return () => {
      lebt = false;
      void weg.then((f) => f(), () => undefined);
    };
  }, []);
  return eintraege;
}

const still = (p: Promise<unknown>) => void p.catch(() => undefined);

export function Uploadliste({ titel, eintraege }: { titel: string; eintraege: Upload[] }) {
  return (
    <section className="uploadliste" aria-label={titel}>
      <div className="panelkopf">
        <strong>{titel}</strong>
        {eintraege.some((u) => !offen(u)) && <button onClick={() => still(befehle.erledigteEntfernen())}>{t('Erledigte entfernen', 'Remove finished')}</button>}
      </div>
      {eintraege.length === 0 ? (
        <p className="leise">{t('Noch nichts hochgeladen', 'Nothing uploaded yet')}</p>
      ) : (
        eintraege.map((u) => {
          const { zustand, meldung } = zeilenTexte(u);
          return (
            <div key={u.id} className={`job upload ${u.state}${alsFehler(u) ? ' fehlerhaft' : ''}`} data-id={u.id}>
              <span className="jobname" title={u.name}>
                {u.name}
              </span>
              <progress max={100} value={anteil(u)} />
              <span className="jobzustand">
                {zustand}
                {meldung && <span className={u.state === 'canceled' ? 'leise' : 'fehler'}> {meldung}</span>}
              </span>
              <span className="jobknoepfe">
                {offen(u) && (
                  <button title={t('Abbrechen', 'Cancel')} onClick={() => still(befehle.abbrechen(u.id))}>
                    ✕
                  </button>
                )}
              </span>
            </div>
          );
        })
      )}
    </section>
  );
}

/**
 * The archive's inbox "/Upload": a drop zone with the two pickers, the line
 * about the last batch and the list of the inbox's uploads. While it is shown,
 * files dropped anywhere on the window go in here when `fallen` is set.
 */
export function Eingang({ fallen = true }: { fallen?: boolean }) {
  const alle = useUploads();
  // The endings the inbox takes, asked once; the file picker waits for them.
  const endungen = useRef<Promise<string[]> | null>(null);
  const [zeile, setZeile] = useState<{ text: string; fehler: boolean } | null>(null);
  const [ueber, setUeber] = useState(false);
  const lebt = useRef(true);

  const hochladen = async (pfade: string[]) => {
    if (!pfade.length) return;
    try {
      const a = satz(await befehle.einreihen(pfade, null, null));
      if (lebt.current) setZeile({ text: eingangErgebnis(zahl(a.accepted), zahl(a.skipped)), fehler: false });
    } catch (e) {
      if (lebt.current) setZeile({ text: fehlerText(e), fehler: true });
    }
  };
  const waehlen = async (ordner: boolean) => {
    try {
      const medien = ordner ? [] : await (endungen.current ?? Promise.resolve([]));
      const a = await dialog.open(
        ordner
          ? { multiple: true, directory: true, title: t('Ordner auswählen', 'Choose folders') }
          : {
              multiple: true,
              title: t('Dateien auswählen', 'Choose files'),
              filters: medien.length ? [{ name: t('Audio und Video', 'Audio and video'), extensions: medien }] : undefined,
            },
      );
      await hochladen(gewaehltePfade(a));
    } catch (e) {
      if (lebt.current) setZeile({ text: fehlerText(e), fehler: true });
    }
  };

  useEffect(() => {
    lebt.current = true;
    endungen.current = befehle.endungen().then(texte, () => []);
    return () => {
      lebt.current = false;
    };
  }, []);
  useEffect(() => {
    if (!fallen) return;
    const weg = fenster.beiZiehen((roh) => {
      const z = ziehenLesen(roh);
      if (!z || !lebt.current) return;
      setUeber(z.type === 'enter' || z.type === 'over');
      if (z.type === 'drop') void hochladen(z.paths);
    });
    return () => {
      setUeber(false);
      void weg.then((f) => f(), () => undefined);
    };
    // The handler reads nothing that changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [fallen]);

  return (
    <div className="eingang">
      <div className={ueber ? 'ablagezone ueber' : 'ablagezone'}>
        <p>
          <strong>{t('Dateien oder ganze Ordner hierher ziehen', 'Drag files or whole folders here')}</strong>
        </p>
        <div className="knoepfe links">
          <button onClick={() => void waehlen(false)}>{t('Dateien auswählen …', 'Choose files …')}</button>
          <button onClick={() => void waehlen(true)}>{t('Ordner auswählen …', 'Choose folders …')}</button>
        </div>
        <p className="leise">
          {t(
            'Erlaubt sind Audio- und Videodateien (z. B. mp3, m4b, flac, mp4, mkv). Ordner wie „Künstler/Album“ oder „Serie/Staffel 1“ bleiben erhalten. Andere Dateien darin werden übersprungen.',
            'Audio and video files are allowed (e.g. mp3, m4b, flac, mp4, mkv). Folders such as “Artist/Album” or “Series/Season 1” are kept. Other files in them are skipped.',
          )}
        </p>
        <p className="leise">
          {t(
            'Jede Datei wird auf Viren geprüft. Hochgeladenes ist danach für dich nicht mehr sichtbar.',
            'Every file is checked for viruses. Once uploaded, it is no longer visible to you.',
          )}
        </p>
      </div>
      {zeile && (
        <p className={zeile.fehler ? 'eingang-zeile fehler' : 'eingang-zeile'} role="status">
          {zeile.text}
        </p>
      )}
      <Uploadliste titel="Uploads" eintraege={(alle ?? []).filter((u) => u.area === 'upload')} />
    </div>
  );
}
