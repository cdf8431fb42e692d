// The PDF view: every page of pdf.js in a frame of its own size, its web
// links as clickable areas. Only the pages in or near the seen part of the
// view are drawn on their canvas; the others give their bitmap and pdf.js's
// page data back, so a long document costs a few pages' memory. pdf.js
// parses in its own worker, the embedded module file beside this one; it is
// started once per view and handed to pdf.js as its port, so pdf.js never
// builds a worker of its own (no blob, no fallback onto the page's thread).
// Scripts inside a PDF never run.
import { memo, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { getDocument, PDFWorker, type PDFDocumentProxy, type PDFPageProxy } from 'pdfjs-dist';
import { t } from '../lib/sprache';
import { linkOeffnen } from './dokumente';
import { LINK_MUSTER, linkKlick } from './links';
import { gleicheMenge, zuZeichnen } from './pdfsicht';
import './PdfAnsicht.css';

const WORKER = new URL('../../node_modules/pdfjs-dist/build/pdf.worker.min.mjs', import.meta.url);
// Limits for a worker that does not start and a document that does not open.
const WORKER_FRIST_MS = 20_000;
const OEFFNEN_FRIST_MS = 60_000;
/** At most this many pages hold a drawn canvas at once. */
export const GEZEICHNET_GRENZE = 8;
/** Pages within this many view heights above or below what is seen are drawn ahead. */
const VORAUS_SICHTEN = 2;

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

type Zustand = { art: 'laedt' } | { art: 'fehler' } | { art: 'da'; doc: PDFDocumentProxy; erste: { b: number; h: number } };
type Arbeiter = { worker: Worker; pdf: PDFWorker };

export function PdfAnsicht({ bytes, massstab = 1.2, links = true, ebene, oeffnen = (url) => void linkOeffnen(url).catch(() => undefined) }: PdfAnsichtProps) {
  const [zustand, setZustand] = useState<Zustand>({ art: 'laedt' });
  const [zeichnen, setZeichnen] = useState<ReadonlySet<number>>(() => new Set());
  const ansicht = useRef<HTMLDivElement>(null);
  // One worker for the view's life: a changed document is parsed by the same one.
  const arbeiter = useRef<Promise<Arbeiter> | null>(null);
  useEffect(
    () => () => {
      const a = arbeiter.current;
      arbeiter.current = null;
      void a?.then(
        ({ worker, pdf }) => {
          pdf.destroy();
          worker.terminate();
        },
        () => undefined,
      );
    },
    [],
  );
  useEffect(() => {
    let aktiv = true;
    let aufgabe: ReturnType<typeof getDocument> | null = null;
    setZustand({ art: 'laedt' });
    (async () => {
      const start = (arbeiter.current ??= workerStarten().then((worker) => ({ worker, pdf: PDFWorker.fromPort({ port: worker }) })));
      const a = await start.catch((e) => {
        if (arbeiter.current === start) arbeiter.current = null;
        throw e;
      });
      if (!aktiv) return;
      aufgabe = getDocument({ data: bytes.slice(), worker: a.pdf, isEvalSupported: false, enableXfa: false, stopAtErrors: false });
      const doc = await mitFrist(aufgabe.promise, OEFFNEN_FRIST_MS);
      // The first page's size stands for the others until each has its own.
      const vp = (await doc.getPage(1)).getViewport({ scale: 1 });
      if (aktiv) setZustand({ art: 'da', doc, erste: { b: vp.width, h: vp.height } });
    })().catch(() => aktiv && setZustand({ art: 'fehler' }));
    return () => {
      aktiv = false;
      void aufgabe?.destroy().catch(() => undefined);
    };
  }, [bytes]);

  // Which pages are drawn, looked at again after a scroll anywhere and after a size change of the view or a page.
  useEffect(() => {
    const el = ansicht.current;
    if (zustand.art !== 'da' || !el) return;
    let geplant: ReturnType<typeof setTimeout> | null = null;
    const pruefen = () => {
      geplant = null;
      const r = el.getBoundingClientRect();
      const sicht = { oben: Math.max(r.top, 0), unten: Math.min(r.bottom, window.innerHeight) };
      const seiten = [...el.querySelectorAll(':scope > .pdf-seite')].map((s) => {
        const k = s.getBoundingClientRect();
        return { oben: k.top, unten: k.bottom };
      });
      const neu = zuZeichnen(seiten, sicht, VORAUS_SICHTEN * Math.max(0, sicht.unten - sicht.oben), GEZEICHNET_GRENZE);
      setZeichnen((alt) => (gleicheMenge(alt, neu) ? alt : neu));
    };
    const planen = () => {
      geplant ??= setTimeout(pruefen, 0);
    };
    const groessen = new ResizeObserver(planen);
    groessen.observe(el);
    for (const s of el.querySelectorAll(':scope > .pdf-seite')) groessen.observe(s);
    document.addEventListener('scroll', planen, { capture: true, passive: true });
    window.addEventListener('resize', planen);
    planen();
    return () => {
      if (geplant) clearTimeout(geplant);
      groessen.disconnect();
      document.removeEventListener('scroll', planen, { capture: true });
      window.removeEventListener('resize', planen);
    };
  }, [zustand]);

  const erste = zustand.art === 'da' ? zustand.erste : null;
  const vorlaeufig = useMemo(() => (erste ? { b: erste.b * massstab, h: erste.h * massstab } : { b: 0, h: 0 }), [erste, massstab]);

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
    <div ref={ansicht} className="pdf-ansicht" onClick={klick} onAuxClick={klick}>
      {Array.from({ length: zustand.doc.numPages }, (_, i) => (
        <PdfSeite key={i} doc={zustand.doc} nummer={i + 1} massstab={massstab} vorlaeufig={vorlaeufig} zeichnen={zeichnen.has(i)} links={links} ebene={ebene} />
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

/** The page's web links as areas in percent of the page. */
function linkFlaechen(anmerkungen: Awaited<ReturnType<PDFPageProxy['getAnnotations']>>, seite: PDFPageProxy): LinkFlaeche[] {
  const vp = seite.getViewport({ scale: 1 });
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
  return neu;
}

interface SeiteProps {
  doc: PDFDocumentProxy;
  nummer: number;
  massstab: number;
  /** The frame's size until the page's own is known. */
  vorlaeufig: { b: number; h: number };
  /** Whether the canvas holds the drawn page; when this goes, the bitmap goes too. */
  zeichnen: boolean;
  links: boolean;
  ebene?: PdfAnsichtProps['ebene'];
}

// Re-drawn only when its own inputs change, not each time another page comes into view or goes.
const PdfSeite = memo(function PdfSeite({ doc, nummer, massstab, vorlaeufig, zeichnen, links, ebene }: SeiteProps) {
  const [leinwand, setLeinwand] = useState<HTMLCanvasElement | null>(null);
  const [seite, setSeite] = useState<PDFPageProxy | null>(null);
  const [flaechen, setFlaechen] = useState<{ seite: PDFPageProxy; liste: LinkFlaeche[] } | null>(null);
  useEffect(() => {
    let aktiv = true;
    doc.getPage(nummer).then(
      (s) => aktiv && setSeite(s),
      () => undefined,
    );
    return () => {
      aktiv = false;
    };
  }, [doc, nummer]);

  const vp = seite?.getViewport({ scale: massstab });
  const groesse = vp ? { b: vp.width, h: vp.height } : null;

  useEffect(() => {
    if (!seite || !leinwand || !zeichnen) return;
    const vp = seite.getViewport({ scale: massstab });
    const dpr = Math.min(window.devicePixelRatio || 1, 3);
    leinwand.width = Math.floor(vp.width * dpr);
    leinwand.height = Math.floor(vp.height * dpr);
    const ctx = leinwand.getContext('2d');
    if (!ctx) return;
    const aufgabe = seite.render({ canvasContext: ctx, viewport: vp, transform: dpr === 1 ? undefined : [dpr, 0, 0, dpr, 0, 0] });
    aufgabe.promise.then(
      () => (leinwand.dataset.gezeichnet = '1'),
      () => undefined,
    );
    return () => {
      aufgabe.cancel();
      // A zero-sized canvas holds no bitmap; pdf.js drops the page's drawing data once the cancelled task is through.
      delete leinwand.dataset.gezeichnet;
      leinwand.width = 0;
      leinwand.height = 0;
      void aufgabe.promise
        .catch(() => undefined)
        .then(() => seite.cleanup())
        .catch(() => undefined);
    };
  }, [seite, leinwand, zeichnen, massstab]);

  // Link areas: read once a page is first drawn.
  const linksLesen = links && zeichnen && !!seite && flaechen?.seite !== seite;
  useEffect(() => {
    if (!linksLesen || !seite) return;
    let aktiv = true;
    seite.getAnnotations({ intent: 'display' }).then(
      (a) => aktiv && setFlaechen({ seite, liste: linkFlaechen(a, seite) }),
      () => undefined,
    );
    return () => {
      aktiv = false;
    };
  }, [linksLesen, seite]);

  const rahmen = groesse ?? vorlaeufig;
  const stil = { width: rahmen.b, height: rahmen.h };
  return (
    <div className="pdf-seite">
      <div className="pdf-seitenzahl">{t(`Seite ${nummer}`, `Page ${nummer}`)}</div>
      <div className="pdf-flaeche" style={stil}>
        <canvas ref={setLeinwand} width={0} height={0} style={stil} />
        {links &&
          flaechen?.seite === seite &&
          flaechen.liste.map((f, i) => (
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
});
