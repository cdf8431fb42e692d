// A feature tab: who sees the feature, and for remote help its sessions and
// reports, for the assistant its name, daily limits and usage export.
import { useState } from 'react';
import { Dialog, Fehlerzeile } from '../Dialog';
import { liste, satz, text, zahlOderNull, type Satz } from '../lib/antwort';
import { useAktion } from '../lib/aktion';
import { datumZeit } from '../lib/format';
import { kopieren } from '../lib/kopieren';
import { useAbfrage } from './abfrage';
import { admin, speicherortWaehlen, textSpeichern, webseiteOeffnen } from './befehle';
import { MODI, exportPfad, ganzeZahl, grosseZahl, monatGueltig, type Modus, type Schalter } from './logik';

/** The record a switch sends back: what the service answered without its lists, with the changes. */
function zurueck(satzVomDienst: Satz, aenderung: Satz): Satz {
  const ohneListen: Satz = {};
  for (const [k, v] of Object.entries(satzVomDienst)) if (!Array.isArray(v)) ohneListen[k] = v;
  return { ...ohneListen, ...aenderung };
}

export function Funktionsseite({ schalter }: { schalter: Schalter }) {
  const stand = useAbfrage(() => admin.lesen(schalter.id), null);
  const { laeuft, fehler, setFehler, ausfuehren } = useAktion();
  const [meldung, setMeldung] = useState('');
  const [frage, setFrage] = useState<Modus | null>(null);
  const s = satz(stand.wert);
  const modus = MODI.find((m) => m === s.modus) ?? null;

  const speichern = (aenderung: Satz) =>
    void ausfuehren(async () => {
      setMeldung(text(satz(await admin.senden(schalter.id, schalter.ganz ? zurueck(s, aenderung) : aenderung)).meldung));
      await stand.neuLaden();
    });
  const waehlen = (m: Modus) => {
    if (m === modus) return;
    if (m === 'alle') setFrage(m);
    else speichern({ modus: m });
  };

  return (
    <div className="admin-seite">
      <h3>{schalter.reiter}</h3>
      <Fehlerzeile text={stand.fehler || fehler} />
      {meldung && <p className="admin-meldung">{meldung}</p>}
      <fieldset className="admin-schalter" disabled={laeuft || stand.wert === null}>
        <legend>Wer sieht die Funktion?</legend>
        {MODI.map((m) => (
          <label key={m} className="auswahl">
            <input type="radio" name={`modus-${schalter.id}`} checked={modus === m} onChange={() => waehlen(m)} /> {schalter.texte[m]}
          </label>
        ))}
      </fieldset>
      {schalter.id === 'hilfe' && stand.wert !== null && <Hilfe s={s} laeuft={laeuft} speichern={speichern} ausfuehren={ausfuehren} neuLaden={stand.neuLaden} setMeldung={setMeldung} />}
      {schalter.id === 'ki' && stand.wert !== null && <Assistent s={s} laeuft={laeuft} speichern={speichern} setFehler={setFehler} ausfuehren={ausfuehren} setMeldung={setMeldung} />}
      {frage && (
        <Dialog titel="Für alle freischalten?">
          <p>{schalter.texte.alle}</p>
          <div className="knoepfe">
            <button onClick={() => setFrage(null)}>Abbrechen</button>
            <button
              className="haupt"
              onClick={() => {
                setFrage(null);
                speichern({ modus: 'alle' });
              }}
            >
              Ja, für alle freischalten
            </button>
          </div>
        </Dialog>
      )}
    </div>
  );
}

interface Zusatz {
  s: Satz;
  laeuft: boolean;
  speichern: (aenderung: Satz) => void;
  ausfuehren: (fn: () => Promise<void>) => Promise<void>;
  setMeldung: (t: string) => void;
}

function Hilfe({ s, laeuft, speichern, ausfuehren, neuLaden, setMeldung }: Zusatz & { neuLaden: () => Promise<void> }) {
  const sitzungen = liste(s.sitzungen, (x) => (text(satz(x).id) ? satz(x) : null));
  const meldungen = liste(s.meldungen, (x) => (text(satz(x).id) ? satz(x) : null));
  const posten = (pfad: string) =>
    void ausfuehren(async () => {
      setMeldung(text(satz(await admin.senden(pfad, {})).meldung));
      await neuLaden();
    });
  return (
    <>
      <label className="auswahl">
        <input type="checkbox" disabled={laeuft} checked={s.quick_support === true} onChange={(e) => speichern({ quick_support: e.target.checked })} /> ⚡ Quick
        Support – Freigabe
      </label>
      <section className="admin-block">
        <h3>Laufende Sitzungen</h3>
        {sitzungen.length === 0 && <p className="leise">Keine laufende Sitzung.</p>}
        {sitzungen.map((x) => {
          const ereignisse = liste(x.ereignisse, (e) => (text(satz(e).art) ? satz(e) : null));
          return (
            <article key={text(x.id)} className="karte">
              <p>
                <strong>{text(x.helfer)}</strong> hilft <strong>{text(x.nutzer)}</strong> <span className="leise">seit {datumZeit(text(x.beginn))}</span>{' '}
                <button disabled={laeuft} onClick={() => posten(`hilfe/sitzung/${text(x.id)}/ende`)}>
                  Beenden
                </button>
              </p>
              <ol className="admin-log">
                {ereignisse.map((e) => (
                  <li key={text(e.nr)} className="dienst-text">
                    {text(e.nr)}. {datumZeit(text(e.zeit))} · {text(e.text) || text(e.art)}
                  </li>
                ))}
              </ol>
            </article>
          );
        })}
      </section>
      <section className="admin-block">
        <h3>Meldungen</h3>
        {meldungen.length === 0 && <p className="leise">Keine offenen Meldungen.</p>}
        {meldungen.map((m) => (
          <article key={text(m.id)} className="karte">
            <p>
              <strong>{text(m.von)}</strong> über <strong>{text(m.ueber)}</strong> <span className="leise">{datumZeit(text(m.zeit))}</span>
            </p>
            <p className="dienst-text">{text(m.text)}</p>
            <button disabled={laeuft} onClick={() => posten(`hilfe/meldung/${text(m.id)}/erledigt`)}>
              Erledigt
            </button>
          </article>
        ))}
      </section>
    </>
  );
}

function Assistent({ s, laeuft, speichern, setFehler, ausfuehren, setMeldung }: Zusatz & { setFehler: (t: string) => void }) {
  const [name, setName] = useState(text(s.name));
  const [nachrichten, setNachrichten] = useState(text(s.nachrichten_pro_tag));
  const [tokens, setTokens] = useState(text(s.tokens_pro_tag));
  const [monat, setMonat] = useState('');
  const gateway = text(s.gateway);
  const limitsSpeichern = () => {
    const n = ganzeZahl(nachrichten);
    const k = ganzeZahl(tokens);
    if (!name.trim()) return setFehler('Der Assistent braucht einen Namen.');
    if (n === null || k === null) return setFehler('Tageslimits als ganze Zahlen ab 0 angeben.');
    speichern({ name: name.trim(), nachrichten_pro_tag: n, tokens_pro_tag: k });
  };
  const csvHolen = async (): Promise<string | null> => {
    if (!monatGueltig(monat)) {
      setFehler('Monat als JJJJ-MM angeben oder leer lassen.');
      return null;
    }
    return text(satz(await admin.lesen(exportPfad(monat).slice('admin/'.length))).csv);
  };
  /** A click that reads the month's usage and hands it on; an ill-formed month stops it with its text. */
  const mitCsv = (weiter: (csv: string) => Promise<void>) => () =>
    void ausfuehren(async () => {
      const csv = await csvHolen();
      if (csv !== null) await weiter(csv);
    });
  const tokenZahl = zahlOderNull(Number(tokens));
  return (
    <>
      <section className="admin-block">
        <h3>Assistent</h3>
        <div className="zeile-knoepfe">
          <label>
            Name <input aria-label="Name des Assistenten" value={name} onChange={(e) => setName(e.target.value)} />
          </label>
          <label>
            Nachrichten pro Tag und Nutzer <input aria-label="Nachrichten pro Tag" className="schmal" value={nachrichten} onChange={(e) => setNachrichten(e.target.value)} />
          </label>
          <label>
            Agent-Tokens pro Tag und Nutzer <input aria-label="Agent-Tokens pro Tag" value={tokens} onChange={(e) => setTokens(e.target.value)} />
          </label>
          {ganzeZahl(tokens) !== null && tokenZahl !== null && <span className="leise">= {grosseZahl(tokenZahl)}</span>}
          <button disabled={laeuft} onClick={limitsSpeichern}>
            Speichern
          </button>
        </div>
        {gateway && (
          <p>
            <button onClick={() => void webseiteOeffnen(gateway).catch((e) => setFehler(text(satz(e).message)))}>KI-Gateway öffnen</button>
          </p>
        )}
      </section>
      <section className="admin-block">
        <h3>Verbrauch exportieren:</h3>
        <div className="zeile-knoepfe">
          <input aria-label="Monat" placeholder="JJJJ-MM (leer = alles)" value={monat} onChange={(e) => setMonat(e.target.value)} />
          <button
            disabled={laeuft}
            onClick={mitCsv(async (csv) => {
              await kopieren(csv);
              setMeldung('KI-Verbrauch kopiert.');
            })}
          >
            Kopieren
          </button>
          <button
            disabled={laeuft}
            onClick={mitCsv(async (csv) => {
              const pfad = await speicherortWaehlen('KI-Verbrauch als CSV speichern', `ki-verbrauch-${monat.trim() || 'alles'}.csv`);
              if (!pfad) return;
              await textSpeichern(pfad, csv);
              setMeldung(`Gespeichert: ${pfad}`);
            })}
          >
            KI-Verbrauch als CSV speichern
          </button>
        </div>
      </section>
    </>
  );
}
