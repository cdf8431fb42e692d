// The editor of ".txt" documents: the text in a plain field, saved as UTF-8
// with CR LF line ends; read-only in the archive.
import { useMemo, useState } from 'react';
import { fehlerText } from '../bruecke';
import { Fehlerzeile } from '../Dialog';
import { t } from '../lib/sprache';
import type { Speicherergebnis } from './dokumente';
import { klartextLesen, klartextSchreiben } from './klartext';

export interface EditorRueckrufe {
  speichern: (bytes: Uint8Array, ueberschreiben: boolean) => Promise<Speicherergebnis>;
  /** Opens the copy dialog; true once a copy was saved. */
  kopie: (bytes: Uint8Array) => Promise<boolean>;
}

export function Klartexteditor({
  bytes,
  nurAnsicht,
  speichern,
  kopie,
}: { bytes: Uint8Array | null; nurAnsicht: boolean } & EditorRueckrufe) {
  const gelesen = useMemo(() => (bytes ? klartextLesen(bytes) : { text: '' }), [bytes]);
  const [text, setText] = useState('text' in gelesen ? gelesen.text : '');
  const [laeuft, setLaeuft] = useState(false);
  const [meldung, setMeldung] = useState('');
  const [fehler, setFehler] = useState('');
  const [konflikt, setKonflikt] = useState(false);

  if ('fehler' in gelesen)
    return (
      <p className="fehler office-meldung">
        {gelesen.fehler === 'doc-binaer'
          ? t(
              'Alte Word-Dateien (.doc) kann der Editor nicht öffnen. Bitte in Word oder LibreOffice als .docx speichern – oder herunterladen.',
              'The editor cannot open old Word files (.doc). Please save it as .docx in Word or LibreOffice – or download it.',
            )
          : t('Das Dokument konnte nicht geöffnet werden.', 'The document could not be opened.')}
      </p>
    );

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
  const sichern = (ueberschreiben: boolean) =>
    ausfuehren(async () => {
      const antwort = await speichern(klartextSchreiben(text), ueberschreiben);
      setKonflikt(antwort === 'veraltet');
      return antwort === 'gespeichert' ? t('Gespeichert.', 'Saved.') : null;
    });
  const alsKopie = () =>
    ausfuehren(async () => {
      const ok = await kopie(klartextSchreiben(text));
      if (ok) setKonflikt(false);
      return ok ? t('Als Kopie gespeichert.', 'Saved as a copy.') : null;
    });

  return (
    <div className="office-editor">
      {!nurAnsicht && (
        <div className="office-werkzeuge">
          <button className="haupt" disabled={laeuft} onClick={() => void sichern(false)}>
            {t('💾 Speichern', '💾 Save')}
          </button>
          <button disabled={laeuft} onClick={() => void alsKopie()}>
            {t('Als Kopie …', 'Save as copy …')}
          </button>
          <span className="office-hinweis">
            {t(
              'Reine Textdatei: Fett, Überschriften usw. werden beim Speichern nicht übernommen (für Formatierung als .docx speichern).',
              'Plain text file: bold, headings etc. are not kept when saving (save as .docx for formatting).',
            )}
          </span>
        </div>
      )}
      {konflikt && (
        <div className="office-konflikt" role="alert">
          <span>
            {t('Die Datei wurde zwischenzeitlich (an anderer Stelle) geändert.', 'The file was changed elsewhere in the meantime.')}
          </span>
          <button disabled={laeuft} onClick={() => void sichern(true)}>
            {t('Trotzdem überschreiben', 'Overwrite anyway')}
          </button>
          <button disabled={laeuft} onClick={() => void alsKopie()}>
            {t('Als Kopie speichern', 'Save as copy')}
          </button>
        </div>
      )}
      {meldung && <p className="office-meldung">{meldung}</p>}
      <Fehlerzeile text={fehler} />
      <textarea
        className="office-text"
        aria-label={t('Text', 'Text')}
        spellCheck={false}
        readOnly={nurAnsicht}
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
    </div>
  );
}
