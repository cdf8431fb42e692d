// "⬇ Download": the usenet search of the server with suggestions, options
// and paging, loading with or without the archive password, the job list
// (every 3 s) and the staging cache.
import './moderation.css';
import { useEffect, useRef, useState } from 'react';
import { fehlerText } from '../bruecke';
import { Fehlerzeile } from '../Dialog';
import { useAktion } from '../lib/aktion';
import { ja, liste, satz, text, texte, zahl } from '../lib/antwort';
import { datumZeit, groesse, rate } from '../lib/format';
import { lesen, schreiben } from '../lib/speicher';
import { useAbfrage, useFolge } from './abfrage';
import { dienst } from './befehle';
import { Diensttext } from './Diensttext';
import { ALT_TEXT, ARCHIV, ENTPACKEN, KATEGORIEN, USENET_STATUS, istDeutsch, pruefText, spracheRang, zuAlt } from './logik';
import { Zwischenspeicher } from './Zwischenspeicher';

interface Ergebnis {
  id: string;
  titel: string;
  kategorie: string;
  quelle: string;
  groesse: number;
  datum: string;
  sprache: string[];
  pruefung: string;
  fehlt: number;
  betreff: string;
  uploader: string;
}
function ergebnisLesen(e: unknown): Ergebnis | null {
  const r = satz(e);
  const id = text(r.id);
  if (!id) return null;
  const sprache = Array.isArray(r.sprache) ? texte(r.sprache) : text(r.sprache) ? [text(r.sprache)] : [];
  return {
    id,
    titel: text(r.titel, id),
    kategorie: text(r.kategorie),
    quelle: text(r.quelle),
    groesse: zahl(r.groesse),
    datum: text(r.datum),
    sprache,
    pruefung: text(r.pruefung),
    fehlt: zahl(r.fehlt_prozent),
    betreff: text(r.betreff),
    uploader: text(r.uploader),
  };
}

interface Auftrag {
  id: string;
  name: string;
  status: string;
  prozent: number;
  passwortNoetig: boolean;
  fertigUm: string;
  entpacken: string;
  archiv: string;
  ordner: string;
}
function auftragLesen(e: unknown): Auftrag | null {
  const a = satz(e);
  const id = text(a.id);
  if (!id) return null;
  return {
    id,
    name: text(a.name, id),
    status: text(a.status),
    prozent: zahl(a.prozent),
    passwortNoetig: ja(a.passwort_noetig),
    fertigUm: text(a.fertig_um),
    entpacken: text(a.entpacken),
    archiv: text(a.archiv),
    ordner: text(a.ordner),
  };
}

const SEITE = 100;
type Sortierung = 'server' | 'groesse' | 'datum' | 'sprache';
const katName = (k: string) => KATEGORIEN.find(([id]) => id === k)?.[1] ?? k;

export function Download({ ordnerOeffnen }: { ordnerOeffnen: (pfad: string) => void }) {
  const { laeuft, fehler, setFehler, ausfuehren: aktion } = useAktion();
  const [status, setStatus] = useState<{ eingerichtet: boolean; quellen: string[] } | null>(null);
  const [q, setQ] = useState('');
  const [kat, setKat] = useState('');
  const [quelle, setQuelle] = useState('');
  const [defekteWeg, setDefekteWeg] = useState(lesen('usenet-defekte-weg') === '1');
  const [uploader, setUploader] = useState('');
  const [neueste, setNeueste] = useState(false);
  const [nurDeutsch, setNurDeutsch] = useState(false);
  const [vorschlaege, setVorschlaege] = useState<string[]>([]);
  const [ergebnisse, setErgebnisse] = useState<Ergebnis[] | null>(null);
  const [mehr, setMehr] = useState(false);
  const [sortierung, setSortierung] = useState<Sortierung>('server');
  const [nfo, setNfo] = useState<{ id: string; text: string } | null>(null);
  const [laden, setLaden] = useState<Ergebnis | null>(null);
  const [passwort, setPasswort] = useState('');
  const [meldung, setMeldung] = useState('');
  const [sucht, setSucht] = useState(false);
  const [jobs, setJobs] = useState<{ laufend: Auftrag[]; fertig: Auftrag[]; tempo: number; warte: { id: string; name: string }[] }>({
    laufend: [],
    fertig: [],
    tempo: 0,
    warte: [],
  });
  const [pwFuer, setPwFuer] = useState<string | null>(null);
  const [jobPasswort, setJobPasswort] = useState('');
  const suchFolge = useFolge();
  const vorschlagFolge = useFolge();
  const offset = useRef(0);

  useEffect(() => {
    let lebt = true;
    dienst.holen('usenet/status').then(
      (a) => {
        if (!lebt) return;
        const s = satz(a);
        const quellen = texte(s.quellen);
        setStatus({ eingerichtet: ja(s.eingerichtet), quellen });
        if (quellen.length) setQuelle(quellen[0]);
      },
      () => undefined,
    );
    return () => {
      lebt = false;
    };
  }, []);

  // Title suggestions from 3 characters on, 500 ms after the last keystroke.
  useEffect(() => {
    const k = vorschlagFolge.neu();
    if (q.trim().length < 3) return setVorschlaege([]);
    const zeit = setTimeout(() => {
      dienst.senden('usenet/vorschlaege', { q: q.trim(), kat, quelle }).then(
        (a) => vorschlagFolge.gilt(k) && setVorschlaege(liste(a, (v) => (typeof v === 'string' ? v : text(satz(v).titel) || null))),
        () => undefined,
      );
    }, 500);
    return () => clearTimeout(zeit);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [q, kat, quelle]);

  useAbfrage(
    () => dienst.holen('usenet/liste'),
    (a) => {
      const s = satz(a);
      setJobs({
        laufend: liste(s.laufend, auftragLesen),
        fertig: liste(s.fertig, auftragLesen).sort((x, y) => y.fertigUm.localeCompare(x.fertigUm)),
        tempo: zahl(s.geschwindigkeit),
        warte: liste(s.warteliste, (w) => (text(satz(w).id) ? { id: text(satz(w).id), name: text(satz(w).name) } : null)),
      });
    },
    3000,
    true,
  );

  const kannSuchen = q.trim().length >= 2 || uploader.trim() !== '' || neueste;
  // "Mehr laden" asks with the options of the search it continues.
  const letzteSuche = useRef<Record<string, unknown>>({});
  const suchen = async (weiter: boolean, filter = uploader) => {
    const k = suchFolge.neu();
    const ab = weiter ? offset.current + SEITE : 0;
    if (!weiter) letzteSuche.current = { q: q.trim(), kat, quelle, defekte_weg: defekteWeg, uploader: filter.trim(), neueste };
    const { q: wort, kat: k2, quelle: von, defekte_weg, uploader: wer, neueste: neu2 } = letzteSuche.current;
    setSucht(true);
    setFehler('');
    try {
      const a = satz(await dienst.senden('usenet/suche', { q: wort, kat: k2, quelle: von, offset: ab, defekte_weg, uploader: wer, neueste: neu2 }));
      if (!suchFolge.gilt(k)) return;
      const neu = liste(a.ergebnisse, ergebnisLesen);
      offset.current = ab;
      setErgebnisse((alt) => (weiter && alt ? [...alt, ...neu] : neu));
      setMehr(ja(a.mehr) || neu.length === SEITE);
    } catch (e) {
      if (suchFolge.gilt(k)) setFehler(fehlerText(e));
    }
    if (suchFolge.gilt(k)) setSucht(false);
  };

  const jetzt = Date.now();
  let gezeigt = (ergebnisse ?? []).filter((e) => !nurDeutsch || e.sprache.some(istDeutsch));
  if (sortierung === 'groesse') gezeigt = [...gezeigt].sort((a, b) => b.groesse - a.groesse);
  if (sortierung === 'datum') gezeigt = [...gezeigt].sort((a, b) => b.datum.localeCompare(a.datum));
  if (sortierung === 'sprache') gezeigt = [...gezeigt].sort((a, b) => spracheRang(a.sprache) - spracheRang(b.sprache));
  // Only the first running job that has its password loads; the others wait.
  const ladender = jobs.laufend.find((j) => !j.passwortNoetig && j.status !== 'Paused')?.id;

  return (
    <div className="mod-download">
      {status && !status.eingerichtet && <p className="hinweis">Die Suche ist noch nicht eingerichtet (Indexer fehlt) – bitte Admin fragen.</p>}
      <section className="mod-karte">
        <div className="zeile">
          <input aria-label="Suche" list="usenet-vorschlaege" placeholder="Titel, Jahr, Staffel …" value={q} onChange={(e) => setQ(e.target.value)}
            onKeyDown={(e) => e.key === 'Enter' && kannSuchen && !sucht && void suchen(false)} />
          <datalist id="usenet-vorschlaege">
            {vorschlaege.map((v) => (
              <option key={v} value={v} />
            ))}
          </datalist>
          <select aria-label="Kategorie" value={kat} onChange={(e) => setKat(e.target.value)}>
            <option value="">Alle Kategorien</option>
            {KATEGORIEN.map(([id, name]) => (
              <option key={id} value={id}>
                {name}
              </option>
            ))}
          </select>
          <select aria-label="Quelle" value={quelle} onChange={(e) => setQuelle(e.target.value)}>
            {(status?.quellen ?? []).map((s) => (
              <option key={s} value={s}>
                {s}
              </option>
            ))}
          </select>
          <button className="haupt" disabled={!kannSuchen || sucht} onClick={() => void suchen(false)}>
            Suchen
          </button>
        </div>
        <div className="zeile">
          <label>
            <input type="checkbox" checked={defekteWeg}
              onChange={(e) => (setDefekteWeg(e.target.checked), schreiben('usenet-defekte-weg', e.target.checked ? '1' : '0'))} />
            Defekte ausblenden
          </label>
          <input aria-label="Uploader" placeholder="Uploader" value={uploader} onChange={(e) => setUploader(e.target.value)} />
          <label>
            <input type="checkbox" checked={neueste} onChange={(e) => setNeueste(e.target.checked)} /> Neueste zuerst
          </label>
          <label>
            <input type="checkbox" checked={nurDeutsch} onChange={(e) => setNurDeutsch(e.target.checked)} /> Nur mit Deutsch
          </label>
          <select aria-label="Sortierung" value={sortierung} onChange={(e) => setSortierung(e.target.value as Sortierung)}>
            <option value="server">Reihenfolge des Servers</option>
            <option value="groesse">Grösse</option>
            <option value="datum">Datum</option>
            <option value="sprache">Sprache</option>
          </select>
        </div>
        {defekteWeg && sucht && <p className="leise">Die Suche prüft die Vollständigkeit – das dauert bis etwa eine Minute.</p>}
      </section>
      <Fehlerzeile text={fehler} />
      {meldung && (
        <p role="status">
          <Diensttext text={meldung} />
        </p>
      )}
      {ergebnisse && (
        <section className="mod-ergebnisse">
          {gezeigt.length === 0 && <p className="leise">Keine Treffer.</p>}
          {gezeigt.length > 0 && (
            <button disabled={laeuft} onClick={() => void aktion(async () => {
              const a = satz(await dienst.senden('usenet/pruefen', { ids: gezeigt.map((e) => e.id) }));
              const karte = new Map(liste(a.pruefungen, (p) => (text(satz(p).id) ? [text(satz(p).id), satz(p)] as const : null)));
              setErgebnisse((l) => (l ?? []).map((e) => {
                const p = karte.get(e.id);
                return p ? { ...e, pruefung: text(p.pruefung), fehlt: zahl(p.fehlt_prozent) } : e;
              }));
            })}>
              Defekte prüfen
            </button>
          )}
          <ul>
            {gezeigt.map((e) => (
              <li key={e.id} className="usenet-treffer">
                <b>{e.titel}</b> · {katName(e.kategorie)} · {e.quelle} · {groesse(e.groesse)} · {datumZeit(e.datum)}
                {zuAlt(e.datum, jetzt) && (
                  <span className="alt-warnung" title={ALT_TEXT}>
                    {' '}⚠ {ALT_TEXT}
                  </span>
                )}
                <span className="pruefung">{pruefText(e.pruefung, e.fehlt)}</span> · {e.sprache.length ? e.sprache.join(', ') : '?'}{' '}
                <button onClick={() => (setLaden(e), setPasswort(''))}>⬇ Laden</button>
                <details>
                  <summary>Details</summary>
                  <p>{e.betreff}</p>
                  <p>
                    {e.uploader}{' '}
                    {e.uploader && (
                      <button onClick={() => (setUploader(e.uploader), void suchen(false, e.uploader))}>👤 Alle von diesem Uploader</button>
                    )}{' '}
                    <button disabled={laeuft} onClick={() => void aktion(async () => setNfo({ id: e.id, text: text(satz(await dienst.senden('usenet/nfo', { id: e.id })).nfo) }))}>
                      📄 NFO anzeigen
                    </button>
                  </p>
                  {nfo?.id === e.id && (
                    <pre className="nfo">
                      <Diensttext text={nfo.text} />
                    </pre>
                  )}
                </details>
              </li>
            ))}
          </ul>
          {mehr && (
            <button disabled={sucht} onClick={() => void suchen(true)}>
              Mehr laden
            </button>
          )}
        </section>
      )}
      {laden && (
        <section className="mod-karte" aria-label="Laden">
          <p>
            <b>{laden.titel}</b> laden
          </p>
          <input type="password" aria-label="Archiv-Passwort (leer = später angeben)" placeholder="Archiv-Passwort (leer = später angeben)"
            value={passwort} onChange={(e) => setPasswort(e.target.value)} autoComplete="off" />
          <button className="haupt" disabled={laeuft} onClick={() => void aktion(async () => {
            const a = satz(await dienst.senden('usenet/laden', { id: laden.id, passwort }));
            setPasswort('');
            setLaden(null);
            setMeldung(text(a.meldung));
          })}>
            Laden
          </button>
          <button onClick={() => (setPasswort(''), setLaden(null))}>Abbrechen</button>
        </section>
      )}
      <section className="mod-jobs">
        <h3>Downloads auf dem Server</h3>
        {jobs.laufend.length === 0 && <p className="leise">Nichts läuft.</p>}
        <ul>
          {jobs.laufend.map((j) => (
            <li key={j.id} className="usenet-job">
              <b>{j.name}</b>{' '}
              <span className="job-status">
                {j.passwortNoetig
                  ? '🔒 Passwort nötig'
                  : j.status === 'Paused'
                    ? USENET_STATUS.Paused
                    : j.id === ladender
                      ? `⬇ ${Math.round(j.prozent)} % · ${rate(jobs.tempo)}`
                      : USENET_STATUS.Queued}
              </span>{' '}
              {j.passwortNoetig && <button onClick={() => (setPwFuer(j.id), setJobPasswort(''))}>🔑 Passwort eingeben</button>}
              {j.status === 'Paused' ? (
                <button disabled={laeuft} onClick={() => void aktion(async () => void (await dienst.senden(`usenet/fortsetzen/${j.id}`)))}>▶ Fortsetzen</button>
              ) : (
                <button disabled={laeuft} onClick={() => void aktion(async () => void (await dienst.senden(`usenet/pausieren/${j.id}`)))}>⏸ Pausieren</button>
              )}
              <button title="Abbrechen und Teildateien löschen" disabled={laeuft}
                onClick={() => void aktion(async () => void (await dienst.senden(`usenet/abbrechen/${j.id}`)))}>
                ✕ Abbrechen
              </button>
              {pwFuer === j.id && (
                <span>
                  <input type="password" aria-label="Archiv-Passwort" value={jobPasswort} autoComplete="off" onChange={(e) => setJobPasswort(e.target.value)} />
                  <button disabled={laeuft || !jobPasswort} onClick={() => void aktion(async () => {
                    setMeldung(text(satz(await dienst.senden(`usenet/passwort/${j.id}`, { passwort: jobPasswort })).meldung));
                    setJobPasswort('');
                    setPwFuer(null);
                  })}>
                    Senden
                  </button>
                  <button onClick={() => (setJobPasswort(''), setPwFuer(null))}>Abbrechen</button>
                </span>
              )}
            </li>
          ))}
        </ul>
        {jobs.warte.length > 0 && (
          <>
            <p className="leise">Diese Aufträge starten automatisch, sobald im Zwischenspeicher genug Platz frei ist – du musst nicht warten.</p>
            <ul>
              {jobs.warte.map((w) => (
                <li key={w.id}>
                  {w.name}{' '}
                  <button disabled={laeuft} onClick={() => void aktion(async () => void (await dienst.senden(`usenet/warteliste/${w.id}/entfernen`)))}>
                    Von der Warteliste nehmen
                  </button>
                </li>
              ))}
            </ul>
          </>
        )}
        {jobs.fertig.length > 0 && <h4>Zuletzt fertig</h4>}
        <ul>
          {jobs.fertig.map((j) => (
            <li key={j.id} className="usenet-fertig">
              <b>{j.name}</b> {USENET_STATUS[j.status] ?? j.status} {ENTPACKEN[j.entpacken] ?? ''} {ARCHIV[j.archiv] ?? ''}{' '}
              {j.ordner && <button onClick={() => ordnerOeffnen(j.ordner)}>📁 Öffnen</button>}
            </li>
          ))}
        </ul>
      </section>
      <Zwischenspeicher />
    </div>
  );
}
