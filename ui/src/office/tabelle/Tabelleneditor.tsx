// The spreadsheet editor of the document window: the workbook of the start
// bytes (or an empty one) in the spreadsheet component, saved back in the
// file's own format, as a copy or as the PDF of all sheets. In the archive the
// same sheet shows without save buttons.
import { useEffect, useRef, useState } from 'react';
import { fehlerText } from '../../bruecke';
import { englisch, t } from '../../lib/sprache';
import { Konfliktleiste } from '../Konfliktleiste';
import { Verlustfrage } from '../Verlustfrage';
import type { Speicherergebnis } from '../dokumente';
import { blaetterAlsPdf } from '../text/pdf_ausgabe';
import type { Tabellenkomponente } from './komponente';
import { dateiLesen, dateiSchreiben, leereMappe, pdfBlaetter, speicherformat, verlustFrage, zuKomponente, type Format } from './umwandlung';
import { mappeHolen } from './bereit';
import './tabelle.css';

export interface TabelleneditorProps {
  bytes: Uint8Array | null;
  name: string;
  nurAnsicht: boolean;
  speichern: (bytes: Uint8Array, ueberschreiben: boolean) => Promise<Speicherergebnis>;
  kopie: (bytes: Uint8Array) => Promise<boolean>;
  speichernAls: (bytes: Uint8Array, endung: string) => Promise<boolean>;
}

type Zustand = { art: 'laedt' } | { art: 'fehler'; text: string } | { art: 'bereit' };

export function Tabelleneditor({ bytes, name, nurAnsicht, speichern, kopie, speichernAls }: TabelleneditorProps) {
  const flaeche = useRef<HTMLDivElement>(null);
  const komponente = useRef<Tabellenkomponente | null>(null);
  const [zustand, setZustand] = useState<Zustand>({ art: 'laedt' });
  const [laeuft, setLaeuft] = useState(false);
  const [meldung, setMeldung] = useState('');
  const [fehler, setFehler] = useState('');
  const [konflikt, setKonflikt] = useState(false);
  const [frage, setFrage] = useState(false);
  // Whether saving over the file needs the question; answered once per opened file.
  const fragen = useRef<Promise<boolean>>(Promise.resolve(false));
  const format: Format = speicherformat(name);

  useEffect(() => {
    let aktiv = true;
    fragen.current = bytes && !nurAnsicht ? verlustFrage(bytes, format) : Promise.resolve(false);
    // The component's bundle loads while the file is read.
    const modul = import('./komponente');
    modul.catch(() => undefined);
    (async () => {
      const mappe = bytes ? zuKomponente(await dateiLesen(bytes), name) : leereMappe(name);
      const { komponenteStarten } = await modul;
      if (!aktiv || !flaeche.current) return;
      const k = await komponenteStarten(flaeche.current, englisch(), mappe);
      if (!aktiv) return k.schliessen();
      komponente.current = k;
      setZustand({ art: 'bereit' });
    })().catch((e) => {
      if (!aktiv) return;
      setZustand({ art: 'fehler', text: `${t('Die Tabelle konnte nicht geöffnet werden.', 'The spreadsheet could not be opened.')} ${fehlerText(e)}` });
    });
    return () => {
      aktiv = false;
      komponente.current?.schliessen();
      komponente.current = null;
    };
    // The start bytes are fixed for this editor (the window keys it by its address).
  }, []);

  async function ausfuehren(schritt: () => Promise<string | null>) {
    setLaeuft(true);
    setFehler('');
    setMeldung('');
    try {
      const m = await schritt();
      if (m) setMeldung(m);
    } catch (e) {
      setFehler(fehlerText(e));
    } finally {
      setLaeuft(false);
    }
  }
  const dateiBytes = (f: Format) => dateiSchreiben(mappeHolen(komponente.current), f);
  const sichern = (ueberschreiben: boolean) =>
    ausfuehren(async () => {
      const antwort = await speichern(dateiBytes(format), ueberschreiben);
      setKonflikt(antwort === 'veraltet');
      return antwort === 'gespeichert' ? t('Gespeichert.', 'Saved.') : null;
    });
  const speichernKnopf = async () => {
    setLaeuft(true);
    const mitFrage = await fragen.current.catch(() => true);
    setLaeuft(false);
    if (mitFrage) return setFrage(true);
    await sichern(false);
  };
  const alsKopie = () =>
    ausfuehren(async () => {
      const ok = await kopie(dateiBytes(format));
      if (ok) setKonflikt(false);
      return ok ? t('Als Kopie gespeichert.', 'Saved as a copy.') : null;
    });
  const alsPdf = () =>
    ausfuehren(async () => ((await speichernAls(await blaetterAlsPdf(pdfBlaetter(mappeHolen(komponente.current))), 'pdf')) ? t('Als PDF gespeichert.', 'Saved as PDF.') : null));

  const gesperrt = zustand.art !== 'bereit' || laeuft;
  return (
    <div className="office-editor tabelle-editor">
      <div className="office-werkzeuge">
        <span className="tabelle-titel">📊 {name}</span>
        {nurAnsicht ? (
          <span className="office-hinweis">{t('Archiv – nur Ansicht', 'Archive – view only')}</span>
        ) : (
          <>
            <button className="haupt" disabled={gesperrt} onClick={() => void speichernKnopf()}>
              {t('💾 Speichern', '💾 Save')}
            </button>
            <button disabled={gesperrt} onClick={() => void alsKopie()}>
              {t('Als Kopie …', 'Save as copy …')}
            </button>
            <button
              disabled={gesperrt}
              title={t('Alle Blätter als PDF in denselben Ordner speichern', 'Save all sheets as a PDF in the same folder')}
              onClick={() => void alsPdf()}
            >
              {t('📄 Als PDF …', '📄 Save as PDF …')}
            </button>
          </>
        )}
        {meldung && <span className="office-hinweis">{meldung}</span>}
        {fehler && <span className="fehler">{fehler}</span>}
      </div>
      {frage && (
        <Verlustfrage
          text={t(
            'Diese Tabelle enthält Formatierungen oder Inhalte, die der Editor nicht behält (z. B. Schriften, Farben, Rahmen, Kommentare, Diagramme). Beim Speichern gehen sie verloren.',
            'This spreadsheet contains formatting or content the editor does not keep (such as fonts, colours, borders, comments, charts). Saving loses them.',
          )}
          kopieText={t('Als Kopie …', 'Save as copy …')}
          gesperrt={laeuft}
          kopie={() => {
            setFrage(false);
            void alsKopie();
          }}
          trotzdem={() => {
            fragen.current = Promise.resolve(false);
            setFrage(false);
            void sichern(false);
          }}
          abbrechen={() => setFrage(false)}
        />
      )}
      {konflikt && <Konfliktleiste gesperrt={laeuft} ueberschreiben={() => void sichern(true)} kopie={() => void alsKopie()} />}
      {zustand.art === 'laedt' && <p className="mitte">{t('Lädt …', 'Loading …')}</p>}
      {zustand.art === 'fehler' && <p className="fehler office-meldung">{zustand.text}</p>}
      <div ref={flaeche} className="tabelle-flaeche" hidden={zustand.art === 'fehler'} />
    </div>
  );
}
