// The section "🆘 Notfallblatt": the emergency sheet kept in the vault, edited
// in five steps beside a preview, printed as PDF in the page.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { fehlerText } from '../bruecke';
import { Dialog } from '../Dialog';
import { liste, satz, text, zahl } from '../lib/antwort';
import { groesse as formatGroesse } from '../lib/format';
import { t } from '../lib/sprache';
import { BLATT_SPRACHEN, datumPunkte } from '../pdf/beschriftung';
import { gespeicherteSchluesseldatei, Schluesseldatei, schluesseldateiMerken } from '../tresor/Schluesseldatei';
import { statusLesen, type TresorStatus } from '../tresor/logik';
import { tresor } from '../lib/befehle';
import { notfall } from '../zweifa/befehle';
import { dokumentBild, fotoSkalieren } from '../zweifa/bild';
import {
  BLUTGRUPPEN,
  blattLesen,
  FREI_SCHLUESSEL,
  FREI_VORSCHLAG,
  istAlt,
  istGeaendert,
  istVollstaendig,
  leererKontakt,
  leeresBlatt,
  MAX_KONTAKTE,
  pdfName,
  pinAktion,
  pinEingabe,
  WARN_KNOEPFE,
  warnungDazu,
  type Blatt,
  type FreiSchluessel,
  type PinArt,
} from './blatt';
import { Vorschau } from './Vorschau';
import './notfall.css';

interface Dokument {
  id: string;
  titel: string;
  name: string;
  typ: string; // "pdf", "jpeg" or "png"
  groesse: number;
}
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

const FREI_TEXT: Record<FreiSchluessel, [string, string]> = {
  kontakte: ['Notfallkontakte', 'Emergency contacts'],
  allergien: ['Allergien', 'Allergies'],
  diagnosen: ['Krankheiten', 'Conditions'],
  medikamente: ['Medikamente', 'Medications'],
  implantate: ['Implantate & Hilfsmittel', 'Implants & aids'],
  warnhinweise: ['Warnhinweise', 'Warnings'],
  aerzte: ['Ärzte', 'Doctors'],
  versicherung: ['Versicherung', 'Insurance'],
  verfuegungen: ['Verfügungen', 'Directives'],
  sonstiges: ['Weitere Hinweise', 'Other notes'],
  foto: ['Foto', 'Photo'],
  dokumente: ['Dokumente', 'Documents'],
};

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
  const setzen = <K extends keyof Blatt>(k: K, v: Blatt[K]) => setForm((b) => ({ ...b, [k]: v }));
  const person = (k: keyof Blatt['person'], v: string) => setForm((b) => ({ ...b, person: { ...b.person, [k]: v } }));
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

  const liste = <T,>(k: 'kontakte' | 'allergien' | 'diagnosen' | 'medikamente' | 'implantate' | 'aerzte', leer: () => T) => ({
    dazu: () => setForm((b) => ({ ...b, [k]: [...(b[k] as unknown as T[]), leer()] })),
    weg: (i: number) => setForm((b) => ({ ...b, [k]: (b[k] as unknown as T[]).filter((_, j) => j !== i) })),
    feld: (i: number, f: string, v: unknown) => setForm((b) => ({ ...b, [k]: (b[k] as unknown as T[]).map((x, j) => (j === i ? { ...x, [f]: v } : x)) })),
  });
  const kontakte = liste('kontakte', leererKontakt);
  const allergien = liste('allergien', () => ({ stoff: '', reaktion: '', schwere: '' }));
  const medikamente = liste('medikamente', () => ({ name: '', wirkstoff: '', dosis: '', rhythmus: '', nichtAbsetzen: false }));
  const diagnosen = liste('diagnosen', () => ({ bezeichnung: '', seit: '', hinweis: '' }));
  const implantate = liste('implantate', () => ({ bezeichnung: '', hinweis: '' }));
  const aerzte = liste('aerzte', () => ({ name: '', fach: '', telefon: '' }));

  const feld = (id: string, beschriftung: string, wert: string, aendern: (v: string) => void, mehrzeilig = false) => (
    <div className="nf-feld">
      <label htmlFor={id}>{beschriftung}</label>
      {mehrzeilig ? <textarea id={id} value={wert} onChange={(e) => aendern(e.target.value)} /> : <input id={id} value={wert} onChange={(e) => aendern(e.target.value)} />}
    </div>
  );
  const zeilen = <T extends object>(
    titel: string,
    name: string,
    eintraege: T[],
    l: { dazu: () => void; weg: (i: number) => void; feld: (i: number, f: string, v: unknown) => void },
    felder: [string, string, string][],
    mehr?: (e: T, i: number) => ReactNode,
    max = Infinity,
  ) => (
    <fieldset className="nf-liste" data-liste={name}>
      <legend>{titel}</legend>
      {eintraege.map((e, i) => (
        <div key={i} className="nf-zeile">
          {felder.map(([f, de, en]) => (
            <input key={f} aria-label={`${t(de, en)} ${i + 1}`} placeholder={t(de, en)} value={String((e as Record<string, unknown>)[f] ?? '')} onChange={(x) => l.feld(i, f, x.target.value)} />
          ))}
          {mehr?.(e, i)}
          <button type="button" onClick={() => l.weg(i)}>
            {t('Entfernen', 'Remove')}
          </button>
        </div>
      ))}
      <button type="button" disabled={eintraege.length >= max} onClick={l.dazu}>
        ＋ {titel}
      </button>
    </fieldset>
  );

  let inhalt: ReactNode;
  if (schritt === 0)
    inhalt = (
      <>
        {feld('nf-vorname', t('Vorname *', 'First name *'), form.person.vorname, (v) => person('vorname', v))}
        {feld('nf-nachname', t('Nachname *', 'Surname *'), form.person.nachname, (v) => person('nachname', v))}
        {feld('nf-geburt', t('Geburtsdatum', 'Date of birth'), form.person.geburtsdatum, (v) => person('geburtsdatum', v))}
        <div className="nf-feld">
          <label htmlFor="nf-blut">{t('Blutgruppe', 'Blood type')}</label>
          <select id="nf-blut" value={form.person.blutgruppe} onChange={(e) => person('blutgruppe', e.target.value)}>
            {BLUTGRUPPEN.map((g) => (
              <option key={g} value={g}>
                {g || t('unbekannt', 'unknown')}
              </option>
            ))}
          </select>
        </div>
        {feld('nf-gewicht', t('Gewicht', 'Weight'), form.person.gewicht, (v) => person('gewicht', v))}
        {feld('nf-groesse', t('Grösse', 'Height'), form.person.groesse, (v) => person('groesse', v))}
        {feld('nf-sprachen', t('Spricht (Sprachen)', 'Speaks (languages)'), form.person.sprachen, (v) => person('sprachen', v))}
        <div className="nf-feld">
          <label htmlFor="nf-foto">{t('Foto (hilft Rettenden, dich zu erkennen)', 'Photo (helps rescuers recognise you)')}</label>
          <input
            id="nf-foto"
            type="file"
            accept="image/jpeg,image/png,image/webp"
            onChange={(e) => {
              const f = e.target.files?.[0];
              e.target.value = '';
              if (f) void foto(f);
            }}
          />
          {form.person.foto && (
            <span>
              <img className="nf-foto" src={form.person.foto} alt={t('Foto', 'Photo')} />
              <button type="button" onClick={() => person('foto', '')}>
                {t('Foto entfernen', 'Remove photo')}
              </button>
            </span>
          )}
        </div>
      </>
    );
  else if (schritt === 1)
    inhalt = (
      <>
        <p className="leise">{t('Mindestens ein Kontakt mit Telefonnummer; der erste wird zuerst angerufen.', 'At least one contact with a phone number; the first is called first.')}</p>
        {zeilen(
          t('Kontakt', 'Contact'),
          'kontakte',
          form.kontakte,
          kontakte,
          [
            ['name', 'Name', 'Name'],
            ['beziehung', 'Beziehung', 'Relationship'],
            ['telefon', 'Telefon', 'Phone'],
            ['telefon2', 'Telefon 2', 'Phone 2'],
            ['hinweis', 'Hinweis', 'Note'],
          ],
          undefined,
          MAX_KONTAKTE,
        )}
      </>
    );
  else if (schritt === 2)
    inhalt = (
      <>
        <div className="nf-feld">
          <label htmlFor="nf-warn">{t('Warnhinweise', 'Warnings')}</label>
          <textarea id="nf-warn" value={form.warnhinweise} onChange={(e) => setzen('warnhinweise', e.target.value)} />
          <div className="knoepfe links">
            {WARN_KNOEPFE.map((w) => (
              <button key={w} type="button" onClick={() => setzen('warnhinweise', warnungDazu(form.warnhinweise, w))}>
                {w}
              </button>
            ))}
          </div>
        </div>
        {zeilen(
          t('Allergie', 'Allergy'),
          'allergien',
          form.allergien,
          allergien,
          [
            ['stoff', 'Stoff', 'Substance'],
            ['reaktion', 'Reaktion', 'Reaction'],
          ],
          (a, i) => (
            <select aria-label={`${t('Schwere', 'Severity')} ${i + 1}`} value={a.schwere} onChange={(e) => allergien.feld(i, 'schwere', e.target.value)}>
              <option value="">–</option>
              <option value="leicht">{t('leicht', 'mild')}</option>
              <option value="mittel">{t('mittel', 'moderate')}</option>
              <option value="schwer">{t('schwer', 'severe')}</option>
            </select>
          ),
        )}
        {zeilen(
          t('Medikament', 'Medication'),
          'medikamente',
          form.medikamente,
          medikamente,
          [
            ['name', 'Name', 'Name'],
            ['wirkstoff', 'Wirkstoff', 'Active substance'],
            ['dosis', 'Dosis', 'Dose'],
            ['rhythmus', 'Rhythmus', 'Schedule'],
          ],
          (m, i) => (
            <label>
              <input type="checkbox" checked={m.nichtAbsetzen} onChange={(e) => medikamente.feld(i, 'nichtAbsetzen', e.target.checked)} /> {t('nicht absetzen', 'do not stop')}
            </label>
          ),
        )}
        {zeilen(t('Krankheit', 'Condition'), 'diagnosen', form.diagnosen, diagnosen, [
          ['bezeichnung', 'Bezeichnung', 'Name'],
          ['seit', 'Seit', 'Since'],
          ['hinweis', 'Hinweis', 'Note'],
        ])}
        {zeilen(t('Implantat / Hilfsmittel', 'Implant / aid'), 'implantate', form.implantate, implantate, [
          ['bezeichnung', 'Bezeichnung', 'Name'],
          ['hinweis', 'Hinweis', 'Note'],
        ])}
      </>
    );
  else if (schritt === 3)
    inhalt = (
      <>
        {zeilen(t('Arzt', 'Doctor'), 'aerzte', form.aerzte, aerzte, [
          ['name', 'Name', 'Name'],
          ['fach', 'Fach', 'Speciality'],
          ['telefon', 'Telefon', 'Phone'],
        ])}
        <fieldset>
          <legend>{t('Versicherung', 'Insurance')}</legend>
          {feld('nf-kasse', t('Krankenkasse', 'Health insurer'), form.versicherung.krankenkasse, (v) => setzen('versicherung', { ...form.versicherung, krankenkasse: v }))}
          {feld('nf-nummer', t('Versicherten-Nr.', 'Insurance no.'), form.versicherung.nummer, (v) => setzen('versicherung', { ...form.versicherung, nummer: v }))}
          {feld('nf-unfall', t('Unfallversicherung', 'Accident insurance'), form.versicherung.unfall, (v) => setzen('versicherung', { ...form.versicherung, unfall: v }))}
        </fieldset>
        <fieldset>
          <legend>{t('Verfügungen', 'Directives')}</legend>
          <label>
            <input
              type="checkbox"
              checked={form.verfuegungen.patientenverfuegung}
              onChange={(e) => setzen('verfuegungen', { ...form.verfuegungen, patientenverfuegung: e.target.checked })}
            />{' '}
            {t('Patientenverfügung vorhanden', 'Advance directive exists')}
          </label>
          {feld('nf-ort', t('Aufbewahrt', 'Kept at'), form.verfuegungen.ort, (v) => setzen('verfuegungen', { ...form.verfuegungen, ort: v }))}
          {feld('nf-organ', t('Organspende', 'Organ donation'), form.verfuegungen.organspende, (v) => setzen('verfuegungen', { ...form.verfuegungen, organspende: v }))}
          {feld('nf-vertretung', t('Vertretungsperson', 'Representative'), form.verfuegungen.vertretung, (v) => setzen('verfuegungen', { ...form.verfuegungen, vertretung: v }))}
        </fieldset>
        {feld('nf-sonstiges', t('Weitere Hinweise', 'Other notes'), form.sonstiges, (v) => setzen('sonstiges', v), true)}
        {gespeichert && (
          <fieldset>
            <legend>{t('Dokumente – z. B. Patientenverfügung, Vorsorgeauftrag', 'Documents – e.g. advance directive, power of attorney')}</legend>
            {dokumente.map((d) => (
              <div key={d.id} className="nf-zeile" data-dokument={d.titel}>
                <span>
                  {d.titel} <span className="leise">({d.name}, {formatGroesse(d.groesse)})</span>
                </span>
                <button type="button" onClick={() => void dokumentAnsehen(d)}>
                  {t('Ansehen', 'View')}
                </button>
                <button
                  type="button"
                  onClick={() =>
                    void lauf(async () => {
                      await notfall.dokumentEntfernen(d.id);
                      setDokumente(dokumenteLesen(await notfall.dokumente()));
                    })
                  }
                >
                  {t('Entfernen', 'Remove')}
                </button>
              </div>
            ))}
            <div className="nf-zeile">
              <input aria-label={t('Titel des Dokuments', 'Title of the document')} value={docTitel} onChange={(e) => setDocTitel(e.target.value)} />
              <input
                type="file"
                aria-label={t('PDF oder Bild', 'PDF or picture')}
                accept="application/pdf,image/*"
                disabled={laeuft}
                onChange={(e) => {
                  const f = e.target.files?.[0];
                  e.target.value = '';
                  if (f) void dokumentDazu(f);
                }}
              />
            </div>
          </fieldset>
        )}
      </>
    );
  else
    inhalt = (
      <>
        <fieldset>
          <legend>{t('PIN für die Notfallansicht', 'PIN for the emergency view')}</legend>
          {gespeichert?.pinGesetzt && (
            <label>
              <input type="radio" name="nf-pin" checked={pinArt === 'behalten'} onChange={() => setPinArt('behalten')} /> {t('PIN behalten', 'Keep PIN')}
            </label>
          )}
          <label>
            <input type="radio" name="nf-pin" checked={pinArt === 'neu'} onChange={() => setPinArt('neu')} />{' '}
            {gespeichert?.pinGesetzt ? t('Neuen PIN setzen', 'Set a new PIN') : t('PIN setzen (empfohlen)', 'Set a PIN (recommended)')}
          </label>
          <label>
            <input type="radio" name="nf-pin" checked={pinArt === 'kein'} onChange={() => setPinArt('kein')} /> {t('Kein PIN – alles ist sofort sichtbar', 'No PIN – everything is visible at once')}
          </label>
          {pinArt === 'neu' && (
            <div className="nf-zeile">
              <input aria-label="PIN" type="password" inputMode="numeric" placeholder="PIN" value={pin} onChange={(e) => setPin(pinEingabe(e.target.value))} />
              <input
                aria-label={t('PIN wiederholen', 'Repeat PIN')}
                type="password"
                inputMode="numeric"
                placeholder={t('PIN wiederholen', 'Repeat PIN')}
                value={pin2}
                onChange={(e) => setPin2(pinEingabe(e.target.value))}
              />
            </div>
          )}
          {'fehler' in aktion && pin.length > 0 && <p className="warnung">{t(...aktion.fehler)}</p>}
        </fieldset>
        <fieldset>
          <legend>{t('Ohne PIN sichtbar', 'Visible without PIN')}</legend>
          {FREI_SCHLUESSEL.map((k) => (
            <label key={k} className="nf-frei">
              <input type="checkbox" checked={form.frei[k]} onChange={(e) => setzen('frei', { ...form.frei, [k]: e.target.checked })} /> {t(...FREI_TEXT[k])}
            </label>
          ))}
          <button type="button" onClick={() => setzen('frei', { ...FREI_VORSCHLAG })}>
            {t('Vorschlag', 'Suggestion')}
          </button>
        </fieldset>
        <div className="nf-feld">
          <label htmlFor="nf-sprache">{t('Sprache beim Öffnen', 'Language when opened')}</label>
          <select id="nf-sprache" value={form.sprache} onChange={(e) => setzen('sprache', e.target.value)}>
            {BLATT_SPRACHEN.map(([k, n]) => (
              <option key={k} value={k}>
                {n}
              </option>
            ))}
          </select>
        </div>
        <div className="knoepfe links">
          <button className="haupt" disabled={!geaendert || laeuft || status.readonly} onClick={() => void speichern()}>
            {t('💾 Speichern', '💾 Save')}
          </button>
          {status.readonly && <span className="warnung">{t('Tresor ist offline geöffnet – nur lesen.', 'Vault is opened offline – read only.')}</span>}
        </div>
        <fieldset>
          <legend>{t('Drucken – für Brieftasche, Kühlschrank, Auto', 'Print – for wallet, fridge, car')}</legend>
          <div className="knoepfe links">
            <button disabled={laeuft} onClick={() => void drucken('alle')}>
              {t('A4 – alle Angaben', 'A4 – all details')}
            </button>
            <button disabled={laeuft} onClick={() => void drucken('ohne')}>
              {t('A4 – nur ohne-PIN-Angaben', 'A4 – only details without PIN')}
            </button>
            <button disabled={laeuft} onClick={() => void drucken('karte')}>
              {t('Scheckkarte (vorne/hinten)', 'Wallet card (front/back)')}
            </button>
          </div>
          <p className="leise">
            {t(
              'Das PDF wird nur auf diesem Computer gespeichert, nicht in der Cloud. Es enthält Gesundheitsdaten – sorgsam aufbewahren.',
              'The PDF is saved only on this computer, not in the cloud. It contains health data – keep it safe.',
            )}
          </p>
        </fieldset>
        {gespeichert && (
          <button className="gefahr" disabled={laeuft || status.readonly} onClick={loeschen}>
            {t('Notfallblatt löschen', 'Delete emergency sheet')}
          </button>
        )}
      </>
    );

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
