// The screenshot selection page (windows "auswahl-<n>", one over each
// monitor): the monitor's picture under a darkening veil with the outlines
// of its windows; a click takes the window under the pointer, a drag an
// area, Enter the whole screen, Escape cancels.
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { fehlerText, invoke } from '../bruecke';
import { t } from '../lib/sprache';
import {
  auswahlBeimLoslassen,
  auswahlText,
  fensterBei,
  idAusFragment,
  inBild,
  istGezogen,
  rahmenZwischen,
  type Auswahl,
  type FotoFenster,
  type FotoInfo,
  type Punkt,
  type Rahmen,
} from './regeln';
import './auswahl.css';

export function BildschirmfotoAuswahl() {
  const [id] = useState(() => idAusFragment(location.hash));
  const [info, setInfo] = useState<FotoInfo | null>(null);
  const [url, setUrl] = useState<string | null>(null);
  const [fehler, setFehler] = useState<string | null>(null);
  const [markiert, setMarkiert] = useState<FotoFenster | null>(null);
  const [zug, setZug] = useState<{ start: Punkt; ende: Punkt } | null>(null);
  const [gewaehlt, setGewaehlt] = useState<Auswahl | null>(null);
  const laeuft = useRef(false);
  const bild = useRef<HTMLImageElement>(null);

  useEffect(() => {
    let aktiv = true;
    let adresse: string | null = null;
    Promise.all([invoke<FotoInfo>('bildschirmfoto_info', { id }), invoke<Uint8Array>('bildschirmfoto_bild', { id })]).then(
      ([beschreibung, bytes]) => {
        if (!aktiv) return;
        adresse = URL.createObjectURL(new Blob([bytes as BlobPart], { type: 'image/png' }));
        setInfo(beschreibung);
        setUrl(adresse);
      },
      (e) => aktiv && setFehler(fehlerText(e)),
    );
    return () => {
      aktiv = false;
      if (adresse) URL.revokeObjectURL(adresse);
    };
  }, [id]);

  function waehlen(rahmen: Rahmen | null, alle: boolean) {
    if (laeuft.current) return;
    laeuft.current = true;
    invoke('bildschirmfoto_fertig', { id, rahmen, alle }).then(
      () => undefined,
      (e) => {
        laeuft.current = false;
        setFehler(fehlerText(e));
      },
    );
  }
  function abbrechen() {
    void invoke('bildschirmfoto_abbrechen').catch((e) => setFehler(fehlerText(e)));
  }

  useEffect(() => {
    const taste = (e: KeyboardEvent) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        waehlen(null, false);
      } else if (e.key === 'Escape') {
        e.preventDefault();
        abbrechen();
      }
    };
    window.addEventListener('keydown', taste);
    return () => window.removeEventListener('keydown', taste);
  });

  function punkt(e: ReactMouseEvent): Punkt | null {
    if (!info || !bild.current) return null;
    return inBild(e.clientX, e.clientY, bild.current.getBoundingClientRect(), info);
  }
  function runter(e: ReactMouseEvent) {
    if (e.button !== 0) return;
    const p = punkt(e);
    if (p) setZug({ start: p, ende: p });
  }
  function bewegen(e: ReactMouseEvent) {
    const p = punkt(e);
    if (!p || !info) return;
    if (zug && e.buttons & 1) setZug({ start: zug.start, ende: p });
    else if (!zug) setMarkiert(fensterBei(info.fenster, p));
  }
  function hoch(e: ReactMouseEvent) {
    if (e.button !== 0 || !zug) return;
    const p = punkt(e) ?? zug.ende;
    setZug(null);
    const a = auswahlBeimLoslassen(zug.start, p, markiert);
    if (!a) return;
    setGewaehlt(a);
    waehlen(a.rahmen, false);
  }

  // The area shown unveiled: the rectangle being dragged, else the choice, else the marked window.
  let hell: Auswahl | null = gewaehlt;
  if (zug && istGezogen(zug.start, zug.ende)) hell = { rahmen: rahmenZwischen(zug.start, zug.ende) };
  else if (!gewaehlt && markiert) hell = { rahmen: markiert, fenster: markiert };
  const prozent = (r: Rahmen) =>
    info
      ? {
          left: `${(r.x / info.breite) * 100}%`,
          top: `${(r.y / info.hoehe) * 100}%`,
          width: `${(r.b / info.breite) * 100}%`,
          height: `${(r.h / info.hoehe) * 100}%`,
        }
      : {};

  return (
    <div className="kv-auswahl" onMouseDown={runter} onMouseMove={bewegen} onMouseUp={hoch}>
      {url && <img ref={bild} className="kv-auswahl-bild" src={url} alt="" draggable={false} />}
      {!hell && <div className="kv-auswahl-schleier" />}
      {info?.fenster.map((f, i) => <div key={i} className="kv-auswahl-umriss" style={prozent(f)} />)}
      {hell && (
        <div className="kv-auswahl-hell" style={prozent(hell.rahmen)}>
          <span className="kv-auswahl-masse">{auswahlText(hell)}</span>
        </div>
      )}
      <div className="kv-auswahl-leiste" onMouseDown={(e) => e.stopPropagation()} onMouseUp={(e) => e.stopPropagation()}>
        {fehler ? (
          <>
            <span className="fehler">{fehler}</span>
            <button onClick={abbrechen}>{t('Schliessen', 'Close')}</button>
          </>
        ) : (
          <>
            <span>{t('📸 Fenster anklicken oder Bereich mit der Maus aufziehen', '📸 Click a window or drag an area with the mouse')}</span>
            <button onClick={() => waehlen(null, false)}>{t('🖥 Ganzer Bildschirm', '🖥 Whole screen')}</button>
            {info && info.bildschirme > 1 && (
              <button onClick={() => waehlen(null, true)} title={t('Alle Bildschirme zusammen in einem Bild', 'All screens together in one picture')}>
                {t(`🖥🖥 Alle ${info.bildschirme} Bildschirme`, `🖥🖥 All ${info.bildschirme} screens`)}
              </button>
            )}
            <button onClick={abbrechen}>{t('Abbrechen (Esc)', 'Cancel (Esc)')}</button>
          </>
        )}
      </div>
    </div>
  );
}
