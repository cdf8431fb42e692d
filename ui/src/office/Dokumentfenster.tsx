// The document window (label "office"): one document of the personal area or
// the archive, chosen by the address fragment, in the editor or view of its
// class; saves go back with the version stand read at loading.
import { lazy, Suspense, useEffect, useRef, useState } from 'react';
import { emit, fehlerText, fenster } from '../bruecke';
import { verlaufHinzufuegen } from '../lib/verlauf';
import { t } from '../lib/sprache';
import { adresseLesen, dokumentEndung, dokumentKlasse, endung, fensterTitel, kopieVorschlag, type DokumentAdresse } from './adresse';
import {
  bildschirmfotoLaden,
  dokumentLaden,
  dokumentSpeichern,
  dokumentStand,
  linkOeffnen,
  OFFICE_GESPEICHERT,
  ortLabel,
  pfadVerbinden,
  type Speicherergebnis,
  zeitLabel,
} from './dokumente';
import { Textansicht } from './Textansicht';
import { Texteditor } from './text/editor/Texteditor';
import { docxVerlustteile } from './text/importieren';
import { KopieDialog } from './KopieDialog';
import { linkKlick } from './links';
import './office.css';

const PdfAnsicht = lazy(() => import('./PdfAnsicht').then((m) => ({ default: m.PdfAnsicht })));
const PdfEditor = lazy(() => import('./pdfedit/PdfEditor').then((m) => ({ default: m.PdfEditor })));
const Tabelleneditor = lazy(() => import('./tabelle/Tabelleneditor').then((m) => ({ default: m.Tabelleneditor })));
const Bildeditor = lazy(() => import('./bild/Bildeditor').then((m) => ({ default: m.Bildeditor })));

type Laden = { art: 'laedt' } | { art: 'fehler'; text: string } | { art: 'da'; bytes: Uint8Array | null };
type Gesichert = { zeit: Date; kopie: string | null };
interface KopieAuftrag {
  bytes: Uint8Array;
  ziel: string;
  fertig: (ok: boolean) => void;
}

const SIGNE: Record<string, string> = { grafik: '🎨 ', text: '📝 ', tabelle: '📄 ', pdf: '📄 ' };

function NochNichtVerfuegbar() {
  return (
    <p className="office-meldung">
      {t('Dieses Format ist in dieser Version noch nicht verfügbar.', 'This format is not available in this version yet.')}
    </p>
  );
}

export function Dokumentfenster() {
  const [adresse, setAdresse] = useState<DokumentAdresse | null>(() => adresseLesen(location.hash));
  const [nummer, setNummer] = useState(0);
  useEffect(() => {
    const wechsel = () => {
      const neu = adresseLesen(location.hash);
      if (!neu) return;
      setAdresse(neu);
      setNummer((n) => n + 1);
    };
    window.addEventListener('hashchange', wechsel);
    return () => window.removeEventListener('hashchange', wechsel);
  }, []);
  useEffect(() => {
    const titel = adresse ? fensterTitel(adresse.datei) : 'Korvane';
    document.title = titel;
    void fenster.setTitle(titel).catch(() => undefined);
  }, [adresse]);

  if (!adresse) return <p className="mitte">{t('Kein Dokument gewählt.', 'No document chosen.')}</p>;
  // A new address replaces everything of the old one.
  return <Dokument key={nummer} adresse={adresse} />;
}

function Dokument({ adresse }: { adresse: DokumentAdresse }) {
  const { bereich, ordner } = adresse;
  const klasse = dokumentKlasse(adresse.datei);
  const [datei] = useState(adresse.datei);
  const [laden, setLaden] = useState<Laden>({ art: 'laedt' });
  const stand = useRef<unknown>(null);
  const [neu, setNeu] = useState(adresse.neu);
  const [gesichert, setGesichert] = useState<Gesichert | null>(null);
  const [kopieAuftrag, setKopieAuftrag] = useState<KopieAuftrag | null>(null);
  const pfad = pfadVerbinden(ordner, datei);
  const nurAnsicht = bereich === 'archiv';
  // Text documents, PDF files and spreadsheets have their editor and view; nothing else is loaded.
  const mitEditor = klasse === 'text' || klasse === 'pdf' || klasse === 'tabelle' || klasse === 'grafik';

  useEffect(() => {
    if (!mitEditor) return;
    let aktiv = true;
    if (adresse.bildschirmfoto !== undefined) {
      // A finished screenshot: its picture, with no version stand.
      bildschirmfotoLaden(adresse.bildschirmfoto).then(
        (bytes) => aktiv && setLaden({ art: 'da', bytes }),
        (e) => aktiv && setLaden({ art: 'fehler', text: fehlerText(e) }),
      );
      return () => {
        aktiv = false;
      };
    }
    if (adresse.neu && klasse === 'pdf') {
      // A new PDF starts as one blank A4 page, made here.
      void import('./pdfedit/objekte')
        .then((m) => m.leeresPdf())
        .then(
          (bytes) => aktiv && setLaden({ art: 'da', bytes }),
          (e) => aktiv && setLaden({ art: 'fehler', text: fehlerText(e) }),
        );
      return () => {
        aktiv = false;
      };
    }
    if (adresse.neu) {
      setLaden({ art: 'da', bytes: null });
      return;
    }
    Promise.all([dokumentLaden(bereich, pfad), dokumentStand(pfad)]).then(
      ([bytes, st]) => {
        if (!aktiv) return;
        stand.current = st;
        setLaden({ art: 'da', bytes });
        verlaufHinzufuegen({ bereich, ordner, datei, aktion: 'geoeffnet' });
      },
      (e) => aktiv && setLaden({ art: 'fehler', text: fehlerText(e) }),
    );
    return () => {
      aktiv = false;
    };
    // The address is fixed for this component (it is keyed by it).
  }, []);

  if (!klasse) return <p className="mitte">{t('Dieses Format kann der Editor nicht öffnen.', 'The editor cannot open this format.')}</p>;

  async function speichern(bytes: Uint8Array, ueberschreiben: boolean): Promise<Speicherergebnis> {
    const antwort = await dokumentSpeichern(pfad, bytes, neu ? null : stand.current, ueberschreiben);
    if (antwort === 'gespeichert') {
      setNeu(false);
      stand.current = await dokumentStand(pfad);
      setGesichert({ zeit: new Date(), kopie: null });
      verlaufHinzufuegen({ bereich: 'perso', ordner, datei, aktion: 'gespeichert' });
      void emit(OFFICE_GESPEICHERT, { ordner, datei }).catch(() => undefined);
    }
    return antwort;
  }
  const eigeneEndung = dokumentEndung(datei, klasse);
  // A DOCX with parts the editor drops asks before it is saved over.
  const startBytes = laden.art === 'da' ? laden.bytes : null;
  const verlustPruefen = endung(datei) === 'docx' && !adresse.neu && startBytes ? () => docxVerlustteile(startBytes) : undefined;
  function kopie(bytes: Uint8Array, ziel = eigeneEndung): Promise<boolean> {
    return new Promise((fertig) => setKopieAuftrag({ bytes, ziel, fertig }));
  }
  async function kopieSpeichern(auftrag: KopieAuftrag, name: string): Promise<Speicherergebnis> {
    return dokumentSpeichern(pfadVerbinden(ordner, name), auftrag.bytes, null, false);
  }
  function kopieGespeichert(auftrag: KopieAuftrag, name: string) {
    setKopieAuftrag(null);
    setGesichert({ zeit: new Date(), kopie: name });
    verlaufHinzufuegen({ bereich: 'perso', ordner, datei: name, aktion: 'gespeichert' });
    void emit(OFFICE_GESPEICHERT, { ordner, datei: name }).catch(() => undefined);
    auftrag.fertig(true);
  }

  const ort = ortLabel(bereich, ordner);
  let rechts: string | null = null;
  if (nurAnsicht) rechts = t('nur Ansicht', 'view only');
  else if (gesichert)
    rechts = `✓ ${
      gesichert.kopie ? t(`Kopie „${gesichert.kopie}“ gespeichert`, `Copy “${gesichert.kopie}” saved`) : t('Gespeichert', 'Saved')
    } · ${zeitLabel(gesichert.zeit)} · ${ort}`;
  else if (neu) rechts = t('noch nicht gespeichert – landet nach 💾 Speichern hier', 'not saved yet – goes here after 💾 Save');

  let inhalt;
  if (!mitEditor) inhalt = <NochNichtVerfuegbar />;
  else if (laden.art === 'laedt') inhalt = <p className="mitte">{t('Lädt …', 'Loading …')}</p>;
  else if (laden.art === 'fehler') inhalt = <p className="fehler office-meldung">{laden.text}</p>;
  else if (klasse === 'pdf' && !nurAnsicht)
    inhalt = (
      <Suspense fallback={<p className="mitte">…</p>}>
        <PdfEditor bytes={laden.bytes ?? new Uint8Array()} name={datei || 'Neues Dokument.pdf'} speichern={speichern} kopie={(b) => kopie(b)} />
      </Suspense>
    );
  else if (klasse === 'pdf')
    inhalt = (
      <Suspense fallback={<p className="mitte">…</p>}>
        <PdfAnsicht bytes={laden.bytes ?? new Uint8Array()} />
      </Suspense>
    );
  else if (klasse === 'tabelle')
    inhalt = (
      <Suspense fallback={<p className="mitte">{t('Lädt …', 'Loading …')}</p>}>
        <Tabelleneditor
          bytes={laden.bytes}
          name={datei || t('Neue Tabelle.xlsx', 'New spreadsheet.xlsx')}
          nurAnsicht={nurAnsicht}
          speichern={speichern}
          kopie={(b) => kopie(b)}
          speichernAls={(b, ziel) => kopie(b, ziel)}
        />
      </Suspense>
    );
  else if (klasse === 'grafik')
    inhalt = (
      <Suspense fallback={<p className="mitte">{t('Lädt …', 'Loading …')}</p>}>
        <Bildeditor
          bytes={laden.bytes}
          name={datei || t('Neue Grafik.png', 'New graphic.png')}
          nurAnsicht={nurAnsicht}
          speichern={speichern}
          kopie={(b) => kopie(b)}
          speichernAls={(b, ziel) => kopie(b, ziel)}
          bildschirmfoto={adresse.bildschirmfoto !== undefined}
          // A change after a save takes the saved marker back.
          geaendert={(ungesichert) => ungesichert && setGesichert(null)}
        />
      </Suspense>
    );
  else if (nurAnsicht) inhalt = laden.bytes ? <Textansicht bytes={laden.bytes} /> : null;
  else
    inhalt = (
      <Texteditor
        bytes={laden.bytes}
        leer={adresse.neu}
        name={datei}
        speichern={speichern}
        kopie={(b) => kopie(b)}
        speichernAls={(b, ziel) => kopie(b, ziel)}
        verlustPruefen={verlustPruefen}
      />
    );

  return (
    <div className="office" onClick={(e) => linkKlick(e, (url) => void linkOeffnen(url).catch(() => undefined))} onAuxClick={(e) => linkKlick(e, () => undefined)}>
      <div className="office-ort" title={pfad}>
        <span>
          📁 {ort} › <b>{datei || t('Neues Dokument', 'New document')}</b>
        </span>
        {rechts && <span className="office-stand">{rechts}</span>}
      </div>
      {nurAnsicht && klasse !== 'tabelle' && (
        <div className="office-werkzeuge">
          <span>
            {SIGNE[klasse]}
            {datei}
          </span>
          <span className="office-hinweis">{t('Archiv – nur Ansicht', 'Archive – view only')}</span>
        </div>
      )}
      {inhalt}
      {kopieAuftrag && (
        <KopieDialog
          vorschlag={kopieVorschlag(datei, eigeneEndung, kopieAuftrag.ziel)}
          ziel={kopieAuftrag.ziel}
          eigen={kopieAuftrag.ziel === eigeneEndung}
          speichern={(name) => kopieSpeichern(kopieAuftrag, name)}
          gespeichert={(name) => kopieGespeichert(kopieAuftrag, name)}
          schliessen={() => {
            setKopieAuftrag(null);
            kopieAuftrag.fertig(false);
          }}
        />
      )}
    </div>
  );
}
