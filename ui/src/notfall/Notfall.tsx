// The section "🆘 Notfallblatt": the emergency sheet kept in the vault, edited
// in five steps (Schritte.tsx) beside a preview, printed as PDF in the page.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { fehlerText } from '../bruecke';
import { Dialog } from '../Dialog';
import { liste, satz, text, zahl } from '../lib/antwort';
import { t } from '../lib/sprache';
import { datumPunkte } from '../pdf/beschriftung';
import { gespeicherteSchluesseldatei, Schluesseldatei, schluesseldateiMerken } from '../tresor/Schluesseldatei';
import { statusLesen, type TresorStatus } from '../tresor/logik';
import { tresor } from '../lib/befehle';
import { notfall } from '../zweifa/befehle';
import { dokumentBild, fotoSkalieren } from '../zweifa/bild';
import { blattLesen, istAlt, istGeaendert, istVollstaendig, leeresBlatt, pdfName, pinAktion, type Blatt, type PinArt } from './blatt';
import { KontakteSchritt, MedizinSchritt, PersonSchritt, personSetzer, WeitereSchritt, ZugriffSchritt, type Dokument } from './Schritte';
import { Vorschau } from './Vorschau';
import './notfall.css';

const MIME: Record<string, string> = { pdf: 'application/pdf', jpeg: 'image/jpeg', png: 'image/png' };
const dokumenteLesen = (roh: unknown): Dokument[] =>
  liste(roh, (e) => {
    const s = satz(e);
    return text(s.id) ? { id: text(s.id), titel: text(s.titel), name: text(s.name), typ: text(s.typ), groesse: zahl(s.groesse) } : null;
  });

export function Notfall({ zumTresor }: { zumTresor: () => void }) {
  const [status, setStatus] = useState<TresorStatus | null>(null);
  const [gespeichert, setGespeichert] = useState<Blatt | null>(null);
  const [form, setForm] = useState<Blatt>(leeresBlatt);
  const [dokumente, setDokumente] = useState<Dokument[]>([]);
  const [fehler, setFehler] = useState('');
  const folge = useRef(0);

  const lesen = useCallback(async () => {
    const nummer = ++folge.current;
    try {
      const s = statusLesen(await tresor.status());
      if (nummer !== folge.current) return;
      setStatus(s);
      if (!s.open) return;
      const b = blattLesen(await notfall.laden());
      if (nummer !== folge.current) return;
      setGespeichert(b);
      setForm(b ?? leeresBlatt());
      setDokumente(b ? dokumenteLesen(await notfall.dokumente()) : []);
    } catch (e) {
      if (nummer === folge.current) setFehler(fehlerText(e));
    }
  }, []);
  useEffect(() => {
    void lesen();
    const gesperrt = () => void lesen();
    window.addEventListener('korvane:tresor-gesperrt', gesperrt);
    return () => {
      folge.current++;
      window.removeEventListener('korvane:tresor-gesperrt', gesperrt);
    };
  }, [lesen]);

  const fehlerZeile = fehler && (
    <p className="fehler" role="alert" onClick={() => setFehler('')}>
      {fehler}
    </p>
  );
  if (!status) return <p className="leise">{fehlerZeile || t('Lade …', 'Loading …')}</p>;
  if (!status.open && !status.exists)
    return (
      <section className="notfall-leer">
        <h2>{t('🆘 Notfallblatt', '🆘 Emergency sheet')}</h2>
        <p>
          {t(
            'Lege dafür zuerst einmalig deinen Passwort-Tresor an (unter 🔐 Tresor) und komm dann hierher zurück.',
            'First create your password vault once (under 🔐 Vault) and then come back here.',
          )}
        </p>
        <button onClick={zumTresor}>{t('Zum Tresor', 'To the vault')}</button>
      </section>
    );
  if (!status.open) return <Entsperren geoeffnet={() => void lesen()} />;
  return (
    <Bearbeiten
      status={status}
      gespeichert={gespeichert}
      form={form}
      setForm={setForm}
      dokumente={dokumente}
      setDokumente={setDokumente}
      fehlerZeile={fehlerZeile}
      setFehler={setFehler}
      gespeichertSetzen={(b) => {
        setGespeichert(b);
        setForm(b ?? leeresBlatt());
        if (!b) setDokumente([]);
      }}
    />
  );
}

function Entsperren({ geoeffnet }: { geoeffnet: () => void }) {
  const [master, setMaster] = useState('');
  const [keyfile, setKeyfile] = useState<string | null>(gespeicherteSchluesseldatei);
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  return (
    <form
      className="tresor-form"
      onSubmit={async (e) => {
        e.preventDefault();
        setLaeuft(true);
        setFehler('');
        try {
          await tresor.oeffnen(master, keyfile);
          schluesseldateiMerken(keyfile);
          geoeffnet();
        } catch (x) {
          setFehler(fehlerText(x));
          setLaeuft(false);
        }
      }}
    >
      <h2>{t('🆘 Notfallblatt', '🆘 Emergency sheet')}</h2>
      <p>{t('Das Notfallblatt liegt in deinem Passwort-Tresor. Entsperre ihn, um es zu bearbeiten.', 'The emergency sheet is kept in your password vault. Unlock it to edit the sheet.')}</p>
      <label htmlFor="nf-master">{t('Master-Passwort', 'Master password')}</label>
      <input id="nf-master" type="password" autoFocus value={master} onChange={(e) => setMaster(e.target.value)} />
      <Schluesseldatei pfad={keyfile} setzen={setKeyfile} gesperrt={laeuft} />
      {fehler && (
        <p className="fehler" role="alert">
          {fehler}
        </p>
      )}
      <button type="submit" className="haupt" disabled={laeuft || (!master && !keyfile)}>
        {laeuft ? t('Entschlüssle …', 'Decrypting …') : t('Entsperren', 'Unlock')}
      </button>
    </form>
  );
}

const SCHRITTE: [string, string][] = [
  ['1 Person', '1 Person'],
  ['2 Kontakte', '2 Contacts'],
  ['3 Medizin', '3 Medical'],
  ['4 Weitere Angaben', '4 Further details'],
  ['5 Zugriff & Druck', '5 Access & print'],
];


interface BearbeitenProps {
  status: TresorStatus;
  gespeichert: Blatt | null;
  form: Blatt;
  setForm: (f: (b: Blatt) => Blatt) => void;
  dokumente: Dokument[];
  setDokumente: (d: Dokument[]) => void;
  fehlerZeile: ReactNode;
  setFehler: (s: string) => void;
  gespeichertSetzen: (b: Blatt | null) => void;
}

function Bearbeiten({ status, gespeichert, form, setForm, dokumente, setDokumente, fehlerZeile, setFehler, gespeichertSetzen }: BearbeitenProps) {
  const [schritt, setSchritt] = useState(0);
  const [pinArt, setPinArt] = useState<PinArt>(gespeichert?.pinGesetzt ? 'behalten' : 'neu');
  const [pin, setPin] = useState('');
  const [pin2, setPin2] = useState('');
  const [meldung, setMeldung] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const [docTitel, setDocTitel] = useState('Patientenverfügung');
  const [ansicht, setAnsicht] = useState<{ id: string; url: string; titel: string; bild: boolean } | null>(null);
  useEffect(() => setPinArt(gespeichert?.pinGesetzt ? 'behalten' : 'neu'), [gespeichert]);
  useEffect(() => () => void (ansicht && URL.revokeObjectURL(ansicht.url)), [ansicht]);

  const aktion = pinAktion(pinArt, pin, pin2);
  const geaendert = 'fehler' in aktion ? true : istGeaendert(form, gespeichert, aktion);
  const person = personSetzer(setForm);
  const lauf = async (fn: () => Promise<void>) => {
    setLaeuft(true);
    setFehler('');
    setMeldung('');
    try {
      await fn();
    } catch (e) {
      setFehler(fehlerText(e));
    }
    setLaeuft(false);
  };

  const speichern = () =>
    lauf(async () => {
      if ('fehler' in aktion) throw t(...aktion.fehler);
      const b = blattLesen(await notfall.speichern(form, aktion));
      gespeichertSetzen(b);
      setPin('');
      setPin2('');
      setMeldung(t('Gespeichert – im Tresor und (am Handy) für die Notfallansicht.', 'Saved – in the vault and (on the phone) for the emergency view.'));
    });
  // The printout is the stored sheet, as the back end cleaned and dated it.
  const drucken = (art: 'alle' | 'ohne' | 'karte') =>
    lauf(async () => {
      if (!gespeichert || geaendert) throw t('Bitte zuerst speichern – gedruckt wird das gespeicherte Blatt.', 'Please save first – the stored sheet is printed.');
      const pdf = await import('../pdf');
      const titel = dokumente.map((d) => d.titel);
      const b = gespeichert;
      const bytes = art === 'karte' ? await pdf.pdfKarte(b, b.sprache) : await pdf.pdfA4(b, b.sprache, art === 'ohne', titel);
      const pfad = await notfall.pdfSpeichern(bytes, pdfName(b, art === 'karte'));
      if (typeof pfad === 'string' && pfad) setMeldung(t(`Gespeichert: ${pfad}`, `Saved: ${pfad}`));
    });
  const loeschen = () => {
    const frage = t(
      'Notfallblatt löschen?\n\nDas Blatt kommt in den Papierkorb des Tresors. Auf dem Handy verschwindet das Symbol „NOTFALL“ (auch auf dem Home-Bildschirm).',
      'Delete the emergency sheet?\n\nThe sheet goes to the vault\'s trash. On the phone the “NOTFALL” icon disappears (also from the home screen).',
    );
    if (!window.confirm(frage)) return;
    void lauf(async () => {
      await notfall.loeschen();
      gespeichertSetzen(null);
      setSchritt(0);
    });
  };
  const foto = (f: File) =>
    lauf(async () => {
      if (!['image/jpeg', 'image/png', 'image/webp'].includes(f.type)) throw t('Bitte ein JPEG-, PNG- oder WebP-Bild wählen.', 'Please choose a JPEG, PNG or WebP picture.');
      person('foto', await fotoSkalieren(f));
    });
  const dokumentDazu = (f: File) =>
    lauf(async () => {
      const titel = docTitel.trim() || 'Patientenverfügung';
      let bytes: Uint8Array | Blob = f;
      let name = f.name;
      if (f.type.startsWith('image/')) {
        bytes = await dokumentBild(f);
        name = name.replace(/\.[^.]*$/, '') + '.jpg';
      } else if (f.type !== 'application/pdf') throw t('Bitte ein PDF oder ein Bild wählen.', 'Please choose a PDF or a picture.');
      setDokumente(dokumenteLesen(await notfall.dokumentHinzufuegen(bytes, titel, name)));
      setMeldung(t(`„${titel}“ angehängt – verschlüsselt im Tresor.`, `“${titel}” attached – encrypted in the vault.`));
    });
  const dokumentAnsehen = (d: Dokument) =>
    lauf(async () => {
      const roh = await notfall.dokumentLesen(d.id);
      const bytes = roh instanceof Uint8Array ? roh : new Uint8Array();
      const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: MIME[d.typ] ?? 'application/octet-stream' }));
      setAnsicht({ id: d.id, url, titel: d.titel, bild: d.typ === 'jpeg' || d.typ === 'png' });
    });
  // Saved by the back end through its save dialog, under the document's name.
  const dokumentSpeichern = (id: string) =>
    lauf(async () => {
      const pfad = await notfall.dokumentSpeichern(id);
      if (typeof pfad === 'string' && pfad) setMeldung(t(`Gespeichert: ${pfad}`, `Saved: ${pfad}`));
    });

  // Status line.
  const heute = new Date();
  const zustand = !gespeichert
    ? t('Noch nicht eingerichtet', 'Not set up yet')
    : istVollstaendig(gespeichert)
      ? `✅ ${t(`Eingerichtet · Stand ${datumPunkte(gespeichert.stand)}`, `Set up · as of ${datumPunkte(gespeichert.stand)}`)}`
      : t('Unvollständig – Name und mindestens ein Notfallkontakt mit Telefonnummer fehlen', 'Incomplete – name and at least one emergency contact with a phone number are missing');

  const inhalt = [
    <PersonSchritt key="person" form={form} setForm={setForm} foto={(f) => void foto(f)} />,
    <KontakteSchritt key="kontakte" form={form} setForm={setForm} />,
    <MedizinSchritt key="medizin" form={form} setForm={setForm} />,
    <WeitereSchritt
      key="weitere"
      form={form}
      setForm={setForm}
      gespeichert={gespeichert}
      dokumente={dokumente}
      laeuft={laeuft}
      docTitel={docTitel}
      setDocTitel={setDocTitel}
      ansehen={(d) => void dokumentAnsehen(d)}
      entfernen={(d) =>
        void lauf(async () => {
          await notfall.dokumentEntfernen(d.id);
          setDokumente(dokumenteLesen(await notfall.dokumente()));
        })
      }
      dazu={(f) => void dokumentDazu(f)}
    />,
    <ZugriffSchritt
      key="zugriff"
      form={form}
      setForm={setForm}
      gespeichert={gespeichert}
      pin={{ art: pinArt, setArt: setPinArt, pin, setPin, pin2, setPin2 }}
      aktion={aktion}
      geaendert={geaendert}
      laeuft={laeuft}
      readonly={status.readonly}
      speichern={() => void speichern()}
      drucken={(art) => void drucken(art)}
      loeschen={loeschen}
    />,
  ][schritt];
  return (
    <section className="notfall">
      <div className="nf-status" role="status">
        <span>{zustand}</span>
        {gespeichert && istAlt(gespeichert.stand, heute) && <span className="warnung">{t('Älter als 12 Monate – bitte prüfen und neu speichern.', 'Older than 12 months – please check and save again.')}</span>}
        {gespeichert && !gespeichert.pinGesetzt && <span className="warnung">{t('Kein PIN – alles ist ohne PIN sichtbar', 'No PIN – everything is visible without PIN')}</span>}
        {geaendert && <span className="warnung">{t('Nicht gespeichert', 'Not saved')}</span>}
      </div>
      {fehlerZeile}
      {meldung && <p className="leise">{meldung}</p>}
      <div className="nf-flaeche">
        <div className="nf-form">
          <div className="unterreiter" role="tablist">
            {SCHRITTE.map(([de, en], i) => (
              <button key={de} role="tab" aria-selected={schritt === i} onClick={() => setSchritt(i)}>
                {t(de, en)}
              </button>
            ))}
          </div>
          {inhalt}
          <div className="knoepfe">
            {schritt > 0 && <button onClick={() => setSchritt(schritt - 1)}>{'← ' + t('Zurück', 'Back')}</button>}
            {schritt < 4 && <button onClick={() => setSchritt(schritt + 1)}>{t('Weiter', 'Next') + ' →'}</button>}
          </div>
        </div>
        <Vorschau blatt={form} dokumente={dokumente.map((d) => d.titel)} />
      </div>
      {ansicht && (
        <Dialog titel={ansicht.titel} breit>
          {ansicht.bild ? <img className="nf-dokument" src={ansicht.url} alt={ansicht.titel} /> : <p>{t('Das Dokument ist ein PDF.', 'The document is a PDF.')}</p>}
          <div className="knoepfe">
            <button disabled={laeuft} onClick={() => void dokumentSpeichern(ansicht.id)}>
              {t('Herunterladen', 'Download')}
            </button>
            <button onClick={() => setAnsicht(null)}>{t('Schliessen', 'Close')}</button>
          </div>
        </Dialog>
      )}
    </section>
  );
}
