// The download panel under the file browser: the persistent queue.
import { useEffect, useState } from 'react';
import { listen } from '../bruecke';
import { downloads } from '../lib/befehle';
import { schreiben, lesen, zahlLesen } from '../lib/speicher';
import { t } from '../lib/sprache';
import { ziehen } from '../lib/ziehen';
import { anteil, erledigt, jobsLesen, knoepfe, zeilenText, zusammenfassung, type Job } from './panel';

const HOEHE = 190;

export function DownloadPanel() {
  const [jobs, setJobs] = useState<Job[]>([]);
  const [zu, setZu] = useState(lesen('kv-downloads-zu') === '1');
  const [hoehe, setHoehe] = useState(zahlLesen('kv-queue-hoehe', HOEHE, 110, 600));

  useEffect(() => {
    let lebt = true;
    downloads.queue().then((a) => lebt && setJobs(jobsLesen(a)), () => undefined);
    const weg = listen('queue-changed', (e) => lebt && setJobs(jobsLesen(e.payload)));
    return () => {
      lebt = false;
      void weg.then((f) => f(), () => undefined);
    };
  }, []);

  const hoeheSetzen = (h: number) => {
    setHoehe(h);
    schreiben('kv-queue-hoehe', String(h));
  };
  const umschalten = () => {
    schreiben('kv-downloads-zu', zu ? '0' : '1');
    setZu(!zu);
  };
  const still = (p: Promise<unknown>) => void p.catch(() => undefined);

  return (
    <section className="downloadpanel" aria-label="Downloads">
      {!zu && (
        <div
          className="trenner waagrecht"
          role="separator"
          aria-orientation="horizontal"
          onDoubleClick={() => hoeheSetzen(HOEHE)}
          onMouseDown={(e) => {
            const anfang = hoehe;
            ziehen(e, (_, dy) => hoeheSetzen(Math.min(600, Math.max(110, anfang - dy))));
          }}
        />
      )}
      <div className="panelkopf">
        <button
          className="umschalter"
          title={zu ? t('Downloads ausklappen', 'Expand downloads') : t('Downloads einklappen – mehr Platz für den Bereich darüber', 'Collapse downloads – more room for the area above')}
          onClick={umschalten}
        >
          {zu ? '▸' : '▾'}
        </button>
        <strong>Downloads</strong>
        <span className="zusammenfassung leise">{zusammenfassung(jobs, zu)}</span>
        {jobs.some(erledigt) && <button onClick={() => still(downloads.erledigteEntfernen())}>{t('Erledigte entfernen', 'Remove finished')}</button>}
      </div>
      {!zu && (
        <div className="panelrumpf" style={{ height: hoehe }}>
          {jobs.length === 0 ? (
            <p className="leise">{t('Noch keine Downloads', 'No downloads yet')}</p>
          ) : (
            jobs.map((j) => {
              const k = knoepfe(j);
              return (
                <div key={j.id} className={`job ${j.state}`} data-id={j.id}>
                  <span className="jobname" title={j.localPath}>
                    {j.name}
                  </span>
                  <progress max={100} value={anteil(j)} />
                  <span className="jobzustand">{zeilenText(j)}</span>
                  {j.error && <span className="fehler"> {j.error}</span>}
                  <span className="jobknoepfe">
                    {k.pause && <button title={t('Pause', 'Pause')} onClick={() => still(downloads.pausieren(j.id))}>⏸</button>}
                    {k.fortsetzen && <button title={t('Fortsetzen', 'Resume')} onClick={() => still(downloads.fortsetzen(j.id))}>▶</button>}
                    {k.abbrechen && <button title={t('Abbrechen', 'Cancel')} onClick={() => still(downloads.abbrechen(j.id))}>✕</button>}
                  </span>
                </div>
              );
            })
          )}
        </div>
      )}
    </section>
  );
}
