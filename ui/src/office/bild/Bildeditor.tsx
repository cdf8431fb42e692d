// The image editor of the document window: the editor component in the page
// with our German labels, and around it saving in the right format, copying
// to the clipboard, saving on the computer and background removal.
import * as React from 'react';
import { useEffect, useMemo, useRef, useState } from 'react';
import FilerobotImageEditor, { TABS, TOOLS } from 'react-filerobot-image-editor';
import EIGENE_BESCHRIFTUNG from 'react-filerobot-image-editor/lib/context/defaultTranslations';
import { updateTranslations } from 'react-filerobot-image-editor/lib/utils/translator';
import { fehlerText, invoke, listen } from '../../bruecke';
import { englisch, t } from '../../lib/sprache';
import { Konfliktleiste } from '../Konfliktleiste';
import type { Speicherergebnis } from '../dokumente';
import { einmalExportieren, type Exportfunktion, leinwand, nichtBereit, nichtErzeugt } from './ausgabe';
import { DEUTSCH } from './beschriftung';
import {
  base64Bytes, eingabeEbenen, komponentenEndung, leereGrafik, MASKE_BYTES, QUALITAETEN, speicherformat, speichernWeg,
  wirksamesFormat, type Bildformat,
} from './regeln';

// How long an export waits for the component to set up its drawing.
const BEREIT_GRENZE_MS = 15000;

// Parts of the component are compiled for the classic JSX runtime and look
// React up as a global when they render.
(globalThis as { React?: typeof React }).React ??= React;

const SCHRIFTEN = ['Arial', 'Helvetica', 'Times New Roman', 'Courier New', 'Georgia', 'Verdana'];

// An outline of the shape's proportions for the crop menu.
const umriss = (b: number, h: number) =>
  `<svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true"><rect x="${(14 - b) / 2}" y="${(14 - h) / 2}" width="${b}" height="${h}" rx="1" fill="none" stroke="currentColor" stroke-opacity="0.55"/></svg>`;
// The crop shapes beside the component's own (original, free, landscape,
// portrait, ellipse); their names are the component's label keys. Ratios are
// rounded as the component rounds its own, so the menu marks the chosen one.
const ZUSCHNITTE = [
  { titleKey: 'square', descriptionKey: '1:1', ratio: 1, icon: umriss(11, 11) },
  { titleKey: 'classicTv', descriptionKey: '4:3', ratio: Number((4 / 3).toFixed(5)), icon: umriss(13, 9.75) },
  { titleKey: 'cinemascope', descriptionKey: '21:9', ratio: Number((21 / 9).toFixed(5)), icon: umriss(13, 5.6) },
];

function thema(dunkel: boolean) {
  return dunkel
    ? { palette: { 'accent-primary': '#7aa5ff', 'accent-primary-hover': '#9bbcff', 'accent-primary-active': '#b8d0ff',
        'bg-primary': '#23272f', 'bg-secondary': '#1b1e24', 'bg-primary-active': '#2d3e62', 'bg-primary-hover': '#2b303a',
        'txt-primary': '#e6e8ec', 'txt-secondary': '#9aa2b1', 'borders-secondary': '#353a45', 'light-shadow': 'rgba(0,0,0,0.4)' },
        typography: { fontFamily: 'inherit' } }
    : { palette: { 'accent-primary': '#2563eb', 'accent-primary-hover': '#1d4ed8', 'accent-primary-active': '#1e40af' },
        typography: { fontFamily: 'inherit' } };
}

function bytesAlsUrl(bytes: Uint8Array | null): string {
  if (!bytes) return leereGrafik();
  return URL.createObjectURL(new Blob([bytes as BlobPart]));
}

function bildLaden(url: string): Promise<HTMLImageElement> {
  return new Promise((fertig, fehler) => {
    const i = new Image();
    i.onload = () => fertig(i);
    i.onerror = () => fehler(t('Das Bild konnte nicht geladen werden.', 'The picture could not be loaded.'));
    i.src = url;
  });
}

export interface BildeditorProps {
  bytes: Uint8Array | null;
  name: string;
  nurAnsicht: boolean;
  speichern: (bytes: Uint8Array, ueberschreiben: boolean) => Promise<Speicherergebnis>;
  kopie: (bytes: Uint8Array) => Promise<boolean>;
  speichernAls: (bytes: Uint8Array, ziel: string) => Promise<boolean>;
  bildschirmfoto?: boolean;
  /** Told true when the picture changes, false once it is saved into its file. */
  geaendert?: (ungesichert: boolean) => void;
}

export function Bildeditor(p: BildeditorProps) {
  const [quelle, setQuelle] = useState(() => bytesAlsUrl(p.bytes));
  const [neustart, setNeustart] = useState(0);
  const [freigestellt, setFreigestellt] = useState(false);
  const [qualitaet, setQualitaet] = useState(0.92);
  const [laeuft, setLaeuft] = useState(false);
  const [meldung, setMeldung] = useState('');
  const [konflikt, setKonflikt] = useState<Uint8Array | null>(null);
  const exportRef = useRef<Exportfunktion | undefined>(undefined);
  const geaendertRef = useRef(p.geaendert);
  geaendertRef.current = p.geaendert;
  const melden = (ungesichert: boolean) => geaendertRef.current?.(ungesichert);
  const flaecheRef = useRef<HTMLDivElement>(null);
  // The component stays hidden until it has measured its area and drawn the
  // picture: a crop shape chosen before that would be fitted to a picture it
  // has not measured yet, and keep that wrong size.
  const [sichtbar, setSichtbar] = useState(false);
  useEffect(() => {
    setSichtbar(false);
    let aus = false;
    const ende = Date.now() + BEREIT_GRENZE_MS;
    const pruefen = () => {
      if (aus) return;
      if (leinwand(flaecheRef.current) || Date.now() > ende) requestAnimationFrame(() => !aus && setSichtbar(true));
      else setTimeout(pruefen, 50);
    };
    pruefen();
    return () => { aus = true; };
  }, [neustart, quelle]);
  useEffect(() => () => { if (quelle.startsWith('blob:')) URL.revokeObjectURL(quelle); }, [quelle]);
  // The component fits crop shapes to the size its area had when it started
  // and scales that wrongly once the area changes. While the picture holds no
  // change of the component it is started again at the new size, with nothing
  // to lose; a change is never dropped this way.
  const komponenteGeaendert = useRef(false);
  useEffect(() => {
    const flaeche = flaecheRef.current;
    if (!flaeche) return;
    komponenteGeaendert.current = false;
    const masse = () => `${flaeche.clientWidth}×${flaeche.clientHeight}`;
    const anfang = masse();
    let uhr: ReturnType<typeof setTimeout> | undefined;
    const beobachter = new ResizeObserver(() => {
      clearTimeout(uhr);
      if (masse() !== anfang && !komponenteGeaendert.current)
        uhr = setTimeout(() => !komponenteGeaendert.current && setNeustart((n) => n + 1), 150);
    });
    beobachter.observe(flaeche);
    return () => {
      clearTimeout(uhr);
      beobachter.disconnect();
    };
  }, [neustart, quelle]);

  const format = wirksamesFormat(p.name, freigestellt);
  const weg = speichernWeg(p.name, freigestellt);

  // The export of the current picture, once the component can make it.
  async function exportieren(f: Bildformat): Promise<Uint8Array> {
    const q = f === 'png' ? 1 : qualitaet;
    for (const ende = Date.now() + BEREIT_GRENZE_MS; ; await new Promise((r) => setTimeout(r, 50))) {
      const fn = exportRef.current;
      const stand = leinwand(flaecheRef.current);
      const bild = fn && stand ? einmalExportieren(fn, stand, { name: 'bild', extension: komponentenEndung(f), quality: q }) : null;
      if (bild) {
        const daten = bild.imageBase64 ?? bild.imageCanvas?.toDataURL(`image/${f}`, q);
        if (!daten) throw nichtErzeugt();
        return base64Bytes(daten);
      }
      if (Date.now() > ende) throw nichtBereit();
    }
  }

  async function aktion(fn: () => Promise<string | void>) {
    setLaeuft(true);
    setMeldung('');
    try {
      const text = await fn();
      if (text) setMeldung(text);
    } catch (e) {
      // Errors of the engine itself are no text for the user.
      setMeldung(e instanceof Error ? t('Das hat nicht geklappt – bitte noch einmal versuchen.', 'That did not work – please try again.') : fehlerText(e));
    } finally {
      setLaeuft(false);
    }
  }

  const speichern = (ueberschreiben = false) =>
    aktion(async () => {
      if (weg === 'als-png') return void (await p.speichernAls(await exportieren('png'), 'png'));
      const bytes = await exportieren(format);
      const r = await p.speichern(bytes, ueberschreiben);
      if (r === 'veraltet') return void setKonflikt(bytes);
      setKonflikt(null);
      melden(false);
      return t('Gespeichert.', 'Saved.');
    });
  const alsKopie = (bytes?: Uint8Array) =>
    aktion(async () => ((await p.kopie(bytes ?? (await exportieren(format)))) ? t('Als Kopie gespeichert.', 'Saved as a copy.') : undefined));
  const alsFormat = (f: Bildformat) => aktion(async () => void (await p.speichernAls(await exportieren(f), komponentenEndung(f))));
  const zwischenablage = () =>
    aktion(async () => {
      await invoke('bild_zwischenablage', await exportieren('png'));
      return t('In der Zwischenablage – mit Strg+V einfügen.', 'On the clipboard – paste with Ctrl+V.');
    });
  const aufComputer = () =>
    aktion(async () => {
      const pfad = await invoke<string | null>('bild_lokal_speichern', await exportieren('png'), { headers: { name: p.name || 'Bild.png' } });
      return pfad ? t(`Gespeichert: ${pfad}`, `Saved: ${pfad}`) : undefined;
    });

  const freistellen = () =>
    aktion(async () => {
      const status = await invoke<{ moeglich: boolean; bereit: boolean; mb: number }>('freistellen_status');
      if (!status.moeglich) throw t('Hintergrund entfernen gibt es auf diesem Gerät nicht.', 'Background removal is not available on this device.');
      if (!status.bereit) {
        setMeldung(t(`Einmalig werden die Freistell-Dateien geladen (ca. ${status.mb} MB) …`, `The background-removal files are loaded once (about ${status.mb} MB) …`));
        const weg_ = await listen<{ geladen: number; gesamt: number }>('freistellen-fortschritt', (e) => {
          const n = e.payload.gesamt ? Math.round((e.payload.geladen / e.payload.gesamt) * 100) : 0;
          setMeldung(t(`Freistell-Dateien werden geladen … ${n} %`, `Loading the background-removal files … ${n} %`));
        });
        try {
          await invoke('freistellen_vorbereiten');
        } finally {
          weg_();
        }
      }
      setMeldung(t('Hintergrund wird entfernt … (einige Sekunden)', 'Removing the background … (a few seconds)'));
      const png = await exportieren('png');
      const url = URL.createObjectURL(new Blob([png as BlobPart], { type: 'image/png' }));
      try {
        const bild = await bildLaden(url);
        const klein = document.createElement('canvas');
        klein.width = klein.height = 1024;
        const g = klein.getContext('2d', { willReadFrequently: true })!;
        g.drawImage(bild, 0, 0, 1024, 1024);
        const ebenen = eingabeEbenen(g.getImageData(0, 0, 1024, 1024).data);
        const antwort = await invoke<Uint8Array | number[]>('freistellen_maske', new Uint8Array(ebenen.buffer));
        const maske = antwort instanceof Uint8Array ? antwort : Uint8Array.from(antwort);
        if (maske.length !== MASKE_BYTES) throw t('Freistellen fehlgeschlagen.', 'Background removal failed.');
        const maskenbild = g.createImageData(1024, 1024);
        for (let i = 0; i < MASKE_BYTES; i++) maskenbild.data[i * 4 + 3] = maske[i];
        g.putImageData(maskenbild, 0, 0);
        const gross = document.createElement('canvas');
        gross.width = bild.naturalWidth;
        gross.height = bild.naturalHeight;
        const h = gross.getContext('2d')!;
        h.imageSmoothingEnabled = true;
        h.imageSmoothingQuality = 'high';
        h.drawImage(klein, 0, 0, gross.width, gross.height);
        h.globalCompositeOperation = 'source-in';
        h.drawImage(bild, 0, 0);
        setQuelle(gross.toDataURL('image/png'));
        setFreigestellt(true);
        setNeustart((n) => n + 1);
        melden(true);
      } finally {
        URL.revokeObjectURL(url);
      }
      return speicherformat(p.name).format === 'jpeg'
        ? t('Hintergrund entfernt. JPG kennt keine Transparenz – „💾 Speichern“ legt eine PNG-Datei daneben.',
            'Background removed. JPG has no transparency – “💾 Save” puts a PNG file beside it.')
        : t('Hintergrund entfernt.', 'Background removed.');
    });

  const dunkel = document.documentElement.dataset.thema === 'dunkel';
  const komponente = useMemo(() => {
    // The component keeps one table of labels for the whole page and takes
    // ours only after its first drawing, while some of its tool buttons keep
    // the labels of that drawing: the table is filled before it draws. In
    // English it gets its own labels back.
    const beschriftung = englisch() ? EIGENE_BESCHRIFTUNG : DEUTSCH;
    updateTranslations(beschriftung, englisch() ? 'en' : 'de');
    return (
      <FilerobotImageEditor
        key={neustart}
        source={quelle}
        tabsIds={p.nurAnsicht ? [] : [TABS.ADJUST, TABS.FINETUNE, TABS.FILTERS, TABS.ANNOTATE, TABS.WATERMARK, TABS.RESIZE]}
        defaultTabId={TABS.ADJUST}
        defaultToolId={TOOLS.CROP}
        showCanvasOnly={p.nurAnsicht}
        removeSaveButton
        avoidChangesNotSavedAlertOnLeave
        getCurrentImgDataFnRef={exportRef}
        // Called from inside the component's state update: told afterwards.
        onModify={() => {
          komponenteGeaendert.current = true;
          queueMicrotask(() => melden(true));
        }}
        previewPixelRatio={window.devicePixelRatio}
        savingPixelRatio={1}
        Text={{ fonts: SCHRIFTEN, fontFamily: 'Arial' } as never}
        Watermark={{ gallery: [] }}
        Crop={{ presetsItems: ZUSCHNITTE }}
        observePluginContainerSize
        useBackendTranslations={false}
        language={englisch() ? 'en' : 'de'}
        translations={beschriftung}
        theme={thema(dunkel) as never}
      />
    );
  }, [neustart, quelle, p.nurAnsicht, dunkel]);

  if (p.nurAnsicht) return <div className="bildeditor nur-ansicht">{komponente}</div>;
  const primaer = p.bildschirmfoto
    ? t('💾 In Korvane speichern', '💾 Save in Korvane')
    : weg === 'speichern' ? t('💾 Speichern', '💾 Save') : t('💾 Als PNG speichern …', '💾 Save as PNG …');
  return (
    <div className="bildeditor">
      <div className="office-werkzeuge">
        <button disabled={laeuft} onClick={() => void speichern()} title={p.bildschirmfoto ? t('Im persönlichen Bereich, Ordner „Screenshots“', 'In the personal area, folder “Screenshots”') : undefined}>
          {primaer}
        </button>
        <button disabled={laeuft} onClick={() => void alsKopie()}>{t('Als Kopie …', 'As copy …')}</button>
        <select
          disabled={laeuft}
          value=""
          title={t('In anderem Format speichern', 'Save in another format')}
          aria-label={t('Als …', 'As …')}
          onChange={(e) => e.target.value && void alsFormat(e.target.value as Bildformat)}
        >
          <option value="">{t('Als …', 'As …')}</option>
          <option value="png">PNG</option>
          <option value="jpeg">JPG</option>
          <option value="webp">WebP</option>
        </select>
        {format !== 'png' && (
          <select disabled={laeuft} aria-label={t('Qualität', 'Quality')} value={qualitaet} onChange={(e) => setQualitaet(Number(e.target.value))}>
            {QUALITAETEN.map((q) => <option key={q.wert} value={q.wert}>{t(q.de, q.en)}</option>)}
          </select>
        )}
        <button disabled={laeuft} onClick={() => void zwischenablage()} title={t('Als Bild in die Zwischenablage – z. B. in eine Mail einfügen', 'As a picture onto the clipboard – e.g. to paste into a mail')}>
          {t('📋 In Zwischenablage', '📋 To clipboard')}
        </button>
        <button disabled={laeuft} onClick={() => void aufComputer()}>{t('💻 Auf dem Computer …', '💻 On the computer …')}</button>
        <button disabled={laeuft} onClick={() => void freistellen()} title={t('Person oder Gegenstand freistellen – der Hintergrund wird durchsichtig', 'Cut out a person or object – the background becomes transparent')}>
          {t('✂ Hintergrund entfernen', '✂ Remove background')}
        </button>
        <span className="office-hinweis" title={meldung || undefined}>{meldung || t('Beim Speichern fallen Fotodaten wie Aufnahmeort und Kamera weg.', 'Saving drops photo data such as location and camera.')}</span>
      </div>
      {konflikt && <Konfliktleiste gesperrt={laeuft} ueberschreiben={() => void speichern(true)} kopie={() => void alsKopie(konflikt)} />}
      <div className="bildeditor-flaeche" ref={flaecheRef} style={sichtbar ? undefined : { visibility: 'hidden' }}>
        {!sichtbar && <div className="bildeditor-laedt">{t('Bild wird geladen …', 'Loading the picture …')}</div>}
        {komponente}
      </div>
    </div>
  );
}
