// "🔎 Suche auf Link-Seiten": a title matched to candidates, hits per season
// and episode, fetching a hit, and the packages that wait for a captcha
// (read every 8 s) with "🔓 Rätsel lösen".
import { useEffect, useState } from 'react';
import { useAktion } from '../lib/aktion';
import { ja, liste, satz, text, texte, zahl } from '../lib/antwort';
import { groesse } from '../lib/format';
import { useAbfrage, useFolge } from './abfrage';
import { dienst, lokal } from './befehle';
import { Rueckmeldung } from './Diensttext';
import { listeIn } from './logik';

export interface RaetselPaket {
  paket: string;
  name: string;
}
interface Kandidat {
  imdb: string;
  titel: string;
  jahr: string;
}
interface Treffer {
  id: string;
  titel: string;
  sprache: string;
  groesse: number;
  seite: string;
}
type Ordnung = 'seite' | 'auf' | 'ab';
const ganzOderNull = (s: string) => (/^\d+$/.test(s.trim()) ? Number(s.trim()) : null);

export function LinkSuche({ raetselWarten }: { raetselWarten: (p: RaetselPaket) => void }) {
  const { laeuft, fehler, ausfuehren: aktion } = useAktion();
  const [eingerichtet, setEingerichtet] = useState<boolean | null>(null);
  const [seiten, setSeiten] = useState<string[]>([]);
  const [titel, setTitel] = useState('');
  const [kategorie, setKategorie] = useState('');
  const [staffel, setStaffel] = useState('');
  const [folge, setFolge] = useState('');
  const [kandidaten, setKandidaten] = useState<Kandidat[]>([]);
  const [treffer, setTreffer] = useState<Treffer[] | null>(null);
  const [ausgeblendet, setAusgeblendet] = useState(0);
  const [ordnung, setOrdnung] = useState<Ordnung>('seite');
  const [wartend, setWartend] = useState<(RaetselPaket & { url: string })[]>([]);
  const [meldung, setMeldung] = useState('');
  const suchFolge = useFolge();

  useEffect(() => {
    let lebt = true;
    dienst.holen('hoster/suche').then((a) => lebt && setEingerichtet(ja(satz(a).eingerichtet)), () => undefined);
    dienst.holen('hoster/seiten').then((a) => lebt && setSeiten(texte(listeIn(a))), () => undefined);
    return () => {
      lebt = false;
    };
  }, []);
  const wartendLesen = (a: unknown) =>
    setWartend(liste(listeIn(a), (e) => (text(satz(e).paket) ? { paket: text(satz(e).paket), name: text(satz(e).name), url: text(satz(e).url) } : null)));
  useAbfrage(() => dienst.holen('hoster/raetsel'), wartendLesen, 8000, true);

  const suchen = (k: Kandidat) =>
    aktion(async () => {
      const n = suchFolge.neu();
      setKandidaten([]);
      const a = satz(await dienst.senden('hoster/suche', { imdb: k.imdb, kategorie, staffel: ganzOderNull(staffel), folge: ganzOderNull(folge) }));
      if (!suchFolge.gilt(n)) return;
      setTreffer(
        liste(a.treffer, (e) => {
          const t = satz(e);
          return text(t.id) ? { id: text(t.id), titel: text(t.titel), sprache: text(t.sprache), groesse: zahl(t.groesse), seite: text(t.seite) } : null;
        }),
      );
      setAusgeblendet(zahl(a.ausgeblendet));
    });
  const titelSuchen = () =>
    aktion(async () => {
      const n = suchFolge.neu();
      setTreffer(null);
      const a = satz(await dienst.senden('hoster/titel', { q: titel.trim(), kategorie }));
      if (!suchFolge.gilt(n)) return;
      const k = liste(a.kandidaten, (e) => (text(satz(e).imdb) ? { imdb: text(satz(e).imdb), titel: text(satz(e).titel), jahr: text(satz(e).jahr) } : null));
      if (k.length === 1) {
        await suchen(k[0]);
      } else setKandidaten(k);
    });

  let gezeigt = treffer ?? [];
  if (ordnung !== 'seite') gezeigt = [...gezeigt].sort((a, b) => (ordnung === 'auf' ? 1 : -1) * a.titel.localeCompare(b.titel, 'de'));
  const mitFolge = ganzOderNull(staffel) !== null || ganzOderNull(folge) !== null;
  return (
    <section className="mod-linksuche">
      <h3>🔎 Suche auf Link-Seiten (Rapidgator, DDownload …)</h3>
      {eingerichtet === false && <p className="hinweis">Die Suche auf Link-Seiten ist noch nicht eingerichtet – bitte Admin fragen.</p>}
      {seiten.length > 0 && <p className="leise">Seiten: {seiten.join(', ')}</p>}
      <div className="zeile">
        <input aria-label="Titel" placeholder="Titel" value={titel} onChange={(e) => setTitel(e.target.value)} />
        <select aria-label="Art" value={kategorie} onChange={(e) => setKategorie(e.target.value)}>
          <option value="">Filme + Serien</option>
          <option value="filme">🎬 Filme</option>
          <option value="serien">📺 Serien</option>
        </select>
        {kategorie !== 'filme' && (
          <>
            <input aria-label="Staffel" placeholder="Staffel (leer = alle)" value={staffel} onChange={(e) => setStaffel(e.target.value)} />
            <input aria-label="Folge" placeholder="Folge (leer = alle)" value={folge} onChange={(e) => setFolge(e.target.value)} />
          </>
        )}
        <button className="haupt" disabled={laeuft || titel.trim().length < 2} onClick={() => void titelSuchen()}>
          Suchen
        </button>
      </div>
      {kandidaten.length > 0 && (
        <p>
          Meinst du …?{' '}
          {kandidaten.map((k) => (
            <button key={k.imdb} disabled={laeuft} onClick={() => void suchen(k)}>
              {k.titel} {k.jahr && `(${k.jahr})`}
            </button>
          ))}
        </p>
      )}
      {treffer && (
        <>
          {treffer.length === 0 ? (
            <p className="leise">
              {mitFolge ? 'Keine Treffer für diese Staffel/Folge – ohne Folge oder ohne Staffel versuchen.' : 'Keine Treffer auf den Link-Seiten.'}
            </p>
          ) : (
            <select aria-label="Ordnung" value={ordnung} onChange={(e) => setOrdnung(e.target.value as Ordnung)}>
              <option value="seite">Reihenfolge der Seiten</option>
              <option value="auf">Titel aufsteigend</option>
              <option value="ab">Titel absteigend</option>
            </select>
          )}
          {ausgeblendet > 0 && <p className="leise">{ausgeblendet} Treffer mit Blu-ray-/AVCHD-Rohdaten ausgeblendet.</p>}
          <ul>
            {gezeigt.map((t) => (
              <li key={t.id} className="link-treffer">
                <b>{t.titel}</b> · {t.sprache} · {groesse(t.groesse)} · {t.seite}{' '}
                <button disabled={laeuft} onClick={() => void aktion(async () => {
                  setMeldung(text(satz(await dienst.senden(`hoster/holen/${t.id}`)).meldung));
                  wartendLesen(await dienst.holen('hoster/raetsel'));
                })}>
                  ⬇ Holen
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
      {wartend.length > 0 && (
        <>
          <h4>Wartet auf ein Rätsel</h4>
          <ul>
            {wartend.map((w) => (
              <li key={w.paket} className="raetsel-paket">
                {w.name || w.paket}{' '}
                <button disabled={laeuft} onClick={() => void aktion(async () => {
                  raetselWarten({ paket: w.paket, name: w.name || w.paket });
                  await lokal.raetselOeffnen(w.url);
                  setMeldung('Rätsel im Browser lösen – die Links kommen per Click\'n\'Load zurück.');
                })}>
                  🔓 Rätsel lösen
                </button>
                <button disabled={laeuft} onClick={() => void aktion(async () => {
                  await dienst.senden(`hoster/raetsel/${w.paket}/loeschen`);
                  wartendLesen(await dienst.holen('hoster/raetsel'));
                })}>
                  Aus der Warteliste entfernen
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
      <Rueckmeldung meldung={meldung} fehler={fehler} />
    </section>
  );
}
