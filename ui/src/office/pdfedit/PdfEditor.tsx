// The PDF editor: the PDF view with an editing layer over every page. Page
// and form operations change the PDF at once; drawings stay editable objects
// until the next such change or the save burns them in.
import { useEffect, useRef, useState } from 'react';
import { PDFDocument } from 'pdf-lib';
import { fehlerText } from '../../bruecke';
import { Fehlerzeile } from '../../Dialog';
import { t } from '../../lib/sprache';
import { Konfliktleiste } from '../Konfliktleiste';
import { base64, type Speicherergebnis } from '../dokumente';
import { PdfAnsicht } from '../PdfAnsicht';
import {
  bildTyp,
  einbrennen,
  formfelder,
  GROESSE_AENDERBAR,
  LINIEN_WERKZEUGE,
  nummernFuellen,
  MARKER_FARBE,
  rahmen,
  START_FARBE,
  WERKZEUGE,
  type Bild,
  type Formfeld,
  type Objekt,
  type Schrift,
  type Werkzeug,
} from './objekte';
import { anwenden, type Operation } from './seiten';
import { PAD_BREITE, PAD_HOEHE, Unterschrift } from './Unterschrift';
import './pdfedit.css';

const UNDO_GRENZE = 40;
const DICKEN = [1, 2, 3, 4, 6, 8, 12];
const GROESSEN = [8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 40, 48, 64, 72];
const SCHRIFT_NAMEN: [Schrift, string][] = [
  ['helvetica', 'Helvetica'],
  ['times', 'Times'],
  ['courier', 'Courier'],
];
const BROWSER_SCHRIFT: Record<Schrift, string> = {
  helvetica: 'Helvetica, Arial, sans-serif',
  times: "'Times New Roman', Times, serif",
  courier: "'Courier New', Courier, monospace",
};

interface Stand {
  bytes: Uint8Array;
  objekte: Objekt[];
}
type Zug =
  | { art: 'neu'; id: number; flaeche: HTMLElement }
  | { art: 'bewegen' | 'groesse'; id: number; flaeche: HTMLElement; start: [number, number]; orig: Objekt };

export interface PdfEditorProps {
  bytes: Uint8Array;
  name: string;
  speichern: (bytes: Uint8Array, ueberschreiben: boolean) => Promise<Speicherergebnis>;
  kopie: (bytes: Uint8Array) => Promise<boolean>;
  geaendert?: (ungesichert: boolean) => void;
}

/** Natural size of a picture; 200 × 100 when it reports none. */
function bildGroesse(url: string): Promise<{ b: number; h: number }> {
  return new Promise((fertig, fehler) => {
    const img = new Image();
    img.onload = () => fertig(img.naturalWidth && img.naturalHeight ? { b: img.naturalWidth, h: img.naturalHeight } : { b: 200, h: 100 });
    img.onerror = () => fehler({ code: 'other', message: t('Das Bild lässt sich nicht lesen.', 'The picture cannot be read.') });
    img.src = url;
  });
}

export async function bildLesen(bytes: Uint8Array, name: string): Promise<Bild> {
  const typ = bildTyp(bytes, name);
  if (!typ) throw { code: 'other', message: t('Nur PNG oder JPG.', 'Only PNG or JPG.') };
  const url = `data:image/${typ === 'png' ? 'png' : 'jpeg'};base64,${base64(bytes)}`;
  return { bytes, typ, url, ...(await bildGroesse(url)) };
}

const dateiBytes = async (f: File) => new Uint8Array(await f.arrayBuffer());

export function PdfEditor({ bytes: startBytes, name, speichern, kopie, geaendert: geaendertMelden }: PdfEditorProps) {
  const [bytes, setBytes] = useState(startBytes);
  const [zoom, setZoom] = useState(1.2);
  const [seite, setSeite] = useState(1);
  const [seitenzahl, setSeitenzahl] = useState(0);
  const [objekte, setObjekte] = useState<Objekt[]>([]);
  const [gewaehlt, setGewaehlt] = useState<number | null>(null);
  const [bearbeitet, setBearbeitet] = useState<number | null>(null);
  const [werkzeug, setWerkzeug] = useState<Werkzeug>('text');
  const [farbe, setFarbe] = useState(START_FARBE);
  const [dicke, setDicke] = useState(2);
  const [groesse, setGroesse] = useState(14);
  const [schrift, setSchrift] = useState<Schrift>('helvetica');
  const [fett, setFett] = useState(false);
  const [wartend, setWartend] = useState<Bild | null>(null);
  const [felder, setFelder] = useState<Formfeld[]>([]);
  const [fixieren, setFixieren] = useState(false);
  const [geaendert, setGeaendert] = useState(false);
  const [beschaeftigt, setBeschaeftigt] = useState(false);
  const [undo, setUndo] = useState<Stand[]>([]);
  const [meldung, setMeldung] = useState('');
  const [fehler, setFehler] = useState('');
  const [konflikt, setKonflikt] = useState(false);
  const [pad, setPad] = useState(false);
  const naechsteId = useRef(1);
  const zug = useRef<Zug | null>(null);
  // After a page operation the view shows the page it went to, once it is drawn again.
  const springen = useRef(0);
  const bildWahl = useRef<HTMLInputElement>(null);
  const bildSeiteWahl = useRef<HTMLInputElement>(null);
  const pdfWahl = useRef<HTMLInputElement>(null);

  // The handlers on the window read the newest state through this.
  const jetzt = useRef({ bytes, objekte, gewaehlt, bearbeitet, beschaeftigt, undo });
  jetzt.current = { bytes, objekte, gewaehlt, bearbeitet, beschaeftigt, undo };

  // The parsed form of the shown bytes, once read: a page operation works on
  // it instead of parsing the file again, and leaves the parsed form of its
  // result here. Whoever changes it takes it out first, so a failed change
  // never leaves a half-changed document behind. Documents with a form are
  // parsed afresh each time: reading their fields changes what pdf-lib writes.
  const zerlegt = useRef<{ bytes: Uint8Array; doc: PDFDocument } | null>(null);
  const ohneFormular = (doc: PDFDocument) => !doc.catalog.getAcroForm();
  const behalten = (b: Uint8Array, doc: PDFDocument) => {
    if (ohneFormular(doc)) zerlegt.current = { bytes: b, doc };
  };
  const zerlegen = async (b: Uint8Array) => {
    const z = zerlegt.current;
    if (z?.bytes === b) return z.doc;
    const doc = await PDFDocument.load(b, { updateMetadata: false });
    if (b === jetzt.current.bytes) behalten(b, doc);
    return doc;
  };

  useEffect(() => {
    let aktiv = true;
    zerlegen(bytes)
      .then((doc) => {
        const n = doc.getPageCount();
        const f = ohneFormular(doc) ? [] : formfelder(doc);
        if (!aktiv) return;
        setSeitenzahl(n);
        setFelder(f);
        setSeite((s) => Math.max(1, Math.min(s, n)));
      })
      // The view shows why it cannot open the file.
      .catch(() => undefined);
    return () => {
      aktiv = false;
    };
  }, [bytes]);

  const ungesichert = geaendert || objekte.length > 0;
  useEffect(() => geaendertMelden?.(ungesichert), [ungesichert]);

  function merken(stand: Stand = { bytes: jetzt.current.bytes, objekte: jetzt.current.objekte }) {
    setUndo((u) => [...u, stand].slice(-UNDO_GRENZE));
  }
  function rueckgaengig() {
    const u = jetzt.current.undo;
    if (!u.length || jetzt.current.beschaeftigt) return;
    const letzter = u[u.length - 1];
    setUndo(u.slice(0, -1));
    if (letzter.bytes !== jetzt.current.bytes) setBytes(letzter.bytes);
    setObjekte(letzter.objekte);
    setGewaehlt(null);
    setBearbeitet(null);
    setGeaendert(true);
  }
  function bearbeitenBeenden() {
    setBearbeitet(null);
    setObjekte((os) => os.filter((o) => o.art !== 'text' || (o.text ?? '').trim() !== ''));
  }
  function entfernen(id: number) {
    merken();
    setObjekte((os) => os.filter((o) => o.id !== id));
    setGewaehlt(null);
    setBearbeitet(null);
  }
  const aendernObjekt = (id: number, f: (o: Objekt) => Objekt) => setObjekte((os) => os.map((o) => (o.id === id ? f(o) : o)));

  useEffect(() => {
    const taste = (e: KeyboardEvent) => {
      const feld = (e.target as HTMLElement | null)?.closest?.('input, textarea, select, [contenteditable="true"]');
      const { gewaehlt: g, bearbeitet: b } = jetzt.current;
      if (e.key === 'Escape') {
        if (b !== null) bearbeitenBeenden();
        else {
          setWerkzeug('waehlen');
          setGewaehlt(null);
          setWartend(null);
        }
        return;
      }
      if (feld) return;
      if ((e.key === 'Delete' || e.key === 'Backspace') && g !== null) {
        e.preventDefault();
        entfernen(g);
      } else if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'z') {
        e.preventDefault();
        rueckgaengig();
      }
    };
    window.addEventListener('keydown', taste);
    return () => window.removeEventListener('keydown', taste);
  }, []);

  async function ausfuehren(schritt: () => Promise<string | null>) {
    setBeschaeftigt(true);
    setFehler('');
    setMeldung('');
    try {
      const m = await schritt();
      if (m) setMeldung(m);
    } catch (e) {
      setFehler(fehlerText(e));
    } finally {
      setBeschaeftigt(false);
    }
  }

  async function mitObjekten(): Promise<PDFDocument> {
    const doc = await PDFDocument.load(bytes, { updateMetadata: false });
    await einbrennen(doc, objekte);
    return doc;
  }

  /** Every page and form operation: burn in, apply, save; the old state goes on the undo stack. */
  function aendern(op: Operation, nachricht?: (eingefuegt: number) => string) {
    if (beschaeftigt) return;
    void ausfuehren(async () => {
      let neu: Uint8Array;
      let ziel: { seite: number; eingefuegt?: number };
      try {
        const doc = await zerlegen(bytes);
        if (zerlegt.current?.doc === doc) zerlegt.current = null;
        await einbrennen(doc, objekte);
        ziel = await anwenden(doc, seite - 1, op);
        neu = await doc.save();
        behalten(neu, doc);
      } catch (e) {
        throw { code: 'other', message: `${t('Die Änderung hat nicht geklappt.', 'The change did not work.')} ${fehlerText(e)}` };
      }
      merken();
      setObjekte([]);
      setGewaehlt(null);
      setBearbeitet(null);
      setBytes(neu);
      setSeite(ziel.seite + 1);
      springen.current = ziel.seite + 1;
      setGeaendert(true);
      return nachricht ? nachricht(ziel.eingefuegt ?? 0) : null;
    });
  }

  /** The bytes to save, and whether flattening the form failed. */
  async function speicherBytes(): Promise<{ bytes: Uint8Array; nichtFixiert: boolean }> {
    const flach = fixieren && felder.length > 0;
    if (!objekte.length && !flach) return { bytes, nichtFixiert: false };
    let doc = await mitObjekten();
    if (!flach) return { bytes: await doc.save(), nichtFixiert: false };
    try {
      doc.getForm().flatten();
      nummernFuellen(doc);
      return { bytes: await doc.save(), nichtFixiert: false };
    } catch {
      doc = await mitObjekten();
      return { bytes: await doc.save(), nichtFixiert: true };
    }
  }
  function uebernehmen(neu: Uint8Array) {
    if (neu !== bytes) merken();
    setBytes(neu);
    setObjekte([]);
    setGewaehlt(null);
    setBearbeitet(null);
  }
  const sichern = (ueberschreiben: boolean) =>
    ausfuehren(async () => {
      const { bytes: neu, nichtFixiert } = await speicherBytes();
      const antwort = await speichern(neu, ueberschreiben);
      setKonflikt(antwort === 'veraltet');
      if (antwort !== 'gespeichert') return null;
      uebernehmen(neu);
      setGeaendert(false);
      return nichtFixiert
        ? t('Gespeichert – das Formular liess sich nicht fixieren, die Felder bleiben änderbar.', 'Saved – the form could not be fixed; its fields stay editable.')
        : t('Gespeichert.', 'Saved.');
    });
  const alsKopie = () =>
    ausfuehren(async () => {
      const { bytes: neu } = await speicherBytes();
      if (!(await kopie(neu))) return null;
      setKonflikt(false);
      uebernehmen(neu);
      return t('Als Kopie gespeichert.', 'Saved as a copy.');
    });

  async function bildGewaehlt(f: File) {
    setFehler('');
    try {
      const b = await bildLesen(await dateiBytes(f), f.name);
      setWartend(b);
      setWerkzeug('bild');
      setMeldung(t('Jetzt auf die Seite klicken, um das Bild zu platzieren.', 'Now click on the page to place the picture.'));
    } catch (e) {
      setMeldung('');
      setFehler(fehlerText(e));
    }
  }
  async function bildAlsSeite(f: File) {
    const b = await dateiBytes(f);
    const typ = bildTyp(b, f.name);
    if (!typ) return setFehler(t('Nur PNG oder JPG.', 'Only PNG or JPG.'));
    aendern({ art: 'bild', bytes: b, typ });
  }
  async function pdfEinfuegen(f: File) {
    const b = await dateiBytes(f);
    aendern({ art: 'pdf', bytes: b }, (n) => t(`${n} Seite(n) aus „${f.name}“ eingefügt.`, `${n} page(s) from “${f.name}” inserted.`));
  }

  // Pointer rules on a page layer.
  const punkt = (e: { clientX: number; clientY: number }, flaeche: HTMLElement): [number, number] => {
    const r = flaeche.getBoundingClientRect();
    return [(e.clientX - r.left) / zoom, (e.clientY - r.top) / zoom];
  };
  function druecken(e: React.MouseEvent<HTMLDivElement>, nr: number) {
    if (e.button !== 0 || beschaeftigt) return;
    const ziel = e.target as Element;
    if (ziel.closest('textarea')) return;
    e.preventDefault();
    const flaeche = e.currentTarget;
    const [x, y] = punkt(e, flaeche);
    setSeite(nr);
    if (bearbeitet !== null) return bearbeitenBeenden();
    const treffer = ziel.closest('[data-id]');
    const obj = treffer ? objekte.find((o) => o.id === Number(treffer.getAttribute('data-id'))) : undefined;
    if (obj && (werkzeug === 'waehlen' || (werkzeug === 'text' && obj.art === 'text'))) {
      setGewaehlt(obj.id);
      setSeite(obj.seite);
      merken();
      let orig = obj;
      const griff = !!ziel.closest('[data-griff]');
      if (griff) {
        orig = { ...obj, ...rahmen(obj) };
        aendernObjekt(obj.id, () => orig);
      }
      zug.current = { art: griff ? 'groesse' : 'bewegen', id: obj.id, flaeche, start: [x, y], orig };
      return;
    }
    if (werkzeug === 'waehlen') return setGewaehlt(null);
    if (werkzeug === 'bild' && !wartend) return bildWahl.current?.click();
    merken();
    const id = naechsteId.current++;
    const o: Objekt = { id, seite: nr, art: werkzeug as Objekt['art'], farbe, dicke, x, y, w: 0, h: 0 };
    if (werkzeug === 'text') {
      Object.assign(o, { y: y - 0.6 * groesse, text: '', groesse, schrift, fett });
      setGewaehlt(id);
      setBearbeitet(id);
    } else if (werkzeug === 'bild' && wartend) {
      const w = Math.min(200, wartend.b);
      const h = (w * wartend.h) / wartend.b;
      Object.assign(o, { x: x - w / 2, y: y - h / 2, w, h, bild: wartend });
      setWartend(null);
      setWerkzeug('waehlen');
      setGewaehlt(id);
      setMeldung('');
    } else {
      if (werkzeug === 'stift') o.punkte = [[x, y]];
      if (werkzeug === 'markieren') o.farbe = farbe === START_FARBE ? MARKER_FARBE : farbe;
      zug.current = { art: 'neu', id, flaeche };
    }
    setObjekte((os) => [...os, o]);
  }

  useEffect(() => {
    const bewegen = (e: MouseEvent) => {
      const z = zug.current;
      if (!z) return;
      const r = z.flaeche.getBoundingClientRect();
      const x = (e.clientX - r.left) / zoomRef.current;
      const y = (e.clientY - r.top) / zoomRef.current;
      aendernObjekt(z.id, (o) => {
        if (z.art === 'neu') return o.art === 'stift' ? { ...o, punkte: [...(o.punkte ?? []), [x, y]] } : { ...o, w: x - o.x, h: y - o.y };
        const dx = x - z.start[0];
        const dy = y - z.start[1];
        if (z.art === 'bewegen')
          return { ...o, x: z.orig.x + dx, y: z.orig.y + dy, punkte: z.orig.punkte?.map(([px, py]) => [px + dx, py + dy] as [number, number]) };
        const w = Math.max(8, z.orig.w + dx);
        const h = o.bild ? (w * o.bild.h) / o.bild.b : Math.max(8, z.orig.h + dy);
        return { ...o, w, h };
      });
    };
    const loslassen = () => {
      const z = zug.current;
      zug.current = null;
      if (z?.art !== 'neu') return;
      const o = jetzt.current.objekte.find((k) => k.id === z.id);
      if (o && o.art !== 'stift' && Math.abs(o.w) <= 2 && Math.abs(o.h) <= 2) {
        setObjekte((os) => os.filter((k) => k.id !== z.id));
        setUndo((u) => u.slice(0, -1));
      }
    };
    window.addEventListener('mousemove', bewegen);
    window.addEventListener('mouseup', loslassen);
    return () => {
      window.removeEventListener('mousemove', bewegen);
      window.removeEventListener('mouseup', loslassen);
    };
  }, []);
  const zoomRef = useRef(zoom);
  zoomRef.current = zoom;

  const auswahl = objekte.find((o) => o.id === gewaehlt);
  // Changing a setting also changes the selected object.
  function einstellen(teil: Partial<Objekt>) {
    if (auswahl) aendernObjekt(auswahl.id, (o) => ({ ...o, ...teil }));
  }
  const linienArt = LINIEN_WERKZEUGE.includes(werkzeug) || (auswahl && LINIEN_WERKZEUGE.includes(auswahl.art));
  const textArt = werkzeug === 'text' || auswahl?.art === 'text';

  function ebene(nr: number, breite: number, hoehe: number) {
    const eigene = objekte.filter((o) => o.seite === nr);
    return (
      <div
        className={`pdfedit-ebene${nr === seite ? ' aktiv' : ''}`}
        data-seite={nr}
        style={{ width: breite, height: hoehe, cursor: werkzeug === 'waehlen' ? 'default' : 'crosshair' }}
        onMouseDown={(e) => druecken(e, nr)}
        onDoubleClick={(e) => {
          const treffer = (e.target as Element).closest('[data-id]');
          const o = treffer && objekte.find((k) => k.id === Number(treffer.getAttribute('data-id')));
          if (o && o.art === 'text') {
            setGewaehlt(o.id);
            setBearbeitet(o.id);
          }
        }}
      >
        <Sprungziel nr={nr} springen={springen} />
        <svg width={breite} height={hoehe}>
          <g transform={`scale(${zoom})`}>
            {eigene.map((o) => (
              <Form key={o.id} o={o} gewaehlt={o.id === gewaehlt} />
            ))}
          </g>
        </svg>
        {eigene
          .filter((o) => o.art === 'text')
          .map((o) => {
            const g = o.groesse ?? 14;
            const stil: React.CSSProperties = {
              left: o.x * zoom,
              top: o.y * zoom,
              fontSize: g * zoom,
              color: o.farbe,
              fontFamily: BROWSER_SCHRIFT[o.schrift ?? 'helvetica'],
              fontWeight: o.fett ? 700 : 400,
            };
            if (o.id === bearbeitet) {
              const zeilen = (o.text ?? '').split('\n');
              return (
                <textarea
                  key={o.id}
                  className="pdfedit-textfeld"
                  autoFocus
                  style={stil}
                  rows={zeilen.length}
                  cols={Math.max(4, ...zeilen.map((z) => z.length + 1))}
                  placeholder={t('Text eingeben …', 'Enter text …')}
                  aria-label={t('Text eingeben …', 'Enter text …')}
                  value={o.text ?? ''}
                  onChange={(e) => aendernObjekt(o.id, (k) => ({ ...k, text: e.target.value }))}
                />
              );
            }
            return (
              <div key={o.id} data-id={o.id} className={`pdfedit-text${o.id === gewaehlt ? ' gewaehlt' : ''}`} style={stil}>
                {o.text}
              </div>
            );
          })}
      </div>
    );
  }

  const hinweis =
    werkzeug === 'text'
      ? t('Auf die Seite klicken und schreiben. Doppelklick auf einen Text bearbeitet ihn; mit ➤ verschieben.', 'Click on the page and type. A double click on a text edits it; move it with ➤.')
      : werkzeug === 'waehlen'
        ? t('Objekt anklicken zum Verschieben; Ecke ziehen ändert die Grösse; Entf löscht.', 'Click an object to move it; drag its corner to resize; Del deletes.')
        : werkzeug === 'bild'
          ? t('Auf die Seite klicken, um das Bild zu platzieren.', 'Click on the page to place the picture.')
          : t('Auf der Seite ziehen.', 'Drag on the page.');
  const keineSeite = beschaeftigt || seitenzahl === 0;
  const seitenKnopf = (text: string, op: Operation, aus: boolean, titel?: string) => (
    <button type="button" title={titel} disabled={keineSeite || aus} onClick={() => aendern(op)}>
      {text}
    </button>
  );
  const dateiWahl = (ref: React.RefObject<HTMLInputElement | null>, accept: string, fn: (f: File) => void, label: string) => (
    <input
      ref={ref}
      type="file"
      hidden
      accept={accept}
      aria-label={label}
      onChange={(e) => {
        const f = e.target.files?.[0];
        e.target.value = '';
        if (f) fn(f);
      }}
    />
  );

  return (
    <div className={`office-editor pdfedit${werkzeug === 'waehlen' ? ' pdfedit-waehlen' : ''}`}>
      <div className="office-leiste">
        <b>
          📄 {name}
          {ungesichert ? ' •' : ''}
        </b>
        <button type="button" title={t('Rückgängig (Strg+Z)', 'Undo (Ctrl+Z)')} aria-label={t('Rückgängig (Strg+Z)', 'Undo (Ctrl+Z)')} disabled={!undo.length || beschaeftigt} onClick={rueckgaengig}>
          ↶
        </button>
        <button type="button" title={t('Verkleinern', 'Zoom out')} aria-label={t('Verkleinern', 'Zoom out')} disabled={zoom <= 0.5} onClick={() => setZoom((z) => Math.max(0.5, Math.round((z - 0.2) * 10) / 10))}>
          −
        </button>
        <span className="pdfedit-zoom">{Math.round(zoom * 100)} %</span>
        <button type="button" title={t('Vergrössern', 'Zoom in')} aria-label={t('Vergrössern', 'Zoom in')} disabled={zoom >= 3} onClick={() => setZoom((z) => Math.min(3, Math.round((z + 0.2) * 10) / 10))}>
          +
        </button>
        <select
          aria-label={t('Seite', 'Page')}
          value={seite}
          onChange={(e) => {
            const n = Number(e.target.value);
            setSeite(n);
            document.querySelectorAll('.pdf-seite')[n - 1]?.scrollIntoView({ block: 'start' });
          }}
        >
          {Array.from({ length: seitenzahl }, (_, i) => (
            <option key={i} value={i + 1}>
              {i + 1} / {seitenzahl}
            </option>
          ))}
        </select>
        <span className="pdfedit-platz" />
        <button type="button" className="haupt" disabled={!ungesichert || beschaeftigt} onClick={() => void sichern(false)}>
          {t('💾 Speichern', '💾 Save')}
        </button>
        <button type="button" disabled={beschaeftigt} onClick={() => void alsKopie()}>
          {t('Als Kopie …', 'Save as copy …')}
        </button>
      </div>
      <div className="office-leiste">
        {WERKZEUGE.filter((w) => w.id !== 'bild').map((w) => (
          <button
            key={w.id}
            type="button"
            title={w.titel()}
            aria-label={w.titel()}
            aria-pressed={werkzeug === w.id}
            className={werkzeug === w.id ? 'aktiv' : undefined}
            onClick={() => {
              setWerkzeug(w.id);
              if (bearbeitet !== null) bearbeitenBeenden();
            }}
          >
            {w.zeichen}
          </button>
        ))}
        {(() => {
          const w = WERKZEUGE.find((k) => k.id === 'bild')!;
          return (
            <button type="button" title={w.titel()} aria-label={w.titel()} aria-pressed={werkzeug === 'bild'} className={werkzeug === 'bild' ? 'aktiv' : undefined} onClick={() => bildWahl.current?.click()}>
              {w.zeichen}
            </button>
          );
        })()}
        <button type="button" title={t('Unterschrift zeichnen und platzieren', 'Draw and place a signature')} aria-label={t('Unterschrift zeichnen und platzieren', 'Draw and place a signature')} onClick={() => setPad(true)}>
          ✍
        </button>
        <input
          type="color"
          aria-label={t('Farbe', 'Colour')}
          value={farbe}
          onChange={(e) => {
            setFarbe(e.target.value);
            einstellen({ farbe: e.target.value });
          }}
        />
        {linienArt &&
          wahlFeld(
            t('Linienbreite', 'Line width'),
            auswahl && LINIEN_WERKZEUGE.includes(auswahl.art) ? auswahl.dicke : dicke,
            DICKEN.map((d) => [String(d), `${d} pt`]),
            (v) => {
              setDicke(Number(v));
              einstellen({ dicke: Number(v) });
            },
          )}
        {textArt && (
          <>
            {wahlFeld(t('Schrift', 'Font'), auswahl?.art === 'text' ? auswahl.schrift : schrift, SCHRIFT_NAMEN, (v) => {
              setSchrift(v as Schrift);
              einstellen({ schrift: v as Schrift });
            })}
            {wahlFeld(
              t('Schriftgrösse', 'Font size'),
              auswahl?.art === 'text' ? auswahl.groesse : groesse,
              GROESSEN.map((g) => [String(g), `${g} pt`]),
              (v) => {
                setGroesse(Number(v));
                einstellen({ groesse: Number(v) });
              },
            )}
            <button
              type="button"
              title={t('Fett', 'Bold')}
              aria-pressed={auswahl?.art === 'text' ? !!auswahl.fett : fett}
              className={(auswahl?.art === 'text' ? auswahl.fett : fett) ? 'aktiv' : undefined}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => {
                const neu = !(auswahl?.art === 'text' ? auswahl.fett : fett);
                setFett(neu);
                einstellen({ fett: neu });
              }}
            >
              <b>{t('F', 'B')}</b>
            </button>
          </>
        )}
        {auswahl && (
          <button type="button" title={t('Gewähltes Objekt löschen (Entf)', 'Delete the selected object (Del)')} aria-label={t('Gewähltes Objekt löschen (Entf)', 'Delete the selected object (Del)')} onClick={() => entfernen(auswahl.id)}>
            🗑
          </button>
        )}
      </div>
      {konflikt && <Konfliktleiste gesperrt={beschaeftigt} ueberschreiben={() => void sichern(true)} kopie={() => void alsKopie()} />}
      {meldung && <p className="office-meldung">{meldung}</p>}
      <Fehlerzeile text={fehler} />
      <div className="pdfedit-mitte">
        <aside className="pdfedit-seitenleiste">
          <p className="office-hinweis">
            {hinweis} {t('Bestehenden Text ändern: mit ⬜ abdecken und mit T neu schreiben.', 'To change existing text: cover it with ⬜ and write it anew with T.')}
          </p>
          <div className="pdfedit-seitenknoepfe">
            {seitenKnopf(t('↻ Drehen', '↻ Rotate'), { art: 'drehen' }, false)}
            {seitenKnopf(t('🗑 Löschen', '🗑 Delete'), { art: 'loeschen' }, seitenzahl <= 1)}
            {seitenKnopf(t('＋ Leere Seite', '＋ Blank page'), { art: 'leer' }, false)}
            {seitenKnopf(t('⧉ Duplizieren', '⧉ Duplicate'), { art: 'duplizieren' }, false)}
            {seitenKnopf('▲', { art: 'vor' }, seite <= 1, t('Seite nach vorne', 'Move page forward'))}
            {seitenKnopf('▼', { art: 'zurueck' }, seite >= seitenzahl, t('Seite nach hinten', 'Move page back'))}
            <button type="button" title={t('Seiten einer anderen PDF hinter dieser Seite einfügen', 'Insert the pages of another PDF after this page')} disabled={keineSeite} onClick={() => pdfWahl.current?.click()}>
              {t('📎 PDF einfügen …', '📎 Insert PDF …')}
            </button>
            <button type="button" title={t('Bild (z. B. Scan/Foto) als neue Seite', 'Picture (e.g. scan/photo) as a new page')} disabled={keineSeite} onClick={() => bildSeiteWahl.current?.click()}>
              {t('🖼 Bild als Seite …', '🖼 Picture as page …')}
            </button>
          </div>
          {felder.length > 0 && (
            <div className="pdfedit-formular">
              {felder.map((f, i) => (
                <label key={f.name}>
                  {f.typ === 'check' ? (
                    <input type="checkbox" checked={f.an} onChange={(e) => setFelder((fs) => fs.map((k, j) => (j === i ? { ...k, an: e.target.checked } : k)))} />
                  ) : null}
                  <span>{f.name}</span>
                  {f.typ === 'text' ? <input value={f.wert} onChange={(e) => setFelder((fs) => fs.map((k, j) => (j === i ? { ...k, wert: e.target.value } : k)))} /> : null}
                </label>
              ))}
              <button type="button" disabled={keineSeite} onClick={() => aendern({ art: 'formular', felder }, () => t('Formular übernommen.', 'Form applied.'))}>
                {t('Formular übernehmen', 'Apply form')}
              </button>
              <label>
                <input type="checkbox" checked={fixieren} onChange={(e) => setFixieren(e.target.checked)} />
                {t('Formular fixieren (nicht mehr änderbar)', 'Fix the form (no longer editable)')}
              </label>
            </div>
          )}
        </aside>
        <PdfAnsicht bytes={bytes} massstab={zoom} links={werkzeug === 'waehlen'} ebene={ebene} />
      </div>
      {dateiWahl(bildWahl, 'image/png,image/jpeg', (f) => void bildGewaehlt(f), t('Bild wählen', 'Choose picture'))}
      {dateiWahl(bildSeiteWahl, 'image/png,image/jpeg', (f) => void bildAlsSeite(f), t('Bild als Seite wählen', 'Choose picture as page'))}
      {dateiWahl(pdfWahl, 'application/pdf,.pdf', (f) => void pdfEinfuegen(f), t('PDF wählen', 'Choose PDF'))}
      {pad && (
        <Unterschrift
          schliessen={() => setPad(false)}
          uebernehmen={(png) => {
            setPad(false);
            const url = `data:image/png;base64,${base64(png)}`;
            setWartend({ bytes: png, typ: 'png', url, b: PAD_BREITE, h: PAD_HOEHE });
            setWerkzeug('bild');
            setFehler('');
            setMeldung(t('Jetzt auf die Seite klicken, um die Unterschrift zu platzieren.', 'Now click on the page to place the signature.'));
          }}
        />
      )}
    </div>
  );
}

/**
 * Mounted with each page layer of a newly opened document: while a page is
 * to be shown, every layer up to it that appears scrolls it into view, until
 * it and all pages before it are there.
 */
function Sprungziel({ nr, springen }: { nr: number; springen: React.RefObject<number> }) {
  const ich = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    const ziel = springen.current;
    if (!ziel || nr > ziel) return;
    const ansicht = ich.current?.closest('.pdf-ansicht');
    const ebenen = ansicht ? [...ansicht.querySelectorAll<HTMLElement>('.pdfedit-ebene')].filter((e) => Number(e.dataset.seite) <= ziel) : [];
    const zielEbene = ebenen.find((e) => Number(e.dataset.seite) === ziel);
    zielEbene?.closest('.pdf-seite')?.scrollIntoView({ block: 'start' });
    if (zielEbene && ebenen.length === ziel) springen.current = 0;
  }, []);
  return <span ref={ich} hidden />;
}

/** A choice of the tool bar: label, value, [value, text] pairs. */
function wahlFeld(label: string, wert: string | number | undefined, werte: readonly (readonly [string, string])[], fn: (v: string) => void) {
  return (
    <select aria-label={label} value={wert} onChange={(e) => fn(e.target.value)}>
      {werte.map(([v, text]) => (
        <option key={v} value={v}>
          {text}
        </option>
      ))}
    </select>
  );
}

/** One object drawn in page points. */
function Form({ o, gewaehlt }: { o: Objekt; gewaehlt: boolean }) {
  const r = rahmen(o);
  const id = { 'data-id': o.id };
  let form: React.ReactNode = null;
  switch (o.art) {
    case 'stift': {
      const p = o.punkte ?? [];
      const d = p.map(([x, y], i) => `${i ? 'L' : 'M'}${x} ${y}`).join(' ') + (p.length === 1 ? ` L${p[0][0]} ${p[0][1]}` : '');
      form = <path {...id} d={d} fill="none" stroke={o.farbe} strokeWidth={o.dicke} strokeLinecap="round" strokeLinejoin="round" />;
      break;
    }
    case 'rechteck':
      form = <rect {...id} x={r.x} y={r.y} width={r.w} height={r.h} fill="transparent" stroke={o.farbe} strokeWidth={o.dicke} />;
      break;
    case 'ellipse':
      form = <ellipse {...id} cx={r.x + r.w / 2} cy={r.y + r.h / 2} rx={r.w / 2} ry={r.h / 2} fill="transparent" stroke={o.farbe} strokeWidth={o.dicke} />;
      break;
    case 'markieren':
      form = <rect {...id} x={r.x} y={r.y} width={r.w} height={r.h} fill={o.farbe} fillOpacity={0.35} />;
      break;
    case 'abdecken':
      form = <rect {...id} x={r.x} y={r.y} width={r.w} height={r.h} fill="#fff" stroke="#999" strokeDasharray="4 3" strokeWidth={1} />;
      break;
    case 'linie':
    case 'pfeil': {
      const x2 = o.x + o.w;
      const y2 = o.y + o.h;
      const winkel = Math.atan2(o.h, o.w);
      const l = Math.max(8, 4 * o.dicke);
      const spitzen =
        o.art === 'pfeil'
          ? [1, -1].map((s) => <line key={s} x1={x2} y1={y2} x2={x2 + l * Math.cos(winkel + s * 0.85 * Math.PI)} y2={y2 + l * Math.sin(winkel + s * 0.85 * Math.PI)} />)
          : null;
      form = (
        <g {...id} stroke={o.farbe} strokeWidth={o.dicke} strokeLinecap="round">
          <line x1={o.x} y1={o.y} x2={x2} y2={y2} />
          {spitzen}
          <line x1={o.x} y1={o.y} x2={x2} y2={y2} stroke="transparent" strokeWidth={Math.max(10, 3 * o.dicke)} />
        </g>
      );
      break;
    }
    case 'bild':
      form = o.bild ? <image {...id} href={o.bild.url} x={r.x} y={r.y} width={r.w} height={r.h} preserveAspectRatio="none" /> : null;
      break;
    case 'text':
      return null;
  }
  return (
    <>
      {form}
      {gewaehlt && <rect className="pdfedit-auswahl" x={r.x - 2} y={r.y - 2} width={r.w + 4} height={r.h + 4} />}
      {gewaehlt && GROESSE_AENDERBAR.includes(o.art) && <rect data-id={o.id} data-griff="1" className="pdfedit-griff" x={r.x + r.w - 4} y={r.y + r.h - 4} width={8} height={8} />}
    </>
  );
}
