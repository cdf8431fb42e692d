// Renaming jobs of the assistant: a new job with its source link and target
// folder, the list (followed every 3 s while a job runs), the plan with its
// actions and the change request.
import { useEffect, useState } from 'react';
import { fehlerText } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { useAktion } from '../lib/aktion';
import { liste, satz, text, texte } from '../lib/antwort';
import { datumZeit } from '../lib/format';
import { bereichGeaendert } from '../dateien/ablage';
import { ZielWahl } from '../dateien/Dialoge';
import { useAbfrage, useFolge } from './abfrage';
import { dienst, lokal } from './befehle';
import { Diensttext } from './Diensttext';
import { AUFTRAG_STATUS, auftragLaeuft, quelleGueltig, zielGrund } from './logik';

interface Umbenennung {
  alt: string;
  neu: string;
  grund: string;
}
interface Auftrag {
  id: string;
  quelle: string;
  ordner: string;
  status: string;
  erstellt: string;
  benutzer: string;
  hinweis: string;
  vorgaenger: string;
  umbenennen: Umbenennung[];
  unklar: string[];
  ergebnis: string[];
  offen: number;
}

function auftragLesen(e: unknown): Auftrag | null {
  const a = satz(e);
  const id = text(a.id);
  if (!id) return null;
  const plan = satz(a.plan);
  return {
    id,
    quelle: text(a.quelle),
    ordner: text(a.ordner),
    status: text(a.status),
    erstellt: text(a.erstellt),
    benutzer: text(a.benutzer),
    hinweis: text(a.hinweis),
    vorgaenger: text(a.vorgaenger),
    umbenennen: liste(plan.umbenennen, (u) => ({ alt: text(satz(u).alt), neu: text(satz(u).neu), grund: text(satz(u).grund) })),
    unklar: liste(plan.unklar, (u) => (typeof u === 'string' ? u : text(satz(u).name) || null)),
    ergebnis: texte(a.ergebnis),
    offen: Array.isArray(a.offen) ? a.offen.length : 0,
  };
}

const statusText = (s: string) => AUFTRAG_STATUS[s] ?? s;
const ordnerName = (p: string) => p.slice(p.lastIndexOf('/') + 1);

export function Umbenennung() {
  const { laeuft, fehler, setFehler, ausfuehren: aktion } = useAktion();
  const [auftraege, setAuftraege] = useState<Auftrag[]>([]);
  const [gewaehlt, setGewaehlt] = useState<string | null>(null);
  const [detail, setDetail] = useState<Auftrag | null>(null);
  const [quelle, setQuelle] = useState('');
  const [ordner, setOrdner] = useState('');
  const [wahl, setWahl] = useState(false);
  const [wunsch, setWunsch] = useState('');
  const [frage, setFrage] = useState<null | { titel: string; text: string; los: () => Promise<void> }>(null);
  const listeFolge = useFolge();
  const detailFolge = useFolge();

  const listeLesen = async () => {
    const k = listeFolge.neu();
    const a = await dienst.holen('auftraege');
    if (listeFolge.gilt(k)) setAuftraege(liste(a, auftragLesen));
  };
  const detailLesen = async (id: string) => {
    const k = detailFolge.neu();
    const a = auftragLesen(await dienst.holen(`auftraege/${id}`));
    if (detailFolge.gilt(k)) setDetail(a);
  };
  useEffect(() => {
    // A failed list read is not reported; the next one may work.
    listeLesen().catch(() => undefined);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => {
    setDetail(null);
    setWunsch('');
    if (gewaehlt) detailLesen(gewaehlt).catch((e) => setFehler(fehlerText(e)));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [gewaehlt]);

  const folgen = auftraege.some((a) => auftragLaeuft(a.status)) || (detail !== null && auftragLaeuft(detail.status));
  useAbfrage(
    () => Promise.all([listeLesen(), gewaehlt ? detailLesen(gewaehlt) : null]),
    () => undefined,
    3000,
    folgen,
    [gewaehlt],
  );

  const bestaetigen = () =>
    aktion(async () => {
      const a = satz(await dienst.senden('auftraege', { quelle: quelle.trim(), ordner }));
      setQuelle('');
      setOrdner('');
      await listeLesen();
      if (text(a.id)) setGewaehlt(text(a.id));
    });
  const auftragAktion = (a: Auftrag, was: string, archivGeaendert: boolean) =>
    aktion(async () => {
      await dienst.senden(`auftraege/${a.id}/${was}`);
      if (archivGeaendert) bereichGeaendert('archiv');
      await Promise.all([listeLesen(), detailLesen(a.id)]);
    });
  const nachfragen = (a: Auftrag) =>
    aktion(async () => {
      const n = satz(await dienst.senden(`auftraege/${a.id}/nachfragen`, { hinweis: wunsch.trim() }));
      setWunsch('');
      await listeLesen();
      if (text(n.id)) setGewaehlt(text(n.id));
    });

  const suchname = encodeURIComponent(ordnerName(ordner) || '');
  const d = detail;
  return (
    <div className="mod-umbenennung">
      <section className="mod-karte">
        <h3>Neuer Auftrag</h3>
        <label>
          Link zur Episodenliste
          <input value={quelle} onChange={(e) => setQuelle(e.target.value)} placeholder="https://…" />
        </label>
        <p className="leise">
          Vorschläge:{' '}
          <a href="#" onClick={(e) => (e.preventDefault(), void lokal.linkOeffnen(`https://de.wikipedia.org/w/index.php?search=${suchname}`).catch(() => undefined))}>
            Wikipedia
          </a>{' '}
          ·{' '}
          <a href="#" onClick={(e) => (e.preventDefault(), void lokal.linkOeffnen(`https://www.fernsehserien.de/suche/${suchname}`).catch(() => undefined))}>
            fernsehserien.de
          </a>
        </p>
        <p>
          Zielordner im Archiv: <b>{ordner || '–'}</b> <button onClick={() => setWahl(true)}>Zielordner im Archiv</button>
        </p>
        <button className="haupt" disabled={laeuft || !quelleGueltig(quelle) || !ordner || zielGrund(ordner) !== null} onClick={() => void bestaetigen()}>
          Bestätigen
        </button>
      </section>
      <Fehlerzeile text={fehler} />
      <div className="mod-spalten">
        <section className="mod-liste">
          <h3>
            Aufträge <button title="Neu laden" onClick={() => void aktion(listeLesen)}>⟳</button>
          </h3>
          {auftraege.length === 0 && <p className="leise">Noch keine Aufträge.</p>}
          <ul>
            {auftraege.map((a) => (
              <li key={a.id}>
                <button className={a.id === gewaehlt ? 'gewaehlt' : ''} onClick={() => setGewaehlt(a.id)}>
                  <b>{a.ordner}</b> <span className="auftrag-status">{statusText(a.status)}</span>{' '}
                  <span className="leise">
                    {datumZeit(a.erstellt)} · {a.benutzer}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        </section>
        {d && (
          <section className="mod-detail" aria-label="Auftrag">
            <h3>
              {d.ordner} – <span className="auftrag-status">{statusText(d.status)}</span>
            </h3>
            {d.hinweis && (
              <p>
                Hinweis an die KI: <Diensttext text={d.hinweis} />{' '}
                {d.vorgaenger && <button onClick={() => setGewaehlt(d.vorgaenger)}>← vorheriger Plan</button>}
              </p>
            )}
            {d.status === 'plan' || d.umbenennen.length > 0 ? (
              d.umbenennen.length === 0 ? (
                <p className="leise">Keine Umbenennungen vorgeschlagen.</p>
              ) : (
                <table className="plan">
                  <thead>
                    <tr>
                      <th>Alt</th>
                      <th>Neu</th>
                      <th>Begründung</th>
                    </tr>
                  </thead>
                  <tbody>
                    {d.umbenennen.map((u, i) => (
                      <tr key={i}>
                        <td>{u.alt}</td>
                        <td>{u.neu}</td>
                        <td>
                          <Diensttext text={u.grund} />
                        </td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              )
            ) : null}
            {d.unklar.length > 0 && (
              <details open={d.umbenennen.length === 0}>
                <summary>{d.unklar.length} Datei(en) unklar – bleiben unverändert</summary>
                <ul>
                  {d.unklar.map((u) => (
                    <li key={u}>{u}</li>
                  ))}
                </ul>
                <label>
                  Hinweis an die KI zu diesen Dateien
                  <textarea value={wunsch} onChange={(e) => setWunsch(e.target.value)} />
                </label>
              </details>
            )}
            {d.ergebnis.length > 0 && (
              <details>
                <summary>{d.ergebnis.length} Meldung(en) bei der Ausführung</summary>
                <ul>
                  {d.ergebnis.map((m, i) => (
                    <li key={i}>
                      <Diensttext text={m} />
                    </li>
                  ))}
                </ul>
              </details>
            )}
            <div className="knoepfe">
              {d.status === 'plan' && (
                <>
                  <button disabled={laeuft} onClick={() => void auftragAktion(d, 'ablehnen', false)}>
                    ✗ Ablehnen
                  </button>
                  {d.umbenennen.length > 0 && (
                    <button
                      className="haupt"
                      disabled={laeuft}
                      onClick={() =>
                        setFrage({
                          titel: 'Plan annehmen?',
                          text: `${d.umbenennen.length} Datei(en) in „${d.ordner}“ werden wie angezeigt umbenannt.`,
                          los: () => auftragAktion(d, 'annehmen', true),
                        })
                      }
                    >
                      ✓ Annehmen
                    </button>
                  )}
                </>
              )}
              {d.status === 'ausgefuehrt' && (
                <>
                  {d.offen > 0 && (
                    <button disabled={laeuft} onClick={() => void auftragAktion(d, 'wiederholen', true)}>
                      ↻ Fehlgeschlagene erneut ausführen ({d.offen})
                    </button>
                  )}
                  <button
                    disabled={laeuft}
                    onClick={() =>
                      setFrage({
                        titel: 'Rückgängig machen?',
                        text: 'Alle Umbenennungen dieses Auftrags werden zurückgesetzt.',
                        los: () => auftragAktion(d, 'rueckgaengig', true),
                      })
                    }
                  >
                    ↩ Rückgängig
                  </button>
                </>
              )}
            </div>
            {!auftragLaeuft(d.status) && d.status !== 'ersetzt' && (
              <div className="mod-wunsch">
                <label>
                  💬 Änderungswunsch an die KI
                  <textarea value={wunsch} onChange={(e) => setWunsch(e.target.value)} />
                </label>
                <button disabled={laeuft || wunsch.trim().length < 3} onClick={() => void nachfragen(d)}>
                  🤖 KI erneut fragen
                </button>
              </div>
            )}
          </section>
        )}
      </div>
      {wahl && (
        <ZielWahl
          titel="Zielordner im Archiv"
          knopf="Wählen"
          wurzel="/"
          start={ordner || '/'}
          pruefen={zielGrund}
          bestaetigen={async (z) => setOrdner(z)}
          schliessen={() => setWahl(false)}
        />
      )}
      {frage && (
        <Dialog titel={frage.titel}>
          <p>{frage.text}</p>
          <div className="knoepfe">
            <button onClick={() => setFrage(null)}>Abbrechen</button>
            <button
              className="haupt"
              onClick={() => {
                const f = frage;
                setFrage(null);
                void f.los();
              }}
            >
              OK
            </button>
          </div>
        </Dialog>
      )}
    </div>
  );
}
