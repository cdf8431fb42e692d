// The log of moderator actions and the series news of the daily run, whose
// report and inventory can be saved as text files.
import { useEffect, useState } from 'react';
import { dialog, fehlerText } from '../bruecke';
import { Fehlerzeile } from '../Dialog';
import { ja, liste, satz, text } from '../lib/antwort';
import { datumZeit } from '../lib/format';
import { dienst, lokal } from './befehle';
import { Diensttext } from './Diensttext';
import { freigabe, listeIn } from './logik';

export function Protokoll() {
  const [zeilen, setZeilen] = useState<string[] | null>(null);
  const [fehler, setFehler] = useState('');
  useEffect(() => {
    let lebt = true;
    dienst.holen('protokoll').then(
      (a) =>
        lebt &&
        setZeilen(
          liste(listeIn(a), (e) => {
            if (typeof e === 'string') return e;
            const z = satz(e);
            const t = text(z.text);
            return t ? [datumZeit(text(z.zeit)), text(z.benutzer), t].filter(Boolean).join(' · ') : null;
          }),
        ),
      (e) => lebt && setFehler(fehlerText(e)),
    );
    return () => {
      lebt = false;
    };
  }, []);
  return (
    <section className="mod-protokoll">
      <h3>Letzte Moderator-Aktionen</h3>
      <Fehlerzeile text={fehler} />
      {zeilen && zeilen.length === 0 && <p className="leise">Noch keine Einträge.</p>}
      <ul>
        {(zeilen ?? []).map((z, i) => (
          <li key={i}>
            <Diensttext text={z} />
          </li>
        ))}
      </ul>
    </section>
  );
}

interface Eintrag {
  titel: string;
  staffel: string;
  status: string;
  datum: string;
  anime: boolean;
}

export function Neuheiten() {
  const [stand, setStand] = useState<null | { lauf: string; eintraege: Eintrag[]; bericht: string; inventar: string }>(null);
  const [fehler, setFehler] = useState('');
  const [meldung, setMeldung] = useState('');
  useEffect(() => {
    let lebt = true;
    dienst.holen('neuheiten').then(
      (a) => {
        const n = satz(a);
        if (!lebt) return;
        setStand({
          lauf: text(n.lauf),
          eintraege: liste(n.eintraege, (e) => {
            const x = satz(e);
            const titel = text(x.titel);
            return titel ? { titel, staffel: text(x.staffel), status: text(x.status), datum: text(x.datum), anime: ja(x.anime) } : null;
          }),
          bericht: text(n.bericht),
          inventar: text(n.inventar),
        });
      },
      (e) => lebt && setFehler(fehlerText(e)),
    );
    return () => {
      lebt = false;
    };
  }, []);
  const speichern = async (name: string, inhalt: string) => {
    setFehler('');
    setMeldung('');
    try {
      const pfad = await dialog.save({ title: 'Als Textdatei speichern', defaultPath: name, filters: [{ name: 'Text', extensions: ['txt'] }] });
      if (!pfad) return;
      await lokal.textSpeichern(pfad, inhalt);
      setMeldung(`Gespeichert: ${pfad}`);
    } catch (e) {
      setFehler(fehlerText(e));
    }
  };
  if (!stand) return <Fehlerzeile text={fehler} />;
  return (
    <section className="mod-neuheiten">
      {!stand.lauf ? (
        <p className="leise">Noch kein Lauf – der Abgleich läuft täglich um 6:10 Uhr auf dem Server.</p>
      ) : (
        <>
          <p className="leise">Letzter Lauf: {datumZeit(stand.lauf)}</p>
          <ul>
            {stand.eintraege.map((e, i) => (
              <li key={i}>
                <b>{e.titel}</b>
                {e.staffel && ` – Staffel ${e.staffel}`}: {freigabe(e.status, e.datum)}{' '}
                {e.anime && (
                  <button onClick={() => void lokal.linkOeffnen(`https://www.anisearch.de/anime/index?text=${encodeURIComponent(e.titel)}`).catch(() => undefined)}>
                    🔎 Suchen
                  </button>
                )}
              </li>
            ))}
          </ul>
          <div className="knoepfe">
            <button onClick={() => void speichern('Neuheiten-Bericht.txt', stand.bericht)}>💾 Bericht als Textdatei</button>
            <button onClick={() => void speichern('Inventar.txt', stand.inventar)}>💾 Inventar als Textdatei</button>
          </div>
        </>
      )}
      {meldung && <p role="status">{meldung}</p>}
      <Fehlerzeile text={fehler} />
      {stand.bericht && stand.lauf && (
        <pre className="mod-bericht">
          <Diensttext text={stand.bericht} />
        </pre>
      )}
    </section>
  );
}
