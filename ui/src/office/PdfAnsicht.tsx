// The PDF view: every page drawn by pdf.js on a canvas of its own, its web
// links as clickable areas. pdf.js parses in its own worker, the embedded
// module file beside this one; it is started here and handed to pdf.js as its
// port, so pdf.js never builds a worker of its own (no blob, no fallback onto
// the page's thread). Scripts inside a PDF never run.
import { useEffect, useState, type ReactNode } from 'react';
import { getDocument, PDFWorker, type PDFDocumentProxy, type PDFPageProxy } from 'pdfjs-dist';
import { t } from '../lib/sprache';
import { linkOeffnen } from './dokumente';
import { LINK_MUSTER, linkKlick } from './links';
import './PdfAnsicht.css';

const WORKER = new URL('../../node_modules/pdfjs-dist/build/pdf.worker.min.mjs', import.meta.url);
// Limits for a worker that does not start and a document that does not open.
const WORKER_FRIST_MS = 20_000;
const OEFFNEN_FRIST_MS = 60_000;

export interface PdfAnsichtProps {
  bytes: Uint8Array;
  /** Drawing scale; 1.2 unless given. */
  massstab?: number;
  /** Link areas over the pages; on unless switched off. */
  links?: boolean;
  /** A layer of the caller's own over each page (page number from 1, the page area's size in pixels). */
  ebene?: (seite: number, breite: number, hoehe: number) => ReactNode;
  /** Opens a link address; the system browser through the back end unless given. */
  oeffnen?: (url: string) => void;
}

/** A worker running the embedded pdf.js worker module, once it has reported ready. */
function workerStarten(): Promise<Worker> {
  return new Promise((fertig, fehler) => {
    const w = new Worker(WORKER, { type: 'module', name: 'pdf' });
    const ende = (e?: Error) => {
      clearTimeout(frist);
      w.removeEventListener('message', bereit);
      w.removeEventListener('error', gescheitert);
      if (e) {
        w.terminate();
        fehler(e);
      } else fertig(w);
    };
    const bereit = (e: MessageEvent) => e.data?.action === 'ready' && ende();
    const gescheitert = () => ende(new Error('pdf worker did not start'));
    const frist = setTimeout(() => ende(new Error('pdf worker did not start in time')), WORKER_FRIST_MS);
    w.addEventListener('message', bereit);
    w.addEventListener('error', gescheitert);
  });
}

function mitFrist<T>(p: Promise<T>, ms: number): Promise<T> {
  return new Promise((fertig, fehler) => {
    const frist = setTimeout(() => fehler(new Error('timeout')), ms);
    p.then(
      (w) => (clearTimeout(frist), fertig(w)),
      (e) => (clearTimeout(frist), fehler(e)),
    );
  });
}

type Zustand = { art: 'laedt' } | { art: 'fehler' } | { art: 'da'; doc: PDFDocumentProxy };

export function PdfAnsicht({ bytes, massstab = 1.2, links = true, ebene, oeffnen = (url) => void linkOeffnen(url).catch(() => undefined) }: PdfAnsichtProps) {
  const [zustand, setZustand] = useState<Zustand>({ art: 'laedt' });
  useEffect(() => {
    let aktiv = true;
    let worker: Worker | null = null;
    let pdfWorker: PDFWorker | null = null;
    let aufgabe: ReturnType<typeof getDocument> | null = null;
    setZustand({ art: 'laedt' });
    (async () => {
      worker = await workerStarten();
      if (!aktiv) return;
      const eigener = PDFWorker.fromPort({ port: worker });
      pdfWorker = eigener;
      aufgabe = getDocument({ data: bytes.slice(), worker: eigener, isEvalSupported: false, enableXfa: false, stopAtErrors: false });
      const doc = await mitFrist(aufgabe.promise, OEFFNEN_FRIST_MS);
      if (aktiv) setZustand({ art: 'da', doc });
    })().catch(() => aktiv && setZustand({ art: 'fehler' }));
    return () => {
      aktiv = false;
      void aufgabe?.destroy().catch(() => undefined);
      pdfWorker?.destroy();
      worker?.terminate();
    };
  }, [bytes]);

  if (zustand.art === 'laedt') return <p className="mitte">{t('Lädt …', 'Loading …')}</p>;
  if (zustand.art === 'fehler')
    return (
      <p className="fehler office-meldung">
        {t('Diese PDF kann nicht angezeigt werden (beschädigt oder verschlüsselt).', 'This PDF cannot be shown (damaged or encrypted).')}
      </p>
    );
  const klick = (e: React.MouseEvent) => {
    if (!(e.target as Element).closest?.('a')) return;
    // Handled here: an enclosing view's own link handler must not open it again.
    e.stopPropagation();
    linkKlick(e, oeffnen);
  };
  return (
    <div className="pdf-ansicht" onClick={klick} onAuxClick={klick}>
      {Array.from({ length: zustand.doc.numPages }, (_, i) => (
        <PdfSeite key={i} doc={zustand.doc} nummer={i + 1} massstab={massstab} links={links} ebene={ebene} />
      ))}
    </div>
  );
}

interface LinkFlaeche {
  url: string;
  links: number;
  oben: number;
  breite: number;
  hoehe: number;
}

function PdfSeite({ doc, nummer, massstab, links, ebene }: { doc: PDFDocumentProxy; nummer: number; massstab: number; links: boolean; ebene?: PdfAnsichtProps['ebene'] }) {
  const [leinwand, setLeinwand] = useState<HTMLCanvasElement | null>(null);
  const [groesse, setGroesse] = useState<{ b: number; h: number } | null>(null);
  const [flaechen, setFlaechen] = useState<LinkFlaeche[]>([]);
  useEffect(() => {
    if (!leinwand) return;
    let aktiv = true;
    let aufgabe: ReturnType<PDFPageProxy['render']> | null = null;
    void (async () => {
      const seite = await doc.getPage(nummer);
      if (!aktiv) return;
      const vp = seite.getViewport({ scale: massstab });
      const dpr = Math.min(window.devicePixelRatio || 1, 3);
      leinwand.width = Math.floor(vp.width * dpr);
      leinwand.height = Math.floor(vp.height * dpr);
      setGroesse({ b: vp.width, h: vp.height });
      const ctx = leinwand.getContext('2d');
      if (!ctx) return;
      aufgabe = seite.render({ canvasContext: ctx, viewport: vp, transform: dpr === 1 ? undefined : [dpr, 0, 0, dpr, 0, 0] });
      const anmerkungen = links ? await seite.getAnnotations({ intent: 'display' }) : [];
      if (!aktiv) return;
      const neu: LinkFlaeche[] = [];
      for (const a of anmerkungen) {
        const url = typeof a.url === 'string' ? a.url.trim() : '';
        if (a.subtype !== 'Link' || !LINK_MUSTER.test(url) || !Array.isArray(a.rect)) continue;
        const [x1, y1, x2, y2] = vp.convertToViewportRectangle(a.rect);
        neu.push({
          url,
          links: (Math.min(x1, x2) / vp.width) * 100,
          oben: (Math.min(y1, y2) / vp.height) * 100,
          breite: (Math.abs(x2 - x1) / vp.width) * 100,
          hoehe: (Math.abs(y2 - y1) / vp.height) * 100,
        });
      }
      setFlaechen(neu);
      await aufgabe.promise;
    })().catch(() => undefined);
    return () => {
      aktiv = false;
      aufgabe?.cancel();
    };
  }, [doc, nummer, massstab, links, leinwand]);

  return (
    <div className="pdf-seite">
      <div className="pdf-seitenzahl">{t(`Seite ${nummer}`, `Page ${nummer}`)}</div>
      <div className="pdf-flaeche" style={groesse ? { width: groesse.b, height: groesse.h } : undefined}>
        <canvas ref={setLeinwand} style={groesse ? { width: groesse.b, height: groesse.h } : undefined} />
        {flaechen.map((f, i) => (
          <a
            key={i}
            className="pdf-link"
            href={f.url}
            title={f.url}
            style={{ left: `${f.links}%`, top: `${f.oben}%`, width: `${f.breite}%`, height: `${f.hoehe}%` }}
          />
        ))}
        {ebene && groesse && ebene(nummer, groesse.b, groesse.h)}
      </div>
    </div>
  );
}
