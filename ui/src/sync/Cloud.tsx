// The card "☁ Cloud-Verbindungen": the user's other cloud accounts, adding
// and removing them, OneDrive's drive choice, and the current transfer job,
// read once and then followed through `cloud-changed`.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Dialog, Fehlerzeile } from '../Dialog';
import { fehlerText, listen } from '../bruecke';
import { Frage } from '../dateien/Dialoge';
import { cloud } from '../lib/befehle';
import { groesse } from '../lib/format';
import { t } from '../lib/sprache';
import {
  STANDARDNAME,
  SYMBOL,
  jobLesen,
  nextcloudAdresseOk,
  onedriveLaufwerkeLesen,
  verbindungenLesen,
  type Dienst,
  type OneDriveLaufwerk,
  type TransferJob,
  type Verbindung,
} from './logik';
import { Uebertragung } from './Uebertragung';

export function CloudVerbindungen() {
  const [verbindungen, setVerbindungen] = useState<Verbindung[] | null>(null);
  const [fehler, setFehler] = useState('');
  const [neu, setNeu] = useState(false);
  const [entfernen, setEntfernen] = useState<Verbindung | null>(null);
  const [laufwerkeVon, setLaufwerkeVon] = useState<string | null>(null);
  const [offen, setOffen] = useState<Verbindung | null>(null);
  const [job, setJob] = useState<TransferJob | null>(null);
  const [jobEnde, setJobEnde] = useState(0);
  const lebt = useRef(true);
  const lief = useRef(false);

  const lesen = useCallback(() => {
    cloud.verbindungen().then(
      (v) => lebt.current && setVerbindungen(verbindungenLesen(v)),
      (e) => {
        if (!lebt.current) return;
        setVerbindungen((alt) => alt ?? []);
        setFehler(fehlerText(e));
      },
    );
  }, []);

  const jobAnnehmen = useCallback((roh: unknown) => {
    const j = jobLesen(roh);
    const laeuft = j?.state === 'running';
    if (lief.current && !laeuft) setJobEnde((n) => n + 1);
    lief.current = laeuft;
    setJob(j);
  }, []);

  useEffect(() => {
    lebt.current = true;
    lesen();
    cloud.job().then((j) => lebt.current && jobAnnehmen(j), () => undefined);
    const weg = listen('cloud-changed', (e) => lebt.current && jobAnnehmen(e.payload));
    return () => {
      lebt.current = false;
      void weg.then((f) => f(), () => undefined);
    };
  }, [lesen, jobAnnehmen]);

  return (
    <section className="karte cloud">
      <h2>{t('☁ Cloud-Verbindungen', '☁ Cloud connections')}</h2>
      {offen ? (
        <Uebertragung verbindung={offen} jobEnde={jobEnde} laeuft={job?.state === 'running'} zurueck={() => setOffen(null)} />
      ) : (
        <>
          {verbindungen === null ? (
            <p className="leise">{t('Lade …', 'Loading …')}</p>
          ) : verbindungen.length === 0 ? (
            <p className="leise">{t('Noch keine Verbindung.', 'No connection yet.')}</p>
          ) : (
            <ul className="verbindungen">
              {verbindungen.map((v) => (
                <li key={v.name} className="zeile-mit-knopf" data-name={v.name}>
                  <span className="fuell">
                    {SYMBOL[v.kind] ?? '☁'} {v.name}
                  </span>
                  {v.kind === 'onedrive' && <button onClick={() => setLaufwerkeVon(v.name)}>{t('💽 Laufwerk wählen', '💽 Choose drive')}</button>}
                  <button onClick={() => setOffen(v)}>{t('Dateien übertragen', 'Transfer files')}</button>
                  <button onClick={() => setEntfernen(v)}>{t('Entfernen', 'Remove')}</button>
                </li>
              ))}
            </ul>
          )}
          <div className="knoepfe links">
            <button onClick={() => setNeu(true)}>{t('＋ Verbindung hinzufügen', '＋ Add connection')}</button>
          </div>
        </>
      )}
      {job && <JobZeile job={job} fehlerSetzen={setFehler} />}
      {fehler && (
        <p className="fehler" role="alert">
          {fehler}
        </p>
      )}
      {neu && (
        <NeueVerbindung
          schliessen={() => setNeu(false)}
          fertig={() => {
            setNeu(false);
            lesen();
          }}
        />
      )}
      {entfernen && (
        <Frage
          titel={t('Verbindung entfernen?', 'Remove connection?')}
          knopf={t('Entfernen', 'Remove')}
          bestaetigen={async () => {
            await cloud.entfernen(entfernen.name);
            lesen();
          }}
          schliessen={() => setEntfernen(null)}
        >
          <p>
            {t(
              `„${entfernen.name}“ wird von diesem Computer entfernt. Die Dateien in der Cloud bleiben unverändert.`,
              `“${entfernen.name}” will be removed from this computer. The files in the cloud stay unchanged.`,
            )}
          </p>
        </Frage>
      )}
      {laufwerkeVon && <OneDriveLaufwerke name={laufwerkeVon} schliessen={() => setLaufwerkeVon(null)} />}
    </section>
  );
}

function JobZeile({ job, fehlerSetzen }: { job: TransferJob; fehlerSetzen: (f: string) => void }) {
  const laeuft = job.state === 'running';
  return (
    <div className="cloud-job" role="status">
      <div>
        {job.label}
        {laeuft
          ? t(
              ` – ${groesse(job.bytes)} von ${groesse(job.totalBytes)}, ${job.files} von ${job.totalFiles} Datei(en)`,
              ` – ${groesse(job.bytes)} of ${groesse(job.totalBytes)}, ${job.files} of ${job.totalFiles} file(s)`,
            )
          : ''}
      </div>
      {!laeuft && job.message && <div className="job-meldung">{job.message}</div>}
      {laeuft && (
        <div className="zeile-mit-knopf">
          <progress max={job.totalBytes || 1} value={job.bytes} />
          <button onClick={() => void cloud.abbrechen().catch((e) => fehlerSetzen(fehlerText(e)))}>{t('Abbrechen', 'Cancel')}</button>
        </div>
      )}
    </div>
  );
}

function NeueVerbindung({ schliessen, fertig }: { schliessen: () => void; fertig: () => void }) {
  const [dienst, setDienst] = useState<Dienst>('webdav');
  const [name, setName] = useState('');
  const [url, setUrl] = useState('https://');
  const [user, setUser] = useState('');
  const [passwort, setPasswort] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const [fehler, setFehler] = useState('');
  const nc = dienst === 'webdav';
  const adresseOk = nextcloudAdresseOk(url);
  const bereit = !nc || (adresseOk && user.trim() !== '' && passwort !== '');

  const verbinden = async () => {
    setLaeuft(true);
    setFehler('');
    const n = name.trim() || STANDARDNAME[dienst];
    try {
      if (dienst === 'webdav') await cloud.nextcloud(n, url.trim(), user.trim(), passwort);
      else await cloud.oauth(n, dienst);
      fertig();
    } catch (e) {
      setFehler(fehlerText(e));
      setLaeuft(false);
    }
  };

  return (
    <Dialog titel={t('Cloud verbinden', 'Connect a cloud')}>
      <label>
        {t('Dienst', 'Service')}
        <select value={dienst} onChange={(e) => setDienst(e.target.value as Dienst)} disabled={laeuft}>
          <option value="dropbox">Dropbox</option>
          <option value="onedrive">{t('OneDrive (privat oder Firma)', 'OneDrive (personal or business)')}</option>
          <option value="webdav">Nextcloud</option>
        </select>
      </label>
      <label>
        {t('Name (frei wählbar)', 'Name (any)')}
        <input type="text" value={name} placeholder={STANDARDNAME[dienst]} onChange={(e) => setName(e.target.value)} />
      </label>
      {nc && (
        <>
          <label>
            {t('Adresse', 'Address')}
            <input type="text" value={url} onChange={(e) => setUrl(e.target.value)} />
          </label>
          {!adresseOk && url.trim() !== 'https://' && (
            <p className="hinweis">{t('Die Adresse muss mit „https://“ beginnen.', 'The address must begin with “https://”.')}</p>
          )}
          <label>
            {t('Benutzername', 'User name')}
            <input type="text" value={user} onChange={(e) => setUser(e.target.value)} />
          </label>
          <label>
            {t(
              'App-Passwort (Nextcloud → Einstellungen → Sicherheit → „Neues App-Passwort“)',
              'App password (Nextcloud → Settings → Security → “New app password”)',
            )}
            <input type="password" value={passwort} onChange={(e) => setPasswort(e.target.value)} />
          </label>
        </>
      )}
      {laeuft && !nc && (
        <p>{t('⏳ Warte auf die Anmeldung im Browser … (höchstens 5 Minuten)', '⏳ Waiting for the sign-in in the browser … (at most 5 minutes)')}</p>
      )}
      <Fehlerzeile text={fehler} />
      <div className="knoepfe">
        <button onClick={schliessen}>{t('Abbrechen', 'Cancel')}</button>
        <button className="haupt" disabled={laeuft || !bereit} onClick={() => void verbinden()}>
          {t('Verbinden', 'Connect')}
        </button>
      </div>
    </Dialog>
  );
}

function OneDriveLaufwerke({ name, schliessen }: { name: string; schliessen: () => void }) {
  const [laufwerke, setLaufwerke] = useState<OneDriveLaufwerk[] | null>(null);
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const lesen = useCallback(() => {
    cloud.onedriveLaufwerke(name).then(
      (l) => setLaufwerke(onedriveLaufwerkeLesen(l)),
      (e) => {
        setLaufwerke((alt) => alt ?? []);
        setFehler(fehlerText(e));
      },
    );
  }, [name]);
  useEffect(lesen, [lesen]);
  const verbinden = async (id: string) => {
    setLaeuft(true);
    setFehler('');
    try {
      await cloud.onedriveLaufwerkSetzen(name, id);
      lesen();
    } catch (e) {
      setFehler(fehlerText(e));
    } finally {
      setLaeuft(false);
    }
  };
  return (
    <Dialog titel={`🟦 ${name}`}>
      {laufwerke === null ? (
        <p className="leise">{t('Lade …', 'Loading …')}</p>
      ) : laufwerke.length === 0 && !fehler ? (
        <p>{t('Microsoft meldet keine Laufwerke für dieses Konto.', 'Microsoft reports no drives for this account.')}</p>
      ) : (
        <ul className="verbindungen">
          {laufwerke.map((l) => (
            <li key={l.id} className="zeile-mit-knopf">
              <span className="fuell">
                {l.eigenes ? '⭐ ' : ''}
                {l.name}
                {l.besitzer ? ` (${l.besitzer})` : ''}
              </span>
              {l.aktiv ? (
                <span>{t('✓ verbunden', '✓ connected')}</span>
              ) : (
                <button disabled={laeuft} onClick={() => void verbinden(l.id)}>
                  {t('Verbinden', 'Connect')}
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      <Fehlerzeile text={fehler} />
      <div className="knoepfe">
        <button onClick={schliessen}>{t('Schliessen', 'Close')}</button>
      </div>
    </Dialog>
  );
}
